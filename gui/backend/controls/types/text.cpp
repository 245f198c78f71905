// The text face: a wrapping label (label.h) in an event box, which takes the face's input events.
#include "gui/backend/controls/controls_internal.h"
#include "gui/backend/controls/label.h"
#include "gui/backend/controls/widget_text.h"
#include "gui/backend/input/input.h"
#include "gui/backend/window/window_internal.h"
#include "gui/text/para.h"

namespace zem::gui::backend::controls {

namespace {

// Builds the text face as an event box around a label that serves as both c.label and c.inner. The
// label wraps, sits at the top left and fills the box; apply_para then sets these from the face's
// para flags, so it must run after these defaults.
GtkWidget* make_text(Control& c, const Cell& face, const std::string& text, uint32_t, window::View& view) {
  GtkWidget* w = gtk_event_box_new();
  c.label = c.inner = label::make(text.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(c.label), TRUE);
  gtk_label_set_xalign(GTK_LABEL(c.label), 0);
  gtk_label_set_yalign(GTK_LABEL(c.label), 0);
  gtk_widget_set_halign(c.label, GTK_ALIGN_FILL);
  gtk_widget_set_valign(c.label, GTK_ALIGN_FILL);
  widget_text::apply_para(c.label, view.type, para::flags(view.type, facet(face, FaceFacet::para)));
  gtk_container_add(GTK_CONTAINER(w), c.label);
  gtk_widget_show(c.label);
  // The event box takes the face's input rather than the label, since a GtkLabel has no window of
  // its own to receive pointer events.
  input::add_face_events(w);
  return w;
}

}  // namespace

// A text face only makes its widget and sets its label text; it has no data, selection, connect or
// resize handler.
extern const ControlOps kText = {.type = FaceType::text, .make = make_text, .set_text = set_label_text};

}  // namespace zem::gui::backend::controls
