// The event layer without a display: the key model and character synthesiser over X keysym
// names, and make-event's guard around system/view/awake (whatever awake does, both stacks end as
// they were, tracing is off inside and back after, and only `stop` swallows the event).
#include <gtest/gtest.h>
#include <gdk/gdk.h>

#include <string>

#include "datatypes/event.h"
#include "datatypes/symbol.h"
#include "datatypes/stack.h"
#include "evaluator/trace.h"
#include "gui/backend/input/events.h"
#include "gui/backend/input/keys.h"
#include "gui/backend/input/loop.h"
#include "runtime/startup.h"
#include "tests/unit/support_values.h"

namespace zem::gui::backend {
namespace {

guint sym(const char* name) {
  guint k = gdk_keyval_from_name(name);
  EXPECT_NE(k, static_cast<guint>(GDK_KEY_VoidSymbol)) << name;
  return k;
}

// keysym as pressed, the key's first-level keysym, Ctrl held: the virtual key, the word of the key
// once resolved, whether it reports through characters, and what it types.
TEST(KeyModel, KeysymsToKeysAndCharacters) {
  const struct {
    const char* keysym;
    const char* base;
    bool control;
    uint32_t vk;
    const char* word;
    bool char_key;
    std::u32string typed;
  } cases[] = {
      {"a", "a", false, 0x41, "", true, U"a"},
      {"A", "a", false, 0x41, "", true, U"A"},
      {"a", "a", true, 0x41, "", true, U"\x01"},
      {"Z", "z", true, 0x41 + 25, "", true, U"\x1A"},
      {"exclam", "1", false, 0x31, "", true, U"!"},
      {"colon", "semicolon", false, 0xBA, "", true, U":"},
      {"braceleft", "bracketleft", true, 0xDB, "", true, U"\x1B"},
      {"less", "less", false, 0xE2, "", true, U"<"},
      {"Return", "Return", false, 0x0D, "", true, U"\r"},
      {"KP_Enter", "KP_Enter", false, 0x0D, "", true, U"\r"},
      {"Tab", "Tab", false, 0x09, "", true, U"\t"},
      {"ISO_Left_Tab", "Tab", false, 0x09, "", true, U"\t"},
      {"Escape", "Escape", false, 0x1B, "", true, U"\x1B"},
      {"BackSpace", "BackSpace", false, 0x08, "", true, U"\b"},
      {"BackSpace", "BackSpace", true, 0x08, "", true, U"\x7F"},
      // Delete types nothing: it must never look like the 127 of Ctrl+BackSpace.
      {"Delete", "Delete", false, 0x2E, "delete", false, U""},
      {"Delete", "Delete", true, 0x2E, "delete", false, U""},
      {"KP_Delete", "KP_Delete", false, 0x2E, "delete", false, U""},
      {"KP_7", "KP_Home", false, 0x67, "", true, U"7"},
      {"KP_Home", "KP_Home", false, 0x24, "home", false, U""},
      {"KP_Divide", "KP_Divide", false, 0x6F, "", true, U"/"},
      {"Page_Up", "Page_Up", false, 0x21, "page-up", false, U""},
      {"Left", "Left", false, 0x25, "left", false, U""},
      {"F1", "F1", false, 0x70, "F1", false, U""},
      {"F12", "F12", false, 0x7B, "F12", false, U""},
      {"F13", "F13", false, 0x7C, "", false, U""},
      {"F24", "F24", false, 0x87, "", false, U""},
      {"Shift_R", "Shift_R", false, 0x10, "right-shift", false, U""},
      {"Control_L", "Control_L", false, 0x11, "left-control", false, U""},
      {"ISO_Level3_Shift", "ISO_Level3_Shift", false, 0x12, "right-alt", false, U""},
      {"Super_L", "Super_L", false, 0x5B, "left-command", false, U""},
      {"Caps_Lock", "Caps_Lock", false, 0x14, "caps-lock", false, U""},
      {"Pause", "Pause", false, 0x13, "pause", false, U""},
      {"space", "space", false, 0x20, "", true, U" "},
      {"eacute", "e", false, 0x45, "", true, U"\u00E9"},
      {"Cyrillic_a", "Cyrillic_a", false, 0xDF, "", true, U"\u0430"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.keysym) + (c.control ? " with Ctrl" : ""));
    const guint k = sym(c.keysym), base = sym(c.base);
    const uint32_t vk = keys::virtual_key(k, base);
    EXPECT_EQ(vk, c.vk);
    EXPECT_EQ(keys::key_word(keys::resolve_left_right(vk, k)), c.word);
    EXPECT_EQ(keys::is_char_key(vk), c.char_key);
    EXPECT_EQ(keys::characters(k, base, c.control ? GDK_CONTROL_MASK : 0), c.typed);
  }
}

// The key model's reverse: each character a US key types comes back to that key.
TEST(KeyModel, CharactersFindTheirKeys) {
  for (char32_t c = 0x20; c < 0x7F; ++c) {
    const keys::KeyScan scan = keys::key_of_char(c);
    ASSERT_NE(scan.vk, 0u) << static_cast<char>(c);
    std::string name(1, static_cast<char>(c));
    // The key's first level: what it types without Shift.
    const uint32_t plain = keys::char_of_key(scan.vk);
    const guint base = plain >= 'A' && plain <= 'Z' ? plain + 0x20 : plain;
    EXPECT_EQ(keys::virtual_key(gdk_unicode_to_keyval(c), base), scan.vk) << name;
    if (!scan.shift) EXPECT_EQ(keys::char_of_key(scan.vk), c >= 'a' && c <= 'z' ? c - 0x20 : c) << name;
  }
  EXPECT_EQ(keys::key_of_char(U'\u00E9').vk, 0u);
}

class MakeEvent : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    static char prog[] = "zem";
    static char* argv[] = {prog, nullptr};
    runtime_init(1, argv);
    events::install();
  }
  void SetUp() override {
    eval("calls: 0 seen: none inside: none");
    eval("system/view: make object! [awake: func [event] [calls: calls + 1 none]]");
  }
  Cell eval(const std::string& text) {
    bool failed = false;
    Cell v = test::eval_text(text, &failed);
    EXPECT_FALSE(failed) << text;
    return v;
  }
  std::string mold(const std::string& text) { return test::mold_text(eval(text)); }
  int send(uint32_t code, uint32_t message, uint32_t wparam, uint32_t argument = 0) {
    loop::Message msg;
    msg.message = message;
    msg.wparam = wparam;
    // As the pre-filter does: a character message reports its key as the character.
    if (message == loop::kChar) events::set_current_key(-1);
    return events::make_event(&msg, argument, code);
  }
};

