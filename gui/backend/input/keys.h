// The key model: GDK key values to the virtual-key codes and characters the event layer speaks, for
// a US layout.
//
// - Virtual keys: letters 0x41-0x5A, digits 0x30-0x39, keypad 0x60-0x6F, F1-F24 0x70-0x87, the
//   navigation keys, the modifiers (generic Shift, Control and Alt; their left and right codes
//   come from `resolve_left_right`) and the punctuation keys of a US keyboard (0xBA-0xC0,
//   0xDB-0xDE, 0xE2); any other key that types a character is 0xDF.
// - A key's code comes from the key as the layout's first level names it (the "a" key is 0x41 with
//   or without Shift); keypad keys keep their Num Lock meaning.
// - `characters` is what a key press types (the character messages of the platform the event layer
//   was made for): the character of a printable key, 13 for Return and keypad Enter, 9 Tab,
//   27 Escape, 8 BackSpace and 127 Ctrl+BackSpace, 1-26 for Ctrl with a letter; Delete and every
//   other key without a character type nothing.
#pragma once

#include <gdk/gdk.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace zem::gui::backend::keys {

enum VirtualKey : uint32_t {
  VK_BACK = 0x08, VK_TAB = 0x09, VK_CLEAR = 0x0C, VK_RETURN = 0x0D, VK_SHIFT = 0x10,
  VK_CONTROL = 0x11, VK_MENU = 0x12, VK_PAUSE = 0x13, VK_CAPITAL = 0x14, VK_ESCAPE = 0x1B,
  VK_SPACE = 0x20, VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25,
  VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_SNAPSHOT = 0x2C, VK_INSERT = 0x2D,
  VK_DELETE = 0x2E, VK_LWIN = 0x5B, VK_RWIN = 0x5C, VK_APPS = 0x5D, VK_NUMPAD0 = 0x60,
  VK_MULTIPLY = 0x6A, VK_ADD = 0x6B, VK_SEPARATOR = 0x6C, VK_SUBTRACT = 0x6D, VK_DECIMAL = 0x6E,
  VK_DIVIDE = 0x6F, VK_F1 = 0x70, VK_F24 = 0x87, VK_NUMLOCK = 0x90, VK_SCROLL = 0x91,
  VK_LSHIFT = 0xA0, VK_RSHIFT = 0xA1, VK_LCONTROL = 0xA2, VK_RCONTROL = 0xA3, VK_LMENU = 0xA4,
  VK_RMENU = 0xA5, VK_PROCESSKEY = 0xE5,
};

// The virtual key of a key value (0 when it has none). `keyval` is the key value the event
// reports, `base` the one the layout's first level gives the same key (the same when unknown).
uint32_t virtual_key(guint keyval, guint base);

// The character the first level of a virtual key types (uppercase for letters), 0 when none.
uint32_t char_of_key(uint32_t vk);

// The key (and whether Shift is needed) that types a character on a US keyboard; vk 0 when no key
// types it.
struct KeyScan {
  uint32_t vk;
  bool shift;
};
KeyScan key_of_char(char32_t c);

// Keys that report their key through characters rather than a key word.
bool is_char_key(uint32_t vk);

// The word `event/key` gives for a virtual key ("page-up" ... "pause"); empty when it has none.
std::string_view key_word(uint32_t vk);

// Shift, Control and Alt with their side, from the key value; any other key unchanged.
uint32_t resolve_left_right(uint32_t vk, guint keyval);

// What a press of the key types with the modifier state `state` (GdkModifierType bits). `keyval`
// is the event's key value (Shift already applied), `base` the first-level one.
std::u32string characters(guint keyval, guint base, guint state);

}  // namespace zem::gui::backend::keys
