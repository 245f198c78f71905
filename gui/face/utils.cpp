// Small pieces the back end shares (see utils.h).
#include "gui/face/utils.h"

#include <cairo.h>
#include <glib-object.h>
#include <pango/pango.h>

#include <string_view>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/object.h"
#include "datatypes/symbol.h"
#include "datatypes/stack.h"
#include "gui/face/facet_access.h"
#include "gui/face/facets.h"
#include "gui/face/font_resources.h"
#include "runtime/resources.h"

namespace zem::gui::backend {

namespace {

struct FlagWord {
  std::string_view word;
  uint32_t bit;
};
// Flag words and their FaceFlag bits; a word not listed here contributes no bit.
constexpr FlagWord kFlagWords[] = {
    {"all-over", FACE_ALL_OVER},     {"focusable", FACE_FOCUSABLE},   {"tri-state", FACE_TRI_STATE},
    {"scrollable", FACE_SCROLLABLE}, {"password", FACE_PASSWORD},     {"no-sync", FACE_NO_SYNC},
    {"fullscreen", FACE_FULLSCREEN}, {"popup", FACE_POPUP},           {"modal", FACE_MODAL},
    {"resize", FACE_RESIZE},         {"no-buttons", FACE_NO_BUTTONS}, {"no-max", FACE_NO_MAX},
    {"no-min", FACE_NO_MIN},         {"no-title", FACE_NO_TITLE},     {"no-border", FACE_NO_BORDER},
};

uint32_t flag_of(const Cell& word) {
  for (const FlagWord& f : kFlagWords)
    if (is_word(word, f.word)) return f.bit;
  return 0;
}

struct ComObject {
  ComKind kind;
  void* object;
};

// The release callback of the com-object class: it frees the wrapped object with the call its kind
// needs, then the wrapper. A held record's destructor also releases its handle and unlinks it from
// the held list.
void release_com(void* data) {
  auto* c = static_cast<ComObject*>(data);
  if (!c) return;
  switch (c->kind) {
    case ComKind::gobject: g_object_unref(c->object); break;
    case ComKind::font_description: pango_font_description_free(static_cast<PangoFontDescription*>(c->object)); break;
    case ComKind::cairo_surface: cairo_surface_destroy(static_cast<cairo_surface_t*>(c->object)); break;
    case ComKind::cairo_pattern: cairo_pattern_destroy(static_cast<cairo_pattern_t*>(c->object)); break;
    case ComKind::cairo_context: cairo_destroy(static_cast<cairo_t*>(c->object)); break;
    case ComKind::held: delete static_cast<HeldObject*>(c->object); break;
  }
  delete c;
}

// Compares by context node, so two copies of one object cell match, while two distinct objects
// with equal fields do not.
bool same_object(const Cell& a, const Cell& b) {
  return a.is(TYPE_OBJECT) && b.is(TYPE_OBJECT) && a.object_context() == b.object_context();
}


}  // namespace

uint32_t get_flags(const Cell& value) {
  if (value.is(TYPE_WORD) || value.is(TYPE_LIT_WORD)) return flag_of(value);
  if (!value.is(TYPE_BLOCK)) return 0;
  uint32_t bits = 0;
  const uint32_t n = block::length(value);
  // Example: [resize no-min] gives 0x4000000 | 0x20000000 = 0x24000000; nested blocks and
  // non-words add 0.
  for (uint32_t i = 0; i < n; ++i) bits |= flag_of(*block::cell_at_index(value, value.head_index() + i));
  return bits;
}

uint32_t com_object_class() {
  // Looked up by name so the class is registered only once; ids are 1-based, so the class at index
  // 0 is id 1.
  const auto& classes = resources::resource_state.classes;
  for (size_t i = 0; i < classes.size(); ++i)
    if (classes[i].name == "com-object") return static_cast<uint32_t>(i + 1);
  return resources::register_class("com-object", &release_com);
}

int32_t add_com_object(ComKind kind, void* object) {
  // The ComObject wrapper is owned by the registry and deleted by release_com.
  return resources::add(new ComObject{kind, object}, com_object_class());
}

void link_font_parent(const Cell& font, const Cell& face) {
  Cell* parents = facet_slot(font, FontFacet::parent);
  if (!parents) return;
  if (!parents->is(TYPE_BLOCK)) {
    // The slot pointer is fetched again after block::make, since an allocation can invalidate
    // field slots.
    const Cell made = block::make(4);
    *facet_slot(font, FontFacet::parent) = made;
    parents = facet_slot(font, FontFacet::parent);
  }
  const Cell list = *parents;
  // A linear check by identity keeps each face once, so attaching one face twice leaves one entry.
  for (uint32_t i = 0; i < block::length(list); ++i)
    if (same_object(*block::cell_at_index(list, list.head_index() + i), face)) return;
  block::append_cell(list, face);
}

}  // namespace zem::gui::backend
