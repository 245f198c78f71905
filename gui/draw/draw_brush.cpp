// Gradient, bitmap and pattern brushes of `pen` and `fill-pen` (kinds 2 to 4), and how each is
// placed under a figure when it is filled or stroked.
//
// A brush's transform maps brush space onto user space; Cairo's pattern matrix goes the other way,
// so the pattern gets its inverse. Kinds 3 and 4 are moved to each figure's top-left corner on top
// of that transform; a kind-3 gradient also takes its geometry from the figure's size.
//
// Cairo's extend modes act on both axes at once. The tile modes that mirror one axis only are built
// from a tile twice as wide (or tall) holding the image and its mirror image, repeated.
#include <cmath>
#include <vector>

#include "datatypes/symbol.h"
#include "gui/draw/device.h"
#include "gui/draw/draw_context.h"
#include "gui/text/text_context.h"
#include "services/image/surface.h"

namespace zem::gui::draw {

namespace {

struct GradientStop {
  double offset;
  uint32_t colour;
};

enum class Geometry : uint8_t { linear, radial };

}  // namespace

struct Brush {
  // Kinds 2 and 4: the pattern in brush space. Kind 3: null; made for each figure from the rest.
  cairo_pattern_t* pattern = nullptr;
  Geometry geometry = Geometry::linear;
  std::vector<GradientStop> stops;
  cairo_extend_t extend = CAIRO_EXTEND_PAD;

