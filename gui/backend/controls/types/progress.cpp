// The progress bar: a GtkProgressBar filled to its data's fraction in whole device pixels of its
// length; vertical (filling from the bottom) when taller than wide.
#include <algorithm>
#include <string>

#include "gui/backend/controls/controls_internal.h"

namespace zem::gui::backend::controls {

namespace {

GtkWidget* make_progress(Control& c, const Cell&, const std::string&, uint32_t, window::View&) {
  GtkWidget* w = c.inner = gtk_progress_bar_new();
  gtk_orientable_set_orientation(GTK_ORIENTABLE(w), c.vertical ? GTK_ORIENTATION_VERTICAL : GTK_ORIENTATION_HORIZONTAL);
  gtk_progress_bar_set_inverted(GTK_PROGRESS_BAR(w), c.vertical ? TRUE : FALSE);
  return w;
}

void set_progress_data(GtkWidget* w, Control& c, const Cell& face) {
  const double v = range_position(c, facet(face, FaceFacet::data));
  gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(w), c.length > 0 ? std::clamp(v / c.length, 0.0, 1.0) : 0);
}

// The bar fills its face across too: GTK lays a trough and its fill out at their least thickness,
// at the bottom (or the left) of a thicker bar.
void fill_thickness(GtkWidget* w, const Control& c, const Cell& face) {
  const char* side = c.vertical ? "width" : "height";
  fit_across(w, c, face, [&](int px) {
    const std::string rule = std::string("trough, progress { min-") + side + ": " + std::to_string(px) + "px; }";
    load_fitting(w, rule.c_str());
  });
}

void resized_progress(GtkWidget* w, Control& c, const Cell& face) {
  c.length = length_of(face);
  fill_thickness(w, c, face);
  set_data(w, face);
}

}  // namespace

extern const ControlOps kProgress = {.type = FaceType::progress, .make = make_progress,
                                     .set_data = set_progress_data, .resized = resized_progress};

}  // namespace zem::gui::backend::controls
