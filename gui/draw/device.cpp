// The drawing device (see device.h).
#include "gui/draw/device.h"

#include <cmath>
#include <numbers>
#include <unordered_set>

#include "services/image/surface.h"

namespace zem::gui::device {

namespace {

// Every target made and not yet released. Only the records are kept here, never the slots that
// point at them: a window that goes without releasing its target leaks a record, nothing worse.
std::unordered_set<WindowTarget*>& targets() {
  // Built on first call, so a target made at any time, even during static initialisation
  // elsewhere, finds the set already constructed.
  static std::unordered_set<WindowTarget*> all;
  return all;
}

// Set only by inject_target_failure; while true, window_target and image_target hand out the
// shared failed surface instead of making real ones.
bool injecting = false;
// One failed surface shared by every injected target: each window target takes its own reference
// on it, image_target hands it out bare, and inject_target_failure(false) drops the reference kept
// here.
cairo_surface_t* injected_surface = nullptr;

// Cairo's own inert surface for a size it cannot make, carrying its error status.
cairo_surface_t* failed_surface() {
  // Made lazily at −1 × −1, a size Cairo refuses, so its status is an error and both usable() and
  // open_target treat it as failed.
  if (injected_surface == nullptr) injected_surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, -1, -1);
  return injected_surface;
}

double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

}  // namespace

// Example: 0x80FF0000 gives r 0, g 0, b 1 and a (255 − 128) / 255 ≈ 0.498; a top byte of 0 is
// fully opaque.
Rgba to_rgba(uint32_t colour) {
  return {static_cast<double>(colour & 0xFF) / 255.0, static_cast<double>((colour >> 8) & 0xFF) / 255.0,
          static_cast<double>((colour >> 16) & 0xFF) / 255.0, static_cast<double>(255 - (colour >> 24)) / 255.0};
}

bool colour_of(const Cell& tuple, uint32_t& colour) {
  if (!tuple.is(TYPE_TUPLE)) return false;
  const uint32_t n = tuple.tuple_count();
  if (n != 3 && n != 4) return false;
  // Packs R, G, B from low byte to high; a 3-byte tuple leaves the top byte 0, which is opaque.
  // Example: (255, 0, 0) packs to 0x0000FF.
  colour = tuple.tuple_at(0) | tuple.tuple_at(1) << 8 | tuple.tuple_at(2) << 16 |
           (n == 4 ? static_cast<uint32_t>(tuple.tuple_at(3)) << 24 : 0u);
  return true;
}

void set_source(cairo_t* cr, uint32_t colour) {
  const Rgba c = to_rgba(colour);
  cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
}

cairo_matrix_t from_row_vector(double m11, double m12, double m21, double m22, double dx, double dy) {
  cairo_matrix_t m;
  cairo_matrix_init(&m, m11, m12, m21, m22, dx, dy);
  return m;
}

// With prepend, b (the new matrix) runs before a, else after it; translate, scale, rotate and skew
// all pass their new matrix as b.
cairo_matrix_t multiply(const cairo_matrix_t& a, const cairo_matrix_t& b, bool prepend) {
  cairo_matrix_t out;
  // cairo_matrix_multiply(out, x, y) applies x first.
  if (prepend)
    cairo_matrix_multiply(&out, &b, &a);
  else
    cairo_matrix_multiply(&out, &a, &b);
  return out;
}

cairo_matrix_t translate(const cairo_matrix_t& m, double x, double y, bool prepend) {
  return multiply(m, from_row_vector(1, 0, 0, 1, x, y), prepend);
}

cairo_matrix_t scale(const cairo_matrix_t& m, double sx, double sy, double cx, double cy, bool prepend) {
  // The offset cx − sx·cx keeps the centre fixed: with sx 2 and cx 10, x 10 maps to 2·10 + (10 −
  // 20) = 10.
  return multiply(m, from_row_vector(sx, 0, 0, sy, cx - sx * cx, cy - sy * cy), prepend);
}

cairo_matrix_t rotate(const cairo_matrix_t& m, double degrees, double cx, double cy, bool prepend) {
  const double a = radians(degrees);
  const double c = std::cos(a), s = std::sin(a);
  // The offsets keep (cx, cy) fixed; at 90 degrees about the origin, (1, 0) maps to about (0, 1),
  // downward on a y-down surface.
  return multiply(m, from_row_vector(c, s, -s, c, cx - c * cx + s * cy, cy - s * cx - c * cy), prepend);
}

