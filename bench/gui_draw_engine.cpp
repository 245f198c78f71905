// Speed of the draw engine: 10,000 mixed figures (boxes, lines, polygons, circles, ellipses, arcs,
// curves, with pen, fill and line-width changes every few figures; antialiased) drawn into a
// 1000 × 1000 image. Peers: ImageMagick rendering the same figures from an MVG file (less a run of
// an empty one), and a floor of C++ calling Cairo directly for the same figures. Goals: no slower
// than ImageMagick, and within 1.5 times the Cairo floor (what the dialect's parse and dispatch
// cost). No display needed.
//
// usage: bench_gui_draw_engine
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "bench/peer.h"
#include "datatypes/context.h"
#include "datatypes/image.h"
#include "datatypes/word.h"
#include "evaluator/stack.h"
#include "gui/backend/draw.h"
#include "library/boot.h"
#include "runtime/startup.h"
#include "services/image/image_store.h"

using namespace zem;

namespace {

constexpr int kFigures = 10000;
constexpr int kSide = 1000;

enum class Kind { box, line, polygon, circle, ellipse, arc, curve };

struct Figure {
  Kind kind;
  std::vector<double> v;  // the numbers of the figure, as its command takes them
};
struct Style {
  uint8_t pen[3], fill[3];
  bool fill_on;
  int width;
};
struct Step {
  bool restyle;
  Style style;
  Figure figure;
};

std::vector<Step> make_steps() {
  bench::Rng rng;
  auto coord = [&] { return static_cast<double>(rng.next() % kSide); };
  auto small = [&](int lo, int hi) { return static_cast<double>(lo + static_cast<int>(rng.next() % (hi - lo))); };
  std::vector<Step> steps;
  for (int i = 0; i < kFigures; i++) {
    Step s{};
    s.restyle = i % 4 == 0;
    if (s.restyle) {
      for (uint8_t& c : s.style.pen) c = static_cast<uint8_t>(rng.next());
      for (uint8_t& c : s.style.fill) c = static_cast<uint8_t>(rng.next());
      s.style.fill_on = rng.next() % 3 != 0;
      s.style.width = 1 + static_cast<int>(rng.next() % 4);
    }
    s.figure.kind = static_cast<Kind>(i % 7);
    const double x = coord(), y = coord();
    switch (s.figure.kind) {
      case Kind::box:
        s.figure.v = {x, y, x + small(5, 80), y + small(5, 80)};
        break;
      case Kind::line:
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
        s.figure.v = {x, y, small(5, 50), small(5, 50), small(0, 360), small(20, 300)};
        break;
      case Kind::curve:
        s.figure.v = {x, y, x + small(-50, 50), y - small(10, 60), x + small(20, 90), y - small(10, 60),
                      x + small(30, 100), y};
        break;
    }
    steps.push_back(s);
  }
  return steps;
}

std::string num(double v) { return std::to_string(static_cast<int>(v)); }
std::string pair(double x, double y) { return num(x) + "x" + num(y); }
std::string tuple(const uint8_t* c) { return num(c[0]) + "." + num(c[1]) + "." + num(c[2]); }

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
      case Kind::arc: t += "arc " + pair(v[0], v[1]) + " " + pair(v[2], v[3]) + " " + num(v[4]) + " " + num(v[5]); break;
      case Kind::curve:
        t += "curve " + pair(v[0], v[1]) + " " + pair(v[2], v[3]) + " " + pair(v[4], v[5]) + " " + pair(v[6], v[7]);
        break;
    }
    t += "\n";
  }
  return t;
}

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
      case Kind::circle: t += "circle " + pt(v[0], v[1]) + " " + pt(v[0] + v[2], v[1]); break;
      case Kind::ellipse:
        t += "ellipse " + pt(v[0] + v[2] / 2, v[1] + v[3] / 2) + " " + pt(v[2] / 2, v[3] / 2) + " 0,360";
        break;
      case Kind::arc: {
        // An open arc is stroked only.
        const double a0 = v[4] * std::numbers::pi / 180, a1 = (v[4] + v[5]) * std::numbers::pi / 180;
        t += "push graphic-context fill none path 'M " + pt(v[0] + v[2] * std::cos(a0), v[1] + v[3] * std::sin(a0)) +
             " A " + pt(v[2], v[3]) + " 0 " + (v[5] > 180 ? "1" : "0") + ",1 " +
             pt(v[0] + v[2] * std::cos(a1), v[1] + v[3] * std::sin(a1)) + "' pop graphic-context";
        break;
      }
      case Kind::curve:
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
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_set_miter_limit(cr, 5);
  for (const Step& s : steps) {
    if (s.restyle) style = s.style;
    const std::vector<double>& v = s.figure.v;
    bool fill = style.fill_on;
    switch (s.figure.kind) {
      case Kind::box: cairo_rectangle(cr, v[0], v[1], v[2] - v[0], v[3] - v[1]); break;
      case Kind::line:
      case Kind::polygon:
        cairo_move_to(cr, v[0], v[1]);
        for (size_t i = 2; i < v.size(); i += 2) cairo_line_to(cr, v[i], v[i + 1]);
        if (s.figure.kind == Kind::polygon) cairo_close_path(cr);
        break;
      case Kind::circle: cairo_arc(cr, v[0], v[1], v[2], 0, 2 * std::numbers::pi); break;
      case Kind::ellipse:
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
      cairo_fill_preserve(cr);
    }
    cairo_set_source_rgb(cr, style.pen[0] / 255.0, style.pen[1] / 255.0, style.pen[2] / 255.0);
    cairo_set_line_width(cr, style.width);
    cairo_stroke(cr);
  }
}

