// A console source that does not load ends start-up with its message, whatever raised it.
#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "runtime/startup.h"

namespace zem {
namespace {

void load_in_new_runtime(const char* text) {
  static char prog[] = "zem";
  static char* argv[] = {prog, nullptr};
  runtime_init(1, argv);
  console::evaluate_source(text);
}

TEST(ConsoleBoot, FaultsPrintTheirMessage) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"x: [1 2", "Syntax Error"},
      {"x: 1 / 0", "Math Error"},
      {"set 'x func [] bind [throw 1] context []  x", "no catch for throw"},
  };
  for (const Case& c : cases)
    EXPECT_EXIT(load_in_new_runtime(c.text), testing::ExitedWithCode(254), c.message) << c.text;
}

}  // namespace
}  // namespace zem
