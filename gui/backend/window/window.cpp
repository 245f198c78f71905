// make-view for window, panel, base and rich-text faces, and the widgets it makes (see window.h).
#include "gui/backend/window/window.h"

#include <algorithm>
#include <string>

#include "datatypes/context.h"
#include "datatypes/pair.h"
#include "datatypes/point.h"
#include "datatypes/string_storage.h"
#include "datatypes/symbol.h"
#include "datatypes/tuple.h"
#include "datatypes/unset_none_logic.h"
#include "gui/backend/controls/camera.h"
#include "gui/backend/controls/controls.h"
#include "gui/backend/gtk_thread.h"
#include "gui/backend/init.h"
#include "gui/backend/input/input.h"
#include "gui/backend/input/loop.h"
#include "gui/backend/window/container.h"
#include "gui/backend/window/menu.h"
#include "gui/backend/window/tab_panel.h"
#include "gui/backend/window/window_faces.h"
#include "gui/backend/window/window_internal.h"
#include "gui/backend/window/window_slots.h"
#include "gui/draw/device.h"
#include "gui/face/facets.h"
#include "gui/face/utils.h"
#include "runtime/error.h"
#include "runtime/unicode.h"

namespace zem::gui::backend::window {

namespace {

[[noreturn]] void cannot_create(const std::string& what) {
  Cell text = str::make_from_utf8(what);
  fire(Err::access_no_create, &text);
}

// What make-view reads of the face, once.
struct Facets {
  FaceType type = FaceType::unknown;
  std::string type_name;  // as the face spells it, for messages
  Cell type_word;
  float x = 0, y = 0, width = 0, height = 0;
  bool pair_size = false;
  uint32_t flags = 0;
  bool visible = true;
  bool enabled = true;
  bool has_colour = false;
  uint32_t colour = 0;
  bool has_text = false;
  std::string text;
  Cell rate;
};

void read_point(const Cell& v, float& x, float& y, bool* was_pair) {
  if (v.is(TYPE_PAIR)) {
    x = static_cast<float>(v.pair_x());
    y = static_cast<float>(v.pair_y());
    if (was_pair) *was_pair = true;
  } else if (v.is(TYPE_POINT2D)) {
    x = v.point_x();
    y = v.point_y();
  }
}


Facets read_facets(const Cell& face) {
  Facets r;
  r.type_word = facet(face, FaceFacet::type);
  r.type = face_type(r.type_word);
  if (r.type_word.is(TYPE_WORD) || r.type_word.is(TYPE_LIT_WORD))
    r.type_name = std::string(symbol::name(r.type_word.word_symbol()));
  // An offset given as a pair! becomes a point2D! in the face.
  Cell& offset = *facet_slot(face, FaceFacet::offset);
  read_point(offset, r.x, r.y, nullptr);
  if (offset.is(TYPE_PAIR)) offset = point::make2(r.x, r.y);
  read_point(facet(face, FaceFacet::size), r.width, r.height, &r.pair_size);
  r.flags = get_flags(facet(face, FaceFacet::flags));
  r.visible = !facet(face, FaceFacet::visible).is(TYPE_LOGIC) ||
              facet(face, FaceFacet::visible).logic_value();
  r.enabled = !facet(face, FaceFacet::enabled).is(TYPE_LOGIC) ||
              facet(face, FaceFacet::enabled).logic_value();
  r.has_colour = device::colour_of(facet(face, FaceFacet::color), r.colour);
  const Cell& text = facet(face, FaceFacet::text);
  if (text.is(TYPE_STRING)) {
    r.has_text = true;
    r.text = faces::utf8_of(text);
  }
  r.rate = facet(face, FaceFacet::rate);
  return r;
}

// A colour whose transparency byte is set: only a 4-byte tuple can carry one.
bool translucent(bool has_colour, uint32_t colour) { return has_colour && (colour >> 24) != 0; }
bool translucent(const Facets& f) { return translucent(f.has_colour, f.colour); }

GtkWidget* active_face_window() {
  GList* tops = gtk_window_list_toplevels();
  GtkWidget* active = nullptr;
  for (GList* l = tops; l; l = l->next) {
    GtkWidget* w = GTK_WIDGET(l->data);
    if (gtk_window_is_active(GTK_WINDOW(w)) && has_face(w)) active = w;
  }
  g_list_free(tops);
  return active;
}

// The window manager's buttons and frame functions from the face flags (Motif hints, which the
// window managers of X11 honour).
void apply_frame_functions(GtkWidget* window, uint32_t flags) {
  GdkWindow* gw = gtk_widget_get_window(window);
  if (!gw) return;
  int functions = GDK_FUNC_MOVE;
  if (flags & FACE_RESIZE) functions |= GDK_FUNC_RESIZE;
  if (!(flags & FACE_NO_MIN)) functions |= GDK_FUNC_MINIMIZE;
  if ((flags & FACE_RESIZE) && !(flags & FACE_NO_MAX)) functions |= GDK_FUNC_MAXIMIZE;
  if (!(flags & FACE_NO_BUTTONS)) functions |= GDK_FUNC_CLOSE;
  gdk_window_set_functions(gw, static_cast<GdkWMFunction>(functions));
}

GtkWidget* make_window(const Facets& f, View& view) {
  GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(w);
  view.box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  view.menu_slot = menus::make_slot();
  view.canvas = container::make(true);
  gtk_box_pack_start(GTK_BOX(view.box), view.menu_slot, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(view.box), view.canvas, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(w), view.box);
  // Moves in the window's own area are its input too (`over`, with all-over each one).
  input::add_face_events(view.canvas);
  gtk_widget_show(view.menu_slot);
  gtk_widget_show(view.canvas);
  gtk_widget_show(view.box);

  gtk_window_set_title(win, f.has_text ? f.text.c_str() : "");
  const bool no_title = f.flags & FACE_NO_TITLE;
  const bool no_border = f.flags & FACE_NO_BORDER;
  if (no_title || no_border) gtk_window_set_decorated(win, FALSE);
  if (f.flags & FACE_POPUP) {
    gtk_window_set_type_hint(win, GDK_WINDOW_TYPE_HINT_UTILITY);
    gtk_window_set_skip_taskbar_hint(win, TRUE);
  }
  gtk_window_set_resizable(win, (f.flags & FACE_RESIZE) ? TRUE : FALSE);
  // Only a window without border can be transparent: it gets a visual with alpha, which shows what
  // is behind it where a compositor runs.
  if (no_border && translucent(f)) {
    view.layered = true;
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(w))) gtk_widget_set_visual(w, rgba);
    gtk_widget_set_app_paintable(w, TRUE);
  }
  if (f.flags & FACE_MODAL) {
    // Modal whether or not a window of ours is active yet (a window shown just before may not be)
    gtk_window_set_modal(win, TRUE);
    if (GtkWidget* owner = active_face_window()) gtk_window_set_transient_for(win, GTK_WINDOW(owner));
  }
  // A size below 0 means "no size given".
  const float width = f.width < 0 ? 200.0f : f.width;
  const float height = f.height < 0 ? 200.0f : f.height;
  int cw = init::dip_to_px(width), ch = init::dip_to_px(height);
  fit_client_size(cw, ch);
  container::set_natural_size(view.canvas, cw, ch);
  gtk_window_set_default_size(win, cw, ch);
  gtk_window_move(win, container::clamp_position(init::dip_to_px(f.x)), container::clamp_position(init::dip_to_px(f.y)));
  const uint32_t flags = f.flags;
  g_signal_connect(w, "realize", G_CALLBACK(+[](GtkWidget* widget, gpointer data) {
    apply_frame_functions(widget, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)));
  }), reinterpret_cast<gpointer>(static_cast<uintptr_t>(flags)));
  events::connect_window(w);
  return w;
}

