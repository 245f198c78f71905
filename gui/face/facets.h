// The field order of the GUI prototypes face!, font!, para! and scroller!: the back end reads and
// writes their fields by these indices, so the Zem source that builds the prototypes
// (gui/engine/faces.zem) must keep exactly this order. Start-up checks it (gui/engine/engine.h).
#pragma once

#include <cstdint>
#include <string_view>

namespace zem::gui {

// X(enumerator, field word). face! has the first 25; a rich-text face adds the last three.
#define ZEM_FACE_FACETS(X)                                                                     \
  X(type, "type") X(offset, "offset") X(size, "size") X(text, "text") X(image, "image")        \
  X(color, "color") X(menu, "menu") X(data, "data") X(enabled, "enabled?")                     \
  X(visible, "visible?") X(selected, "selected") X(flags, "flags") X(options, "options")       \
  X(parent, "parent") X(pane, "pane") X(state, "state") X(rate, "rate") X(edge, "edge")        \
  X(para, "para") X(font, "font") X(actors, "actors") X(extra, "extra") X(draw, "draw")        \
  X(on_change, "on-change*") X(on_deep_change, "on-deep-change*") X(tabs, "tabs")              \
  X(line_spacing, "line-spacing") X(handles, "handles")

#define ZEM_FONT_FACETS(X)                                                                     \
  X(name, "name") X(size, "size") X(style, "style") X(angle, "angle") X(color, "color")        \
  X(anti_alias, "anti-alias?") X(shadow, "shadow") X(state, "state") X(parent, "parent")       \
  X(on_change, "on-change*") X(on_deep_change, "on-deep-change*")

#define ZEM_PARA_FACETS(X)                                                                     \
  X(origin, "origin") X(padding, "padding") X(scroll, "scroll") X(align, "align")              \
  X(v_align, "v-align") X(wrap, "wrap?") X(parent, "parent") X(on_change, "on-change*")

#define ZEM_SCROLLER_FACETS(X)                                                                 \
  X(position, "position") X(page_size, "page-size") X(min_size, "min-size")                    \
  X(max_size, "max-size") X(visible, "visible?") X(vertical, "vertical?") X(parent, "parent")  \
  X(on_change, "on-change*")

#define ZEM_FACET_ENUMERATOR(id, name) id,
#define ZEM_FACET_NAME(id, name) name,

enum class FaceFacet : uint8_t { ZEM_FACE_FACETS(ZEM_FACET_ENUMERATOR) };
enum class FontFacet : uint8_t { ZEM_FONT_FACETS(ZEM_FACET_ENUMERATOR) };
enum class ParaFacet : uint8_t { ZEM_PARA_FACETS(ZEM_FACET_ENUMERATOR) };
enum class ScrollerFacet : uint8_t { ZEM_SCROLLER_FACETS(ZEM_FACET_ENUMERATOR) };

inline constexpr std::string_view kFaceFacetNames[] = {ZEM_FACE_FACETS(ZEM_FACET_NAME)};
inline constexpr std::string_view kFontFacetNames[] = {ZEM_FONT_FACETS(ZEM_FACET_NAME)};
inline constexpr std::string_view kParaFacetNames[] = {ZEM_PARA_FACETS(ZEM_FACET_NAME)};
inline constexpr std::string_view kScrollerFacetNames[] = {ZEM_SCROLLER_FACETS(ZEM_FACET_NAME)};

#undef ZEM_FACET_ENUMERATOR
#undef ZEM_FACET_NAME

// The fields face! itself has: the rich-text facets come after them.
inline constexpr uint32_t kFaceProtoFacets = static_cast<uint32_t>(FaceFacet::on_deep_change) + 1;

// The bit of a facet in a face's change bits (face/state/2).
constexpr uint32_t change_bit(FaceFacet f) { return 1u << static_cast<uint32_t>(f); }

static_assert(static_cast<int>(FaceFacet::font) == 19 && change_bit(FaceFacet::draw) == 4194304u);
static_assert(static_cast<int>(FaceFacet::handles) == 27);

}  // namespace zem::gui
