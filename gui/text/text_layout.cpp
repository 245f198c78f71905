// Rich text laid out by Pango (see text_layout.h).
#include "gui/text/text_layout.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/float.h"
#include "datatypes/handle.h"
#include "datatypes/integer.h"
#include "datatypes/native.h"
#include "datatypes/point.h"
#include "datatypes/registry.h"
#include "datatypes/series.h"
#include "datatypes/string_storage.h"
#include "datatypes/unset_none_logic.h"
#include "gui/face/face_type.h"
#include "gui/face/facet_access.h"
#include "gui/text/font.h"
#include "gui/text/paragraphs.h"
#include "gui/text/text_context.h"
#include "gui/text/text_layout_cache.h"
#include "runtime/error.h"

namespace zem::gui::text_layout {

namespace {

constexpr uint32_t kHandleCells = 4;
constexpr double kScale = PANGO_SCALE;

double pixels(int64_t units) { return static_cast<double>(units) / kScale; }
// Pango units (1/1024 px) hold some two million pixels. Lengths are kept to a quarter of that, so
// that Pango's sums of them (a line's top plus its height) stay within: a longer tab stop or line
// spacing would wrap to a negative one, which Pango refuses or lays out as no height.
constexpr int kTallest = INT32_MAX / 4;
int units(double pixels) {
  const double u = pixels * kScale;
  return std::isnan(u) ? 0 : static_cast<int>(std::lround(std::clamp(u, double{-kTallest}, double{kTallest})));
}

// A place in a long text, past Pango's units.
int64_t place_units(double pixels) {
  const double u = pixels * kScale;
  return std::isnan(u) ? 0 : static_cast<int64_t>(std::clamp(u, -0x1p62, 0x1p62));
}

guint16 channel(double c) { return static_cast<guint16>(std::lround(c * 65535.0)); }

// The layout's pending attributes and how they are added. Pango's iterator lets the attribute that
// starts nearest a position win; a style set later must win over its whole range, as a style block
// reads. An attribute that starts at or after every earlier one of its type wins by that rule and is
// appended; any other goes through pango_attr_list_change, which cuts the earlier ones back.
struct Attributes {
  PangoAttrList* list = pango_attr_list_new();
  int latest_start[PANGO_ATTR_TEXT_TRANSFORM + 1] = {};

