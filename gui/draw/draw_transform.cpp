// The commands that change where and how much is drawn: the transforms, `matrix` and its kin,
// `push`, `clip`, `anti-alias`; and `shape` and `shadow`, whose drawing is in draw_shape.cpp and
// draw_shadow.cpp.
#include <algorithm>
#include <cmath>

#include "datatypes/block.h"
#include "gui/draw/device.h"
#include "gui/draw/draw_context.h"

namespace zem::gui::draw {

namespace {

cairo_matrix_t identity() {
  cairo_matrix_t m;
  cairo_matrix_init_identity(&m);
  return m;
}

// Which matrix a transform acts on: user space, or a brush's own (only a brush that is not a solid
// colour has one; for a solid pen or fill the transform does nothing).
cairo_matrix_t* target_matrix(Context& c, int target) {
  if (target == 1) return c.s.pen_kind > kSolid ? &c.s.pen_matrix : nullptr;
  if (target == 2) return c.s.fill_kind > kSolid ? &c.s.fill_matrix : nullptr;
  return &c.s.matrix;
}

// Composes the elementary matrix `e` with the target's: new × current while matrix-prepend is on.
void compose(Context& c, int target, const cairo_matrix_t& e) {
  cairo_matrix_t* m = target_matrix(c, target);
  if (m == nullptr) return;
  *m = device::multiply(*m, e, c.matrix_prepend);
  if (target == 0) apply_matrix(c);
}

// A transform followed by a block holds only inside the block.
void transform_then(Context& c, Args& a, int target, const cairo_matrix_t& e) {
  Cell nested;
  if (!a.opt_block(nested)) {
    compose(c, target, e);
    return;
  }
  SavedState saved(c);
  compose(c, target, e);
  parse(c, nested);
}

void push_clip_rect(Context& c, Point p1, Point p2) {
  cairo_save(c.cr);
  c.clip_depth++;
  // Nothing shows through a clip that the transform flattens: an empty rectangle stands for it.
  if (c.flat)
    cairo_rectangle(c.cr, 0, 0, 0, 0);
  else
    rectangle(c.cr, std::min(p1.x, p2.x), std::min(p1.y, p2.y), std::abs(p2.x - p1.x), std::abs(p2.y - p1.y));
  cairo_clip(c.cr);
}

// A shape block as a clip: the area its path encloses, by the winding rule.
void push_clip_shape(Context& c, const Cell& shape) {
  shape_path(c, shape);
  if (c.flat) cairo_new_path(c.cr);
  cairo_save(c.cr);
  c.clip_depth++;
  cairo_set_fill_rule(c.cr, CAIRO_FILL_RULE_WINDING);
  cairo_clip(c.cr);
  cairo_set_fill_rule(c.cr, CAIRO_FILL_RULE_EVEN_ODD);
}

void clip(Context& c, Args& a) {
  Point p1, p2;
  Cell shape;
  const bool rect = a.opt_point(p1);
  if (rect)
    p2 = a.point();
  else
    shape = a.block();
  // The modes are accepted; every clip narrows the one in force.
  for (uint32_t mode : c.sym_clip_modes)
    if (a.opt_word(mode)) break;
  Cell nested;
  const bool scoped = a.opt_block(nested);
  auto push = [&] { rect ? push_clip_rect(c, p1, p2) : push_clip_shape(c, shape); };
  if (!scoped) {
    push();
    return;
  }
  SavedState saved(c);
  push();
  parse(c, nested);
}

void matrix(Context& c, Args& a) {
  const int target = a.opt_brush_target();
  const uint32_t at = a.pos() + 1;
  const Cell spec = a.block();
  double m[6];
  const uint32_t head = spec.head_index();
  const uint32_t n = block::buffer_length(spec.node()) > head ? block::buffer_length(spec.node()) - head : 0;
  bool ok = n == 6;
  for (uint32_t i = 0; ok && i < 6; i++) {
    const Cell& v = *block::cell_at_index(spec, head + i);
    ok = (v.is(TYPE_INTEGER) || v.is(TYPE_FLOAT)) && std::isfinite(m[i] = v.is(TYPE_INTEGER) ? v.int_value() : v.float_value());
  }
  if (!ok) fail_at(c, a.source(), at);
  compose(c, target, device::from_row_vector(m[0], m[1], m[2], m[3], m[4], m[5]));
}

// `shadow` off | point [integer [integer]] [colour [inset]]: the first one after `off` starts a new
// list, the next ones add to it.
void shadow(Context& c, Args& a) {
  if (a.opt_word(c.sym_off)) {
    c.s.shadow_on = false;
    c.shadows.clear();
    return;
  }
  ShadowSpec spec;
  const Point offset = a.point();
  spec.x = offset.x, spec.y = offset.y;
  int32_t blur = 0, spread = 0;
  if (a.opt_integer(blur)) a.opt_integer(spread);
  spec.blur = std::max(0, blur), spec.spread = spread;
  if (a.opt_colour(spec.colour)) spec.inset = a.opt_word(c.sym_inset);
  if (!c.s.shadow_on) c.shadows.clear();
  c.shadows.push_back(spec);
  c.s.shadow_on = true;
}

}  // namespace

void transform_command(Context& c, Args& a, Command cmd) {
  switch (cmd) {
    case Command::anti_alias: {
      uint32_t mode = 0;
      if (!a.opt_any_word(mode)) a.fail_next();
      c.s.antialias = mode == c.sym_off ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_DEFAULT;
      cairo_set_antialias(c.cr, c.s.antialias);
      break;
    }
    case Command::rotate: {
      const int target = a.opt_brush_target();
      const double angle = a.number();
      Point centre;
      a.opt_point(centre);
      transform_then(c, a, target, device::rotate(identity(), angle, centre.x, centre.y, false));
      break;
    }
    case Command::scale: {
      const int target = a.opt_brush_target();
      const double sx = a.scale(), sy = a.scale();
      Point centre;
      a.opt_point(centre);
      transform_then(c, a, target, device::scale(identity(), sx, sy, centre.x, centre.y, false));
      break;
    }
    case Command::translate: {
      const int target = a.opt_brush_target();
      const Point by = a.point();
      transform_then(c, a, target, device::translate(identity(), by.x, by.y, false));
      break;
    }
    case Command::skew: {
      const int target = a.opt_brush_target();
      const double ax = a.number();
      double ay = 0;
      a.opt_number(ay);
      Point centre;
      a.opt_point(centre);
      transform_then(c, a, target, device::skew(identity(), ax, ay, centre.x, centre.y, false));
      break;
    }
    case Command::transform: {
      // Rotation about the centre, then the scale, then the translation, as one matrix.
      const int target = a.opt_brush_target();
      Point centre;
      a.opt_point(centre);
      const double angle = a.number();
      const double sx = a.scale(), sy = a.scale();
      const Point by = a.point();
      cairo_matrix_t e = device::rotate(identity(), angle, centre.x, centre.y, false);
      e = device::scale(e, sx, sy, 0, 0, false);
      e = device::translate(e, by.x, by.y, false);
      transform_then(c, a, target, e);
      break;
    }
    case Command::push: {
      const Cell nested = a.block();
      SavedState saved(c);
      parse(c, nested);
      break;
    }
    case Command::matrix:
      matrix(c, a);
      break;
    case Command::reset_matrix: {
      const int target = a.opt_brush_target();
      if (cairo_matrix_t* m = target_matrix(c, target)) {
        *m = identity();
        if (target == 0) apply_matrix(c);
      }
      break;
    }
    case Command::invert_matrix: {
      const int target = a.opt_brush_target();
      if (cairo_matrix_t* m = target_matrix(c, target)) {
        *m = device::invert(*m);
        if (target == 0) apply_matrix(c);
      }
      break;
    }
    case Command::clip:
      clip(c, a);
      break;
    case Command::shape:
      shape_path(c, a.block());
      paint_path(c, true);
      break;
    case Command::shadow:
      shadow(c, a);
      break;
    default:
      break;
  }
}

}  // namespace zem::gui::draw
