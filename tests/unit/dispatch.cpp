// Action dispatch: handler lookup with its error, the stack forms' special cases (form and mold with
// /part, the /part argument of append, copy/types), compare to logic.
#include "datatypes/dispatch.h"

#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

#include "datatypes/unset_none_logic.h"
#include "datatypes/stack.h"
#include "runtime/unicode.h"
#include "tests/unit/memory_fixture.h"
#include "tests/unit/support_values.h"

namespace zem {
namespace {

using test::int_cell;

// Starts the runtime through the evaluator and pushes a native frame whose word has symbol 30.
// Errors raised inside an action take that word as the name of the call, as the test of
// unsupported actions checks.
class DispatchTest : public testing::MemoryTest {
 protected:
  void SetUp() override {
    init_through(StartLayer::evaluator);
    stack::set_fixed_symbols(1, 2, 3, 4);
    stack::push_native_frame(make_word_cell(30, 0));
  }
};

std::string utf8(Cell s) {
  int32_t n = -1;
  return unicode::string_to_utf8(s, &n);
}

TEST_F(DispatchTest, EntryTableShape) {
  for (uint32_t slot = 1; slot <= kActionCount; slot++)
    EXPECT_EQ(actions::entry(slot) == nullptr, slot == 8) << slot;
  EXPECT_EQ(actions::entry(0), nullptr);
  EXPECT_EQ(actions::entry(63), nullptr);
  EXPECT_EQ(actions::refinement_names(ActionIndex::find).size(), 11u);
  EXPECT_EQ(actions::refinement_names(ActionIndex::write)[7], "as");
}

// none! has no append handler, so call raises script_expect_arg. The pending exit then holds the
// frame's word first and the refused value's datatype second.
TEST_F(DispatchTest, UnsupportedActionNamesCallAndDatatype) {
  stack::push_value(make_none());
  stack::push_value(int_cell(1));
  // Each refinement slot holds the argument index of its value, or -1 when the refinement is not
  // used. AppendPartArgument sets slot 0 to 2, the index of the third pushed value.
  int32_t refs[3] = {-1, -1, -1};
  EXPECT_EQ(test::raised([&] { actions::call(ActionIndex::append, refs); }),
            Err::script_expect_arg);
  PendingExit& p = pending_exit();
  EXPECT_EQ(p.args[0].word_symbol(), 30u);  // the call's word
  EXPECT_TRUE(p.args[1].is(TYPE_DATATYPE));
  EXPECT_EQ(p.args[1].datatype_id(), TYPE_NONE);
}

TEST_F(DispatchTest, CompareTruth) {
  Cell t = make_logic(true), f = make_logic(false), n = make_none();
  struct Case {
    Cell a, b;
    CompareOp op;
    bool expect;
  };
  const Case cases[] = {
      {t, t, COMP_EQUAL, true},        {t, f, COMP_EQUAL, false},
      {t, f, COMP_NOT_EQUAL, true},    {t, t, COMP_NOT_EQUAL, false},
      {t, n, COMP_EQUAL, false},       {t, n, COMP_NOT_EQUAL, true},  // cannot compare: unequal
      {n, n, COMP_STRICT_EQUAL, true}, {n, n, COMP_SAME, true},
      {t, n, COMP_FIND, false},
  };
  for (const Case& c : cases) EXPECT_EQ(actions::compare(c.a, c.b, c.op), c.expect);
  // Ordering of values that do not order raises.
  EXPECT_EQ(test::raised([&] { actions::compare(t, f, COMP_LESSER); }),
            Err::script_invalid_compare);
  // compare_to_logic consumes the two pushed arguments and leaves one logic in arg 0. top == base
  // + 1 shows that the second argument is gone.
  stack::push_value(t);
  stack::push_value(t);
  actions::compare_to_logic(COMP_EQUAL);
  EXPECT_TRUE(stack::arg(0)->is(TYPE_LOGIC));
  EXPECT_TRUE(logic_flag(*stack::arg(0)));
  EXPECT_EQ(stack::top(), stack::base() + 1);
}

TEST_F(DispatchTest, FormAndMoldWithPart) {
  struct Case {
    ActionIndex action;
    Cell value;
    int32_t part;  // -1 none
    const char* expect;
  };
  const Case cases[] = {
      {ActionIndex::form, make_logic(true), -1, "true"},
      {ActionIndex::form, make_logic(false), 3, "fal"},
      {ActionIndex::form, make_none(), 0, ""},
      {ActionIndex::form, make_none(), -5, ""},
      {ActionIndex::mold, make_none(), -1, "none"},
      {ActionIndex::mold, make_logic(false), 2, "fa"},
      {ActionIndex::form, int_cell(1000000), -1, "1000000"},
      {ActionIndex::mold, int_cell(-1234567890), -1, "-1234567890"},
      {ActionIndex::mold, test::float_cell(-1.2345678901234568e-300), -1, "-1.2345678901234568e-300"},
  };
  for (const Case& c : cases) {
    stack::reset_arguments();
    stack::push_value(c.value);
    int32_t refs[4] = {-1, -1, -1, -1};
    // The part value lands in arg 1. form's /part is refinement slot 0 and mold's is slot 3, so
    // that slot is pointed at index 1. A part of 0 or below yields empty text.
    if (c.part != -1) {
      stack::push_value(int_cell(c.part));
      refs[c.action == ActionIndex::form ? 0 : 3] = 1;
    }
    actions::entry(static_cast<uint32_t>(c.action))(refs);
    ASSERT_TRUE(stack::arg(0)->is(TYPE_STRING));
    EXPECT_EQ(utf8(*stack::arg(0)), c.expect);
    // The capacity check below rounds the text length up to a multiple of 16, with 16 as the
    // floor. "-1.2345678901234568e-300" is 24 bytes: (24 + 15) & ~15 = 32. "fa" gets 16.
    EXPECT_EQ(stack::top(), stack::base() + 1);
    // The new text keeps no room beyond its 16-byte step: a million formed keys would carry it.
    EXPECT_EQ(series_buffer(stack::arg(0)->node())->capacity, std::max<size_t>(16, (strlen(c.expect) + 15) & ~size_t{15}))
        << c.expect;
  }
}

// refinement_int reads the second pushed value (the first is a placeholder none). An integer gives
// itself, a char its code ('A' is 65), true gives 1, false 2 and none 0.
TEST_F(DispatchTest, RefinementInt) {
  struct Case {
    Cell v;
    int32_t expect;
  };
  Cell ch{};
  ch.set_header(TYPE_CHAR);
  ch.set_char_value('A');
  for (const Case& c : {Case{int_cell(-4), -4}, Case{ch, 65}, Case{make_logic(true), 1},
                        Case{make_logic(false), 2}, Case{make_none(), 0}}) {
    stack::reset_arguments();
    stack::push_value(make_none());
    stack::push_value(c.v);
    EXPECT_EQ(actions::refinement_int(), c.expect);
  }
}

// A block! stand-in whose append records what it was given.
struct Seen {
  Cell value, part;
  bool called = false;
} g_seen;
// Registered below as block!'s append and copy. It records its inputs and hands back the untouched
// result cell, so only the checks dispatch makes before calling it are tested.
Cell* recording_append(ActionCall& call) {
  g_seen.called = true;
  g_seen.value = call.arg(1);
  g_seen.part = call.has(0) ? *call.refinement_arg(0) : make_none();
  return &call.result();
}

TEST_F(DispatchTest, AppendPartArgument) {
  register_type(TYPE_BLOCK, TYPE_NONE_ID, "block!",
                HandlerRow().set(ActionIndex::append, &recording_append));
  // a has a length of 8, so a part position past 8 is cut to 8. b stays empty and serves both as
  // the target series and as a series other than the value's.
  NodeId a = alloc::make_cells(8), b = alloc::make_cells(8);
  series_buffer(a)->set_length(8);
  auto blk = [](NodeId n, uint32_t head) { return Cell{TYPE_BLOCK, head, n, 0}; };
  struct Case {
    Cell value, part;
    Err error;
    int32_t count;       // recorded part count, -1: handler not called
    uint32_t value_head;  // value's head after the check
  };
  // Worked counts: value at 2 and part at 5 give 3. Value at 5 and part at 2 move the start back
  // to 2, still 3. Part at 20 is clamped to the length 8, giving 8 - 2 = 6.
  const Case cases[] = {
      {blk(a, 2), blk(a, 5), {}, 3, 2},
      {blk(a, 5), blk(a, 2), {}, 3, 2},  // backwards: the start moves back
      {blk(a, 2), blk(a, 20), {}, 6, 2},  // clamped to the tail
      {blk(a, 2), blk(b, 5), Err::script_invalid_refine_arg, -1, 0},
      {make_none(), blk(a, 5), Err::script_invalid_part, -1, 0},
      {blk(a, 2), int_cell(0), {}, -1, 0},  // nothing to add
  };
  for (const Case& c : cases) {
    g_seen = {};
    stack::reset_arguments();
    stack::push_value(blk(b, 0));
    stack::push_value(c.value);
    stack::push_value(c.part);
    int32_t refs[3] = {2, -1, -1};
    Err e = test::raised([&] { actions::call(ActionIndex::append, refs); });
    EXPECT_EQ(e, c.error);
    if (c.error != Err{}) continue;
    EXPECT_EQ(g_seen.called, c.count >= 0);
    // Only the zero part reaches here: the handler is skipped and the target series in arg 0
    // stands as the result.
    if (c.count < 0) {
      EXPECT_EQ(stack::arg(0)->node(), b);  // the series is the result
      continue;
    }
    EXPECT_EQ(g_seen.part.int_value(), c.count);
    EXPECT_EQ(g_seen.value.head_index(), c.value_head);
  }
  // /dup below 1 adds nothing either.
  g_seen = {};
  stack::reset_arguments();
  stack::push_value(blk(b, 0));
  stack::push_value(int_cell(1));
  stack::push_value(int_cell(0));
  // Refinement slot 2 is /dup, read from arg 2, which holds 0.
  int32_t refs[3] = {-1, -1, 2};
  actions::call(ActionIndex::append, refs);
  EXPECT_FALSE(g_seen.called);
}

// The /types argument (slot 2, arg 1) must be a datatype or typeset. Integer 3 raises
// script_expect_arg. The datatype written over it then passes and reaches the recording handler.
TEST_F(DispatchTest, CopyTypesMustBeDatatypeOrTypeset) {
  register_type(TYPE_BLOCK, TYPE_NONE_ID, "block!",
                HandlerRow().set(ActionIndex::copy, &recording_append));
  NodeId a = alloc::make_cells(2);
  stack::push_value(Cell{TYPE_BLOCK, 0, a, 0});
  stack::push_value(int_cell(3));
  int32_t refs[3] = {-1, -1, 1};
  EXPECT_EQ(test::raised([&] { actions::call(ActionIndex::copy, refs); }),
            Err::script_expect_arg);
  *stack::arg(1) = datatype_cell(TYPE_INTEGER);
  actions::call(ActionIndex::copy, refs);
}

}  // namespace
}  // namespace zem
