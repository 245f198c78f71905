// font! objects as Pango font descriptions (see font.h).
#include "gui/text/font.h"

#include <algorithm>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <cstdio>
#include <thread>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/handle.h"
#include "datatypes/string_storage.h"
#include "datatypes/unset_none_logic.h"
#include "gui/face/facet_access.h"
#include "gui/face/utils.h"
#include "gui/text/text_layout_index.h"

namespace zem::gui::font {

namespace {

constexpr const char* kDefaultFamily = "Sans";
constexpr int32_t kDefaultPoints = 10;
// The state block holds three cells: 0 and 2 hold the font handle, and 1 holds the text format
// handle.
constexpr uint32_t kStateCells = 3;

// The alias file's text, compiled in; load_aliases parses it from memory.
const char kAliases[] =
#include "font_aliases.inc"
    ;

// The thread of read_configuration_early until load_aliases joins it. Never destroyed: a process
// that ends before then must not end on a joinable std::thread.
std::thread* g_configuration_reader = nullptr;

// The first `n` characters of a string value as UTF-8.
std::string first_chars(const Cell& text, uint32_t n) {
  std::string s = display_utf8(text);
  size_t at = 0;
  for (uint32_t k = 0; k < n && at < s.size(); k++) {
    const uint8_t lead = static_cast<uint8_t>(s[at]);
    // Steps over one UTF-8 sequence per character by its lead byte. Example: "Déjà" with n = 2
    // stops at byte 3 (1 byte for D, 2 for é).
    at += lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  }
  s.resize(std::min(at, s.size()));
  return s;
}

// Calls fn with every word of a style facet (one word or a block of words).
template <class Fn>
void each_style_word(const Cell& style, Fn&& fn) {
  // A single value, none included, goes to fn as is; is_word rejects non-words, so it adds no
  // style.
  if (!style.is(TYPE_BLOCK)) {
    fn(style);
    return;
  }
  const uint32_t n = block::length(style);
  for (uint32_t i = 0; i < n; i++) fn(*block::cell_edit_at_index(style, style.head_index() + i));
}

Description describe(const std::string& family, double points, bool bold, bool italic) {
  Description d(pango_font_description_new());
  pango_font_description_set_family(d.get(), family.c_str());
  // Points become pixels at 96 DPI, capped at kLargestPixels, then Pango units: 10 pt gives 13.33
  // px, about 13653 units.
  pango_font_description_set_absolute_size(d.get(), std::min(points * 96.0 / 72.0, kLargestPixels) * PANGO_SCALE);
  pango_font_description_set_weight(d.get(), bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(d.get(), italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  return d;
}

// The state block of a font, made (three none cells) when the state is not one.
Cell state_block(const Cell& font) {
  Cell state = facet(font, FontFacet::state);
  // A block of three or more cells is reused as is; anything else is replaced by a fresh block of
  // three none cells.
  if (state.is(TYPE_BLOCK) && block::length(state) >= kStateCells) return state;
  state = block::make(kStateCells);
  for (uint32_t i = 0; i < kStateCells; i++) block::append_cell(state, make_none());
  *facet_slot(font, FontFacet::state) = state;
  return state;
}

Cell& state_cell(const Cell& state, uint32_t i) { return *block::cell_edit_at_index(state, state.head_index() + i); }

}  // namespace

bool is_font_object(const Cell& value) {
  if (!value.is(TYPE_OBJECT)) return false;
  const NodeId ctx = value.object_context();
  // Needs more than 8 fields (parent's index) and the words name and state at indices 0 and 7.
  if (context::word_count(ctx) <= uint32_t(FontFacet::parent)) return false;
  return is_word(*context::word_at(ctx, uint32_t(FontFacet::name)), "name") &&
         is_word(*context::word_at(ctx, uint32_t(FontFacet::state)), "state");
}

FontSpec FontSpec::copy() const {
  FontSpec c;
  // Description is a unique_ptr, so the Pango description is duplicated and each spec frees its
  // own.
  c.description.reset(pango_font_description_copy(description.get()));
  c.underline = underline;
  c.strike = strike;
  c.angle = angle;
  c.smoothing = smoothing;
  c.points = points;
  return c;
}

std::string system_family() {
  const Cell v = global_path("system", {"view", "fonts", "system"});
  return v.is(TYPE_STRING) ? first_chars(v, kMaxFamilyChars) : kDefaultFamily;
}

int32_t system_points() {
  const Cell v = global_path("system", {"view", "fonts", "size"});
  return v.is(TYPE_INTEGER) && v.int_value() > 0 ? v.int_value() : kDefaultPoints;
}

FontSpec make_spec(const Cell& font) {
  FontSpec spec;
  bool bold = false, italic = false;
  std::string family;
  double points = 0;
  if (is_font_object(font)) {
    const Cell name = facet(font, FontFacet::name);
    // An empty family or points of 0 mean the system value, filled in once the facets have been
    // read.
    if (name.is(TYPE_STRING)) family = first_chars(name, kMaxFamilyChars);
    const Cell size = facet(font, FontFacet::size);
    if (size.is(TYPE_INTEGER) && size.int_value() > 0) points = size.int_value();
    each_style_word(facet(font, FontFacet::style), [&](const Cell& w) {
      bold |= is_word(w, "bold");
      italic |= is_word(w, "italic");
      spec.underline |= is_word(w, "underline");
      spec.strike |= is_word(w, "strike");
    });
    const Cell angle = facet(font, FontFacet::angle);
    if (angle.is(TYPE_INTEGER)) spec.angle = angle.int_value();
    const Cell smooth = facet(font, FontFacet::anti_alias);
    // Only logic true sets gray; the word cleartype, in any ASCII case, sets subpixel; other
    // values keep standard.
    if (smooth.is(TYPE_LOGIC) && smooth.logic_value()) spec.smoothing = Smoothing::gray;
    if (is_word(smooth, "cleartype")) spec.smoothing = Smoothing::subpixel;
  }
  if (family.empty()) family = system_family();
  if (points <= 0) points = system_points();
  spec.points = points;
  spec.description = describe(family, points, bold, italic);
  return spec;
}

Font* font_of(const Cell& font) {
  if (!is_font_object(font)) return nullptr;
  const Cell state = state_block(font);
  // state_block has ensured three cells; a live Font handle in cell 0 is reused, else a new Font
  // is made and registered.
  if (Font* f = held<Font>(state_cell(state, 0))) return f;
  auto* f = new Font;
  f->spec = make_spec(font);
  const Cell h = hold(f, HeldClass::font, handle::KIND_FONT);
  state_cell(state, 0) = h;
  // Cell 2 receives the same handle cell, so both font cells name one record.
  state_cell(state, 2) = h;
  return f;
}

TextFormat* format_of(const Cell& font) {
  Font* f = font_of(font);
  if (f == nullptr) return nullptr;
  // font_of has already made the state block, so cell 1 exists.
  const Cell state = facet(font, FontFacet::state);
  if (TextFormat* t = held<TextFormat>(state_cell(state, 1))) return t;
  auto* t = new TextFormat;
  t->spec = f->spec.copy();
  // Registered in the com-object class, unlike the font, under the font handle kind.
  state_cell(state, 1) = hold(t, HeldClass::com_object, handle::KIND_FONT);
  return t;
}

Font* attach(const Cell& face, const Cell& font) {
  Font* f = font_of(font);
  // Only an object face is linked; a non-object face still gets the font back.
  if (f != nullptr && face.is(TYPE_OBJECT)) backend::link_font_parent(font, face);
  return f;
}

void free_font(const Cell& font) {
  if (!is_font_object(font)) return;
  const Cell state = facet(font, FontFacet::state);
  if (state.is(TYPE_BLOCK)) {
    // At most the first three cells are released, even in a longer state block.
    const uint32_t n = std::min(block::length(state), kStateCells);
    for (uint32_t i = 0; i < n; i++) release_held(state_cell(state, i));
  }
  *facet_slot(font, FontFacet::state) = make_none();
}

void update_font(const Cell& font, int32_t field) {
  // Indices follow FontFacet: name 0, size 1, style 2, angle 3, anti_alias 5. free_font sets the
  // state to none, so font_of makes a new block and Font; the format waits for the next format_of.
  switch (static_cast<FontFacet>(field)) {
    case FontFacet::name:
    case FontFacet::size:
    case FontFacet::style:
    case FontFacet::angle:
    case FontFacet::anti_alias:
      free_font(font);
      font_of(font);
      break;
    default:
      break;
  }
}

const char* alias_file_text() { return kAliases; }

void read_configuration_early() {
  // FcInit publishes the configuration it read as the process's current one, where Pango's font
  // map takes it instead of reading its own.
  if (!g_configuration_reader) g_configuration_reader = new std::thread([] { FcInit(); });
}

void load_aliases() {
  // A function-local static runs its initializer once, even with concurrent callers, so the join
  // and the parse happen a single time.
  static const bool loaded = [] {
    if (g_configuration_reader) {
      // Waits for FcInit so the configuration read on the reader thread is in place before it is
      // used.
      g_configuration_reader->join();
      delete g_configuration_reader;
      g_configuration_reader = nullptr;
    }
    // The rules go into the configuration Pango's font map reads, and its caches are dropped, so
    // they hold even when something laid text out before.
    PangoFontMap* map = pango_cairo_font_map_get_default();
    PangoFcFontMap* fc = PANGO_IS_FC_FONT_MAP(map) ? PANGO_FC_FONT_MAP(map) : nullptr;
    FcConfig* config = fc ? pango_fc_font_map_get_config(fc) : nullptr;
    // A font map not backed by fontconfig, or one without a configuration, falls back to the
    // process's current configuration.
    if (config == nullptr) config = FcConfigGetCurrent();
    const bool ok = config && FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kAliases), FcTrue);
    if (!ok) std::fputs("zem: the font alias file could not be loaded; fonts fall back to fontconfig's defaults\n", stderr);
    // Tells the fontconfig map that its configuration changed, so its cached fonts are dropped.
    if (fc) pango_fc_font_map_config_changed(fc);
    return ok;
  }();
  (void)loaded;
}

}  // namespace zem::gui::font
