// The group-box: a GtkFrame under the face's children, at the face's whole rectangle, as the
// system's group box window lies in its panel: children keep their offsets from the face's corner.
#include <algorithm>

#include "gui/backend/controls/controls_internal.h"
#include "gui/backend/input/input.h"
#include "gui/backend/window/container.h"
#include "gui/backend/window/window_internal.h"

namespace zem::gui::backend::controls {

namespace {

// GTK leaves the whole top edge to a title wider than the frame: the title's width is held to the
// characters that leave a piece of the edge at each end (a label's width counts in characters).
void fit_title(Control& c, int width) {
  GtkWidget* label = gtk_frame_get_label_widget(GTK_FRAME(c.inner));
  if (!label) return;
  constexpr int kEdges = 16;  // the edge shown at each end, and the gaps GTK keeps beside a title
  PangoFontMetrics* m = pango_context_get_metrics(gtk_widget_get_pango_context(label), nullptr, nullptr);
  const int ch = std::max(PANGO_PIXELS(std::max(pango_font_metrics_get_approximate_char_width(m),
                                                pango_font_metrics_get_approximate_digit_width(m))), 1);
  pango_font_metrics_unref(m);
  gtk_label_set_max_width_chars(GTK_LABEL(label), std::max((width - kEdges) / ch, 1));
}

// What a title can show of its text: no frame a window holds is wider than the characters of these
// bytes. GTK lays a title out whole, several times a change, so the rest is left out.
constexpr size_t kTitleBytes = 16384;

// A title longer than the box starts at its place and ends in an ellipsis short of the frame's
// right side. It stays one line on the frame's top edge: a line break shows as a space (a second
// line would be drawn over the frame's corner).
void set_title(Control& c, const std::string& text, int width) {
  GtkFrame* frame = GTK_FRAME(c.inner);
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    if (line.size() >= kTitleBytes && (static_cast<uint8_t>(text[i]) & 0xC0) != 0x80) break;
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    line += text[i] == '\n' || text[i] == '\r' ? ' ' : text[i];
  }
  gtk_frame_set_label(frame, line.empty() ? nullptr : line.c_str());
  if (GtkWidget* label = gtk_frame_get_label_widget(frame)) {
    shrink_label(label);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    fit_title(c, width);
  }
}

void set_group_box_text(Control& c, const std::string& text) {
  GdkRectangle r{};
  container::rect_of(gtk_widget_get_parent(c.inner), c.inner, &r);
  set_title(c, text, r.width);
}

GtkWidget* make_group_box(Control& c, const Cell& face, const std::string& text, uint32_t, window::View& view) {
  GtkWidget* w = view.canvas = container::make(true);
  input::add_face_events(w);
  c.inner = gtk_frame_new(nullptr);
  const Px px = pixels_of(facet(face, FaceFacet::size));
  set_title(c, text, px.width);
  container::put(w, c.inner, 0, 0, px.width, px.height);
  gtk_widget_show(c.inner);
  return w;
}

void resized_group_box(GtkWidget* w, Control& c, const Cell& face) {
  const Px px = pixels_of(facet(face, FaceFacet::size));
  container::place(w, c.inner, 0, 0, px.width, px.height);
  fit_title(c, px.width);
}

}  // namespace

extern const ControlOps kGroupBox = {.type = FaceType::group_box, .make = make_group_box,
                                     .set_text = set_group_box_text, .resized = resized_group_box};

}  // namespace zem::gui::backend::controls
