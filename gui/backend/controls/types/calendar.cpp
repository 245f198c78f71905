// The calendar: a GtkCalendar whose data is the date chosen; a day chosen by the user is a
// `change`. Browsing other months keeps the date: the chosen day is marked in its own month only.
// The arrow keys choose the day beside the chosen one, as the chosen day is the keyboard's place.
// It keeps the theme's colours unless the face has a colour of its own.
#include <algorithm>
#include <cstdio>
#include <cmath>

#include "datatypes/date.h"
#include "datatypes/event.h"
#include "gui/backend/controls/controls_internal.h"
#include "gui/backend/window/window_slots.h"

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
  const double points = control_font(face).drawn_points();
  // What the calendar asks in the font of `size` points (0: the face's own).
  const auto least = [&](double size) {
    // GTK's focus cell is no place of ours (the chosen day is): its ring is not drawn.
    char css[96] = "calendar { outline-style: none; }";
    if (size > 0)
      std::snprintf(css, sizeof css, "calendar { outline-style: none; font-size: %.1fpt; }", size);
    load_fitting(w, css);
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

// A month as one number: year * 12 + the month counted from 0, as GTK counts months.
int month_number(int year, int month0) { return year * 12 + month0; }

constexpr int kFirstYear = 1601, kLastYear = 9999;

int shown_month(const Control& c) {
  guint year = 0, month = 0, day = 0;
  gtk_calendar_get_date(GTK_CALENDAR(c.inner), &year, &month, &day);
  return month_number(static_cast<int>(year), static_cast<int>(month));
}

// Years outside 1601..9999 are clamped; GTK counts months from 0.
void show_date(Control& c, const Cell& date) {
  Quiet quiet(c);
  const uint32_t word = date.date_word();
  const int year = std::clamp(dates::year_of(word), kFirstYear, kLastYear);
  GtkCalendar* cal = GTK_CALENDAR(c.inner);
  gtk_calendar_select_month(cal, static_cast<guint>(dates::month_of(word) - 1), static_cast<guint>(year));
  gtk_calendar_select_day(cal, static_cast<guint>(dates::day_of(word)));
  c.month = shown_month(c);
}

// `gui/init-calendar`: a date is shown; otherwise the calendar's today becomes the data. Either
// way the month shown is the chosen day's, where a day clicked is a choice.
void init_calendar(GtkWidget*, Control& c, const Cell& face) {
  const Cell& data = facet(face, FaceFacet::data);
  if (data.is(TYPE_DATE)) {
    show_date(c, data);
  } else {
    guint year = 0, month = 0, day = 0;
    gtk_calendar_get_date(GTK_CALENDAR(c.inner), &year, &month, &day);
    *facet_slot(face, FaceFacet::data) = dates::make(
        dates::pack(static_cast<int32_t>(year), static_cast<int32_t>(month) + 1, static_cast<int32_t>(day), 0, false), 0.0);
    c.month = shown_month(c);
  }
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

// The date the face holds, when it holds one.
const Cell* chosen_date(GtkWidget* w) {
  const Cell* data = facet_of_window(w, FaceFacet::data);
  return data && data->is(TYPE_DATE) ? data : nullptr;
}

// Another month is shown: the chosen day is marked in its own month, no day in the others.
void browsed(GtkWidget* w, Control& c) {
  c.month = shown_month(c);
  guint day = 0;
  if (const Cell* date = chosen_date(w)) {
    const uint32_t word = date->date_word();
    if (month_number(std::clamp(dates::year_of(word), kFirstYear, kLastYear), dates::month_of(word) - 1) == c.month)
      day = static_cast<guint>(dates::day_of(word));
  }
  Quiet quiet(c);
  gtk_calendar_select_day(GTK_CALENDAR(c.inner), day);
}

// The user chose a day: a new date is the face's data, and a `change`.
void chose(GtkWidget* w, int year, int month, int day) {
  const Cell date = dates::make(dates::pack(year, month, day, 0, false), 0.0);
  if (const Cell* old = chosen_date(w); old && old->date_word() == date.date_word()) return;
  store(w, FaceFacet::data, date);
  emit(w, event::EVT_CHANGE);
}

// A month arrow, a year arrow or a day of the month beside the shown one, clicked, or GTK's own keys
// with Control, going past the years the calendar holds: the month shown stays, and the day
// clicked there is no choice until the next key or press.
void on_month_changed(GtkCalendar* calendar, gpointer w) {
  guard(w, [calendar](GtkWidget* face, Control& c) {
    guint year = 0, month = 0, day = 0;
    gtk_calendar_get_date(calendar, &year, &month, &day);
    if (const int y = static_cast<int>(year); c.month >= 0 && (y < kFirstYear || y > kLastYear)) {
      c.past_years = true;
      Quiet quiet(c);
      gtk_calendar_select_month(calendar, static_cast<guint>(c.month % 12), static_cast<guint>(c.month / 12));
    }
    browsed(face, c);
  });
}

gboolean on_calendar_press(GtkWidget*, GdkEventButton*, gpointer w) {
  if (Control* c = control_of(GTK_WIDGET(w))) c->past_years = false;
  return FALSE;
}

// GTK selects a day when it shows another month too: that is no choice.
void on_day_selected(GtkCalendar*, gpointer w) {
  guard(w, [](GtkWidget* face, Control& c) {
    guint year = 0, month = 0, day = 0;
    gtk_calendar_get_date(GTK_CALENDAR(c.inner), &year, &month, &day);
    if (c.past_years || month_number(static_cast<int>(year), static_cast<int>(month)) != c.month) {
      browsed(face, c);
      return;
    }
    if (day != 0) chose(face, static_cast<int>(year), static_cast<int>(month) + 1, static_cast<int>(day));
  });
}

// The arrows choose the day beside the chosen one (a week away up and down), showing its month;
// Space chooses nothing new. With Control, GTK's own keys browse the months and years.
gboolean on_calendar_key(GtkWidget* calendar, GdkEventKey* e, gpointer w) {
  on_calendar_press(calendar, nullptr, w);
  if (e->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK)) return FALSE;
  int step = 0;
  switch (e->keyval) {
    case GDK_KEY_Left: case GDK_KEY_KP_Left: step = -1; break;
    case GDK_KEY_Right: case GDK_KEY_KP_Right: step = 1; break;
    case GDK_KEY_Up: case GDK_KEY_KP_Up: step = -7; break;
    case GDK_KEY_Down: case GDK_KEY_KP_Down: step = 7; break;
    case GDK_KEY_space: case GDK_KEY_KP_Space: return TRUE;
    default: return FALSE;
  }
  if (gtk_widget_get_direction(calendar) == GTK_TEXT_DIR_RTL && (step == 1 || step == -1)) step = -step;
  guard(w, [step](GtkWidget* face, Control& c) {
    guint year = 0, month = 0, day = 0;
    gtk_calendar_get_date(GTK_CALENDAR(c.inner), &year, &month, &day);
    GDate* date = g_date_new();
    if (const Cell* chosen = chosen_date(face)) {
      const uint32_t word = chosen->date_word();
      g_date_set_dmy(date, static_cast<GDateDay>(dates::day_of(word)), static_cast<GDateMonth>(dates::month_of(word)),
                     static_cast<GDateYear>(std::clamp(dates::year_of(word), kFirstYear, kLastYear)));
    } else {
      g_date_set_dmy(date, static_cast<GDateDay>(std::max(day, 1u)), static_cast<GDateMonth>(month + 1),
                     static_cast<GDateYear>(year));
    }
    if (step > 0)
      g_date_add_days(date, static_cast<guint>(step));
    else
      g_date_subtract_days(date, static_cast<guint>(-step));
    const int y = g_date_get_year(date), m = g_date_get_month(date), d = g_date_get_day(date);
    g_date_free(date);
    if (y < kFirstYear || y > kLastYear) return;
    const Cell picked = dates::make(dates::pack(y, m, d, 0, false), 0.0);
    show_date(c, picked);
    chose(face, y, m, d);
  });
  return TRUE;
}

// A face smaller than the calendar at its smallest font shows it cut at the face (its arrows do not
// shrink); the frame is drawn again along the face's edges, over what is cut.
gboolean frame_at_face(GtkWidget* calendar, cairo_t* cr, gpointer) {
  const Cell* size = facet_of_window(calendar, FaceFacet::size);
  if (!size) return FALSE;
  const Px px = pixels_of(*size);
  const int width = gtk_widget_get_allocated_width(calendar), height = gtk_widget_get_allocated_height(calendar);
  if (px.width >= width && px.height >= height) return FALSE;
  gtk_render_frame(gtk_widget_get_style_context(calendar), cr, 0, 0, std::min(px.width, width),
                   std::min(px.height, height));
  return FALSE;
}

void connect_calendar(GtkWidget* w, Control& c) {
  g_signal_connect_after(c.inner, "draw", G_CALLBACK(frame_at_face), nullptr);
  g_signal_connect(c.inner, "day-selected", G_CALLBACK(on_day_selected), w);
  g_signal_connect(c.inner, "month-changed", G_CALLBACK(on_month_changed), w);
  g_signal_connect(c.inner, "key-press-event", G_CALLBACK(on_calendar_key), w);
  g_signal_connect(c.inner, "button-press-event", G_CALLBACK(on_calendar_press), w);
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
