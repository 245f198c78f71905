// The figures: box, triangle, polygon, line, circle, ellipse, arc, curve and spline. Each builds its
// path in user space and hands it to paint_path (fill first, then stroke).
//
// Ellipses are built from their points rather than by scaling a circle, so the pen keeps its width
// on every side and a radius of 0 still gives a (flat) figure instead of a transform Cairo refuses.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "gui/draw/draw_context.h"

namespace zem::gui::draw {

namespace {

constexpr double kFullSweep = 359.998993;  // a sweep at least this wide draws the whole ellipse

double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

// An arc of the ellipse centred on (cx, cy) with radii rx, ry, from angle a0 over `sweep` (degrees;
// positive sweeps run clockwise on a y-down surface), in cubic segments of at most 45 degrees.
// `join` draws a line to the arc's start from the current point instead of starting a new figure.
void arc_path(cairo_t* cr, double cx, double cy, double rx, double ry, double a0, double sweep, bool join) {
  const double start = radians(a0), total = radians(sweep);
  const int n = std::max(1, static_cast<int>(std::ceil(std::abs(total) / (std::numbers::pi / 4) - 1e-9)));
  const double step = total / n;
  const double k = 4.0 / 3.0 * std::tan(step / 4);
  double x = cx + rx * std::cos(start), y = cy + ry * std::sin(start);
  join ? line_to(cr, x, y) : move_to(cr, x, y);
  for (int i = 0; i < n; i++) {
    const double a = start + i * step, b = a + step;
    const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
    curve_to(cr, cx + rx * (ca - k * sa), cy + ry * (sa + k * ca), cx + rx * (cb + k * sb),
                   cy + ry * (sb - k * cb), cx + rx * cb, cy + ry * sb);
  }
}

void ellipse_path(cairo_t* cr, double cx, double cy, double rx, double ry) {
  arc_path(cr, cx, cy, std::abs(rx), std::abs(ry), 0, 360, false);
  cairo_close_path(cr);
}

// The rectangle of the ellipse centred on (cx, cy): what brushes are fitted to and shadows cast from.
Rect ellipse_rect(double cx, double cy, double rx, double ry) {
  return {cx - std::abs(rx), cy - std::abs(ry), cx + std::abs(rx), cy + std::abs(ry)};
}

void box(Context& c, Args& a) {
  const Point p1 = a.point(), p2 = a.point();
  double radius = 0;
  a.opt_number(radius);
  const double x0 = std::min(p1.x, p2.x), y0 = std::min(p1.y, p2.y);
  const double w = std::abs(p2.x - p1.x), h = std::abs(p2.y - p1.y);
  cairo_t* cr = c.cr;
  if (radius == 0) {
    rectangle(cr, x0, y0, w, h);
  } else {
    // Corner radii are cut to half the side, each axis on its own.
    const double rx = std::min(std::abs(radius), w / 2), ry = std::min(std::abs(radius), h / 2);
    cairo_new_sub_path(cr);
    arc_path(cr, x0 + w - rx, y0 + ry, rx, ry, -90, 90, false);
    arc_path(cr, x0 + w - rx, y0 + h - ry, rx, ry, 0, 90, true);
    arc_path(cr, x0 + rx, y0 + h - ry, rx, ry, 90, 90, true);
    arc_path(cr, x0 + rx, y0 + ry, rx, ry, 180, 90, true);
    cairo_close_path(cr);
  }
  const Rect own{x0, y0, x0 + w, y0 + h};
  paint_path(c, true, &own, true);
}

// Points while the next cell is one; at least `least`, or the draw error at the cell after them.
std::vector<Point> points(Args& a, size_t least) {
  std::vector<Point> pts;
  for (Point p; a.opt_point(p);) pts.push_back(p);
  if (pts.size() < least) a.fail_next();
  return pts;
}

void polyline(cairo_t* cr, const std::vector<Point>& pts) {
  move_to(cr, pts[0].x, pts[0].y);
  for (size_t i = 1; i < pts.size(); i++) line_to(cr, pts[i].x, pts[i].y);
}

constexpr double kDeviceBound = 1 << 22;

double bounded(double v) { return std::isnan(v) ? 0 : std::clamp(v, -kDeviceBound, kDeviceBound); }

Point device_bounded(cairo_t* cr, double x, double y) {
  double dx = x, dy = y;
  cairo_user_to_device(cr, &dx, &dy);
  if (std::abs(dx) <= kDeviceBound && std::abs(dy) <= kDeviceBound) return {x, y};
  dx = bounded(dx);
  dy = bounded(dy);
  cairo_device_to_user(cr, &dx, &dy);
  return {dx, dy};
}

}  // namespace

void move_to(cairo_t* cr, double x, double y) {
  const Point p = device_bounded(cr, x, y);
  cairo_move_to(cr, p.x, p.y);
}

void line_to(cairo_t* cr, double x, double y) {
  const Point p = device_bounded(cr, x, y);
  cairo_line_to(cr, p.x, p.y);
}

void curve_to(cairo_t* cr, double x1, double y1, double x2, double y2, double x3, double y3) {
  const Point p1 = device_bounded(cr, x1, y1), p2 = device_bounded(cr, x2, y2), p3 = device_bounded(cr, x3, y3);
  cairo_curve_to(cr, p1.x, p1.y, p2.x, p2.y, p3.x, p3.y);
}

void rectangle(cairo_t* cr, double x, double y, double width, double height) {
  move_to(cr, x, y);
  line_to(cr, x + width, y);
  line_to(cr, x + width, y + height);
  line_to(cr, x, y + height);
  cairo_close_path(cr);
}

bool within_device_bound(cairo_t* cr, double cx, double cy, double r) {
  double x = cx, y = cy, ux = r, uy = 0, vx = 0, vy = r;
  cairo_user_to_device(cr, &x, &y);
  cairo_user_to_device_distance(cr, &ux, &uy);
  cairo_user_to_device_distance(cr, &vx, &vy);
  const double reach = std::hypot(ux, uy) + std::hypot(vx, vy);
  return std::abs(x) + reach <= kDeviceBound && std::abs(y) + reach <= kDeviceBound;
}

std::vector<Point> spline_points(const std::vector<Point>& p, bool closed) {
  const size_t n = p.size();
  const size_t spans = closed ? n : n - 1;
  std::vector<Point> out;
  out.reserve(spans * 25 + 1);
  out.push_back(p[0]);
  for (size_t i = 0; i < spans; i++) {
    // The first point repeats before an open start and the last after an open end.
    const Point& p1 = p[i];
    const Point& p2 = p[(i + 1) % n];
    const Point& p0 = i > 0 ? p[i - 1] : closed ? p[n - 1] : p[0];
    const Point& p3 = i + 2 < n ? p[i + 2] : closed ? p[(i + 2) % n] : p[n - 1];
    for (int s = 1; s <= 25; s++) {
      const double t = s * 0.04, t2 = t * t, t3 = t2 * t;
      auto at = [&](double a0, double a1, double a2, double a3) {
        return 0.5 * (2 * a1 + (a2 - a0) * t + (2 * a0 - 5 * a1 + 4 * a2 - a3) * t2 + (3 * (a1 - a2) + a3 - a0) * t3);
      };
      out.push_back({at(p0.x, p1.x, p2.x, p3.x), at(p0.y, p1.y, p2.y, p3.y)});
    }
  }
  return out;
}

void figure_command(Context& c, Args& a, Command cmd) {
  cairo_t* cr = c.cr;
  switch (cmd) {
    case Command::box:
      box(c, a);
      break;
    case Command::triangle: {
      const std::vector<Point> pts = {a.point(), a.point(), a.point()};
      polyline(cr, pts);
      cairo_close_path(cr);
      paint_path(c, true);
      break;
    }
    case Command::polygon: {
      polyline(cr, points(a, 3));
      cairo_close_path(cr);
      paint_path(c, true);
      break;
    }
    case Command::line: {
      // Three points or more are filled as if closed while the outline stays open.
      const std::vector<Point> pts = points(a, 2);
      polyline(cr, pts);
      paint_path(c, pts.size() > 2);
      break;
    }
    case Command::circle: {
      const Point centre = a.point();
      const double rx = a.number();
      double ry = rx;
      a.opt_number(ry);
      ellipse_path(cr, centre.x, centre.y, rx, ry);
      const Rect own = ellipse_rect(centre.x, centre.y, rx, ry);
      paint_path(c, true, &own, true);
      break;
    }
    case Command::ellipse: {
      const Point corner = a.point(), size = a.point();
      const Rect own = ellipse_rect(corner.x + size.x / 2, corner.y + size.y / 2, size.x / 2, size.y / 2);
      ellipse_path(cr, corner.x + size.x / 2, corner.y + size.y / 2, size.x / 2, size.y / 2);
      paint_path(c, true, &own, true);
      break;
    }
    case Command::arc: {
      const Point centre = a.point(), radii = a.point();
      const double begin = a.number(), sweep = a.number();
      const bool closed = a.opt_word(c.sym_closed);
      const Rect own = ellipse_rect(centre.x, centre.y, radii.x, radii.y);
      if (std::abs(sweep) >= kFullSweep) {
        ellipse_path(cr, centre.x, centre.y, radii.x, radii.y);
        paint_path(c, true, &own, true);
        break;
      }
      // A closed arc is a pie: from the centre along the arc and back; an open one is only stroked.
      if (closed) move_to(cr, centre.x, centre.y);
      arc_path(cr, centre.x, centre.y, std::abs(radii.x), std::abs(radii.y), begin, sweep, closed);
      if (closed) cairo_close_path(cr);
      paint_path(c, closed, &own, true);
      break;
    }
    case Command::curve: {
      const Point p0 = a.point(), p1 = a.point(), p2 = a.point();
      Point p3;
      move_to(cr, p0.x, p0.y);
      if (a.opt_point(p3)) {
        curve_to(cr, p1.x, p1.y, p2.x, p2.y, p3.x, p3.y);
      } else {
        // The quadratic curve as the cubic with the same shape.
        curve_to(cr, p0.x + 2.0 / 3 * (p1.x - p0.x), p0.y + 2.0 / 3 * (p1.y - p0.y),
                       p2.x + 2.0 / 3 * (p1.x - p2.x), p2.y + 2.0 / 3 * (p1.y - p2.y), p2.x, p2.y);
      }
      paint_path(c, false);
      break;
    }
    case Command::spline: {
      const std::vector<Point> pts = points(a, 2);
      const bool closed = a.opt_word(c.sym_closed);
      if (pts.size() == 2) {
        polyline(cr, pts);
        paint_path(c, false);
        break;
      }
      polyline(cr, spline_points(pts, closed));
      if (closed) cairo_close_path(cr);
      paint_path(c, true);
      break;
    }
    default:
      break;
  }
}

}  // namespace zem::gui::draw
