// The state of one draw pass and the argument reader the commands share (inside the draw engine only).
#pragma once

#include <cairo.h>
#include <pango/pango.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "gui/draw/draw.h"
#include "runtime/cell.h"
#include "runtime/error.h"

namespace zem::gui::draw {

// Brush kinds of the pen and the fill: 0 off, 1 solid colour, 2 a gradient placed in user space, 3 a
// gradient fitted to each figure's bounds, 4 a bitmap or pattern brush (tiled from each figure's
// top-left corner).
enum BrushKind : uint8_t { kOff = 0, kSolid = 1, kPlaced = 2, kFitted = 3, kTiled = 4 };

struct Brush;  // draw_brush.h

// A `shadow` in force: offset, blur and spread in user units.
struct ShadowSpec {
  double x = 0, y = 0, blur = 0, spread = 0;
  uint32_t colour = 0;
  bool inset = false;  // accepted; shadows are always drawn outside
};

struct FontRelease {
  void operator()(PangoFontDescription* d) const { pango_font_description_free(d); }
};
struct TextFont {
  std::unique_ptr<PangoFontDescription, FontRelease> description;
  bool underline = false, strike = false;
  int32_t angle = 0;  // degrees, counter-clockwise
  bool subpixel = false;
};

// What `push` and the nested blocks of the transform commands and `clip` save and restore, beside
// Cairo's own drawing state.
struct DrawState {
  uint8_t pen_kind = kSolid, fill_kind = kOff;
  uint8_t saved_pen_kind = kSolid;  // the pen kind kept while the line width is 0
  uint32_t pen_color = 0, fill_color = 0, font_color = 0;
  bool font_color_set = false;  // the current font carries its own colour
  double line_width = 1.0;
  cairo_line_join_t line_join = CAIRO_LINE_JOIN_MITER;
  cairo_line_cap_t line_cap = CAIRO_LINE_CAP_BUTT;
  std::vector<double> dashes;  // in line widths; empty: a solid line
  std::shared_ptr<TextFont> font;  // null: the system font
  cairo_matrix_t matrix;           // the transform of user space
  cairo_matrix_t pen_matrix, fill_matrix;  // the brushes' own transforms (kinds 2 and up)
  std::shared_ptr<const Brush> pen_brush, fill_brush;  // kinds 2 and up
  cairo_antialias_t antialias = CAIRO_ANTIALIAS_DEFAULT;
  bool shadow_on = false;
};

struct Context {
  cairo_t* cr = nullptr;
  DrawState s;
  uint32_t clip_depth = 0;  // clips pushed in this pass, each one cairo_save deep
  bool matrix_prepend = true;
  bool flat = false;  // the transform flattens the plane: nothing can be seen
  Flags flags;
  const Window* window = nullptr;
  Cell image{};                                      // drawn into (or none)
  std::vector<uint8_t> commands;                     // canonical symbol id -> command number + 1
  uint32_t sym_off = 0, sym_closed = 0, sym_pen = 0, sym_fill_pen = 0, sym_border = 0, sym_crop = 0;
  uint32_t sym_inset = 0;
  std::array<uint32_t, 5> sym_clip_modes{};  // replace intersect union xor exclude
  std::array<uint32_t, 3> sym_joins{};       // miter bevel round (miter-bevel is miter)
  std::array<uint32_t, 3> sym_caps{};        // flat square round
  std::vector<ShadowSpec> shadows;           // not part of the saved state: `push` keeps what was added
  // Brush forms: linear radial diamond pattern bitmap; pad repeat reflect; tile flip-x flip-y flip-xy clamp.
  std::array<uint32_t, 5> sym_brushes{};
  std::array<uint32_t, 3> sym_spreads{};
  std::array<uint32_t, 5> sym_tiles{};
  // The shape sub-dialect's commands, in the order of ShapeCommand (draw_shape.cpp); sweep large.
  std::array<uint32_t, 10> sym_shape{};
  uint32_t sym_sweep = 0, sym_large = 0;
};

// The matrix of `s` made Cairo's transform. One Cairo cannot hold (it flattens the plane) is left
// out and `flat` set: figures are then not drawn at all.
void apply_matrix(Context& c);

// A point of a figure, in user space.
struct Point {
  double x = 0, y = 0;
};

// Path building as Cairo can hold it. Cairo keeps path points in 24.8 fixed point, which wraps past
// 2^23 device pixels (2^31 becomes -1) and has crashed its stroker: a point farther than 2^22 device
// pixels along an axis is pulled back to that bound, which changes nothing that can be seen of a
// straight figure and little of a curved one.
void move_to(cairo_t* cr, double x, double y);
void line_to(cairo_t* cr, double x, double y);
void curve_to(cairo_t* cr, double x1, double y1, double x2, double y2, double x3, double y3);
void rectangle(cairo_t* cr, double x, double y, double width, double height);
// The circle of radius r about (cx, cy) lies within that bound in device space.
bool within_device_bound(cairo_t* cr, double cx, double cy, double r);

// Draw errors. `Stop` ends a pass quietly (silent, or the error was printed); it never leaves the
// engine.
struct Stop {
  Err id;
  Cell arg;  // the block at the offending position (draw-infinite: the block); type 0: silent
};
[[noreturn]] void fail_at(const Context& c, const Cell& block, uint32_t index, Err id = Err::script_draw_invalid);
[[noreturn]] void fail_infinite(const Context& c, const Cell& block);

// Reads a command's arguments: `pos` is the index (absolute, in cells) of the last cell consumed.
// Cells are read through the block's node each time, so nothing is stale after a set-word.
class Args {
 public:
  Args(Context& c, const Cell& block, uint32_t command_index) : c_(c), block_(block), pos_(command_index) {}

