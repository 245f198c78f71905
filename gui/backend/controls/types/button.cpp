// The button: a GtkButton holding an image beside its label; a click is its `click` event.
#include "datatypes/event.h"
#include "gui/backend/controls/controls_internal.h"

namespace zem::gui::backend::controls {

namespace {

GtkWidget* make_button(Control& c, const Cell&, const std::string& text, uint32_t, window::View&) {
  return c.inner = add_label_box(gtk_button_new(), c, text);
}

void init_button(GtkWidget* w, Control&, const Cell& face) { set_image(w, face); }

void click_button(GtkWidget* w, Control&) {
  select_in_window(w);
  emit(w, event::EVT_CLICK);
}

}  // namespace

extern const ControlOps kButton = {.type = FaceType::button, .make = make_button, .init = init_button,
                                   .set_text = set_label_text, .connect = connect_button,
                                   .clicked = click_button, .text_line = true};

}  // namespace zem::gui::backend::controls