  Attributes() { std::fill(std::begin(latest_start), std::end(latest_start), -1); }
  ~Attributes() {
    if (list) pango_attr_list_unref(list);
  }
  void add(PangoAttribute* a, uint32_t start, uint32_t end) {
    a->start_index = start;
    a->end_index = end;
    const int type = a->klass->type;
    int& latest = latest_start[type < int(std::size(latest_start)) ? type : 0];
    if (int(start) >= latest) {
      latest = int(start);
      pango_attr_list_insert(list, a);
    } else {
      pango_attr_list_change(list, a);
    }
  }
  void add_color(const Rgba& c, uint32_t start, uint32_t end) {
    add(pango_attr_foreground_new(channel(c.r), channel(c.g), channel(c.b)), start, end);
    if (c.a < 1) add(pango_attr_foreground_alpha_new(channel(c.a)), start, end);
  }
};

// The settings a layout is made with, kept until its attributes are in.
struct Pending {
  std::unique_ptr<Attributes> attrs;
  para::Paragraph paragraph;
  Extent extent;
};

// The first line of "I" in a description: its height and its baseline below its top, in pixels;
// cached for the last description asked.
struct Letter {
  double height = 0, baseline = 0;
};
Letter letter_metrics(const PangoFontDescription* d) {
  static PangoFontDescription* last = nullptr;
  static Letter letter;
  if (last && pango_font_description_equal(last, d)) return letter;
  PangoLayout* probe = pango_layout_new(text_context::shared());
  pango_layout_set_font_description(probe, d);
  pango_layout_set_text(probe, "I", 1);
  PangoRectangle logical;
  pango_layout_line_get_extents(pango_layout_get_line_readonly(probe, 0), nullptr, &logical);
  g_object_unref(probe);
  if (last) pango_font_description_free(last);
  last = pango_font_description_copy(d);
  letter = {pixels(logical.height), pixels(-logical.y)};
  return letter;
}

// Each paragraph is laid out on its own, on the context of the direction it takes from the ones
// before it (a paragraph of more than `limit` bytes, laid out in pieces, on the context of its own).
void split_paragraphs(TextBox& box, PangoContext* context, uint32_t limit) {
  const std::string& t = box.index.utf8();
  const std::vector<paragraphs::Span> spans = paragraphs::spans(t);
  paragraphs::Directions directions(context, true, t);
  // Layouts are kept from one layout to the next, unless the font changed its glyph edges.
  if (box.context != context) {
    for (TextBox::Paragraph& p : box.paragraphs) g_object_unref(p.layout);
    box.paragraphs.clear();
    box.context = context;
  }
  for (size_t k = spans.size(); k < box.paragraphs.size(); k++) g_object_unref(box.paragraphs[k].layout);
  box.paragraphs.resize(spans.size());
  for (size_t k = 0; k < spans.size(); k++) {
    TextBox::Paragraph& p = box.paragraphs[k];
    p.start = spans[k].start;
    p.length = spans[k].length;
    p.continued = p.beside = p.tail = false;
    const std::string_view own_text = std::string_view(t).substr(p.start, p.length);
    p.direction = directions.next(own_text, paragraphs::in_pieces(own_text, limit));
    PangoContext* own = paragraphs::directed(box.context, p.direction);
    if (p.layout && pango_layout_get_context(p.layout) != own) {
      g_object_unref(p.layout);
      p.layout = nullptr;
    }
    if (p.layout == nullptr) p.layout = pango_layout_new(own);
    pango_layout_set_text(p.layout, t.data() + p.start, static_cast<int>(p.length));
  }
}

void prepare(TextBox& box, Pending& pending, const Cell& text, const Format& f) {
  if (text.is(TYPE_STRING))
    box.index.assign(text);
  else
    box.index.clear();
  box.backdrops.clear();
  box.forget_geometry();
  box.angle = f.angle;
  PangoContext* context = text_context::for_edges(f.subpixel);
  split_paragraphs(box, context, paragraphs::line_limit(context, f.description));

  // `d2d/set-text-para`. Pango wraps whenever it has a width, so unwrapped text gets none and is
  // placed in the box afterwards.
  pending.paragraph = para::from_flags(f.para_flags);
  pending.extent = f.extent;
  box.align = pending.paragraph.align;
  box.wrapped = pending.paragraph.wrap && f.extent.width > 0;
  box.width = box.wrapped ? units(f.extent.width) : -1;
  // `d2d/set-tab-stop`: one stop, which Pango repeats at the same interval.
  PangoTabArray* tabs = nullptr;
  if (f.tab_stop > 0) {
    tabs = pango_tab_array_new(1, FALSE);
    pango_tab_array_set_tab(tabs, 0, PANGO_TAB_LEFT, units(f.tab_stop));
  }
  for (TextBox::Paragraph& p : box.paragraphs) {
    pango_layout_set_font_description(p.layout, f.description);
    pango_layout_set_alignment(p.layout, box.align);
    pango_layout_set_auto_dir(p.layout, TRUE);
    paragraphs::set_direction(p.layout, box.align, true, box.context, p.direction);
    pango_layout_set_width(p.layout, -1);  // the box's width, if any, once the styles are in (finish)
    pango_layout_set_wrap(p.layout, has_long_word(std::string_view(box.index.utf8()).substr(p.start, p.length)) ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
    pango_layout_set_tabs(p.layout, tabs);
  }
  if (tabs) pango_tab_array_free(tabs);

  pending.attrs = std::make_unique<Attributes>();
  Attributes& attrs = *pending.attrs;
  // `d2d/set-line-spacing`: every line as high as the larger of "I" and the number, its baseline
  // where "I" has it. Pango puts half the extra height above the line, so the drawing places the
  // lines on that baseline itself.
  box.baseline = -1;
  if (f.line_spacing > 0) {
    const Letter letter = letter_metrics(f.description);
    attrs.add(pango_attr_line_height_new_absolute(units(std::max(letter.height, f.line_spacing))), 0,
              PANGO_ATTR_INDEX_TO_TEXT_END);
    box.baseline = letter.baseline;
  }
  // A word broken across lines shows its own characters only: no hyphen is drawn at the break.
  attrs.add(pango_attr_insert_hyphens_new(FALSE), 0, PANGO_ATTR_INDEX_TO_TEXT_END);
  if (f.has_color) attrs.add_color(f.color, 0, PANGO_ATTR_INDEX_TO_TEXT_END);
  // `textbox/set-decorations`: the font's underline and strike over the whole text.
  if (f.underline) attrs.add(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE), 0, PANGO_ATTR_INDEX_TO_TEXT_END);
  if (f.strike) attrs.add(pango_attr_strikethrough_new(TRUE), 0, PANGO_ATTR_INDEX_TO_TEXT_END);
}

// A wrapped paragraph of at least this many bytes is laid out in pieces of about this size (see
// `edit`); it is taken for more than one line.
constexpr uint32_t kPieceBytes = 1024;

// Sets a wrapped paragraph's width, or leaves it free (see Paragraph::free). A long paragraph is
// not measured without the width first: that would lay it all out twice.
void fit_width(const TextBox& box, TextBox::Paragraph& p) {
  p.free = false;
  if (p.length < kPieceBytes) {
    PangoRectangle r;
    pango_layout_get_extents(p.layout, nullptr, &r);
    p.free = r.width <= box.width && pango_layout_get_line_count(p.layout) == 1;
  }
  if (!p.free) pango_layout_set_width(p.layout, box.width);
}

// Where the text sits in the face's box (TextBox::dx, dy).
void place(TextBox& box, const para::Paragraph& paragraph, const Extent& e) {
  const paragraphs::Box logical = box.extents();
  box.dx = 0;
  box.dy = 0;
  if (e.width > 0 && !box.wrapped) {
    const double room = e.width - pixels(logical.width);
    if (paragraph.align == PANGO_ALIGN_CENTER) box.dx = room / 2;
    if (paragraph.align == PANGO_ALIGN_RIGHT) box.dx = room;
  }
  if (e.height > 0) {
    const double room = e.height - pixels(logical.height);
    if (paragraph.valign == para::VAlign::middle) box.dy = room / 2;
    if (paragraph.valign == para::VAlign::bottom) box.dy = room;
  }
}

// Gives each paragraph the attributes over its bytes (paragraphs::AttributeSweep) and, wrapped, its
// width. A paragraph that may pass Pango's units is laid out in pieces: at its line starts, each a
// layout of its own, or unwrapped side by side.
void finish(TextBox& box, Pending& pending) {
  paragraphs::AttributeSweep sweep(pending.attrs->list);
  const std::string& t = box.index.utf8();
  const uint32_t limit = paragraphs::line_limit(box.paragraphs.front().layout);
  std::vector<TextBox::Paragraph> out;
  const size_t count = box.paragraphs.size();
  for (size_t k = 0; k < count; k++) {
    TextBox::Paragraph& p = box.paragraphs[k];
    const uint32_t to = k + 1 < count ? box.paragraphs[k + 1].start : G_MAXUINT;
    if (!paragraphs::in_pieces(std::string_view(t).substr(p.start, p.length), limit)) {
      pango_layout_set_attributes(p.layout, sweep.next(p.start, to));
      if (box.wrapped) fit_width(box, p);
      out.push_back(std::move(p));
      continue;
    }
    const uint32_t end = p.start + p.length;
    PangoLayout* model = p.layout;
    pango_layout_set_width(model, box.width);
    for (uint32_t from = p.start; from < end;) {
      TextBox::Paragraph piece;
      piece.direction = p.direction;
      piece.layout = model;
      if (from != p.start) {
        piece.layout = pango_layout_new(pango_layout_get_context(model));
        paragraphs::copy_settings(model, piece.layout);
        pango_layout_set_width(piece.layout, box.width);
        piece.continued = true;
        piece.beside = !box.wrapped;
      }
      uint32_t laid = 0;
      const uint32_t cut = paragraphs::lay_out_piece(piece.layout, t.data(), from, end, to, sweep,
                                                     paragraphs::piece_bytes(limit), limit, &laid);
      piece.tail = laid > cut;
      piece.start = from;
      piece.length = cut - from;
      out.push_back(std::move(piece));
      from = cut;
    }
  }
  box.paragraphs = std::move(out);
  pending.attrs.reset();
  place(box, pending.paragraph, pending.extent);
}

Extent extent_of(const Cell& size) {
  if (size.is(TYPE_PAIR)) return {double(std::max(size.pair_x(), 0)), double(std::max(size.pair_y(), 0))};
  if (size.is(TYPE_POINT2D)) return {std::max(double(size.point_x()), 0.0), std::max(double(size.point_y()), 0.0)};
  return {};
}

double number_of(const Cell& v) {
  if (v.is(TYPE_INTEGER)) return v.int_value();
  if (v.is(TYPE_FLOAT)) return v.float_value();
  return 0;
}

// A colour style value: a tuple, or a word whose value is a tuple.
bool colour_of(const Cell& v, Rgba* out) {
  if (v.is(TYPE_TUPLE)) {
    *out = rgba_of(v);
    return true;
  }
  if (!v.is(TYPE_WORD) || v.word_context() == 0) return false;
  const Cell* value = context::symbol_value_cell(v.word_symbol(), v.word_context());
  if (value == nullptr || !value->is(TYPE_TUPLE)) return false;
  *out = rgba_of(*value);
  return true;
}

[[noreturn]] void invalid_at(const Cell& styles, uint32_t index) {
  Cell at = styles;
  at.set_head_index(index);
  fire(Err::script_draw_invalid, &at);
}


// `textbox/parse-styles`: a pair selects the characters of the following styles. A range is cut to
// the text at both ends: the part before the first character or past the last selects nothing, and
// a negative length selects nothing, rather than reaching outside the text.
void apply_styles(TextBox& box, Attributes& attrs, const Cell& styles) {
  const int64_t n = box.index.length();
  uint32_t b0 = 0, b1 = 0;
  const uint32_t head = styles.head_index();
  const uint32_t len = block::length(styles);
  auto at = [&](uint32_t i) { return *block::cell_edit_at_index(styles, head + i); };
  for (uint32_t i = 0; i < len; i++) {
    const Cell v = at(i);
    const bool some = b0 < b1;
    Rgba colour;
    switch (v.type()) {
      case TYPE_PAIR: {
        // The characters start .. start + length - 1 that lie in the text.
        const int64_t first = std::clamp<int64_t>(v.pair_x(), 1, n + 1);
        const int64_t last = std::min<int64_t>(int64_t(v.pair_x()) - 1 + std::max(v.pair_y(), 0), n);
        b0 = box.index.byte_of(static_cast<uint32_t>(first - 1));
        b1 = last >= first ? box.index.byte_of(static_cast<uint32_t>(last)) : b0;
        continue;
      }
      case TYPE_TUPLE:
        if (some) attrs.add_color(rgba_of(v), b0, b1);
        continue;
      case TYPE_STRING:
        if (some) attrs.add(pango_attr_family_new(str::to_std_string(v).c_str()), b0, b1);
        continue;
      case TYPE_INTEGER:
      case TYPE_FLOAT: {
        const double points = number_of(v);
        if (some && points > 0)
          attrs.add(pango_attr_size_new_absolute(units(std::min(points * 96.0 / 72.0, font::kLargestPixels))), b0, b1);
        continue;
      }
      case TYPE_WORD:
        break;
      default:
        invalid_at(styles, head + i);
    }
    if (is_word(v, "bold")) {
      if (some) attrs.add(pango_attr_weight_new(PANGO_WEIGHT_BOLD), b0, b1);
    } else if (is_word(v, "italic")) {
      if (some) attrs.add(pango_attr_style_new(PANGO_STYLE_ITALIC), b0, b1);
    } else if (is_word(v, "underline") || is_word(v, "strike") || is_word(v, "border")) {
      if (some && is_word(v, "underline")) attrs.add(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE), b0, b1);
      if (some && is_word(v, "strike")) attrs.add(pango_attr_strikethrough_new(TRUE), b0, b1);
      // An optional colour and line style follow; only the decoration itself acts.
      if (i + 1 < len && colour_of(at(i + 1), &colour)) i++;
      if (i + 1 < len && at(i + 1).is(TYPE_LIT_WORD)) i++;
    } else if (is_word(v, "backdrop")) {
      if (i + 1 >= len || !colour_of(at(i + 1), &colour)) invalid_at(styles, head + i + 1);
      i++;
      if (some) box.backdrops.push_back({b0, b1, colour});
    } else {
      invalid_at(styles, head + i);
    }
  }
}

bool is_rich_text(const Cell& face) { return face_type_of(face) == FaceType::rich_text; }

// The face's `handles` block, made (four cells, the last the stale mark) when it holds none; a face
// without the facet answers none.
Cell handles_of(const Cell& face) {
  Cell* slot = facet_slot(face, FaceFacet::handles);
  if (slot == nullptr) return make_none();
  if (slot->is(TYPE_BLOCK) && block::length(*slot) >= kHandleCells) return *slot;
  Cell h = block::make(kHandleCells);
  for (uint32_t i = 0; i + 1 < kHandleCells; i++) block::append_cell(h, make_none());
  block::append_cell(h, make_logic(true));
  *facet_slot(face, FaceFacet::handles) = h;
  return h;
}

Cell& handle_cell(const Cell& handles, uint32_t i) { return *block::cell_edit_at_index(handles, handles.head_index() + i); }

// The state's copy of a face's text. The string the last layout left there is written over, so
// that laying out line after line (the console prints so) makes no series each time; one that
// carries more than a plain string's flags (an owner record, say) is not reused.
void copy_text_into(Cell& slot, const Cell& text) {
  constexpr uint32_t kPlain = kSeriesUnitMask | kSeriesLive | kSeriesMade | kSeriesHeadMid | kSeriesBig;
  if (slot.is(TYPE_STRING) && slot.node() != text.node() && (series_buffer(slot.node())->flags & ~kPlain) == 0) {
    str::reset_empty(slot);
    str::concatenate(slot, text, -1, 0, false, str::ConcatMode::append);
    return;
  }
  Cell t = text;
  slot = series::copy_range(t, t.head_index(), series::count_from_head(t));
}

bool stale(const Cell& handles) {
  const Cell& mark = handle_cell(handles, block::length(handles) - 1);
  return !mark.is(TYPE_LOGIC) || mark.logic_value();
}

// The format of a face: its font (the system font without one), para by face type, and for rich
// text its tab stop and line spacing.
Format format_of_face(const Cell& face, bool rich, font::FontSpec& system) {
  Format f;
  const Cell font_value = facet(face, FaceFacet::font);
  const font::FontSpec* spec;
  if (font::TextFormat* format = font::format_of(font_value)) {
    spec = &format->spec;
    const Cell color = facet(font_value, FontFacet::color);
    if (color.is(TYPE_TUPLE)) {
      f.has_color = true;
      f.color = rgba_of(color);
    }
  } else {
    system = font::make_spec(make_none());
    spec = &system;
  }
  f.description = spec->description.get();
  f.underline = spec->underline;
  f.strike = spec->strike;
  f.angle = spec->angle;
  f.subpixel = spec->smoothing == font::Smoothing::subpixel;
  const FaceType type = face_type_of(face);
  const Cell para_value = facet(face, FaceFacet::para);
  // Windows and panels place their text as a base face does.
  f.para_flags = rich ? para::layout_flags(false, para_value)
                      : type == FaceType::base || type == FaceType::window || type == FaceType::panel
                            ? para::layout_flags(true, para_value)
                            : para::flags(type, para_value);
  f.extent = extent_of(facet(face, FaceFacet::size));
  if (rich) {
    f.tab_stop = number_of(facet(face, FaceFacet::tabs));
    f.line_spacing = number_of(facet(face, FaceFacet::line_spacing));
  }
  return f;
}

Cell point_result(double x, double y) { return point::make2(static_cast<float>(x), static_cast<float>(y)); }

// A 0-based character index from a 1-based argument, clamped to the text and the place after it.
uint32_t clamped_index(const TextBox& box, const Cell& arg) {
  const int64_t n = box.index.length();
  int64_t i = 0;
  if (arg.is(TYPE_INTEGER)) {
    i = arg.int_value();
  } else if (arg.is(TYPE_FLOAT) && std::isfinite(arg.float_value())) {
    i = static_cast<int64_t>(std::clamp(arg.float_value(), -1e9, 1e9));
  } else {
    Cell bad = arg;
    fire(Err::script_invalid_arg, &bad);
  }
  return static_cast<uint32_t>(std::clamp<int64_t>(i, 1, n + 1) - 1);
}

// The line that holds the byte: the last that starts at or before it (the last line for the end
// of the text).
const TextBox::Line& line_of_byte(TextBox& box, uint32_t byte) {
  const auto& lines = box.lines();
  auto it = std::upper_bound(lines.begin(), lines.end(), byte,
                             [](uint32_t b, const TextBox::Line& l) { return b < l.start; });
  return it == lines.begin() ? lines.front() : *(it - 1);
}

// The line at a height: the first whose bottom lies below it, the first or last line outside.
const TextBox::Line& line_at_y(TextBox& box, int64_t y) {
  const auto& lines = box.lines();
  auto it = std::upper_bound(lines.begin(), lines.end(), y,
                             [](int64_t v, const TextBox::Line& l) { return v < l.logical.y + l.logical.height; });
  return it == lines.end() ? lines.back() : *it;
}

// A byte of the text as an offset in the line's paragraph (a delimiter's bytes: its end).
int local_byte(const TextBox& box, const TextBox::Line& l, uint32_t byte) {
  const TextBox::Paragraph& p = box.paragraphs[l.paragraph];
  return static_cast<int>(std::clamp(byte, p.start, p.start + p.length) - p.start);
}

bool point_of(const Cell& arg, double* x, double* y) {
  if (arg.is(TYPE_PAIR)) {
    *x = arg.pair_x();
    *y = arg.pair_y();
    return true;
  }
  if (arg.is(TYPE_POINT2D)) {
    *x = arg.point_x();
    *y = arg.point_y();
    return true;
  }
  return false;
}

// Where Pango puts a line of `line_width` in a layout of `width` (paragraphs::shown_alignment),
// a centred line between whole pixels on a whole pixel.
int offset_in_width(PangoLayout* layout, int width, int line_width) {
  const PangoAlignment align = paragraphs::shown_alignment(layout);
  if (width == 0 || align == PANGO_ALIGN_LEFT) return 0;
  if (align == PANGO_ALIGN_RIGHT) return width - line_width;
  const int centre = (width - line_width) / 2;
  return ((width | line_width) & (PANGO_SCALE - 1)) == 0 ? PANGO_UNITS_ROUND(centre) : centre;
}

}  // namespace

