// zem-gui-run's routines for the tests of native controls: the state GTK's widgets hold, which no
// outside tool can read.
//
//   test-control face     by widget: toggles [active? inconsistent?]; entries [text visible?
//                         invisible-char placeholder]; areas [characters selection-start
//                         selection-end horizontal-bar? vertical-bar?]; lists and combos [rows
//                         active-row] (rows a block of strings, -1 for none); ranges [value lower
//                         upper page inverted? vertical?]; progress bars [fraction x 1000
//                         inverted? vertical?]; calendars [year month day] (month from 1)
//   test-read-value face  reads the control's state back into its face, as a user's change does
//   test-native-text face the text an entry, a drop-down's entry or a text view holds, read from
//                         GTK (none for others)
//   test-grab             GTK's current grab: [type-name mapped?], or none
//   test-stuck-grab       leaves GTK's grab on a menu that is not mapped, the state a pop-up left
//                         behind once (its window gone while it held the grab)
#include <gtk/gtk.h>

#include <cmath>

#include "datatypes/block.h"
#include "datatypes/integer.h"
#include "datatypes/string_storage.h"
#include "datatypes/unset_none_logic.h"
#include "gui/backend/controls/controls.h"
#include "gui/backend/routine_binding.h"
#include "gui/backend/window/window_slots.h"
#include "runtime/error.h"
#include "tests/gui/runner/test_routines.h"

namespace zem::gui_test {

namespace {

namespace be = zem::gui::backend;

Cell result;

void add(Cell v) { block::append_cell(result, v); }
void add_int(double v) { add(make_integer(static_cast<int32_t>(std::lround(v)))); }
void add_logic(bool v) { add(make_logic(v)); }
void add_text(const char* s) { add(str::make_from_utf8(s ? s : "")); }

void rows(GtkWidget* face, int active) {
  Cell list = block::make(4);
  for (int i = 0; i < be::controls::row_count(face); ++i)
    block::append_cell(list, str::make_from_utf8(be::controls::row_text(face, i)));
  add(list);
  add_int(active);
}

const Cell* test_control(Cell* args, uint32_t) {
  GtkWidget* face = widget_of_face(args[0]);
  GtkWidget* w = GTK_IS_SCROLLED_WINDOW(face) ? gtk_bin_get_child(GTK_BIN(face)) : face;
  result = block::make(6);
  if (GTK_IS_TOGGLE_BUTTON(w)) {
    add_logic(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w)));
    add_logic(gtk_toggle_button_get_inconsistent(GTK_TOGGLE_BUTTON(w)));
  } else if (GTK_IS_ENTRY(w)) {
    GtkEntry* e = GTK_ENTRY(w);
    add_text(gtk_entry_get_text(e));
    add_logic(gtk_entry_get_visibility(e));
    add_int(gtk_entry_get_invisible_char(e));
    add_text(gtk_entry_get_placeholder_text(e));
  } else if (GTK_IS_TEXT_VIEW(w)) {
    GtkTextBuffer* b = gtk_text_view_get_buffer(GTK_TEXT_VIEW(w));
    GtkTextIter s, e;
    gtk_text_buffer_get_selection_bounds(b, &s, &e);
    add_int(gtk_text_buffer_get_char_count(b));
    add_int(gtk_text_iter_get_offset(&s));
    add_int(gtk_text_iter_get_offset(&e));
    GtkScrolledWindow* sw = GTK_SCROLLED_WINDOW(face);
    add_logic(gtk_widget_get_child_visible(gtk_scrolled_window_get_hscrollbar(sw)));
    add_logic(gtk_widget_get_child_visible(gtk_scrolled_window_get_vscrollbar(sw)));
  } else if (GTK_IS_TREE_VIEW(w)) {
    GtkTreeModel* model = nullptr;
    GtkTreeIter it;
    int active = -1;
    if (gtk_tree_selection_get_selected(gtk_tree_view_get_selection(GTK_TREE_VIEW(w)), &model, &it)) {
      GtkTreePath* path = gtk_tree_model_get_path(model, &it);
      active = gtk_tree_path_get_indices(path)[0];
      gtk_tree_path_free(path);
    }
    rows(face, active);
  } else if (GTK_IS_COMBO_BOX(w)) {
    rows(face, gtk_combo_box_get_active(GTK_COMBO_BOX(w)));
  } else if (GTK_IS_RANGE(w)) {
    GtkAdjustment* a = gtk_range_get_adjustment(GTK_RANGE(w));
    for (double v : {gtk_adjustment_get_value(a), gtk_adjustment_get_lower(a), gtk_adjustment_get_upper(a),
                     gtk_adjustment_get_page_size(a)})
      add_int(v);
    add_logic(gtk_range_get_inverted(GTK_RANGE(w)));
    add_logic(gtk_orientable_get_orientation(GTK_ORIENTABLE(w)) == GTK_ORIENTATION_VERTICAL);
  } else if (GTK_IS_PROGRESS_BAR(w)) {
    add_int(gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(w)) * 1000);
    add_logic(gtk_progress_bar_get_inverted(GTK_PROGRESS_BAR(w)));
    add_logic(gtk_orientable_get_orientation(GTK_ORIENTABLE(w)) == GTK_ORIENTATION_VERTICAL);
  } else if (GTK_IS_CALENDAR(w)) {
    guint y = 0, m = 0, d = 0;
    gtk_calendar_get_date(GTK_CALENDAR(w), &y, &m, &d);
    add_int(y);
    add_int(m + 1);
    add_int(d);
  }
  return &result;
}

