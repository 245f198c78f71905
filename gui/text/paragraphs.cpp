// A text laid out one paragraph at a time (see paragraphs.h).
#include "gui/text/paragraphs.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace zem::gui::paragraphs {

namespace {

constexpr int kTallest = INT_MAX / 4;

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
    : auto_(pango_layout_get_auto_dir(model)), own_(pango_context_get_base_dir(pango_layout_get_context(model))) {
  if (!auto_) return;
  carried_ = first_strong(pango_layout_get_text(model), -1);
  if (carried_ == PANGO_DIRECTION_NEUTRAL) carried_ = own_;
}

PangoDirection Directions::next(std::string_view paragraph) {
  if (!auto_) return PANGO_DIRECTION_NEUTRAL;
  const PangoDirection found = first_strong(paragraph.data(), static_cast<int>(paragraph.size()));
  if (found != PANGO_DIRECTION_NEUTRAL) {
    carried_ = found;
    return PANGO_DIRECTION_NEUTRAL;
  }
  return simple(carried_) == simple(own_) ? PANGO_DIRECTION_NEUTRAL : carried_;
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

// A layout for a paragraph of `model` on `context`: its twin when the paragraph takes the other
// direction. Pango swaps left and right alignment for a line written against its context's
// direction, as the paragraph's is on the model's context and not on the twin: the twin's layout
// is aligned the other way.
PangoLayout* layout_for(PangoLayout* model, PangoDirection direction) {
  PangoContext* context = directed(pango_layout_get_context(model), direction);
  PangoLayout* layout = pango_layout_new(context);
  copy_settings(model, layout);
  const PangoAlignment align = pango_layout_get_alignment(model);
  if (context != pango_layout_get_context(model) && align != PANGO_ALIGN_CENTER)
    pango_layout_set_alignment(layout, align == PANGO_ALIGN_LEFT ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT);
  return layout;
}

}  // namespace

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
  // Tops stop at kTallest, so that a top plus a line's height stays within Pango's units (some two
  // million pixels), where Pango's own sum would wrap to a negative height.
  int y = 0, left = INT_MAX, right = INT_MIN;
  for (size_t k = 0; k < ss.size(); k++) {
    Placed& p = g.paragraphs[k];
    p.span = ss[k];
    p.direction = directions.next(std::string_view(text + p.span.start, p.span.length));
    PangoLayout* scratch = scratch_for(p.direction);
    pango_layout_set_attributes(scratch, sweep.next(p.span.start, k + 1 < ss.size() ? ss[k + 1].start : G_MAXUINT));
    pango_layout_set_text(scratch, text + p.span.start, static_cast<int>(p.span.length));
    pango_layout_get_extents(scratch, nullptr, &p.logical);
    p.lines = pango_layout_get_line_count(scratch);
    p.y = y;
    y = static_cast<int>(std::min<int64_t>(int64_t{y} + p.logical.height, kTallest));
    left = std::min(left, p.logical.x);
    right = std::max(right, p.logical.x + p.logical.width);
    g.lines += p.lines;
  }
  for (PangoLayout* s : scratches)
    if (s) g_object_unref(s);
  g.logical = {left, 0, right - left, y};
  return g;
}

void pixel_size(PangoLayout* model, int* width, int* height) {
  PangoRectangle r = lay_out(model, pango_layout_get_width(model)).logical;
  pango_extents_to_pixels(&r, nullptr);
  if (width) *width = r.width;
  if (height) *height = r.height;
}

PangoLayout* paragraph_layout(PangoLayout* model, const Placed& p, int width, int widest) {
  PangoLayout* layout = layout_for(model, p.direction);
  const char* text = pango_layout_get_text(model);
  PangoAttrList* whole = pango_layout_get_attributes(model);
  PangoAttrList* own = nullptr;
  if (whole) {
    const uint32_t end = p.span.start + p.span.length;
    const uint32_t to = text[end] ? end + delimiter_end(std::string_view(text + end, strnlen(text + end, 3)), 0) : G_MAXUINT;
    AttributeSweep sweep(whole);
    own = pango_attr_list_ref(sweep.next(p.span.start, to));
  }
  pango_layout_set_attributes(layout, own);
  if (own) pango_attr_list_unref(own);
  pango_layout_set_text(layout, text + p.span.start, static_cast<int>(p.span.length));
  // Set to the widest line, the paragraph's lines are aligned as in the whole text, which has no
  // width: Pango then aligns them on its widest line.
  pango_layout_set_width(layout, width < 0 ? widest : width);
  return layout;
}

std::pair<size_t, size_t> between(const Geometry& g, double top, double bottom) {
  const auto units = [](double px) {
    return static_cast<int>(std::clamp(px * PANGO_SCALE, double{INT_MIN / 2}, double{INT_MAX / 2}));
  };
  const int y0 = units(top), y1 = units(bottom);
  const auto& ps = g.paragraphs;
  auto first = std::upper_bound(ps.begin(), ps.end(), y0,
                                [](int v, const Placed& p) { return v < p.y + p.logical.height; });
  auto end = first;
  while (end != ps.end() && end->y < y1) ++end;
  return {static_cast<size_t>(first - ps.begin()), static_cast<size_t>(end - ps.begin())};
}

void show(cairo_t* cr, PangoLayout* model) {
  if (!more_than(pango_layout_get_text(model), kWholeParagraphs)) {
    pango_cairo_show_layout(cr, model);
    return;
  }
  const int width = pango_layout_get_width(model);
  const Geometry g = lay_out(model, width);
  double x = 0, y = 0, x1, y1, x2, y2;
  if (cairo_has_current_point(cr)) cairo_get_current_point(cr, &x, &y);
  cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
  const auto [first, end] = between(g, y1 - y, y2 - y);
  for (size_t k = first; k < end; k++) {
    PangoLayout* layout = paragraph_layout(model, g.paragraphs[k], width, g.logical.width);
    cairo_move_to(cr, x, y + static_cast<double>(g.paragraphs[k].y) / PANGO_SCALE);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
  }
  cairo_move_to(cr, x, y);
}

}  // namespace zem::gui::paragraphs
