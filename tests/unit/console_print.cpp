// The console's print hooks: print, prin and the low-level writer reach the terminal's vprint (here
// a recording terminal), with the stacks guarded, tracing kept as it was and the decode buffer
// reused; what the terminal cannot show reaches the standard output once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "console/print_hooks.h"
#include "datatypes/context.h"
#include "datatypes/function.h"
#include "datatypes/native.h"
#include "datatypes/symbol.h"
#include "datatypes/stack.h"
#include "library/boot.h"
#include "runtime/collector.h"
#include "runtime/error.h"
#include "runtime/hooks.h"
#include "runtime/startup.h"
#include "services/output.h"
#include "tests/unit/support_values.h"

namespace zem {
namespace {

// The terminal records each call: the text as it was at the call, the flag, and the string itself.
constexpr const char* kRecordingTerminal = R"(
gui-console-ctx: context [
	terminal: context [
		log: copy []
		strings: copy []
		shown?: true
		vprint: func [str [string!] lf? [logic!]][
			append log reduce [copy str lf?]
			append strings str
			if str = "nested" [print "inner"]
			if str = "low nested" [low-print "inner low"]
			if str = "fail" [1 / 0]
			either shown? [exit][false]
		]
	]
]
)";

// low-print: a message through the runtime's low-level writer.
const Cell* low_print(Cell* args, uint32_t) {
  std::string text = test::form_text(args[0]);
  stdio::print_cstr(text.c_str());
  return nullptr;
}

class ConsolePrint : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    static char prog[] = "zem";
    static char* argv[] = {prog, nullptr};
    runtime_init(1, argv);
    ASSERT_FALSE(failed(kRecordingTerminal));
    Cell spec = boot::load_source("text [string!]");
    stack::push_value(spec);
    Cell routine = function::make_routine(spec, static_cast<int32_t>(native::add_routine("low-print", low_print)), -1, true);
    context::set_or_add_word(context::global(), make_word_cell(symbol::intern("low-print"), 0), routine);
    stack::reset();
    console::add_gui_print(nullptr, 0);
  }

  void SetUp() override {
    eval("terminal: gui-console-ctx/terminal clear terminal/log clear terminal/strings terminal/shown?: true");
  }

  static bool failed(const std::string& code) {
    bool f = false;
    test::eval_text(code, &f);
    return f;
  }
  static std::string eval(const std::string& code) {
    bool f = false;
    Cell v = test::eval_text(code, &f);
    return f ? "error" : test::mold_text(v);
  }
  static std::string log() { return eval("terminal/log"); }
};

// Reads what the standard output writer sends while `body` runs.
std::string captured_stdout(const std::function<void()>& body) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  int saved = stdio::handle();
  stdio::set_handle(fds[1]);
  body();
  stdio::set_handle(saved);
  ::close(fds[1]);
  std::string out;
  char buf[256];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  return out;
}

TEST_F(ConsolePrint, PrintAndPrinReachTheTerminalWithTheirFlag) {
  eval(R"(print "abc" prin "x" print ["a" 1 + 1] prin "")");
  EXPECT_EQ(log(), R"(["abc" true "x" false "a 2" true "" false])");
}

TEST_F(ConsolePrint, LowLevelMessages) {
  const struct {
    const char* bytes;
    int32_t length;
    const char* logged;
  } cases[] = {
      {"runtime message\nsecond line", -1, R"(["runtime message^/second line" false])"},
      {"cut here\0never", -1, R"(["cut here" false])"},
      {"part of it", 4, R"(["part" false])"},
      {"bad \xff byte, cut \xe2\x82", -1, "[\"bad \xEF\xBF\xBD byte, cut \xEF\xBF\xBD\" false]"},
      {"", 0, R"(["" false])"},
  };
  for (const auto& c : cases) {
    eval("clear terminal/log");
    hooks::call_list2(c.bytes, c.length, 0);
    EXPECT_EQ(log(), c.logged) << c.bytes;
  }
}

TEST_F(ConsolePrint, LowLevelMessagesReuseOneString) {
  hooks::call_list2("first", -1, 0);
  hooks::call_list2("second", -1, 0);
  EXPECT_EQ(eval("same? terminal/strings/1 terminal/strings/2"), "true");
  EXPECT_EQ(eval("terminal/strings/1"), R"("second")");
  EXPECT_EQ(log(), R"(["first" false "second" false])");
}

