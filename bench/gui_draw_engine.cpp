// Speed of the draw engine: 10,000 mixed figures (boxes, lines, polygons, circles, ellipses, arcs,
// curves, with pen, fill and line-width changes every few figures; antialiased) drawn into a
// 1000 × 1000 image. Peers: ImageMagick rendering the same figures from an MVG file (less a run of
// an empty one), and a floor of C++ calling Cairo directly for the same figures. Goals: no slower
// than ImageMagick, and within 1.5 times the Cairo floor (what the dialect's parse and dispatch
// cost). No display needed.
//
// Then a gradient and shadow mix: 2,000 boxes and circles filled with gradients fitted to each (linear
// and radial in turn) and 200 boxes casting a blurred shadow, into 1000 × 1000. Peers: ImageMagick
// (the gradients from MVG definitions, the shadows drawn on a layer of their own and blurred once),
// and a Cairo floor whose shadows are blurred by three box passes. Goals: no slower than ImageMagick,
// within 2 times the floor.
//
// usage: bench_gui_draw_engine
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "bench/peer.h"
#include "datatypes/context.h"
#include "datatypes/image.h"
#include "datatypes/word.h"
#include "datatypes/stack.h"
#include "gui/draw/draw.h"
#include "library/boot.h"
#include "runtime/startup.h"
#include "services/image/image_store.h"

using namespace zem;