TextBox::TextBox() = default;

TextBox::~TextBox() {
  if (key) stash(*this);
  for (Paragraph& p : paragraphs) g_object_unref(p.layout);
}

void TextBox::swap_layout(TextBox& o) {
  std::swap(paragraphs, o.paragraphs);
  std::swap(index, o.index);
  std::swap(backdrops, o.backdrops);
  std::swap(align, o.align);
  std::swap(wrapped, o.wrapped);
  std::swap(width, o.width);
  std::swap(dx, o.dx);
  std::swap(dy, o.dy);
  std::swap(angle, o.angle);
  std::swap(baseline, o.baseline);
  std::swap(context, o.context);
  std::swap(lines_, o.lines_);
  std::swap(extents_, o.extents_);
  std::swap(line_count_, o.line_count_);
  std::swap(context_serial_, o.context_serial_);
}

namespace {

// A paragraph's own lines and box (Paragraph::own_lines), measured again only when Pango has laid
// it out anew. `drop_white`: a piece follows it (in a layout with a tail, its last own line wraps,
// which gives its final white no width already).
void measure(TextBox::Paragraph& p, bool drop_white) {
  drop_white = drop_white && !p.tail;
  if (p.measured != 0 && p.measured == pango_layout_get_serial(p.layout) && p.white_dropped == drop_white) return;
  // A width taken from its final white goes back only with a new layout.
  if (p.white_dropped && !drop_white) pango_layout_context_changed(p.layout);
  if (drop_white) paragraphs::drop_final_white(p.layout);
  pango_layout_get_extents(p.layout, nullptr, &p.logical);
  p.own_lines.clear();
  PangoLayoutIter* it = pango_layout_get_iter(p.layout);
  int left = INT_MAX, right = INT_MIN;
  do {
    TextBox::Line l;
    l.line = pango_layout_iter_get_line_readonly(it);
    l.paragraph = 0;
    l.start = static_cast<uint32_t>(l.line->start_index);
    if (p.tail && l.start >= p.length) break;
    PangoRectangle r;
    pango_layout_iter_get_line_extents(it, nullptr, &r);
    l.logical = {r.x, r.y, r.width, r.height};
    p.own_lines.push_back(l);
    left = std::min(left, r.x);
    right = std::max(right, r.x + r.width);
  } while (pango_layout_iter_next_line(it));
  pango_layout_iter_free(it);
  if (p.tail) {
    const paragraphs::Box& last = p.own_lines.back().logical;
    p.logical = {left, 0, right - left, static_cast<int>(last.y + last.height)};
  }
  p.measured = pango_layout_get_serial(p.layout);
  p.white_dropped = drop_white;
}

}  // namespace

