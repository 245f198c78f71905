// Face types by their type word (see face_type.h).
#include "gui/face/face_type.h"

#include "gui/face/facet_access.h"

namespace zem::gui {

namespace {

// Each ZEM_FACE_TYPES entry becomes one row, such as {FaceType::rich_text, "rich-text"}; unknown
// has no row.
#define ZEM_FACE_TYPE_ROW(id, word) {FaceType::id, word},
constexpr struct {
  FaceType type;
  std::string_view word;
} kTypes[] = {ZEM_FACE_TYPES(ZEM_FACE_TYPE_ROW)};
#undef ZEM_FACE_TYPE_ROW

}  // namespace

FaceType face_type(const Cell& type_word) {
  if (!type_word.is(TYPE_WORD) && !type_word.is(TYPE_LIT_WORD)) return FaceType::unknown;
  // Linear scan in table order; is_word ignores ASCII case, so `Button` resolves to button.
  for (const auto& t : kTypes)
    if (is_word(type_word, t.word)) return t.type;
  return FaceType::unknown;
}

FaceType face_type_of(const Cell& face) {
  return face.is(TYPE_OBJECT) ? face_type(facet(face, FaceFacet::type)) : FaceType::unknown;
}

std::string_view type_name(FaceType type) {
  for (const auto& t : kTypes)
    if (t.type == type) return t.word;
  // Reached only for unknown, which has no row in the table.
  return {};
}

}  // namespace zem::gui