namespace {

// Number of figures drawn per run; figure i gets its kind from i % 7, so the seven kinds come in
// equal turns.
constexpr int kFigures = 10000;
// Side of the square image in pixels; coord() also draws x and y from 0 to kSide - 1.
constexpr int kSide = 1000;

// make_steps casts i % 7 to this enum, so the order of the enumerators fixes the cycle of figures,
// and a new kind would need a new modulus there.
enum class Kind { box, line, polygon, circle, ellipse, arc, curve };

// One figure's numbers: box two corners, line three points, polygon four points, circle centre and
// radius, ellipse top-left corner then width and height, arc centre, radii, start and sweep in
// degrees, curve start, two control points and end.
struct Figure {
  Kind kind;
  std::vector<double> v;  // the numbers of the figure, as its command takes them
};
// Pen and fill are RGB bytes; fill_on false is written as fill-pen off, and width runs from 1 to
// 4.
struct Style {
  uint8_t pen[3], fill[3];
  bool fill_on;
  int width;
};
// style is only read when restyle is set; the three converters keep the last style until the next
// restyle.
struct Step {
  bool restyle;
  Style style;
  Figure figure;
};

// Builds the one list of steps that the dialect text, the MVG file and the Cairo floor all draw
// from, so every renderer gets the same figures. Step 0 always restyles, because i % 4 == 0 there.
std::vector<Step> make_steps() {
  bench::Rng rng;
  auto coord = [&] { return static_cast<double>(rng.next() % kSide); };
  // Gives a whole number from lo to hi - 1; for example small(-60, 60) takes rng.next() % 120 and
  // adds -60, giving -60 to 59. It needs hi > lo.
  auto small = [&](int lo, int hi) { return static_cast<double>(lo + static_cast<int>(rng.next() % (hi - lo))); };
  std::vector<Step> steps;
  for (int i = 0; i < kFigures; i++) {
    Step s{};
    s.restyle = i % 4 == 0;
    if (s.restyle) {
      for (uint8_t& c : s.style.pen) c = static_cast<uint8_t>(rng.next());
      for (uint8_t& c : s.style.fill) c = static_cast<uint8_t>(rng.next());
      // Fill is on when the draw is not a multiple of three, so about two restyles in three fill.
      s.style.fill_on = rng.next() % 3 != 0;
      s.style.width = 1 + static_cast<int>(rng.next() % 4);
    }
    // x and y are drawn before the switch, so every kind takes two numbers first; reordering these
    // calls changes every figure after it.
    s.figure.kind = static_cast<Kind>(i % 7);
    const double x = coord(), y = coord();
    switch (s.figure.kind) {
      case Kind::box:
        s.figure.v = {x, y, x + small(5, 80), y + small(5, 80)};
        break;
      case Kind::line:
        // Three points make a polyline of two segments; it is stroked, and filled when fill is on.
        s.figure.v = {x, y, x + small(-60, 60), y + small(-60, 60), x + small(-60, 60), y + small(-60, 60)};
        break;
      case Kind::polygon:
        s.figure.v = {x, y, x + small(10, 70), y + small(-20, 20), x + small(0, 60), y + small(20, 70), x - small(0, 30),
                      y + small(10, 50)};
        break;
      case Kind::circle:
        s.figure.v = {x, y, small(3, 50)};
        break;
      case Kind::ellipse:
        s.figure.v = {x, y, small(6, 90), small(6, 90)};
        break;
      case Kind::arc:
        // Start angle 0 to 359 degrees, sweep 20 to 299 degrees, so some arcs pass 180 degrees and
        // need the large-arc flag in the MVG.
        s.figure.v = {x, y, small(5, 50), small(5, 50), small(0, 360), small(20, 300)};
        break;
      case Kind::curve:
        // The end point shares the start's y and both control points lie above it, since y grows
        // downward.
        s.figure.v = {x, y, x + small(-50, 50), y - small(10, 60), x + small(20, 90), y - small(10, 60),
                      x + small(30, 100), y};
        break;
    }
    steps.push_back(s);
  }
  return steps;
}

// Truncates to an int; the figures hold whole numbers already, and only the MVG arc end points
// computed with cos and sin lose a fraction.
std::string num(double v) { return std::to_string(static_cast<int>(v)); }
// Writes the dialect's pair literal, for example 10 and 20 become "10x20".
std::string pair(double x, double y) { return num(x) + "x" + num(y); }
// Writes an RGB tuple literal such as "255.0.128".
std::string tuple(const uint8_t* c) { return num(c[0]) + "." + num(c[1]) + "." + num(c[2]); }

// Each step becomes one line of the dialect, after a style line when it restyles, for example "pen
// 12.200.7 line-width 3 fill-pen off".
std::string draw_text(const std::vector<Step>& steps) {
  std::string t;
  for (const Step& s : steps) {
    if (s.restyle) {
      t += "pen " + tuple(s.style.pen) + " line-width " + num(s.style.width) + " fill-pen " +
           (s.style.fill_on ? tuple(s.style.fill) : std::string("off")) + "\n";
    }
    const std::vector<double>& v = s.figure.v;
    switch (s.figure.kind) {
      case Kind::box: t += "box " + pair(v[0], v[1]) + " " + pair(v[2], v[3]); break;
      case Kind::line: t += "line " + pair(v[0], v[1]) + " " + pair(v[2], v[3]) + " " + pair(v[4], v[5]); break;
      case Kind::polygon:
        t += "polygon " + pair(v[0], v[1]) + " " + pair(v[2], v[3]) + " " + pair(v[4], v[5]) + " " + pair(v[6], v[7]);
        break;
      case Kind::circle: t += "circle " + pair(v[0], v[1]) + " " + num(v[2]); break;
      case Kind::ellipse: t += "ellipse " + pair(v[0], v[1]) + " " + pair(v[2], v[3]); break;
      // Arc as centre, radii pair, then start and sweep in degrees, in the same order that Figure
      // keeps them.
      case Kind::arc: t += "arc " + pair(v[0], v[1]) + " " + pair(v[2], v[3]) + " " + num(v[4]) + " " + num(v[5]); break;
      case Kind::curve:
        t += "curve " + pair(v[0], v[1]) + " " + pair(v[2], v[3]) + " " + pair(v[4], v[5]) + " " + pair(v[6], v[7]);
        break;
    }
    t += "\n";
  }
  return t;
}

// MVG text of the same steps; the opening fill none and stroke black hold only until step 0
// restyles.
std::string mvg_text(const std::vector<Step>& steps) {
  auto pt = [](double x, double y) { return num(x) + "," + num(y); };
  std::string t = "viewbox 0 0 " + num(kSide) + " " + num(kSide) + "\nfill none\nstroke black\n";
  bool fill_on = false;
  for (const Step& s : steps) {
    if (s.restyle) {
      fill_on = s.style.fill_on;
      t += "stroke rgb(" + num(s.style.pen[0]) + "," + num(s.style.pen[1]) + "," + num(s.style.pen[2]) +
           ") stroke-width " + num(s.style.width) + " fill " +
           (fill_on ? "rgb(" + num(s.style.fill[0]) + "," + num(s.style.fill[1]) + "," + num(s.style.fill[2]) + ")"
                    : std::string("none")) +
           "\n";
    }
    const std::vector<double>& v = s.figure.v;
    switch (s.figure.kind) {
      case Kind::box: t += "rectangle " + pt(v[0], v[1]) + " " + pt(v[2], v[3]); break;
      case Kind::line: t += "polyline " + pt(v[0], v[1]) + " " + pt(v[2], v[3]) + " " + pt(v[4], v[5]); break;
      case Kind::polygon:
        t += "polygon " + pt(v[0], v[1]) + " " + pt(v[2], v[3]) + " " + pt(v[4], v[5]) + " " + pt(v[6], v[7]);
        break;
      // MVG's circle takes the centre and a point on the rim: centre 100,100 with radius 20
      // becomes "circle 100,100 120,100".
      case Kind::circle: t += "circle " + pt(v[0], v[1]) + " " + pt(v[0] + v[2], v[1]); break;
      case Kind::ellipse:
        // MVG's ellipse takes centre, radii and an angle range: corner 10,10 with size 40x20
        // becomes centre 30,20, radii 20,10, 0,360.
        t += "ellipse " + pt(v[0] + v[2] / 2, v[1] + v[3] / 2) + " " + pt(v[2] / 2, v[3] / 2) + " 0,360";
        break;
      case Kind::arc: {
        // An open arc is stroked only.
        const double a0 = v[4] * std::numbers::pi / 180, a1 = (v[4] + v[5]) * std::numbers::pi / 180;
        // An SVG arc path from the point at a0 to the point at a1; the large-arc flag is 1 when
        // the sweep passes 180 degrees and the sweep flag is 1 so the arc runs the way the angles
        // grow. The push and pop keep its fill none from reaching later figures.
        t += "push graphic-context fill none path 'M " + pt(v[0] + v[2] * std::cos(a0), v[1] + v[3] * std::sin(a0)) +
             " A " + pt(v[2], v[3]) + " 0 " + (v[5] > 180 ? "1" : "0") + ",1 " +
             pt(v[0] + v[2] * std::cos(a1), v[1] + v[3] * std::sin(a1)) + "' pop graphic-context";
        break;
      }
      case Kind::curve:
        // A cubic Bezier, also inside its own graphic context, so it is never filled.
        t += "push graphic-context fill none path 'M " + pt(v[0], v[1]) + " C " + pt(v[2], v[3]) + " " + pt(v[4], v[5]) +
             " " + pt(v[6], v[7]) + "' pop graphic-context";
        break;
    }
    t += "\n";
  }
  return t;
}

// The same figures with Cairo calls and nothing else.
void cairo_floor(cairo_t* cr, const std::vector<Step>& steps) {
  Style style{{0, 0, 0}, {0, 0, 0}, false, 1};
  // Even-odd filling leaves the overlap of a self-crossing polygon unfilled.
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_set_miter_limit(cr, 5);
  for (const Step& s : steps) {
    if (s.restyle) style = s.style;
    const std::vector<double>& v = s.figure.v;
    // Fill follows the current style, but arcs and curves clear it below, as the MVG does with
    // fill none.
    bool fill = style.fill_on;
    switch (s.figure.kind) {
      case Kind::box: cairo_rectangle(cr, v[0], v[1], v[2] - v[0], v[3] - v[1]); break;
      case Kind::line:
      case Kind::polygon:
        cairo_move_to(cr, v[0], v[1]);
        // Line and polygon share the walk from the first point through each following pair; only
        // the polygon is closed.
        for (size_t i = 2; i < v.size(); i += 2) cairo_line_to(cr, v[i], v[i + 1]);
        if (s.figure.kind == Kind::polygon) cairo_close_path(cr);
        break;
      case Kind::circle: cairo_arc(cr, v[0], v[1], v[2], 0, 2 * std::numbers::pi); break;
      case Kind::ellipse:
        // The path is built in a scaled unit-circle space, and the restore returns to device space
        // before the stroke, so the line width is not stretched by the radii.
        cairo_save(cr);
        cairo_translate(cr, v[0] + v[2] / 2, v[1] + v[3] / 2);
        cairo_scale(cr, v[2] / 2, v[3] / 2);
        cairo_arc(cr, 0, 0, 1, 0, 2 * std::numbers::pi);
        cairo_restore(cr);
        break;
      case Kind::arc:
        cairo_save(cr);
        cairo_translate(cr, v[0], v[1]);
        cairo_scale(cr, v[2], v[3]);
        cairo_arc(cr, 0, 0, 1, v[4] * std::numbers::pi / 180, (v[4] + v[5]) * std::numbers::pi / 180);
        cairo_restore(cr);
        fill = false;
        break;
      case Kind::curve:
        cairo_move_to(cr, v[0], v[1]);
        cairo_curve_to(cr, v[2], v[3], v[4], v[5], v[6], v[7]);
        fill = false;
        break;
    }
    if (fill) {
      cairo_set_source_rgb(cr, style.fill[0] / 255.0, style.fill[1] / 255.0, style.fill[2] / 255.0);
      // fill_preserve keeps the path, so the stroke below outlines the shape just filled and lies
      // on top of it.
      cairo_fill_preserve(cr);
    }
    cairo_set_source_rgb(cr, style.pen[0] / 255.0, style.pen[1] / 255.0, style.pen[2] / 255.0);
    cairo_set_line_width(cr, style.width);
    // cairo_stroke clears the path, so each figure starts with an empty one; every figure is
    // stroked.
    cairo_stroke(cr);
  }
}

void report(const char* name, double ours, double peer, const char* peer_name, double goal) {
  std::printf("%-9s ours %8.1f ms  %-24s %8.1f ms  ratio %.2f (goal <= %.2f) %s\n", name, ours * 1e3, peer_name,
              peer * 1e3, ours / peer, goal, ours / peer <= goal ? "met" : "MISSED");
}


// Best of 5 of a floor drawing into a fresh context on a kSide × kSide surface.
template <class Fn>
double floor_time(Fn&& draw) {
  // One surface serves all five runs, so creating it is left out of the timing; a fresh context in
  // each run stops source, width and fill rule from carrying over. The surface is not cleared
  // between runs.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSide, kSide);
  const double best = bench::best_of(5, [&] {
    cairo_t* cr = cairo_create(surface);
    draw(cr);
    cairo_destroy(cr);
    // Flushing makes the drawing finish inside the timed body.
    cairo_surface_flush(surface);
  });
  cairo_surface_destroy(surface);
  return best;
}

// ---- Gradients and shadows --------------------------------------------------------------------------

constexpr int kGradientFigures = 2000;
constexpr int kShadowed = 200;
constexpr int kShadowBlur = 6;  // σ = 6 / 1.8799711
// Shadow offset in pixels, to the right and downward.
constexpr int kShadowOffset = 4;

// A gradient figure or a shadowed box; a circle uses v[0..2] and leaves v[3] at zero, and a
// shadowed box uses only `from` as its colour.
struct Filled {
  bool radial;  // a circle with a radial gradient, else a box with a linear one
  double v[4];  // box: corners; circle: centre, radius
  uint8_t from[3], to[3];
};

struct Mix {
  std::vector<Filled> gradients;
  std::vector<Filled> shadowed;  // boxes in a solid colour (`from`)
};

// Colours are redrawn every tenth figure, so runs of ten share them. The first 2000 are gradients
// alternating box (even i) and circle (odd i); the last 200 are always boxes and go to shadowed.
Mix make_mix() {
  bench::Rng rng;
  auto coord = [&] { return static_cast<double>(rng.next() % kSide); };
  auto small = [&](int lo, int hi) { return static_cast<double>(lo + static_cast<int>(rng.next() % (hi - lo))); };
  Mix m;
  uint8_t from[3] = {}, to[3] = {};
  for (int i = 0; i < kGradientFigures + kShadowed; i++) {
    if (i % 10 == 0)
      for (int k = 0; k < 3; k++) from[k] = static_cast<uint8_t>(rng.next()), to[k] = static_cast<uint8_t>(rng.next());
    Filled f{};
    f.radial = i < kGradientFigures && i % 2 == 1;
    const double x = coord(), y = coord();
    if (f.radial)
      f.v[0] = x, f.v[1] = y, f.v[2] = small(5, 50);
    else
      f.v[0] = x, f.v[1] = y, f.v[2] = x + small(10, 90), f.v[3] = y + small(10, 90);
    std::copy(from, from + 3, f.from);
    std::copy(to, to + 3, f.to);
    (i < kGradientFigures ? m.gradients : m.shadowed).push_back(f);
  }
  return m;
}

// The pen is turned off so only fills are drawn. Each gradient gets its own fill-pen line; one
// shadow line is then set before the 200 boxes, so each of them casts it.
std::string mix_draw_text(const Mix& m) {
  std::string t = "pen off\n";
  for (const Filled& f : m.gradients) {
    t += std::string("fill-pen ") + (f.radial ? "radial " : "linear ") + tuple(f.from) + " " + tuple(f.to) + " ";
    t += f.radial ? "circle " + pair(f.v[0], f.v[1]) + " " + num(f.v[2]) : "box " + pair(f.v[0], f.v[1]) + " " + pair(f.v[2], f.v[3]);
    t += "\n";
  }
  t += "shadow " + pair(kShadowOffset, kShadowOffset) + " " + num(kShadowBlur) + " 0 0.0.0.128\n";
  for (const Filled& f : m.shadowed)
    t += "fill-pen " + tuple(f.from) + " box " + pair(f.v[0], f.v[1]) + " " + pair(f.v[2], f.v[3]) + "\n";
  return t;
}

std::string rgb(const uint8_t* c) { return "'rgb(" + num(c[0]) + "," + num(c[1]) + "," + num(c[2]) + ")'"; }

// Three MVG files: the gradient figures, the shadows' layer, the shadowed boxes. This ImageMagick
// fills a radial MVG gradient with its first stop only, so its circles get linear gradients: the
// same work per pixel.
std::vector<std::string> mix_mvg(const Mix& m) {
  auto pt = [](double x, double y) { return num(x) + "," + num(y); };
  const std::string head = "viewbox 0 0 " + num(kSide) + " " + num(kSide) + "\n";
  std::string figures = head + "push defs\n";
  for (size_t i = 0; i < m.gradients.size(); i++) {
    const Filled& f = m.gradients[i];
    // A linear gradient across the shape's width: a circle at x 100 with radius 20 runs from 80 to
    // 120, and a box runs from its left corner to its right.
    const double x0 = f.radial ? f.v[0] - f.v[2] : f.v[0], x1 = f.radial ? f.v[0] + f.v[2] : f.v[2];
    // Gradient g<i> is defined here and used by figure i in the next loop, so both loops must walk
    // the list in the same order.
    figures += "push gradient 'g" + std::to_string(i) + "' linear " + pt(x0, 0) + " " + pt(x1, 0) +
               "\nstop-color " + rgb(f.from) + " 0\nstop-color " + rgb(f.to) + " 1\npop gradient\n";
  }
  figures += "pop defs\n";
  for (size_t i = 0; i < m.gradients.size(); i++) {
    const Filled& f = m.gradients[i];
    figures += "push graphic-context fill 'url(#g" + std::to_string(i) + ")' ";
    figures += f.radial ? "circle " + pt(f.v[0], f.v[1]) + " " + pt(f.v[0] + f.v[2], f.v[1])
                        : "rectangle " + pt(f.v[0], f.v[1]) + " " + pt(f.v[2], f.v[3]);
    figures += " pop graphic-context\n";
  }
  // The shadow layer is half-transparent black rectangles moved by the offset; the box layer
  // paints the boxes in their solid colour.
  std::string shadows = head + "fill 'rgba(0,0,0,0.5)'\n", boxes = head;
  for (const Filled& f : m.shadowed) {
    shadows += "rectangle " + pt(f.v[0] + kShadowOffset, f.v[1] + kShadowOffset) + " " +
               pt(f.v[2] + kShadowOffset, f.v[3] + kShadowOffset) + "\n";
    boxes += "fill " + rgb(f.from) + " rectangle " + pt(f.v[0], f.v[1]) + " " + pt(f.v[2], f.v[3]) + "\n";
  }
  return {figures, shadows, boxes};
}

// One box-blur pass of radius r along rows or columns of an A8 buffer (a running sum).
void box_pass(std::vector<float>& a, int w, int h, int r, bool rows) {
  // n is the length of one line and lines their count; step separates samples within a line and
  // line_step separates lines, so rows gives step 1 and line_step w.
  const int n = rows ? w : h, lines = rows ? h : w;
  const size_t step = rows ? 1 : static_cast<size_t>(w), line_step = rows ? static_cast<size_t>(w) : 1;
  // The line is copied first because the running sum reads samples ahead of the one being written.
  std::vector<float> in(static_cast<size_t>(n));
  const float scale = 1.0f / static_cast<float>(2 * r + 1);
  for (int l = 0; l < lines; l++) {
    float* base = a.data() + l * line_step;
    for (int i = 0; i < n; i++) in[i] = base[i * step];
    float sum = 0;
    // Samples outside the line count as zero but the sum is still divided by 2r + 1, so edges
    // fade: with r 2 and a line of 255s, output 0 is 3 * 255 / 5 = 153.
    for (int i = 0; i <= r && i < n; i++) sum += in[i];
    for (int i = 0; i < n; i++) {
      base[i * step] = sum * scale;
      // After writing i the window moves to i + 1 - r through i + 1 + r: the entering sample is
      // added and the leaving one dropped.
      if (i + r + 1 < n) sum += in[i + r + 1];
      if (i - r >= 0) sum -= in[i - r];
    }
  }
}

// The same figures with Cairo calls; each shadow a box mask blurred by three box passes.
void mix_floor(cairo_t* cr, const Mix& m) {
  for (const Filled& f : m.gradients) {
    // The radial pattern grows from radius 0 at the centre to the full radius; the linear one runs
    // from the left x to the right x at y 0.
    cairo_pattern_t* p = f.radial ? cairo_pattern_create_radial(f.v[0], f.v[1], 0, f.v[0], f.v[1], f.v[2])
                                  : cairo_pattern_create_linear(f.v[0], 0, f.v[2], 0);
    cairo_pattern_add_color_stop_rgb(p, 0, f.from[0] / 255.0, f.from[1] / 255.0, f.from[2] / 255.0);
    cairo_pattern_add_color_stop_rgb(p, 1, f.to[0] / 255.0, f.to[1] / 255.0, f.to[2] / 255.0);
    cairo_set_source(cr, p);
    if (f.radial)
      cairo_arc(cr, f.v[0], f.v[1], f.v[2], 0, 2 * std::numbers::pi);
    else
      cairo_rectangle(cr, f.v[0], f.v[1], f.v[2] - f.v[0], f.v[3] - f.v[1]);
    cairo_fill(cr);
    // The context keeps its own reference to its source, so the pattern can be released once the
    // fill is done.
    cairo_pattern_destroy(p);
  }
  const double sigma = kShadowBlur / 1.8799711;
  // 3 * sqrt(2π) / 4 is 1.8799711, so sigma times it gives back 6; floor(6 + 0.5) / 2 makes r 3, a
  // box of 7 pixels.
  const int r = static_cast<int>(std::floor(sigma * 3 * std::sqrt(2 * std::numbers::pi) / 4 + 0.5)) / 2;
  // Three passes of radius 3 spread the box by up to 9 pixels, which fits inside a margin of 10.
  const int margin = 3 * r + 1;
  for (const Filled& f : m.shadowed) {
    // The mask is the box plus the margin on each side: a 50 by 30 box gives a 70 by 50 buffer.
    const int w = static_cast<int>(f.v[2] - f.v[0]) + 2 * margin, h = static_cast<int>(f.v[3] - f.v[1]) + 2 * margin;
    std::vector<float> a(static_cast<size_t>(w) * h, 0.0f);
    for (int y = margin; y < h - margin; y++)
      for (int x = margin; x < w - margin; x++) a[static_cast<size_t>(y) * w + x] = 255;
    // Three rounds of a row pass then a column pass.
    for (int i = 0; i < 3; i++) box_pass(a, w, h, r, true), box_pass(a, w, h, r, false);
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    unsigned char* px = cairo_image_surface_get_data(mask);
    const int stride = cairo_image_surface_get_stride(mask);
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) px[y * stride + x] = static_cast<unsigned char>(a[static_cast<size_t>(y) * w + x] + 0.5f);
    // Cairo must be told that the pixel data was written directly before the mask is used.
    cairo_surface_mark_dirty(mask);
    cairo_set_source_rgba(cr, 0, 0, 0, 127 / 255.0);
    // The margin is taken off the position so the blurred box lands kShadowOffset down and right
    // of the box.
    cairo_mask_surface(cr, mask, f.v[0] + kShadowOffset - margin, f.v[1] + kShadowOffset - margin);
    cairo_surface_destroy(mask);
    // The box is painted after its shadow, so it covers the part beneath it.
    cairo_set_source_rgb(cr, f.from[0] / 255.0, f.from[1] / 255.0, f.from[2] / 255.0);
    cairo_rectangle(cr, f.v[0], f.v[1], f.v[2] - f.v[0], f.v[3] - f.v[1]);
    cairo_fill(cr);
  }
}

