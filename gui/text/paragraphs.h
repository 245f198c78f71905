// A text laid out one paragraph at a time. Pango lays a text of many paragraphs out in a time that
// grows with the square of their number (20,000 lines: some 20 s); one paragraph at a time, in a
// time that grows with it. Each paragraph of a layout is laid out as the whole text would lay it
// out, so the paragraphs stacked give the whole layout's lines, places and extents.
//
// Positions are UTF-8 byte offsets of the text; lengths and places are Pango units but where said.
#pragma once

#include <cairo.h>
#include <pango/pango.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace zem::gui::paragraphs {

// A text of up to this many paragraphs Pango lays out whole in a few milliseconds.
constexpr uint32_t kWholeParagraphs = 64;

struct Span {
  uint32_t start = 0, length = 0;  // bytes of the text, the delimiter left out
};

// The paragraphs of a text as Pango finds them, ended by "\n", "\r", "\r\n" or U+2029. A text
// ending in a delimiter has an empty last paragraph, as Pango gives it an empty last line.
std::vector<Span> spans(std::string_view text);
// Whether the text has more than `n` paragraphs; reads no further than the (n + 1)th.
bool more_than(std::string_view text, uint32_t n);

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
// for the direction it carries.
class Directions {
 public:
  explicit Directions(PangoLayout* model);
  // The direction the next paragraph takes where its own layout would take another, else
  // PANGO_DIRECTION_NEUTRAL. Paragraphs are asked in order.
  PangoDirection next(std::string_view paragraph);

 private:
  bool auto_ = false;
  PangoDirection own_ = PANGO_DIRECTION_NEUTRAL;  // the context's
  PangoDirection carried_ = PANGO_DIRECTION_NEUTRAL;
};

// `context`, or its twin that differs from it in the base direction alone (owned by `context`).
PangoContext* directed(PangoContext* context, PangoDirection direction);

// One paragraph of a layout: its bytes, its top below the text's top, its logical box in its own
// layout, its lines, and the direction its layout takes from the paragraphs before it (neutral:
// its context's).
struct Placed {
  Span span;
  int y = 0;
  PangoRectangle logical{};
  int lines = 0;
  PangoDirection direction = PANGO_DIRECTION_NEUTRAL;
};

// A text laid out a paragraph at a time: each paragraph, and the logical box of all of them as the
// whole text's layout gives it.
struct Geometry {
  std::vector<Placed> paragraphs;
  PangoRectangle logical{};
  int lines = 0;
};

// The geometry of the text of `model` laid out in its settings and attributes at `width` (-1: none).
// Without a width, the whole text aligns its lines on its widest, which is where the logical box
// starts across: a paragraph's box is placed in its own layout, on its own widest line.
Geometry lay_out(PangoLayout* model, int width);

// What pango_layout_get_pixel_size gives for `model` at its own width, laid out a paragraph at a time.
void pixel_size(PangoLayout* model, int* width, int* height);

// The layout of one paragraph of the text of `model`, in its settings and attributes, at `width`;
// without one, at `widest` (the geometry's width), on which the whole text would align it. The
// caller unrefs it.
PangoLayout* paragraph_layout(PangoLayout* model, const Placed& p, int width, int widest);

// The paragraphs of a geometry that lie between `top` and `bottom` (pixels below the text's top):
// [first, end) indexes.
std::pair<size_t, size_t> between(const Geometry& g, double top, double bottom);

// Draws the text of `model` with its top-left at cr's current point, as pango_cairo_show_layout
// does; a text of more than kWholeParagraphs paragraphs a paragraph at a time, those the clip shows.
void show(cairo_t* cr, PangoLayout* model);

}  // namespace zem::gui::paragraphs