const std::vector<TextBox::Line>& TextBox::lines() {
  const guint serial = context ? pango_context_get_serial(context) : 0;
  if (!lines_.empty() && serial == context_serial_) return lines_;
  lines_.clear();
  context_serial_ = serial;
  // The contexts of paragraphs of the other direction take the box's settings.
  for (const Paragraph& p : paragraphs)
    if (context && p.direction != PANGO_DIRECTION_NEUTRAL) paragraphs::directed(context, p.direction);
  // Unwrapped paragraphs are aligned on the widest of them, as the lines of one layout are; a line
  // in pieces side by side is as wide as they are together.
  std::vector<int64_t> across(paragraphs.size());
  int64_t widest = 0;
  for (size_t k = 0, first = 0; k < paragraphs.size(); k++) {
    const bool before_piece = k + 1 < paragraphs.size() && paragraphs[k + 1].continued;
    measure(paragraphs[k], before_piece && !paragraphs[k + 1].beside);
    if (!paragraphs[k].beside) first = k;
    across[first] += paragraphs[k].logical.width;
    widest = std::max(widest, across[first]);
  }
  int64_t left = INT64_MAX, right = INT64_MIN, below = 0;
  line_count_ = 0;
  for (size_t k = 0; k < paragraphs.size(); k++) {
    Paragraph& p = paragraphs[k];
    const PangoRectangle& logical = p.logical;
    // Pieces of a line written right to left go from its right end.
    const bool leftwards = p.direction == PANGO_DIRECTION_RTL;
    if (p.beside) {
      const Paragraph& before = paragraphs[k - 1];
      p.x = leftwards ? before.x - logical.width : before.x + before.logical.width;
      p.y = before.y;
    } else {
      const PangoAlignment shown = paragraphs::shown_alignment(p.layout);
      if (!wrapped) {
        const int64_t room = widest - across[k];
        p.x = shown == PANGO_ALIGN_CENTER ? room / 2 : shown == PANGO_ALIGN_RIGHT ? room : 0;
        if (leftwards) p.x += across[k] - logical.width;
      } else {
        p.x = p.free ? offset_in_width(p.layout, width, logical.width) : 0;
      }
      p.y = below;
    }
    left = std::min(left, p.x + logical.x);
    right = std::max(right, p.x + logical.x + logical.width);
    for (Line l : p.own_lines) {
      l.paragraph = static_cast<uint32_t>(k);
      l.start += p.start;
      l.logical.x += p.x;
      l.logical.y += p.y;
      lines_.push_back(l);
    }
    if (!p.beside) line_count_ += p.own_lines.size();
    below = std::max(below, p.y + logical.height);
  }
  extents_ = {left, 0, right - left, below};
  return lines_;
}

