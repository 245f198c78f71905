// Gradient, bitmap and pattern brushes: fitted gradients against ImageMagick's gradient images,
// spread modes and stops against their arithmetic, bitmap tile modes against an ImageMagick montage
// of the same tiles, pattern brushes and brush transforms by pixel probes.
#include <algorithm>
#include <cmath>
#include <functional>

#include "tests/unit/gui_draw_fixture.h"

namespace zem::test {
namespace {

class DrawBrush : public DrawTest {
 protected:
  // The image an ImageMagick command (everything between `convert` and the output) makes, read back.
  Pixels magick_image(const std::string& args) {
    shell(convert() + " " + args + " -depth 8 " + path("ref.ppm"));
    return Pixels::read_ppm(path("ref.ppm"));
  }
  static Pixels crop(const Pixels& p, int x, int y, int w, int h) {
    Pixels out;
    out.w = w, out.h = h;
    for (int j = y; j < y + h; j++)
      for (int i = x; i < x + w; i++) out.px.push_back(p.at(i, j));
    return out;
  }
  static int grey(const Pixels& p, int x, int y) { return static_cast<int>(p.at(x, y) & 0xFF); }
  // White to black over radius r, at (dx, dy) from the centre.
  static double ramp(double dx, double dy, double r) { return 255 * (1 - std::min(1.0, std::hypot(dx, dy) / r)); }
  static int channel(uint32_t px, int shift) { return static_cast<int>(px >> shift & 0xFF); }
};

// Each figure gets the whole gradient across its own width: two boxes of different widths both run
// from black to white.
TEST_F(DrawBrush, FittedLinearGradientsSpanEachFigure) {
  const Pixels ours = draw("pen off fill-pen linear 0.0.0 255.255.255 box 0x0 100x20 box 20x20 70x40", 100, 40);
  const Pixels wide = magick_image("-size 20x100 gradient:white-black -rotate 90");
  const Pixels narrow = magick_image("-size 20x50 gradient:white-black -rotate 90");
  EXPECT_LE(differing(crop(ours, 0, 0, 100, 20), wide, 3), 0);
  EXPECT_LE(differing(crop(ours, 20, 20, 50, 20), narrow, 3), 0);
  EXPECT_LT(grey(ours, 0, 5), 3);
  EXPECT_GT(grey(ours, 99, 5), 252);
  EXPECT_LT(grey(ours, 20, 30), 5);
  EXPECT_GT(grey(ours, 69, 30), 250);
}

// A fitted radial gradient is centred on each figure, its radius half the smaller side.
TEST_F(DrawBrush, FittedRadialGradientsAreCentredOnEachFigure) {
  const Pixels ours = draw("pen off fill-pen radial 255.255.255 0.0.0 box 0x0 40x40 box 40x0 140x40", 140, 40);
  // ImageMagick's radial gradient of a square reaches its sides (half a pixel short of ours, which
  // the fuzz allows); beyond the radius ours pads.
  const Pixels square = magick_image("-size 40x40 radial-gradient:white-black");
  const Pixels wide = magick_image("-size 40x40 radial-gradient:white-black -background black -gravity center -extent 100x40");
  EXPECT_LE(differing(crop(ours, 0, 0, 40, 40), square, 4), 0);
  EXPECT_LE(differing(crop(ours, 40, 0, 100, 40), wide, 4), 0);
}

// Placed gradients along a scan line: pad, repeat and reflect from 10 to 30, the stops spread evenly
// or continued from a given offset, the old form, and brush transforms.
TEST_F(DrawBrush, GradientProfilesAlongAScanLine) {
  auto pad = [](double t) { return std::clamp(t, 0.0, 1.0); };
  auto repeat = [](double t) { return t - std::floor(t); };
  auto reflect = [](double t) {
    const double f = std::fmod(std::abs(t), 2.0);
    return f > 1 ? 2 - f : f;
  };
  struct Row {
    const char* brush;
    std::function<double(double)> profile;  // the grey (0..1) at x + 0.5
  } rows[] = {
      {"linear 0.0.0 255.255.255 10x0 30x0", [&](double x) { return pad((x - 10) / 20); }},
      {"linear 0.0.0 255.255.255 10x0 30x0 pad", [&](double x) { return pad((x - 10) / 20); }},
      {"linear 0.0.0 255.255.255 10x0 30x0 repeat", [&](double x) { return repeat((x - 10) / 20); }},
      {"linear 0.0.0 255.255.255 10x0 30x0 reflect", [&](double x) { return reflect((x - 10) / 20); }},
      // The old form: offset, start and stop.
      {"linear 5x0 5 25 0.0.0 255.255.255", [&](double x) { return pad((x - 10) / 20); }},
      // Three stops, the middle one given at 0.25: the last continues from it by a half.
      {"linear 0.0.0 255.255.255 0.25 0.0.0 0x0 100x0", [&](double x) {
         const double t = x / 100;
         return t < 0.25 ? t / 0.25 : t < 0.75 ? (0.75 - t) / 0.5 : 0;
       }},
      // Brush transforms act on the brush alone, and only on brushes of kind 2 and up.
      {"linear 0.0.0 255.255.255 0x0 100x0 scale 'fill-pen 0.5 1", [&](double x) { return pad(x / 50); }},
      {"linear 0.0.0 255.255.255 0x0 20x0 translate 'fill-pen 30x0", [&](double x) { return pad((x - 30) / 20); }},
      {"linear 0.0.0 255.255.255 scale 'fill-pen 0.5 1", [&](double x) { return pad(x / 50); }},
      {"linear 0.0.0 255.255.255 0x0 20x0 reflect matrix 'fill-pen [2 0 0 1 10 0]",
       [&](double x) { return reflect((x - 10) / 40); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.brush);
    const Pixels p = draw(std::string("pen off fill-pen ") + row.brush + " box 0x0 100x10", 100, 10);
    for (int x = 0; x < 100; x++) {
      const double want = 255 * row.profile(x + 0.5);
      EXPECT_NEAR(grey(p, x, 5), want, 2.5) << x;
    }
  }
}

TEST_F(DrawBrush, StopsAndGradientGeometry) {
  // Two colours are stops 0 and 1; three are 0, 0.5 and 1.
  Pixels p = draw("pen off fill-pen linear 255.0.0 0.0.255 box 0x0 100x10", 100, 10);
  EXPECT_NEAR(channel(p.at(49, 5), 16), 128, 2);
  EXPECT_NEAR(channel(p.at(49, 5), 0), 127, 2);
  p = draw("pen off fill-pen linear 255.0.0 0.255.0 0.0.255 box 0x0 100x10", 100, 10);
  EXPECT_NEAR(channel(p.at(24, 5), 16), 128, 3);
  EXPECT_NEAR(channel(p.at(24, 5), 8), 127, 3);
  EXPECT_NEAR(channel(p.at(49, 5), 8), 252, 3);
  EXPECT_NEAR(channel(p.at(74, 5), 0), 127, 3);
  // The old form turned by 90 degrees runs down instead of across.
  p = draw("pen off fill-pen linear 0x0 0 40 90 0.0.0 255.255.255 box 0x0 40x40");
  EXPECT_NEAR(grey(p, 5, 10), 67, 2);
  EXPECT_NEAR(grey(p, 30, 10), 67, 2);
  EXPECT_NEAR(grey(p, 30, 30), 194, 2);
  // A radial gradient placed by centre and radius; the old form's radius is stop − start.
  for (const char* brush : {"radial 255.255.255 0.0.0 20x20 15", "radial 20x20 5 20 255.255.255 0.0.0",
                            "radial 20x20 20 5 255.255.255 0.0.0"}) {
    SCOPED_TRACE(brush);
    p = draw(std::string("pen off fill-pen ") + brush + " box 0x0 40x40");
    for (int d = 0; d < 20; d++) EXPECT_NEAR(grey(p, 20 + d, 20), ramp(d + 0.5, 0.5, 15), 2.5) << d;
  }
  // A diamond with explicit points reaches from the first to the second: the distance is its
  // radius, whichever way the second point lies.
  for (const char* brush : {"diamond 255.255.255 0.0.0 20x20 20x35", "diamond 255.255.255 0.0.0 20x20 29x32"}) {
    SCOPED_TRACE(brush);
    p = draw(std::string("pen off fill-pen ") + brush + " box 0x0 40x40");
    for (int d = 0; d < 20; d++) EXPECT_NEAR(grey(p, 20 + d, 20), ramp(d + 0.5, 0.5, 15), 2.5) << d;
    EXPECT_NEAR(grey(p, 20, 13), ramp(0.5, -6.5, 15), 2.5);
  }
  // A fitted gradient on a path figure spans the path widened by the stroke: round caps reach 2
  // past each end.
  p = draw("line-width 4 line-cap round pen linear 0.0.0 255.255.255 line 10x20 30x20", 40, 40);
  EXPECT_NEAR(grey(p, 10, 20), 255 * 2.5 / 24, 2.5);
  EXPECT_NEAR(grey(p, 27, 20), 255 * 19.5 / 24, 2.5);
}

TEST_F(DrawBrush, BadBrushesAreDrawErrors) {
  expect_invalid({
      {"fill-pen linear 255.0.0 box 0x0 5x5", "[box 0x0 5x5]"},
      {"fill-pen radial red box 0x0 5x5", "[box 0x0 5x5]"},
      {"fill-pen radial red blue 5x5 box 0x0 5x5", "[box 0x0 5x5]"},
      {"fill-pen linear red blue 0x0", "[]"},
      {"fill-pen linear 0x0 5 red blue", "[red blue]"},
      {"fill-pen pattern 0x10 [box 0x0 5x5]", "[0x10 [box 0x0 5x5]]"},
      {"fill-pen pattern 30000x30000 [box 0x0 5x5]", "[30000x30000 [box 0x0 5x5]]"},
      {"fill-pen pattern 10x10 12x12 [box 0x0 5x5]", "[12x12 [box 0x0 5x5]]"},
      {"fill-pen pattern 10x10 tile", "[]"},
      {"fill-pen pattern 10x10 [bogus]", "[bogus]"},
      {"fill-pen bitmap none-such", "[none-such]"},
      {"fill-pen bitmap 3", "[3]"},
  });
  // A literal image where the word belongs.
  zem("img: make image! [20x20 255.255.255] cmds: reduce ['fill-pen 'bitmap make image! 2x2 'box 0x0 5x5]");
  EXPECT_EQ(draw_globals().id, Err::script_draw_invalid);
}

// The tile modes over an asymmetric 4 × 4 image, against ImageMagick tiling the same image and its
// mirror images; tiles start at the figure's top-left corner.
TEST_F(DrawBrush, BitmapTileModesMatchAMontage) {
  zem("tile: make image! [4x4 #{"
      "FF0000 00FF00 0000FF 000000 "
      "FFFF00 00FFFF FF00FF 808080 "
      "400000 004000 000040 C0C0C0 "
      "FFFFFF 804000 008040 400080}]");
  Pixels tile = pixels_of("tile");
  tile.write_ppm(path("tile.ppm"));
  const std::string t = path("tile.ppm");
  struct Row {
    const char* mode;
    std::string montage;  // the convert arguments that make the 4 × 4 pattern repeated over 16 × 16
  } rows[] = {
      {"", "-size 16x16 tile:" + t},
      {"tile", "-size 16x16 tile:" + t},
      {"flip-x", t + " \\( +clone -flop \\) +append -write mpr:t +delete -size 16x16 tile:mpr:t"},
      {"flip-y", t + " \\( +clone -flip \\) -append -write mpr:t +delete -size 16x16 tile:mpr:t"},
      {"flip-xy", t + " \\( +clone -flop \\) +append \\( +clone -flip \\) -append -write mpr:t +delete -size 16x16 "
                      "tile:mpr:t"},
      {"clamp", t + " -background white -gravity northwest -extent 16x16 "
                    "\\( +clone -crop 1x4+3+0 -scale 12x4! \\) -gravity northwest -geometry +4+0 -composite "
                    "\\( +clone -crop 16x1+0+3 -scale 16x12! \\) -geometry +0+4 -composite"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mode);
    const Pixels ours = draw(std::string("pen off fill-pen bitmap tile ") + row.mode + " box 3x5 19x21", 24, 24);
    const Pixels ref = magick_image(row.montage);
    EXPECT_EQ(differing(crop(ours, 3, 5, 16, 16), ref, 0), 0);
  }
  // A source rectangle takes part of the image: the lower-right 2 × 2 repeated.
  const Pixels part = draw("pen off fill-pen bitmap tile 2x2 4x4 box 0x0 8x8", 8, 8);
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) EXPECT_EQ(part.at(x, y), tile.at(2 + x % 2, 2 + y % 2)) << x << "," << y;
  // The brush is the image as it was: drawn into the image itself it reads what the image held.
  zem("img: tile cmds: [pen off fill-pen bitmap tile translate 'fill-pen 1x0 box 0x0 4x4]");
  EXPECT_EQ(draw_globals().id, Err{});
  const Pixels shifted = pixels_of("tile");
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4; x++) EXPECT_EQ(shifted.at(x, y), tile.at((x + 3) % 4, y)) << x << "," << y;
}

// A pattern brush repeats what its block draws at its size, from each figure's top-left corner,
// under the brush's transform.
TEST_F(DrawBrush, PatternBrushesRepeatAtTheirSize) {
  const char* squares = "[pen off fill-pen 255.0.0 box 0x0 5x10 fill-pen 0.0.255 box 5x0 10x10]";
  struct Row {
    std::string block;
    int period, shift;  // red from shift, blue from shift + period / 2, modulo period
  } rows[] = {
      {std::string("pen off fill-pen pattern 10x10 ") + squares + " box 0x0 60x20", 10, 0},
      {std::string("pen off fill-pen pattern 10x10 ") + squares + " box 3x0 63x20", 10, 3},
      {std::string("pen off fill-pen pattern 10x10 tile ") + squares + " box 0x0 60x20", 10, 0},
      {std::string("pen off fill-pen pattern 10x10 ") + squares + " translate 'fill-pen 4x0 box 0x0 60x20", 10, 4},
      {std::string("pen off fill-pen pattern 10x10 ") + squares + " scale 'fill-pen 2 1 box 0x0 60x20", 20, 0},
      // The pattern draws from the identity transform, whatever the figure's.
      {std::string("pen off translate 10x0 fill-pen pattern 10x10 ") + squares + " box -7x0 50x20", 10, 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.block);
    const Pixels p = draw(row.block, 60, 20);
    for (int x = row.shift + 1; x + row.period / 2 < 60; x += row.period) {
      EXPECT_EQ(p.rgb(x, 10), 0xFF0000u) << x;
      EXPECT_EQ(p.rgb(x + row.period / 2, 10), 0x0000FFu) << x + row.period / 2;
    }
  }
  // A source rectangle: only the blue half repeats.
  const Pixels p = draw(std::string("pen off fill-pen pattern 10x10 5x0 10x10 ") + squares + " box 0x0 40x10", 40, 10);
  for (int x = 0; x < 40; x++) EXPECT_EQ(p.rgb(x, 5), 0x0000FFu) << x;
  // What the block sets ends with it: the pen and transform after it are the ones before.
  EXPECT_EQ(draw("pen off fill-pen pattern 4x4 [fill-pen 0.255.0 translate 9x9] box 0x0 10x10 fill-pen 0.0.255 "
                 "box 20x20 30x30")
                .rgb(25, 25),
            0x0000FFu);
}

}  // namespace
}  // namespace zem::test
