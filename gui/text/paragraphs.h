// A text laid out one paragraph at a time. Pango lays a text of many paragraphs out in a time that
// grows with the square of their number (20,000 lines: some 20 s); one paragraph at a time, in a
// time that grows with it. Each paragraph of a layout is laid out as the whole text would lay it
// out, so the paragraphs stacked give the whole layout's lines, places and extents. A paragraph
// too long for Pango's units (some two million pixels across or down) is laid out in pieces, and
// the whole text's box is measured in 64-bit units.
//
// Positions are UTF-8 byte offsets of the text; lengths and places are Pango units but where said.
#pragma once

#include <cairo.h>
#include <pango/pango.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace zem::gui::paragraphs {

// A text of up to this many paragraphs, and bytes, Pango lays out whole in a few milliseconds.
constexpr uint32_t kWholeParagraphs = 64;
constexpr uint32_t kWholeBytes = 4096;

struct Span {
  uint32_t start = 0, length = 0;  // bytes of the text, the delimiter left out
};

// The paragraphs of a text as Pango finds them, ended by "\n", "\r", "\r\n" or U+2029. A text
// ending in a delimiter has an empty last paragraph, as Pango gives it an empty last line.
std::vector<Span> spans(std::string_view text);
// Whether the text has more than `n` paragraphs; reads no further than the (n + 1)th.
bool more_than(std::string_view text, uint32_t n);
// Whether a text is laid out whole rather than a paragraph at a time (the limits above).
bool whole(std::string_view text);

// Whether a wrapped paragraph cut at its line starts has the lines of the whole paragraph in each
// piece, exactly: text in Latin letters, with no mark that asks for right to left. A character of no
// script (a space, a digit, a bracket, an emoji) takes the script of the text around it, which a
// piece may not have.
bool pieces_hold(std::string_view utf8);

// Gives each paragraph, in order, the attributes of a whole text's list that reach its bytes,
// moved to its own offsets. An attribute over a paragraph's delimiter still reaches it, so an
// empty paragraph takes the size of the font there, as Pango gives an empty line. A list whose
// attributes all cover the whole text is given to every paragraph as it is.
class AttributeSweep {
 public:
  explicit AttributeSweep(PangoAttrList* whole);  // null: none
  ~AttributeSweep();
  AttributeSweep(const AttributeSweep&) = delete;
  AttributeSweep& operator=(const AttributeSweep&) = delete;
  // The list for bytes from .. to of the text (to: where the next paragraph starts, G_MAXUINT for
  // the last); owned by the sweep until the next call. Paragraphs are asked in order.
  PangoAttrList* next(uint32_t from, uint32_t to);

 private:
  PangoAttrList* whole_ = nullptr;
  bool shared_ = false;  // every attribute covers the whole text
  GSList* all_ = nullptr;
  GSList* pending_ = nullptr;
  std::vector<PangoAttribute*> active_;
  PangoAttrList* own_ = nullptr;
};

// Gives `to` the settings of `from` that decide its lines (font, alignment, wrapping, ellipsis,
// tabs, spacing, indent, direction), not its text, attributes or width.
void copy_settings(PangoLayout* from, PangoLayout* to);

// Pango lays a text out with its paragraphs' base directions carried over: in auto direction, a
// paragraph without a strong character (digits, punctuation) takes the direction of the one
// before it, and the first the direction of the text's first strong character. A paragraph laid
// out alone finds none in itself and takes its context's: it is laid out on the context's twin
// for the direction it carries. So is each piece of a paragraph laid out in pieces, which could
// find another direction in its own first strong character.
class Directions {
 public:
  explicit Directions(PangoLayout* model);
  // For the paragraphs of `text` laid out on `context`, in auto direction or not.
  Directions(PangoContext* context, bool auto_dir, std::string_view text);
  // The direction the next paragraph is laid out in (LTR or RTL) where its own layout would take
  // another, or it is laid out in pieces; else PANGO_DIRECTION_NEUTRAL. Paragraphs are asked in
  // order.
  PangoDirection next(std::string_view paragraph, bool pieces = false);

