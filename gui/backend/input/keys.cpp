// The key model (see keys.h).
#include "gui/backend/input/keys.h"

#include <array>

namespace zem::gui::backend::keys {

namespace {

struct KeyvalKey {
  guint keyval;
  uint32_t vk;
};

// Keys that are not letters, digits, keypad or function keys.
constexpr KeyvalKey kNamedKeys[] = {
    {GDK_KEY_BackSpace, VK_BACK},      {GDK_KEY_Tab, VK_TAB},           {GDK_KEY_ISO_Left_Tab, VK_TAB},
    {GDK_KEY_Clear, VK_CLEAR},         {GDK_KEY_Return, VK_RETURN},     {GDK_KEY_Shift_L, VK_SHIFT},
    {GDK_KEY_Shift_R, VK_SHIFT},       {GDK_KEY_Control_L, VK_CONTROL}, {GDK_KEY_Control_R, VK_CONTROL},
    {GDK_KEY_Alt_L, VK_MENU},          {GDK_KEY_Alt_R, VK_MENU},        {GDK_KEY_Meta_L, VK_MENU},
    {GDK_KEY_Meta_R, VK_MENU},         {GDK_KEY_ISO_Level3_Shift, VK_MENU},
    {GDK_KEY_Pause, VK_PAUSE},         {GDK_KEY_Caps_Lock, VK_CAPITAL}, {GDK_KEY_Escape, VK_ESCAPE},
    {GDK_KEY_space, VK_SPACE},         {GDK_KEY_Page_Up, VK_PRIOR},     {GDK_KEY_Page_Down, VK_NEXT},
    {GDK_KEY_End, VK_END},             {GDK_KEY_Home, VK_HOME},         {GDK_KEY_Left, VK_LEFT},
    {GDK_KEY_Up, VK_UP},               {GDK_KEY_Right, VK_RIGHT},       {GDK_KEY_Down, VK_DOWN},
    {GDK_KEY_Print, VK_SNAPSHOT},      {GDK_KEY_Insert, VK_INSERT},     {GDK_KEY_Delete, VK_DELETE},
    {GDK_KEY_Super_L, VK_LWIN},        {GDK_KEY_Super_R, VK_RWIN},      {GDK_KEY_Menu, VK_APPS},
    {GDK_KEY_Num_Lock, VK_NUMLOCK},    {GDK_KEY_Scroll_Lock, VK_SCROLL},
    // The keypad: Num Lock off gives the navigation keys, on the digits; the operators either way.
    {GDK_KEY_KP_Enter, VK_RETURN},     {GDK_KEY_KP_Home, VK_HOME},      {GDK_KEY_KP_End, VK_END},
    {GDK_KEY_KP_Page_Up, VK_PRIOR},    {GDK_KEY_KP_Page_Down, VK_NEXT}, {GDK_KEY_KP_Left, VK_LEFT},
    {GDK_KEY_KP_Up, VK_UP},            {GDK_KEY_KP_Right, VK_RIGHT},    {GDK_KEY_KP_Down, VK_DOWN},
    {GDK_KEY_KP_Insert, VK_INSERT},    {GDK_KEY_KP_Delete, VK_DELETE},  {GDK_KEY_KP_Begin, VK_CLEAR},
    {GDK_KEY_KP_Multiply, VK_MULTIPLY}, {GDK_KEY_KP_Add, VK_ADD},       {GDK_KEY_KP_Separator, VK_SEPARATOR},
    {GDK_KEY_KP_Subtract, VK_SUBTRACT}, {GDK_KEY_KP_Decimal, VK_DECIMAL}, {GDK_KEY_KP_Divide, VK_DIVIDE},
    {GDK_KEY_KP_Space, VK_SPACE},      {GDK_KEY_KP_Tab, VK_TAB},
};

// The punctuation keys of a US keyboard: the character each types without and with Shift.
struct Punctuation {
  uint32_t vk;
  char plain, shifted;
};
constexpr Punctuation kPunctuation[] = {
    {0xBA, ';', ':'}, {0xBB, '=', '+'}, {0xBC, ',', '<'}, {0xBD, '-', '_'}, {0xBE, '.', '>'},
    {0xBF, '/', '?'}, {0xC0, '`', '~'}, {0xDB, '[', '{'}, {0xDC, '\\', '|'}, {0xDD, ']', '}'},
    {0xDE, '\'', '"'},
};
// The digit keys' shifted characters, from 0 to 9.
constexpr char kShiftedDigits[] = ")!@#$%^&*(";

// The key of the 102nd key of ISO keyboards ("<" and ">" beside the left Shift).
constexpr uint32_t kVkOem102 = 0xE2;
// Keys that type a character no US key has.
constexpr uint32_t kVkOtherChar = 0xDF;

// The key a character belongs to, by its own keysym (the first-level symbol of the key).
uint32_t key_of_symbol(guint sym) {
  if (sym >= 'a' && sym <= 'z') return sym - 'a' + 0x41;
  if (sym >= 'A' && sym <= 'Z') return sym - 'A' + 0x41;
  if (sym >= '0' && sym <= '9') return sym;
  for (const Punctuation& p : kPunctuation)
    if (sym == static_cast<guint>(p.plain)) return p.vk;
  if (sym == GDK_KEY_less) return kVkOem102;
  return 0;
}

bool is_keypad(guint keyval) { return keyval >= GDK_KEY_KP_Space && keyval <= GDK_KEY_KP_9; }

// CharKeySet: bit k is bit 0x80 >> (k mod 8) of byte k / 8.
constexpr std::array<uint8_t, 32> kCharKeySet = [] {
  std::array<uint8_t, 32> set{};
  auto add = [&set](uint32_t from, uint32_t to) {
    for (uint32_t k = from; k <= to; ++k) set[k / 8] |= static_cast<uint8_t>(0x80 >> (k % 8));
  };
  for (uint32_t k : {0x08u, 0x09u, 0x0Du, 0x1Bu, 0x20u}) add(k, k);
  add(0x30, 0x39);
  add(0x41, 0x5A);
  add(0x60, 0x6B);
  add(0x6D, 0x6F);
  add(0xBA, 0xC0);
  add(0xDB, 0xDF);
  add(0xE2, 0xE4);
  add(0xE9, 0xF5);
  return set;
}();

struct KeyWord {
  uint32_t vk;
  std::string_view word;
};
constexpr KeyWord kKeyWords[] = {
    {VK_PRIOR, "page-up"},      {VK_NEXT, "page-down"},      {VK_END, "end"},
    {VK_HOME, "home"},          {VK_LEFT, "left"},           {VK_UP, "up"},
    {VK_RIGHT, "right"},        {VK_DOWN, "down"},           {VK_INSERT, "insert"},
    {VK_DELETE, "delete"},      {VK_LSHIFT, "left-shift"},   {VK_RSHIFT, "right-shift"},
    {VK_LCONTROL, "left-control"}, {VK_RCONTROL, "right-control"}, {VK_CAPITAL, "caps-lock"},
    {VK_NUMLOCK, "num-lock"},   {VK_LMENU, "left-alt"},      {VK_RMENU, "right-alt"},
    {VK_LWIN, "left-command"},  {VK_RWIN, "right-command"},  {VK_SCROLL, "scroll-lock"},
    {VK_PAUSE, "pause"},
};
constexpr std::string_view kFunctionWords[] = {"F1", "F2", "F3", "F4",  "F5",  "F6",
                                               "F7", "F8", "F9", "F10", "F11", "F12"};

}  // namespace

uint32_t virtual_key(guint keyval, guint base) {
  if (keyval >= GDK_KEY_KP_0 && keyval <= GDK_KEY_KP_9) return VK_NUMPAD0 + (keyval - GDK_KEY_KP_0);
  if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F24) return VK_F1 + (keyval - GDK_KEY_F1);
  // Named keys by the event's own value (keypad keys keep their Num Lock meaning); characters
  // by the key's first-level symbol, so Shift does not change the key.
  for (const KeyvalKey& k : kNamedKeys)
    if (k.keyval == keyval) return k.vk;
  if (!is_keypad(keyval)) {
    if (uint32_t vk = key_of_symbol(base)) return vk;
    if (uint32_t vk = key_of_symbol(keyval)) return vk;
    // A shifted character whose first level is unknown: the US key that types it.
    if (keyval < 0x80) return key_of_char(keyval).vk;
  }
  // Any other key that types a character (another layout's letters, a remapped key) reports it
  // through characters, under the code of a punctuation key without a US character.
  if (gdk_keyval_to_unicode(keyval) >= 0x20) return kVkOtherChar;
  return 0;
}

