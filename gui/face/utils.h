// Small pieces the back end shares: face flags, colour words, pair/point conversions, a stopwatch,
// a fixed-size key-value table, the "com-object" resource class, and the screen and font links.
#pragma once

#include <array>
#include <chrono>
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

// Colour words: the first tuple component in the low byte, then the second and third, and a
// transparency byte on top (0 opaque).
// A 3-element tuple gives the low 24 bits; a longer one all 32 (its fourth byte on top).
uint32_t tuple_to_color(const Cell& tuple);
// ARGB: red and blue exchanged, transparency inverted into alpha.
constexpr uint32_t to_argb(uint32_t c) {
  return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF) | (~c & 0xFF000000u);
}
// to_argb with a fully opaque alpha of 0xFE (kept for its users' colour compares; nothing draws
// through it).
constexpr uint32_t to_gdiplus_color(uint32_t c) {
  const uint32_t argb = to_argb(c);
  return (argb >> 24) == 0xFF ? (argb & 0x00FFFFFF) | 0xFE000000u : argb;
}

// In place: a pair! cell becomes a point2D! (32-bit floats), a point2D! a pair! (truncated).
void pair_to_point2d(Cell& cell);
void point2d_to_pair(Cell& cell);

// A millisecond stopwatch on the steady clock: the slot holds the start in nanoseconds.
using Clock = std::chrono::steady_clock;
void counter_start(int64_t& slot, Clock::time_point now = Clock::now());
// Milliseconds since the slot's start, from the full 64-bit difference (hours of idling read
// right). A start in the future restarts the slot and reads as a very long time.
double counter_elapsed(int64_t& slot, Clock::time_point now = Clock::now());

// At most 64 {key, value} pairs; a push into a full table is ignored.
struct SmallTable {
  static constexpr uint32_t kCapacity = 64;
  uint32_t count = 0;
  std::array<std::array<uint32_t, 2>, kCapacity> pairs{};
};
// The value of the first pair with the key, 0 when absent.
uint32_t table_find(const SmallTable& table, uint32_t key);
void table_push(SmallTable& table, uint32_t key, uint32_t value);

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