void report(const char* name, double ours, double peer, const char* peer_name, double goal) {
  std::printf("%-9s ours %8.1f ms  %-24s %8.1f ms  ratio %.2f (goal <= %.2f) %s\n", name, ours * 1e3, peer_name,
              peer * 1e3, ours / peer, goal, ours / peer <= goal ? "met" : "MISSED");
}

int run(int, char** argv) {
  init_through(StartLayer::library, 1, argv);
  const std::vector<Step> steps = make_steps();
  Cell cmds = boot::load_source(draw_text(steps));
  Cell img = image::make_cell(imaging::make_image(kSide, kSide, nullptr, 0, nullptr, 0, imaging::Colour{}), kSide, kSide);
  // Rooted while the runs go on.
  stack::push_value(cmds);
  stack::push_value(img);

  const double ours = bench::best_of(5, [&] { gui::draw::draw_image(img, cmds); });

  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSide, kSide);
  const double floor = bench::best_of(5, [&] {
    cairo_t* cr = cairo_create(surface);
    cairo_floor(cr, steps);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
  });
  cairo_surface_destroy(surface);

  const std::string dir = bench::scratch_dir();
  const std::string mvg = mvg_text(steps);
  bench::write_file(dir + "/bench.mvg", std::vector<uint8_t>(mvg.begin(), mvg.end()));
  const std::string empty = "viewbox 0 0 " + num(kSide) + " " + num(kSide) + "\n";
  bench::write_file(dir + "/empty.mvg", std::vector<uint8_t>(empty.begin(), empty.end()));
  // The MVG reader draws the file onto its own canvas: the same work as `-draw @file`, which the
  // usual security policy refuses.
  const std::string convert = access("/usr/bin/convert", X_OK) == 0 ? "/usr/bin/convert" : "convert";
  const double magick = bench::time_command(3, convert + " -background white mvg:" + dir + "/bench.mvg null:") -
                        bench::time_command(3, convert + " -background white mvg:" + dir + "/empty.mvg null:");
  bench::must_run("rm -rf '" + dir + "'");

  std::printf("%d figures into a %dx%d image, best of 5 (ImageMagick best of 3, less an empty MVG)\n", kFigures, kSide,
              kSide);
  report("magick", ours, magick, "ImageMagick convert", 1.0);
  report("floor", ours, floor, "Cairo called directly", 1.5);
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return platform::run_on_stack(platform::kStackBytes, run, argc, argv); }
