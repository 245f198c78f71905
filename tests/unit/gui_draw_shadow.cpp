// Drop shadows: a blurred shadow against ImageMagick's Gaussian blur of the same box, spread, colour,
// several shadows at once, and which figures cast them.
#include "tests/unit/gui_draw_fixture.h"

namespace zem::test {
namespace {

using DrawShadow = DrawTest;

// A black 20 × 20 box casting a shadow 5x5 away blurred by 4 (σ = 4 / 1.8799711), against the box
// drawn and blurred by ImageMagick, with the box itself on top.
TEST_F(DrawShadow, BlurMatchesAGaussianBlurOfTheBox) {
  struct Row {
    const char* block;
    const char* mvg_shadow;  // ImageMagick's rectangles take inclusive pixel corners
    const char* mvg_box;
    const char* sigma;
  } rows[] = {
      {"pen off fill-pen 0.0.0 shadow 5x5 4 box 10x10 30x30", "rectangle 15,15 34,34", "rectangle 10,10 29,29",
       "2.1277"},
      {"pen off fill-pen 0.0.0 shadow 5x5 8 box 10x10 30x30", "rectangle 15,15 34,34", "rectangle 10,10 29,29",
       "4.2554"},
      {"pen off fill-pen 0.0.0 shadow -4x6 4 box 20x10 40x30", "rectangle 16,16 35,35", "rectangle 20,10 39,29",
       "2.1277"},
      // A wide blur is worked at a lower resolution.
      {"pen off fill-pen 0.0.0 shadow 5x5 40 box 20x20 40x40", "rectangle 25,25 44,44", "rectangle 20,20 39,39",
       "21.277"},
      // The spread grows the shadow's box by the spread on each side before the blur.
      {"pen off fill-pen 0.0.0 shadow 5x5 4 3 box 10x10 30x30", "rectangle 12,12 37,37", "rectangle 10,10 29,29",
       "2.1277"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.block);
    const Pixels ours = draw(row.block, 60, 60);
    shell(convert() + " -size 60x60 xc:white -fill black -draw '" + row.mvg_shadow + "' -blur 0x" + row.sigma +
          " -draw '" + row.mvg_box + "' -depth 8 " + path("ref.ppm"));
    EXPECT_LE(differing(ours, Pixels::read_ppm(path("ref.ppm")), 3), 0);
  }
}

TEST_F(DrawShadow, SpreadColourAndLists) {
  // No blur: the spread shadow is a sharp box 5 wider on each side, in the shadow's colour.
  Pixels p = draw("pen off fill-pen 0.0.0 shadow 0x0 0 5 255.0.0 box 20x20 30x30", 50, 50);
  EXPECT_EQ(p.rgb(15, 25), 0xFF0000u);
  EXPECT_EQ(p.rgb(34, 34), 0xFF0000u);
  EXPECT_EQ(p.rgb(14, 25), 0xFFFFFFu);
  EXPECT_EQ(p.rgb(35, 25), 0xFFFFFFu);
  EXPECT_EQ(p.rgb(25, 25), 0x000000u);
  EXPECT_EQ(count_colour(p, 0xFF0000), 20 * 20 - 10 * 10);
  // A second shadow adds to the list; `off` ends it and the next one starts a new list.
  p = draw("pen off fill-pen 0.0.0 shadow 10x0 0 0 255.0.0 inset shadow 0x10 0 0 0.0.255 box 0x0 10x10", 30, 30);
  EXPECT_EQ(p.rgb(15, 5), 0xFF0000u);
  EXPECT_EQ(p.rgb(5, 15), 0x0000FFu);
  p = draw("pen off fill-pen 0.0.0 shadow 10x0 0 0 255.0.0 shadow off shadow 0x10 0 0 0.0.255 box 0x0 10x10", 30, 30);
  EXPECT_EQ(p.rgb(15, 5), 0xFFFFFFu);
  EXPECT_EQ(p.rgb(5, 15), 0x0000FFu);
  // Shadows follow the figure's own brushes: a half-transparent fill casts a half-dark shadow.
  p = draw("pen off fill-pen 0.0.0.128 shadow 10x0 0 0 0.0.0 box 0x0 10x10", 30, 30);
  EXPECT_NEAR(static_cast<int>(p.at(15, 5) & 0xFF), 128, 2);
  // An outline casts the outline's shadow; a transform carries the offset with it.
  p = draw("line-width 2 pen 0.0.0 shadow 20x0 0 0 255.0.0 box 5x5 15x15", 40, 20);
  EXPECT_EQ(p.rgb(30, 10), 0xFFFFFFu);
  EXPECT_EQ(p.rgb(30, 5), 0xFF0000u);
  p = draw("pen off fill-pen 0.0.0 shadow 5x0 0 0 255.0.0 scale 2 2 box 0x0 5x5", 40, 20);
  EXPECT_EQ(p.rgb(15, 5), 0xFF0000u);
  EXPECT_EQ(p.rgb(20, 5), 0xFFFFFFu);
}

TEST_F(DrawShadow, OnlyBoxesCirclesEllipsesAndArcsCastShadows) {
  struct Row {
    const char* figure;
    bool casts;
  } rows[] = {
      {"box 2x2 12x12", true},
      {"circle 7x7 5", true},
      {"ellipse 2x2 10x10", true},
      {"arc 7x7 5x5 0 180 closed", true},
      {"polygon 2x2 12x2 12x12", false},
      {"line 2x2 12x12", false},
      {"shape [move 2x2 line 12x2 12x12]", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.figure);
    const Pixels p = draw(std::string("fill-pen 0.0.0 shadow 20x0 0 0 255.0.0 ") + row.figure, 40, 20);
    EXPECT_EQ(count_colour(p, 0xFF0000) > 0, row.casts);
  }
  // Set inside a nested block, shadows end with it.
  const Pixels p = draw("fill-pen 0.0.0 push [shadow 20x0 0 0 255.0.0] box 2x2 12x12", 40, 20);
  EXPECT_EQ(count_colour(p, 0xFF0000), 0);
}

}  // namespace
}  // namespace zem::test