TEST_F(ConsolePrint, NestedPrintsReachTheTerminal) {
  // A value print from inside vprint, and a low-level message from inside the vprint of another:
  // the inner one gets a string of its own, the outer text is intact after it.
  eval(R"(print "nested")");
  EXPECT_EQ(log(), R"(["nested" true "inner" true])");
  eval("clear terminal/log clear terminal/strings");
  hooks::call_list2("low nested", -1, 0);
  EXPECT_EQ(log(), R"(["low nested" false "inner low" false])");
  EXPECT_EQ(eval("terminal/strings/1"), R"("low nested")");
}

TEST_F(ConsolePrint, TracingStaysAsItWasAndSeesNoTerminalCall) {
  eval("calls: 0 tracer: func [event code offset value ref frame][[call] if ref = 'vprint [calls: calls + 1]]");
  EXPECT_EQ(eval("seen: none do/trace [print 1 seen: tracing?] :tracer reduce [seen calls]"), "[true 0]");
  EXPECT_EQ(eval("tracing?"), "false");
  // An error raised inside the terminal leaves tracing on as well.
  EXPECT_EQ(eval("seen: none do/trace [try [print \"fail\"] seen: tracing?] :tracer seen"), "true");
}

TEST_F(ConsolePrint, ErrorsInsideTheTerminalReachTheCaller) {
  Err e{};
  test::eval_text(R"(print "fail")", nullptr, &e);
  EXPECT_EQ(e, Err::math_zero_divide);
  EXPECT_EQ(eval("1 + 1"), "2");  // the stacks are usable afterwards
}

TEST_F(ConsolePrint, DeepRecursionThatPrintsEndsInStackOverflow) {
  // Thousands of frames: a collection at every safe point would walk them all each time.
  const uint32_t stress = gc::collector_state.stress;
  if (stress) gc::set_stress(997);
  Err e{};
  test::eval_text("f: func [n][print n f n + 1] f 1", nullptr, &e);
  gc::set_stress(stress);
  EXPECT_EQ(e, Err::internal_stack_overflow);
  EXPECT_EQ(eval("print 7 last terminal/log"), "true");
}

TEST_F(ConsolePrint, MachineStackRunningOutFirstStopsThePrintBeforeTheTerminal) {
  // A terminal whose change goes deeper than a level of the recursion (nested calls between its
  // two records), on a machine stack that runs out long before the argument and call stacks: the
  // overflow must come before vprint starts, never halfway through its change.
  const uint32_t stress = gc::collector_state.stress;
  if (stress) gc::set_stress(997);
  const uintptr_t machine_limit = stack_state.machine_limit;
  eval(R"(saved-vprint: :terminal/vprint
    nest: func [n][either n > 0 [1 + nest n - 1][0]]
    terminal/vprint: func [str [string!] lf? [logic!]][
      append terminal/log copy str  nest 12  append terminal/strings str  exit
    ])");
  stack_state.machine_limit = reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) - (2u << 20);
  Err e{};
  test::eval_text("f: func [n][print n f n + 1] f 1", nullptr, &e);
  stack_state.machine_limit = machine_limit;
  gc::set_stress(stress);
  EXPECT_EQ(e, Err::internal_stack_overflow);
  EXPECT_EQ(eval("(length? terminal/log) = length? terminal/strings"), "true");
  EXPECT_EQ(eval(R"(print "after" reduce [last terminal/log last terminal/strings])"), R"(["after" "after"])");
  eval("terminal/vprint: :saved-vprint");
}

TEST_F(ConsolePrint, WhatTheTerminalCannotShowGoesToStandardOutputOnce) {
  eval("terminal/shown?: false");
  std::string out = captured_stdout([] {
    eval(R"(print "value line" prin "open")");
    hooks::call_list2("", 0, 0);
    stdio::print_cstr(" low");
  });
  EXPECT_EQ(out, "value line\nopen low");
  EXPECT_EQ(log(), R"(["value line" true "open" false "" false " low" false])");
  // Shown in the terminal, a value print does not reach the standard output.
  eval("terminal/shown?: true");
  EXPECT_EQ(captured_stdout([] { eval(R"(print "only in the terminal")"); }), "");
}

}  // namespace
}  // namespace zem