  Brush() = default;
  Brush(const Brush&) = delete;
  Brush& operator=(const Brush&) = delete;
  ~Brush() {
    if (pattern) cairo_pattern_destroy(pattern);
  }
};

namespace {

struct SurfaceRelease {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceRelease>;

constexpr double kMaxTileSide = 32767, kMaxTilePixels = 1 << 26;

cairo_matrix_t identity() {
  cairo_matrix_t m;
  cairo_matrix_init_identity(&m);
  return m;
}

void add_stops(cairo_pattern_t* p, const Brush& b) {
  for (const GradientStop& s : b.stops) {
    const device::Rgba c = device::to_rgba(s.colour);
    cairo_pattern_add_color_stop_rgba(p, s.offset, c.r, c.g, c.b, c.a);
  }
  cairo_pattern_set_extend(p, b.extend);
}

cairo_pattern_t* linear(const Brush& b, Point from, Point to) {
  cairo_pattern_t* p = cairo_pattern_create_linear(from.x, from.y, to.x, to.y);
  add_stops(p, b);
  return p;
}

cairo_pattern_t* radial(const Brush& b, Point centre, double radius, Point focal) {
  cairo_pattern_t* p = cairo_pattern_create_radial(focal.x, focal.y, 0, centre.x, centre.y, std::abs(radius));
  add_stops(p, b);
  return p;
}

// A float! right after a gradient colour: that stop's offset.
bool opt_float(Args& a, double& out) {
  const Cell* v = a.peek();
  if (v == nullptr || !v->is(TYPE_FLOAT) || !std::isfinite(v->float_value())) return false;
  out = v->float_value();
  a.skip();
  return true;
}

// Two colours or more, each with an optional offset. Offsets not given continue from the stop before
// by 1 / (count − 1), the first at 0.
std::vector<GradientStop> stops(Args& a) {
  struct Read {
    uint32_t colour;
    bool given;
    double offset;
  };
  std::vector<Read> read;
  for (uint32_t colour = 0; a.opt_colour(colour);) {
    Read r{colour, false, 0};
    r.given = opt_float(a, r.offset);
    read.push_back(r);
  }
  if (read.size() < 2) a.fail_next();
  const double step = 1.0 / static_cast<double>(read.size() - 1);
  std::vector<GradientStop> out;
  double at = 0;
  for (size_t i = 0; i < read.size(); i++) {
    at = read[i].given ? read[i].offset : i == 0 ? 0.0 : at + step;
    out.push_back({at, read[i].colour});
  }
  return out;
}

cairo_extend_t spread(Context& c, Args& a) {
  static constexpr cairo_extend_t kModes[] = {CAIRO_EXTEND_PAD, CAIRO_EXTEND_REPEAT, CAIRO_EXTEND_REFLECT};
  for (size_t i = 0; i < c.sym_spreads.size(); i++)
    if (a.opt_word(c.sym_spreads[i])) return kModes[i];
  return CAIRO_EXTEND_PAD;
}

struct Made {
  std::shared_ptr<Brush> brush;
  BrushKind kind;
  cairo_matrix_t matrix;  // the brush's transform to start with
};

// type offset start stop [angle [scale-x [scale-y]]] colours: a placed gradient turned and scaled
// about 0x0.
Made old_gradient(Context& c, Args& a, uint32_t type, Point offset) {
  int32_t start = 0, stop = 0;
  if (!a.opt_integer(start) || !a.opt_integer(stop)) a.fail_next();
  double angle = 0, sx = 1, sy = 1;
  if (a.opt_number(angle) && a.opt_number(sx)) a.opt_number(sy);
  Made m{std::make_shared<Brush>(), kPlaced, identity()};
  m.brush->stops = stops(a);
  if (type == c.sym_brushes[0])
    m.brush->pattern = linear(*m.brush, {offset.x + start, offset.y}, {offset.x + stop, offset.y});
  else
    m.brush->pattern = radial(*m.brush, offset, static_cast<double>(stop) - start, offset);
  if (angle != 0) m.matrix = device::rotate(m.matrix, angle, 0, 0, true);
  if (sx != 1 || sy != 1) m.matrix = device::scale(m.matrix, sx, sy, 0, 0, true);
  return m;
}

// type colours [geometry] [spread]: placed when the geometry is given, else fitted to each figure.
Made new_gradient(Context& c, Args& a, uint32_t type) {
  Made m{std::make_shared<Brush>(), kFitted, identity()};
  Brush& b = *m.brush;
  b.stops = stops(a);
  b.geometry = type == c.sym_brushes[0] ? Geometry::linear : Geometry::radial;
  Point p1, p2, focal;
  bool placed = a.opt_point(p1);
  if (placed && type == c.sym_brushes[1]) {
    const double r = a.number();
    if (!a.opt_point(focal)) focal = p1;
    b.extend = spread(c, a);
    b.pattern = radial(b, p1, r, focal);
  } else if (placed) {
    p2 = a.point();
    if (type == c.sym_brushes[2] && !a.opt_point(focal)) focal = p1;
    b.extend = spread(c, a);
    // A diamond is drawn as the radial gradient about its first point reaching the second.
    b.pattern = type == c.sym_brushes[0] ? linear(b, p1, p2) : radial(b, p1, std::hypot(p2.x - p1.x, p2.y - p1.y), focal);
  } else {
    b.extend = spread(c, a);
  }
  if (placed) m.kind = kPlaced;
  return m;
}

// A drawing surface for a tile of w × h: vector when the source is, else pixels.
Surface surface_like(cairo_surface_t* like, double w, double h) {
  if (cairo_surface_get_type(like) == CAIRO_SURFACE_TYPE_RECORDING) {
    const cairo_rectangle_t r{0, 0, w, h};
    return Surface(cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &r));
  }
  return Surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(std::ceil(w)),
                                            static_cast<int>(std::ceil(h))));
}

