// The events of native controls: the signal handlers every type or a family of types shares (the
// types' own are in their files under types/), and the entries that reach a control through its
// type's row: read value, focus, typed characters, native text.
#include <utility>
#include <vector>

#include "datatypes/event.h"
#include "datatypes/integer.h"
#include "datatypes/string_storage.h"
#include "gui/backend/controls/controls_internal.h"
#include "gui/backend/input/events.h"
#include "gui/backend/input/input.h"
#include "gui/backend/input/loop.h"
#include "gui/backend/window/handles.h"
#include "gui/backend/window/window_slots.h"
#include "gui/face/utils.h"
#include "gui/text/paragraphs.h"
#include "gui/text/text_layout_index.h"

namespace zem::gui::backend::controls {

namespace {

constexpr uint32_t kMsgCommand = 0x111;

void on_clicked(GtkButton*, gpointer w) {
  guard(w, [](GtkWidget* face, Control& c) {
    if (c.ops.clicked) c.ops.clicked(face, c);
  });
}

// ---- Edits --------------------------------------------------------------------------------------

// The edit controls whose text changed in one open edit group; a control held by its handle
// index and widget, as it may go before the group ends.
using Changed = std::vector<std::pair<uint32_t, GtkWidget*>>;
struct Group {
  uint64_t id;
  Changed changed;
};
// The open groups, innermost last.
std::vector<Group> g_groups;
uint64_t g_last_group = 0;
// Changes outside every group (an input method that commits from its own source): one `change`
// each once the loop turns.
Changed g_loose;
guint g_loose_source = 0;

void emit_changes(const Changed& changed) {
  for (const auto& [index, widget] : changed)
    if (widget_of(index) == widget && control_of(widget)) firewall([&] { emit(widget, event::EVT_CHANGE, 0xFFFFFFFFu); });
}

void add_change(Changed& changed, GtkWidget* w) {
  const uint32_t index = window_index(w);
  for (const auto& c : changed)
    if (c.first == index) return;
  changed.emplace_back(index, w);
}

// The edit text changed: its `change` comes when the user's edit is done.
void text_changed(GtkWidget* w) {
  if (!g_groups.empty()) {
    add_change(g_groups.back().changed, w);
    return;
  }
  add_change(g_loose, w);
  if (g_loose_source == 0)
    g_loose_source = g_idle_add_full(G_PRIORITY_HIGH, [](gpointer) -> gboolean {
      g_loose_source = 0;
      const Changed changed = std::move(g_loose);
      g_loose.clear();
      emit_changes(changed);
      return G_SOURCE_REMOVE;
    }, nullptr, nullptr);
}

void on_text_changed(gpointer, gpointer w) {
  guard(w, [](GtkWidget* face, Control&) { text_changed(face); });
}

void on_combo_changed(GtkComboBox* combo, gpointer w) {
  guard(w, [combo](GtkWidget* face, Control& c) {
    const int row = gtk_combo_box_get_active(combo);
    if (row >= 0) {
      // The item's text replaced the entry's: as a text the script sets, no edit to take back.
      if (c.undo.held) forget_edits(c);
      selection_changed(face, row);
    } else {
      text_changed(face);  // the edit text changed
    }
  });
}

gboolean on_focus_in(GtkWidget*, GdkEventFocus*, gpointer w) {
  guard(w, [](GtkWidget* face, Control& c) {
    select_in_window(face);
    if (c.ops.focused) {
      if (const Cell* f = face_of_window(face)) {
        const Cell copy = *f;
        c.ops.focused(c, copy);
      }
    }
    emit(face, event::EVT_FOCUS);
  });
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEventFocus*, gpointer w) {
  guard(w, [](GtkWidget* face, Control&) { emit(face, event::EVT_UNFOCUS); });
  return FALSE;
}

// Key and button releases in an edit control report its selection.
gboolean on_edit_release(GtkWidget*, GdkEvent*, gpointer w) {
  guard(w, [](GtkWidget* face, Control& c) {
    c.ops.read_value(face, c);
    emit(face, event::EVT_SELECT);
  });
  return FALSE;
}

// Tab is the engine's (its focus moves); a single-line field takes neither Tab nor Enter, which
// reach the engine as keys through the pre-filter first.
gboolean on_key_press(GtkWidget*, GdkEventKey* e, gpointer) {
  return e->keyval == GDK_KEY_Tab || e->keyval == GDK_KEY_ISO_Left_Tab || e->keyval == GDK_KEY_KP_Tab;
}

// Enter is the engine's on buttons (its `enter` function clicks a button once); the button itself
// acts on Space only.
gboolean on_button_key_press(GtkWidget*, GdkEventKey* e, gpointer) {
  return e->keyval == GDK_KEY_Return || e->keyval == GDK_KEY_KP_Enter || e->keyval == GDK_KEY_ISO_Enter;
}

gboolean on_face_focus_in(GtkWidget*, GdkEventFocus*, gpointer w) {
  firewall([&] {
    select_in_window(GTK_WIDGET(w));
    emit(GTK_WIDGET(w), event::EVT_FOCUS);
  });
  return FALSE;
}

gboolean on_face_focus_out(GtkWidget*, GdkEventFocus*, gpointer w) {
  firewall([&] { emit(GTK_WIDGET(w), event::EVT_UNFOCUS); });
  return FALSE;
}

std::string utf8_of_char(uint32_t c) {
  std::string text;
  append_display_utf8(text, c);
  return text;
}

// `gui/get-text-alt`: the native text into face/text. An existing string is emptied and reused;
// the face's change handler is not run, so nothing echoes back. A new string is the face's own as
// a string the script gave it is, so that in-place changes of it reach the control.
void put_text(GtkWidget* w, const std::string& text) {
  const Cell* cell = facet_of_window(w, FaceFacet::text);
  if (!cell) return;
  if (cell->is(TYPE_STRING)) {
    const Cell s = *cell;
    str::truncate(s, s.head_index());
    str::append_utf8(s.node(), text);
    return;
  }
  const Cell s = str::make_from_utf8(text);
  if (const Cell* face = face_of_window(w)) {
    const Cell owner = *face;
    put_owned(owner, FaceFacet::text, s);
  }
}

}  // namespace

// ---- Shared by the types -----------------------------------------------------------------------

int emit(GtkWidget* w, uint32_t code, uint32_t argument) {
  if (!has_face(w)) return 1;  // freed: on its way out
  loop::Message msg;
  msg.window = w;
  msg.message = kMsgCommand;
  return events::make_event(&msg, argument, code);
}

void select_in_window(GtkWidget* w) {
  GtkWidget* top = gtk_widget_get_toplevel(w);
  if (!top || top == w || !has_face(top)) return;
  const Cell* face = face_of_window(w);
  if (!face) return;
  const Cell copy = *face;
  if (Cell* selected = facet_of_window(top, FaceFacet::selected)) *selected = copy;
}

void store(GtkWidget* w, FaceFacet f, const Cell& value) {
  if (Cell* cell = facet_of_window(w, f)) *cell = value;
}

// Selection changed in a list or combo: `select`, then `change` when the face's `selected` was not
// set by the handlers; the already selected item gives nothing.
void selection_changed(GtkWidget* w, int row) {
  if (row < 0) return;
  const Cell* selected = facet_of_window(w, FaceFacet::selected);
  if (selected && selected->is(TYPE_INTEGER) && selected->int_value() == row + 1) return;
  const int result = emit(w, event::EVT_SELECT, static_cast<uint32_t>(row));
  const Cell* state = facet_of_window(w, FaceFacet::state);
  if (!state || !state->is(TYPE_BLOCK)) return;
  selected = facet_of_window(w, FaceFacet::selected);
  if (selected && selected->is(TYPE_INTEGER) && selected->int_value() == row + 1) return;
  store(w, FaceFacet::selected, make_integer(row + 1));
  if (result != 0) emit(w, event::EVT_CHANGE);
}

void connect_focus(GtkWidget* target, GtkWidget* w, bool swallow_tab) {
  g_signal_connect_after(target, "focus-in-event", G_CALLBACK(on_focus_in), w);
  g_signal_connect_after(target, "focus-out-event", G_CALLBACK(on_focus_out), w);
  if (swallow_tab) g_signal_connect(target, "key-press-event", G_CALLBACK(on_key_press), nullptr);
}

void connect_button(GtkWidget* w, Control& c) {
  g_signal_connect(c.inner, "clicked", G_CALLBACK(on_clicked), w);
  connect_focus(c.inner, w);
  g_signal_connect(c.inner, "key-press-event", G_CALLBACK(on_button_key_press), nullptr);
}

void connect_edit(GtkWidget* w, Control& c, gpointer changes, bool takes_tab) {
  g_signal_connect(changes, "changed", G_CALLBACK(on_text_changed), w);
  connect_undo(w, c);
  g_signal_connect_after(c.inner, "key-release-event", G_CALLBACK(on_edit_release), w);
  g_signal_connect_after(c.inner, "button-release-event", G_CALLBACK(on_edit_release), w);
  connect_focus(c.inner, w, !takes_tab);
}

GtkWidget* combo_button(GtkWidget* combo) {
  struct Walk {
    GtkWidget* found = nullptr;
    static void visit(GtkWidget* child, gpointer data) {
      auto* walk = static_cast<Walk*>(data);
      if (walk->found) return;
      if (GTK_IS_TOGGLE_BUTTON(child)) walk->found = child;
      else if (GTK_IS_CONTAINER(child)) gtk_container_forall(GTK_CONTAINER(child), &Walk::visit, data);
    }
  } walk;
  gtk_container_forall(GTK_CONTAINER(combo), &Walk::visit, &walk);
  return walk.found;
}

// A combo takes the focus in one widget, so that each change of focus is one event: a drop-down in
// its entry (its button only opens the list), a drop-list in its button.
void connect_combo(GtkWidget* w, Control& c, bool entry) {
  g_signal_connect(c.inner, "changed", G_CALLBACK(on_combo_changed), w);
  // The pop-up of a combo going from the screen (its face taken out of the pane or hidden, its
  // window closed) is unmapped with it but keeps GTK's grab, and every window goes deaf.
  g_signal_connect(c.inner, "unmap", G_CALLBACK(+[](GtkWidget* combo, gpointer) {
    gtk_combo_box_popdown(GTK_COMBO_BOX(combo));
    input::release_unmapped_grab();
  }), nullptr);
  // A click on the arrow opens the list: the combo takes the focus as a click into it does (its
  // button alone would not: a drop-down's takes none).
  g_signal_connect(c.inner, "notify::popup-shown", G_CALLBACK(+[](GObject* combo, GParamSpec*, gpointer w) {
    gboolean shown = FALSE;
    g_object_get(combo, "popup-shown", &shown, nullptr);
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(combo));
    GtkWidget* focus = GTK_IS_WINDOW(top) ? gtk_window_get_focus(GTK_WINDOW(top)) : nullptr;
    if (shown && (focus == nullptr || !gtk_widget_is_ancestor(focus, GTK_WIDGET(combo))))
      firewall([&] { take_focus(GTK_WIDGET(w)); });
  }), w);
  GtkWidget* button = combo_button(c.inner);
  if (entry) {
    if (button) gtk_widget_set_can_focus(button, FALSE);
    connect_focus(gtk_bin_get_child(GTK_BIN(c.inner)), w);
  } else if (button) {
    connect_focus(button, w);
  }
}

