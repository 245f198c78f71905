// The check box: a GtkCheckButton; its data is its state, none the indeterminate one of a
// `tri-state` box, and a click steps the state and is a `change`.
#include "datatypes/event.h"
#include "gui/backend/controls/controls_internal.h"

namespace zem::gui::backend::controls {

namespace {

GtkWidget* make_check(Control& c, const Cell&, const std::string& text, uint32_t, window::View&) {
  return make_check_button(c, text);
}

void set_check_data(GtkWidget*, Control& c, const Cell& face) { show_check(c, check_state(face, c.tri_state)); }

void click_check(GtkWidget* w, Control& c) {
  // GTK toggled already: the state steps from the one the face showed.
  const int next = c.tri_state ? (c.check + 1) % 3 : (c.check == 1 ? 0 : 1);
  show_check(c, next);
  report_check(w, c, event::EVT_CHANGE);
}

}  // namespace

extern const ControlOps kCheck = {.type = FaceType::check, .make = make_check, .init = set_check_data,
                                  .set_text = set_label_text, .set_data = set_check_data, .resized = fit_mark,
                                  .connect = connect_button, .read_value = read_check, .clicked = click_check,
                                  .colours = kMarkColours, .text_line = true};

}  // namespace zem::gui::backend::controls