uint32_t char_of_key(uint32_t vk) {
  if ((vk >= 0x30 && vk <= 0x39) || (vk >= 0x41 && vk <= 0x5A)) return vk;
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) return '0' + (vk - VK_NUMPAD0);
  switch (vk) {
    case VK_BACK: case VK_TAB: case VK_RETURN: case VK_ESCAPE: case VK_SPACE: return vk;
    case VK_MULTIPLY: return '*';
    case VK_ADD: return '+';
    case VK_SUBTRACT: return '-';
    case VK_DECIMAL: return '.';
    case VK_DIVIDE: return '/';
    case kVkOem102: return '<';
    default: break;
  }
  for (const Punctuation& p : kPunctuation)
    if (p.vk == vk) return static_cast<uint8_t>(p.plain);
  return 0;
}

KeyScan key_of_char(char32_t c) {
  if (c >= 'a' && c <= 'z') return {static_cast<uint32_t>(c - 'a' + 0x41), false};
  if (c >= 'A' && c <= 'Z') return {static_cast<uint32_t>(c), true};
  if (c >= '0' && c <= '9') return {static_cast<uint32_t>(c), false};
  for (uint32_t d = 0; d < 10; ++d)
    if (c == static_cast<char32_t>(kShiftedDigits[d])) return {'0' + d, true};
  for (const Punctuation& p : kPunctuation) {
    if (c == static_cast<char32_t>(p.plain)) return {p.vk, false};
    if (c == static_cast<char32_t>(p.shifted)) return {p.vk, true};
  }
  switch (c) {
    case 8: return {VK_BACK, false};
    case 9: return {VK_TAB, false};
    case 13: return {VK_RETURN, false};
    case 27: return {VK_ESCAPE, false};
    case ' ': return {VK_SPACE, false};
    default: return {0, false};
  }
}

