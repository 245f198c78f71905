// Small pieces the GUI shares: face flags, the "com-object" resource class, and the font link.
#pragma once

#include <cstdint>

#include "runtime/cell.h"

namespace zem::gui::backend {

// FaceFlags: the bits `get_flags` makes from a face's `flags` facet.
enum FaceFlag : uint32_t {
  FACE_ALL_OVER = 0x1, FACE_FOCUSABLE = 0x2, FACE_TRI_STATE = 0x20000, FACE_SCROLLABLE = 0x40000,
  FACE_PASSWORD = 0x80000, FACE_NO_SYNC = 0x100000, FACE_FULLSCREEN = 0x200000,
  FACE_POPUP = 0x1000000, FACE_MODAL = 0x2000000, FACE_RESIZE = 0x4000000,
  FACE_NO_BUTTONS = 0x8000000, FACE_NO_MAX = 0x10000000, FACE_NO_MIN = 0x20000000,
  FACE_NO_TITLE = 0x40000000, FACE_NO_BORDER = 0x80000000,
};
// A word: its bit; a block: the bits of its words ORed; anything else 0. Unknown words add nothing.
uint32_t get_flags(const Cell& value);

// Native objects that values hold through the resource registry's "com-object" class; the
// collector releases each by its kind.
// `held`: a gui::HeldObject (gui/face/font_resources.h), deleted.
enum class ComKind : uint8_t { gobject, font_description, cairo_surface, cairo_pattern, cairo_context, held };
// Registers the class (once per runtime); answers its id.
uint32_t com_object_class();
// A new registry entry owning the object; answers its index.
int32_t add_com_object(ComKind kind, void* object);

// Adds the face to its font's `parent` block (made, with room for 4, when absent), unless it is
// already there.
void link_font_parent(const Cell& font, const Cell& face);

}  // namespace zem::gui::backend
