// The drop-list: a GtkComboBoxText without an entry; its rows are the items of the face's data.
#include "gui/backend/controls/controls_internal.h"

namespace zem::gui::backend::controls {

namespace {

GtkWidget* make_drop_list(Control& c, const Cell&, const std::string&, uint32_t, window::View&) {
  GtkWidget* w = c.inner = gtk_combo_box_text_new();
  shrink_cells(w);
  combo_rows(c);
  return w;
}

void set_drop_list_data(GtkWidget*, Control& c, const Cell& face) { set_combo_items(c, face, false); }

void connect_drop_list(GtkWidget* w, Control& c) { connect_combo(w, c, false); }

// The focus goes to the button that opens the list.
void focus_drop_list(Control& c) {
  GtkWidget* button = combo_button(c.inner);
  if (button && gtk_widget_get_can_focus(button)) gtk_widget_grab_focus(button);
}

}  // namespace

extern const ControlOps kDropList = {.type = FaceType::drop_list, .make = make_drop_list, .init = set_drop_list_data,
                                     .set_data = set_drop_list_data, .set_selected = set_combo_selected,
                                     .resized = fit_combo, .connect = connect_drop_list, .focus = focus_drop_list,
                                     .rows = &kStoreRows, .colours = kComboColours, .text_line = true};

}  // namespace zem::gui::backend::controls