GtkWidget* make_drawing_face(const Facets& f, View& view) {
  view.canvas = container::make(true);
  gtk_widget_set_can_focus(view.canvas, TRUE);
  input::add_face_events(view.canvas);
  gtk_widget_add_events(view.canvas, GDK_FOCUS_CHANGE_MASK);
  // A transparent colour makes the face layered; GTK composites its alpha over what lies below.
  view.layered = translucent(f);
  if (!(f.flags & FACE_SCROLLABLE)) return view.canvas;
  GtkWidget* grid = gtk_grid_new();
  view.vbar = gtk_scrollbar_new(GTK_ORIENTATION_VERTICAL, nullptr);
  view.hbar = gtk_scrollbar_new(GTK_ORIENTATION_HORIZONTAL, nullptr);
  gtk_widget_set_hexpand(view.canvas, TRUE);
  gtk_widget_set_vexpand(view.canvas, TRUE);
  gtk_grid_attach(GTK_GRID(grid), view.canvas, 0, 0, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), view.vbar, 1, 0, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), view.hbar, 0, 1, 1, 1);
  gtk_widget_show(view.canvas);
  gtk_widget_show(view.vbar);
  gtk_widget_show(view.hbar);
  events::connect_scrollbars(grid, view.vbar, view.hbar);
  return grid;
}

