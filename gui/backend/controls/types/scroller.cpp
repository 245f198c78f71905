// The scroller: a GtkScrollbar, vertical and inverted when taller than wide (positions count from
// the bottom); its data is the position and its `selected` the page, as fractions of the range.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "datatypes/event.h"
#include "datatypes/float.h"
#include "datatypes/percent.h"
#include "gui/backend/controls/controls_internal.h"
#include "gui/backend/window/window_internal.h"

namespace zem::gui::backend::controls {

namespace {

GtkWidget* make_scroller(Control& c, const Cell&, const std::string&, uint32_t, window::View& view) {
  GtkWidget* w = c.inner = gtk_scrollbar_new(c.vertical ? GTK_ORIENTATION_VERTICAL : GTK_ORIENTATION_HORIZONTAL,
                                             gtk_adjustment_new(0, 0, 100, 1, 10, 10));
  // The face's own bar: scroller! objects whose parent it is reach it, and it steps and pages
  // as the system's bars do.
  (c.vertical ? view.vbar : view.hbar) = w;
  return w;
}

// A bar thinner than its arrows and thumb ask is not cut across: they take its thickness.
void fit_bar(GtkWidget* w, Control& c, const Cell& face) {
  fit_across(w, c, face, [&](int px) {
    char rule[160];
    std::snprintf(rule, sizeof rule, "scrollbar.%s slider, scrollbar.%s button { min-%s: %dpx; }",
                  c.vertical ? "vertical" : "horizontal", c.vertical ? "vertical" : "horizontal",
                  c.vertical ? "width" : "height", px);
    load_fitting(w, rule);
  });
}

void init_scroller(GtkWidget* w, Control& c, const Cell& face) {
  double page = fraction_of(facet(face, FaceFacet::selected));
  if (page < 0) {
    page = 0.1;
    Cell ten{};
    percent::set_float(ten, 0.1);
    *facet_slot(face, FaceFacet::selected) = ten;
  }
  const double p = std::round(page * 100);
  gtk_adjustment_configure(gtk_range_get_adjustment(GTK_RANGE(w)), 0, 0, 100 + p, 1, std::max(p, 1.0), p);
  *facet_slot(face, FaceFacet::data) = make_float(0.0);
}

void set_scroller_data(GtkWidget* w, Control&, const Cell& face) {
  const Cell& data = facet(face, FaceFacet::data);
  if (!data.is(TYPE_FLOAT)) return;
  GtkAdjustment* adj = gtk_range_get_adjustment(GTK_RANGE(w));
  const double lower = gtk_adjustment_get_lower(adj), range = range_of(adj);
  gtk_adjustment_set_value(adj, lower + std::trunc(std::clamp(data.float_value(), 0.0, 1.0) * range));
}

void set_scroller_selected(GtkWidget* w, Control&, const Cell& face) {
  const double f = fraction_of(facet(face, FaceFacet::selected));
  if (f < 0) return;
  GtkAdjustment* adj = gtk_range_get_adjustment(GTK_RANGE(w));
  const double range = range_of(adj), page = std::round(range * f);
  gtk_adjustment_set_page_size(adj, page);
  gtk_adjustment_set_upper(adj, gtk_adjustment_get_lower(adj) + range + page);
}

// `gui/get-scroller-pos`: position and page as fractions of the range.
void read_scroller(GtkWidget* w, const Control&) {
  GtkAdjustment* adj = gtk_range_get_adjustment(GTK_RANGE(w));
  const double range = range_of(adj);
  store(w, FaceFacet::data, make_float(ratio(gtk_adjustment_get_value(adj) - gtk_adjustment_get_lower(adj), range)));
  Cell page{};
  percent::set_float(page, ratio(gtk_adjustment_get_page_size(adj), range));
  store(w, FaceFacet::selected, page);
}

// A scroller moves by the request: a line is a step of the adjustment, a page its page, a drag the
// value given; the position stays within the range.
gboolean on_scroller_move(GtkRange* range, GtkScrollType type, gdouble value, gpointer w) {
  guard(w, [&](GtkWidget* face, Control& c) {
    GtkAdjustment* adj = gtk_range_get_adjustment(range);
    const double now = gtk_adjustment_get_value(adj), step = gtk_adjustment_get_step_increment(adj),
                 page = std::max(gtk_adjustment_get_page_size(adj), 1.0);
    double next = value;
    if (value == now) {
      if (type == GTK_SCROLL_STEP_BACKWARD || type == GTK_SCROLL_STEP_UP || type == GTK_SCROLL_STEP_LEFT) next = now - step;
      if (type == GTK_SCROLL_STEP_FORWARD || type == GTK_SCROLL_STEP_DOWN || type == GTK_SCROLL_STEP_RIGHT) next = now + step;
      if (type == GTK_SCROLL_PAGE_BACKWARD || type == GTK_SCROLL_PAGE_UP || type == GTK_SCROLL_PAGE_LEFT) next = now - page;
      if (type == GTK_SCROLL_PAGE_FORWARD || type == GTK_SCROLL_PAGE_DOWN || type == GTK_SCROLL_PAGE_RIGHT) next = now + page;
    }
    const double lower = gtk_adjustment_get_lower(adj);
    gtk_adjustment_set_value(adj, std::clamp(next, lower, lower + std::max(range_of(adj), 0.0)));
    read_scroller(face, c);
    emit(face, event::EVT_CHANGE);
  });
  return TRUE;
}

// A focused scroller's keys step, page or go to an end, as the system's scroll bar control does.
gboolean on_scroller_key_press(GtkWidget* bar, GdkEventKey* e, gpointer) {
  GtkScrollType type;
  switch (e->keyval) {
    case GDK_KEY_Left: case GDK_KEY_Up: case GDK_KEY_KP_Left: case GDK_KEY_KP_Up:
      type = GTK_SCROLL_STEP_BACKWARD; break;
    case GDK_KEY_Right: case GDK_KEY_Down: case GDK_KEY_KP_Right: case GDK_KEY_KP_Down:
      type = GTK_SCROLL_STEP_FORWARD; break;
    case GDK_KEY_Page_Up: case GDK_KEY_KP_Page_Up: type = GTK_SCROLL_PAGE_BACKWARD; break;
    case GDK_KEY_Page_Down: case GDK_KEY_KP_Page_Down: type = GTK_SCROLL_PAGE_FORWARD; break;
    case GDK_KEY_Home: case GDK_KEY_KP_Home: type = GTK_SCROLL_START; break;
    case GDK_KEY_End: case GDK_KEY_KP_End: type = GTK_SCROLL_END; break;
    default: return FALSE;
  }
  g_signal_emit_by_name(bar, "move-slider", type);
  return TRUE;
}

void connect_scroller(GtkWidget* w, Control& c) {
  g_signal_connect(c.inner, "change-value", G_CALLBACK(on_scroller_move), w);
  // The face's bar takes keys (arrows and pages) when it has the focus.
  gtk_widget_set_can_focus(c.inner, TRUE);
  connect_focus(c.inner, w);
  g_signal_connect(c.inner, "key-press-event", G_CALLBACK(on_scroller_key_press), nullptr);
}

}  // namespace

extern const ControlOps kScroller = {.type = FaceType::scroller, .make = make_scroller, .init = init_scroller,
                                     .set_data = set_scroller_data, .set_selected = set_scroller_selected,
                                     .resized = fit_bar, .connect = connect_scroller,
                                     .read_value = read_scroller};

}  // namespace zem::gui::backend::controls
