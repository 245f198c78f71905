// The drawing device: colours and matrices as Cairo takes them, the backing surfaces that windows are
// drawn into, and the surface of an image drawn on. Cairo, pixman and Pango only, never GTK, so all of
// it runs without a display.
//
// A window's target is an ARGB32 image surface the size of its allocation, made on its first draw
// and kept until the window goes, its size changes or the targets are rebuilt (toggle-GPU). Nothing
// here can be lost the way a graphics device can: a surface either is made or reports its failure
// through cairo_surface_status, and a failed one is never drawn on.
#pragma once

#include <cairo.h>

#include <cmath>
#include <cstdint>

#include "runtime/cell.h"

namespace zem::gui::device {

// ---- Colours ------------------------------------------------------------------------------------
// A colour integer: R in the low byte, then G and B, the transparency byte on top (0 opaque, 255
// invisible), as a tuple of 3 or 4 bytes holds it.
struct Rgba {
  double r = 0, g = 0, b = 0, a = 1;
};
// R, G and B divided by 255; alpha = (255 − transparency) / 255.
Rgba to_rgba(uint32_t colour);
// The colour integer of a tuple of 3 or 4 bytes (a 3-byte tuple is opaque). False for anything else.
bool colour_of(const Cell& tuple, uint32_t& colour);
void set_source(cairo_t* cr, uint32_t colour);

// ---- Matrices -----------------------------------------------------------------------------------
// A row-vector matrix [m11 m12 m21 m22 dx dy] is the cairo_matrix_t {xx m11, yx m12, xy m21, yy m22,
// x0 dx, y0 dy}. "a × b" applies a first. Every operation composes with `m`: with `prepend`, the new
// matrix comes first (new × m: it acts in the space m leaves), else after (m × new).
cairo_matrix_t from_row_vector(double m11, double m12, double m21, double m22, double dx, double dy);
cairo_matrix_t multiply(const cairo_matrix_t& a, const cairo_matrix_t& b, bool prepend);
cairo_matrix_t translate(const cairo_matrix_t& m, double x, double y, bool prepend);
// Scale by (sx, sy) about the centre (cx, cy).
cairo_matrix_t scale(const cairo_matrix_t& m, double sx, double sy, double cx, double cy, bool prepend);
// Rotation by `degrees` (clockwise on a y-down surface) about the centre.
cairo_matrix_t rotate(const cairo_matrix_t& m, double degrees, double cx, double cy, bool prepend);
// Skew by the angles in degrees about the centre: x moves by (y − cy)·tan(ax), y by (x − cx)·tan(ay).
cairo_matrix_t skew(const cairo_matrix_t& m, double ax_degrees, double ay_degrees, double cx, double cy,
                    bool prepend);
// The inverse; a matrix that has none comes back as it is.
cairo_matrix_t invert(const cairo_matrix_t& m);
// True when the matrix maps onto the plane (finite entries, determinant not 0); Cairo refuses any
// other as a transform.
bool invertible(const cairo_matrix_t& m);
// The linear part of a matrix as R(phi) · diag(q + r, q - r) · R(theta) (R(a) = [cos -sin; sin cos]
// acting on column vectors), the closed form of its singular value decomposition: it stretches by
// q + r at most and by |q - r| at least.
struct Axes {
  double q, r, phi, theta;
  double most() const { return q + r; }
  double least() const { return std::abs(q - r); }
};
Axes axes_of(const cairo_matrix_t& m);

// ---- Window targets -----------------------------------------------------------------------------
struct WindowTarget {
  cairo_surface_t* surface = nullptr;  // ARGB32, width × height
  int32_t width = 0, height = 0;
};

// The target of a window kept in its slot: made on first use; its surface made again when the
// allocation's size changed, the last one failed or the targets were released. The answer may hold
// a failed surface (check `usable`).
WindowTarget* window_target(WindowTarget*& slot, int32_t width, int32_t height);
// True when the target's surface can be drawn on.
bool usable(const WindowTarget* target);
// Releases the window's target and empties the slot: the window's owner calls it when the window
// goes (a target not released stays allocated until the process ends).
void release_target(WindowTarget*& slot);
// Releases every window's surface (toggle-GPU); the records stay in their slots and each gets a new
// surface at its window's next draw.
void release_all_targets();
// Targets that hold a surface at present.
uint32_t live_targets();

// ---- Image targets ------------------------------------------------------------------------------
// The working surface of an image, marked drawn (the store goes stale, the device cache no longer
// shows the image). Null when the image has no pixels or Cairo cannot hold its size.
cairo_surface_t* image_target(const Cell& image);

// ---- Test seam ----------------------------------------------------------------------------------
// While on, every target handed out (window or image) is a surface in an error state instead of the
// real one, so the failure path of a pass can be driven on a machine where nothing fails.
void inject_target_failure(bool on);

}  // namespace zem::gui::device