GtkWidget* make_panel(const Cell&, View& view) {
  view.canvas = container::make(true);
  input::add_face_events(view.canvas);
  return view.canvas;
}

GtkWidget* make_drawing(const Cell& face, View& view) { return make_drawing_face(read_facets(face), view); }

// The child face types: one constructor each, and what the face gets once its widget is bound and
// placed (its initial facets), or null.
struct Maker {
  FaceType type;
  GtkWidget* (*make)(const Cell& face, View& view);
  void (*init)(GtkWidget* w, const Cell& face);
};
constexpr Maker kMakers[] = {
    {FaceType::panel, &make_panel, nullptr},
    {FaceType::base, &make_drawing, nullptr},
    {FaceType::rich_text, &make_drawing, nullptr},
    {FaceType::tab_panel, &tab_panel::make, &tab_panel::init},
    {FaceType::camera, &camera::make, &camera::open},
};

// A control type's maker is its row in the controls' table.
Maker maker_of(FaceType type) {
  for (const Maker& m : kMakers)
    if (m.type == type) return m;
  if (controls::is_control_type(type)) return {type, &controls::make_control, &controls::init_control};
  return {type, nullptr, nullptr};
}

GtkWidget* make_widgets(const Cell& face, const Facets& f, GtkWidget* parent, View& view) {
  const Maker m = maker_of(f.type);
  if (f.type != FaceType::window && !m.make) {
    Cell type = f.type_word;
    fire(Err::script_face_type, &type);
  }
  // A bad rate raises before anything is made.
  if (!f.rate.is(TYPE_NONE)) loop::rate_of(f.rate);
  if (f.type == FaceType::window) return make_window(f, view);
  if (!parent) cannot_create(f.type_name + " face: no parent window");
  // Only windows, panels, tab panels and drawing faces hold faces: a control's pane is refused by
  // the control's type.
  if (!canvas_of(parent) && !tab_panel::is_tab_panel(parent)) {
    const Cell* parent_type = facet_of_window(parent, FaceFacet::type);
    Cell type = parent_type ? *parent_type : f.type_word;
    fire(Err::script_face_type, &type);
  }
  return m.make(face, view);
}

// Step 14 and after: what every face gets once its widgets exist.
void finish(GtkWidget* w, const Cell& face, const Facets& f, GtkWidget* parent, View& view) {
  if (view.canvas && f.has_colour) container::set_background(view.canvas, true, f.colour);
  if (!f.enabled) gtk_widget_set_sensitive(w, FALSE);
  WindowSlots& slots = slots_of(w);
  slots.state = f.pair_size ? static_cast<uint32_t>(STATE_PAIR_SIZE) : 0u;
  if (view.type == FaceType::rich_text) slots.state |= STATE_SWAP_TARGET | STATE_TEXT_INPUT;
  bind_face(w, face);
  if (slots.state & STATE_TEXT_INPUT) input::enable_text_input(w);
  if (view.type == FaceType::window) {
    menus::set_menu_bar(w, face);
    slots.origin_x = init::dip_to_px(f.x);
    slots.origin_y = init::dip_to_px(f.y);
  } else {
    int x = init::dip_to_px(f.x), y = init::dip_to_px(f.y);
    // A tab panel's pages lie over it, beside it in its parent.
    GtkWidget* canvas = tab_panel::is_tab_panel(parent) ? tab_panel::page_canvas(parent, w, &x, &y) : canvas_of(parent);
    container::put(canvas, w, x, y, init::dip_to_px(f.width), init::dip_to_px(f.height));
    slots.origin_x = x;
    slots.origin_y = y;
    if (view.type == FaceType::base || view.type == FaceType::rich_text || view.layered)
      init_window(w, face, slots.state);
    // A caret shows only while enabled: the console keeps its caret disabled until input starts.
    if (f.visible && (f.enabled || !(slots.state & STATE_CARET))) gtk_widget_show(w);
  }
  if (!f.rate.is(TYPE_NONE)) loop::update_rate(w, f.rate);
  slots.flags = f.flags;
  if (const Maker m = maker_of(f.type); m.init) m.init(w, face);
}

