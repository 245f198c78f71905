// The shape sub-dialect: a block of path commands turned into one Cairo path, drawn by `shape` or
// used as a mask by `clip`. A command written as a word takes absolute points, as a lit-word points
// relative to the current point.
#include "gui/draw/draw_shape.h"

#include <cmath>
#include <numbers>

#include "datatypes/block.h"
#include "datatypes/symbol.h"
#include "gui/draw/draw_context.h"
#include "runtime/support.h"

namespace zem::gui::draw {

namespace {

// In the order of Context::sym_shape.
enum class ShapeCommand : uint8_t { move, line, hline, vline, arc, curve, curv, qcurve, qcurv, close };

struct Pen {
  Point at;              // the current point
  bool has_control = false;  // the last segment was a curve: smooth ones reflect its last control
  Point control;
};

Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }

void arc_to(cairo_t* cr, Pen& pen, Point end, double rx, double ry, double degrees, bool large, bool sweep) {
  const CentreArc a = centre_arc(pen.at.x, pen.at.y, end.x, end.y, rx, ry, degrees, large, sweep);
  if (a.form == CentreArc::line) {
    line_to(cr, end.x, end.y);
  } else if (a.form == CentreArc::arc && !within_device_bound(cr, a.cx, a.cy, std::max(std::abs(a.rx), std::abs(a.ry)))) {
    // An ellipse this large is a straight line wherever it can be seen.
    line_to(cr, end.x, end.y);
  } else if (a.form == CentreArc::arc) {
    // Built on the unit circle under the ellipse's own transform; the stroke is made later under
    // the user's transform alone, so its width stays even.
    cairo_matrix_t saved;
    cairo_get_matrix(cr, &saved);
    cairo_translate(cr, a.cx, a.cy);
    cairo_rotate(cr, a.phi);
    cairo_scale(cr, a.rx, a.ry);
    a.sweep > 0 ? cairo_arc(cr, 0, 0, 1, a.start, a.start + a.sweep)
                : cairo_arc_negative(cr, 0, 0, 1, a.start, a.start + a.sweep);
    cairo_set_matrix(cr, &saved);
  }
  pen.at = end;
}

// `curve`, `curv`, `qcurve` and `qcurv`: groups of `per` points (at least one group), cubic or
// quadratic, smooth ones taking their first control from the last curve's.
void curves(Context& c, Args& a, Pen& pen, bool relative, int per, bool cubic, bool smooth) {
  cairo_t* cr = c.cr;
  for (int group = 0;; group++) {
    Point p[3];
    if (group > 0 && !a.opt_point(p[0])) break;
    if (group == 0) p[0] = a.point();
    for (int i = 1; i < per; i++) p[i] = a.point();
    const Point base = pen.at;
    if (relative)
      for (int i = 0; i < per; i++) p[i] = p[i] + base;
    // The reflected control is already where it belongs: it is not moved with the relative points.
    const Point reflected = pen.has_control ? Point{2 * base.x - pen.control.x, 2 * base.y - pen.control.y} : base;
    Point c1, c2, end;
    if (cubic) {
      c1 = smooth ? reflected : p[0];
      c2 = smooth ? p[0] : p[1];
      end = smooth ? p[1] : p[2];
      pen.control = c2;
    } else {
      const Point q = smooth ? reflected : p[0];
      end = smooth ? p[0] : p[1];
      // The quadratic as the cubic with the same shape.
      c1 = {base.x + 2.0 / 3 * (q.x - base.x), base.y + 2.0 / 3 * (q.y - base.y)};
      c2 = {end.x + 2.0 / 3 * (q.x - end.x), end.y + 2.0 / 3 * (q.y - end.y)};
      pen.control = q;
    }
    curve_to(cr, c1.x, c1.y, c2.x, c2.y, end.x, end.y);
    pen.at = end;
    pen.has_control = true;
  }
}

void run(Context& c, Args& a, Pen& pen, ShapeCommand cmd, bool relative) {
  cairo_t* cr = c.cr;
  const Point from = relative ? pen.at : Point{};
  switch (cmd) {
    case ShapeCommand::move:
      pen.at = a.point() + from;
      move_to(cr, pen.at.x, pen.at.y);
      break;
    case ShapeCommand::line:
      for (Point p = a.point();; ) {
        // Relative points each start from the one reached before.
        pen.at = relative ? p + pen.at : p;
        line_to(cr, pen.at.x, pen.at.y);
        if (!a.opt_point(p)) break;
      }
      break;
    case ShapeCommand::hline:
      pen.at.x = a.number() + from.x;
      line_to(cr, pen.at.x, pen.at.y);
      break;
    case ShapeCommand::vline:
      pen.at.y = a.number() + from.y;
      line_to(cr, pen.at.x, pen.at.y);
      break;
    case ShapeCommand::arc: {
      const Point end = a.point() + from;
      const double rx = a.number(), ry = a.number(), angle = a.number();
      bool sweep = false, large = false;
      for (int i = 0; i < 2; i++) {
        if (!sweep && a.opt_word(c.sym_sweep))
          sweep = true;
        else if (!large && a.opt_word(c.sym_large))
          large = true;
      }
      arc_to(cr, pen, end, rx, ry, angle, large, sweep);
      break;
    }
    case ShapeCommand::curve:
      curves(c, a, pen, relative, 3, true, false);
      return;
    case ShapeCommand::curv:
      curves(c, a, pen, relative, 2, true, true);
      return;
    case ShapeCommand::qcurve:
      curves(c, a, pen, relative, 2, false, false);
      return;
    case ShapeCommand::qcurv:
      curves(c, a, pen, relative, 1, false, true);
      return;
    case ShapeCommand::close:
      // The next figure starts where this one ended, not back at its start.
      cairo_close_path(cr);
      move_to(cr, pen.at.x, pen.at.y);
      break;
  }
  // Only a curve leaves a control point to reflect.
  pen.has_control = false;
}

void walk(Context& c, const Cell& block, Pen& pen) {
  const NodeId node = block.node();
  if (ptrstack::contains(node)) fail_infinite(c, block);
  PointerStackGuard guard(node);
  for (uint32_t i = block.head_index(); i < block::buffer_length(node); i++) {
    const Cell v = *block::cell_at_index(block, i);
    switch (v.type()) {
      case TYPE_WORD:
      case TYPE_LIT_WORD: {
        const uint32_t id = symbol::canonical_id(v.word_symbol());
        size_t cmd = 0;
        while (cmd < c.sym_shape.size() && c.sym_shape[cmd] != id) cmd++;
        if (cmd == c.sym_shape.size()) fail_at(c, block, i);
        Args a(c, block, i);
        run(c, a, pen, static_cast<ShapeCommand>(cmd), v.is(TYPE_LIT_WORD));
        i = a.pos();
        break;
      }
      case TYPE_SET_WORD:
        set_here(v, block, i);
        break;
      case TYPE_BLOCK:
        walk(c, v, pen);
        break;
      default:
        fail_at(c, block, i);
    }
  }
}

double vector_angle(double ux, double uy, double vx, double vy) {
  return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
}

}  // namespace