  uint32_t pos() const { return pos_; }
  // The next cell, or null at the tail.
  const Cell* peek() const;
  // The next cell resolved through a word to its value (null: tail, unbound or unset word).
  const Cell* peek_value() const;
  [[noreturn]] void fail_next() const { fail_at(c_, block_, pos_ + 1); }
  void skip() { pos_++; }

  bool opt_point(Point& p);
  Point point();
  bool opt_number(double& v);
  double number();
  // integer!, float! or percent!.
  bool opt_scale(double& v);
  double scale();
  bool opt_integer(int32_t& v);
  // A tuple of 3 or 4 bytes, or a word holding one.
  bool opt_colour(uint32_t& colour);
  // A word! of that canonical symbol.
  bool opt_word(uint32_t symbol);
  // Any word!: its canonical symbol.
  bool opt_any_word(uint32_t& symbol);
  // `'pen` or `'fill-pen` before a transform: 1 pen, 2 fill-pen, 0 neither.
  int opt_brush_target();
  bool opt_block(Cell& block);
  Cell block();
  // An object! (or a word holding one).
  bool opt_object(Cell& object);
  // An image! (or a word holding one).
  bool opt_image(Cell& image);
  // The block positioned at the next cell (the argument of a nested parse).
  const Cell& source() const { return block_; }

