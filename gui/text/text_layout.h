// Rich text: a face's text laid out by Pango with its font, para, tabs, line spacing and the style
// block in its `data`, the metrics the console and the caret words ask of it, and its drawing.
//
// Positions in and out are characters from 1 (an astral character is one); the layout converts
// them to the byte offsets of its UTF-8 text. Faces without a window lay out on the shared text
// context like every other, so measuring needs no display.
#pragma once

#include <cairo.h>
#include <pango/pango.h>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "gui/face/font_resources.h"
#include "gui/text/para.h"
#include "gui/text/paragraphs.h"
#include "gui/text/text_layout_index.h"
#include "runtime/cell.h"

namespace zem::gui::text_layout {

struct Rgba {
  double r = 0, g = 0, b = 0, a = 1;
};
// A colour tuple: r.g.b, and a fourth byte of transparency (0 opaque, 255 invisible).
Rgba rgba_of(const Cell& tuple);

struct Backdrop {
  uint32_t start = 0, end = 0;  // bytes
  Rgba color;
};

struct LayoutKey;

// A laid-out text (the first cell of a rich-text face's `handles`).
struct TextBox final : HeldObject {
  TextBox();
  // A keyed layout goes to the layout cache (text_layout_cache.h).
  ~TextBox() override;

  // A line with its paragraph's place added to its logical extents, which a long text takes past
  // Pango's units.
  struct Line {
    PangoLayoutLine* line;
    uint32_t paragraph;
    uint32_t start;  // byte of the text
    paragraphs::Box logical;
  };

  // One Pango layout per paragraph: Pango lays a text of many paragraphs out in a time that grows
  // with the square of their number, and one paragraph at a time in a time that grows with it.
  struct Paragraph {
    PangoLayout* layout = nullptr;
    uint32_t start = 0, length = 0;  // bytes of the text, its delimiter left out
    int64_t x = 0, y = 0;            // its place in the box, Pango units
    // One line that fits the box's width: laid out without it (Pango breaks text faster when it
    // has no width to fill) and placed where Pango would have aligned it.
    bool free = false;
    // A piece of the paragraph before it, which goes on here at one of its line starts: a long
    // wrapped paragraph is kept in pieces, so that an edit lays out again the pieces it reaches
    // rather than the whole paragraph (the console's input line, at every key).
    bool continued = false;
    // A piece of a line too long for Pango's units (paragraphs::in_pieces) that goes on to the
    // right of the piece before it, unwrapped; wrapped, such a line is cut at line starts.
    bool beside = false;
    // Its layout goes on past its bytes with the first line of the piece after it (a wrapped piece
    // kept as the trial that cut it: paragraphs::lay_out_piece); that line is not its own.
    bool tail = false;
    // The direction it is laid out in (paragraphs::Directions::next: the one it takes from the
    // paragraphs before it, or a line in pieces its own), which its layout's context has; neutral:
    // the box's context, in automatic direction.
    PangoDirection direction = PANGO_DIRECTION_NEUTRAL;
    // Its lines in its own layout (start and extents its own) and its logical box, as lines()
    // measured them for the layout's serial: an edit keeps the layouts it does not reach, and these
    // with them, so that the lines of a long text are not all measured again at every key.
    std::vector<Line> own_lines;
    PangoRectangle logical{};
    guint measured = 0;  // the layout's serial then; 0: not measured
    bool white_dropped = false;
  };

  std::vector<Paragraph> paragraphs;
  TextIndex index;
  std::vector<Backdrop> backdrops;
  PangoAlignment align = PANGO_ALIGN_LEFT;
  bool wrapped = false;  // laid out in a width, which Pango aligns the lines in
  int width = -1;        // that width, Pango units
  // Where the text sits in the face's box: the vertical alignment Pango does not do, and the
  // horizontal one of unwrapped text in a box of known width.
  double dx = 0, dy = 0;
  int32_t angle = 0;  // degrees, counter-clockwise, for drawing
  // With a line spacing: every line's baseline below its top, in pixels; -1: Pango's own.
  double baseline = -1;
  // The context the paragraphs are laid out on: the shared one, or its twin with subpixel edges.
  PangoContext* context = nullptr;

