// The calendar: a GtkCalendar whose data is the date chosen; a day chosen by the user is a
// `change`. It keeps the theme's colours unless the face has a colour of its own.
#include <algorithm>
#include <cstdio>
#include <ctime>

#include "datatypes/date.h"
#include "datatypes/event.h"
#include "gui/backend/controls/controls_internal.h"
#include "gui/text/font.h"

namespace zem::gui::backend::controls {

namespace {

GtkWidget* make_calendar(Control& c, const Cell&, const std::string&, uint32_t, window::View&) {
  return c.inner = gtk_calendar_new();
}

// GTK's calendar names the weekdays with the locale's abbreviations ("Wed") and gives each of its
// seven columns no more than the face's width allows: a calendar narrower than the names need
// gets a font small enough for them to stand apart.
void fit_calendar(GtkWidget* w, Control&, const Cell& face) {
  const Px px = pixels_of(facet(face, FaceFacet::size));
  const font::FontSpec spec = font::make_spec(facet(face, FaceFacet::font));
  PangoLayout* layout = gtk_widget_create_pango_layout(w, nullptr);
  pango_layout_set_font_description(layout, spec.description.get());
  int widest = 1;
  for (int day = 0; day < 7; day++) {
    char name[64] = "";
    const time_t t = static_cast<time_t>(day + 3) * 86400;
    struct tm tm {};
    gmtime_r(&t, &tm);
    std::strftime(name, sizeof name, "%a", &tm);
    int width = 0;
    pango_layout_set_text(layout, name, -1);
    pango_layout_get_pixel_size(layout, &width, nullptr);
    widest = std::max(widest, width);
  }
  g_object_unref(layout);
  constexpr int kColumnPadding = 8;  // the calendar's own margins and the space between names
  const double scale = (px.width / 7.0 - kColumnPadding) / widest;
  std::string css;
  if (scale < 1) {
    char size[48];
    std::snprintf(size, sizeof size, "calendar { font-size: %.1fpt; }", std::max(spec.drawn_points() * scale, 5.0));
    css = size;
  }
  auto* fit = static_cast<GtkCssProvider*>(g_object_get_data(G_OBJECT(w), "zem-calendar-fit"));
  if (!fit) {
    if (css.empty()) return;
    fit = gtk_css_provider_new();
    g_object_set_data_full(G_OBJECT(w), "zem-calendar-fit", fit, g_object_unref);
    gtk_style_context_add_provider(gtk_widget_get_style_context(w), GTK_STYLE_PROVIDER(fit),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
  }
  gtk_css_provider_load_from_data(fit, css.c_str(), -1, nullptr);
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
