// The natives table and calling convention, argument checks, and the natives that need no
// evaluation (comparison, math, value inspection) called as compiled code calls them.
#include "datatypes/integer.h"
#include "evaluator/natives.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "datatypes/bitset.h"
#include "datatypes/block.h"
#include "datatypes/registry.h"
#include "datatypes/symbol.h"
#include "datatypes/typeset.h"
#include "datatypes/unset_none_logic.h"
#include "datatypes/dispatch.h"
#include "datatypes/stack.h"
#include "runtime/casefold.h"
#include "runtime/hashtab.h"
#include "tests/unit/memory_fixture.h"
#include "tests/unit/support_values.h"

namespace zem {
namespace {

using test::float_cell;
using test::int_cell;

class NativesTest : public testing::MemoryTest {
 protected:
  void SetUp() override {
    // The natives need the evaluator layer, which lies beyond the memory layer that the base class
    // starts. The inherited TearDown still releases the runtime after each test.
    init_through(StartLayer::evaluator);
  }

  // Calls native `index` with the check flag set, as compiled code does: `args` are the frame's
  // cells, `refs` one integer per refinement. Answers slot 0.
  Cell call(uint32_t index, std::vector<Cell> args, std::vector<int32_t> refs = {}) {
    // Refinements the caller leaves out are padded with -1, which these tests use to mean absent.
    // The array must have one entry per refinement in the spec, because the native reads that
    // many.
    refs.resize(natives::spec(index).refinements.size(), -1);
    // The frame is headed by a word cell naming the native. The check test later reads that word
    // back from the pending error as its first argument.
    stack::push_native_frame(make_word_cell(symbol::intern(natives::spec(index).word), 0));
    for (const Cell& a : args) stack::push_value(a);
    // The first argument, 1, is the check flag, which makes the native verify its argument types
    // itself. Any exit code other than EXIT_NONE fails the test, but slot 0 is still read and the
    // frame popped.
    uint32_t code = natives::entry(index)(1, refs.data());
    EXPECT_EQ(code, EXIT_NONE);
    // The native leaves its result at the stack base, so it is copied out before the frame is
    // discarded.
    Cell result = *stack::base();
    stack::pop_frame_discard();
    return result;
  }
  Err call_error(uint32_t index, std::vector<Cell> args, std::vector<int32_t> refs = {}) {
    // A raise leaves call before pop_frame_discard runs, so the native frame would stay pushed.
    // Restoring the mark taken here removes it, leaving the next call a clean stack.
    stack::Mark m = stack::mark();
    Err e = test::raised([&] { call(index, args, refs); });
    stack::restore(m);
    return e;
  }
  // Fails the test unless the native answers a float!. The float payload is still returned, so the
  // caller's comparison also runs.
  double float_of(uint32_t index, std::vector<Cell> args, std::vector<int32_t> refs = {}) {
    Cell c = call(index, args, refs);
    EXPECT_TRUE(c.is(TYPE_FLOAT));
    return c.float_value();
  }
};

// Native indexes start at 1 and follow the list order. entry answers null for index 0 and for any
// index from fill_index() up, and find answers 0 for an unknown word.
TEST_F(NativesTest, TableIsFilledInListOrder) {
  EXPECT_EQ(natives::fill_index(), 110u);
  EXPECT_EQ(natives::spec(1).word, "if");
  EXPECT_EQ(natives::spec(107).word, "apply");
  EXPECT_EQ(natives::find("debase"), 84u);
  EXPECT_EQ(natives::find("sign?"), 97u);
  EXPECT_EQ(natives::find("zero?"), 100u);
  EXPECT_EQ(natives::find("nope"), 0u);
  EXPECT_NE(natives::entry(109), nullptr);
  EXPECT_EQ(natives::entry(110), nullptr);
  EXPECT_EQ(natives::entry(120), nullptr);
  EXPECT_EQ(natives::entry(0), nullptr);
  EXPECT_EQ(natives::entry(121), nullptr);
}

TEST_F(NativesTest, SpecsGiveArgumentsAndRefinementsInOrder) {
  // do has one plain argument and four refinements. A refinement's first_arg is its argument's
  // position in args, after the plain ones: /args at 1, /next at 2, while refinement 0 takes no
  // argument.
  const NativeSpec& d = natives::spec(NATIVE_do);
  EXPECT_EQ(d.plain_args, 1u);
  ASSERT_EQ(d.refinements.size(), 4u);
  EXPECT_EQ(d.refinements[1].name, "args");
  EXPECT_EQ(d.refinements[1].first_arg, 1u);
  EXPECT_EQ(d.refinements[2].name, "next");
  EXPECT_EQ(d.refinements[2].first_arg, 2u);
  EXPECT_EQ(d.refinements[0].arg_count, 0u);
  // An argument without a typeset takes anything but unset!.
  EXPECT_TRUE(typeset_has(d.args[1].types, TYPE_BLOCK));
  EXPECT_FALSE(typeset_has(d.args[1].types, TYPE_UNSET));
  EXPECT_TRUE(typeset_has(d.args[0].types, TYPE_UNSET));  // any-type!
  const NativeSpec& rep = natives::spec(NATIVE_repeat);
  // The first argument of repeat is taken literally and the second is not.
  EXPECT_TRUE(rep.args[0].literal);
  EXPECT_FALSE(rep.args[1].literal);
  // Typeset words expand to their members.
  const NativeSpec& ins = natives::spec(NATIVE_in);
  EXPECT_TRUE(typeset_has(ins.args[0].types, TYPE_PORT));
  EXPECT_TRUE(typeset_has(ins.args[0].types, TYPE_ROUTINE));
  EXPECT_FALSE(typeset_has(ins.args[0].types, TYPE_BLOCK));
  // max accepts date! as well as numbers.
  EXPECT_TRUE(typeset_has(natives::spec(NATIVE_max).args[0].types, TYPE_DATE));
}

TEST_F(NativesTest, CheckFlagRaisesExpectArgForPlainAndRefinementArguments) {
  // The check flag catches a wrongly typed plain argument in either position: a float! as the
  // first argument, or a none! as the second.
  EXPECT_EQ(call_error(NATIVE_shift, {float_cell(1.0), make_integer(1)}), Err::script_expect_arg);
  EXPECT_EQ(call_error(NATIVE_shift, {make_integer(1), make_none()}), Err::script_expect_arg);
  // new-line/skip: the refinement's argument sits at the index passed for it.
  Cell blk = block::make(4);
  // refs {-1, 2} leaves the first refinement absent and marks /skip present, with its argument at
  // frame index 2, where the none! sits.
  EXPECT_EQ(call_error(NATIVE_new_line, {blk, make_logic(true), make_none()}, {-1, 2}),
            Err::script_expect_arg);
  // The pending error's three arguments are the native's word, the datatype of the rejected value,
  // and the word of the argument it was passed for.
  EXPECT_EQ(pending_exit().args[0].word_symbol(), symbol::intern("new-line"));
  EXPECT_EQ(pending_exit().args[1].datatype_id(), TYPE_NONE);
  EXPECT_EQ(pending_exit().args[2].word_symbol(), symbol::intern("size"));
  // Natives waiting for their datatypes say so.
  EXPECT_EQ(call_error(NATIVE_as_money, {make_none(), make_integer(1)}), Err::script_expect_arg);
}

TEST_F(NativesTest, ValueNatives) {
  // not answers true only for none! and false. Integer zero and unset! count as true values.
  EXPECT_TRUE(logic_flag(call(NATIVE_not, {make_none()})));
  EXPECT_TRUE(logic_flag(call(NATIVE_not, {make_logic(false)})));
  EXPECT_FALSE(logic_flag(call(NATIVE_not, {make_integer(0)})));
  EXPECT_FALSE(logic_flag(call(NATIVE_not, {make_unset()})));
  Cell t = call(NATIVE_type_q, {make_integer(1)});
  EXPECT_TRUE(t.is(TYPE_DATATYPE));
  EXPECT_EQ(t.datatype_id(), TYPE_INTEGER);

  Cell blk = block::make(4);
  // same? holds for the very same block cell. It fails for two separate blocks made the same way,
  // and for integer 1 against float 1.0; two none! values are the same.
  EXPECT_TRUE(logic_flag(call(NATIVE_same_q, {blk, blk})));
  EXPECT_FALSE(logic_flag(call(NATIVE_same_q, {blk, block::make(4)})));
  EXPECT_FALSE(logic_flag(call(NATIVE_same_q, {make_integer(1), float_cell(1.0)})));
  EXPECT_TRUE(logic_flag(call(NATIVE_same_q, {make_none(), make_none()})));
  // Words: binding and symbol; the index cache does not matter.
  Cell w1 = make_word_cell(5, 7), w2 = make_word_cell(5, 7), w3 = make_word_cell(5, 8);
  // w2 differs from w1 only in its index cache, so it still counts as the same. w3 differs from w1
  // in its second constructor argument, so it does not.
  w2.set_word_index(3);
  EXPECT_TRUE(logic_flag(call(NATIVE_same_q, {w1, w2})));
  EXPECT_FALSE(logic_flag(call(NATIVE_same_q, {w1, w3})));
}

TEST_F(NativesTest, NewLineMarkers) {
  Cell blk = block::make(4);
  for (int i = 1; i <= 4; ++i) block::append_cell(blk, make_integer(i));
  // Reads the new-line flag of each of the four cells as a string of 1s and 0s, head first.
  auto marks = [&] {
    std::string s;
    for (uint32_t i = 0; i < 4; ++i) s += block::cell_at_index(blk, i)->new_line() ? '1' : '0';
    return s;
  };
  // /skip 2 writes the given flag on every second cell from the head and its opposite on the cells
  // between. Setting true therefore gives 1010, and false flips it to 0101.
  call(NATIVE_new_line, {blk, make_logic(true), make_integer(2)}, {-1, 2});
  EXPECT_EQ(marks(), "1010");
  call(NATIVE_new_line, {blk, make_logic(false), make_integer(2)}, {-1, 2});
  EXPECT_EQ(marks(), "0101");
  // refs {0, -1} marks only the first refinement present, and with true it sets every cell.
  call(NATIVE_new_line, {blk, make_logic(true)}, {0, -1});
  EXPECT_EQ(marks(), "1111");
  Cell second = blk;
  second.set_head_index(1);
  // Without refinements only the cell at the series head changes. With the head at 1, cell 1 is
  // cleared: 1111 becomes 1011.
  call(NATIVE_new_line, {second, make_logic(false)});
  EXPECT_EQ(marks(), "1011");
  // new-line? reads the flag of the head cell: cell 1 is clear, cell 0 is set.
  EXPECT_FALSE(logic_flag(call(NATIVE_new_line_q, {second})));
  EXPECT_TRUE(logic_flag(call(NATIVE_new_line_q, {blk})));
  // A skip of zero is out of range.
  EXPECT_EQ(call_error(NATIVE_new_line, {blk, make_logic(true), make_integer(0)}, {-1, 2}),
            Err::script_out_of_range);
  Cell tail = blk;
  tail.set_head_index(4);
  // At the tail there is no head cell, so new-line? answers false.
  EXPECT_FALSE(logic_flag(call(NATIVE_new_line_q, {tail})));
  call(NATIVE_new_line, {tail, make_logic(true)});  // nothing at the tail to mark
}

TEST_F(NativesTest, SignsAndShifts) {
  struct Case {
    Cell value;
    int32_t sign;
  } cases[] = {{make_integer(-3), -1}, {make_integer(0), 0}, {make_integer(9), 1},
               {float_cell(-0.5), -1}, {float_cell(0.0), 0}, {float_cell(2.0), 1}};
  for (const Case& c : cases) {
    // sign? answers an integer -1, 0 or 1. negative?, positive? and zero? must agree with it for
    // both integer! and float!.
    EXPECT_EQ(call(NATIVE_sign_q, {c.value}).int_value(), c.sign);
    EXPECT_EQ(logic_flag(call(NATIVE_negative_q, {c.value})), c.sign < 0);
    EXPECT_EQ(logic_flag(call(NATIVE_positive_q, {c.value})), c.sign > 0);
    EXPECT_EQ(logic_flag(call(NATIVE_zero_q, {c.value})), c.sign == 0);
  }
  // ch is a char! built from an all-zero cell, and zero? accepts it as zero.
  Cell ch{};
  ch.set_header(TYPE_CHAR);
  EXPECT_TRUE(logic_flag(call(NATIVE_zero_q, {ch})));

  struct Shift {
    int32_t data, bits;
    int32_t left, logical;  // refinement integers
    int32_t result;
  } shifts[] = {
      {-8, 40, -1, -1, -1},  {-8, 40, -1, 2, 0},      {1, 31, 2, -1, INT32_MIN},
      {-8, 1, -1, -1, -4},   {-8, 28, -1, 2, 15},     {5, -3, -1, -1, 5},
      {1, 32, 2, -1, 0},     {7, 40, -1, -1, 0},
  };
  // A right shift of -8 by 40 saturates to -1, and to 0 when logical. A logical right shift of 28
  // gives 15, since the top four bits of -8 are all ones. A negative count leaves 5 as it was.
  // Left shifts of 1 give INT32_MIN at 31 and 0 at 32.
  for (const Shift& s : shifts) {
    EXPECT_EQ(call(NATIVE_shift, {make_integer(s.data), make_integer(s.bits)}, {s.left, s.logical})
                  .int_value(),
              s.result)
        << s.data << " " << s.bits;
  }
}

TEST_F(NativesTest, TrigonometryInDegreesAgreesWithTheCLibrary) {
  // Expected values: python3 math.sin/cos/tan(math.radians(a)).
  struct Case {
    double degrees, sin, cos, tan;
  } cases[] = {
      {135, 0.7071067811865476, -0.7071067811865475, -1.0000000000000002},
      {-135, -0.7071067811865476, -0.7071067811865475, 1.0000000000000002},
      {225, -0.7071067811865475, -0.7071067811865477, 0.9999999999999997},
      {450, 1.0, 3.061616997868383e-16, 3266247870639074.0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(float_of(NATIVE_sine, {float_cell(c.degrees)}), c.sin, 1e-15) << c.degrees;
    EXPECT_NEAR(float_of(NATIVE_cosine, {float_cell(c.degrees)}), c.cos, 1e-15) << c.degrees;
    double t = float_of(NATIVE_tangent, {float_cell(c.degrees)});
    // For 450 degrees the radian computation gives a huge finite tangent. The native must instead
    // answer +infinity, so any expected value past 1e10 is checked as infinite.
    if (std::fabs(c.tan) > 1e10) {
      EXPECT_TRUE(std::isinf(t) && t > 0) << c.degrees;  // exactly a quarter turn
    } else {
      EXPECT_NEAR(t, c.tan, 1e-15) << c.degrees;
    }
  }
  // Whole-degree arguments at multiples of 90 must give exact results: 0.0 for sine and cosine,
  // and minus infinity for the tangent of -90. The radian arithmetic would leave tiny nonzero
  // residues.
  EXPECT_EQ(float_of(NATIVE_sine, {make_integer(180)}), 0.0);
  EXPECT_EQ(float_of(NATIVE_cosine, {make_integer(90)}), 0.0);
  EXPECT_EQ(float_of(NATIVE_tangent, {make_integer(-90)}), -INFINITY);
  // refs {0} marks the first refinement present. With it the argument and result are in radians,
  // as M_PI / 2 → 1.0 and arccosine(-1) → M_PI show.
  EXPECT_EQ(float_of(NATIVE_sine, {float_cell(M_PI / 2)}, {0}), 1.0);
  // arctangent2 takes (1, 0) and answers 90 degrees.
  EXPECT_EQ(float_of(NATIVE_arctangent2, {make_integer(1), make_integer(0)}), 90.0);
  EXPECT_DOUBLE_EQ(float_of(NATIVE_arcsine, {make_integer(1)}), 90.0);
  EXPECT_DOUBLE_EQ(float_of(NATIVE_arccosine, {make_integer(-1)}, {0}), M_PI);
  EXPECT_DOUBLE_EQ(float_of(NATIVE_arctangent, {make_integer(1)}), 45.0);
}

TEST_F(NativesTest, LogarithmsRootsAndNaN) {
  EXPECT_DOUBLE_EQ(float_of(NATIVE_log_2, {make_integer(1024)}), 10.0);
  EXPECT_DOUBLE_EQ(float_of(NATIVE_log_10, {float_cell(1000.0)}), 3.0);
  EXPECT_DOUBLE_EQ(float_of(NATIVE_log_e, {make_integer(1)}), 0.0);
  EXPECT_DOUBLE_EQ(float_of(NATIVE_exp, {make_integer(1)}), 2.718281828459045);
  EXPECT_DOUBLE_EQ(float_of(NATIVE_square_root, {make_integer(16)}), 4.0);
  double nan = float_of(NATIVE_square_root, {make_integer(-1)});
  EXPECT_TRUE(std::isnan(nan));
  // The log of zero answers minus infinity, and the square root of -1 answers NaN, rather than
  // raising errors.
  EXPECT_EQ(float_of(NATIVE_log_e, {make_integer(0)}), -INFINITY);
  EXPECT_TRUE(logic_flag(call(NATIVE_nan_q, {float_cell(nan)})));
  // nan? takes integer! too and answers false for it.
  EXPECT_FALSE(logic_flag(call(NATIVE_nan_q, {make_integer(0)})));
  // max and min let a NaN win over numbers.
  EXPECT_TRUE(std::isnan(float_of(NATIVE_max, {make_integer(1), float_cell(nan)})));
  EXPECT_TRUE(std::isnan(float_of(NATIVE_min, {float_cell(nan), make_integer(1)})));
}

// Bitsets and typesets have no literal form the scripts could write without `make`.
TEST_F(NativesTest, SetNativesOnBitsetsAndTypesets) {
  // Builds a bitset sized for bit high with bits low through high set, inclusive. ab holds {1, 2}
  // and bc holds {2, 3}.
  auto bits = [](uint32_t low, uint32_t high) {
    Cell b = make_bitset(bits_bytes_for(high), 0, false);
    bits_set_range(bitset_bits(b), low, high, true);
    return b;
  };
  Cell ab = bits(1, 2), bc = bits(2, 3);
  auto members = [](const Cell& b) {
    std::vector<uint32_t> out;
    for (uint32_t n = 0; n < 16; ++n)
      if (bits_test(bitset_bits(b), n)) out.push_back(n);
    return out;
  };
  EXPECT_EQ(members(call(NATIVE_union, {ab, bc})), (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(members(call(NATIVE_intersect, {ab, bc})), (std::vector<uint32_t>{2}));
  // difference answers the members in exactly one operand, {1, 3}. exclude removes the right
  // operand's members from the left, leaving {1}.
  EXPECT_EQ(members(call(NATIVE_difference, {ab, bc})), (std::vector<uint32_t>{1, 3}));
  EXPECT_EQ(members(call(NATIVE_exclude, {ab, bc})), (std::vector<uint32_t>{1}));
  // The operands are left as they were.
  EXPECT_EQ(members(ab), (std::vector<uint32_t>{1, 2}));
  // none! fails the type check (expect_arg). A block! passes the type check but is rejected as a
  // value (expect_val).
  EXPECT_EQ(call_error(NATIVE_union, {ab, make_none()}), Err::script_expect_arg);
  EXPECT_EQ(call_error(NATIVE_union, {ab, block::make(1)}), Err::script_expect_val);

  EXPECT_FALSE(logic_flag(call(NATIVE_complement_q, {ab})));
  // A bitset made with the last argument true answers true to complement?, while ab does not.
  Cell not_a = make_bitset(1, 0xFF, true);
  EXPECT_TRUE(logic_flag(call(NATIVE_complement_q, {not_a})));
  EXPECT_EQ(call_error(NATIVE_complement_q, {make_integer(1)}), Err::script_expect_arg);

  Cell t1 = make_typeset(), t2 = make_typeset();
  typeset_set_bit(t1, TYPE_INTEGER);
  typeset_set_bit(t1, TYPE_FLOAT);
  typeset_set_bit(t2, TYPE_FLOAT);
  typeset_set_bit(t2, TYPE_STRING);
  auto types = [](const Cell& ts) {
    std::vector<uint32_t> out;
    for (uint32_t t : {TYPE_INTEGER, TYPE_FLOAT, TYPE_STRING})
      if (typeset_bit(ts, t)) out.push_back(t);
    return out;
  };
  // Typesets give the same results as bitsets for the four set operations, checked over three
  // member types.
  EXPECT_EQ(types(call(NATIVE_union, {t1, t2})),
            (std::vector<uint32_t>{TYPE_INTEGER, TYPE_FLOAT, TYPE_STRING}));
  EXPECT_EQ(types(call(NATIVE_intersect, {t1, t2})), (std::vector<uint32_t>{TYPE_FLOAT}));
  EXPECT_EQ(types(call(NATIVE_difference, {t1, t2})),
            (std::vector<uint32_t>{TYPE_INTEGER, TYPE_STRING}));
  EXPECT_EQ(types(call(NATIVE_exclude, {t1, t2})), (std::vector<uint32_t>{TYPE_INTEGER}));
  // A typeset and a bitset cannot be combined: the bitset passes the type check and is rejected as
  // a value.
  EXPECT_EQ(call_error(NATIVE_union, {t1, ab}), Err::script_expect_val);
}

// The spec blocks that help reads: a doc string first, then each argument with a type block and a
// doc string, each refinement with a doc string; every item of the doc table is used.
TEST_F(NativesTest, EverySpecBlockIsDocumentedAndTyped) {
  // Builds the spec blocks that spec_block and action_spec_block answer, so it must run before
  // they are read.
  natives::define_words();
  std::vector<std::string_view> seen;
  // Each item is a word or lit-word followed by a type block and a doc string, or a refinement
  // followed by a doc string only. Items are counted and must equal the non-empty entries of the
  // word's doc table.
  auto check_block = [&](std::string_view word, NodeId node, const char* what) {
    SCOPED_TRACE(std::string(what) + " " + std::string(word));
    ASSERT_NE(node, 0u);
    const DocEntry* doc = natives::doc_of(word);
    ASSERT_NE(doc, nullptr);
    seen.push_back(word);
    const Cell* c = block::head_of(block::value_of(node));
    const uint32_t n = block::length(block::value_of(node));
    ASSERT_GT(n, 0u);
    EXPECT_TRUE(c[0].is(TYPE_STRING));
    size_t items = 0;
    for (uint32_t i = 1; i < n; ++i) {
      const bool refinement = c[i].is(TYPE_REFINEMENT);
      ASSERT_TRUE(refinement || c[i].is(TYPE_WORD) || c[i].is(TYPE_LIT_WORD)) << "at " << i;
      ++items;
      const std::string name = std::string(symbol::name(c[i].word_symbol()));
      if (!refinement) {
        ASSERT_TRUE(i + 1 < n && c[i + 1].is(TYPE_BLOCK)) << name << " has no type block";
        ++i;
      }
      EXPECT_TRUE(i + 1 < n && c[i + 1].is(TYPE_STRING)) << name << " has no doc string";
      ++i;
    }
    // Empty entries in doc->items are not counted, so a table may hold blanks that match no spec
    // item.
    EXPECT_EQ(items, static_cast<size_t>(std::count_if(doc->items.begin(), doc->items.end(),
                                                       [](std::string_view s) { return !s.empty(); })));
  };
  for (uint32_t index = 1; index <= kNativeCount; ++index)
    check_block(natives::spec(index).word, natives::spec_block(index), "native");
  // Action slots whose word is empty have no spec block and are skipped.
  for (int slot = 1; slot <= kActionCount; ++slot) {
    const auto a = static_cast<ActionIndex>(slot);
    if (action_word(a).empty()) continue;
    check_block(action_word(a), natives::action_spec_block(static_cast<uint32_t>(slot)), "action");
  }
  std::vector<std::string_view> documented = natives::doc_words();
  std::sort(seen.begin(), seen.end());
  std::sort(documented.begin(), documented.end());
  // The sorted words checked must equal the sorted documented words exactly. A doc entry never
  // used, or a word checked twice, makes the lists differ.
  EXPECT_EQ(seen, documented);
}

}  // namespace
}  // namespace zem
