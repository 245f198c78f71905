// The shape sub-dialect against rsvg-convert: each row is a shape block and its SVG path twin (a
// lit-word is the lower-case relative command), both drawn on a white 60 × 60 canvas and compared
// pixel by pixel. Both put pixel centres at half coordinates, so no shift is needed. The
// endpoint-to-centre arc conversion is checked against python3.
#include <cmath>
#include <sstream>

#include "gui/draw/draw_shape.h"
#include "tests/unit/gui_draw_fixture.h"

namespace zem::test {
namespace {

class DrawShape : public DrawTest {
 protected:
  // The SVG document drawn by rsvg-convert at 60 × 60 on white: the PNG file's path.
  std::string svg(const std::string& body) {
    std::ofstream(path("ref.svg")) << "<svg xmlns='http://www.w3.org/2000/svg' width='60' height='60'>"
                                   << "<rect width='60' height='60' fill='white'/>" << body << "</svg>";
    shell("rsvg-convert -o " + path("ref.png") + " " + path("ref.svg"));
    return path("ref.png");
  }
};

TEST_F(DrawShape, PathsMatchTheirSvgTwins) {
  struct Row {
    const char* shape;
    const char* d;
    // Pixels beyond the fuzz: Cairo and rsvg split an arc into Bézier segments differently, which
    // moves an edge pixel's coverage here and there along a long arc.
    long tolerance = 0;
  } rows[] = {
      // Every path starts at 0x0.
      {"line 10x10 20x10", "M0 0 L10 10 L20 10"},
      // Relative points accumulate.
      {"move 5x20 'line 10x0 10x0 0x20", "M5 20 l10 0 l10 0 l0 20"},
      {"move 5x5 hline 40 vline 40 'hline -20 'vline -10", "M5 5 H40 V40 h-20 v-10"},
      {"'move 5x5 'move 5x5 line 50x10", "M10 10 L50 10"},
      {"move 5x50 curve 10x5 40x5 50x50", "M5 50 C10 5 40 5 50 50"},
      {"move 5x30 'curve 5x-20 15x-20 20x0 5x20 15x20 20x0", "M5 30 c5 -20 15 -20 20 0 c5 20 15 20 20 0"},
      // Smooth curves reflect the last control point; right after a move they start from the
      // current point.
      {"move 5x30 curve 10x5 20x5 25x30 curv 50x55 55x30", "M5 30 C10 5 20 5 25 30 S50 55 55 30"},
      {"move 5x30 curve 10x5 20x5 25x30 'curv 25x25 30x0", "M5 30 C10 5 20 5 25 30 s25 25 30 0"},
      {"move 5x30 curv 30x5 55x30", "M5 30 S30 5 55 30"},
      {"move 5x30 curv 20x5 30x30 45x55 55x30", "M5 30 S20 5 30 30 S45 55 55 30"},
      {"move 5x30 qcurve 15x5 25x30 qcurv 40x30 55x30", "M5 30 Q15 5 25 30 T40 30 T55 30"},
      {"move 5x30 'qcurve 10x-25 20x0 'qcurv 15x0 15x0", "M5 30 q10 -25 20 0 t15 0 t15 0"},
      {"move 5x30 qcurve 15x5 25x30 35x55 45x30", "M5 30 Q15 5 25 30 Q35 55 45 30"},
      // Arcs with every flag combination, turned, too small to reach, relative, degenerate.
      {"move 10x30 arc 50x30 25 15 0", "M10 30 A25 15 0 0 0 50 30"},
      {"move 10x30 arc 50x30 25 15 0 sweep", "M10 30 A25 15 0 0 1 50 30"},
      {"move 10x30 arc 50x30 25 15 0 large", "M10 30 A25 15 0 1 0 50 30", 16},
      {"move 10x30 arc 50x30 25 15 0 large sweep", "M10 30 A25 15 0 1 1 50 30", 16},
      {"move 10x30 arc 50x30 25 15 0 sweep large", "M10 30 A25 15 0 1 1 50 30", 16},
      {"move 10x20 arc 50x40 25 12 30 sweep", "M10 20 A25 12 30 0 1 50 40"},
      {"move 10x20 arc 50x40 25 12 -50 large", "M10 20 A25 12 -50 1 0 50 40"},
      {"move 10x30 arc 50x30 5 5 0 sweep", "M10 30 A5 5 0 0 1 50 30"},
      {"move 10x30 arc 50x30 4 1 20", "M10 30 A4 1 20 0 0 50 30"},
      {"move 10x30 'arc 40x0 25 25 0 large sweep", "M10 30 a25 25 0 1 1 40 0", 16},
      {"move 10x30 arc 50x40 0 10 0", "M10 30 L50 40"},
      {"move 10x10 arc 10x10 5 5 0 line 30x30", "M10 10 L30 30"},
      // A closed figure's follower starts where the figure ended.
      {"move 10x10 line 40x10 40x40 close line 10x40", "M10 10 L40 10 L40 40 Z M40 40 L10 40"},
      {"move 10x10 line 40x10 40x40 close 'line -30x0", "M10 10 L40 10 L40 40 Z M40 40 L10 40"},
      // Nested blocks continue the path; a set-word is no command.
      {"move 10x10 [line 40x10 [vline 40]] here: 'hline -30", "M10 10 L40 10 V40 h-30"},
      // A line after an arc or a close reflects nothing when a smooth curve follows.
      {"move 10x30 arc 30x30 10 10 0 curv 50x10 55x30", "M10 30 A10 10 0 0 0 30 30 S50 10 55 30"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.shape);
    const Pixels ours = draw(std::string("pen red line-width 2 shape [") + row.shape + "]", 60, 60);
    const std::string ref =
        svg(std::string("<path d='") + row.d + "' fill='none' stroke='red' stroke-width='2' stroke-miterlimit='5'/>");
    EXPECT_LE(differing(ours, ref, 5), row.tolerance) << row.d;
    EXPECT_NE(std::count(ours.px.begin(), ours.px.end(), 0xFFFFFFFFu), static_cast<long>(ours.px.size()));
  }
}

// Figures are filled when the fill-pen is on (even-odd, as every figure); a shape clip is the
// area its path winds around.
TEST_F(DrawShape, FillsAndClips) {
  struct Row {
    const char* block;
    const char* svg;
  } rows[] = {
      {"pen off fill-pen blue shape [move 10x10 line 50x10 50x50 10x50]",
       "<path d='M10 10 L50 10 L50 50 L10 50 Z' fill='blue'/>"},
      {"pen red line-width 2 fill-pen blue shape [move 10x10 'line 40x0 0x40 -40x0 move 20x20 line 40x20 30x40]",
       "<path d='M10 10 l40 0 l0 40 l-40 0 M20 20 L40 20 L30 40' fill='blue' fill-rule='evenodd' stroke='red' "
       "stroke-width='2' stroke-miterlimit='5'/>"},
      {"clip [move 10x10 line 50x10 50x50 10x50 move 20x20 line 40x20 40x40 20x40] [pen off fill-pen blue box "
       "0x0 60x60]",
       "<path d='M10 10 L50 10 L50 50 L10 50 Z M20 20 L40 20 L40 40 L20 40 Z' fill='blue' fill-rule='nonzero'/>"},
      {"clip [move 10x30 arc 50x30 20 20 0 sweep close] pen off fill-pen blue box 0x0 60x60",
       "<path d='M10 30 A20 20 0 0 1 50 30 Z' fill='blue'/>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.block);
    EXPECT_LE(differing(draw(row.block, 60, 60), svg(row.svg), 5), 0);
  }
}

TEST_F(DrawShape, BadShapesAreDrawErrors) {
  expect_invalid({
      {"shape [line]", "[]"},
      {"shape [move 1x1 curve 1x1 2x2]", "[]"},
      {"shape [curve 1x1 2x2 3x3 4x4]", "[]"},
      {"shape [arc 1x1 2 2]", "[]"},
      {"shape [hline 1x1]", "[1x1]"},
      {"shape [move 1x1 jump 2x2]", "[jump 2x2]"},
      {"shape [move 1x1 \"x\"]", "[\"x\"]"},
      {"shape 1x1", "[1x1]"},
      {"clip [line 1x1 bogus] [box 0x0 5x5]", "[bogus]"},
  });
  zem("img: make image! [20x20 255.255.255] b: [move 1x1] append/only b b cmds: reduce ['shape b]");
  EXPECT_EQ(draw_globals().id, Err::script_draw_infinite);
}

// The endpoint-to-centre conversion against an independent python3 rendering of the same
// arithmetic: centre, radii (scaled up when too small), start angle and sweep.
TEST_F(DrawShape, ArcCentresAgreeWithPython) {
  struct Arc {
    double x1, y1, x2, y2, rx, ry, deg;
    bool large, sweep;
  } arcs[] = {
      {10, 30, 50, 30, 25, 15, 0, false, false}, {10, 30, 50, 30, 25, 15, 0, false, true},
      {10, 30, 50, 30, 25, 15, 0, true, false},  {10, 30, 50, 30, 25, 15, 0, true, true},
      {10, 20, 50, 40, 25, 12, 30, false, true}, {10, 20, 50, 40, 25, 12, -50, true, false},
      {10, 30, 50, 30, 5, 5, 0, false, true},    {0, 0, 3, 4, -2, 7, 400, true, true},
      {5, 5, 5, 45, 30, 10, 90, false, false},   {-20, 7, 13, -2, 100, 0.5, 12.5, true, false},
  };
  std::ostringstream script;
  script.precision(17);
  script << "import math\n"
            "def conv(x1,y1,x2,y2,rx,ry,deg,fa,fs):\n"
            "  rx,ry=abs(rx),abs(ry); p=math.radians(math.fmod(deg,360)); c,s=math.cos(p),math.sin(p)\n"
            "  dx,dy=(x1-x2)/2,(y1-y2)/2; xp,yp=c*dx+s*dy,-s*dx+c*dy\n"
            "  L=xp*xp/(rx*rx)+yp*yp/(ry*ry)\n"
            "  if L>1: rx,ry=rx*math.sqrt(L),ry*math.sqrt(L)\n"
            "  n=rx*rx*ry*ry-rx*rx*yp*yp-ry*ry*xp*xp; d=rx*rx*yp*yp+ry*ry*xp*xp\n"
            "  k=math.sqrt(max(0,n/d))*(-1 if fa==fs else 1)\n"
            "  cxp,cyp=k*rx*yp/ry,-k*ry*xp/rx\n"
            "  cx,cy=c*cxp-s*cyp+(x1+x2)/2,s*cxp+c*cyp+(y1+y2)/2\n"
            "  ang=lambda ux,uy,vx,vy: math.atan2(ux*vy-uy*vx,ux*vx+uy*vy)\n"
            "  ux,uy,vx,vy=(xp-cxp)/rx,(yp-cyp)/ry,(-xp-cxp)/rx,(-yp-cyp)/ry\n"
            "  t=ang(1,0,ux,uy); dt=math.fmod(ang(ux,uy,vx,vy),2*math.pi)\n"
            "  if not fs and dt>0: dt-=2*math.pi\n"
            "  if fs and dt<0: dt+=2*math.pi\n"
            "  print(repr(cx),repr(cy),repr(rx),repr(ry),repr(t),repr(dt))\n";
  for (const Arc& a : arcs)
    script << "conv(" << a.x1 << "," << a.y1 << "," << a.x2 << "," << a.y2 << "," << a.rx << "," << a.ry << "," << a.deg
           << "," << a.large << "," << a.sweep << ")\n";
  std::ofstream(path("arcs.py")) << script.str();
  std::istringstream out(shell(python() + " " + path("arcs.py")));
  for (const Arc& a : arcs) {
    SCOPED_TRACE(::testing::Message() << a.x1 << "," << a.y1 << " -> " << a.x2 << "," << a.y2 << " r " << a.rx << ","
                                    << a.ry << " " << a.deg << " " << a.large << a.sweep);
    double want[6];
    for (double& w : want) out >> w;
    const gui::draw::CentreArc got = gui::draw::centre_arc(a.x1, a.y1, a.x2, a.y2, a.rx, a.ry, a.deg, a.large, a.sweep);
    ASSERT_EQ(got.form, gui::draw::CentreArc::arc);
    const double have[6] = {got.cx, got.cy, got.rx, got.ry, got.start, got.sweep};
    for (int i = 0; i < 6; i++) EXPECT_NEAR(have[i], want[i], 1e-6) << i;  // radii just reaching are ill-conditioned
    // The arc ends where it was asked to.
    const double e = got.start + got.sweep, cp = std::cos(got.phi), sp = std::sin(got.phi);
    EXPECT_NEAR(got.cx + got.rx * std::cos(e) * cp - got.ry * std::sin(e) * sp, a.x2, 1e-9);
    EXPECT_NEAR(got.cy + got.rx * std::cos(e) * sp + got.ry * std::sin(e) * cp, a.y2, 1e-9);
  }
  EXPECT_EQ(gui::draw::centre_arc(1, 1, 1, 1, 5, 5, 0, false, false).form, gui::draw::CentreArc::none);
  EXPECT_EQ(gui::draw::centre_arc(1, 1, 9, 1, 0, 5, 0, false, false).form, gui::draw::CentreArc::line);
}

}  // namespace
}  // namespace zem::test