// ---- Entries ------------------------------------------------------------------------------------

void read_value(GtkWidget* w) {
  Control* c = control_of(w);
  if (c && c->ops.read_value) c->ops.read_value(w, *c);
}

void read_text(GtkWidget* w) {
  if (const Control* c = control_of(w); c && c->ops.native_text) put_text(w, c->ops.native_text(*c));
}

bool take_focus(GtkWidget* w) {
  Control* c = control_of(w);
  if (!c) return false;
  if (c->ops.focus)
    c->ops.focus(*c);
  else if (gtk_widget_get_can_focus(c->inner))
    gtk_widget_grab_focus(c->inner);
  return true;
}

namespace {

GtkScrolledWindow* scrolled_of(GtkWidget* w) {
  const Control* c = control_of(w);
  GtkWidget* sw = c ? gtk_widget_get_ancestor(c->inner, GTK_TYPE_SCROLLED_WINDOW) : nullptr;
  return sw && (sw == w || gtk_widget_is_ancestor(sw, w)) ? GTK_SCROLLED_WINDOW(sw) : nullptr;
}

GtkAdjustment* view_adjustment(GtkWidget* w, bool vertical) {
  GtkScrolledWindow* sw = scrolled_of(w);
  if (!sw) return nullptr;
  return vertical ? gtk_scrolled_window_get_vadjustment(sw) : gtk_scrolled_window_get_hadjustment(sw);
}

}  // namespace