// The tile of w × h as a pattern in the tile mode (index into sym_tiles; -1 for none: tile).
cairo_pattern_t* tile_pattern(cairo_surface_t* tile, double w, double h, int mode) {
  enum { kTile, kFlipX, kFlipY, kFlipXY, kClamp };
  cairo_pattern_t* p = nullptr;
  if (mode == kFlipX || mode == kFlipY) {
    const bool x = mode == kFlipX;
    Surface pair = surface_like(tile, x ? 2 * w : w, x ? h : 2 * h);
    cairo_t* cr = cairo_create(pair.get());
    cairo_set_source_surface(cr, tile, 0, 0);
    cairo_paint(cr);
    x ? cairo_translate(cr, 2 * w, 0) : cairo_translate(cr, 0, 2 * h);
    x ? cairo_scale(cr, -1, 1) : cairo_scale(cr, 1, -1);
    cairo_set_source_surface(cr, tile, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    p = cairo_pattern_create_for_surface(pair.get());
  } else {
    p = cairo_pattern_create_for_surface(tile);
  }
  cairo_pattern_set_extend(p, mode == kFlipXY  ? CAIRO_EXTEND_REFLECT
                              : mode == kClamp ? CAIRO_EXTEND_PAD
                                               : CAIRO_EXTEND_REPEAT);
  cairo_pattern_set_filter(p, CAIRO_FILTER_BILINEAR);
  return p;
}

int tile_mode(Context& c, Args& a) {
  for (size_t i = 0; i < c.sym_tiles.size(); i++)
    if (a.opt_word(c.sym_tiles[i])) return static_cast<int>(i);
  return 0;
}

// [start [end]] within a source of w × h: the part from start (0x0) to end (the whole), sorted and
// cut to the source. A part with no area is the draw error at the argument that made it so.
struct Part {
  double x0, y0, x1, y1;
};
Part source_part(Context& c, Args& a, double w, double h) {
  Point start, end{w, h};
  const uint32_t at = a.pos() + 1;
  if (a.opt_point(start)) a.opt_point(end);
  Part p{std::max(0.0, std::min(start.x, end.x)), std::max(0.0, std::min(start.y, end.y)),
         std::min(w, std::max(start.x, end.x)), std::min(h, std::max(start.y, end.y))};
  if (!(p.x1 > p.x0 && p.y1 > p.y0)) fail_at(c, a.source(), at);
  return p;
}

// pattern size [start [end]] [tile-mode] block: the block drawn once into a tile of that size, with
// the state it starts from, from the identity transform.
Made pattern_brush(Context& c, Args& a) {
  const uint32_t at = a.pos() + 1;
  const Point size = a.point();
  // The tile is made into pixels when it is painted: a size no image could have is refused.
  if (!(size.x > 0 && size.y > 0 && size.x <= kMaxTileSide && size.y <= kMaxTileSide &&
        size.x * size.y <= kMaxTilePixels))
    fail_at(c, a.source(), at);
  const Part part = source_part(c, a, size.x, size.y);
  const int mode = tile_mode(c, a);
  const Cell block = a.block();

  const cairo_rectangle_t extents{0, 0, size.x, size.y};
  Surface tile(cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents));
  {
    // The pattern's drawing gets a context of its own on the tile; the outer one is back whatever
    // way the block ends.
    struct Swap {
      Context& c;
      cairo_t* outer;
      DrawState state;
      uint32_t depth;
      bool flat;
      ~Swap() {
        pop_clips(c, 0);
        cairo_destroy(c.cr);
        c.cr = outer;
        c.s = std::move(state);
        c.clip_depth = depth;
        c.flat = flat;
      }
    } swap{c, c.cr, c.s, c.clip_depth, c.flat};
    c.cr = cairo_create(tile.get());
    c.clip_depth = 0;
    cairo_matrix_init_identity(&c.s.matrix);
    apply_matrix(c);
    text_context::prepare(c.cr);
    cairo_set_fill_rule(c.cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_set_antialias(c.cr, c.s.antialias);
    parse(c, block);
  }
  Surface part_surface;
  cairo_surface_t* source = tile.get();
  if (part.x0 != 0 || part.y0 != 0 || part.x1 != size.x || part.y1 != size.y) {
    // Replayed into a tile of its own: Cairo asserts on some replays of a part of a recording.
    part_surface = surface_like(tile.get(), part.x1 - part.x0, part.y1 - part.y0);
    cairo_t* cr = cairo_create(part_surface.get());
    cairo_set_source_surface(cr, tile.get(), -part.x0, -part.y0);
    cairo_paint(cr);
    cairo_destroy(cr);
    source = part_surface.get();
  }
  Made m{std::make_shared<Brush>(), kTiled, identity()};
  m.brush->pattern = tile_pattern(source, part.x1 - part.x0, part.y1 - part.y0, mode);
  return m;
}

// bitmap word [start [end]] [tile-mode]: the image held by the word, copied as it is now.
Made bitmap_brush(Context& c, Args& a) {
  const Cell* v = a.peek();
  const Cell* img = v && v->is(TYPE_WORD) ? word_value(*v) : nullptr;
  if (img == nullptr || !img->is(TYPE_IMAGE)) a.fail_next();
  const Cell image = *img;
  a.skip();
  const double w = image.image_width(), h = image.image_height();
  if (image.image_id() == 0 || w == 0 || h == 0) fail_at(c, a.source(), a.pos());
  const Part part = source_part(c, a, w, h);
  const int mode = tile_mode(c, a);
  cairo_surface_t* src = imaging::working_surface(image.image_id());
  if (src == nullptr) fail_at(c, a.source(), a.pos(), Err::internal_no_memory);
  const int pw = static_cast<int>(std::ceil(part.x1)) - static_cast<int>(part.x0);
  const int ph = static_cast<int>(std::ceil(part.y1)) - static_cast<int>(part.y0);
  Surface copy(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph));
  cairo_t* cr = cairo_create(copy.get());
  cairo_set_source_surface(cr, src, -std::floor(part.x0), -std::floor(part.y0));
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  Made m{std::make_shared<Brush>(), kTiled, identity()};
  m.brush->pattern = tile_pattern(copy.get(), pw, ph, mode);
  return m;
}

