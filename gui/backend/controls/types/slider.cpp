// The slider: a GtkScale over its length in device pixels; its data is the position as a fraction
// of the length, counted from the bottom when vertical, and a move by the user is a `change`.
#include <algorithm>
#include <cstdio>

#include "datatypes/event.h"
#include "datatypes/float.h"
#include "datatypes/percent.h"
#include "gui/backend/controls/controls_internal.h"
#include "gui/backend/window/window_slots.h"

namespace zem::gui::backend::controls {

namespace {

GtkWidget* make_slider(Control& c, const Cell&, const std::string&, uint32_t, window::View&) {
  GtkWidget* w = c.inner = gtk_scale_new(c.vertical ? GTK_ORIENTATION_VERTICAL : GTK_ORIENTATION_HORIZONTAL,
                                         gtk_adjustment_new(0, 0, 1, 1, 10, 0));
  gtk_scale_set_draw_value(GTK_SCALE(w), FALSE);
  // Vertical positions count from the bottom.
  gtk_range_set_inverted(GTK_RANGE(w), c.vertical ? TRUE : FALSE);
  return w;
}

void set_slider_data(GtkWidget* w, Control& c, const Cell& face) {
  gtk_range_set_value(GTK_RANGE(w), range_position(c, facet(face, FaceFacet::data)));
}

// The knob stays inside its face. GTK draws it half past either end of the trough, at the length
// it lays the knob out along; the knob is laid out no length (its margins reach to its size) and
// the trough stands in by half the knob at either end. Across, a face thinner than the theme's
// knob has a knob as thick as the face; the trough lays it out at its own least thickness
// (kTrough, or one more) and its margins reach out as much on either side.
void fit_knob(GtkWidget* w, const Control& c, const Cell& face) {
  constexpr int kTrough = 2;  // px, the compact rules' trough across
  int least = 0;
  GtkBorder border{};
  theme_part(w, {"trough", "slider"}, least, border);  // the theme's knob
  const int frame = border.top + border.bottom;
  const Px px = pixels_of(facet(face, FaceFacet::size));
  // A face of no thickness (or a negative one) has a knob of none.
  const int knob = std::max(std::min(least + frame, c.vertical ? px.width : px.height), 0);
  const int inside = std::max(knob - frame, 0), out = std::max(knob - kTrough, 0) / 2;
  const int before = knob / 2, after = knob - knob / 2;
  char rule[192];
  if (c.vertical)
    std::snprintf(rule, sizeof rule,
                  "slider { min-width: %dpx; min-height: %dpx; margin: -%dpx -%dpx -%dpx -%dpx; }"
                  " trough { margin: %dpx 0 %dpx 0; }",
                  inside, inside, before, out, after, out, before, after);
  else
    std::snprintf(rule, sizeof rule,
                  "slider { min-width: %dpx; min-height: %dpx; margin: -%dpx -%dpx -%dpx -%dpx; }"
                  " trough { margin: 0 %dpx 0 %dpx; }",
                  inside, inside, out, after, out, before, after, before);
  load_fitting(w, rule);
}

void resized_slider(GtkWidget* w, Control& c, const Cell& face) {
  c.length = length_of(face);
  fit_knob(w, c, face);
  gtk_range_set_range(GTK_RANGE(w), 0, std::max(c.length, 1));
  set_data(w, face);
}

// `gui/get-slider-pos`: the position as a fraction of the length (the inverted range of a vertical
// slider already counts from the bottom), a float! when the data was one, else a percent!.
void read_slider(GtkWidget* w, const Control& c) {
  const Cell* data = facet_of_window(w, FaceFacet::data);
  const bool keep_float = data && data->is(TYPE_FLOAT);
  const double v = ratio(gtk_range_get_value(GTK_RANGE(w)), c.length);
  Cell value{};
  if (keep_float)
    value = make_float(v);
  else
    percent::set_float(value, v);
  store(w, FaceFacet::data, value);
}

// Only the user's moves reach this: a value the script sets never emits "change-value". The slider
// reads the value GTK has set.
gboolean on_slider_move(GtkRange*, GtkScrollType, gdouble, gpointer w) {
  guard(w, [](GtkWidget* face, Control& c) {
    read_slider(face, c);
    emit(face, event::EVT_CHANGE);
  });
  return FALSE;
}

void connect_slider(GtkWidget* w, Control& c) {
  g_signal_connect_after(c.inner, "change-value", G_CALLBACK(on_slider_move), w);
  connect_focus(c.inner, w);
}

}  // namespace

extern const ControlOps kSlider = {.type = FaceType::slider, .make = make_slider,
                                   .set_data = set_slider_data, .resized = resized_slider,
                                   .connect = connect_slider, .read_value = read_slider};

}  // namespace zem::gui::backend::controls