bool scroll_view(GtkWidget* w, bool vertical, double fraction) {
  GtkAdjustment* adj = view_adjustment(w, vertical);
  if (!adj) return false;
  gtk_adjustment_set_value(adj, gtk_adjustment_get_lower(adj) + fraction * range_of(adj));
  return true;
}

void show_view_bar(GtkWidget* w, bool vertical, bool shown) {
  GtkScrolledWindow* sw = scrolled_of(w);
  if (!sw) return;
  GtkPolicyType h = GTK_POLICY_AUTOMATIC, v = GTK_POLICY_AUTOMATIC;
  gtk_scrolled_window_get_policy(sw, &h, &v);
  (vertical ? v : h) = shown ? GTK_POLICY_AUTOMATIC : GTK_POLICY_EXTERNAL;
  gtk_scrolled_window_set_policy(sw, h, v);
}

void connect_face_focus(GtkWidget* w) {
  g_signal_connect_after(w, "focus-in-event", G_CALLBACK(on_face_focus_in), w);
  g_signal_connect_after(w, "focus-out-event", G_CALLBACK(on_face_focus_out), w);
  g_signal_connect(w, "key-press-event", G_CALLBACK(on_key_press), nullptr);
}

void type_char(GtkWidget* w, uint32_t c) {
  Control* ctl = control_of(w);
  if (!ctl || !ctl->ops.type_char) return;
  // Each edit emits `change`, whose handlers may destroy the face: its widgets stay readable.
  struct Hold {
    gpointer object;
    explicit Hold(gpointer o) : object(g_object_ref(o)) {}
    ~Hold() { g_object_unref(object); }
  } inner(ctl->inner), buffer(ctl->buffer ? static_cast<gpointer>(ctl->buffer) : ctl->inner);
  const std::string text = c == 13 || c == 10 ? "\n" : c == 9 ? "\t" : c >= 0x20 && c != 0x7F ? utf8_of_char(c) : "";
  const EditGroup edit;
  if (!take_back_key(*ctl, c)) ctl->ops.type_char(*ctl, c, text);
}