CentreArc centre_arc(double x1, double y1, double x2, double y2, double rx, double ry, double degrees, bool large,
                     bool sweep) {
  CentreArc a;
  if (x1 == x2 && y1 == y2) return a;
  rx = std::abs(rx), ry = std::abs(ry);
  if (rx == 0 || ry == 0) {
    a.form = CentreArc::line;
    return a;
  }
  a.form = CentreArc::arc;
  a.phi = std::fmod(degrees, 360.0) * std::numbers::pi / 180;
  const double cp = std::cos(a.phi), sp = std::sin(a.phi);
  const double hx = (x1 - x2) / 2, hy = (y1 - y2) / 2;
  const double x1p = cp * hx + sp * hy, y1p = -sp * hx + cp * hy;
  // Radii too small to join the end points grow until they just do.
  const double lambda = x1p * x1p / (rx * rx) + y1p * y1p / (ry * ry);
  if (lambda > 1) {
    const double k = std::sqrt(lambda);
    rx *= k, ry *= k;
  }
  const double rx2 = rx * rx, ry2 = ry * ry, x1p2 = x1p * x1p, y1p2 = y1p * y1p;
  const double num = rx2 * ry2 - rx2 * y1p2 - ry2 * x1p2, den = rx2 * y1p2 + ry2 * x1p2;
  double coef = std::sqrt(std::max(0.0, num / den));
  if (large == sweep) coef = -coef;
  const double cxp = coef * rx * y1p / ry, cyp = -coef * ry * x1p / rx;
  a.cx = cp * cxp - sp * cyp + (x1 + x2) / 2;
  a.cy = sp * cxp + cp * cyp + (y1 + y2) / 2;
  a.rx = rx, a.ry = ry;
  const double ux = (x1p - cxp) / rx, uy = (y1p - cyp) / ry, vx = (-x1p - cxp) / rx, vy = (-y1p - cyp) / ry;
  a.start = vector_angle(1, 0, ux, uy);
  double d = std::fmod(vector_angle(ux, uy, vx, vy), 2 * std::numbers::pi);
  if (!sweep && d > 0) d -= 2 * std::numbers::pi;
  if (sweep && d < 0) d += 2 * std::numbers::pi;
  a.sweep = d;
  return a;
}

void shape_path(Context& c, const Cell& block) {
  cairo_new_path(c.cr);
  cairo_move_to(c.cr, 0, 0);
  Pen pen;
  try {
    walk(c, block, pen);
  } catch (...) {
    cairo_new_path(c.cr);
    throw;
  }
}

}  // namespace zem::gui::draw