paragraphs::Box TextBox::extents() {
  lines();
  return extents_;
}

size_t TextBox::line_count() {
  lines();
  return line_count_;
}

Rgba rgba_of(const Cell& tuple) {
  Rgba c;
  if (!tuple.is(TYPE_TUPLE)) return c;
  c.r = tuple.tuple_at(0) / 255.0;
  c.g = tuple.tuple_at(1) / 255.0;
  c.b = tuple.tuple_at(2) / 255.0;
  c.a = tuple.tuple_count() > 3 ? (255 - tuple.tuple_at(3)) / 255.0 : 1.0;
  return c;
}

// ---- Edits ----------------------------------------------------------------------------------------
//
// A text laid out again after an edit keeps the layouts the edit leaves as they were: the other
// paragraphs, and in a long wrapped paragraph the pieces before and after the lines it reaches.
// Pango breaks a paragraph's lines one after the other, each as long as it can be from where the
// last one ended, so a piece that starts at one of the paragraph's line starts has the lines the
// whole paragraph has there. A line start stays one while the text before it, and after it up to
// the end of its first word, stays the same.

namespace {

// Characters after a break that the rules deciding it may look at.
constexpr int kBreakContext = 4;

// Whether Pango may wrap a layout's text (at a word's end; anywhere in a paragraph wrapped at
// characters) before one of its characters after `from`, up to `to`; the text's end is no such place.
bool breaks_between(PangoLayout* layout, int from, int to) {
  int n = 0;
  const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(layout, &n);
  const bool chars = pango_layout_get_wrap(layout) == PANGO_WRAP_CHAR;
  to = std::min(to, n - 2);
  for (int i = std::max(from + 1, 1); i <= to; i++)
    if (chars ? attrs[i].is_char_break : attrs[i].is_line_break) return true;
  return false;
}

// A piece's character at a byte of the text (clamped to the piece).
int char_at(const TextBox::Paragraph& p, uint32_t byte) {
  const char* t = pango_layout_get_text(p.layout);
  const uint32_t local = std::clamp(byte, p.start, p.start + p.length) - p.start;
  return static_cast<int>(g_utf8_pointer_to_offset(t, t + local));
}

struct LineStart {
  uint32_t byte;  // of the text
  int character;  // of the piece
};

std::vector<LineStart> line_starts(const TextBox::Paragraph& p) {
  std::vector<LineStart> out;
  const char* t = pango_layout_get_text(p.layout);
  int character = 0, byte = 0;
  for (GSList* l = pango_layout_get_lines_readonly(p.layout); l; l = l->next) {
    const int start = static_cast<PangoLayoutLine*>(l->data)->start_index;
    character += static_cast<int>(g_utf8_pointer_to_offset(t + byte, t + start));
    byte = start;
    out.push_back({p.start + static_cast<uint32_t>(start), character});
  }
  return out;
}

// A layout of the text's bytes start .. end set up as `of`, a piece of the same paragraph: the
// pieces share every setting, their attributes too (a text with styles is not edited here).
TextBox::Paragraph piece(const TextBox& box, const TextBox::Paragraph& of, const std::string& text, uint32_t start,
                         uint32_t end, bool continued) {
  PangoLayout* model = of.layout;
  TextBox::Paragraph p;
  p.layout = pango_layout_new(pango_layout_get_context(model));
  paragraphs::copy_settings(model, p.layout);
  pango_layout_set_attributes(p.layout, pango_layout_get_attributes(model));
  pango_layout_set_width(p.layout, box.width);
  pango_layout_set_text(p.layout, text.data() + start, static_cast<int>(end - start));
  p.start = start;
  p.length = end - start;
  p.continued = continued;
  p.direction = of.direction;
  return p;
}

// Lays out anew the pieces old[from, to) of a paragraph that starts at byte `first` and now ends at
// `last`, after an edit that changed the old bytes head .. old_end into head .. now_end of the text
// `now` (shifting what follows by delta): what it leaves is kept. The new pieces go to `made`, the
// old ones they replace are given back as the range to drop.
std::pair<size_t, size_t> edit_pieces(const TextBox& box, std::vector<TextBox::Paragraph>& made,
                                      const std::string& now, size_t from, size_t to, uint32_t first,
                                      uint32_t last, uint32_t head, uint32_t old_end, uint32_t now_end,
                                      int64_t delta) {
  const std::vector<TextBox::Paragraph>& ps = box.paragraphs;
  const TextBox::Paragraph& model = ps[from];
  // The piece the edit starts in, or an earlier one where the edit cannot move the start.
  size_t j = from;
  while (j + 1 < to && ps[j + 1].start <= head) j++;
  while (j > from && !breaks_between(ps[j].layout, 0, char_at(ps[j], head) - kBreakContext)) j--;
  uint32_t b = ps[j].start;
  // A piece the edit is far into has grown from edits at its end: the lines before the edit
  // become a piece of their own. Its end must stay a line start, and no first word of a line in it
  // may reach past that end.
  if (head - b > kPieceBytes) {
    const std::vector<LineStart> starts = line_starts(ps[j]);
    const int edit = char_at(ps[j], head) - kBreakContext;
    for (size_t i = starts.size(); i-- > 1;) {
      if (starts[i].byte > head) continue;
      if (breaks_between(ps[j].layout, starts[i].character, edit) &&
          breaks_between(ps[j].layout, starts[i - 1].character, starts[i].character)) {
        made.push_back(piece(box, model, now, b, starts[i].byte, b != first));
        b = starts[i].byte;
        break;
      }
    }
  }
  // Laid out up to an old line start a little past the edit, the text may come back to a line
  // start the old pieces had after it: the old lines hold from there on. The end is the start of
  // an old piece when one is near; otherwise a line start a few lines into the old piece there,
  // whose rest becomes a piece of its own (laid out once: the next edit here finds its start).
  // When the text does not come back, the rest of the paragraph is laid out.
  const uint32_t near = old_end + kPieceBytes / 4;
  size_t m = j + 1;
  while (m < to && ps[m].start < near) m++;
  const size_t q = m - 1;  // the last old piece the new ones replace: the one `near` is in
  uint32_t end = 0;  // where the new ones end, in the old text
  if (m < to && ps[m].start <= old_end + 2 * kPieceBytes) {
    end = ps[m].start;
  } else {
    int seen = 0;
    for (const LineStart& l : line_starts(ps[q]))
      if (l.byte > near && l.byte > ps[q].start && ++seen <= 16) end = l.byte;
  }
  if (end > 0) {
    const bool tail = end < ps[q].start + ps[q].length;  // the old piece q goes on after the end
    TextBox::Paragraph fresh = piece(box, model, now, b, static_cast<uint32_t>(end + delta), b != first);
    std::vector<uint32_t> old_starts;
    for (size_t k = j; k <= q; k++)
      for (const LineStart& l : line_starts(ps[k]))
        if (l.byte >= old_end) old_starts.push_back(l.byte);
    const int chars = pango_layout_get_character_count(fresh.layout);
    const std::vector<LineStart> starts = line_starts(fresh);
    // Its last line must hold a break before the end it is cut at, as the old line did.
    const bool met = breaks_between(fresh.layout, starts.back().character, chars);
    for (size_t i = 0; met && i < starts.size(); i++) {
      const LineStart& l = starts[i];
      if (l.byte < now_end || l.byte == b) continue;
      if (std::binary_search(old_starts.begin(), old_starts.end(), static_cast<uint32_t>(l.byte - delta)) &&
          breaks_between(fresh.layout, l.character, chars - kBreakContext)) {
        made.push_back(fresh);
        if (tail)
          made.push_back(piece(box, model, now, static_cast<uint32_t>(end + delta),
                               static_cast<uint32_t>(ps[q].start + ps[q].length + delta), true));
        return {j, q + 1};
      }
    }
    // The lines reflow to the paragraph's end (a word pushed on from line to line). What the trial
    // found of them before its end starts a piece of its own, so that the next edit here lays out
    // that much again rather than the rest of the paragraph.
    for (size_t i = starts.size() - 1; i-- > 1;) {
      const LineStart& l = starts[i];
      if (l.byte < now_end + kPieceBytes / 4) break;
      if (breaks_between(fresh.layout, l.character, chars - kBreakContext) &&
          breaks_between(fresh.layout, starts[i - 1].character, l.character)) {
        made.push_back(piece(box, model, now, b, l.byte, b != first));
        b = l.byte;
        break;
      }
    }
    g_object_unref(fresh.layout);
  }
  made.push_back(piece(box, model, now, b, last, b != first));
  return {j, to};
}

// Lays the box's text out anew as `text` (UTF-8 `now`, in the format the box holds) after an edit
// of the text it holds, keeping the layouts the edit leaves as they were. False, the box as it was,
// when that is not worth it: a short text, one mostly new, or an edit across paragraphs.
bool edit(TextBox& box, const Cell& text, const std::string& now, const Format& f) {
  if (now.size() < 2 * kPieceBytes || box.paragraphs.empty() || box.context != text_context::for_edges(f.subpixel))
    return false;
  const std::string& old = box.index.utf8();
  const size_t shorter = std::min(old.size(), now.size());
  size_t head = static_cast<size_t>(std::mismatch(old.begin(), old.begin() + shorter, now.begin()).first - old.begin());
  size_t tail = 0;
  while (tail < shorter - head && old[old.size() - 1 - tail] == now[now.size() - 1 - tail]) tail++;
  // Whole characters on both sides.
  const auto inside = [](const std::string& t, size_t i) { return i < t.size() && (static_cast<uint8_t>(t[i]) & 0xC0) == 0x80; };
  while (head > 0 && (inside(old, head) || inside(now, head))) head--;
  while (tail > 0 && inside(now, now.size() - tail)) tail--;
  if (head + tail < now.size() / 2) return false;
  const int64_t delta = static_cast<int64_t>(now.size()) - static_cast<int64_t>(old.size());
  const uint32_t old_end = static_cast<uint32_t>(old.size() - tail), now_end = static_cast<uint32_t>(now.size() - tail);

  // The paragraphs stay as they were but the one the edit is in, which ends where it did.
  std::vector<TextBox::Paragraph>& ps = box.paragraphs;
  std::vector<size_t> firsts;  // each paragraph's first piece
  for (size_t k = 0; k < ps.size(); k++)
    if (!ps[k].continued) firsts.push_back(k);
  std::vector<std::pair<uint32_t, uint32_t>> spans;
  for (const paragraphs::Span& sp : paragraphs::spans(now)) spans.push_back({sp.start, sp.length});
  if (firsts.empty() || firsts.size() != spans.size()) return false;
  // Each paragraph keeps the direction it takes from those before it.
  paragraphs::Directions directions(box.context, true, now);
  const uint32_t limit = paragraphs::line_limit(ps.front().layout);
  for (size_t k = 0; k < spans.size(); k++) {
    const std::string_view own_text = std::string_view(now).substr(spans[k].first, spans[k].second);
    if (directions.next(own_text, paragraphs::in_pieces(own_text, limit)) != ps[firsts[k]].direction) return false;
  }
  const auto from = [&](size_t g) { return firsts[g]; };
  const auto to = [&](size_t g) { return g + 1 < firsts.size() ? firsts[g + 1] : ps.size(); };
  const auto old_span = [&](size_t g) {
    const TextBox::Paragraph& l = ps[to(g) - 1];
    return std::pair<uint32_t, uint32_t>{ps[from(g)].start, l.start + l.length - ps[from(g)].start};
  };
  size_t g = 0;
  while (g + 1 < spans.size() && ps[from(g + 1)].start <= head) g++;
  for (size_t k = 0; k < spans.size(); k++) {
    const auto o = old_span(k);
    const int64_t shift = k > g ? delta : 0;
    if (k != g && (spans[k].first != o.first + shift || spans[k].second != o.second)) return false;
  }
  const uint32_t first = spans[g].first, last = spans[g].first + spans[g].second;
  if (spans[g].first != old_span(g).first || old_end > old_span(g).first + old_span(g).second || now_end > last)
    return false;

  std::vector<TextBox::Paragraph> made;
  std::pair<size_t, size_t> dropped;
  TextBox::Paragraph& lead = ps[from(g)];
  const bool by_chars = has_long_word(std::string_view(now).substr(first, last - first));
  const std::string_view text_of_paragraph = std::string_view(now).substr(first, last - first);
  if (box.wrapped && last - first >= 2 * kPieceBytes && !lead.free && paragraphs::pieces_hold(text_of_paragraph) &&
      by_chars == (pango_layout_get_wrap(lead.layout) == PANGO_WRAP_CHAR)) {
    dropped = edit_pieces(box, made, now, from(g), to(g), first, last, static_cast<uint32_t>(head), old_end, now_end, delta);
  } else {
    // The paragraph laid out whole again, in the layout of its first piece, unless it is laid out
    // in pieces.
    if (paragraphs::in_pieces(text_of_paragraph, limit)) return false;
    TextBox::Paragraph p = lead;
    p.start = first;
    p.length = last - first;
    p.continued = p.tail = false;
    pango_layout_set_wrap(p.layout, by_chars ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
    pango_layout_set_width(p.layout, -1);
    pango_layout_set_text(p.layout, now.data() + first, static_cast<int>(p.length));
    if (box.wrapped) fit_width(box, p);
    made.push_back(p);
    lead.layout = nullptr;
    dropped = {from(g), to(g)};
  }
  std::vector<TextBox::Paragraph> out;
  out.reserve(ps.size() + made.size());
  for (size_t k = 0; k < ps.size(); k++) {
    if (k == dropped.first) out.insert(out.end(), made.begin(), made.end());
    if (k >= dropped.first && k < dropped.second) {
      if (ps[k].layout) g_object_unref(ps[k].layout);
      continue;
    }
    out.push_back(std::move(ps[k]));
    if (k >= dropped.second) out.back().start = static_cast<uint32_t>(out.back().start + delta);
  }
  ps = std::move(out);
  box.index.assign(text);
  box.backdrops.clear();
  box.forget_geometry();
  place(box, para::from_flags(f.para_flags), f.extent);
  return true;
}

}  // namespace

void build(TextBox& box, const Cell& text, const Format& format, const Cell& styles) {
  const bool styled = styles.is(TYPE_BLOCK) && block::length(styles) > 1;
  // A text without styles laid out as before is taken from the cache: the console lays each line
  // it paints out again, in one box.
  std::unique_ptr<LayoutKey> key = styled ? nullptr : key_of(text, format);
  if (key && box.key && *box.key == *key) return;
  // An edit of the text the box holds keeps what it leaves; the text as it was is not wanted back
  // (a line typed key by key).
  if (key && box.key && box.key->same_settings(*key) && edit(box, text, key->text, format)) {
    key->own_font();
    box.key = std::move(key);
    return;
  }
  if (box.key) stash(box);
  if (key && take(*key, box)) return;
  Pending pending;
  prepare(box, pending, text, format);
  if (styled) apply_styles(box, *pending.attrs, styles);
  finish(box, pending);
  if (key) key->own_font();
  box.key = std::move(key);
}

TextBox* layout_face(const Cell& face, const Cell& target, std::unique_ptr<TextBox>& scratch) {
  const bool rich = is_rich_text(face);
  const Cell handles = rich ? handles_of(face) : make_none();
  TextBox* box = nullptr;
  Cell box_handle = make_none();
  if (handles.is(TYPE_BLOCK)) {
    box_handle = handle_cell(handles, 0);
    box = held<TextBox>(box_handle);
    if (box == nullptr) {
      box = new TextBox;
      box_handle = hold(box, HeldClass::com_object, handle::KIND_RICH_TEXT);
      handle_cell(handles, 0) = box_handle;
    }
  } else {
    if (!scratch) scratch = std::make_unique<TextBox>();
    box = scratch.get();
  }
  font::FontSpec system;
  const Format f = format_of_face(face, rich, system);
  const Cell text = facet(face, FaceFacet::text);
  build(*box, text, f, rich ? facet(face, FaceFacet::data) : make_none());
  if (handles.is(TYPE_BLOCK)) {
    handle_cell(handles, 1) = target;
    if (text.is(TYPE_STRING))
      copy_text_into(handle_cell(handles, 2), text);
    else
      handle_cell(handles, 2) = make_none();
    handle_cell(handles, kHandleCells - 1) = make_logic(false);
  }
  return box;
}

TextBox* current(const Cell& face, std::unique_ptr<TextBox>& scratch) {
  const Cell handles = facet(face, FaceFacet::handles);
  if (handles.is(TYPE_BLOCK) && block::length(handles) >= kHandleCells && !stale(handles))
    if (TextBox* box = held<TextBox>(handle_cell(handles, 0))) return box;
  return layout_face(face, make_none(), scratch);
}

Cell metrics(TextBox& box, const Cell& arg, int32_t query) {
  double x = 0, y = 0;
  switch (query) {
    case 0:
    case 6: {
      // The caret spans the whole line that holds it; a character's cell is its advance across it.
      const uint32_t byte = box.index.byte_of(clamped_index(box, arg));
      const TextBox::Line& l = line_of_byte(box, byte);
      int along = 0;
      pango_layout_line_index_to_x(l.line, local_byte(box, l, byte), query == 6, &along);
      const double left = pixels(l.logical.x + along) + box.dx;
      if (query == 0) return point_result(left, std::max(pixels(l.logical.y) + box.dy, 0.0));
      return point_result(left, pixels(l.logical.y + l.logical.height) + box.dy);
    }
    case 1:
    case 5: {
      if (!point_of(arg, &x, &y)) fire(Err::script_invalid_arg, &arg);
      // Of a line in pieces side by side, the piece across from the point.
      const int64_t across = place_units(x - box.dx);
      const auto& lines = box.lines();
      size_t i = static_cast<size_t>(&line_at_y(box, place_units(y - box.dy)) - lines.data());
      while (i > 0 && box.paragraphs[lines[i].paragraph].beside) i--;
      // The rightmost piece that starts at or left of the point, or the leftmost.
      for (size_t j = i + 1; j < lines.size() && box.paragraphs[lines[j].paragraph].beside; j++) {
        const int64_t at = lines[j].logical.x, best = lines[i].logical.x;
        if (at <= across ? best > across || at > best : best > across && at < best) i = j;
      }
      const TextBox::Line& l = lines[i];
      int byte = 0, trailing = 0;
      pango_layout_line_x_to_index(l.line, static_cast<int>(std::clamp<int64_t>(across - l.logical.x, INT_MIN, INT_MAX)),
                                   &byte, &trailing);
      // Pango gives no place after the last character of a line that wraps (it is the next line's
      // start); a piece of a paragraph ends its layout there, where Pango does give it.
      const TextBox::Paragraph& p = box.paragraphs[l.paragraph];
      const bool wraps_on = l.paragraph + 1 < box.paragraphs.size() && box.paragraphs[l.paragraph + 1].continued &&
                            !box.paragraphs[l.paragraph + 1].beside;
      if (trailing > 0 && wraps_on && l.start + static_cast<uint32_t>(l.line->length) == p.start + p.length) {
        const char* text = pango_layout_get_text(p.layout);
        if (g_utf8_offset_to_pointer(text + byte, trailing) - text == static_cast<long>(p.length)) trailing = 0;
      }
      // The trailing count is the characters of the grapheme hit, combining marks included.
      const uint32_t at = box.paragraphs[l.paragraph].start + static_cast<uint32_t>(byte);
      const uint32_t ch = box.index.char_of(at) + (query == 1 ? trailing : 0);
      return make_integer(static_cast<int32_t>(std::min(ch, box.index.length()) + 1));
    }
    case 2:
      return make_float(pixels(line_of_byte(box, box.index.byte_of(clamped_index(box, arg))).logical.height));
    case 3: {
      const paragraphs::Box r = box.extents();
      return point_result(pixels(r.width), pixels(r.height));
    }
    case 4:
      return make_integer(static_cast<int32_t>(std::min<size_t>(box.line_count(), INT32_MAX)));
    default:
      return make_none();
  }
}

void draw(cairo_t* cr, TextBox& box, double x, double y) {
  cairo_save(cr);
  cairo_translate(cr, x, y);
  // In double: a font's angle may be -2^31, which has no negation as an int.
  if (box.angle != 0) cairo_rotate(cr, -static_cast<double>(box.angle) * G_PI / 180.0);
  cairo_translate(cr, box.dx, box.dy);
  // The context takes the drawing's scale, and FreeType is asked for the font scaled by it twice:
  // text it cannot scale is left undrawn, as Pango would draw none of it. Measured on the lines of
  // the last layout, before the context takes a new scale.
  int64_t tallest = 0;
  for (const TextBox::Line& l : box.lines()) tallest = std::max(tallest, l.logical.height);
  const double scale = text_context::drawing_scale(cr);
  if (!(pixels(tallest) * scale * scale < font::kFreeTypePixels)) {
    cairo_restore(cr);
    return;
  }
  if (box.context) text_context::prepare(cr, box.context);
  const auto& lines = box.lines();
  // Only the lines the clip leaves visible.
  double x1, y1, x2, y2;
  cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
  auto first = std::upper_bound(lines.begin(), lines.end(), place_units(y1),
                                [](int64_t v, const TextBox::Line& l) { return v < l.logical.y + l.logical.height; });
  auto end = first;
  while (end != lines.end() && end->logical.y < place_units(y2)) ++end;
  // The pieces of a line side by side that the clip leaves out, a line's height around it aside.
  const auto left_out = [&](size_t k) {
    const TextBox::Paragraph& p = box.paragraphs[k];
    if (!p.beside && !(k + 1 < box.paragraphs.size() && box.paragraphs[k + 1].beside)) return false;
    const int64_t from = p.x + p.logical.x - p.logical.height, to = p.x + p.logical.x + p.logical.width + p.logical.height;
    return pixels(from) > x2 || pixels(to) < x1;
  };
  // `textbox/draw-backdrops`: each range's pieces of line, rounded to whole pixels, under the text.
  if (!box.backdrops.empty() && first != end) {
    cairo_pattern_t* pen = cairo_pattern_reference(cairo_get_source(cr));
    for (auto l = first; l != end; ++l) {
      const TextBox::Paragraph& p = box.paragraphs[l->paragraph];
      const uint32_t ls = l->start, le = ls + static_cast<uint32_t>(l->line->length);
      const double top = std::round(pixels(l->logical.y)), bottom = std::round(pixels(l->logical.y + l->logical.height));
      for (const Backdrop& b : box.backdrops) {
        const uint32_t s = std::max(b.start, ls), e = std::min(b.end, le);
        if (s >= e) continue;
        int* ranges = nullptr;
        int n = 0;
        pango_layout_line_get_x_ranges(l->line, static_cast<int>(s - p.start), static_cast<int>(e - p.start), &ranges, &n);
        for (int k = 0; k < n; k++) {
          const double left = std::round(pixels(p.x + ranges[2 * k])), right = std::round(pixels(p.x + ranges[2 * k + 1]));
          cairo_rectangle(cr, left, top, right - left, bottom - top);
        }
        g_free(ranges);
        cairo_set_source_rgba(cr, b.color.r, b.color.g, b.color.b, b.color.a);
        cairo_fill(cr);
      }
    }
    cairo_set_source(cr, pen);
    cairo_pattern_destroy(pen);
  }
  if (box.baseline >= 0) {
    for (auto l = first; l != end; ++l) {
      if (left_out(l->paragraph)) continue;
      cairo_move_to(cr, pixels(l->logical.x), pixels(l->logical.y) + box.baseline);
      pango_cairo_show_layout_line(cr, l->line);
    }
  } else if (first != end) {
    for (uint32_t k = first->paragraph; k <= (end - 1)->paragraph; k++) {
      const TextBox::Paragraph& p = box.paragraphs[k];
      if (left_out(k)) continue;
      // The line past a piece's own is the next piece's, which draws it.
      if (p.tail) {
        cairo_save(cr);
        cairo_rectangle(cr, x1, pixels(p.y), x2 - x1, pixels(p.logical.height));
        cairo_clip(cr);
      }
      cairo_move_to(cr, pixels(p.x), pixels(p.y));
      pango_cairo_show_layout(cr, p.layout);
      if (p.tail) cairo_restore(cr);
    }
  }
  // A turned or scaled text leaves the context as it was for the measuring that follows: fonts
  // measured at a drawing's scale could be past what FreeType scales.
  if (box.context) {
    const PangoMatrix* m = pango_context_get_matrix(box.context);
    if (m && (m->xx != 1 || m->yx != 0 || m->xy != 0 || m->yy != 1)) pango_context_set_matrix(box.context, nullptr);
  }
  cairo_restore(cr);
}

Cell text_size(const Cell& face, const Cell& text) {
  font::FontSpec system;
  const Format f = format_of_face(face, false, system);
  TextBox box;
  build(box, text, f, make_none());
  return metrics(box, make_none(), 3);
}

bool has_long_word(std::string_view utf8) {
  uint32_t run = 0;
  for (const char c : utf8) {
    const uint8_t b = static_cast<uint8_t>(c);
    if (b == ' ' || b == '\t' || b == '\n') run = 0;
    else if ((b & 0xC0) != 0x80 && ++run > kLongestWord) return true;
  }
  return false;
}

void draw_face_text(cairo_t* cr, const Cell& face, double x, double y) {
  std::unique_ptr<TextBox> scratch;
  TextBox* box = is_rich_text(face) ? current(face, scratch) : layout_face(face, make_none(), scratch);
  draw(cr, *box, x, y);
}

// ---- Routines -------------------------------------------------------------------------------------

namespace {

Cell routine_result;

}  // namespace

const Cell* text_box_metrics_routine(Cell* args, uint32_t) {
  const Cell face = args[0];
  if (!is_rich_text(face)) {
    Cell type = facet(face, FaceFacet::type);
    fire(Err::script_face_type, &type);
  }
  if (!facet(face, FaceFacet::text).is(TYPE_STRING)) return &shared_cells.none;
  std::unique_ptr<TextBox> scratch;
  routine_result = metrics(*current(face, scratch), args[1], args[2].int_value());
  return &routine_result;
}

}  // namespace zem::gui::text_layout