GQuark view_quark() {
  static const GQuark q = g_quark_from_static_string("zem-view");
  return q;
}

}  // namespace

void attach_view(GtkWidget* face_widget, View* view) {
  g_object_set_qdata_full(G_OBJECT(face_widget), view_quark(), view,
                          [](gpointer p) { delete static_cast<View*>(p); });
}

View* view_of(GtkWidget* face_widget) {
  if (!face_widget) return nullptr;
  return static_cast<View*>(g_object_get_qdata(G_OBJECT(face_widget), view_quark()));
}

// ---- make-view ---------------------------------------------------------------------------------

GtkWidget* make_view(const Cell& face, GtkWidget* parent) {
  if (!face.is(TYPE_OBJECT)) cannot_create("a face that is no object");
  // Facets are read by index: an object with fewer fields than a face is no face.
  if (context::word_count(face.object_context()) < kFaceProtoFacets) {
    const Cell* first = facet_slot(face, FaceFacet::type);
    Cell type = first && (first->is(TYPE_WORD) || first->is(TYPE_LIT_WORD)) ? *first : make_none();
    fire(Err::script_face_type, &type);
  }
  const int32_t saved = init::set_dpi_from_window(parent);
  struct Restore {
    int32_t dpi;
    ~Restore() { init::set_dpi_from_active(dpi); }
  } restore{saved};
  const Facets f = read_facets(face);
  if (!init::started() || !gtk_started()) cannot_create(f.type_name + " face: no display");
  View* view = new View;
  view->type = f.type;
  GtkWidget* w = nullptr;
  try {
    w = make_widgets(face, f, parent, *view);
  } catch (...) {
    delete view;
    throw;
  }
  attach_view(w, view);
  finish(w, face, f, parent, *view);
  return w;
}

FaceType type_of(GtkWidget* face_widget) {
  const View* v = view_of(face_widget);
  return v ? v->type : FaceType::unknown;
}

bool holds_faces(GtkWidget* face_widget) {
  const FaceType t = type_of(face_widget);
  return t == FaceType::window || t == FaceType::panel || t == FaceType::group_box;
}

GtkWidget* canvas_of(GtkWidget* face_widget) {
  const View* v = view_of(face_widget);
  return v ? v->canvas : nullptr;
}

GtkWidget* scrollbar_of(GtkWidget* face_widget, bool vertical) {
  const View* v = view_of(face_widget);
  return v ? (vertical ? v->vbar : v->hbar) : nullptr;
}

GtkWidget* menu_slot_of(GtkWidget* face_widget) {
  const View* v = view_of(face_widget);
  return v ? v->menu_slot : nullptr;
}

int menu_height(GtkWidget* face_widget) {
  const View* v = view_of(face_widget);
  if (!v || !v->menu_slot || !gtk_widget_get_visible(v->menu_slot)) return 0;
  GList* bars = gtk_container_get_children(GTK_CONTAINER(v->menu_slot));
  const bool any = bars != nullptr;
  g_list_free(bars);
  if (!any) return 0;
  int minimum = 0, natural = 0;
  gtk_widget_get_preferred_height(v->menu_slot, &minimum, &natural);
  return natural;
}

void keep_client_size(GtkWidget* face_widget, int before) {
  const int after = menu_height(face_widget);
  if (after == before || !GTK_IS_WINDOW(face_widget)) return;
  GtkWindow* win = GTK_WINDOW(face_widget);
  int width = 0, height = 0;
  if (gtk_widget_get_realized(face_widget)) {
    gtk_window_get_size(win, &width, &height);
    gtk_window_resize(win, std::max(width, 1), std::max(height - before + after, 1));
  } else {
    gtk_window_get_default_size(win, &width, &height);
    if (width > 0 && height > 0) gtk_window_set_default_size(win, width, std::max(height - before + after, 1));
  }
}

