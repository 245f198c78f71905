// Reading and writing the fields of faces, fonts and paras by their facet index, and the words and
// system values the back end compares them with.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "gui/face/facets.h"
#include "runtime/cell.h"

namespace zem::gui {

// A copy of field `index` of an object; none when the value is not an object or has fewer fields.
Cell field_of(const Cell& object, uint32_t index);
// The field's slot for a write that runs no change handler (the back end's own bookkeeping), or
// null when the object has no such field. Valid until the next allocation.
Cell* field_slot(const Cell& object, uint32_t index);

// Stores a value in a field with no change handler run, the object owning it as it owns what a
// script stores there (in-place changes then reach its deep-change handler). Nothing for a value
// that is not an object or a field it lacks.
void put_owned(const Cell& object, uint32_t index, const Cell& value);

inline Cell facet(const Cell& face, FaceFacet f) { return field_of(face, static_cast<uint32_t>(f)); }
inline Cell facet(const Cell& font, FontFacet f) { return field_of(font, static_cast<uint32_t>(f)); }
inline Cell facet(const Cell& para, ParaFacet f) { return field_of(para, static_cast<uint32_t>(f)); }
inline Cell facet(const Cell& scroller, ScrollerFacet f) { return field_of(scroller, static_cast<uint32_t>(f)); }
inline Cell* facet_slot(const Cell& object, FaceFacet f) { return field_slot(object, static_cast<uint32_t>(f)); }
inline Cell* facet_slot(const Cell& object, FontFacet f) { return field_slot(object, static_cast<uint32_t>(f)); }
inline Cell* facet_slot(const Cell& object, ParaFacet f) { return field_slot(object, static_cast<uint32_t>(f)); }
inline Cell* facet_slot(const Cell& object, ScrollerFacet f) { return field_slot(object, static_cast<uint32_t>(f)); }
inline void put_owned(const Cell& face, FaceFacet f, const Cell& value) {
  put_owned(face, static_cast<uint32_t>(f), value);
}

// True when the value is a word! or lit-word! naming `name` (given in lower case), ignoring ASCII
// case: face types and option words.
bool is_word(const Cell& value, std::string_view name);
// An option's key: a word, lit-word or set-word (`cursor:`, as layouts write it) named `name`.
bool is_key(const Cell& key, std::string_view name);

// The value at a path of fields from the global word `root` (system/view/fonts/size: "system",
// {"view", "fonts", "size"}); none when a step is missing or not an object.
Cell global_path(std::string_view root, std::initializer_list<std::string_view> fields);

}  // namespace zem::gui
