// Drop shadows of `box`, `circle`, `ellipse` and `arc`: for each shadow in force, the figure is
// drawn off-screen with its own brushes, spread by scaling it about its bounds, its alpha blurred
// with a Gaussian of σ = blur / 1.8799711, and painted in the shadow's colour at the offset, before
// the figure itself.
//
// The work is done in device pixels, so a figure under a transform casts the shadow the transform
// gives it; offset, blur and spread are user units carried through the transform.
#include <algorithm>
#include <cmath>
#include <vector>

#include "gui/draw/device.h"
#include "gui/draw/draw_context.h"

namespace zem::gui::draw {

namespace {

struct SurfaceRelease {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceRelease>;

constexpr double kBlurToSigma = 1.8799711;
constexpr double kFullResolutionSigma = 8;  // device pixels

// One pass of a normalised Gaussian along rows (`step` 1) or columns (`step` = width), zero beyond
// the edges.
void gaussian_pass(std::vector<float>& v, int w, int h, bool rows, const std::vector<float>& k) {
  const int r = static_cast<int>(k.size() / 2);
  const int n = rows ? w : h, lines = rows ? h : w;
  const size_t step = rows ? 1 : static_cast<size_t>(w), line_step = rows ? static_cast<size_t>(w) : 1;
  std::vector<float> in(static_cast<size_t>(n));
  for (int l = 0; l < lines; l++) {
    float* base = v.data() + l * line_step;
    for (int i = 0; i < n; i++) in[i] = base[i * step];
    for (int i = 0; i < n; i++) {
      float sum = 0;
      const int lo = std::max(0, i - r), hi = std::min(n - 1, i + r);
      for (int j = lo; j <= hi; j++) sum += in[j] * k[j - i + r];
      base[i * step] = sum;
    }
  }
}

void blur(std::vector<float>& alpha, int w, int h, double sigma) {
  if (sigma < 0.1) return;
  const int r = static_cast<int>(std::ceil(3 * sigma));
  std::vector<float> k(static_cast<size_t>(2 * r + 1));
  double total = 0;
  for (int i = -r; i <= r; i++) total += k[i + r] = static_cast<float>(std::exp(-i * i / (2 * sigma * sigma)));
  for (float& x : k) x = static_cast<float>(x / total);
  gaussian_pass(alpha, w, h, true, k);
  gaussian_pass(alpha, w, h, false, k);
}

// The device rectangle a pass can show: the target's own extent within the clip. A window's
// surface tells no extent of its own; its clip is the face, so a figure far larger than the face
// is blurred no further than the face shows.
struct Extent {
  double x0, y0, x1, y1;
};
Extent target_extent(cairo_t* cr) {
  cairo_surface_t* t = cairo_get_target(cr);
  cairo_rectangle_t r{0, 0, 0, 0};
  if (cairo_surface_get_type(t) == CAIRO_SURFACE_TYPE_IMAGE) {
    r.width = cairo_image_surface_get_width(t), r.height = cairo_image_surface_get_height(t);
  } else if (!cairo_recording_surface_get_extents(t, &r)) {
    r.width = r.height = 1 << 14;
  }
  Extent e{r.x, r.y, r.x + r.width, r.y + r.height};
  cairo_save(cr);
  cairo_identity_matrix(cr);
  double cx0, cy0, cx1, cy1;
  cairo_clip_extents(cr, &cx0, &cy0, &cx1, &cy1);
  cairo_restore(cr);
  e.x0 = std::max(e.x0, cx0), e.y0 = std::max(e.y0, cy0), e.x1 = std::min(e.x1, cx1), e.y1 = std::min(e.y1, cy1);
  return e;
}

}  // namespace

void draw_shadows(Context& c, bool fill, const Rect* own) {
  cairo_t* cr = c.cr;
  const DrawState& s = c.s;
  const bool filling = fill && s.fill_kind != kOff, stroking = s.pen_kind != kOff && s.line_width > 0;
  // The user bounds of what the figure paints, then the device rectangle around them.
  double ux0 = 0, uy0 = 0, ux1 = 0, uy1 = 0;
  if (stroking) {
    set_stroke(c);
    cairo_stroke_extents(cr, &ux0, &uy0, &ux1, &uy1);
  }
  if (filling) {
    double fx0, fy0, fx1, fy1;
    cairo_fill_extents(cr, &fx0, &fy0, &fx1, &fy1);
    if (!stroking) ux0 = fx0, uy0 = fy0, ux1 = fx1, uy1 = fy1;
    ux0 = std::min(ux0, fx0), uy0 = std::min(uy0, fy0), ux1 = std::max(ux1, fx1), uy1 = std::max(uy1, fy1);
  }
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (double cx : {ux0, ux1})
    for (double cy : {uy0, uy1}) {
      double x = cx, y = cy;
      cairo_user_to_device(cr, &x, &y);
      x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
  x0 = std::floor(x0), y0 = std::floor(y0), x1 = std::ceil(x1), y1 = std::ceil(y1);
  const double w = x1 - x0, h = y1 - y0;
  if (!(w > 0 && h > 0)) return;

  cairo_matrix_t ctm;
  cairo_get_matrix(cr, &ctm);
  const double unit = std::sqrt(std::abs(ctm.xx * ctm.yy - ctm.xy * ctm.yx));  // device pixels per user unit
  const Extent target = target_extent(cr);
  cairo_path_t* path = cairo_copy_path(cr);

  for (const ShadowSpec& spec : c.shadows) {
    const double spread = spec.spread * unit, sigma = spec.blur / kBlurToSigma * unit;
    const double sw = w + 2 * spread, sh = h + 2 * spread;
    if (!(sw > 0 && sh > 0)) continue;
    double dx = spec.x, dy = spec.y;
    cairo_user_to_device_distance(cr, &dx, &dy);
    // Where the spread figure lands, and the part of the target its blur can reach.
    const double ox = x0 - spread + dx, oy = y0 - spread + dy;
    const double margin = std::ceil(3 * sigma) + 1;
    const double rx0 = std::floor(std::max(ox - margin, target.x0 - margin));
    const double ry0 = std::floor(std::max(oy - margin, target.y0 - margin));
    const double rx1 = std::ceil(std::min(ox + sw + margin, target.x1 + margin));
    const double ry1 = std::ceil(std::min(oy + sh + margin, target.y1 + margin));
    if (rx1 <= rx0 || ry1 <= ry0) continue;
    // A wide blur is worked at a lower resolution, where its σ stays small, and scaled back up.
    const double k = sigma > kFullResolutionSigma ? sigma / kFullResolutionSigma : 1;
    const int bw = static_cast<int>(std::ceil((rx1 - rx0) / k)), bh = static_cast<int>(std::ceil((ry1 - ry0) / k));

    Surface figure(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, bw, bh));
    if (cairo_surface_status(figure.get()) != CAIRO_STATUS_SUCCESS) continue;
    cairo_t* off = cairo_create(figure.get());
    // Device point d of the figure goes to ((d − corner) · scale + landing − region) / k.
    cairo_matrix_t place, m;
    cairo_matrix_init_scale(&place, 1 / k, 1 / k);
    cairo_matrix_translate(&place, ox - rx0, oy - ry0);
    cairo_matrix_scale(&place, sw / w, sh / h);
    cairo_matrix_translate(&place, -x0, -y0);
    cairo_matrix_multiply(&m, &ctm, &place);
    cairo_set_matrix(off, &m);
    cairo_set_fill_rule(off, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_set_antialias(off, s.antialias);
    cairo_append_path(off, path);
    c.cr = off;
    paint_path(c, fill, own, false);
    c.cr = cr;
    cairo_destroy(off);
    cairo_surface_flush(figure.get());

    const unsigned char* px = cairo_image_surface_get_data(figure.get());
    const int stride = cairo_image_surface_get_stride(figure.get());
    std::vector<float> alpha(static_cast<size_t>(bw) * bh);
    for (int y = 0; y < bh; y++)
      for (int x = 0; x < bw; x++)
        alpha[static_cast<size_t>(y) * bw + x] = static_cast<float>(reinterpret_cast<const uint32_t*>(px + y * stride)[x] >> 24);
    blur(alpha, bw, bh, sigma / k);

    Surface mask(cairo_image_surface_create(CAIRO_FORMAT_A8, bw, bh));
    unsigned char* mp = cairo_image_surface_get_data(mask.get());
    const int mstride = cairo_image_surface_get_stride(mask.get());
    for (int y = 0; y < bh; y++)
      for (int x = 0; x < bw; x++)
        mp[y * mstride + x] = static_cast<unsigned char>(std::clamp(std::lround(alpha[static_cast<size_t>(y) * bw + x]), 0L, 255L));
    cairo_surface_mark_dirty(mask.get());

    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_translate(cr, rx0, ry0);
    cairo_scale(cr, k, k);
    device::set_source(cr, spec.colour);
    cairo_mask_surface(cr, mask.get(), 0, 0);
    cairo_restore(cr);
  }
  cairo_path_destroy(path);
}

}  // namespace zem::gui::draw
