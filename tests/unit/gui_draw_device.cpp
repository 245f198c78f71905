// The drawing device: colour integers to RGBA, the matrix operations against python3's arithmetic
// on row-vector matrices, window targets made on first use and rebuilt, and image targets.
#include "gui/draw/device.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "datatypes/image.h"
#include "datatypes/tuple.h"
#include "datatypes/stack.h"
#include "services/image/surface.h"
#include "tests/unit/memory_fixture.h"

namespace zem {
namespace {

using gui::device::Rgba;

// Debian's python3, not a slower shim found first on PATH.
std::string python() { return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

TEST(DrawDevice, ColourIntegersFromTuples) {
  struct Case {
    std::vector<uint8_t> bytes;
    Rgba want;
  } cases[] = {
      {{255, 0, 0}, {1, 0, 0, 1}},
      {{0, 128, 255}, {0, 128 / 255.0, 1, 1}},
      {{10, 20, 30, 0}, {10 / 255.0, 20 / 255.0, 30 / 255.0, 1}},
      {{10, 20, 30, 255}, {10 / 255.0, 20 / 255.0, 30 / 255.0, 0}},
      {{1, 2, 3, 51}, {1 / 255.0, 2 / 255.0, 3 / 255.0, 204 / 255.0}},
  };
  for (const Case& c : cases) {
    uint32_t colour = 0;
    const Cell t = tuple::make(static_cast<uint32_t>(c.bytes.size()), c.bytes.data());
    ASSERT_TRUE(gui::device::colour_of(t, colour));
    const Rgba got = gui::device::to_rgba(colour);
    EXPECT_DOUBLE_EQ(got.r, c.want.r);
    EXPECT_DOUBLE_EQ(got.g, c.want.g);
    EXPECT_DOUBLE_EQ(got.b, c.want.b);
    EXPECT_DOUBLE_EQ(got.a, c.want.a);
  }
  // Tuples of other lengths and other values are no colours.
  const uint8_t five[] = {1, 2, 3, 4, 5};
  uint32_t colour = 0;
  EXPECT_FALSE(gui::device::colour_of(tuple::make(5, five), colour));
  Cell integer{};
  integer.set_header(TYPE_INTEGER);
  EXPECT_FALSE(gui::device::colour_of(integer, colour));
}

// Each row: our matrix and a python3 expression over row-vector 3x3 matrices that must give it.
TEST(DrawDevice, MatrixOperationsAgreeWithPython) {
  namespace d = gui::device;
  const cairo_matrix_t a = d::from_row_vector(2, 0.5, -1, 3, 10, 20);
  const cairo_matrix_t b = d::from_row_vector(0.5, 0, 0, 0.25, -4, 7);
  struct Row {
    cairo_matrix_t got;
    std::string python;
  } rows[] = {
      {d::multiply(a, b, false), "mul(A, B)"},
      {d::multiply(a, b, true), "mul(B, A)"},
      {d::translate(a, 5, -3, true), "mul(T(5, -3), A)"},
      {d::translate(a, 5, -3, false), "mul(A, T(5, -3))"},
      {d::scale(a, 2, 0.5, 10, 20, true), "mul(mul(mul(T(-10, -20), S(2, 0.5)), T(10, 20)), A)"},
      {d::rotate(a, 30, 0, 0, true), "mul(R(30), A)"},
      {d::rotate(a, -45, 15, 25, true), "mul(mul(mul(T(-15, -25), R(-45)), T(15, 25)), A)"},
      {d::rotate(a, 90, 15, 25, false), "mul(A, mul(mul(T(-15, -25), R(90)), T(15, 25)))"},
      {d::skew(a, 20, 0, 0, 0, true), "mul(K(20, 0), A)"},
      {d::skew(a, 10, -35, 8, 12, true), "mul(mul(mul(T(-8, -12), K(10, -35)), T(8, 12)), A)"},
      {d::invert(a), "inv(A)"},
      // A flattening matrix has no inverse and stays as it is.
      {d::invert(d::from_row_vector(1, 2, 2, 4, 5, 6)), "[[1, 2, 0], [2, 4, 0], [5, 6, 1]]"},
  };
  std::ostringstream py;
  py << "import math\n"
        "def mul(p, q): return [[sum(p[i][k] * q[k][j] for k in range(3)) for j in range(3)] for i in range(3)]\n"
        "def T(x, y): return [[1, 0, 0], [0, 1, 0], [x, y, 1]]\n"
        "def S(x, y): return [[x, 0, 0], [0, y, 0], [0, 0, 1]]\n"
        "def R(g):\n"
        "  r = math.radians(g); return [[math.cos(r), math.sin(r), 0], [-math.sin(r), math.cos(r), 0], [0, 0, 1]]\n"
        "def K(gx, gy): return [[1, math.tan(math.radians(gy)), 0], [math.tan(math.radians(gx)), 1, 0], [0, 0, 1]]\n"
        "def inv(m):\n"
        "  a, b, c, d, e, f = m[0][0], m[0][1], m[1][0], m[1][1], m[2][0], m[2][1]\n"
        "  det = a * d - b * c\n"
        "  return [[d / det, -b / det, 0], [-c / det, a / det, 0], [(c * f - d * e) / det, (b * e - a * f) / det, 1]]\n"
        "A = [[2, 0.5, 0], [-1, 3, 0], [10, 20, 1]]\n"
        "B = [[0.5, 0, 0], [0, 0.25, 0], [-4, 7, 1]]\n";
  for (const Row& r : rows) py << "m = " << r.python << "; print(' '.join(repr(float(v)) for v in "
                               << "(m[0][0], m[0][1], m[1][0], m[1][1], m[2][0], m[2][1])))\n";
  const std::string file = ::testing::TempDir() + "draw_matrix.py";
  FILE* f = std::fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs(py.str().c_str(), f);
  std::fclose(f);
  FILE* p = popen((python() + " " + file).c_str(), "r");
  ASSERT_NE(p, nullptr);
  for (const Row& r : rows) {
    double want[6] = {};
    ASSERT_EQ(std::fscanf(p, "%lf %lf %lf %lf %lf %lf", &want[0], &want[1], &want[2], &want[3], &want[4], &want[5]), 6)
        << r.python;
    const double got[6] = {r.got.xx, r.got.yx, r.got.xy, r.got.yy, r.got.x0, r.got.y0};
    for (int i = 0; i < 6; i++) EXPECT_NEAR(got[i], want[i], 1e-9) << r.python << " entry " << i;
  }
  EXPECT_EQ(pclose(p), 0);
}

TEST(DrawDevice, WindowTargetsAreMadeOnFirstUseAndRebuilt) {
  namespace d = gui::device;
  d::WindowTarget* one = nullptr;
  d::WindowTarget* two = nullptr;
  EXPECT_EQ(d::live_targets(), 0u);
  d::WindowTarget* t = d::window_target(one, 30, 20);
  ASSERT_TRUE(d::usable(t));
  EXPECT_EQ(one, t);
  EXPECT_EQ(cairo_image_surface_get_width(t->surface), 30);
  EXPECT_EQ(cairo_image_surface_get_format(t->surface), CAIRO_FORMAT_ARGB32);
  EXPECT_EQ(d::window_target(one, 30, 20), t);  // kept while the size holds
  d::WindowTarget* bigger = d::window_target(one, 31, 20);
  EXPECT_EQ(cairo_image_surface_get_width(bigger->surface), 31);
  d::window_target(two, 5, 5);
  EXPECT_EQ(d::live_targets(), 2u);
  // toggle-GPU: every surface goes; the next draw makes a new one in the same slot.
  d::release_all_targets();
  EXPECT_FALSE(d::usable(one));
  EXPECT_FALSE(d::usable(two));
  EXPECT_EQ(d::live_targets(), 0u);
  EXPECT_TRUE(d::usable(d::window_target(two, 5, 5)));
  d::release_target(two);
  EXPECT_EQ(two, nullptr);
  // A size Cairo cannot make gives a failed target, never drawn on.
  d::WindowTarget* huge = d::window_target(one, 40000, 10);
  EXPECT_FALSE(d::usable(huge));
  d::release_target(one);
  EXPECT_EQ(one, nullptr);
  // The test seam hands out failed targets whatever the size.
  d::inject_target_failure(true);
  EXPECT_FALSE(d::usable(d::window_target(one, 10, 10)));
  d::inject_target_failure(false);
  EXPECT_TRUE(d::usable(d::window_target(one, 10, 10)));
  d::release_target(one);
}

class DrawDeviceImage : public testing::RuntimeTest<StartLayer::evaluator> {};

TEST_F(DrawDeviceImage, AnImageTargetIsTheWorkingSurfaceMarkedDrawn) {
  const imaging::ImageId id = imaging::make_image(4, 3, nullptr, 0, nullptr, 0, imaging::Colour{255, 0, 0, 255});
  const Cell img = image::make_cell(id, 4, 3);
  stack::push_value(img);
  cairo_surface_t* s = gui::device::image_target(img);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s, imaging::working_surface(id));
  EXPECT_NE(imaging::record(id)->flags & imaging::kDrawnOn, 0u);
  // An image without pixels has no target; the seam gives a failed one.
  EXPECT_EQ(gui::device::image_target(image::make_cell(0, 0, 0)), nullptr);
  gui::device::inject_target_failure(true);
  EXPECT_NE(cairo_surface_status(gui::device::image_target(img)), CAIRO_STATUS_SUCCESS);
  gui::device::inject_target_failure(false);
}

}  // namespace
}  // namespace zem
