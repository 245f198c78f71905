// Draw blocks against ImageMagick: each row is a draw block, its MVG twin and a tolerance. Both are
// drawn on a white 40 × 40 canvas and compared pixel by pixel (`compare -metric AE -fuzz`).
//
// Pixel centres: our pixel (i, j) covers [i, i + 1) × [j, j + 1), so its centre is (i + 0.5, j + 0.5);
// ImageMagick puts pixel centres at whole numbers. Every MVG twin therefore starts with
// `translate -0.5,-0.5`.
//
// Aliased rows (`anti-alias off` against `+antialias`) must match exactly. Ours takes a pixel when its
// centre is inside; ImageMagick's aliased fill also takes a pixel whose centre lies less than half a
// pixel outside. So no edge of an aliased row passes through a pixel centre or within half a pixel
// outside one: edges run along whole coordinates, or at 45 degrees 0.15 off the centres' diagonals.
#include <algorithm>

#include "tests/unit/gui_draw_fixture.h"

namespace zem::test {
namespace {

class DrawMagick : public DrawTest {
 protected:
  struct Row {
    const char* draw;
    const char* mvg;
    double fuzz;     // percent
    long tolerance;  // pixels beyond the fuzz
  };
  void check(const Row& row, bool antialias) {
    SCOPED_TRACE(row.draw);
    const Pixels ours = draw(row.draw);
    const Pixels ref = magick(std::string("translate -0.5,-0.5 ") + row.mvg, 40, 40, antialias);
    EXPECT_LE(differing(ours, ref, row.fuzz), row.tolerance) << row.mvg;
    // A row that draws nothing would match a reference that draws nothing.
    EXPECT_NE(std::count(ours.px.begin(), ours.px.end(), 0xFFFFFFFFu), static_cast<long>(ours.px.size()));
  }
};

TEST_F(DrawMagick, AliasedFiguresMatchExactly) {
  const Row rows[] = {
      {"anti-alias off pen red line-width 2 fill-pen blue box 6x6 30x30",
       "stroke red stroke-width 2 fill blue rectangle 6,6 30,30", 0, 0},
      // Corners given the other way round draw the same box.
      {"anti-alias off pen red line-width 2 fill-pen blue box 30x30 6x6",
       "stroke red stroke-width 2 fill blue rectangle 6,6 30,30", 0, 0},
      // ImageMagick's aliased stroke runs on past a butt cap: the line's ends lie off the canvas.
      {"anti-alias off pen red line-width 2 line -5x10 20x10 20x45",
       "stroke red stroke-width 2 fill none polyline -5,10 20,10 20,45", 0, 0},
      {"anti-alias off pen off fill-pen red polygon 5x5 (20.15, 5) (35.15, 20) 5x20",
       "fill red polygon 5,5 20.15,5 35.15,20 5,20", 0, 0},
      {"anti-alias off pen off fill-pen red triangle (20, 4.85) (4.85, 20) (35.15, 20)",
       "fill red polygon 20,4.85 4.85,20 35.15,20", 0, 0},
      {"anti-alias off clip 10x12 30x28 [pen off fill-pen red box 0x0 40x40]", "fill red rectangle 10,12 30,28", 0, 0},
      // A zero width hides the outline; a later width brings the pen back.
      {"anti-alias off pen red line-width 0 box 4x4 14x14 line-width 2 box 20x20 34x34",
       "stroke red stroke-width 2 fill none rectangle 20,20 34,34", 0, 0},
      {"anti-alias off pen off fill-pen blue box 5x5 20x25", "fill blue rectangle 5,5 20,25", 0, 0},
  };
  for (const Row& row : rows) check(row, false);
}

// Antialiased rows. ImageMagick lets every edge leak a quarter of its colour into the next pixel, so
// colours within 30% agree; the tolerance counts the pixels left over. Open figures end in round caps,
// which both draw alike (ImageMagick's butt caps run on by about a pixel).
TEST_F(DrawMagick, AntialiasedFiguresMatchWithinTolerance) {
  const Row rows[] = {
      {"pen red line-width 2 fill-pen blue circle 20x20 12", "stroke red stroke-width 2 fill blue circle 20,20 32,20", 30,
       3},
      {"pen red line-width 2 fill-pen blue circle 20x20 15 8", "stroke red stroke-width 2 fill blue ellipse 20,20 15,8 0,360",
       30, 2},
      {"pen red line-width 2 fill-pen blue ellipse 5x10 30x20",
       "stroke red stroke-width 2 fill blue ellipse 20,20 15,10 0,360", 30, 2},
      // Positive sweeps run clockwise; a negative one the other way.
      {"pen red line-width 2 line-cap round arc 20x20 15x10 0 90",
       "stroke red stroke-width 2 stroke-linecap round fill none path 'M 35,20 A 15,10 0 0,1 20,30'", 30, 2},
      {"pen red line-width 2 line-cap round arc 20x20 15x10 0 -90",
       "stroke red stroke-width 2 stroke-linecap round fill none path 'M 35,20 A 15,10 0 0,0 20,10'", 30, 2},
      // An open arc is not filled; a closed one is a pie, filled and stroked.
      {"pen red line-width 2 line-cap round fill-pen blue arc 20x20 15x10 0 90",
       "stroke red stroke-width 2 stroke-linecap round fill none path 'M 35,20 A 15,10 0 0,1 20,30'", 30, 2},
      {"pen red line-width 2 fill-pen blue arc 20x20 15x15 30 120 closed",
       "stroke red stroke-width 2 fill blue path 'M 20,20 L 32.990381,27.5 A 15,15 0 0,1 7.009619,27.5 Z'", 30, 2},
      {"pen red line-width 2 fill-pen blue arc 20x20 15x10 0 360",
       "stroke red stroke-width 2 fill blue ellipse 20,20 15,10 0,360", 30, 2},
      {"pen red line-width 2 fill-pen blue arc 20x20 15x10 45 -360 closed",
       "stroke red stroke-width 2 fill blue ellipse 20,20 15,10 0,360", 30, 2},
      {"pen red line-width 2 line-cap round curve 5x35 20x0 35x35",
       "stroke red stroke-width 2 stroke-linecap round fill none path 'M 5,35 Q 20,0 35,35'", 30, 2},
      {"pen red line-width 2 line-cap round curve 5x30 10x5 30x5 35x30",
       "stroke red stroke-width 2 stroke-linecap round fill none path 'M 5,30 C 10,5 30,5 35,30'", 30, 2},
      {"pen red line-width 2 fill-pen blue box 5x5 35x30 6",
       "stroke red stroke-width 2 fill blue roundrectangle 5,5 35,30 6,6", 30, 2},
      // Dashes are counted in line widths.
      {"pen red line-width 2 line-pattern 4 2 line -2x20 42x20",
       "stroke red stroke-width 2 stroke-dasharray 8,4 fill none line -2,20 42,20", 30, 2},
      {"pen red line-width 2 line-pattern 4 2 line-pattern line -2x20 42x20",
       "stroke red stroke-width 2 fill none line -2,20 42,20", 30, 2},
      {"pen red line-width 6 line-cap round line 10x20 30x20",
       "stroke red stroke-width 6 stroke-linecap round line 10,20 30,20", 30, 2},
      {"pen red line-width 6 line-cap square line 10x20 30x20",
       "stroke red stroke-width 6 stroke-linecap square line 10,20 30,20", 30, 2},
      // Wide enough that each join differs from the others by more than its tolerance.
      {"pen red line-width 16 line-join round line -5x14 24x14 24x45",
       "stroke red stroke-width 16 stroke-linejoin round fill none polyline -5,14 24,14 24,45", 30, 3},
      {"pen red line-width 16 line-join bevel line -5x14 24x14 24x45",
       "stroke red stroke-width 16 stroke-linejoin bevel fill none polyline -5,14 24,14 24,45", 30, 9},
      {"pen red line-width 16 line-join miter-bevel line -5x14 24x14 24x45",
       "stroke red stroke-width 16 stroke-linejoin miter fill none polyline -5,14 24,14 24,45", 30, 2},
      {"pen red line-width 2 fill-pen blue rotate 30 20x20 box 10x10 30x30",
       "stroke red stroke-width 2 fill blue translate 20,20 rotate 30 translate -20,-20 rectangle 10,10 30,30", 30, 2},
      {"pen red line-width 2 fill-pen blue scale 2 2 20x20 [box 12x12 28x28] box 1x1 4x4",
       "stroke red stroke-width 2 fill blue push graphic-context translate 20,20 scale 2,2 translate -20,-20 "
       "rectangle 12,12 28,28 pop graphic-context rectangle 1,1 4,4",
       30, 2},
      {"pen off fill-pen blue scale 0.5 1.5 20x20 [box 4x12 36x28]",
       "fill blue translate 20,20 scale 0.5,1.5 translate -20,-20 rectangle 4,12 36,28", 30, 2},
      // Slanted edges: ImageMagick's own rasteriser is half a pixel wider along them.
      {"pen red line-width 2 fill-pen blue skew 20 0 20x20 box 10x10 30x30",
       "stroke red stroke-width 2 fill blue translate 20,20 skewX 20 translate -20,-20 rectangle 10,10 30,30", 30, 14},
      // A y skew as the matrix itself: ImageMagick's skewY leans the other way. Its `affine` lists
      // the term that moves y with x third.
      {"pen off fill-pen blue skew 0 15 20x20 box 10x10 30x30",
       "fill blue translate 20,20 affine 1,0,0.2679491924,1,0,0 translate -20,-20 rectangle 10,10 30,30", 30, 24},
      {"pen red line-width 2 push [pen blue translate 10x5 box 0x0 10x10] box 2x2 8x8",
       "stroke-width 2 fill none push graphic-context stroke blue translate 10,5 rectangle 0,0 10,10 pop "
       "graphic-context stroke red rectangle 2,2 8,8",
       30, 2},
      {"clip 5x5 30x30 [clip 15x12 35x35 [pen off fill-pen red box 0x0 40x40]] pen off fill-pen blue box 0x0 3x3",
       "fill red rectangle 15,12 30,30 fill blue rectangle 0,0 3,3", 30, 2},
  };
  for (const Row& row : rows) check(row, true);
}

}  // namespace
}  // namespace zem::test
