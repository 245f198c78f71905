// The toggle: a GtkToggleButton with an image beside its label; its data is its state, and a
// click a `change`.
#include "datatypes/event.h"
#include "gui/backend/controls/controls_internal.h"

namespace zem::gui::backend::controls {

namespace {

GtkWidget* make_toggle(Control& c, const Cell&, const std::string& text, uint32_t, window::View&) {
  return c.inner = add_label_box(gtk_toggle_button_new(), c, text);
}

void set_toggle_data(GtkWidget*, Control& c, const Cell& face) { show_check(c, check_state(face, false)); }

void init_toggle(GtkWidget* w, Control&, const Cell& face) {
  set_image(w, face);
  set_data(w, face);
}

void click_toggle(GtkWidget* w, Control& c) {
  c.check = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(c.inner)) ? 1 : 0;
  report_check(w, c, event::EVT_CHANGE);
}

}  // namespace

extern const ControlOps kToggle = {.type = FaceType::toggle, .make = make_toggle, .init = init_toggle,
                                   .set_text = set_label_text, .set_data = set_toggle_data,
                                   .connect = connect_button, .read_value = read_check, .clicked = click_toggle,
                                   .text_line = true};

}  // namespace zem::gui::backend::controls