const Cell* test_read_value(Cell* args, uint32_t) {
  be::controls::read_value(widget_of_face(args[0]));
  return &shared_cells.none;
}

const Cell* test_native_text(Cell* args, uint32_t) {
  GtkWidget* face = widget_of_face(args[0]);
  GtkWidget* w = GTK_IS_SCROLLED_WINDOW(face) ? gtk_bin_get_child(GTK_BIN(face)) : face;
  if (GTK_IS_COMBO_BOX(w) && gtk_combo_box_get_has_entry(GTK_COMBO_BOX(w))) w = gtk_bin_get_child(GTK_BIN(w));
  if (GTK_IS_ENTRY(w)) {
    result = str::make_from_utf8(gtk_entry_get_text(GTK_ENTRY(w)));
  } else if (GTK_IS_TEXT_VIEW(w)) {
    GtkTextBuffer* b = gtk_text_view_get_buffer(GTK_TEXT_VIEW(w));
    GtkTextIter s, e;
    gtk_text_buffer_get_bounds(b, &s, &e);
    gchar* text = gtk_text_buffer_get_text(b, &s, &e, TRUE);
    result = str::make_from_utf8(text);
    g_free(text);
  } else {
    return &shared_cells.none;
  }
  return &result;
}

const Cell* test_grab(Cell*, uint32_t) {
  GtkWidget* grab = gtk_grab_get_current();
  if (grab == nullptr) return &shared_cells.none;
  result = block::make(2);
  add_text(G_OBJECT_TYPE_NAME(grab));
  add_logic(gtk_widget_get_mapped(grab));
  return &result;
}

const Cell* test_stuck_grab(Cell*, uint32_t) {
  GtkWidget* menu = gtk_menu_new();
  g_object_ref_sink(menu);  // held for the rest of the run, as the stuck pop-up was
  gtk_grab_add(menu);
  return &shared_cells.none;
}

const be::RoutineDef kRoutines[] = {
    {"test-control", "face [object!] return: [block!]", &test_control},
    {"test-read-value", "face [object!]", &test_read_value},
    {"test-native-text", "face [object!] return: [string! none!]", &test_native_text},
    {"test-grab", "return: [block! none!]", &test_grab},
    {"test-stuck-grab", "", &test_stuck_grab},
};

}  // namespace

void bind_controls_test_routines() { be::bind_global_routines(kRoutines); }

}  // namespace zem::gui_test