 private:
  Context& c_;
  Cell block_;
  uint32_t pos_;
};

// The commands, in the order of the dispatch.
#define ZEM_DRAW_COMMANDS(X)                                                                  \
  X(pen, "pen") X(fill_pen, "fill-pen") X(box, "box") X(line_width, "line-width")              \
  X(line_join, "line-join") X(line_cap, "line-cap") X(line_pattern, "line-pattern")           \
  X(triangle, "triangle") X(polygon, "polygon") X(circle, "circle") X(ellipse, "ellipse")       \
  X(anti_alias, "anti-alias") X(font, "font") X(text, "text") X(arc, "arc") X(curve, "curve")  \
  X(spline, "spline") X(image, "image") X(shadow, "shadow") X(clip, "clip") X(shape, "shape")  \
  X(rotate, "rotate") X(scale, "scale") X(translate, "translate") X(skew, "skew")              \
  X(transform, "transform") X(push, "push") X(matrix, "matrix") X(reset_matrix, "reset-matrix") \
  X(invert_matrix, "invert-matrix") X(line, "line")

enum class Command : uint8_t {
#define ZEM_DRAW_ENUM(id, name) id,
  ZEM_DRAW_COMMANDS(ZEM_DRAW_ENUM)
#undef ZEM_DRAW_ENUM
      count
};

// Parses one block of commands (nested blocks recursively).
void parse(Context& c, const Cell& block);
// A set-word met at `index` of a block being walked: it is set to the block at the next position.
void set_here(const Cell& set_word, const Cell& block, uint32_t index);

// Saves the drawing state for a nested block and restores it on every way out, clips pushed inside
// popped first.
class SavedState {
 public:
  explicit SavedState(Context& c);
  ~SavedState();
  SavedState(const SavedState&) = delete;
  SavedState& operator=(const SavedState&) = delete;

 private:
  Context& c_;
  DrawState saved_;
  uint32_t depth_;
};
// Pops the clips above `depth`, keeping the transform that is current now.
void pop_clips(Context& c, uint32_t depth);

// The commands by module: pens and strokes (draw_pen.cpp), figures (draw_figures.cpp), images
// (draw_image.cpp), text and fonts (draw_text.cpp); clip, shape, shadow, the transforms, push and
// the matrix commands (draw_transform.cpp). Each leaves `a` at its last argument.
void pen_command(Context& c, Args& a, Command cmd);
void figure_command(Context& c, Args& a, Command cmd);
void image_command(Context& c, Args& a);
void text_command(Context& c, Args& a, Command cmd);
void transform_command(Context& c, Args& a, Command cmd);

// The points of a Catmull-Rom spline through `p` (two or more), 25 straight segments per span, the
// first point included; `closed` adds the span from the last point back to the first.
std::vector<Point> spline_points(const std::vector<Point>& p, bool closed);
// The projective matrix (column-vector form, m[row][col]) that maps an image of w × h pixels onto
// the quadrilateral q (upper-left, upper-right, lower-right, lower-left): S × P × A. False when
// the corners span no area or the lower-right corner lies on the line through the other two.
bool perspective(double w, double h, const Point q[4], double m[3][3]);

// A figure's own rectangle in user space.
struct Rect {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
// Fills then strokes the path built on c.cr, and clears it. Gradients and image brushes are fitted
// to `own` when given, else to the path's extents widened by the stroke. `shadowed`: the shadows in
// force are drawn first (box, circle, ellipse and arc).
void paint_path(Context& c, bool fill, const Rect* own = nullptr, bool shadowed = false);
// Sets the stroke's width, join, cap and dashes on c.cr.
void set_stroke(Context& c);
// Makes the pen's (or the fill's) brush the source of c.cr, fitted to `bounds` for kinds 3 and 4.
void set_brush_source(Context& c, bool pen, const Rect& bounds);
// `pen` and `fill-pen` forms other than a colour or `off`: a gradient, `pattern` or `bitmap` (the
// form's word is next in `a`). False when the next cell starts none of them.
bool brush_command(Context& c, Args& a, bool pen);
// The shape sub-dialect: the path of a shape block is built on c.cr (user space).
void shape_path(Context& c, const Cell& block);
// Draws the shadows in force for the path built on c.cr, which stays in place; `own` as for
// paint_path.
void draw_shadows(Context& c, bool fill, const Rect* own);
// Paints a face's own content at the start of a window pass: colour, image, text.
void paint_face(Context& c, const Cell& face);

// A field of an object by name (case-insensitive), or null.
const Cell* field(const Cell& object, const char* name);
// A word's value without raising (null: unbound, no value yet, or unset).
const Cell* word_value(const Cell& word);

}  // namespace zem::gui::draw
