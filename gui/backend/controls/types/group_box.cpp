// The group-box: a GtkFrame under the face's children, at the face's whole rectangle, as the
// system's group box window lies in its panel: children keep their offsets from the face's corner.
#include "gui/backend/controls/controls_internal.h"
#include "gui/backend/input/input.h"
#include "gui/backend/window/container.h"
#include "gui/backend/window/window_internal.h"

namespace zem::gui::backend::controls {

namespace {

GtkWidget* make_group_box(Control& c, const Cell& face, const std::string& text, uint32_t, window::View& view) {
  GtkWidget* w = view.canvas = container::make(true);
  input::add_face_events(w);
  c.inner = gtk_frame_new(text.empty() ? nullptr : text.c_str());
  const Px px = pixels_of(facet(face, FaceFacet::size));
  container::put(w, c.inner, 0, 0, px.width, px.height);
  gtk_widget_show(c.inner);
  return w;
}

void set_group_box_text(Control& c, const std::string& text) {
  gtk_frame_set_label(GTK_FRAME(c.inner), text.empty() ? nullptr : text.c_str());
}

void resized_group_box(GtkWidget* w, Control& c, const Cell& face) {
  const Px px = pixels_of(facet(face, FaceFacet::size));
  container::place(w, c.inner, 0, 0, px.width, px.height);
}

}  // namespace

extern const ControlOps kGroupBox = {.type = FaceType::group_box, .make = make_group_box,
                                     .set_text = set_group_box_text, .resized = resized_group_box};

}  // namespace zem::gui::backend::controls
