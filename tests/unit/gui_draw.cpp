// The draw engine's pass: blocks that must draw alike, draw errors and where they point, the error
// path with and without catch, quiet mode, set-words, blocks that contain themselves, change handlers
// that run during a pass, failed targets, window passes, images, and text against pango-view.
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "datatypes/image.h"
#include "gui/draw/device.h"
#include "gui/draw/draw_context.h"
#include "tests/unit/gui_draw_fixture.h"
#include "tests/unit/support_capture.h"

namespace zem::test {
namespace {

class Draw : public DrawTest {
 protected:
  static bool all_white(const Pixels& p) { return count_colour(p, 0xFFFFFF) == static_cast<long>(p.px.size()); }
};

// Each pair draws the same pixels.
TEST_F(Draw, EquivalentBlocksDrawAlike) {
  struct Pair {
    const char* a;
    const char* b;
  } pairs[] = {
      {"fill-pen red box 30x30 5x5", "fill-pen red box 5x5 30x30"},
      {"fill-pen red box 5x5 30x30 0", "fill-pen red box 5x5 30x30"},
      {"fill-pen red box 5x5 30x30 200", "fill-pen red box 5x5 30x30 12.5"},  // radii cut to half a side
      {"spline 5x5 30x33", "line 5x5 30x33"},
      {"clip 3x3 20x20 xor [fill-pen red box 0x0 40x40]", "clip 3x3 20x20 [fill-pen red box 0x0 40x40]"},
      {"clip 3x3 20x20 exclude [fill-pen red box 0x0 40x40]", "clip 3x3 20x20 [fill-pen red box 0x0 40x40]"},
      {"rotate 'pen 30 box 5x5 30x30", "box 5x5 30x30"},
      {"scale 'fill-pen 2 2 fill-pen red box 5x5 30x30", "fill-pen red box 5x5 30x30"},
      {"matrix [1 0 0 1 10 5] box 2x2 20x20", "translate 10x5 box 2x2 20x20"},
      {"matrix [2 0 0 2 0 0] box 2x2 10x10", "scale 2 2 box 2x2 10x10"},
      {"translate 10x10 reset-matrix box 2x2 20x20", "box 2x2 20x20"},
      {"translate 10x10 invert-matrix box 20x20 30x30", "translate -10x-10 box 20x20 30x30"},
      // A transform with nothing to invert stays as it is, and nothing drawn under it shows.
      {"scale 0 2 invert-matrix fill-pen red box 2x2 20x20", ""},
      {"transform 20x20 90 1 1 0x0 box 5x5 15x30", "rotate 90 20x20 box 5x5 15x30"},
      {"transform 0 2 2 3x4 box 1x1 5x5", "translate 3x4 scale 2 2 box 1x1 5x5"},
      {"translate 5x5 rotate 90 20x20 box 5x5 15x30", "translate 5x5 [rotate 90 20x20 box 5x5 15x30]"},
      // Transforms compose new × current: each acts in the space the earlier ones left.
      {"translate 10x0 scale 2 2 box 0x0 5x5", "line-width 2 box 10x0 20x10"},
      {"scale 2 2 translate 10x0 box 0x0 5x5", "line-width 2 box 20x0 30x10"},
      // What a nested block changes ends with it.
      {"push [pen blue line-width 5 fill-pen red anti-alias off translate 3x3] box 5x5 30x30", "box 5x5 30x30"},
      {"rotate 45 20x20 [pen blue] box 5x5 30x30", "box 5x5 30x30"},
      {"clip 0x0 10x10 [pen blue] box 5x5 30x30", "box 5x5 30x30"},
      // An open line of three points or more is filled as if closed; its outline stays open.
      {"fill-pen red line 5x5 30x5 30x30",
       "fill-pen red pen off polygon 5x5 30x5 30x30 pen black fill-pen off line 5x5 30x5 30x30"},
      {"circle 20x20 10", "circle 20x20 10 10"},
      {"circle 20x20 10", "ellipse 10x10 20x20"},
      {"arc 20x20 10x10 0 359.999", "circle 20x20 10"},
      {"fill-pen red arc 20x20 10x10 90 -400", "fill-pen red circle 20x20 10"},
      // A pen colour given while the width is 0 waits for a width; `off` given then keeps it off.
      {"line-width 0 pen red line-width 2 box 5x5 30x30", "pen red line-width 2 box 5x5 30x30"},
      {"line-width 0 pen off line-width 2 box 5x5 30x30", ""},
      {"line-width 2 line-width 2 box 5x5 30x30", "line-width 2 box 5x5 30x30"},
      {"pen c fill-pen c box 5x5 30x30", "pen 0.128.255 fill-pen 0.128.255 box 5x5 30x30"},
      {"line-pattern 0 0 line 2x20 38x20", "line 2x20 38x20"},
      {"shadow 2x2 4 1 0.0.0 inset shadow off box 5x5 30x30", "box 5x5 30x30"},
      {"[pen red] box 5x5 30x30", "pen red box 5x5 30x30"},
      // Brushes are part of the state a nested block restores, and wait for a width like colours.
      {"fill-pen red push [fill-pen linear 0.0.0 255.255.255] box 5x5 30x30", "fill-pen red box 5x5 30x30"},
      {"line-width 0 pen linear red blue line-width 2 box 5x5 30x30", "line-width 2 pen linear red blue box 5x5 30x30"},
      {"fill-pen pattern 4x4 [fill-pen red box 0x0 2x2] fill-pen blue box 5x5 30x30", "fill-pen blue box 5x5 30x30"},
  };
  zem("c: 0.128.255");
  for (const Pair& p : pairs) {
    SCOPED_TRACE(std::string(p.a) + " | " + p.b);
    const Pixels a = draw(p.a);
    const Pixels b = draw(p.b);
    EXPECT_EQ(a.px, b.px);
  }
}

// Each row raises `draw-invalid` (or `draw-infinite`) with the block at the offending position.
TEST_F(Draw, DrawErrorsNameTheOffendingPosition) {
  struct Case {
    const char* block;
    Err id;
    const char* arg;
  } cases[] = {
      {"line 0x0", Err::script_draw_invalid, "[]"},
      {"polygon 0x0 10x10 pen red", Err::script_draw_invalid, "[pen red]"},
      {"box 0x0", Err::script_draw_invalid, "[]"},
      {"box 0x0 red", Err::script_draw_invalid, "[red]"},
      {"matrix [1 0 0 1 0]", Err::script_draw_invalid, "[[1 0 0 1 0]]"},
      {"matrix [1 0 0 1 0 0 0]", Err::script_draw_invalid, "[[1 0 0 1 0 0 0]]"},
      {"matrix [1 0 0 1 0 x]", Err::script_draw_invalid, "[[1 0 0 1 0 x]]"},
      {"box 1x1 2x2 bogus 3x3", Err::script_draw_invalid, "[bogus 3x3]"},
      {"10 box 1x1 2x2", Err::script_draw_invalid, "[10 box 1x1 2x2]"},
      {"pen linear red box 0x0 5x5", Err::script_draw_invalid, "[box 0x0 5x5]"},
      {"pen 1.2.3.4.5", Err::script_draw_invalid, "[1.2.3.4.5]"},
      {"line-pattern 4 -2 line 0x0 9x9", Err::script_draw_invalid, "[-2 line 0x0 9x9]"},
      {"font 3", Err::script_draw_invalid, "[3]"},
      {"text 5x5 10", Err::script_draw_invalid, "[10]"},
      {"image 5x5", Err::script_draw_invalid, "[5x5]"},
      {"circle 5x5 1.#NaN", Err::script_draw_invalid, "[1.#NaN]"},
      {"line-join 3", Err::script_draw_invalid, "[3]"},
      {"push [box 1x1 2x2 [pen]]", Err::script_draw_invalid, "[]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    Raised r;
    draw(c.block, 40, 40, &r);
    EXPECT_EQ(r.id, c.id);
    EXPECT_EQ(r.arg, c.arg);
  }
}

TEST_F(Draw, ErrorsEndThePassAfterWhatWasDrawnAndTheImageDrawsAgain) {
  Raised r;
  Pixels p = draw("fill-pen red box 0x0 10x10 translate 20x0 push [clip 0x0 5x5 [bogus]] box 0x0 10x10", 40, 40, &r);
  EXPECT_EQ(r.id, Err::script_draw_invalid);
  EXPECT_EQ(p.rgb(5, 5), 0xFF0000u);      // before the error
  EXPECT_EQ(p.rgb(25, 5), 0xFFFFFFu);     // after it
  // The pass closed: a second pass on the same image draws, with no clip or transform left over.
  zem("cmds: [pen off fill-pen blue box 30x30 40x40]");
  EXPECT_EQ(draw_globals().id, Err{});
  p = pixels_of("img");
  EXPECT_EQ(p.rgb(35, 35), 0x0000FFu);
  EXPECT_EQ(p.rgb(5, 5), 0xFF0000u);
}

TEST_F(Draw, CatchPrintsTheErrorAndSilentSaysNothing) {
  zem("img: make image! [40x40 255.255.255] cmds: [fill-pen red box 0x0 10x10 bogus]");
  {
    CaptureOutput out;
    const Cell img = global("img");
    EXPECT_TRUE(gui::draw::do_draw(nullptr, &img, global("cmds"), {.catch_errors = true}));
    EXPECT_NE(out.stdout_text().find("DRAW - invalid input at: [bogus]"), std::string::npos) << out.stdout_text();
  }
  EXPECT_EQ(pixels_of("img").rgb(5, 5), 0xFF0000u);
  zem("system/view: make object! [silent?: true]");
  for (bool catch_errors : {true, false}) {
    CaptureOutput out;
    zem("img: make image! [40x40 255.255.255] b: [fill-pen red box 0x0 10x10] append/only b b");
    const Cell img = global("img");
    EXPECT_TRUE(gui::draw::do_draw(nullptr, &img, global("b"), {.catch_errors = catch_errors}));
    EXPECT_EQ(out.stdout_text(), "");
    EXPECT_EQ(pixels_of("img").rgb(5, 5), 0xFF0000u);  // what came before the error stays
  }
  zem("system/view: none");
}

TEST_F(Draw, ABlockThatContainsItselfIsInfinite) {
  zem("img: make image! [40x40 255.255.255] b: [box 0x0 5x5] append/only b b cmds: reduce [[pen red] b]");
  const Raised r = draw_globals();
  EXPECT_EQ(r.id, Err::script_draw_infinite);
  EXPECT_EQ(r.arg.rfind("[box 0x0 5x5 [...]]", 0), 0u) << r.arg;
  // The same block twice side by side is no cycle.
  zem("b: [box 0x0 5x5] cmds: reduce [b b]");
  EXPECT_EQ(draw_globals().id, Err{});
}

TEST_F(Draw, ASetWordRefersToTheBlockAtTheNextCommand) {
  zem("img: make image! [40x40 255.255.255] cmds: [pen off fill-pen red here: box 0x0 10x10 there:]");
  EXPECT_EQ(draw_globals().id, Err{});
  EXPECT_EQ(mold_text(global("here")), "[box 0x0 10x10 there:]");
  EXPECT_EQ(mold_text(global("there")), "[]");
  // Changing the arguments through it changes the next drawing.
  zem("img: make image! [40x40 255.255.255] change at here 3 30x30");
  EXPECT_EQ(draw_globals().id, Err{});
  EXPECT_EQ(pixels_of("img").rgb(25, 25), 0xFF0000u);
}

// A set-word bound to an object runs its change handler, which may run the collector and change the
// block being drawn; the walk reads the block afresh and draws what is there.
TEST_F(Draw, AChangeHandlerDuringThePassMayChangeTheBlock) {
  zem("img: make image! [40x40 255.255.255] "
      "o: make object! [spot: none on-change*: func [w old new] [recycle append cmds [fill-pen blue box 20x20 30x30]]] "
      "cmds: bind [pen off fill-pen red spot: box 0x0 10x10] o");
  EXPECT_EQ(draw_globals().id, Err{});
  const Pixels p = pixels_of("img");
  EXPECT_EQ(p.rgb(5, 5), 0xFF0000u);
  EXPECT_EQ(p.rgb(25, 25), 0x0000FFu);
  // A handler that raises ends the pass; the error reaches the caller as it is.
  zem("img: make image! [40x40 255.255.255] o: make object! [spot: none on-change*: func [w old new] [1 / 0]] "
      "cmds: bind [spot: box 0x0 10x10] o");
  EXPECT_EQ(draw_globals().id, Err::math_zero_divide);
  zem("cmds: [fill-pen red box 0x0 10x10]");
  EXPECT_EQ(draw_globals().id, Err{});
}

TEST_F(Draw, AFailedTargetDrawsNothingAndSaysSo) {
  zem("img: make image! [40x40 255.255.255] cmds: [fill-pen red box 0x0 40x40]");
  gui::device::inject_target_failure(true);
  Raised thrown = draw_globals();
  std::string printed;
  {
    CaptureOutput out;
    const Cell img = global("img");
    EXPECT_FALSE(gui::draw::do_draw(nullptr, &img, global("cmds"), {.catch_errors = true}));
    printed = out.stdout_text();
  }
  gui::device::inject_target_failure(false);
  EXPECT_EQ(thrown.id, Err::access_no_create);
  EXPECT_EQ(thrown.arg, "40x40");
  EXPECT_NE(printed.find("cannot create: 40x40"), std::string::npos) << printed;
  EXPECT_TRUE(all_white(pixels_of("img")));
}

// A window pass paints the face first (colour, image stretched to its size, text), draws the block,
// and presents the frame unless the caller presents it.
TEST_F(Draw, AWindowPassPaintsTheFaceThenTheBlock) {
  zem("pic: make image! [2x2 255.0.0] "
      "face: make object! [type: 'base size: 20x10 color: 0.0.255 image: none text: none font: none] "
      "cmds: [pen off fill-pen 0.255.0 box 15x0 20x10]");
  gui::device::WindowTarget* slot = nullptr;
  int presented = 0;
  gui::draw::Window w;
  w.slot = &slot;
  w.width = 20;
  w.height = 10;
  w.face = global("face");
  w.present = [](const gui::draw::Window&, void* user) { ++*static_cast<int*>(user); };
  w.user = &presented;
  auto pixel = [&](int x, int y) {
    cairo_surface_flush(slot->surface);
    const uint8_t* row = cairo_image_surface_get_data(slot->surface) + y * cairo_image_surface_get_stride(slot->surface);
    return reinterpret_cast<const uint32_t*>(row)[x];
  };
  ASSERT_TRUE(gui::draw::do_draw(&w, nullptr, global("cmds"), {}));
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(pixel(2, 2), 0xFF0000FFu);
  EXPECT_EQ(pixel(17, 2), 0xFF00FF00u);
  EXPECT_EQ(presented, 1);
  // Not a block: the face alone; on-graphic: the caller presents.
  zem("face/image: pic face/color: none");
  ASSERT_TRUE(gui::draw::do_draw(&w, nullptr, global("face"), {.on_graphic = true}));
  EXPECT_EQ(pixel(17, 8), 0xFFFF0000u);  // the 2 × 2 image stretched over the whole face
  EXPECT_EQ(presented, 1);
  // With paint and an image the face is rendered into the image instead.
  zem("img: make image! [20x10 255.255.255]");
  const Cell img = global("img");
  ASSERT_TRUE(gui::draw::do_draw(&w, &img, global("cmds"), {.paint = true}));
  EXPECT_EQ(pixels_of("img").rgb(17, 2), 0x00FF00u);
  EXPECT_EQ(pixels_of("img").rgb(2, 2), 0xFF0000u);
  EXPECT_EQ(presented, 1);
  // A face's text is drawn; a window face's is not.
  zem("face/image: none face/color: 255.255.255 face/text: \"Hg\"");
  ASSERT_TRUE(gui::draw::do_draw(&w, nullptr, global("face"), {}));
  bool inked = false;
  for (int y = 0; y < 10; y++)
    for (int x = 0; x < 20; x++) inked = inked || pixel(x, y) != 0xFFFFFFFFu;
  EXPECT_TRUE(inked);
  zem("face/type: 'window");
  ASSERT_TRUE(gui::draw::do_draw(&w, nullptr, global("face"), {}));
  for (int y = 0; y < 10; y++)
    for (int x = 0; x < 20; x++) ASSERT_EQ(pixel(x, y), 0xFFFFFFFFu);
  // A target that fails: the face is named, nothing is presented.
  gui::device::inject_target_failure(true);
  {
    CaptureOutput out;
    EXPECT_FALSE(gui::draw::do_draw(&w, nullptr, global("cmds"), {.catch_errors = true}));
    EXPECT_NE(out.stdout_text().find("cannot create"), std::string::npos);
  }
  gui::device::inject_target_failure(false);
  EXPECT_EQ(presented, 3);
  gui::device::release_target(slot);
}

TEST_F(Draw, NothingToDrawLeavesTheImageAlone) {
  for (const char* cmds : {"[]", "none", "\"box 0x0 5x5\""}) {
    zem(std::string("img: make image! [4x4 255.255.255] cmds: ") + cmds);
    EXPECT_EQ(draw_globals().id, Err{});
    EXPECT_EQ(imaging::record(global("img").image_id())->flags & imaging::kDrawnOn, 0u) << cmds;
  }
}

TEST_F(Draw, ImagesAtPointsCroppedAndIntoThemselves) {
  // A 4 × 4 picture: red left half, blue right half.
  zem("pic: make image! [4x4 255.0.0] repeat y 4 [repeat x 2 [poke pic as-pair x + 2 y 0.0.255]]");
  struct Case {
    const char* block;
    std::vector<std::pair<std::pair<int, int>, uint32_t>> probes;
  } cases[] = {
      {"image pic", {{{0, 0}, 0xFF0000}, {{3, 3}, 0x0000FF}, {{4, 4}, 0xFFFFFF}}},
      {"image pic 10x10", {{{10, 10}, 0xFF0000}, {{13, 10}, 0x0000FF}, {{9, 9}, 0xFFFFFF}}},
      {"image pic 10x10 30x14", {{{12, 12}, 0xFF0000}, {{28, 12}, 0x0000FF}, {{20, 15}, 0xFFFFFF}}},
      {"image pic 30x10 10x14", {{{12, 12}, 0x0000FF}, {{28, 12}, 0xFF0000}}},  // mirrored
      {"image pic 0x0 8x8 crop 2x0 2x4", {{{1, 1}, 0x0000FF}, {{6, 6}, 0x0000FF}}},
      {"image pic 0x0 8x8 crop 3x0 -2x4", {{{1, 1}, 0xFF0000}, {{6, 6}, 0x0000FF}}},  // corners sorted
      {"image pic 0x0 8x8 crop 9x9 2x2", {{{1, 1}, 0xFFFFFF}}},  // outside the image: nothing
      {"image pic 5x5 0.0.0 border", {{{5, 5}, 0xFF0000}}},
      {"image pic 10x10 20x10 20x20", {{{11, 18}, 0xFF0000}, {{18, 18}, 0x0000FF}}},  // three points
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    const Pixels p = draw(c.block);
    for (const auto& [at, rgb] : c.probes) EXPECT_EQ(p.rgb(at.first, at.second), rgb) << at.first << "," << at.second;
  }
  // Drawn into itself one pixel to the right: what the image was before the command is drawn.
  zem("cmds: [image pic 1x0]");
  const Cell pic = global("pic");
  ASSERT_TRUE(gui::draw::do_draw(nullptr, &pic, global("cmds"), {}));
  const Pixels p = pixels_of("pic");
  EXPECT_EQ(p.rgb(1, 0), 0xFF0000u);
  EXPECT_EQ(p.rgb(2, 0), 0xFF0000u);
  EXPECT_EQ(p.rgb(3, 0), 0x0000FFu);
}

// The spline's points against the formula worked in python3.
TEST_F(Draw, SplinePointsFollowCatmullRom) {
  using gui::draw::Point;
  const std::vector<Point> pts = {{5, 30}, {12, 4}, {25, 35}, {34, 10}, {38, 20}};
  for (bool closed : {false, true}) {
    const std::vector<Point> ours = gui::draw::spline_points(pts, closed);
    std::string py = "P = [(5, 30), (12, 4), (25, 35), (34, 10), (38, 20)]\nclosed = " +
                     std::string(closed ? "True" : "False") +
                     "\nn = len(P)\nout = [P[0]]\n"
                     "for i in range(n if closed else n - 1):\n"
                     "  p1, p2 = P[i], P[(i + 1) % n]\n"
                     "  p0 = P[i - 1] if i > 0 else (P[n - 1] if closed else P[0])\n"
                     "  p3 = P[i + 2] if i + 2 < n else (P[(i + 2) % n] if closed else P[n - 1])\n"
                     "  for s in range(1, 26):\n"
                     "    t = s * 0.04\n"
                     "    out.append(tuple(0.5 * (2 * b + (c - a) * t + (2 * a - 5 * b + 4 * c - d) * t * t + "
                     "(3 * (b - c) + d - a) * t ** 3) for a, b, c, d in zip(p0, p1, p2, p3)))\n"
                     "for x, y in out: print(repr(float(x)), repr(float(y)))\n";
    std::ofstream(path("spline.py")) << py;
    const std::string out = shell(python() + " " + path("spline.py"));
    std::istringstream in(out);
    size_t i = 0;
    for (double x, y; in >> x >> y; i++) {
      ASSERT_LT(i, ours.size());
      EXPECT_NEAR(ours[i].x, x, 1e-9) << i;
      EXPECT_NEAR(ours[i].y, y, 1e-9) << i;
    }
    EXPECT_EQ(i, ours.size());
    EXPECT_EQ(ours.size(), (closed ? 5u : 4u) * 25 + 1);
  }
}

// S × P × A against the 4 × 4 row-vector product worked in python3, and the warped image's corners
// against ImageMagick's perspective distortion.
TEST_F(Draw, PerspectiveImagesFollowTheProjectiveMatrix) {
  using gui::draw::Point;
  const Point quad[4] = {{5, 4}, {34, 9}, {30, 35}, {8, 29}};
  double m[3][3];
  ASSERT_TRUE(gui::draw::perspective(20, 20, quad, m));
  const std::string py =
      "W, H = 20, 20\nq = [(5, 4), (34, 9), (30, 35), (8, 29)]\n"
      "def mul(p, r): return [[sum(p[i][k] * r[k][j] for k in range(4)) for j in range(4)] for i in range(4)]\n"
      "u = (q[1][0] - q[0][0], q[1][1] - q[0][1]); v = (q[3][0] - q[0][0], q[3][1] - q[0][1])\n"
      "d = (q[2][0] - q[0][0], q[2][1] - q[0][1]); det = u[0] * v[1] - u[1] * v[0]\n"
      "a = (d[0] * v[1] - d[1] * v[0]) / det; b = (u[0] * d[1] - u[1] * d[0]) / det\n"
      "S = [[1 / W, 0, 0, 0], [0, 1 / H, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]]\n"
      "m11 = a / (a + b - 1); m22 = b / (a + b - 1)\n"
      "P = [[m11, 0, 0, m11 - 1], [0, m22, 0, m22 - 1], [0, 0, 1, 0], [0, 0, 0, 1]]\n"
      "A = [[u[0], u[1], 0, 0], [v[0], v[1], 0, 0], [0, 0, 1, 0], [q[0][0], q[0][1], 0, 1]]\n"
      "M = mul(mul(S, P), A)\n"
      "for x, y in [(0, 0), (20, 0), (20, 20), (0, 20), (7, 13), (15, 2)]:\n"
      "  r = [x * M[0][j] + y * M[1][j] + M[3][j] for j in range(4)]\n"
      "  print(repr(r[0] / r[3]), repr(r[1] / r[3]))\n";
  std::ofstream(path("persp.py")) << py;
  std::istringstream in(shell(python() + " " + path("persp.py")));
  for (const Point src : {Point{0, 0}, Point{20, 0}, Point{20, 20}, Point{0, 20}, Point{7, 13}, Point{15, 2}}) {
    double want_x = 0, want_y = 0;
    ASSERT_TRUE(in >> want_x >> want_y);
    const double w = m[2][0] * src.x + m[2][1] * src.y + m[2][2];
    EXPECT_NEAR((m[0][0] * src.x + m[0][1] * src.y + m[0][2]) / w, want_x, 1e-9);
    EXPECT_NEAR((m[1][0] * src.x + m[1][1] * src.y + m[1][2]) / w, want_y, 1e-9);
  }

  // Four quadrants of colour warped onto the quadrilateral; a few pixels in from each corner both
  // pictures show that corner's quadrant.
  Pixels src{20, 20, std::vector<uint32_t>(400)};
  for (int y = 0; y < 20; y++)
    for (int x = 0; x < 20; x++)
      src.px[static_cast<size_t>(y) * 20 + x] = y < 10 ? (x < 10 ? 0xFFFF0000u : 0xFF00FF00u)
                                                       : (x < 10 ? 0xFFFFFF00u : 0xFF0000FFu);
  src.write_ppm(path("pic.ppm"));
  set_global("pic", image::make_cell(imaging::adopt_pixels(20, 20, std::vector<uint32_t>(src.px)), 20, 20));
  const Pixels ours = draw("image pic 5x4 34x9 30x35 8x29");
  shell(convert() + " -size 40x40 xc:white \\( " + path("pic.ppm") +
        " -virtual-pixel transparent -define distort:viewport=40x40+0+0 -distort Perspective "
        "'0,0 5,4  20,0 34,9  20,20 30,35  0,20 8,29' \\) -composite -depth 8 " + path("warp.ppm"));
  const Pixels ref = Pixels::read_ppm(path("warp.ppm"));
  const int probes[4][2] = {{8, 7}, {30, 11}, {28, 31}, {10, 27}};
  const uint32_t colours[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};
  for (int i = 0; i < 4; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ours.rgb(probes[i][0], probes[i][1]), colours[i]);
    EXPECT_EQ(ref.rgb(probes[i][0], probes[i][1]), colours[i]);
  }
  EXPECT_LE(differing(ours, ref, 30), 60);  // the quadrants' borders are blurred alike
  EXPECT_EQ(ours.rgb(2, 2), 0xFFFFFFu);
}

// The ink of "Hg" in DejaVu Sans 12 drawn at 10x10 sits where pango-view puts it with a margin of 10;
// text takes the pen's colour or the font's; colour emoji come in colour.
TEST_F(Draw, TextInkMatchesPangoView) {
  zem("f: make object! [name: \"DejaVu Sans\" size: 12 style: none color: none]");
  const Pixels ours = draw("font f text 10x10 \"Hg\"", 80, 50);
  ours.write_ppm(path("text.ppm"));
  shell("pango-view -q --font='DejaVu Sans 12' --dpi=96 --margin=10 --hinting=none --antialias=gray "
        "--hint-metrics=off --text=Hg -o " + path("pango.png"));
  auto ink = [&](const std::string& file) { return shell(convert() + " " + file + " -format %@ info:"); };
  EXPECT_EQ(ink(path("text.ppm")), ink(path("pango.png")));
  // Colours: the pen's, until a font brings its own.
  const Pixels red = draw("pen red font f text 10x10 \"H\"", 80, 50);
  EXPECT_GT(count_colour(red, 0xFF0000), 10);
  zem("f/color: 0.0.255");
  const Pixels blue = draw("pen red font f text 10x10 \"H\" pen 0.255.0 text 40x10 \"H\"", 80, 50);
  EXPECT_EQ(count_colour(blue, 0xFF0000), 0);
  EXPECT_GT(count_colour(blue, 0x0000FF), 20);
  // A colour font keeps its own colours whatever the pen.
  const Pixels emoji = draw("font f text 5x5 \"\xF0\x9F\x98\x80\"", 60, 40);
  long coloured = 0;
  for (uint32_t v : emoji.px) {
    const uint32_t r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF;
    coloured += r != g && g != b;
  }
  EXPECT_GT(coloured, 100);
}

}  // namespace
}  // namespace zem::test
