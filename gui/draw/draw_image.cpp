// The `image` command: an image! drawn at its own size, into a rectangle, or onto a quadrilateral
// through a projective transform (pixman), from the whole image or a cropped part of it.
#include <pixman.h>

#include <algorithm>
#include <cmath>

#include "gui/draw/device.h"
#include "gui/draw/draw_context.h"
#include "services/image/surface.h"

namespace zem::gui::draw {

namespace {

struct SurfaceRelease {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceRelease>;

struct Crop {
  int32_t x = 0, y = 0, w = 0, h = 0;
};

// A copy of the surface, for an image drawn into itself.
Surface copy_of(cairo_surface_t* s) {
  const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  Surface copy(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
  cairo_t* cr = cairo_create(copy.get());
  cairo_set_source_surface(cr, s, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  return copy;
}

// The image's part from (crop.x, crop.y) mapped onto the rectangle at (x, y) of size (dw, dh); a
// negative size mirrors it. The part is a surface of its own, so scaling never samples past it.
void draw_rect(cairo_t* cr, cairo_surface_t* src, const Crop& crop, double x, double y, double dw, double dh) {
  if (dw == 0 || dh == 0) return;
  // Scaled onto its rectangle under a matrix that nearly flattens the plane, the image's matrix
  // can leave what a double holds; Cairo would refuse it and stop drawing altogether. Such an
  // image shows nothing, as under a flat matrix.
  cairo_matrix_t onto;
  cairo_get_matrix(cr, &onto);
  cairo_matrix_translate(&onto, x, y);
  cairo_matrix_scale(&onto, dw / crop.w, dh / crop.h);
  if (!device::invertible(onto)) return;
  Surface part(cairo_surface_create_for_rectangle(src, crop.x, crop.y, crop.w, crop.h));
  cairo_save(cr);
  cairo_set_matrix(cr, &onto);
  cairo_set_source_surface(cr, part.get(), 0, 0);
  cairo_pattern_t* p = cairo_get_source(cr);
  cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
  cairo_pattern_set_filter(p, CAIRO_FILTER_GOOD);
  cairo_rectangle(cr, 0, 0, crop.w, crop.h);
  cairo_fill(cr);
  cairo_restore(cr);
}

// The image's part mapped onto the quadrilateral ul, ur, lr, ll (user space). The matrix S × P × A
// takes the image to the unit square, the unit square onto the quadrilateral's projective frame, and
// that onto the plane; composed with the user transform and inverted it tells pixman, for each
// pixel of the device, where to sample the image. The result is painted through Cairo so the clip
// holds.
void draw_quad(cairo_t* cr, cairo_surface_t* src, const Crop& crop, const Point q[4]) {
  pixman_f_transform_t h{}, ctm{}, d{}, inv{};
  if (!perspective(crop.w, crop.h, q, h.m)) return;
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  ctm.m[0][0] = m.xx, ctm.m[0][1] = m.xy, ctm.m[0][2] = m.x0;
  ctm.m[1][0] = m.yx, ctm.m[1][1] = m.yy, ctm.m[1][2] = m.y0;
  ctm.m[2][2] = 1;
  pixman_f_transform_multiply(&d, &ctm, &h);

  // The device pixels the quadrilateral covers, cut to the target.
  cairo_surface_t* target = cairo_get_target(cr);
  double x0 = cairo_image_surface_get_width(target), y0 = cairo_image_surface_get_height(target);
  double x1 = 0, y1 = 0;
  for (int i = 0; i < 4; i++) {
    double x = q[i].x, y = q[i].y;
    cairo_user_to_device(cr, &x, &y);
    x0 = std::min(x0, std::floor(x)), y0 = std::min(y0, std::floor(y));
    x1 = std::max(x1, std::ceil(x)), y1 = std::max(y1, std::ceil(y));
  }
  x0 = std::max(x0, 0.0), y0 = std::max(y0, 0.0);
  x1 = std::min(x1, static_cast<double>(cairo_image_surface_get_width(target)));
  y1 = std::min(y1, static_cast<double>(cairo_image_surface_get_height(target)));
  if (x1 <= x0 || y1 <= y0) return;
  const int bw = static_cast<int>(x1 - x0), bh = static_cast<int>(y1 - y0);

  // Device pixel (i, j) of the patch is (i + x0, j + y0) on the target.
  pixman_f_transform_t shift{};
  shift.m[0][0] = shift.m[1][1] = shift.m[2][2] = 1;
  shift.m[0][2] = x0, shift.m[1][2] = y0;
  if (!pixman_f_transform_invert(&inv, &d)) return;
  pixman_f_transform_multiply(&inv, &inv, &shift);
  pixman_transform_t fixed;
  if (!pixman_transform_from_pixman_f_transform(&fixed, &inv)) return;

  Surface patch(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, bw, bh));
  if (cairo_surface_status(patch.get()) != CAIRO_STATUS_SUCCESS) return;
  cairo_surface_flush(src);
  const int src_stride = cairo_image_surface_get_stride(src);
  auto* src_bits = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(src) +
                                               static_cast<ptrdiff_t>(crop.y) * src_stride) + crop.x;
  pixman_image_t* from = pixman_image_create_bits(PIXMAN_a8r8g8b8, crop.w, crop.h, src_bits, src_stride);
  pixman_image_t* to = pixman_image_create_bits(PIXMAN_a8r8g8b8, bw, bh,
                                                reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(patch.get())),
                                                cairo_image_surface_get_stride(patch.get()));
  if (from && to) {
    pixman_image_set_transform(from, &fixed);
    pixman_image_set_filter(from, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    // Samples past the image's edge repeat the edge, so that the edges keep their colour; the
    // quadrilateral's outline (the clip below) bounds what is painted.
    pixman_image_set_repeat(from, PIXMAN_REPEAT_PAD);
    pixman_image_composite32(PIXMAN_OP_OVER, from, nullptr, to, 0, 0, 0, 0, 0, 0, bw, bh);
  }
  if (from) pixman_image_unref(from);
  if (to) pixman_image_unref(to);
  cairo_surface_mark_dirty(patch.get());

  cairo_save(cr);
  cairo_move_to(cr, q[0].x, q[0].y);
  for (int i = 1; i < 4; i++) cairo_line_to(cr, q[i].x, q[i].y);
  cairo_close_path(cr);
  cairo_clip(cr);
  cairo_identity_matrix(cr);
  cairo_set_source_surface(cr, patch.get(), x0, y0);
  cairo_paint(cr);
  cairo_restore(cr);
}

}  // namespace

bool perspective(double w, double h, const Point q[4], double out[3][3]) {
  const double ux = q[1].x - q[0].x, uy = q[1].y - q[0].y;
  const double vx = q[3].x - q[0].x, vy = q[3].y - q[0].y;
  const double dx = q[2].x - q[0].x, dy = q[2].y - q[0].y;
  const double det = ux * vy - uy * vx;
  if (std::abs(det) < 1e-12) return false;
  // (a, b): the lower-right corner in the frame of u and v.
  const double a = (dx * vy - dy * vx) / det, b = (ux * dy - uy * dx) / det;
  const double s = a + b - 1;
  if (std::abs(s) < 1e-12) return false;
  const double m11 = a / s, m22 = b / s, m14 = m11 - 1, m24 = m22 - 1;
  // Column-vector forms (pixman's): the transpose of each row-vector matrix.
  pixman_f_transform_t st{}, pt{}, at{}, r{};
  st.m[0][0] = 1.0 / w, st.m[1][1] = 1.0 / h, st.m[2][2] = 1;
  pt.m[0][0] = m11, pt.m[1][1] = m22, pt.m[2][0] = m14, pt.m[2][1] = m24, pt.m[2][2] = 1;
  at.m[0][0] = ux, at.m[0][1] = vx, at.m[0][2] = q[0].x;
  at.m[1][0] = uy, at.m[1][1] = vy, at.m[1][2] = q[0].y;
  at.m[2][2] = 1;
  pixman_f_transform_multiply(&r, &pt, &st);
  pixman_f_transform_multiply(&r, &at, &r);
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) out[i][j] = r.m[i][j];
  return true;
}

void image_command(Context& c, Args& a) {
  Cell img;
  const uint32_t at = a.pos() + 1;
  if (!a.opt_image(img)) a.fail_next();
  Point pts[4];
  int n = 0;
  while (n < 4 && a.opt_point(pts[n])) n++;
  uint32_t colour = 0;
  a.opt_colour(colour);  // accepted, no effect
  Crop crop{0, 0, static_cast<int32_t>(img.image_width()), static_cast<int32_t>(img.image_height())};
  if (!a.opt_word(c.sym_border) && a.opt_word(c.sym_crop)) {
    const Point o = a.point(), size = a.point();
    // The corners sorted, then cut to the image.
    const double x0 = std::max(0.0, std::min(o.x, o.x + size.x)), y0 = std::max(0.0, std::min(o.y, o.y + size.y));
    const double x1 = std::min<double>(crop.w, std::max(o.x, o.x + size.x));
    const double y1 = std::min<double>(crop.h, std::max(o.y, o.y + size.y));
    crop = {static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(std::max(0.0, x1 - x0)),
            static_cast<int32_t>(std::max(0.0, y1 - y0))};
  }
  if (img.image_id() == 0 || crop.w <= 0 || crop.h <= 0 || c.flat) return;

  cairo_surface_t* src = imaging::working_surface(img.image_id());
  if (src == nullptr) fail_at(c, a.source(), at, Err::internal_no_memory);
  Surface copy;
  if (!c.image.is(TYPE_NONE_ID) && c.image.image_id() == img.image_id()) {
    copy = copy_of(src);  // drawn into itself: read from what it was before this command
    src = copy.get();
  }
  const double w = crop.w, h = crop.h;
  switch (n) {
    case 0:
      draw_rect(c.cr, src, crop, 0, 0, w, h);
      break;
    case 1:
      draw_rect(c.cr, src, crop, pts[0].x, pts[0].y, w, h);
      break;
    case 2:
      draw_rect(c.cr, src, crop, pts[0].x, pts[0].y, pts[1].x - pts[0].x, pts[1].y - pts[0].y);
      break;
    default:
      if (n == 3) pts[3] = {pts[0].x, pts[2].y};
      // Corners that form the plain rectangle draw as the two-point form does.
      if (pts[0].y == pts[1].y && pts[1].x == pts[2].x && pts[2].y == pts[3].y && pts[3].x == pts[0].x)
        draw_rect(c.cr, src, crop, pts[0].x, pts[0].y, pts[2].x - pts[0].x, pts[2].y - pts[0].y);
      else
        draw_quad(c.cr, src, crop, pts);
      break;
  }
}

}  // namespace zem::gui::draw