void begin_edit() { g_groups.push_back(Group{++g_last_group, {}}); }

void end_edit() {
  if (g_groups.empty()) return;
  const Changed changed = std::move(g_groups.back().changed);
  g_groups.pop_back();
  emit_changes(changed);
}

uint64_t edit_group() { return g_groups.empty() ? 0 : g_groups.back().id; }

void read_text_for_event(GtkWidget* w, uint32_t code, int32_t index) {
  Control* c = control_of(w);
  if (!c) return;
  if (code == event::EVT_CHANGE) {
    if (index == 0 || (face_flags_of_window(w) & FACE_NO_SYNC) || !c->ops.native_text) return;
    put_text(w, c->ops.native_text(*c));
  } else if (code == event::EVT_SELECT && c->ops.item_text) {
    put_text(w, c->ops.item_text(*c, index));
  }
}

bool text_size(GtkWidget* w, const std::string& text, int* width, int* height) {
  Control* c = control_of(w);
  if (!c) return false;
  GtkWidget* source = c->label ? c->label : c->inner;
  PangoLayout* layout = gtk_widget_create_pango_layout(source, text.c_str());
  // The widget's own font follows a new font only once GTK restyles it: the style's font is
  // current at once.
  GtkStyleContext* style = gtk_widget_get_style_context(source);
  PangoFontDescription* font = nullptr;
  gtk_style_context_get(style, gtk_style_context_get_state(style), "font", &font, nullptr);
  if (font) {
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
  }
  paragraphs::pixel_size(layout, width, height);
  g_object_unref(layout);
  return true;
}

}  // namespace zem::gui::backend::controls