 private:
  bool auto_ = false;
  PangoDirection own_ = PANGO_DIRECTION_NEUTRAL;  // the context's
  PangoDirection carried_ = PANGO_DIRECTION_NEUTRAL;
};

// `context`, or its twin that differs from it in the base direction alone (owned by `context`).
PangoContext* directed(PangoContext* context, PangoDirection direction);
// The alignment of a paragraph laid out on directed(context, direction) with Pango's automatic
// direction off, `align` that of the whole text on `context` (`auto_dir`): Pango swaps left and
// right for a line written against its context's direction, in automatic direction.
PangoAlignment directed_alignment(PangoAlignment align, bool auto_dir, PangoContext* context,
                                  PangoDirection direction);
// Lays out `layout` (on directed(context, direction)) in `direction`: automatic direction off and
// the alignment directed_alignment gives. A neutral direction leaves it as it is.
void set_direction(PangoLayout* layout, PangoAlignment align, bool auto_dir, PangoContext* context,
                   PangoDirection direction);
// The alignment Pango gives the first line of a layout: its own, left and right swapped for a line
// written against its context's direction.
PangoAlignment shown_alignment(PangoLayout* layout);

// A box in Pango units, which a long text passes: Pango's own end some two million pixels on.
struct Box {
  int64_t x = 0, y = 0, width = 0, height = 0;
};
// Its pixels, as pango_extents_to_pixels gives a logical box's.
PangoRectangle pixels(const Box& b);

// A piece of a paragraph too long for Pango's units, laid out on its own: its bytes, and its place
// from the paragraph's top-left. Without a width, a line is cut into pieces side by side (after a
// space, else where it may break or between clusters, so that each piece is shaped as in the line;
// after a space at the line's own level, so that no run written the other way is cut), from the
// right for a line written right to left; in one, a paragraph is cut at its line starts
// into pieces one below the other, each of the lines the whole paragraph has (one ellipsized line:
// its first piece alone). Every piece is laid out in its paragraph's direction.
struct Piece {
  Span span;
  int64_t x = 0, y = 0;
  int width = 0, height = 0;  // from its place: its lines may start right of it
};

// The bytes of a line past which its width may reach a quarter of Pango's units, at an em a byte,
// in the font of `model` (or `font` on `context`; null: the context's); and the bytes of a piece of
// such a line.
uint32_t line_limit(PangoLayout* model);
uint32_t line_limit(PangoContext* context, const PangoFontDescription* font);
uint32_t piece_bytes(uint32_t limit);
// Whether a paragraph is laid out in pieces.
bool in_pieces(std::string_view paragraph, uint32_t limit);
// Lays out in `layout` (the paragraph's settings, at its width or none) the next piece of the
// paragraph that goes on at byte `from` of `text` and ends at `end` (`to`: where the next paragraph
// starts), its attributes from `sweep`; answers where the piece ends. With a width, the piece is
// the lines of a trial of twice `bytes` (more while the trial is one line and its width, with what
// is added at an em a byte, stays within three quarters of Pango's units) but
// the last, each a line of the whole paragraph; ellipsized, the trial's one line, which shows all
// that is shown of the paragraph. Without one, `bytes` or less, side by side. With `laid`, a
// wrapped piece is left as the trial laid it out, its text going on to *laid past the piece's end
// (its last line the next piece's first), which spares laying the piece out again; else *laid is
// the piece's end.
uint32_t lay_out_piece(PangoLayout* layout, const char* text, uint32_t from, uint32_t end, uint32_t to,
                       AttributeSweep& sweep, uint32_t bytes, uint32_t limit, uint32_t* laid = nullptr);