  // Every line in order, placed; made when first asked after a layout, and again once the text
  // context has changed (Pango then lays the paragraphs out anew).
  const std::vector<Line>& lines();
  // The logical box of the whole text.
  paragraphs::Box extents();
  // The lines as the text shows them: a line in pieces side by side is one.
  size_t line_count();
  void forget_geometry() { lines_.clear(); }

  // What the layout was built from, when it holds no styles; null otherwise.
  std::unique_ptr<LayoutKey> key;
  // Trades layouts (everything but the key) with another box.
  void swap_layout(TextBox& other);

 private:
  std::vector<Line> lines_;
  paragraphs::Box extents_;
  size_t line_count_ = 0;
  guint context_serial_ = 0;
};

// The size limits of a layout in pixels; 0 means unlimited.
struct Extent {
  double width = 0, height = 0;
};

// What a text is laid out with: `d2d/make-text-layout` with a text format (font, para flags, tab
// stop, line spacing) and the font's colour and decorations over the whole text.
struct Format {
  const PangoFontDescription* description = nullptr;
  uint32_t para_flags = 0;
  Extent extent;
  double tab_stop = 0;      // pixels; 0: Pango's default stops
  double line_spacing = 0;  // pixels; 0: the font's own
  bool has_color = false;
  Rgba color;
  bool underline = false, strike = false;
  int32_t angle = 0;
  bool subpixel = false;  // the font asks for subpixel glyph edges
};

// Lays the text (a string value; anything else is empty) out in the format, then applies the style
// block `styles` (`textbox/parse-styles`; none or a block of at most one value: no styles). Raises
// script `draw-invalid` at a value the style block cannot take.
void build(TextBox& box, const Cell& text, const Format& format, const Cell& styles);

// `gui/OS-text-box-layout`: lays out a face. A rich-text face keeps the result in its `handles`
// (made on first layout; `target` is stored as the layout's drawing target); other faces and
// rich-text faces without that facet get `scratch`. Raises script `draw-invalid` for a bad style.
TextBox* layout_face(const Cell& face, const Cell& target, std::unique_ptr<TextBox>& scratch);

// The layout of a rich-text face as the metrics see it: rebuilt when its stale mark is set or it
// has none.
TextBox* current(const Cell& face, std::unique_ptr<TextBox>& scratch);

// `gui/OS-text-box-metrics`: query 0 caret point before an index, 6 bottom-right of a character,
// 1 caret index nearest a point, 5 character under a point, 2 line height at an index, 3 text
// size, 4 line count.
Cell metrics(TextBox& box, const Cell& arg, int32_t query);

// Draws the backdrops, then the text in the current source colour, with the layout's origin at
// (x, y) plus its alignment offsets.
void draw(cairo_t* cr, TextBox& box, double x, double y);

// `size-text` of a face the text module lays out: the size of the string `text` in the face's font
// and para, as a point.
Cell text_size(const Cell& face, const Cell& text);

// A face's text laid out with its font and para in its own box (a rich-text face's current layout,
// its style block included), the box's top-left at (x, y), in the source already set on cr.
void draw_face_text(cairo_t* cr, const Cell& face, double x, double y);

// The platform routine `text-box-metrics` [box [object!] arg0 type [integer!]]: metrics of a
// rich-text face's current layout.
const Cell* text_box_metrics_routine(Cell* args, uint32_t count);

// Pango breaks a word too long for its line by measuring every shorter piece of it, in a time
// that grows with the square of its length (a word of 20,000 characters: seconds). Text holding a
// word of more than kLongestWord characters is wrapped at any character instead, which gives such
// a word the same lines at once (and the other words of its paragraph breaks anywhere).
constexpr uint32_t kLongestWord = 1000;
bool has_long_word(std::string_view utf8);

}  // namespace zem::gui::text_layout