void install(Context& c, bool pen, Made m) {
  DrawState& s = c.s;
  if (pen) {
    // While the line width is 0 the pen stays off and the kind waits for a width.
    (s.line_width == 0 ? s.saved_pen_kind : s.pen_kind) = m.kind;
    s.pen_brush = std::move(m.brush);
    s.pen_matrix = m.matrix;
  } else {
    s.fill_kind = m.kind;
    s.fill_brush = std::move(m.brush);
    s.fill_matrix = m.matrix;
  }
}

}  // namespace

bool brush_command(Context& c, Args& a, bool pen) {
  uint32_t form = 0;
  const Cell* v = a.peek();
  if (v == nullptr || !v->is(TYPE_WORD)) return false;
  form = symbol::canonical_id(v->word_symbol());
  size_t which = 0;
  while (which < c.sym_brushes.size() && c.sym_brushes[which] != form) which++;
  if (which == c.sym_brushes.size()) return false;
  a.skip();
  Point offset;
  if (which == 3)
    install(c, pen, pattern_brush(c, a));
  else if (which == 4)
    install(c, pen, bitmap_brush(c, a));
  else if (a.opt_point(offset))
    install(c, pen, old_gradient(c, a, form, offset));
  else
    install(c, pen, new_gradient(c, a, form));
  return true;
}

void set_brush_source(Context& c, bool pen, const Rect& bounds) {
  const DrawState& s = c.s;
  const uint8_t kind = pen ? s.pen_kind : s.fill_kind;
  const Brush* b = (pen ? s.pen_brush : s.fill_brush).get();
  if (kind <= kSolid || b == nullptr) {
    device::set_source(c.cr, pen ? s.pen_color : s.fill_color);
    return;
  }
  cairo_matrix_t m = pen ? s.pen_matrix : s.fill_matrix;
  cairo_pattern_t* p = nullptr;
  if (kind == kPlaced) {
    p = cairo_pattern_reference(b->pattern);
  } else {
    const double w = bounds.x1 - bounds.x0, h = bounds.y1 - bounds.y0;
    if (kind == kTiled || b->pattern)
      p = cairo_pattern_reference(b->pattern);
    else if (b->geometry == Geometry::linear)
      p = linear(*b, {0, 0}, {w, 0});
    else
      p = radial(*b, {w / 2, h / 2}, std::min(w, h) / 2, {w / 2, h / 2});
    // The brush's own transform, then the move to the figure.
    m = device::translate(m, bounds.x0, bounds.y0, false);
  }
  if (!device::invertible(m)) {
    // A brush flattened to a line covers nothing.
    cairo_pattern_destroy(p);
    cairo_set_source_rgba(c.cr, 0, 0, 0, 0);
    return;
  }
  const cairo_matrix_t inverse = device::invert(m);
  cairo_pattern_set_matrix(p, &inverse);
  cairo_set_source(c.cr, p);
  cairo_pattern_destroy(p);
}

}  // namespace zem::gui::draw
