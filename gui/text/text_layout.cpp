// Rich text laid out by Pango (see text_layout.h).
#include "gui/text/text_layout.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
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
#include "gui/text/text_context.h"
#include "gui/text/text_layout_cache.h"
#include "runtime/error.h"

namespace zem::gui::text_layout {

namespace {

constexpr uint32_t kHandleCells = 4;
constexpr double kScale = PANGO_SCALE;

double pixels(int units) { return units / kScale; }
int units(double pixels) { return static_cast<int>(std::lround(pixels * kScale)); }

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

// The paragraphs of a UTF-8 text as Pango finds them: ended by "\n", "\r", "\r\n" or U+2029.
// Each is laid out on its own, its delimiter left out.
void split_paragraphs(TextBox& box, PangoContext* context) {
  const std::string& t = box.index.utf8();
  const uint32_t n = static_cast<uint32_t>(t.size());
  std::vector<std::pair<uint32_t, uint32_t>> spans;  // start, length
  uint32_t start = 0;
  for (uint32_t i = 0; i < n;) {
    uint32_t end = 0;  // the byte after the delimiter, 0 when none ends here
    if (t[i] == '\n') end = i + 1;
    else if (t[i] == '\r') end = i + 1 < n && t[i + 1] == '\n' ? i + 2 : i + 1;
    else if (t[i] == '\xE2' && i + 2 < n && t[i + 1] == '\x80' && t[i + 2] == '\xA9') end = i + 3;
    if (end == 0) {
      i++;
      continue;
    }
    spans.push_back({start, i - start});
    start = i = end;
  }
  spans.push_back({start, n - start});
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
    if (p.layout == nullptr) p.layout = pango_layout_new(box.context);
    p.start = spans[k].first;
    p.length = spans[k].second;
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
  split_paragraphs(box, text_context::for_edges(f.subpixel));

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
    pango_layout_set_alignment(p.layout, pending.paragraph.align);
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

// Gives each paragraph the attributes over its bytes, moved to its own offsets. An attribute
// over a paragraph's delimiter still reaches it, so an empty paragraph takes the size of the
// font there, as Pango gives an empty line.
void distribute(TextBox& box, PangoAttrList* list) {
  if (box.paragraphs.size() == 1) {
    pango_layout_set_attributes(box.paragraphs[0].layout, list);
    return;
  }
  GSList* all = pango_attr_list_get_attributes(list);  // copies, by start
  std::vector<PangoAttribute*> active;
  GSList* next = all;
  const size_t count = box.paragraphs.size();
  for (size_t k = 0; k < count; k++) {
    const TextBox::Paragraph& p = box.paragraphs[k];
    const guint from = p.start;
    const guint to = k + 1 < count ? box.paragraphs[k + 1].start : G_MAXUINT;
    std::erase_if(active, [&](PangoAttribute* a) { return a->end_index <= from; });
    for (; next && static_cast<PangoAttribute*>(next->data)->start_index < to; next = next->next)
      if (static_cast<PangoAttribute*>(next->data)->end_index > from) active.push_back(static_cast<PangoAttribute*>(next->data));
    PangoAttrList* own = pango_attr_list_new();
    for (PangoAttribute* a : active) {
      PangoAttribute* c = pango_attribute_copy(a);
      c->start_index = std::max(a->start_index, from) - from;
      c->end_index = a->end_index == PANGO_ATTR_INDEX_TO_TEXT_END ? a->end_index : std::min(a->end_index, to) - from;
      pango_attr_list_insert(own, c);
    }
    pango_layout_set_attributes(p.layout, own);
    pango_attr_list_unref(own);
  }
  g_slist_free_full(all, reinterpret_cast<GDestroyNotify>(pango_attribute_destroy));
}

void finish(TextBox& box, Pending& pending) {
  distribute(box, pending.attrs->list);
  pending.attrs.reset();
  // A paragraph that is one line narrower than the box keeps no width: see Paragraph::free.
  if (box.wrapped) {
    for (TextBox::Paragraph& p : box.paragraphs) {
      PangoRectangle r;
      pango_layout_get_extents(p.layout, nullptr, &r);
      p.free = r.width <= box.width && pango_layout_get_line_count(p.layout) == 1;
      if (!p.free) pango_layout_set_width(p.layout, box.width);
    }
  }
  const PangoRectangle logical = box.extents();
  const Extent e = pending.extent;
  box.dx = 0;
  box.dy = 0;
  if (e.width > 0 && !box.wrapped) {
    const double room = e.width - pixels(logical.width);
    if (pending.paragraph.align == PANGO_ALIGN_CENTER) box.dx = room / 2;
    if (pending.paragraph.align == PANGO_ALIGN_RIGHT) box.dx = room;
  }
  if (e.height > 0) {
    const double room = e.height - pixels(logical.height);
    if (pending.paragraph.valign == para::VAlign::middle) box.dy = room / 2;
    if (pending.paragraph.valign == para::VAlign::bottom) box.dy = room;
  }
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
        if (some && points > 0) attrs.add(pango_attr_size_new_absolute(units(points * 96.0 / 72.0)), b0, b1);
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
const TextBox::Line& line_at_y(TextBox& box, int y) {
  const auto& lines = box.lines();
  auto it = std::upper_bound(lines.begin(), lines.end(), y,
                             [](int v, const TextBox::Line& l) { return v < l.logical.y + l.logical.height; });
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

// Where Pango puts a line of `line_width` in a layout of `width` with that alignment: a line
// written against the context's direction swaps left and right, and a centred line between whole
// pixels stays on a whole pixel.
int offset_in_width(PangoLayout* layout, PangoAlignment align, int width, int line_width) {
  auto simple = [](PangoDirection d) {
    switch (d) {
      case PANGO_DIRECTION_LTR:
      case PANGO_DIRECTION_WEAK_LTR:
      case PANGO_DIRECTION_TTB_RTL:
        return 1;
      case PANGO_DIRECTION_RTL:
      case PANGO_DIRECTION_WEAK_RTL:
      case PANGO_DIRECTION_TTB_LTR:
        return -1;
      default:
        return 0;
    }
  };
  PangoLayoutLine* line = pango_layout_get_line_readonly(layout, 0);
  if (align != PANGO_ALIGN_CENTER && line && pango_layout_get_auto_dir(layout) &&
      simple(pango_layout_line_get_resolved_direction(line)) ==
          -simple(pango_context_get_base_dir(pango_layout_get_context(layout))))
    align = align == PANGO_ALIGN_LEFT ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT;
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
  std::swap(context_serial_, o.context_serial_);
}

namespace {

// Pango units (1/1024 px) hold some two million pixels: paragraphs stack up to a quarter of that,
// so a line's top plus its height stays within them.
constexpr int kTallest = INT32_MAX / 4;
int stacked(int top, int height) {
  return static_cast<int>(std::clamp<int64_t>(int64_t{top} + height, 0, kTallest));
}

}  // namespace

const std::vector<TextBox::Line>& TextBox::lines() {
  const guint serial = context ? pango_context_get_serial(context) : 0;
  if (!lines_.empty() && serial == context_serial_) return lines_;
  lines_.clear();
  context_serial_ = serial;
  // Unwrapped paragraphs are aligned on the widest of them, as the lines of one layout are.
  int widest = 0;
  std::vector<PangoRectangle> logical(paragraphs.size());
  for (size_t k = 0; k < paragraphs.size(); k++) {
    pango_layout_get_extents(paragraphs[k].layout, nullptr, &logical[k]);
    widest = std::max(widest, logical[k].width);
  }
  int y = 0, left = INT32_MAX, right = INT32_MIN;
  for (size_t k = 0; k < paragraphs.size(); k++) {
    Paragraph& p = paragraphs[k];
    if (!wrapped) {
      const int room = widest - logical[k].width;
      p.x = align == PANGO_ALIGN_CENTER ? room / 2 : align == PANGO_ALIGN_RIGHT ? room : 0;
    } else {
      p.x = p.free ? offset_in_width(p.layout, align, width, logical[k].width) : 0;
    }
    p.y = y;
    left = std::min(left, p.x + logical[k].x);
    right = std::max(right, p.x + logical[k].x + logical[k].width);
    PangoLayoutIter* it = pango_layout_get_iter(p.layout);
    do {
      Line l;
      l.line = pango_layout_iter_get_line_readonly(it);
      l.paragraph = static_cast<uint32_t>(k);
      l.start = p.start + static_cast<uint32_t>(l.line->start_index);
      pango_layout_iter_get_line_extents(it, nullptr, &l.logical);
      l.logical.x += p.x;
      l.logical.y = stacked(p.y, l.logical.y);
      l.logical.height = std::min(l.logical.height, kTallest);
      lines_.push_back(l);
    } while (pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
    y = stacked(y, logical[k].height);
  }
  extents_ = {left, 0, right - left, y};
  return lines_;
}

PangoRectangle TextBox::extents() {
  lines();
  return extents_;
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

void build(TextBox& box, const Cell& text, const Format& format, const Cell& styles) {
  const bool styled = styles.is(TYPE_BLOCK) && block::length(styles) > 1;
  // A text without styles laid out as before is taken from the cache: the console lays each line
  // it paints out again, in one box.
  std::unique_ptr<LayoutKey> key = styled ? nullptr : key_of(text, format);
  if (key && box.key && *box.key == *key) return;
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
      const TextBox::Line& l = line_at_y(box, units(y - box.dy));
      int byte = 0, trailing = 0;
      pango_layout_line_x_to_index(l.line, units(x - box.dx) - l.logical.x, &byte, &trailing);
      // The trailing count is the characters of the grapheme hit, combining marks included.
      const uint32_t at = box.paragraphs[l.paragraph].start + static_cast<uint32_t>(byte);
      const uint32_t ch = box.index.char_of(at) + (query == 1 ? trailing : 0);
      return make_integer(static_cast<int32_t>(std::min(ch, box.index.length()) + 1));
    }
    case 2:
      return make_float(pixels(line_of_byte(box, box.index.byte_of(clamped_index(box, arg))).logical.height));
    case 3: {
      const PangoRectangle r = box.extents();
      return point_result(pixels(r.width), pixels(r.height));
    }
    case 4:
      return make_integer(static_cast<int32_t>(box.lines().size()));
    default:
      return make_none();
  }
}

void draw(cairo_t* cr, TextBox& box, double x, double y) {
  cairo_save(cr);
  cairo_translate(cr, x, y);
  if (box.angle != 0) cairo_rotate(cr, -box.angle * G_PI / 180.0);
  cairo_translate(cr, box.dx, box.dy);
  // The context takes the drawing's scale, and FreeType is asked for the font scaled by it twice:
  // text it cannot scale is left undrawn, as Pango would draw none of it. Measured on the lines of
  // the last layout, before the context takes a new scale.
  int tallest = 0;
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
  auto first = std::upper_bound(lines.begin(), lines.end(), units(y1),
                                [](int v, const TextBox::Line& l) { return v < l.logical.y + l.logical.height; });
  auto end = first;
  while (end != lines.end() && end->logical.y < units(y2)) ++end;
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
      cairo_move_to(cr, pixels(l->logical.x), pixels(l->logical.y) + box.baseline);
      pango_cairo_show_layout_line(cr, l->line);
    }
  } else if (first != end) {
    for (uint32_t k = first->paragraph; k <= (end - 1)->paragraph; k++) {
      const TextBox::Paragraph& p = box.paragraphs[k];
      cairo_move_to(cr, pixels(p.x), pixels(p.y));
      pango_cairo_show_layout(cr, p.layout);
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