TEST_F(MakeEvent, GuardKeepsStacksAndTracing) {
  const struct {
    const char* body;
    int result;
  } cases[] = {
      {"'stop", 0},
      {"'done", 1},
      {"return 'stop", 0},
      {"return 'done", 1},
      {"42", 1},
      {"cause-error 'script 'invalid-arg [1]", 1},
      {"1 / 0", 1},
      {"throw 'stop", 1},
      {"throw/name 'stop 'console", 1},
      {"break", 1},
      {"continue", 1},
      {"exit", 1},
      {"do make error! \"user\"", 1},
      {"f: func [] [g] g: func [] [h] h: func [] [1 / 0] f", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    eval(std::string("system/view/awake: func [event] [inside: tracing? seen: event/type ") + c.body + "]");
    const stack::Mark before = stack::mark();
    trace_state.enabled = trace_state.active = true;
    const int r = send(event::EVT_CLICK, 0, 0);
    EXPECT_TRUE(trace_state.enabled && trace_state.active);  // restored
    trace_state.enabled = trace_state.active = false;
    EXPECT_EQ(r, c.result);
    const stack::Mark after = stack::mark();
    EXPECT_EQ(after.base, before.base);
    EXPECT_EQ(after.top, before.top);
    EXPECT_EQ(after.call_top, before.call_top);
    EXPECT_EQ(pending_exit().code, static_cast<uint32_t>(EXIT_NONE));
    EXPECT_EQ(mold("inside"), "false");
    EXPECT_EQ(mold("seen"), "click");
  }
}

TEST_F(MakeEvent, CharactersAndKeys) {
  eval("system/view/awake: func [event] [calls: calls + 1 seen: reduce [event/type event/key event/flags] none]");
  struct Case {
    const char* what;
    uint32_t code, message, wparam;
    int32_t forced;  // forced key flags, -1 for none
    const char* seen;
  };
  const Case cases[] = {
      {"a typed a", event::EVT_KEY, loop::kChar, 'a', -1, "[key #\"a\" []]"},
      // A replayed Ctrl+a types what a real one does: the control code 1.
      {"replayed Ctrl+a", event::EVT_KEY, loop::kChar, 'a', event::FLAG_CONTROL, "[key #\"^A\" [control]]"},
      {"replayed Ctrl+z", event::EVT_KEY, loop::kChar, 'z', event::FLAG_CONTROL, "[key #\"^Z\" [control]]"},
      {"Ctrl+BackSpace", event::EVT_KEY, loop::kChar, 127, event::FLAG_CONTROL, "[key #\"^~\" [control]]"},
      {"Delete key-down", event::EVT_KEY_DOWN, loop::kKeyDown, 0x2E, -1, "[key-down delete []]"},
      {"A key-down", event::EVT_KEY_DOWN, loop::kKeyDown, 0x41, event::FLAG_SHIFT, "[key-down #\"A\" [shift]]"},
      {"Return key-down", event::EVT_KEY_DOWN, loop::kKeyDown, 0x0D, -1, "[key-down #\"^M\" []]"},
      {"F13 key-down", event::EVT_KEY_DOWN, loop::kKeyDown, 0x7C, -1, "[key-down #\"|\" []]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    loop::set_forced_key_flags(c.forced);
    EXPECT_EQ(send(c.code, c.message, c.wparam), 1);
    loop::set_forced_key_flags(-1);
    EXPECT_EQ(mold("seen"), c.seen);
  }
  // A character beyond the 16-bit range arrives as a surrogate pair: one event, the whole code
  // point, no flags.
  eval("calls: 0");
  EXPECT_EQ(send(event::EVT_KEY, loop::kChar, 0xD83D), 1);
  EXPECT_EQ(mold("calls"), "0");
  EXPECT_EQ(send(event::EVT_KEY, loop::kChar, 0xDE00), 1);
  EXPECT_EQ(mold("calls"), "1");
  EXPECT_EQ(mold("to integer! seen/2"), "128512");
  EXPECT_EQ(mold("seen/3"), "[]");
  // The input method's own key makes no event.
  EXPECT_EQ(send(event::EVT_KEY_DOWN, loop::kKeyDown, keys::VK_PROCESSKEY), 1);
  EXPECT_EQ(mold("calls"), "1");
}

TEST_F(MakeEvent, MessageFieldsEndWithTheirEvent) {
  eval("system/view/awake: func [event] [kept: event seen: reduce [event/picked event/orientation] none]");
  EXPECT_EQ(send(event::EVT_WHEEL, loop::kMouseWheel, static_cast<uint32_t>(static_cast<uint16_t>(-240)) << 16), 1);
  EXPECT_EQ(mold("seen"), "[-2.0 none]");
  // Menu items are named by their whole symbol id (ids pass 65535 in big programs); -1 is none.
  EXPECT_EQ(send(event::EVT_MENU, 0, 0, 0xFFFFFFFFu), 1);
  EXPECT_EQ(mold("seen"), "[none none]");
  for (uint32_t i = symbol::count(); i <= 0x10000; ++i) symbol::intern("menu-filler-" + std::to_string(i));
  const uint32_t id = symbol::intern("zem-menu-item");
  ASSERT_GT(id, 0xFFFFu);
  EXPECT_EQ(send(event::EVT_MENU, 0, 0, id), 1);
  EXPECT_EQ(mold("seen"), "[zem-menu-item none]");
  // After the event was handled its message is gone: message fields read none, the rest stays.
  EXPECT_EQ(mold("reduce [kept/type kept/picked kept/offset]"), "[menu none none]");
}

}  // namespace
}  // namespace zem::gui::backend
