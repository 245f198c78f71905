// WindowSlots: attaching the record and ending the face link when GTK destroys a widget.
#include "gui/backend/window/window_slots.h"

#include <string_view>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/handle.h"
#include "datatypes/native.h"
#include "datatypes/symbol.h"
#include "datatypes/unset_none_logic.h"
#include "gui/backend/controls/camera.h"
#include "gui/backend/input/firewall.h"
#include "gui/backend/input/loop.h"
#include "gui/backend/window/handles.h"
#include "gui/backend/window/window.h"
#include "gui/face/facet_access.h"
#include "gui/face/facets.h"
#include "runtime/slot_pool.h"

namespace zem::gui::backend {

namespace {

GQuark slots_quark() {
  static const GQuark q = g_quark_from_static_string("zem-window-slots");
  return q;
}

void free_slots(gpointer data) {
  auto* s = static_cast<WindowSlots*>(data);
  if (s->cursor) g_object_unref(s->cursor);
  delete s;
}

// The widget dies (also with its parent): its face link and handle index end here, so the pool
// slot never outlives the window and a kept handle reads as stale.
void on_destroy(GtkWidget* widget, gpointer) {
  firewall([&] {
    WindowSlots* s = find_slots(widget);
    if (!s || s->destroyed) return;
    s->destroyed = true;
    // A timer never ticks for a widget that is gone.
    loop::set_timer(widget, 0);
    if (s->face_slot) {
      slot_pool::release(s->face_slot);
      s->face_slot = 0;
    }
    handle::release(s->handle_index);
    s->handle_index = 0;
  });
}

}  // namespace

WindowSlots& slots_of(GtkWidget* widget) {
  if (WindowSlots* s = find_slots(widget)) return *s;
  auto* s = new WindowSlots;
  g_object_set_qdata_full(G_OBJECT(widget), slots_quark(), s, free_slots);
  g_signal_connect(widget, "destroy", G_CALLBACK(on_destroy), nullptr);
  return *s;
}

WindowSlots* find_slots(GtkWidget* widget) {
  if (!widget) return nullptr;
  return static_cast<WindowSlots*>(g_object_get_qdata(G_OBJECT(widget), slots_quark()));
}

// ---- The face link ------------------------------------------------------------------------------

void bind_face(GtkWidget* widget, const Cell& face) {
  WindowSlots& s = slots_of(widget);
  if (s.face_slot != 0 || s.destroyed) return;
  s.face_slot = slot_pool::acquire(face);
}

bool has_face(GtkWidget* widget) {
  const WindowSlots* s = find_slots(widget);
  return s && s->face_slot != 0;
}

Cell* face_of_window(GtkWidget* widget) {
  const WindowSlots* s = find_slots(widget);
  return s && s->face_slot != 0 ? slot_pool::slot_at(s->face_slot) : nullptr;
}

Cell* facet_of_window(GtkWidget* widget, FaceFacet f) {
  const Cell* face = face_of_window(widget);
  return face ? facet_slot(*face, f) : nullptr;
}

GtkWidget* face_handle(const Cell& face) {
  const Cell* state = facet_slot(face, FaceFacet::state);
  if (!state || !state->is(TYPE_BLOCK) || block::length(*state) == 0) return nullptr;
  return widget_of(*block::cell_at_index(*state, state->head_index()));
}

uint32_t face_flags_of_window(GtkWidget* widget) {
  const WindowSlots* s = find_slots(widget);
  return s ? s->flags : 0;
}

// ---- Geometry -----------------------------------------------------------------------------------

Point map_points(GtkWidget* widget) {
  if (!widget) return {0, 0};
  if (gtk_widget_is_toplevel(widget)) {
    int x = 0, y = 0;
    if (GdkWindow* w = gtk_widget_get_window(widget)) gdk_window_get_origin(w, &x, &y);
    return {x, y};
  }
  GtkWidget* parent = gtk_widget_get_parent(widget);
  int x = 0, y = 0;
  if (parent) gtk_widget_translate_coordinates(widget, parent, 0, 0, &x, &y);
  return {x, y};
}

GtkWidget* child_at_point(GtkWidget* widget, int x, int y) {
  if (!widget || !GTK_IS_CONTAINER(widget)) return widget;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  GtkWidget* found = widget;
  // Later children are drawn over earlier ones: the last one under the point is on top.
  for (GList* l = g_list_last(children); l; l = l->prev) {
    GtkWidget* child = GTK_WIDGET(l->data);
    if (!gtk_widget_get_visible(child) || gtk_widget_get_opacity(child) == 0.0) continue;
    int cx = 0, cy = 0;
    if (!gtk_widget_translate_coordinates(widget, child, x, y, &cx, &cy)) continue;
    if (cx >= 0 && cy >= 0 && cx < gtk_widget_get_allocated_width(child) &&
        cy < gtk_widget_get_allocated_height(child)) {
      found = child;
      break;
    }
  }
  g_list_free(children);
  return found;
}

// ---- Life cycle ---------------------------------------------------------------------------------

void init_window(GtkWidget* widget, const Cell& face, uint32_t state_bits) {
  WindowSlots& s = slots_of(widget);
  s.camera = nullptr;
  s.state = state_bits;
  s.caret_window = nullptr;
  s.target = nullptr;
  if (const Cell* offset = facet_slot(face, FaceFacet::offset)) {
    if (offset->is(TYPE_PAIR)) {
      s.origin_x = offset->pair_x();
      s.origin_y = offset->pair_y();
    } else if (offset->is(TYPE_POINT2D)) {
      s.origin_x = static_cast<int>(offset->point_x());
      s.origin_y = static_cast<int>(offset->point_y());
    }
  }
  const Cell* options = facet_slot(face, FaceFacet::options);
  if (!options || !options->is(TYPE_BLOCK) || block::length(*options) % 2 != 0) return;
  const uint32_t n = block::length(*options);
  for (uint32_t i = 0; i < n; i += 2) {
    const Cell key = *block::cell_at_index(*options, options->head_index() + i);
    if (!is_key(key, "caret")) continue;
    s.state |= STATE_CARET;
    s.caret_window = face_handle(*block::cell_at_index(*options, options->head_index() + i + 1));
  }
}

namespace {

// Takes the face out of the `parent` block of its font or para; true when no face is left in it.
bool unlink_from(Cell* parents, const Cell& face) {
  if (!parents || !parents->is(TYPE_BLOCK)) return false;
  const Cell list = *parents;
  block::remove_equal(list, face, true);
  return block::length(list) == 0;
}

// Widgets whose destruction waits until no callback is on the stack, each held.
std::vector<GtkWidget*> g_doomed;

// A combo's list open on the screen holds GTK's grab: it is closed while the combo is whole, since
// taken down with it, the grab is let go only after the list is gone.
void close_popups(GtkWidget* w, gpointer = nullptr) {
  if (GTK_IS_COMBO_BOX(w)) gtk_combo_box_popdown(GTK_COMBO_BOX(w));
  if (GTK_IS_CONTAINER(w)) gtk_container_forall(GTK_CONTAINER(w), &close_popups, nullptr);
}

void destroy_now(GtkWidget* w) {
  close_popups(w);
  gtk_widget_destroy(w);
}

void destroy_doomed() {
  std::vector<GtkWidget*> doomed;
  doomed.swap(g_doomed);
  for (GtkWidget* w : doomed) {
    destroy_now(w);
    g_object_unref(w);
  }
}

// At once when only our own code runs, so that the X windows, widgets and records are gone before
// the script goes on; from inside a callback (an actor closing its own window) once that callback
// is over: the widget may be the one whose handler is running, with code after the actor to run.
void destroy_widget(GtkWidget* widget) {
  if (g_callback_depth == 0) {
    destroy_now(widget);
    // The server hears of it now, not at the next turn of the loop.
    if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
    return;
  }
  g_doomed.push_back(GTK_WIDGET(g_object_ref(widget)));
  if (g_doomed.size() > 1) return;
  g_idle_add_full(G_PRIORITY_HIGH_IDLE, [](gpointer) -> gboolean {
    firewall([] { destroy_doomed(); });
    return G_SOURCE_REMOVE;
  }, nullptr, nullptr);
}

}  // namespace

void free_face(const Cell& face_in, bool close) {
  GtkWidget* widget = face_handle(face_in);
  if (!widget) return;
  const Cell face = face_in;  // a copy: the caller's cell may live in a block that changes
  WindowSlots& s = slots_of(widget);
  const FaceType type = window::type_of(widget);
  const bool window = type == FaceType::window;
  if (window) gtk_widget_hide(widget);
  // Whatever the rate facet says now: it may have changed since the timer was set.
  loop::set_timer(widget, 0);
  if (const Cell* font = facet_slot(face, FaceFacet::font); font && font->is(TYPE_OBJECT))
    // A font no face uses any more drops its native state, which the collector then frees.
    if (unlink_from(facet_slot(*font, FontFacet::parent), face))
      if (Cell* state = facet_slot(*font, FontFacet::state)) *state = make_none();
  if (const Cell* para = facet_slot(face, FaceFacet::para); para && para->is(TYPE_OBJECT))
    unlink_from(facet_slot(*para, ParaFacet::parent), face);
  // The pane: each face freed the same way; its widget goes with this one.
  if (const Cell* pane = facet_slot(face, FaceFacet::pane); pane && pane->is(TYPE_BLOCK)) {
    const Cell list = *pane;
    for (uint32_t i = 0; i < block::length(list); ++i) {
      const Cell child = *block::cell_at_index(list, list.head_index() + i);
      free_face(child, false);
    }
  }
  if (type == FaceType::camera) camera::stop(widget);
  if (window) {
    if (Cell* selected = facet_slot(face, FaceFacet::selected)) *selected = make_none();
  }
  if (s.cursor) {
    g_object_unref(s.cursor);
    s.cursor = nullptr;
  }
  if (s.face_slot) {
    slot_pool::release(s.face_slot);
    s.face_slot = 0;
  }
  if (Cell* state = facet_slot(face, FaceFacet::state)) *state = make_none();
  // A panel's widget goes with its face; any other's only when asked to close.
  if (close || type == FaceType::panel) destroy_widget(widget);
}

void destroy_pending() {
  if (g_callback_depth == 0 && !g_doomed.empty()) destroy_doomed();
}

void destroy_view(const Cell& face, bool empty) {
  free_face(face, true);
  if (empty) loop::window_loop_destroyed();
}

const Cell* destroy_view_routine(Cell* args, uint32_t) {
  destroy_view(args[0], args[1].is(TYPE_LOGIC) && args[1].logic_value());
  return &shared_cells.none;
}

}  // namespace zem::gui::backend