// The image drawn by run is drawn over again here, without clearing; the commands are pushed on
// the stack so they stay rooted.
void run_mix(const std::string& convert, Cell img) {
  const Mix m = make_mix();
  Cell cmds = *stack::push_value(boot::load_source(mix_draw_text(m)));
  const double ours = bench::best_of(5, [&] { gui::draw::draw_image(img, cmds); });

  const double floor = floor_time([&](cairo_t* cr) { mix_floor(cr, m); });

  const std::string dir = bench::scratch_dir();
  const std::vector<std::string> mvg = mix_mvg(m);
  const char* names[] = {"/figures.mvg", "/shadows.mvg", "/boxes.mvg"};
  for (int i = 0; i < 3; i++) bench::write_file(dir + names[i], std::vector<uint8_t>(mvg[i].begin(), mvg[i].end()));
  const std::string empty = "viewbox 0 0 " + num(kSide) + " " + num(kSide) + "\n";
  bench::write_file(dir + "/empty.mvg", std::vector<uint8_t>(empty.begin(), empty.end()));
  const std::string sigma = std::to_string(kShadowBlur / 1.8799711);
  // A white canvas from the first file, then the shadow layer on a transparent background blurred
  // once as a whole and composited, then the boxes; null: discards the result.
  auto layers = [&](const char* a, const char* b, const char* c) {
    return convert + " -background white mvg:" + dir + a + " \\( -background none mvg:" + dir + b + " -blur 0x" +
           sigma + " \\) -composite \\( -background none mvg:" + dir + c + " \\) -composite null:";
  };
  // The run with three empty files is taken off, leaving the drawing time alone.
  const double magick = bench::time_command(3, layers(names[0], names[1], names[2])) -
                        bench::time_command(3, layers("/empty.mvg", "/empty.mvg", "/empty.mvg"));
  bench::must_run("rm -rf '" + dir + "'");

  std::printf("%d fitted gradient figures and %d shadowed boxes into a %dx%d image, best of 5\n", kGradientFigures,
              kShadowed, kSide, kSide);
  report("magick", ours, magick, "ImageMagick convert", 1.0);
  report("floor", ours, floor, "Cairo called directly", 2.0);
}

