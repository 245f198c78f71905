// The layout cache (see text_layout_cache.h).
#include "gui/text/text_layout_cache.h"

#include <algorithm>
#include <functional>
#include <list>

#include "gui/text/text_layout_index.h"
#include "runtime/memory.h"

namespace zem::gui::text_layout {

namespace {

// More than the lines of a console window as tall as a common screen, fewer than would cost memory
// worth noticing: an entry holds ~1.4 KB of Pango's, and printing fills the cache with the latest
// lines, so every entry is paid for while the console waits.
constexpr size_t kCapacity = 80;
// A layout costs Pango some 60 bytes a byte of text, so the entries' texts are bounded too: a line
// typed into the console is laid out anew at every key, and 80 layouts of a long line held tens of
// megabytes that the allocator then kept. A text longer than the budget is kept apart, alone: an
// input line that long is painted with the lines above it, in one box, at every key, and laying it
// out from nothing each time would cost more than its edit does (text_layout.cpp).
constexpr size_t kTextBudget = 32u << 10;

struct Entry {
  std::unique_ptr<LayoutKey> key;
  std::unique_ptr<TextBox> box;
};

// Most recently used first. Never destroyed: boxes still stash their layouts while the process
// ends.
std::list<Entry>& entries() {
  static auto* list = new std::list<Entry>;
  return *list;
}
size_t text_bytes = 0;  // of the entries' keys
// The latest layout of a text over the budget.
Entry& long_entry() {
  static auto* e = new Entry;
  return *e;
}

size_t mix(size_t h, size_t v) { return h ^ (v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2)); }

size_t number_hash(double v) { return std::hash<double>{}(v); }

}  // namespace

LayoutKey::~LayoutKey() {
  if (owns_font) pango_font_description_free(font);
}

void LayoutKey::own_font() {
  if (owns_font || !font) return;
  font = pango_font_description_copy(font);
  owns_font = true;
}

bool LayoutKey::operator==(const LayoutKey& o) const { return hash == o.hash && text == o.text && same_settings(o); }

bool LayoutKey::same_settings(const LayoutKey& o) const {
  const auto same_font = [&] {
    if (!font || !o.font) return font == o.font;
    return pango_font_description_equal(font, o.font) != FALSE;
  };
  return para_flags == o.para_flags && extent.width == o.extent.width &&
         extent.height == o.extent.height && tab_stop == o.tab_stop && line_spacing == o.line_spacing &&
         has_color == o.has_color && underline == o.underline && strike == o.strike && subpixel == o.subpixel &&
         (!has_color || (color.r == o.color.r && color.g == o.color.g && color.b == o.color.b &&
                         color.a == o.color.a)) &&
         angle == o.angle && same_font();
}

std::unique_ptr<LayoutKey> key_of(const Cell& text, const Format& f) {
  auto k = std::make_unique<LayoutKey>();
  if (text.is(TYPE_STRING)) {
    const SeriesBuffer* b = series_buffer(text.node());
    const uint32_t n = text.head_index() < b->length() ? b->length() - text.head_index() : 0;
    const char* p = reinterpret_cast<const char*>(b->head_ptr()) + text.head_index();
    if (b->unit() == 1 && own_display_utf8(p, n)) {
      k->text.assign(p, n);
    } else {
      TextIndex index;
      index.assign(text);
      k->text = index.utf8();
    }
  }
  k->font = const_cast<PangoFontDescription*>(f.description);
  k->para_flags = f.para_flags;
  k->extent = f.extent;
  k->tab_stop = f.tab_stop;
  k->line_spacing = f.line_spacing;
  k->has_color = f.has_color;
  if (f.has_color) k->color = f.color;
  k->underline = f.underline;
  k->strike = f.strike;
  k->subpixel = f.subpixel;
  k->angle = f.angle;
  size_t h = std::hash<std::string>{}(k->text);
  h = mix(h, k->font ? pango_font_description_hash(k->font) : 0);
  h = mix(h, k->para_flags);
  h = mix(h, number_hash(f.extent.width));
  h = mix(h, number_hash(f.extent.height));
  h = mix(h, number_hash(f.tab_stop) ^ number_hash(f.line_spacing) * 3);
  h = mix(h, (k->has_color << 0) | (k->underline << 1) | (k->strike << 2) | (k->subpixel << 3));
  h = mix(h, static_cast<size_t>(static_cast<uint32_t>(k->angle)));
  k->hash = h;
  return k;
}

void stash(TextBox& box) {
  if (!box.key) return;
  Entry e;
  if (box.key->text.size() > kTextBudget) {
    Entry& slot = long_entry();
    slot.key = std::move(box.key);
    slot.box = std::make_unique<TextBox>();
    slot.box->swap_layout(box);
    return;
  }
  auto& list = entries();
  e.key = std::move(box.key);
  e.box = std::make_unique<TextBox>();
  e.box->swap_layout(box);
  text_bytes += e.key->text.size();
  list.push_front(std::move(e));
  // The evicted boxes have no key: they go without coming back.
  while (list.size() > kCapacity || text_bytes > kTextBudget) {
    text_bytes -= list.back().key->text.size();
    list.pop_back();
  }
}

bool take(const LayoutKey& key, TextBox& box) {
  Entry& slot = long_entry();
  if (slot.key && *slot.key == key) {
    box.swap_layout(*slot.box);
    box.key = std::move(slot.key);
    slot.box.reset();
    return true;
  }
  auto& list = entries();
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (!(*it->key == key)) continue;
    box.swap_layout(*it->box);
    text_bytes -= it->key->text.size();
    box.key = std::move(it->key);
    list.erase(it);  // with the box's former layout
    return true;
  }
  return false;
}

size_t cached_count() { return entries().size() + (long_entry().key ? 1 : 0); }

}  // namespace zem::gui::text_layout
