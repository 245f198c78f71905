// The events of native controls: the notification table of the system's controls as GTK signal
// handlers, the state the controls give back to their faces, and the edit controls' options and
// selection.
#include <gdk/gdkx.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cmath>

#include "datatypes/block.h"
#include "datatypes/date.h"
#include "datatypes/event.h"
#include "datatypes/float.h"
#include "datatypes/integer.h"
#include "datatypes/pair.h"
#include "datatypes/percent.h"
#include "datatypes/string_storage.h"
#include "datatypes/unset_none_logic.h"
#include "gui/backend/controls/controls_internal.h"
#include "gui/backend/init.h"
#include "gui/backend/input/events.h"
#include "gui/backend/input/firewall.h"
#include "gui/backend/input/loop.h"
#include "gui/backend/window/window_slots.h"
#include "gui/face/utils.h"
#include "gui/text/text_layout_index.h"

namespace zem::gui::backend::controls {

namespace {

constexpr uint32_t kMsgCommand = 0x111;

int emit(GtkWidget* w, uint32_t code, uint32_t argument = 0) {
  if (!has_face(w)) return 1;  // freed: on its way out
  loop::Message msg;
  msg.window = w;
  msg.message = kMsgCommand;
  return events::make_event(&msg, argument, code);
}

// The window face's `selected` becomes the control's face.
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

// A zero range gives 0: never Inf or NaN in data.
double ratio(double part, double whole) { return whole > 0 ? part / whole : 0.0; }

void store_fraction(GtkWidget* w, double v, bool keep_float) {
  Cell value{};
  if (keep_float)
    value = make_float(v);
  else
    percent::set_float(value, v);
  store(w, FaceFacet::data, value);
}

// The edit selection in characters: GTK counts a line break as one character, as faces do.
bool edit_selection(const Control& c, int& start, int& end) {
  if (c.type() == FaceType::area) {
    GtkTextIter a, b;
    const bool any = gtk_text_buffer_get_selection_bounds(c.buffer, &a, &b);
    start = gtk_text_iter_get_offset(&a);
    end = gtk_text_iter_get_offset(&b);
    return any;
  }
  GtkWidget* entry = c.type() == FaceType::field ? c.inner : gtk_bin_get_child(GTK_BIN(c.inner));
  return gtk_editable_get_selection_bounds(GTK_EDITABLE(entry), &start, &end);
}

}  // namespace

// ---- Per type: values read back ----------------------------------------------------------------

// `gui/get-check-state`: indeterminate gives none, else the logic of "checked".
void read_check(GtkWidget* w, const Control& c) {
  store(w, FaceFacet::data, c.check == 2 ? make_none() : make_logic(c.check == 1));
}

// `gui/get-slider-pos`: the position as a fraction of the length, counted from the bottom for a
// vertical slider (the inverted range already counts so).
void read_slider(GtkWidget* w, const Control& c) {
  const Cell* data = facet_of_window(w, FaceFacet::data);
  const bool keep_float = data && data->is(TYPE_FLOAT);
  store_fraction(w, ratio(gtk_range_get_value(GTK_RANGE(w)), c.length), keep_float);
}

// `gui/get-scroller-pos`: position and page as fractions of the range.
void read_scroller(GtkWidget* w, const Control&) {
  GtkAdjustment* adj = gtk_range_get_adjustment(GTK_RANGE(w));
  const double range = range_of(adj);
  store(w, FaceFacet::data, make_float(ratio(gtk_adjustment_get_value(adj) - gtk_adjustment_get_lower(adj), range)));
  Cell page{};
  percent::set_float(page, ratio(gtk_adjustment_get_page_size(adj), range));
  store(w, FaceFacet::selected, page);
}

void read_calendar(GtkWidget* w, const Control& c) {
  guint year = 0, month = 0, day = 0;
  gtk_calendar_get_date(GTK_CALENDAR(c.inner), &year, &month, &day);
  if (day == 0) return;  // no day selected
  store(w, FaceFacet::data,
        dates::make(dates::pack(static_cast<int32_t>(year), static_cast<int32_t>(month) + 1, static_cast<int32_t>(day),
                                0, false),
                    0.0));
}

// `gui/get-edit-selection`: none when empty, else the 1-based first and last character.
void read_edit_selection(GtkWidget* w, const Control& c) {
  int start = 0, end = 0;
  if (!edit_selection(c, start, end) || start == end)
    store(w, FaceFacet::selected, make_none());
  else
    store(w, FaceFacet::selected, pair::make(std::min(start, end) + 1, std::max(start, end)));
}

namespace {

// The 0-based row now selected in a list or combo, -1 for none.
int current_row(const Control& c) {
  if (c.type() == FaceType::text_list) {
    GtkTreeModel* model = nullptr;
    GtkTreeIter it;
    if (!gtk_tree_selection_get_selected(gtk_tree_view_get_selection(GTK_TREE_VIEW(c.inner)), &model, &it)) return -1;
    GtkTreePath* path = gtk_tree_model_get_path(model, &it);
    const int row = gtk_tree_path_get_indices(path)[0];
    gtk_tree_path_free(path);
    return row;
  }
  return gtk_combo_box_get_active(GTK_COMBO_BOX(c.inner));
}

// Selection changed in a list or combo: `select`, then `change` when the face's `selected` was not
// set by the handlers; the already selected item gives nothing.
void selection_changed(GtkWidget* w, const Control& c) {
  const int row = current_row(c);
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

// Whether the Tab key is down now, as the keyboard reports it.
bool tab_held(GtkWidget* w) {
  GdkDisplay* display = gtk_widget_get_display(w);
  if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
  Display* x = gdk_x11_display_get_xdisplay(display);
  const KeyCode code = XKeysymToKeycode(x, XK_Tab);
  if (code == 0) return false;
  char keys[32] = {};
  XQueryKeymap(x, keys);
  return (keys[code / 8] >> (code % 8)) & 1;
}

template <class F>
void guard(gpointer widget, F&& body) {
  GtkWidget* w = GTK_WIDGET(widget);
  Control* c = control_of(w);
  if (!c || c->quiet) return;
  firewall([&] { body(w, *c); });
}

void on_clicked(GtkButton*, gpointer w) {
  guard(w, [](GtkWidget* face, Control& c) {
    if (c.ops.clicked) c.ops.clicked(face, c);
  });
}

// A radio's push ends (the button is released, or the pointer leaves it held): when the radio is
// then neither checked nor focused, the release chose nothing it shows, and the face hears a change.
void on_radio_state(GtkWidget* button, GtkStateFlags before, gpointer w) {
  const GtkStateFlags now = gtk_widget_get_state_flags(button);
  if (!(before & GTK_STATE_FLAG_ACTIVE) || (now & GTK_STATE_FLAG_ACTIVE)) return;
  guard(w, [button](GtkWidget* face, Control& c) {
    if (c.check == 0 && !gtk_widget_has_focus(button)) emit(face, event::EVT_CHANGE);
  });
}

void on_text_changed(gpointer, gpointer w) {
  guard(w, [](GtkWidget* face, Control&) { emit(face, event::EVT_CHANGE, 0xFFFFFFFFu); });
}

void on_combo_changed(GtkComboBox* combo, gpointer w) {
  guard(w, [combo](GtkWidget* face, Control& c) {
    if (gtk_combo_box_get_active(combo) >= 0)
      selection_changed(face, c);
    else
      emit(face, event::EVT_CHANGE, 0xFFFFFFFFu);  // the edit text changed
  });
}

void on_selection_changed(GtkTreeSelection*, gpointer w) {
  guard(w, [](GtkWidget* face, Control& c) { selection_changed(face, c); });
}

// Only the user's moves reach these: a value the script sets never emits "change-value". A slider
// reads the value GTK has set.
gboolean on_slider_move(GtkRange*, GtkScrollType, gdouble, gpointer w) {
  guard(w, [](GtkWidget* face, Control& c) {
    read_slider(face, c);
    emit(face, event::EVT_CHANGE);
  });
  return FALSE;
}

// A scroller moves by the request: a line is a step of the adjustment, a page its page, a drag the
// value given; the position stays within the range.
gboolean on_scroller_move(GtkRange* range, GtkScrollType type, gdouble value, gpointer w) {
  guard(w, [&](GtkWidget* face, Control& c) {
    GtkAdjustment* adj = gtk_range_get_adjustment(range);
    const double now = gtk_adjustment_get_value(adj), step = gtk_adjustment_get_step_increment(adj),
                 page = std::max(gtk_adjustment_get_page_size(adj), 1.0);
    double next = value;
    if (value == now) {
      if (type == GTK_SCROLL_STEP_BACKWARD || type == GTK_SCROLL_STEP_UP || type == GTK_SCROLL_STEP_LEFT) next = now - step;
      if (type == GTK_SCROLL_STEP_FORWARD || type == GTK_SCROLL_STEP_DOWN || type == GTK_SCROLL_STEP_RIGHT) next = now + step;
      if (type == GTK_SCROLL_PAGE_BACKWARD || type == GTK_SCROLL_PAGE_UP || type == GTK_SCROLL_PAGE_LEFT) next = now - page;
      if (type == GTK_SCROLL_PAGE_FORWARD || type == GTK_SCROLL_PAGE_DOWN || type == GTK_SCROLL_PAGE_RIGHT) next = now + page;
    }
    const double lower = gtk_adjustment_get_lower(adj);
    gtk_adjustment_set_value(adj, std::clamp(next, lower, lower + std::max(range_of(adj), 0.0)));
    read_scroller(face, c);
    emit(face, event::EVT_CHANGE);
  });
  return TRUE;
}

void on_day_selected(GtkCalendar*, gpointer w) {
  guard(w, [](GtkWidget* face, Control& c) {
    read_calendar(face, c);
    emit(face, event::EVT_CHANGE);
  });
}

gboolean on_focus_in(GtkWidget*, GdkEventFocus*, gpointer w) {
  guard(w, [](GtkWidget* face, Control& c) {
    select_in_window(face);
    if (c.type() == FaceType::field || c.type() == FaceType::area) {
      const Cell* f = face_of_window(face);
      if (f) {
        const Cell copy = *f;
        set_edit_selection(c, copy);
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
    read_edit_selection(face, c);
    emit(face, event::EVT_SELECT);
  });
  return FALSE;
}

// Tab is the engine's (its focus moves); a single-line field takes neither Tab nor Enter, which
// reach the engine as keys through the pre-filter first.
gboolean on_key_press(GtkWidget*, GdkEventKey* e, gpointer) {
  return e->keyval == GDK_KEY_Tab || e->keyval == GDK_KEY_ISO_Left_Tab || e->keyval == GDK_KEY_KP_Tab;
}

void connect_focus(GtkWidget* target, GtkWidget* w, bool swallow_tab = true) {
  g_signal_connect_after(target, "focus-in-event", G_CALLBACK(on_focus_in), w);
  g_signal_connect_after(target, "focus-out-event", G_CALLBACK(on_focus_out), w);
  if (swallow_tab) g_signal_connect(target, "key-press-event", G_CALLBACK(on_key_press), nullptr);
}

// The button inside a combo that pops its list up.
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
void connect_combo_focus(GtkWidget* combo, GtkWidget* w, bool entry) {
  GtkWidget* button = combo_button(combo);
  if (entry) {
    if (button) gtk_widget_set_can_focus(button, FALSE);
    connect_focus(gtk_bin_get_child(GTK_BIN(combo)), w);
  } else if (button) {
    connect_focus(button, w);
  }
}

// A tree view given the focus without a cursor puts it on the first row and chooses that row; the
// system's list chooses nothing until a key or a click does.
void focus_list(GtkWidget* list) {
  GtkTreeView* tree = GTK_TREE_VIEW(list);
  GtkTreePath* cursor = nullptr;
  gtk_tree_view_get_cursor(tree, &cursor, nullptr);
  if (cursor) {
    gtk_tree_path_free(cursor);
    gtk_widget_grab_focus(list);
    return;
  }
  GtkTreeSelection* selection = gtk_tree_view_get_selection(tree);
  gtk_tree_selection_set_mode(selection, GTK_SELECTION_NONE);
  gtk_widget_grab_focus(list);
  gtk_tree_selection_set_mode(selection, GTK_SELECTION_SINGLE);
}

// A press in a list gives it the focus before the row it chooses, as the system's list does.
gboolean on_list_press(GtkWidget* list, GdkEventButton*, gpointer) {
  if (!gtk_widget_has_focus(list)) focus_list(list);
  return FALSE;
}

// In a list where no row is chosen, the first Up or Down chooses the row of the cursor.
gboolean on_list_key_press(GtkWidget* list, GdkEventKey* e, gpointer) {
  const guint k = e->keyval;
  if (k != GDK_KEY_Up && k != GDK_KEY_Down && k != GDK_KEY_KP_Up && k != GDK_KEY_KP_Down) return FALSE;
  GtkTreeView* tree = GTK_TREE_VIEW(list);
  GtkTreeModel* model = gtk_tree_view_get_model(tree);
  if (gtk_tree_selection_count_selected_rows(gtk_tree_view_get_selection(tree)) > 0 || !model ||
      gtk_tree_model_iter_n_children(model, nullptr) == 0)
    return FALSE;
  GtkTreePath* cursor = nullptr;
  gtk_tree_view_get_cursor(tree, &cursor, nullptr);
  if (!cursor) cursor = gtk_tree_path_new_first();
  gtk_tree_view_set_cursor(tree, cursor, nullptr, FALSE);
  gtk_tree_path_free(cursor);
  return TRUE;
}

// A focused scroller's keys step, page or go to an end, as the system's scroll bar control does.
gboolean on_scroller_key_press(GtkWidget* bar, GdkEventKey* e, gpointer) {
  GtkScrollType type;
  switch (e->keyval) {
    case GDK_KEY_Left: case GDK_KEY_Up: case GDK_KEY_KP_Left: case GDK_KEY_KP_Up:
      type = GTK_SCROLL_STEP_BACKWARD; break;
    case GDK_KEY_Right: case GDK_KEY_Down: case GDK_KEY_KP_Right: case GDK_KEY_KP_Down:
      type = GTK_SCROLL_STEP_FORWARD; break;
    case GDK_KEY_Page_Up: case GDK_KEY_KP_Page_Up: type = GTK_SCROLL_PAGE_BACKWARD; break;
    case GDK_KEY_Page_Down: case GDK_KEY_KP_Page_Down: type = GTK_SCROLL_PAGE_FORWARD; break;
    case GDK_KEY_Home: case GDK_KEY_KP_Home: type = GTK_SCROLL_START; break;
    case GDK_KEY_End: case GDK_KEY_KP_End: type = GTK_SCROLL_END; break;
    default: return FALSE;
  }
  g_signal_emit_by_name(bar, "move-slider", type);
  return TRUE;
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

// The text of list item `index` of a combo.
std::string combo_item(const Control& c, int index) {
  GtkTreeModel* model = gtk_combo_box_get_model(GTK_COMBO_BOX(c.inner));
  GtkTreeIter it;
  if (!model || !gtk_tree_model_iter_nth_child(model, &it, nullptr, index)) return {};
  gchar* text = nullptr;
  gtk_tree_model_get(model, &it, 0, &text, -1);
  std::string s = text ? text : "";
  g_free(text);
  return s;
}

// `gui/get-text-alt`: the native text (-1) or combo item `index` into face/text. An existing string
// is emptied and reused; the face's change handler is not run, so nothing echoes back.
void get_text_alt(GtkWidget* w, const Control& c, int index) {
  std::string text;
  if (index >= 0) {
    if (c.type() != FaceType::drop_down && c.type() != FaceType::drop_list) return;
    text = combo_item(c, index);
  } else if (c.type() == FaceType::field) {
    text = gtk_entry_get_text(GTK_ENTRY(c.inner));
  } else if (c.type() == FaceType::drop_down) {
    text = gtk_entry_get_text(GTK_ENTRY(gtk_bin_get_child(GTK_BIN(c.inner))));
  } else if (c.type() == FaceType::area) {
    GtkTextIter a, b;
    gtk_text_buffer_get_bounds(c.buffer, &a, &b);
    gchar* all = gtk_text_buffer_get_text(c.buffer, &a, &b, TRUE);
    text = all;
    g_free(all);
  } else {
    return;
  }
  Cell* cell = facet_of_window(w, FaceFacet::text);
  if (!cell) return;
  if (cell->is(TYPE_STRING)) {
    const Cell s = *cell;
    str::truncate(s, s.head_index());
    str::append_utf8(s.node(), text);
    return;
  }
  const Cell s = str::make_from_utf8(text);
  if ((cell = facet_of_window(w, FaceFacet::text))) *cell = s;
}

}  // namespace

void read_text(GtkWidget* w) {
  if (const Control* c = control_of(w)) get_text_alt(w, *c, -1);
}

// ---- Shared with the facet handlers -------------------------------------------------------------

void show_check(Control& c, int state) {
  Quiet quiet(c);
  c.check = state;
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(c.inner), state == 1 ? TRUE : FALSE);
  if (c.type() == FaceType::check) gtk_toggle_button_set_inconsistent(GTK_TOGGLE_BUTTON(c.inner), state == 2 ? TRUE : FALSE);
}

// `gui/set-edit-selection`: a pair! gives the 1-based first and last character in either order;
// anything else the empty selection at the start.
void set_edit_selection(Control& c, const Cell& face) {
  Quiet quiet(c);
  const Cell& v = facet(face, FaceFacet::selected);
  int start = 0, end = 0;
  if (v.is(TYPE_PAIR)) {
    start = std::max(std::min(v.pair_x(), v.pair_y()) - 1, 0);
    end = std::max(std::max(v.pair_x(), v.pair_y()), 0);
  }
  if (c.type() == FaceType::area) {
    GtkTextIter a, b;
    gtk_text_buffer_get_iter_at_offset(c.buffer, &a, start);
    gtk_text_buffer_get_iter_at_offset(c.buffer, &b, end);
    gtk_text_buffer_select_range(c.buffer, &b, &a);
    return;
  }
  gtk_editable_select_region(GTK_EDITABLE(c.inner), start, end);
}

// Field options: `hint` is the placeholder of an empty field; `tabs` n sets an area's tab stops
// every n average characters (4 without it).
void set_options(GtkWidget* w, const Cell& face) {
  Control* c = control_of(w);
  if (!c) return;
  const Cell options = facet(face, FaceFacet::options);
  int tabs = 4;
  if (options.is(TYPE_BLOCK)) {
    const uint32_t n = block::length(options);
    for (uint32_t i = 0; i + 1 < n; i += 2) {
      const Cell& key = *block::cell_at_index(options, options.head_index() + i);
      const Cell& value = *block::cell_at_index(options, options.head_index() + i + 1);
      if (is_key(key, "hint") && value.is(TYPE_STRING) && c->type() == FaceType::field)
        gtk_entry_set_placeholder_text(GTK_ENTRY(c->inner), text_of(value).c_str());
      if (is_key(key, "tabs") && value.is(TYPE_INTEGER) && value.int_value() > 0) tabs = value.int_value();
    }
  }
  if (c->type() != FaceType::area) return;
  PangoContext* context = gtk_widget_get_pango_context(c->inner);
  PangoFontMetrics* metrics = pango_context_get_metrics(context, nullptr, nullptr);
  const int width = pango_font_metrics_get_approximate_char_width(metrics);
  pango_font_metrics_unref(metrics);
  PangoTabArray* array = pango_tab_array_new(1, FALSE);
  pango_tab_array_set_tab(array, 0, PANGO_TAB_LEFT, width * tabs);
  gtk_text_view_set_tabs(GTK_TEXT_VIEW(c->inner), array);
  pango_tab_array_free(array);
}

// ---- Per type: clicks and signals ---------------------------------------------------------------

void click_button(GtkWidget* w, Control&) {
  select_in_window(w);
  emit(w, event::EVT_CLICK);
}

void click_toggle(GtkWidget* w, Control& c) {
  c.check = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(c.inner)) ? 1 : 0;
  read_check(w, c);
  select_in_window(w);
  emit(w, event::EVT_CHANGE);
}

void click_check(GtkWidget* w, Control& c) {
  // GTK toggled already: the state steps from the one the face showed.
  const int next = c.tri_state ? (c.check + 1) % 3 : (c.check == 1 ? 0 : 1);
  show_check(c, next);
  read_check(w, c);
  select_in_window(w);
  emit(w, event::EVT_CHANGE);
}

void click_radio(GtkWidget* w, Control& c) {
  // The engine keeps a radio's state: the click only reports, and a checked radio stays so.
  // A click while Tab is held is the keyboard passing through, not a choice.
  const int was = c.check;
  show_check(c, was);
  if (was != 0 || tab_held(w)) return;
  read_check(w, c);
  select_in_window(w);
  emit(w, event::EVT_CLICK);
}

void connect_button(GtkWidget* w, Control& c) {
  g_signal_connect(c.inner, "clicked", G_CALLBACK(on_clicked), w);
  connect_focus(c.inner, w);
  g_signal_connect(c.inner, "key-press-event", G_CALLBACK(on_button_key_press), nullptr);
}

void connect_radio(GtkWidget* w, Control& c) {
  connect_button(w, c);
  g_signal_connect(c.inner, "state-flags-changed", G_CALLBACK(on_radio_state), w);
}

void connect_edit(GtkWidget* w, Control& c) {
  const bool area = c.type() == FaceType::area;
  g_signal_connect(area ? G_OBJECT(c.buffer) : G_OBJECT(c.inner), "changed", G_CALLBACK(on_text_changed), w);
  g_signal_connect_after(c.inner, "key-release-event", G_CALLBACK(on_edit_release), w);
  g_signal_connect_after(c.inner, "button-release-event", G_CALLBACK(on_edit_release), w);
  // An area types Tab: only the engine's tab function (for a focusable area) moves on.
  connect_focus(c.inner, w, !area);
}

void connect_list(GtkWidget* w, Control& c) {
  g_signal_connect(gtk_tree_view_get_selection(GTK_TREE_VIEW(c.inner)), "changed",
                   G_CALLBACK(on_selection_changed), w);
  g_signal_connect(c.inner, "button-press-event", G_CALLBACK(on_list_press), nullptr);
  g_signal_connect(c.inner, "key-press-event", G_CALLBACK(on_list_key_press), nullptr);
  connect_focus(c.inner, w);
}

void connect_combo(GtkWidget* w, Control& c) {
  g_signal_connect(c.inner, "changed", G_CALLBACK(on_combo_changed), w);
  connect_combo_focus(c.inner, w, c.type() == FaceType::drop_down);
}

void connect_slider(GtkWidget* w, Control& c) {
  g_signal_connect_after(c.inner, "change-value", G_CALLBACK(on_slider_move), w);
  connect_focus(c.inner, w);
}

void connect_scroller(GtkWidget* w, Control& c) {
  g_signal_connect(c.inner, "change-value", G_CALLBACK(on_scroller_move), w);
  // The face's bar takes keys (arrows and pages) when it has the focus.
  gtk_widget_set_can_focus(c.inner, TRUE);
  connect_focus(c.inner, w);
  g_signal_connect(c.inner, "key-press-event", G_CALLBACK(on_scroller_key_press), nullptr);
}

void connect_calendar(GtkWidget* w, Control& c) {
  g_signal_connect(c.inner, "day-selected", G_CALLBACK(on_day_selected), w);
  // A press gives the calendar the keyboard focus.
  gtk_widget_set_can_focus(c.inner, TRUE);
  connect_focus(c.inner, w);
}

// ---- Entries ------------------------------------------------------------------------------------

void read_value(GtkWidget* w) {
  Control* c = control_of(w);
  if (c && c->ops.read_value) c->ops.read_value(w, *c);
}

bool take_focus(GtkWidget* w) {
  Control* c = control_of(w);
  if (!c) return false;
  GtkWidget* target = c->type() == FaceType::drop_down   ? gtk_bin_get_child(GTK_BIN(c->inner))
                      : c->type() == FaceType::drop_list ? combo_button(c->inner)
                                                   : c->inner;
  if (!target || !gtk_widget_get_can_focus(target)) return true;
  if (c->type() == FaceType::text_list)
    focus_list(target);
  else
    gtk_widget_grab_focus(target);
  return true;
}

void connect_face_focus(GtkWidget* w) {
  g_signal_connect_after(w, "focus-in-event", G_CALLBACK(on_face_focus_in), w);
  g_signal_connect_after(w, "focus-out-event", G_CALLBACK(on_face_focus_out), w);
  g_signal_connect(w, "key-press-event", G_CALLBACK(on_key_press), nullptr);
}

void type_char(GtkWidget* w, uint32_t c) {
  Control* ctl = control_of(w);
  if (!ctl) return;
  // Each edit emits `change`, whose handlers may destroy the face: its widgets stay readable.
  struct Hold {
    gpointer object;
    explicit Hold(gpointer o) : object(g_object_ref(o)) {}
    ~Hold() { g_object_unref(object); }
  } inner(ctl->inner), buffer(ctl->buffer ? static_cast<gpointer>(ctl->buffer) : ctl->inner);
  const bool line = c == 13 || c == 10 || c == 9;
  std::string text = c == 13 || c == 10 ? "\n" : c == 9 ? "\t" : c >= 0x20 && c != 0x7F ? utf8_of_char(c) : "";
  if (ctl->type() == FaceType::area) {
    GtkTextBuffer* b = ctl->buffer;
    if (c == 8) {
      if (!gtk_text_buffer_delete_selection(b, TRUE, TRUE)) {
        GtkTextIter at;
        gtk_text_buffer_get_iter_at_mark(b, &at, gtk_text_buffer_get_insert(b));
        gtk_text_buffer_backspace(b, &at, TRUE, TRUE);
      }
    } else if (!text.empty()) {
      gtk_text_buffer_delete_selection(b, TRUE, TRUE);
      gtk_text_buffer_insert_interactive_at_cursor(b, text.data(), static_cast<gint>(text.size()), TRUE);
    }
    return;
  }
  if (ctl->type() != FaceType::field && ctl->type() != FaceType::drop_down) return;
  GtkEditable* e = GTK_EDITABLE(ctl->type() == FaceType::field ? ctl->inner : gtk_bin_get_child(GTK_BIN(ctl->inner)));
  if (c == 8) {
    int start = 0, end = 0;
    if (gtk_editable_get_selection_bounds(e, &start, &end)) {
      gtk_editable_delete_selection(e);
    } else if (const int at = gtk_editable_get_position(e); at > 0) {
      gtk_editable_delete_text(e, at - 1, at);
    }
    return;
  }
  if (line || text.empty()) return;
  gtk_editable_delete_selection(e);
  int at = gtk_editable_get_position(e);
  gtk_editable_insert_text(e, text.data(), static_cast<gint>(text.size()), &at);
  gtk_editable_set_position(e, at);
}

void read_text_for_event(GtkWidget* w, uint32_t code, int32_t index) {
  Control* c = control_of(w);
  if (!c) return;
  if (code == event::EVT_CHANGE) {
    if (index == 0 || (face_flags_of_window(w) & FACE_NO_SYNC)) return;
    get_text_alt(w, *c, -1);
  } else if (code == event::EVT_SELECT && c->type() == FaceType::drop_down) {
    get_text_alt(w, *c, index);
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
  pango_layout_get_pixel_size(layout, width, height);
  g_object_unref(layout);
  return true;
}

}  // namespace zem::gui::backend::controls
