// event!: what the GUI reports to language code, and synthetic events that code makes.
//
// Cells (layout in runtime/layout.h): w1 the event code (EventCode), w2 the message, w3 data.
// - Platform events (header flag kEventHasBlock clear): copies of the back end's one event record;
//   w2 is the index of the back end's record of the message being translated, and the fields
//   that depend on it (face, window, offset, key, picked, orientation) are read through the hook
//   `platform_fields`, which the GUI back end installs. Without it they read as none.
// - Made events (`make event! [...]`, flag kEventHasBlock set): w2 is the node of a block of four
//   cells [face window offset picked], or 0 when the spec gave none of them.
// The data word holds EventFlags bits and, below them, a key character (a whole code point), an
// item index or a symbol id, depending on the code.
#pragma once

#include <cstdint>
#include <string_view>

#include "datatypes/registry.h"

namespace zem::event {

enum EventCode : uint32_t {
  EVT_DOWN = 1, EVT_UP, EVT_MID_DOWN, EVT_MID_UP, EVT_ALT_DOWN, EVT_ALT_UP, EVT_AUX_DOWN,
  EVT_AUX_UP, EVT_CLICK, EVT_DBL_CLICK, EVT_WHEEL, EVT_OVER, EVT_KEY, EVT_KEY_DOWN, EVT_KEY_UP,
  EVT_IME, EVT_FOCUS, EVT_UNFOCUS, EVT_ENTER, EVT_ZOOM, EVT_PAN, EVT_ROTATE, EVT_TWO_TAP,
  EVT_PRESS_TAP, EVT_SELECT, EVT_CHANGE, EVT_MENU, EVT_CLOSE, EVT_MOVE, EVT_RESIZE, EVT_MOVING,
  EVT_RESIZING, EVT_TIME, EVT_DRAWING, EVT_SCROLL, EVT_MINIMIZE, EVT_MAXIMIZE, EVT_RESTORE,
};
constexpr uint32_t kEventCodeCount = 38;

enum EventFlag : uint32_t {
  FLAG_AUX_DOWN = 0x400000,
  FLAG_ALT_DOWN = 0x800000,
  FLAG_MID_DOWN = 0x1000000,
  FLAG_DOWN = 0x2000000,
  FLAG_AWAY = 0x4000000,
  FLAG_CONTROL = 0x10000000,
  FLAG_SHIFT = 0x20000000,
  FLAG_ALT = 0x40000000,
  FLAG_COMMAND = 0x80000000,  // accepted by make; never listed by the flags field
};
constexpr uint32_t kFlagBits = 0xFFC00000;
// The key character below the flag bits: every code point up to U+10FFFF fits.
constexpr uint32_t kCharMask = 0x1FFFFF;

// Field numbers (the pick index; the path element is the word).
enum Field : int32_t {
  F_TYPE = 1, F_FACE, F_WINDOW, F_OFFSET, F_KEY, F_PICKED, F_FLAGS, F_AWAY, F_DOWN, F_MID_DOWN,
  F_ALT_DOWN, F_AUX_DOWN, F_CTRL, F_SHIFT, F_ORIENTATION,
};
constexpr int32_t kFieldCount = 15;

// The type word's name of a code ("down" ... "restore"); empty for 0 and codes above 38.
std::string_view type_name(uint32_t code);
// The code of a type word (case-insensitive), 0 for a word that names no event type.
uint32_t code_of(const Cell& word);
// The EventFlags bit of a flag word (case-insensitive; `command` included), 0 for any other.
uint32_t flags_to_bits(const Cell& word);
// The field number of a word (1..15), or -1 for anything else.
int32_t field_index(const Cell& element);

// A platform event cell.
Cell make_platform(uint32_t code, uint32_t message, uint32_t data);
// Field n (1..15) of an event.
Cell get_field(const Cell& event, int32_t n);
// Sets the code from a type word; raises script `not-event-type` for a word that names no type.
void set_type(Cell& event, const Cell& word);
// The shared flags block, emptied and filled with the words of the data's bits in the fixed
// order: away down mid-down alt-down aux-down control shift alt. Every read answers this block.
Cell flags_block(uint32_t data);

// Fields of platform events that need the back end's message record. `read` answers false when
// it has nothing to say (the field then reads as none).
struct PlatformFields {
  bool (*read)(const Cell& event, int32_t field, Cell& out) = nullptr;
};
extern PlatformFields platform_fields;

// Registers event! (type 54): start-up of the library, after every other datatype.
void register_type();

}  // namespace zem::event