bool is_char_key(uint32_t vk) { return vk < 256 && (kCharKeySet[vk / 8] & (0x80 >> (vk % 8))) != 0; }

std::string_view key_word(uint32_t vk) {
  if (vk >= VK_F1 && vk < VK_F1 + std::size(kFunctionWords)) return kFunctionWords[vk - VK_F1];
  for (const KeyWord& k : kKeyWords)
    if (k.vk == vk) return k.word;
  return {};
}

uint32_t resolve_left_right(uint32_t vk, guint keyval) {
  switch (vk) {
    case VK_SHIFT: return keyval == GDK_KEY_Shift_R ? VK_RSHIFT : VK_LSHIFT;
    case VK_CONTROL: return keyval == GDK_KEY_Control_R ? VK_RCONTROL : VK_LCONTROL;
    case VK_MENU:
      return keyval == GDK_KEY_Alt_R || keyval == GDK_KEY_Meta_R || keyval == GDK_KEY_ISO_Level3_Shift
                 ? VK_RMENU
                 : VK_LMENU;
    default: return vk;
  }
}

std::u32string characters(guint keyval, guint base, guint state) {
  const bool control = (state & GDK_CONTROL_MASK) != 0;
  switch (keyval) {
    case GDK_KEY_Return: case GDK_KEY_KP_Enter: case GDK_KEY_ISO_Enter: return U"\r";
    case GDK_KEY_Tab: case GDK_KEY_ISO_Left_Tab: case GDK_KEY_KP_Tab: return U"\t";
    case GDK_KEY_Escape: return U"\x1B";
    case GDK_KEY_BackSpace: return control ? U"\x7F" : U"\b";
    default: break;
  }
  if (control) {
    // Control characters: Ctrl with a letter (whatever Shift says), and with [ \ ].
    guint letter = base >= 'A' && base <= 'Z' ? base + 0x20 : base;
    if (letter >= 'a' && letter <= 'z') return std::u32string(1, static_cast<char32_t>(letter - 'a' + 1));
    if (base == '[' || base == '\\' || base == ']') return std::u32string(1, static_cast<char32_t>(base - 0x40));
    if (keyval == GDK_KEY_space) return U" ";
    return {};
  }
  // Printable keys, the keypad's included; keys that type no character (Delete, arrows, F keys)
  // have no Unicode value.
  const guint32 cp = gdk_keyval_to_unicode(keyval);
  if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) return {};
  return std::u32string(1, static_cast<char32_t>(cp));
}

}  // namespace zem::gui::backend::keys
