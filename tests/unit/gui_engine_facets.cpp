// The start-up check that the GUI prototypes keep the field order the back end reads them by.
#include <gtest/gtest.h>

#include <span>
#include <sstream>
#include <string>

#include "datatypes/stack.h"
#include "gui/face/facets.h"
#include "gui/engine/engine.h"
#include "runtime/startup.h"
#include "tests/unit/support_values.h"

namespace zem {
namespace {

class EngineFacets : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    static char prog[] = "zem";
    static char* argv[] = {prog, nullptr};
    runtime_init(1, argv);
  }
};

// The fault for an object with these fields, in this order (the change handlers are functions,
// the other fields none).
std::string fault(const std::string& fields, std::span<const std::string_view> names) {
  std::string spec;
  std::istringstream words(fields);
  for (std::string w; words >> w;) {
    if (w == "on-change*") w += ": func [w o n][]";
    else if (w == "on-deep-change*") w += ": func [o w t a n i p][]";
    else w += ": none";
    spec += ' ' + w;
  }
  bool failed = false;
  Cell object = test::eval_text("make object! [" + spec + "]", &failed);
  EXPECT_FALSE(failed) << fields;
  stack::push_value(object);
  std::string text = gui::engine::field_order_fault(object, "para!", names);
  stack::reset();
  return text;
}

TEST_F(EngineFacets, OrderOfFieldsIsChecked) {
  const struct {
    const char* fields;
    const char* fault;
  } table[] = {
      {"origin padding scroll align v-align wrap? parent on-change*", ""},
      {"padding origin scroll align v-align wrap? parent on-change*",
       "para! field 0 is padding, where the back end reads origin"},
      {"origin padding scroll align wrap? v-align parent on-change*",
       "para! field 4 is wrap?, where the back end reads v-align"},
      {"origin padding scroll align v-align wrap? parent",
       "para! lacks the field on-change* (index 7)"},
      {"origin padding scroll align v-align wrap? parent on-change* extra",
       "para! has a field extra after its last, on-change*"},
      {"origin padding scroll align v-align wrap? parent on-deep-change*",
       "para! field 7 is on-deep-change*, where the back end reads on-change*"},
  };
  for (const auto& row : table) EXPECT_EQ(fault(row.fields, gui::kParaFacetNames), row.fault) << row.fields;
}

TEST_F(EngineFacets, ValueThatIsNoObjectIsRefused) {
  Cell none{};
  none.set_header(TYPE_NONE);
  EXPECT_EQ(gui::engine::field_order_fault(none, "face!", gui::kFaceFacetNames), "face! is not an object");
}

void load_in_new_runtime(const char* text) {
  static char prog[] = "zem";
  static char* argv[] = {prog, nullptr};
  runtime_init(1, argv);
  gui::engine::evaluate_source("bad.zem", text);
}

// A source that does not load ends start-up with its message, whatever raised: the lexer, an
// error, or a throw no one catches.
TEST(EngineLoad, FaultsPrintTheirMessage) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"x: [1 2", "Syntax Error"},
      {"x: 1 / 0", "Math Error"},
      {"set 'x func [] bind [throw 1] context []  x", "no catch for throw"},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(load_in_new_runtime(c.text),
        testing::ExitedWithCode(254), std::string(c.message) + "(.|\n)*GUI engine: bad.zem did not load")
        << c.text;
  }
}

}  // namespace
}  // namespace zem
