// The drop-down: a GtkComboBoxText with an entry; its rows are the items of the face's data, and
// face/text follows the entry.
#include "gui/backend/controls/controls_internal.h"

namespace zem::gui::backend::controls {

namespace {

// A combo made with an entry has its GtkEntry as its bin child. Every text routine here reaches
// the entry through this, so c.inner must come from make_drop_down.
GtkEntry* entry_of(const Control& c) { return GTK_ENTRY(gtk_bin_get_child(GTK_BIN(c.inner))); }

GtkWidget* make_drop_down(Control& c, const Cell&, const std::string&, uint32_t, window::View&) {
  GtkWidget* w = c.inner = gtk_combo_box_text_new_with_entry();
  gtk_entry_set_input_hints(entry_of(c), GTK_INPUT_HINT_NO_EMOJI);  // as a field's
  shrink_entry(entry_of(c));
  shrink_cells(w);
  combo_rows(c);
  return w;
}

void set_drop_down_data(GtkWidget*, Control& c, const Cell& face) { set_combo_items(c, face, true); }

// Writes the entry only; the combo's rows are left untouched.
void set_drop_down_text(Control& c, const std::string& text) { gtk_entry_set_text(entry_of(c), text.c_str()); }

void connect_drop_down(GtkWidget* w, Control& c) {
  connect_combo(w, c, true);
  connect_undo(w, c);
}

// The focus goes to the entry rather than the combo, and only when the entry accepts focus.
void focus_drop_down(Control& c) {
  GtkWidget* entry = GTK_WIDGET(entry_of(c));
  if (entry && gtk_widget_get_can_focus(entry)) gtk_widget_grab_focus(entry);
}

void type_in_drop_down(Control& c, uint32_t code, const std::string& text) {
  type_into(GTK_EDITABLE(entry_of(c)), code, text);
}

// GTK keeps the entry's string, so it is copied here into the returned std::string.
std::string drop_down_text(const Control& c) { return gtk_entry_get_text(entry_of(c)); }

// A `select` event brings the chosen item's text.
std::string drop_down_item(const Control& c, int index) { return index >= 0 ? item_of(c, index) : drop_down_text(c); }

}  // namespace

// The drop-down shares its rows, resizing and selection routines with the drop-list. Typing and
// focus act on the entry.
extern const ControlOps kDropDown = {.type = FaceType::drop_down, .make = make_drop_down, .init = set_drop_down_data,
                                     .set_text = set_drop_down_text, .set_data = set_drop_down_data,
                                     .set_selected = set_combo_selected, .resized = fit_combo,
                                     .connect = connect_drop_down,
                                     .focus = focus_drop_down, .type_char = type_in_drop_down,
                                     .native_text = drop_down_text, .item_text = drop_down_item,
                                     .rows = &kStoreRows, .colours = kComboColours, .text_line = true};

}  // namespace zem::gui::backend::controls
