// The calendar: a GtkCalendar whose data is the date chosen; a day chosen by the user is a
// `change`. It keeps the theme's colours unless the face has a colour of its own.
#include <algorithm>
#include <cstdio>
#include <cmath>

#include "datatypes/date.h"
#include "datatypes/event.h"
#include "gui/backend/controls/controls_internal.h"
#include "gui/text/font.h"

namespace zem::gui::backend::controls {

namespace {

GtkWidget* make_calendar(Control& c, const Cell&, const std::string&, uint32_t, window::View&) {
  return c.inner = gtk_calendar_new();
}

// GTK's calendar asks room in its font for its arrows, month and year, day names and days; laid
// out in less, they overlap. In a face smaller than that, the calendar's font steps down until
// what it asks fits the face (or reaches kSmallest, where it is laid out larger and cut).
void fit_calendar(GtkWidget* w, Control&, const Cell& face) {
  constexpr double kSmallest = 3, kStep = 0.5;
  const Px px = pixels_of(facet(face, FaceFacet::size));
  const double points = font::make_spec(facet(face, FaceFacet::font)).drawn_points();
  auto* fit = static_cast<GtkCssProvider*>(g_object_get_data(G_OBJECT(w), "zem-calendar-fit"));
  if (!fit) {
    fit = gtk_css_provider_new();
    g_object_set_data_full(G_OBJECT(w), "zem-calendar-fit", fit, g_object_unref);
    gtk_style_context_add_provider(gtk_widget_get_style_context(w), GTK_STYLE_PROVIDER(fit),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
  }
  // What the calendar asks in the font of `size` points (0: the face's own); GTK restyles a widget
  // only on its next frame unless told to now.
  const auto least = [&](double size) {
    char css[64] = "";
    if (size > 0) std::snprintf(css, sizeof css, "calendar { font-size: %.1fpt; }", size);
    gtk_css_provider_load_from_data(fit, css, -1, nullptr);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_style_context_invalidate(gtk_widget_get_style_context(w));
    G_GNUC_END_IGNORE_DEPRECATIONS
    GtkRequisition r;
    gtk_widget_get_preferred_size(w, &r, nullptr);
    return r;
  };
  GtkRequisition asked = least(0);
  if (asked.width <= px.width && asked.height <= px.height) return;
  // Text takes most of its room: start from the share of it the face has.
  const double share = std::min(static_cast<double>(px.width) / std::max(asked.width, 1),
                                static_cast<double>(px.height) / std::max(asked.height, 1));
  // Steps of a twentieth of the size, or half a point: few, whatever the size.
  for (double size = std::max(std::floor(points * share / kStep) * kStep, kSmallest);;
       size = std::max(size - std::max(kStep, size / 20), kSmallest)) {
    asked = least(size);
    if ((asked.width <= px.width && asked.height <= px.height) || size <= kSmallest) break;
  }
}

// Years outside 1601..9999 are clamped; GTK counts months from 0.
void show_date(Control& c, const Cell& date) {
  Quiet quiet(c);
  const uint32_t word = date.date_word();
  const int year = std::clamp(dates::year_of(word), 1601, 9999);
  GtkCalendar* cal = GTK_CALENDAR(c.inner);
  gtk_calendar_select_month(cal, static_cast<guint>(dates::month_of(word) - 1), static_cast<guint>(year));
  gtk_calendar_select_day(cal, static_cast<guint>(dates::day_of(word)));
}

// `gui/init-calendar`: a date is shown; otherwise the calendar's today becomes the data.
void init_calendar(GtkWidget* w, Control& c, const Cell& face) {
  const Cell& data = facet(face, FaceFacet::data);
  if (data.is(TYPE_DATE)) {
    show_date(c, data);
  } else {
    guint year = 0, month = 0, day = 0;
    gtk_calendar_get_date(GTK_CALENDAR(c.inner), &year, &month, &day);
    *facet_slot(face, FaceFacet::data) = dates::make(
        dates::pack(static_cast<int32_t>(year), static_cast<int32_t>(month) + 1, static_cast<int32_t>(day), 0, false), 0.0);
  }
  fit_calendar(w, c, face);
}

void set_calendar_data(GtkWidget*, Control& c, const Cell& face) {
  const Cell& data = facet(face, FaceFacet::data);
  if (data.is(TYPE_DATE)) show_date(c, data);
}

void read_calendar(GtkWidget* w, const Control& c) {
  guint year = 0, month = 0, day = 0;
  gtk_calendar_get_date(GTK_CALENDAR(c.inner), &year, &month, &day);
  if (day == 0) return;  // no day selected
  store(w, FaceFacet::data,
        dates::make(dates::pack(static_cast<int32_t>(year), static_cast<int32_t>(month) + 1, static_cast<int32_t>(day),
                                0, false),
                    0.0));
}

void on_day_selected(GtkCalendar*, gpointer w) {
  guard(w, [](GtkWidget* face, Control& c) {
    read_calendar(face, c);
    emit(face, event::EVT_CHANGE);
  });
}

void connect_calendar(GtkWidget* w, Control& c) {
  g_signal_connect(c.inner, "day-selected", G_CALLBACK(on_day_selected), w);
  // A press gives the calendar the keyboard focus.
  gtk_widget_set_can_focus(c.inner, TRUE);
  connect_focus(c.inner, w);
}

}  // namespace

extern const ControlOps kCalendar = {.type = FaceType::calendar, .make = make_calendar, .init = init_calendar,
                                     .set_data = set_calendar_data, .resized = fit_calendar,
                                     .font_changed = fit_calendar, .connect = connect_calendar,
                                     .read_value = read_calendar, .colours = {.theme_unless_coloured = true}};

}  // namespace zem::gui::backend::controls