bool layered(GtkWidget* face_widget) {
  const View* v = view_of(face_widget);
  return v && v->layered;
}

namespace {

// The top-level window just above `gw` in the screen's stacking order (a reference), or null
// when it is the topmost or the window manager does not tell the order.
GdkWindow* window_above(GdkWindow* gw, GdkScreen* screen) {
  GList* stack = gdk_screen_get_window_stack(screen);  // bottom first
  GList* at = g_list_find(stack, gw);
  GdkWindow* above = at && at->next ? GDK_WINDOW(at->next->data) : nullptr;
  if (above) g_object_ref(above);
  g_list_free_full(stack, g_object_unref);
  return above;
}

// The cursors of the window and of every face in it, on their new native windows.
void reapply_cursors(GtkWidget* face_widget) {
  apply_cursor(face_widget);
  if (GtkWidget* canvas = canvas_of(face_widget))
    for (GtkWidget* child : container::children(canvas)) reapply_cursors(child);
}

void take_alpha_visual(GtkWidget* w, View& view) {
  GdkScreen* screen = gtk_widget_get_screen(w);
  GdkVisual* rgba = gdk_screen_get_rgba_visual(screen);
  view.layered = true;
  gtk_widget_set_app_paintable(w, TRUE);
  // A screen without such a visual keeps the window opaque.
  if (!rgba || gtk_widget_get_visual(w) == rgba) return;
  if (!gtk_widget_get_realized(w)) {
    gtk_widget_set_visual(w, rgba);
    return;
  }
  GtkWindow* win = GTK_WINDOW(w);
  const bool shown = gtk_widget_get_visible(w);
  int x = 0, y = 0, width = 0, height = 0;
  gtk_window_get_position(win, &x, &y);
  gtk_window_get_size(win, &width, &height);
  GdkWindow* above = window_above(gtk_widget_get_window(w), screen);
  gtk_widget_hide(w);
  gtk_widget_unrealize(w);
  gtk_widget_set_visual(w, rgba);
  gtk_window_move(win, x, y);
  gtk_window_resize(win, width, height);
  if (shown)
    gtk_widget_show(w);
  else
    gtk_widget_realize(w);
  // Mapped again, the window came up on top: it goes back below the one that was above it.
  if (above) {
    if (GdkWindow* gw = gtk_widget_get_window(w)) gdk_window_restack(gw, above, FALSE);
    g_object_unref(above);
  }
  reapply_cursors(w);
}

}  // namespace

void update_translucency(GtkWidget* face_widget, const Cell& face) {
  View* v = view_of(face_widget);
  if (!v || v->type != FaceType::window || v->layered) return;
  uint32_t colour = 0;
  const bool has_colour = device::colour_of(facet(face, FaceFacet::color), colour);
  if ((get_flags(facet(face, FaceFacet::flags)) & FACE_NO_BORDER) && translucent(has_colour, colour))
    take_alpha_visual(face_widget, *v);
}

namespace {

void set_cursor_now(GtkWidget* target, GtkWidget* face_widget) {
  const WindowSlots* s = find_slots(face_widget);
  if (GdkWindow* gw = gtk_widget_get_window(target)) gdk_window_set_cursor(gw, s ? s->cursor : nullptr);
}

void cursor_at_realize(GtkWidget* target, gpointer face_widget) {
  g_signal_handlers_disconnect_by_func(target, reinterpret_cast<gpointer>(cursor_at_realize), face_widget);
  set_cursor_now(target, GTK_WIDGET(face_widget));
}

}  // namespace

void apply_cursor(GtkWidget* face_widget) {
  GtkWidget* target = canvas_of(face_widget) ? canvas_of(face_widget) : face_widget;
  if (!target) return;
  if (gtk_widget_get_realized(target)) {
    set_cursor_now(target, face_widget);
    return;
  }
  g_signal_handlers_disconnect_by_func(target, reinterpret_cast<gpointer>(cursor_at_realize), face_widget);
  g_signal_connect(target, "realize", G_CALLBACK(cursor_at_realize), face_widget);
}

void set_painter(GtkWidget* face_widget, void (*painter)(GtkWidget* canvas, cairo_t* cr, void* data),
                 void* data) {
  if (GtkWidget* canvas = canvas_of(face_widget)) container::set_painter(canvas, painter, data);
}

}  // namespace zem::gui::backend::window
