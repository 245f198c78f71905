// A text laid out one paragraph at a time (see paragraphs.h).
#include "gui/text/paragraphs.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "datatypes/string_storage.h"

namespace zem::gui::paragraphs {

namespace {

// Where the paragraph delimiter at byte i ends, or 0 when none starts there.
uint32_t delimiter_end(std::string_view t, uint32_t i) {
  const uint32_t n = static_cast<uint32_t>(t.size());
  if (t[i] == '\n') return i + 1;
  if (t[i] == '\r') return i + 1 < n && t[i + 1] == '\n' ? i + 2 : i + 1;
  if (t[i] == '\xE2' && i + 2 < n && t[i + 1] == '\x80' && t[i + 2] == '\xA9') return i + 3;
  return 0;
}

// Calls fn(span) for each paragraph until it answers false. Each byte that may start a delimiter
// is looked for from where its last hit was passed, so the text is read once.
template <class F>
void each_span(std::string_view t, F&& fn) {
  static constexpr char kStarts[] = {'\n', '\r', '\xE2'};
  const char* const begin = t.data();
  const char* const end = begin + t.size();
  const auto find = [&](char c, const char* from) {
    const void* at = std::memchr(from, c, static_cast<size_t>(end - from));
    return at ? static_cast<const char*>(at) : end;
  };
  const char* next[3];
  for (int k = 0; k < 3; k++) next[k] = find(kStarts[k], begin);
  uint32_t start = 0;
  while (true) {
    const char* hit = std::min({next[0], next[1], next[2]});
    if (hit == end) break;
    const uint32_t at = static_cast<uint32_t>(hit - begin);
    const uint32_t after = delimiter_end(t, at);
    const char* from = after ? begin + after : hit + 1;
    for (int k = 0; k < 3; k++)
      if (next[k] < from) next[k] = find(kStarts[k], from);
    if (after == 0) continue;
    if (!fn(Span{start, at - start})) return;
    start = after;
  }
  fn(Span{start, static_cast<uint32_t>(t.size()) - start});
}

bool covers_all(const PangoAttribute* a) { return a->start_index == 0 && a->end_index == PANGO_ATTR_INDEX_TO_TEXT_END; }

}  // namespace

std::vector<Span> spans(std::string_view text) {
  std::vector<Span> out;
  each_span(text, [&](Span s) {
    out.push_back(s);
    return true;
  });
  return out;
}

bool more_than(std::string_view text, uint32_t n) {
  uint32_t count = 0;
  each_span(text, [&](Span) { return ++count <= n; });
  return count > n;
}

bool whole(std::string_view text) { return text.size() <= kWholeBytes && !more_than(text, kWholeParagraphs); }

bool pieces_hold(std::string_view utf8) {
  if (str::ascii_bytes(utf8)) return true;
  for (const char* p = utf8.data(); p < utf8.data() + utf8.size(); p = g_utf8_next_char(p)) {
    if (static_cast<uint8_t>(*p) < 0x80) continue;
    const gunichar c = g_utf8_get_char(p);
    const GUnicodeScript script = g_unichar_get_script(c);
    if ((script != G_UNICODE_SCRIPT_LATIN && script != G_UNICODE_SCRIPT_COMMON &&
         script != G_UNICODE_SCRIPT_INHERITED) ||
        c == 0x061C || c == 0x200F || c == 0x202B || c == 0x202E || c == 0x2067)
      return false;
  }
  return true;
}

PangoRectangle pixels(const Box& b) {
  const auto down = [](int64_t u) { return static_cast<int>(u >= 0 ? u / PANGO_SCALE : -((-u + PANGO_SCALE - 1) / PANGO_SCALE)); };
  const auto up = [](int64_t u) { return static_cast<int>(u >= 0 ? (u + PANGO_SCALE - 1) / PANGO_SCALE : -(-u / PANGO_SCALE)); };
  const int x = down(b.x), y = down(b.y);
  return {x, y, up(b.x + b.width) - x, up(b.y + b.height) - y};
}

AttributeSweep::AttributeSweep(PangoAttrList* whole) : whole_(whole) {
  if (!whole_) return;
  all_ = pango_attr_list_get_attributes(whole_);  // copies, by start
  shared_ = true;
  for (GSList* l = all_; l; l = l->next) shared_ = shared_ && covers_all(static_cast<PangoAttribute*>(l->data));
  pending_ = all_;
}

AttributeSweep::~AttributeSweep() {
  if (own_) pango_attr_list_unref(own_);
  g_slist_free_full(all_, reinterpret_cast<GDestroyNotify>(pango_attribute_destroy));
}

PangoAttrList* AttributeSweep::next(uint32_t from, uint32_t to) {
  if (!whole_ || shared_) return whole_;
  std::erase_if(active_, [&](PangoAttribute* a) { return a->end_index <= from; });
  for (; pending_ && static_cast<PangoAttribute*>(pending_->data)->start_index < to; pending_ = pending_->next)
    if (static_cast<PangoAttribute*>(pending_->data)->end_index > from)
      active_.push_back(static_cast<PangoAttribute*>(pending_->data));
  if (own_) pango_attr_list_unref(own_);
  own_ = pango_attr_list_new();
  for (PangoAttribute* a : active_) {
    PangoAttribute* c = pango_attribute_copy(a);
    c->start_index = std::max(a->start_index, from) - from;
    c->end_index = a->end_index == PANGO_ATTR_INDEX_TO_TEXT_END ? a->end_index : std::min(a->end_index, to) - from;
    pango_attr_list_insert(own_, c);
  }
  return own_;
}

namespace {

// Left to right as 1, right to left as -1, neither as 0.
int simple(PangoDirection d) {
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
}

// The direction of the first strong character, as Pango finds a paragraph's base direction.
PangoDirection first_strong(const char* text, int length) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  return pango_find_base_dir(text, length);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

}  // namespace

Directions::Directions(PangoLayout* model)
    : Directions(pango_layout_get_context(model), pango_layout_get_auto_dir(model), pango_layout_get_text(model)) {}

Directions::Directions(PangoContext* context, bool auto_dir, std::string_view text)
    : auto_(auto_dir), own_(pango_context_get_base_dir(context)) {
  if (!auto_) return;
  carried_ = first_strong(text.data(), static_cast<int>(text.size()));
  if (carried_ == PANGO_DIRECTION_NEUTRAL) carried_ = own_;
}

PangoDirection Directions::next(std::string_view paragraph, bool pieces) {
  if (!auto_ && !pieces) return PANGO_DIRECTION_NEUTRAL;
  // Out of automatic direction, a paragraph takes its context's, or in a weak one its own first
  // strong character's.
  const bool weak = own_ == PANGO_DIRECTION_WEAK_LTR || own_ == PANGO_DIRECTION_WEAK_RTL || own_ == PANGO_DIRECTION_NEUTRAL;
  PangoDirection found = PANGO_DIRECTION_NEUTRAL, taken = auto_ ? carried_ : own_;
  if (auto_ || weak) found = first_strong(paragraph.data(), static_cast<int>(paragraph.size()));
  if (found != PANGO_DIRECTION_NEUTRAL) taken = found;
  if (auto_) carried_ = taken;
  if (pieces) return simple(taken) < 0 ? PANGO_DIRECTION_RTL : PANGO_DIRECTION_LTR;
  return found != PANGO_DIRECTION_NEUTRAL || simple(taken) == simple(own_) ? PANGO_DIRECTION_NEUTRAL : taken;
}

namespace {

struct Twin {
  PangoContext* context;
  guint serial = 0;  // of the context it was made like
};

void drop_twin(gpointer twin) {
  g_object_unref(static_cast<Twin*>(twin)->context);
  delete static_cast<Twin*>(twin);
}

}  // namespace

PangoContext* directed(PangoContext* context, PangoDirection direction) {
  if (direction == PANGO_DIRECTION_NEUTRAL || direction == pango_context_get_base_dir(context)) return context;
  const char* key = direction == PANGO_DIRECTION_RTL ? "zem-rtl-twin" : "zem-ltr-twin";
  auto* twin = static_cast<Twin*>(g_object_get_data(G_OBJECT(context), key));
  if (!twin) {
    twin = new Twin{pango_font_map_create_context(pango_context_get_font_map(context))};
    g_object_set_data_full(G_OBJECT(context), key, twin, drop_twin);
  }
  const guint serial = pango_context_get_serial(context);
  if (twin->serial != serial) {
    PangoContext* t = twin->context;
    pango_context_set_font_map(t, pango_context_get_font_map(context));
    pango_context_set_font_description(t, pango_context_get_font_description(context));
    pango_context_set_language(t, pango_context_get_language(context));
    pango_context_set_base_gravity(t, pango_context_get_base_gravity(context));
    pango_context_set_gravity_hint(t, pango_context_get_gravity_hint(context));
    pango_context_set_matrix(t, pango_context_get_matrix(context));
    pango_context_set_round_glyph_positions(t, pango_context_get_round_glyph_positions(context));
    pango_cairo_context_set_font_options(t, pango_cairo_context_get_font_options(context));
    pango_cairo_context_set_resolution(t, pango_cairo_context_get_resolution(context));
    pango_context_set_base_dir(t, direction);
    twin->serial = serial;
  }
  return twin->context;
}

namespace {

PangoAlignment swapped_alignment(PangoAlignment align) {
  return align == PANGO_ALIGN_CENTER ? align : align == PANGO_ALIGN_LEFT ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT;
}

// A layout for a paragraph of `model` in the direction it is laid out in (Directions::next).
PangoLayout* layout_for(PangoLayout* model, PangoDirection direction) {
  PangoContext* context = pango_layout_get_context(model);
  PangoLayout* layout = pango_layout_new(directed(context, direction));
  copy_settings(model, layout);
  set_direction(layout, pango_layout_get_alignment(model), pango_layout_get_auto_dir(model), context, direction);
  return layout;
}

}  // namespace

PangoAlignment directed_alignment(PangoAlignment align, bool auto_dir, PangoContext* context,
                                  PangoDirection direction) {
  return auto_dir && simple(direction) == -simple(pango_context_get_base_dir(context)) ? swapped_alignment(align) : align;
}

void set_direction(PangoLayout* layout, PangoAlignment align, bool auto_dir, PangoContext* context,
                   PangoDirection direction) {
  if (direction == PANGO_DIRECTION_NEUTRAL) return;
  pango_layout_set_auto_dir(layout, FALSE);
  pango_layout_set_alignment(layout, directed_alignment(align, auto_dir, context, direction));
}

PangoAlignment shown_alignment(PangoLayout* layout) {
  const PangoAlignment align = pango_layout_get_alignment(layout);
  PangoLayoutLine* line = pango_layout_get_line_readonly(layout, 0);
  if (line && pango_layout_get_auto_dir(layout) &&
      simple(pango_layout_line_get_resolved_direction(line)) ==
          -simple(pango_context_get_base_dir(pango_layout_get_context(layout))))
    return swapped_alignment(align);
  return align;
}

void copy_settings(PangoLayout* from, PangoLayout* to) {
  pango_layout_set_font_description(to, pango_layout_get_font_description(from));
  pango_layout_set_alignment(to, pango_layout_get_alignment(from));
  pango_layout_set_justify(to, pango_layout_get_justify(from));
  pango_layout_set_auto_dir(to, pango_layout_get_auto_dir(from));
  pango_layout_set_wrap(to, pango_layout_get_wrap(from));
  pango_layout_set_ellipsize(to, pango_layout_get_ellipsize(from));
  pango_layout_set_height(to, pango_layout_get_height(from));
  pango_layout_set_indent(to, pango_layout_get_indent(from));
  pango_layout_set_spacing(to, pango_layout_get_spacing(from));
  pango_layout_set_line_spacing(to, pango_layout_get_line_spacing(from));
  PangoTabArray* tabs = pango_layout_get_tabs(from);
  pango_layout_set_tabs(to, tabs);
  if (tabs) pango_tab_array_free(tabs);
}

namespace {

constexpr uint32_t kPieceBytes = 8192;

// Characters before a cut that are read for where the line may break, and after it.
constexpr uint32_t kBreakBefore = 256, kBreakAfter = 32;

// Which of the bytes from .. cut start a character at the line's own level, written in `base` (LTR
// or RTL): none marked when every character is. A run embedded the other way (Latin words in a
// line written right to left) is at a higher level, its words written in their own order.
std::vector<bool> at_line_level(const char* text, uint32_t from, uint32_t cut, uint32_t end, PangoDirection base) {
  // The levels of characters just before the cut depend on the strong ones after it.
  const uint32_t to = std::min(end, cut + kBreakAfter * 8);
  if (str::ascii_bytes(std::string_view(text + from, to - from))) return {};
  PangoDirection dir = base;
  guint8* levels = pango_log2vis_get_embedding_levels(text + from, static_cast<int>(to - from), &dir);
  const guint8 own = base == PANGO_DIRECTION_RTL ? 1 : 0;
  std::vector<bool> marks(cut - from);
  bool any_other = false;
  int k = 0;
  for (const char* c = text + from; c < text + cut; c = g_utf8_next_char(c), k++) {
    marks[c - text - from] = levels[k] == own;
    any_other = any_other || levels[k] != own;
  }
  g_free(levels);
  if (!any_other) marks.clear();
  return marks;
}

// Where the piece of a line that starts at `from` ends: after its last space within `most` bytes
// (past their middle; given a direction, a space at the line's own level, so that the pieces side
// by side keep the line's order, anywhere in them); else at the last place in the bytes before
// that where the line may break (between two ideographs), or else between two clusters (a letter
// is shaped with its marks), as Pango finds them; else at a character's start.
uint32_t piece_end(const char* text, uint32_t from, uint32_t end, uint32_t most,
                   PangoDirection base = PANGO_DIRECTION_NEUTRAL) {
  if (end - from <= most) return end;
  const uint32_t cut = from + most;
  const std::vector<bool> level =
      base == PANGO_DIRECTION_NEUTRAL ? std::vector<bool>() : at_line_level(text, from, cut, end, base);
  const auto space = [&](uint32_t i) { return text[i - 1] == ' ' && (level.empty() || level[i - 1 - from]); };
  for (uint32_t i = cut; i > from + most / 2; i--)
    if (space(i)) return i;
  if (!level.empty())
    for (uint32_t i = from + most / 2; i > from + 1; i--)
      if (space(i)) return i;
  const auto start_of = [&](uint32_t i) {
    while (i > from + 1 && (static_cast<uint8_t>(text[i]) & 0xC0) == 0x80) i--;
    return i;
  };
  const uint32_t a = start_of(cut - std::min(most / 2, kBreakBefore)), b = start_of(std::min(end, cut + kBreakAfter));
  const int chars = static_cast<int>(g_utf8_strlen(text + a, b - a));
  std::vector<PangoLogAttr> attrs(static_cast<size_t>(chars) + 1);
  pango_get_log_attrs(text + a, static_cast<int>(b - a), -1, pango_language_get_default(), attrs.data(), chars + 1);
  uint32_t line_break = 0, cluster = 0;
  int k = 0;
  for (const char* c = text + a; c <= text + cut; c = g_utf8_next_char(c), k++) {
    const uint32_t at = static_cast<uint32_t>(c - text);
    if (k == 0) continue;  // no text before it was read
    if (attrs[k].is_line_break) line_break = at;
    if (attrs[k].is_cursor_position) cluster = at;
  }
  return line_break ? line_break : cluster ? cluster : start_of(cut);
}

}  // namespace

uint32_t line_limit(PangoLayout* model) {
  return line_limit(pango_layout_get_context(model), pango_layout_get_font_description(model));
}

uint32_t line_limit(PangoContext* context, const PangoFontDescription* font) {
  if (!font) font = pango_context_get_font_description(context);
  double em = font ? pango_font_description_get_size(font) : 0;
  if (font && !pango_font_description_get_size_is_absolute(font)) {
    const double dpi = pango_cairo_context_get_resolution(context);
    em = em * (dpi > 0 ? dpi : 96) / 72;
  }
  return static_cast<uint32_t>(std::clamp(INT_MAX / 4 / std::max(em, 16.0 * PANGO_SCALE), 64.0, double{UINT32_MAX}));
}

uint32_t piece_bytes(uint32_t limit) { return std::min(limit, kPieceBytes); }

bool in_pieces(std::string_view paragraph, uint32_t limit) { return paragraph.size() > limit; }

uint32_t lay_out_piece(PangoLayout* layout, const char* text, uint32_t from, uint32_t end, uint32_t to,
                       AttributeSweep& sweep, uint32_t bytes, uint32_t limit, uint32_t* laid) {
  const bool wrapped = pango_layout_get_width(layout) >= 0;
  for (uint32_t most = wrapped ? 2 * bytes : bytes;;) {
    // Side by side, the pieces are cut where the line is written in its own direction.
    const uint32_t cut = piece_end(text, from, end, most,
                                   wrapped ? PANGO_DIRECTION_NEUTRAL
                                           : pango_context_get_base_dir(pango_layout_get_context(layout)));
    if (laid) *laid = cut;
    pango_layout_set_attributes(layout, sweep.next(from, cut < end ? cut : to));
    pango_layout_set_text(layout, text + from, static_cast<int>(cut - from));
    if (!wrapped || cut == end) return cut;
    if (pango_layout_get_ellipsize(layout) != PANGO_ELLIPSIZE_NONE) return cut;  // one line
    const int count = pango_layout_get_line_count(layout);
    if (count > 1) {
      const uint32_t start = from + static_cast<uint32_t>(pango_layout_get_line_readonly(layout, count - 1)->start_index);
      if (!laid) pango_layout_set_text(layout, text + from, static_cast<int>(start - from));
      return start;
    }
    // A line wider than the trial: a longer one (twice as long at most), as long as what it adds
    // at an em a byte keeps its width within three quarters of Pango's units; past them the line
    // is cut.
    PangoRectangle r;
    pango_layout_get_extents(layout, nullptr, &r);
    const int64_t room = (int64_t{INT_MAX} / 4 * 3 - r.width) * 4 * limit / INT_MAX;
    const uint32_t more = static_cast<uint32_t>(std::clamp<int64_t>(room, 0, most));
    if (more < kBreakBefore) return cut;
    most += more;
  }
}

void drop_final_white(PangoLayout* layout) {
  const int count = pango_layout_get_line_count(layout);
  int n = 0;
  const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(layout, &n);
  if (count == 0 || n < 2 || !attrs[n - 2].is_white) return;
  const char* text = pango_layout_get_text(layout);
  const char* final = g_utf8_prev_char(text + std::strlen(text));
  const gunichar c = g_utf8_get_char(final);
  if (c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028) return;  // ends its line, no wrap
  // Modified lines are taken with the call that tells Pango to measure them anew.
  PangoLayoutLine* line = pango_layout_get_line(layout, count - 1);
  const int at = static_cast<int>(final - text);
  // The run that holds the final character (the line's first run for one written right to left):
  // its glyph is the run's last, or its first in a run written right to left.
  for (GSList* l = line->runs; l; l = l->next) {
    const auto* run = static_cast<PangoGlyphItem*>(l->data);
    if (at < run->item->offset || at >= run->item->offset + run->item->length) continue;
    PangoGlyphString* g = run->glyphs;
    const bool rtl = run->item->analysis.level % 2 != 0;
    const int k = rtl ? 0 : g->num_glyphs - 1, beside = rtl ? 1 : g->num_glyphs - 2;
    if (k < 0 || run->item->offset + g->log_clusters[k] != at ||
        (beside >= 0 && beside < g->num_glyphs && g->log_clusters[beside] == g->log_clusters[k]))
      return;
    g->glyphs[k].geometry.width = 0;
    g->glyphs[k].glyph = PANGO_GLYPH_EMPTY;
    return;
  }
}

namespace {

// The logical box of the lines of `layout` that start before byte `end`, as a layout of their bytes
// alone gives it when a line follows them (their last line wraps, which gives its final white no
// width); answers how many they are.
int lines_before(PangoLayout* layout, uint32_t end, PangoRectangle* box) {
  PangoLayoutIter* it = pango_layout_get_iter(layout);
  int left = INT_MAX, right = INT_MIN, bottom = 0, count = 0;
  do {
    if (static_cast<uint32_t>(pango_layout_iter_get_line_readonly(it)->start_index) >= end) break;
    PangoRectangle r;
    pango_layout_iter_get_line_extents(it, nullptr, &r);
    left = std::min(left, r.x);
    right = std::max(right, r.x + r.width);
    bottom = r.y + r.height;
    count++;
  } while (pango_layout_iter_next_line(it));
  pango_layout_iter_free(it);
  *box = {left, 0, right - left, bottom};
  return count;
}

}  // namespace

Geometry lay_out(PangoLayout* model, int width) {
  Geometry g;
  const char* text = pango_layout_get_text(model);
  const std::vector<Span> ss = spans(text);
  // A layout to lay the paragraphs out in, one for each context they take.
  PangoLayout* scratches[3] = {};
  const auto scratch_for = [&](PangoDirection direction) {
    PangoLayout*& s = scratches[direction == PANGO_DIRECTION_NEUTRAL ? 0 : direction == PANGO_DIRECTION_RTL ? 1 : 2];
    if (!s) {
      s = layout_for(model, direction);
      pango_layout_set_width(s, width);
    }
    return s;
  };
  Directions directions(model);
  g.paragraphs.resize(ss.size());
  AttributeSweep sweep(pango_layout_get_attributes(model));
  // A paragraph may pass Pango's units: a long one is laid out in pieces.
  const uint32_t limit = line_limit(model);
  const uint32_t bytes = piece_bytes(limit);
  int64_t y = 0, left = INT64_MAX, right = INT64_MIN;
  PangoRectangle r;
  for (size_t k = 0; k < ss.size(); k++) {
    Placed& p = g.paragraphs[k];
    p.span = ss[k];
    const std::string_view line(text + p.span.start, p.span.length);
    // (Ellipsized in a height, the last line of each piece would be.)
    const bool pieces = in_pieces(line, limit) && (width < 0 || pango_layout_get_ellipsize(model) == PANGO_ELLIPSIZE_NONE ||
                                                   pango_layout_get_height(model) == -1);
    p.direction = directions.next(line, pieces);
    PangoLayout* scratch = scratch_for(p.direction);
    const uint32_t to = k + 1 < ss.size() ? ss[k + 1].start : G_MAXUINT;
    if (pieces && width >= 0) {
      const bool ellipsized = pango_layout_get_ellipsize(model) != PANGO_ELLIPSIZE_NONE;
      const uint32_t end = p.span.start + p.span.length;
      int64_t top = 0, x0 = INT64_MAX, x1 = INT64_MIN;
      for (uint32_t from = p.span.start; from < end;) {
        // The trial that cut the piece holds its lines: it is not laid out again.
        uint32_t laid = 0;
        const uint32_t cut = lay_out_piece(scratch, text, from, end, to, sweep, bytes, limit, &laid);
        if (laid > cut) {
          p.lines += lines_before(scratch, cut - from, &r);
        } else {
          if (cut < end && !ellipsized) drop_final_white(scratch);
          pango_layout_get_extents(scratch, nullptr, &r);
          p.lines += pango_layout_get_line_count(scratch);
        }
        p.pieces.push_back({{from, cut - from}, 0, top, r.x + r.width, r.height});
        top += r.height;
        x0 = std::min<int64_t>(x0, r.x);
        x1 = std::max<int64_t>(x1, r.x + r.width);
        from = ellipsized ? end : cut;  // the rest of an ellipsized line is not shown
      }
      p.logical = {x0, 0, x1 - x0, top};
    } else if (pieces) {
      const uint32_t end = p.span.start + p.span.length;
      for (uint32_t from = p.span.start; from < end;) {
        const uint32_t cut = lay_out_piece(scratch, text, from, end, to, sweep, bytes, limit);
        pango_layout_get_extents(scratch, nullptr, &r);
        p.pieces.push_back({{from, cut - from}, p.logical.width, 0, r.width, r.height});
        p.logical.width += r.width;
        p.logical.height = std::max<int64_t>(p.logical.height, r.height);
        from = cut;
      }
      // Written right to left, the line's first piece is at its right end.
      if (p.direction == PANGO_DIRECTION_RTL)
        for (Piece& piece : p.pieces) piece.x = p.logical.width - piece.x - piece.width;
      p.lines = 1;
    } else {
      pango_layout_set_attributes(scratch, sweep.next(p.span.start, to));
      pango_layout_set_text(scratch, line.data(), static_cast<int>(line.size()));
      pango_layout_get_extents(scratch, nullptr, &r);
      p.logical = {r.x, r.y, r.width, r.height};
      p.lines = pango_layout_get_line_count(scratch);
    }
    p.y = y;
    y += p.logical.height;
    left = std::min(left, p.logical.x);
    right = std::max(right, p.logical.x + p.logical.width);
    g.lines += p.lines;
  }
  for (PangoLayout* s : scratches)
    if (s) g_object_unref(s);
  g.logical = {left, 0, right - left, y};
  // A line in pieces takes its place on the widest line as Pango aligns a whole one there.
  for (Placed& p : g.paragraphs) {
    if (width >= 0 || p.pieces.empty()) continue;
    const PangoAlignment align = directed_alignment(pango_layout_get_alignment(model), pango_layout_get_auto_dir(model),
                                                    pango_layout_get_context(model), p.direction);
    if (align != PANGO_ALIGN_LEFT)
      for (Piece& piece : p.pieces) piece.x += (g.logical.width - p.logical.width) / (align == PANGO_ALIGN_CENTER ? 2 : 1);
  }
  return g;
}

void pixel_size(PangoLayout* model, int* width, int* height) {
  const PangoRectangle r = pixels(lay_out(model, pango_layout_get_width(model)).logical);
  if (width) *width = r.width;
  if (height) *height = r.height;
}

PangoLayout* paragraph_layout(PangoLayout* model, const Span& span, PangoDirection direction, int width,
                              int64_t widest) {
  PangoLayout* layout = layout_for(model, direction);
  const char* text = pango_layout_get_text(model);
  PangoAttrList* whole = pango_layout_get_attributes(model);
  PangoAttrList* own = nullptr;
  if (whole) {
    const uint32_t end = span.start + span.length;
    const uint32_t to = text[end] ? end + delimiter_end(std::string_view(text + end, strnlen(text + end, 3)), 0) : G_MAXUINT;
    AttributeSweep sweep(whole);
    own = pango_attr_list_ref(sweep.next(span.start, to));
  }
  pango_layout_set_attributes(layout, own);
  if (own) pango_attr_list_unref(own);
  pango_layout_set_text(layout, text + span.start, static_cast<int>(span.length));
  // Set to the widest line, the paragraph's lines are aligned as in the whole text, which has no
  // width: Pango then aligns them on its widest line.
  pango_layout_set_width(layout, width < 0 ? static_cast<int>(std::min<int64_t>(widest, INT_MAX)) : width);
  return layout;
}

std::pair<size_t, size_t> between(const Geometry& g, double top, double bottom) {
  const auto units = [](double px) { return static_cast<int64_t>(std::clamp(px * PANGO_SCALE, -0x1p62, 0x1p62)); };
  const int64_t y0 = units(top), y1 = units(bottom);
  const auto& ps = g.paragraphs;
  auto first = std::upper_bound(ps.begin(), ps.end(), y0,
                                [](int64_t v, const Placed& p) { return v < p.y + p.logical.height; });
  auto end = first;
  while (end != ps.end() && end->y < y1) ++end;
  return {static_cast<size_t>(first - ps.begin()), static_cast<size_t>(end - ps.begin())};
}

void show(cairo_t* cr, PangoLayout* model) {
  if (whole(pango_layout_get_text(model))) {
    pango_cairo_show_layout(cr, model);
    return;
  }
  const int width = pango_layout_get_width(model);
  const Geometry g = lay_out(model, width);
  double x = 0, y = 0, x1, y1, x2, y2;
  if (cairo_has_current_point(cr)) cairo_get_current_point(cr, &x, &y);
  cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
  each_shown(model, g, width, x1 - x, y1 - y, x2 - x, y2 - y, [&](PangoLayout* layout, double dx, double dy) {
    cairo_move_to(cr, x + dx, y + dy);
    pango_cairo_show_layout(cr, layout);
  });
  cairo_move_to(cr, x, y);
}

}  // namespace zem::gui::paragraphs
