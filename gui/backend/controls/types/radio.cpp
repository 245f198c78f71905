// The radio: a GtkCheckButton with CSS class "radio" (a lone GtkRadioButton cannot be turned off,
// and the engine keeps a radio's state); a click on an unchecked radio is its `click` event.
#include "datatypes/event.h"
#include "gui/backend/controls/controls_internal.h"
#include "gui/backend/input/input.h"

namespace zem::gui::backend::controls {

namespace {

GtkWidget* make_radio(Control& c, const Cell&, const std::string& text, uint32_t, window::View&) {
  GtkWidget* w = make_check_button(c, text);
  gtk_style_context_add_class(gtk_widget_get_style_context(w), "radio");
  return w;
}

void set_radio_data(GtkWidget*, Control& c, const Cell& face) { show_check(c, check_state(face, false)); }

void click_radio(GtkWidget* w, Control& c) {
  // The engine keeps a radio's state: the click only reports, and a checked radio stays so.
  // A click while Tab is held is the keyboard passing through, not a choice: held as the click's
  // own events leave it, since a late click may be handled after a Tab pressed later.
  const int was = c.check;
  show_check(c, was);
  if (was != 0 || input::tab_down()) return;
  report_check(w, c, event::EVT_CLICK);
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

void connect_radio(GtkWidget* w, Control& c) {
  connect_button(w, c);
  g_signal_connect(c.inner, "state-flags-changed", G_CALLBACK(on_radio_state), w);
}

}  // namespace

extern const ControlOps kRadio = {.type = FaceType::radio, .make = make_radio, .init = set_radio_data,
                                  .set_text = set_label_text, .set_data = set_radio_data, .resized = fit_mark,
                                  .connect = connect_radio, .read_value = read_check, .clicked = click_radio,
                                  .colours = kMarkColours, .text_line = true};

}  // namespace zem::gui::backend::controls
