// The elliptic arc of the shape sub-dialect, from its end points to its centre: exposed for tests.
#pragma once

namespace zem::gui::draw {

// The arc from (x1, y1) to (x2, y2) on the ellipse of radii rx, ry turned by `degrees`, in centre
// form. Radii too small to reach are scaled up until they just do.
struct CentreArc {
  enum Form { none, line, arc } form = none;  // equal end points: nothing; a zero radius: a line
  double cx = 0, cy = 0, rx = 0, ry = 0;
  double phi = 0;            // radians
  double start = 0, sweep = 0;  // radians; the sweep is positive clockwise (y down)
};
CentreArc centre_arc(double x1, double y1, double x2, double y2, double rx, double ry, double degrees, bool large,
                     bool sweep);

}  // namespace zem::gui::draw