// Pango gives a white space character that a line wraps after no width: the line is as wide as
// what shows. A wrapped piece of a paragraph ends its text there, where Pango keeps the width: its
// last line is given what the paragraph's line has. Pango lays the piece out anew when its context
// changes, which gives the width back.
void drop_final_white(PangoLayout* layout);

// One paragraph of a layout: its bytes, its top below the text's top, its logical box in its own
// layout, its lines, and the direction its layouts are laid out in (Directions::next; neutral: its
// context's). A line that may pass Pango's units is laid out in pieces side by side.
struct Placed {
  Span span;
  int64_t y = 0;
  Box logical;
  int lines = 0;
  PangoDirection direction = PANGO_DIRECTION_NEUTRAL;
  std::vector<Piece> pieces;  // none: laid out whole
};

// A text laid out a paragraph at a time: each paragraph, and the logical box of all of them as the
// whole text's layout gives it.
struct Geometry {
  std::vector<Placed> paragraphs;
  Box logical;
  int lines = 0;
};

// The geometry of the text of `model` laid out in its settings and attributes at `width` (-1: none).
// Without a width, the whole text aligns its lines on its widest, which is where the logical box
// starts across: a paragraph's box is placed in its own layout, on its own widest line.
Geometry lay_out(PangoLayout* model, int width);

// What pango_layout_get_pixel_size gives for `model` at its own width, laid out a paragraph at a time.
void pixel_size(PangoLayout* model, int* width, int* height);

// Calls draw(layout, x, y) for each layout of the geometry `g` of `model` at `width` (a paragraph,
// or a piece of a long line) that shows between left, top and right, bottom: all places in pixels
// from the text's top-left, x and y where the layout's top-left goes. Each layout is laid out in
// the model's settings and attributes as the whole text lays its bytes out, and unreffed after.
template <class F>
void each_shown(PangoLayout* model, const Geometry& g, int width, double left, double top, double right,
                double bottom, F&& draw);

// Draws the text of `model` with its top-left at cr's current point, as pango_cairo_show_layout
// does; a text of more than kWholeParagraphs paragraphs a paragraph at a time, those the clip shows.
void show(cairo_t* cr, PangoLayout* model);

// ---- Details of each_shown ----------------------------------------------------------------------

// The layout of a paragraph's bytes (or a piece's: its span), at `width`; without one, at
// `widest`, on which the whole text would align its lines. The caller unrefs it.
PangoLayout* paragraph_layout(PangoLayout* model, const Span& span, PangoDirection direction, int width,
                              int64_t widest);
// The paragraphs that lie between `top` and `bottom` (pixels below the text's top): [first, end).
std::pair<size_t, size_t> between(const Geometry& g, double top, double bottom);

template <class F>
void each_shown(PangoLayout* model, const Geometry& g, int width, double left, double top, double right,
                double bottom, F&& draw) {
  const auto [first, end] = between(g, top, bottom);
  for (size_t k = first; k < end; k++) {
    const Placed& p = g.paragraphs[k];
    const double y = static_cast<double>(p.y) / PANGO_SCALE;
    if (p.pieces.empty()) {
      PangoLayout* layout = paragraph_layout(model, p.span, p.direction, width, g.logical.width);
      draw(layout, 0.0, y);
      g_object_unref(layout);
      continue;
    }
    for (const Piece& piece : p.pieces) {
      const bool last = &piece == &p.pieces.back();
      const double x = static_cast<double>(piece.x) / PANGO_SCALE, py = y + static_cast<double>(piece.y) / PANGO_SCALE;
      if (x > right || x + static_cast<double>(piece.width) / PANGO_SCALE < left || py > bottom ||
          py + static_cast<double>(piece.height) / PANGO_SCALE < top)
        continue;
      PangoLayout* layout = paragraph_layout(model, piece.span, p.direction, width, -1);
      if (width >= 0 && !last) drop_final_white(layout);
      draw(layout, x, py);
      g_object_unref(layout);
    }
  }
}

}  // namespace zem::gui::paragraphs