cairo_matrix_t skew(const cairo_matrix_t& m, double ax_degrees, double ay_degrees, double cx, double cy,
                    bool prepend) {
  const double tx = std::tan(radians(ax_degrees)), ty = std::tan(radians(ay_degrees));
  // Example: ax 45 gives tx ≈ 1, so with cy 0 the point (0, 10) moves to about (10, 10).
  return multiply(m, from_row_vector(1, ty, tx, 1, -cy * tx, -cx * ty), prepend);
}

bool invertible(const cairo_matrix_t& m) {
  // The determinant is checked for finiteness as well, since finite entries can still overflow to
  // infinity when multiplied.
  const double det = m.xx * m.yy - m.yx * m.xy;
  return std::isfinite(m.xx) && std::isfinite(m.yx) && std::isfinite(m.xy) && std::isfinite(m.yy) &&
         std::isfinite(m.x0) && std::isfinite(m.y0) && det != 0 && std::isfinite(det);
}

Axes axes_of(const cairo_matrix_t& m) {
  // e, h and f, g split the linear part into a rotation-like and a reflection-like half; their
  // lengths give q and r. Example: scaling by 2 and 1 gives e 1.5, f 0.5, g and h 0, so q 1.5 and
  // r 0.5, stretching 2 at most and 1 at least.
  const double e = (m.xx + m.yy) / 2, f = (m.xx - m.yy) / 2, g = (m.yx + m.xy) / 2, h = (m.yx - m.xy) / 2;
  const double a1 = std::atan2(g, f), a2 = std::atan2(h, e);
  return {std::hypot(e, h), std::hypot(f, g), (a2 + a1) / 2, (a2 - a1) / 2};
}

cairo_matrix_t invert(const cairo_matrix_t& m) {
  cairo_matrix_t out = m;
  // cairo_matrix_invert is only tried on a matrix that passes invertible; if Cairo still fails,
  // the input is returned unchanged.
  if (invertible(m) && cairo_matrix_invert(&out) != CAIRO_STATUS_SUCCESS) out = m;
  return out;
}

WindowTarget* window_target(WindowTarget*& slot, int32_t width, int32_t height) {
  // A failed target is made again at the next draw: the failure may not last.
  if (slot && slot->width == width && slot->height == height && usable(slot) && !injecting) return slot;
  // The record is created and registered only once, so later rebuilds replace its surface in place
  // and the set keeps the same pointer.
  if (slot == nullptr) {
    slot = new WindowTarget;
    targets().insert(slot);
  }
  if (slot->surface) cairo_surface_destroy(slot->surface);
  slot->width = width;
  slot->height = height;
  // An injected target takes its own reference, so destroying its surface at the next rebuild or
  // release leaves the shared surface alive.
  slot->surface = injecting ? cairo_surface_reference(failed_surface())
                            : cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  return slot;
}

bool usable(const WindowTarget* target) {
  // Cairo hands back a non-null surface in an error state when it cannot make one, so the status
  // is checked as well as the pointer.
  return target && target->surface && cairo_surface_status(target->surface) == CAIRO_STATUS_SUCCESS;
}

void release_target(WindowTarget*& slot) {
  if (slot == nullptr) return;
  // Taken out of the set before delete, so release_all_targets never reaches a freed record.
  targets().erase(slot);
  if (slot->surface) cairo_surface_destroy(slot->surface);
  delete slot;
  slot = nullptr;
}

void release_all_targets() {
  // The records stay with their windows, emptied: each gets a new surface at its next draw.
  for (WindowTarget* t : targets()) {
    // Only the surface goes; a null surface makes usable() false, so the next window_target call
    // rebuilds it at whatever size is asked.
    if (t->surface) cairo_surface_destroy(t->surface);
    t->surface = nullptr;
  }
}

uint32_t live_targets() {
  uint32_t n = 0;
  // Counts records holding any surface, failed ones included; records emptied by
  // release_all_targets do not count.
  for (const WindowTarget* t : targets()) n += t->surface != nullptr;
  return n;
}

cairo_surface_t* image_target(const Cell& image) {
  // Id 0 means no pixels and gives null; under injection the shared failed surface is returned
  // without a reference of its own, so ownership stays here.
  if (!image.is(TYPE_IMAGE) || image.image_id() == 0) return nullptr;
  if (injecting) return failed_surface();
  return imaging::mark_drawn(image.image_id());
}

void inject_target_failure(bool on) {
  injecting = on;
  // Window targets still holding the failed surface keep their own references until they are
  // rebuilt or released.
  if (!on && injected_surface) {
    cairo_surface_destroy(injected_surface);
    injected_surface = nullptr;
  }
}

}  // namespace zem::gui::device