// The dialect source is loaded once before timing, so each timed run works on the same block of
// commands.
int run(int, char** argv) {
  init_through(StartLayer::library, 1, argv);
  const std::vector<Step> steps = make_steps();
  Cell cmds = boot::load_source(draw_text(steps));
  // A kSide square image with the default colour; every timed run draws over what the last run
  // left on it.
  Cell img = image::make_cell(imaging::make_image(kSide, kSide, nullptr, 0, nullptr, 0, imaging::Colour{}), kSide, kSide);
  // Rooted while the runs go on.
  stack::push_value(cmds);
  stack::push_value(img);

  const double ours = bench::best_of(5, [&] { gui::draw::draw_image(img, cmds); });

  const double floor = floor_time([&](cairo_t* cr) { cairo_floor(cr, steps); });

  const std::string dir = bench::scratch_dir();
  const std::string mvg = mvg_text(steps);
  bench::write_file(dir + "/bench.mvg", std::vector<uint8_t>(mvg.begin(), mvg.end()));
  const std::string empty = "viewbox 0 0 " + num(kSide) + " " + num(kSide) + "\n";
  bench::write_file(dir + "/empty.mvg", std::vector<uint8_t>(empty.begin(), empty.end()));
  // The MVG reader draws the file onto its own canvas: the same work as `-draw @file`, which the
  // usual security policy refuses.
  const std::string convert = access("/usr/bin/convert", X_OK) == 0 ? "/usr/bin/convert" : "convert";
  // The time of an empty MVG is taken off, removing start-up and canvas costs from ImageMagick's
  // figure.
  const double magick = bench::time_command(3, convert + " -background white mvg:" + dir + "/bench.mvg null:") -
                        bench::time_command(3, convert + " -background white mvg:" + dir + "/empty.mvg null:");
  bench::must_run("rm -rf '" + dir + "'");

  std::printf("%d figures into a %dx%d image, best of 5 (ImageMagick best of 3, less an empty MVG)\n", kFigures, kSide,
              kSide);
  report("magick", ours, magick, "ImageMagick convert", 1.0);
  report("floor", ours, floor, "Cairo called directly", 1.5);
  // The gradient and shadow mix reuses the rooted image and the convert path chosen here.
  run_mix(convert, img);
  return 0;
}

}  // namespace

// run is called on a stack of platform::kStackBytes through run_on_stack.
int main(int argc, char** argv) { return platform::run_on_stack(platform::kStackBytes, run, argc, argv); }
