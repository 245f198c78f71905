// The face types the back end knows, resolved from a face's `type` word in one place: make-view
// stores the answer on the face widget's record, and every later reader asks that record (or, for a
// face without widgets, resolves its word here).
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/cell.h"

namespace zem::gui {

// X(enumerator, type word).
#define ZEM_FACE_TYPES(X)                                                                          \
  X(window, "window") X(screen, "screen") X(panel, "panel") X(base, "base")                        \
  X(rich_text, "rich-text") X(button, "button") X(toggle, "toggle") X(check, "check")              \
  X(radio, "radio") X(field, "field") X(area, "area") X(text, "text") X(text_list, "text-list")   \
  X(drop_down, "drop-down") X(drop_list, "drop-list") X(progress, "progress") X(slider, "slider") \
  X(scroller, "scroller") X(calendar, "calendar") X(group_box, "group-box")                       \
  X(tab_panel, "tab-panel") X(camera, "camera")

#define ZEM_FACE_TYPE_ENUMERATOR(id, word) id,
// `unknown`: a type word the back end does not make, or no word at all.
enum class FaceType : uint8_t { unknown, ZEM_FACE_TYPES(ZEM_FACE_TYPE_ENUMERATOR) };
#undef ZEM_FACE_TYPE_ENUMERATOR

// The type a word! or lit-word! names (ASCII case ignored); unknown for anything else.
FaceType face_type(const Cell& type_word);
// The type of a face object from its `type` facet; unknown for a value that is no face.
FaceType face_type_of(const Cell& face);
// The type word's name in lower case ("" for unknown).
std::string_view type_name(FaceType type);

}  // namespace zem::gui
