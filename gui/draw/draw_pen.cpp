// Solid pens and fills, and the stroke: `pen`, `fill-pen`, `line-width`, `line-join`, `line-cap`,
// `line-pattern`; and the fill-then-stroke of every figure.
#include <algorithm>
#include <cmath>
#include <vector>

#include "gui/draw/device.h"
#include "gui/draw/draw_context.h"

namespace zem::gui::draw {

namespace {

void set_pen(Context& c, bool off, uint32_t colour) {
  DrawState& s = c.s;
  const uint8_t kind = off ? kOff : kSolid;
  // While the line width is 0 the pen stays off and the kind waits for a width.
  if (s.line_width == 0)
    s.saved_pen_kind = kind;
  else
    s.pen_kind = kind;
  if (off) return;
  s.pen_color = colour;
  if (!s.font_color_set) s.font_color = colour;
}

void set_fill(Context& c, bool off, uint32_t colour) {
  c.s.fill_kind = off ? kOff : kSolid;
  if (!off) c.s.fill_color = colour;
}

void pen_or_fill(Context& c, Args& a, bool pen) {
  uint32_t colour = 0;
  bool off = false;
  if (!a.opt_colour(colour)) {
    if (brush_command(c, a, pen)) return;
    if (!a.opt_word(c.sym_off)) a.fail_next();
    off = true;
  }
  pen ? set_pen(c, off, colour) : set_fill(c, off, colour);
}

void line_width(Context& c, double width) {
  DrawState& s = c.s;
  if (width == s.line_width) return;
  if (width == 0) {
    s.saved_pen_kind = s.pen_kind;
    s.pen_kind = kOff;
  } else if (s.line_width == 0) {
    s.pen_kind = s.saved_pen_kind;
  }
  s.line_width = width;
}

void line_pattern(Context& c, Args& a) {
  std::vector<double> dashes;
  bool any = false;
  for (int32_t n = 0; a.opt_integer(n);) {
    if (n < 0) fail_at(c, a.source(), a.pos());
    any = any || n > 0;
    dashes.push_back(n);
  }
  // Dashes that are all 0 have no pattern to repeat: the line is solid.
  if (!any) dashes.clear();
  c.s.dashes = std::move(dashes);
}

// Cairo strokes in 24.8 fixed point too: a pen that the matrix stretches to millions of device
// pixels put outline points past its range and failed an assertion in its trapezoid code. The
// pen's half-width along each of the matrix's axes is held to this many device pixels; with the
// path points' own bound and a miter of 10 half-widths that stays inside the range.
constexpr double kPenReach = 1 << 18;

// The matrix with the same axes as `m` and its stretch along each held to `most`.
cairo_matrix_t held_stretch(const cairo_matrix_t& m, double most) {
  const device::Axes a = device::axes_of(m);
  const double s1 = std::min(a.q + a.r, most), s2 = std::clamp(a.q - a.r, -most, most);
  const double cp = std::cos(a.phi), sp = std::sin(a.phi), ct = std::cos(a.theta), st = std::sin(a.theta);
  cairo_matrix_t out = m;
  out.xx = cp * s1 * ct - sp * s2 * st;
  out.xy = -cp * s1 * st - sp * s2 * ct;
  out.yx = sp * s1 * ct + cp * s2 * st;
  out.yy = -sp * s1 * st + cp * s2 * ct;
  return out;
}

// Cairo cuts dashes in user space. A matrix that shrinks an axis 2^31 times gives a path crossing
// the window a user length of some 2^53 and kept Cairo cutting dashes for hours. Dashes that repeat
// in less than a device pixel cannot be told from a solid line: past kMostDashes of them the line
// is stroked solid.
constexpr double kMostDashes = 1 << 20;

void solid_if_dashes_unseen(cairo_t* cr, const DrawState& s) {
  if (s.dashes.empty() || !(s.line_width > 0)) return;
  double period = 0;
  for (double d : s.dashes) period += d * s.line_width;
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  const device::Axes a = device::axes_of(m);
  if (a.least() * period >= 1) return;
  cairo_path_t* flat = cairo_copy_path_flat(cr);
  double length = 0, x = 0, y = 0, x0 = 0, y0 = 0;
  for (int i = 0; flat->status == CAIRO_STATUS_SUCCESS && i < flat->num_data; i += flat->data[i].header.length) {
    const cairo_path_data_t* d = &flat->data[i];
    if (d->header.type == CAIRO_PATH_MOVE_TO) {
      x = x0 = d[1].point.x;
      y = y0 = d[1].point.y;
    } else if (d->header.type == CAIRO_PATH_LINE_TO) {
      length += std::hypot(d[1].point.x - x, d[1].point.y - y);
      x = d[1].point.x;
      y = d[1].point.y;
    } else if (d->header.type == CAIRO_PATH_CLOSE_PATH) {
      length += std::hypot(x0 - x, y0 - y);
      x = x0;
      y = y0;
    }
  }
  cairo_path_destroy(flat);
  if (!(length / period <= kMostDashes)) cairo_set_dash(cr, nullptr, 0, 0);
}

// Strokes the path with the pen held to kPenReach: the path is taken in device space and stroked
// through a matrix whose stretch is held, so the pen keeps its direction and shrinks only along
// the axis that passes the bound.
void stroke_held(cairo_t* cr, const DrawState& s) {
  solid_if_dashes_unseen(cr, s);
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  const double half = std::abs(s.line_width) / 2;
  const device::Axes a = device::axes_of(m);
  if (!(a.most() * half > kPenReach)) {
    cairo_stroke_preserve(cr);
    return;
  }
  const cairo_matrix_t held = held_stretch(m, kPenReach / half);
  cairo_matrix_t back = held;
  if (cairo_matrix_invert(&back) != CAIRO_STATUS_SUCCESS) return;
  cairo_identity_matrix(cr);
  cairo_path_t* path = cairo_copy_path(cr);
  cairo_set_matrix(cr, &held);
  cairo_new_path(cr);
  for (int i = 0; path->status == CAIRO_STATUS_SUCCESS && i < path->num_data; i += path->data[i].header.length) {
    const cairo_path_data_t* d = &path->data[i];
    double p[6] = {};
    for (int k = 1; k < d->header.length && k <= 3; k++) {
      p[2 * k - 2] = d[k].point.x;
      p[2 * k - 1] = d[k].point.y;
      cairo_matrix_transform_point(&back, &p[2 * k - 2], &p[2 * k - 1]);
    }
    switch (d->header.type) {
      case CAIRO_PATH_MOVE_TO: cairo_move_to(cr, p[0], p[1]); break;
      case CAIRO_PATH_LINE_TO: cairo_line_to(cr, p[0], p[1]); break;
      case CAIRO_PATH_CURVE_TO: cairo_curve_to(cr, p[0], p[1], p[2], p[3], p[4], p[5]); break;
      case CAIRO_PATH_CLOSE_PATH: cairo_close_path(cr); break;
    }
  }
  cairo_path_destroy(path);
  cairo_stroke(cr);
  cairo_set_matrix(cr, &m);
}

}  // namespace

void pen_command(Context& c, Args& a, Command cmd) {
  uint32_t word = 0;
  switch (cmd) {
    case Command::pen:
    case Command::fill_pen:
      pen_or_fill(c, a, cmd == Command::pen);
      break;
    case Command::line_width:
      line_width(c, a.number());
      break;
    case Command::line_join: {
      if (!a.opt_any_word(word)) a.fail_next();
      // miter-bevel and unknown words: Cairo's miter, which bevels past the limit.
      c.s.line_join = word == c.sym_joins[1]   ? CAIRO_LINE_JOIN_BEVEL
                      : word == c.sym_joins[2] ? CAIRO_LINE_JOIN_ROUND
                                               : CAIRO_LINE_JOIN_MITER;
      break;
    }
    case Command::line_cap: {
      if (!a.opt_any_word(word)) a.fail_next();
      c.s.line_cap = word == c.sym_caps[1]   ? CAIRO_LINE_CAP_SQUARE
                     : word == c.sym_caps[2] ? CAIRO_LINE_CAP_ROUND
                                             : CAIRO_LINE_CAP_BUTT;
      break;
    }
    case Command::line_pattern:
      line_pattern(c, a);
      break;
    default:
      break;
  }
}

void set_stroke(Context& c) {
  cairo_t* cr = c.cr;
  const DrawState& s = c.s;
  cairo_set_line_width(cr, s.line_width);
  cairo_set_line_join(cr, s.line_join);
  cairo_set_line_cap(cr, s.line_cap);
  // A miter may reach 10 half-widths, which is 5 widths in Cairo's measure.
  cairo_set_miter_limit(cr, 5.0);
  // Cairo strokes a width below 0 as 0, which draws nothing; dashes scaled by such a width would put
  // cr in an error that ends the drawing.
  if (s.dashes.empty() || !(s.line_width > 0)) {
    cairo_set_dash(cr, nullptr, 0, 0);
    return;
  }
  double scaled[64];
  std::vector<double> many;
  double* d = scaled;
  if (s.dashes.size() > std::size(scaled)) {
    many.resize(s.dashes.size());
    d = many.data();
  }
  for (size_t i = 0; i < s.dashes.size(); i++) d[i] = s.dashes[i] * s.line_width;
  cairo_set_dash(cr, d, static_cast<int>(s.dashes.size()), 0);
}

void paint_path(Context& c, bool fill, const Rect* own, bool shadowed) {
  cairo_t* cr = c.cr;
  const DrawState& s = c.s;
  if (c.flat) {
    cairo_new_path(cr);
    return;
  }
  const bool filling = fill && s.fill_kind != kOff, stroking = s.pen_kind != kOff && s.line_width > 0;
  set_stroke(c);
  // Fitted brushes and shadows need the figure's bounds: its own rectangle, or the path's extents
  // widened by the stroke.
  Rect bounds;
  const bool fitted = (filling && s.fill_kind >= kFitted) || (stroking && s.pen_kind >= kFitted);
  if (own) {
    bounds = *own;
  } else if (fitted) {
    s.line_width > 0 ? cairo_stroke_extents(cr, &bounds.x0, &bounds.y0, &bounds.x1, &bounds.y1)
                     : cairo_path_extents(cr, &bounds.x0, &bounds.y0, &bounds.x1, &bounds.y1);
  }
  if (shadowed && s.shadow_on && !c.shadows.empty() && (filling || stroking)) draw_shadows(c, fill, own);
  if (filling) {
    set_brush_source(c, false, bounds);
    cairo_fill_preserve(cr);
  }
  if (stroking) {
    set_brush_source(c, true, bounds);
    stroke_held(cr, s);
  }
  cairo_new_path(cr);
}

}  // namespace zem::gui::draw
