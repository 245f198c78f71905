// bitset! values: make and to from every spec form, molds, membership through pick and find,
// the changing actions on ordinary and complemented sets, and the set operations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datatypes/bitset.h"
#include "datatypes/char.h"
#include "datatypes/symbol.h"
#include "datatypes/unset_none_logic.h"
#include "datatypes/series.h"
#include "runtime/ownership.h"
#include "runtime/wiring.h"
#include "tests/unit/memory_fixture.h"
#include "tests/unit/support_values.h"
#include "tests/unit/value_cells.h"

namespace zem {
namespace {

using test::Frame;
using test::int_cell;
using test::raised;

using test::binary_cell;
using test::string_cell;
// Shorthands so that spec blocks below read close to their script form, e.g. block({word("not"),
// string_cell(U"A")}) for [not "A"].
Cell word(const char* name) { return test::word_cell(name); }
Cell block(std::initializer_list<Cell> cells) { return test::block_of(cells); }

// Each test starts the runtime only as far as the words layer, which is enough for the bitset
// actions and their error words.
class BitsetValues : public testing::MemoryTest {
 protected:
  void SetUp() override {
    init_through(StartLayer::words);
  }

  // make and to run the action with bitset! as the datatype argument and check the answer is a
  // bitset; pick and find turn the answered logic into a bool.
  static Cell make(const Cell& spec) { return Frame(ActionIndex::make, {datatype_cell(TYPE_BITSET), spec}).run(TYPE_BITSET); }
  static Cell to(const Cell& spec) { return Frame(ActionIndex::to, {datatype_cell(TYPE_BITSET), spec}).run(TYPE_BITSET); }
  static bool pick(const Cell& bits, const Cell& value) { return logic_flag(Frame(ActionIndex::pick, {bits, value}).run()); }
  static bool find(const Cell& bits, const Cell& value) { return logic_flag(Frame(ActionIndex::find, {bits, value}).run()); }
  static std::string mold(const Cell& bits) { return test::mold_text(bits); }
  static int32_t length(const Cell& bits) { return Frame(ActionIndex::length_q, {bits}).run().int_value(); }
};

TEST_F(BitsetValues, MakeFromEverySpec) {
  // "A" is 65: byte 65 / 8 = 8, bit 65 % 8 = 1 counted from the high bit, so mask 0x40 in the
  // ninth byte.
  EXPECT_EQ(mold(make(string_cell(U"A"))), "make bitset! #{000000000000000040}");
  Cell not_a = make(block({word("not"), string_cell(U"A")}));
  EXPECT_EQ(mold(not_a), "make bitset! [not #{000000000000000040}]");
  // A complemented set keeps its bytes inverted: every byte 0xFF except byte 8, which is ~0x40 =
  // 0xBF.
  BitsView b = bitset_bits(not_a);
  ASSERT_EQ(b.length, 9u);
  EXPECT_EQ(b.bytes[0], 0xFF);
  EXPECT_EQ(b.bytes[8], 0xBF);

  // A size is rounded up to whole bytes (9 bits become 16); a decimal is cut to its whole part
  // (8.9 gives 8).
  EXPECT_EQ(length(make(int_cell(9))), 16);
  EXPECT_EQ(length(make(int_cell(0))), 0);
  EXPECT_EQ(length(make(test::float_cell(8.9))), 8);
  EXPECT_EQ(mold(make(binary_cell({0x0F, 0x80}))), "make bitset! #{0F80}");
  Cell not_bin = make(block({word("not"), binary_cell({0x0F})}));
  EXPECT_EQ(mold(not_bin), "make bitset! [not #{0F}]");
  EXPECT_TRUE(pick(not_bin, int_cell(0)));   // the binary names the bits that are not members
  EXPECT_FALSE(pick(not_bin, int_cell(4)));
  EXPECT_TRUE(pick(not_bin, int_cell(800)));

  // A range char - char takes both ends; 100 is 'd', so 'd' is a member. Bit 100 lies in byte 12,
  // so 13 bytes give length 104.
  Cell range = make(block({make_char('a'), word("-"), make_char('c'), int_cell(100)}));
  for (char32_t c : std::u32string_view(U"abc")) EXPECT_TRUE(pick(range, make_char(c)));
  EXPECT_TRUE(pick(range, int_cell(100)));
  EXPECT_TRUE(pick(range, make_char('d')));  // 100
  EXPECT_FALSE(pick(range, make_char('e')));
  EXPECT_FALSE(pick(range, int_cell(96)));
  EXPECT_EQ(length(range), 104);

  // make from a bitset answers a separate series with equal bits.
  Cell copy = make(range);
  EXPECT_NE(copy.node(), range.node());
  EXPECT_EQ(mold(copy), mold(range));
  Cell not_range = make(block({word("not"), make_char('a'), word("-"), make_char('c')}));
  EXPECT_FALSE(pick(not_range, make_char('c')));
  EXPECT_TRUE(pick(not_range, make_char('d')));
  // 100000 is far past the stored bytes, yet a member because the set is complemented.
  EXPECT_TRUE(pick(not_range, int_cell(100000)));
}

TEST_F(BitsetValues, SpecErrors) {
  EXPECT_EQ(raised([] { make(int_cell(-1)); }), Err::script_out_of_range);
  // to refuses an integer size that make accepts.
  EXPECT_EQ(raised([] { to(int_cell(8)); }), Err::script_bad_to_arg);
  // A reversed range and a range missing its end are both past-end errors; a range from a char to
  // an integer is an invalid argument.
  EXPECT_EQ(raised([] { make(block({make_char('c'), word("-"), make_char('a')})); }), Err::script_past_end);
  EXPECT_EQ(raised([] { make(block({make_char('a'), word("-")})); }), Err::script_past_end);
  EXPECT_EQ(raised([] { make(block({make_char('a'), word("-"), int_cell(100)})); }), Err::script_invalid_arg);
  EXPECT_EQ(raised([] { make(block({int_cell(-3)})); }), Err::script_out_of_range);
  EXPECT_EQ(raised([] { make(make_none()); }), Err::script_bad_make_arg);
  EXPECT_EQ(raised([] { to(make_none()); }), Err::script_bad_to_arg);
  Cell b = make(string_cell(U"a"));
  EXPECT_EQ(raised([&] { Frame(ActionIndex::append, {b, make_none()}).run(); }), Err::script_invalid_arg);
  // remove on a bitset needs /part, so the call without refinements lacks an argument.
  EXPECT_EQ(raised([&] { Frame(ActionIndex::remove, {b}).run(); }), Err::script_missing_arg);
}

TEST_F(BitsetValues, MembershipBeyondTheBytes) {
  Cell plain = make(string_cell(U"a"));
  Cell not_a = make(block({word("not"), string_cell(U"a")}));
  // Bits past the stored bytes are members only of a complemented set.
  EXPECT_FALSE(pick(plain, int_cell(5000)));
  EXPECT_TRUE(pick(not_a, int_cell(5000)));
  EXPECT_TRUE(find(not_a, int_cell(5000)));
  EXPECT_FALSE(find(not_a, make_char('a')));
  EXPECT_FALSE(pick(plain, int_cell(-1)));  // testing a negative number is no error
  // A string is a member when each of its chars is: "aa" passes, "ab" fails on 'b'.
  EXPECT_TRUE(pick(plain, string_cell(U"aa")));
  EXPECT_FALSE(pick(plain, string_cell(U"ab")));
  // A range block is a member when every value in it is; 'a' (97) is outside not_a, so b - z
  // passes and a - z fails.
  EXPECT_TRUE(pick(not_a, block({make_char('b'), word("-"), make_char('z')})));
  EXPECT_FALSE(pick(not_a, block({make_char('a'), word("-"), make_char('z')})));
  EXPECT_TRUE(pick(not_a, block({int_cell(98), word("-"), int_cell(70000)})));  // past the bytes
  // Mixing a char and an integer in a range fails here as it does in make.
  EXPECT_EQ(raised([&] { pick(not_a, block({make_char('b'), word("-"), int_cell(200)})); }),
            Err::script_invalid_arg);
}

TEST_F(BitsetValues, ChangingActions) {
  // Appending a bit beyond a complemented set's bytes changes nothing: it is a member already.
  Cell not_a = make(block({word("not"), string_cell(U"a")}));
  Frame(ActionIndex::append, {not_a, int_cell(5000)}).run();
  // The length stays 104 because 'a' (97) already needed 13 bytes.
  EXPECT_EQ(length(not_a), 104);

  Cell plain = make(string_cell(U"a"));
  Frame(ActionIndex::append, {plain, string_cell(U"\u20AC")}).run();  // grows to hold U+20AC
  // U+20AC is 8364: 8364 / 8 + 1 = 1046 bytes, length 8368.
  EXPECT_EQ(length(plain), (0x20AC / 8 + 1) * 8);
  EXPECT_TRUE(pick(plain, make_char(0x20AC)));
  EXPECT_TRUE(pick(plain, make_char('a')));

  // poke with 0 clears the bit; with true it sets it.
  Frame poke(ActionIndex::poke, {plain, make_char('a'), int_cell(0)});
  poke.run();
  EXPECT_FALSE(pick(plain, make_char('a')));
  Frame(ActionIndex::poke, {plain, make_char('z'), make_logic(true)}).run();
  EXPECT_TRUE(pick(plain, make_char('z')));

  // remove/part takes the named bits out, complemented or not.
  Frame remove(ActionIndex::remove, {not_a, make_char('b')});
  // Refinement index 1 followed by -1; the count of 2 takes in both entries.
  int32_t refs[2] = {1, -1};
  remove.call.refinements = refs;
  remove.call.refinement_count = 2;
  remove.run();
  EXPECT_FALSE(pick(not_a, make_char('b')));
  EXPECT_TRUE(pick(not_a, make_char('c')));
  Frame remove_far(ActionIndex::remove, {not_a, int_cell(300)});
  remove_far.call.refinements = refs;
  remove_far.call.refinement_count = 2;
  remove_far.run();  // beyond the bytes: the set grows to store it
  EXPECT_FALSE(pick(not_a, int_cell(300)));
  EXPECT_TRUE(pick(not_a, int_cell(301)));

  // clear leaves the empty set.
  Frame(ActionIndex::clear, {not_a}).run();
  EXPECT_FALSE(pick(not_a, make_char('c')));
  EXPECT_FALSE(pick(not_a, int_cell(100000)));
  EXPECT_EQ(mold(not_a).find("not"), std::string::npos);
}

TEST_F(BitsetValues, ComplementAndSetOperations) {
  Cell a = make(string_cell(U"a"));
  // complement answers a new set and leaves a as it was; negate gives the same result.
  Cell not_a = Frame(ActionIndex::complement, {a}).run();
  EXPECT_FALSE(pick(not_a, make_char('a')));
  EXPECT_TRUE(pick(not_a, make_char('b')));
  EXPECT_TRUE(pick(not_a, int_cell(1000000)));
  EXPECT_TRUE(pick(a, make_char('a')));  // the original is untouched
  EXPECT_EQ(mold(Frame(ActionIndex::negate, {a}).run()), mold(not_a));

  Cell not_b = make(block({word("not"), string_cell(U"b")}));
  // and of two complements is the complement of the union, so only a and b drop out.
  Cell both = Frame(ActionIndex::and_t, {not_a, not_b}).run();  // neither a nor b
  EXPECT_FALSE(pick(both, make_char('a')));
  EXPECT_FALSE(pick(both, make_char('b')));
  EXPECT_TRUE(pick(both, make_char('c')));
  EXPECT_TRUE(pick(both, int_cell(1000)));
  // Each char is missing from at most one of the two, so their or holds everything.
  Cell either = Frame(ActionIndex::or_t, {not_a, not_b}).run();  // everything
  EXPECT_TRUE(pick(either, make_char('a')));
  EXPECT_TRUE(pick(either, int_cell(1000)));
  // Traced: 'a' is in both sets, so out; 'b' is in neither, so out; 'c' is only in not_b, so in.
  Cell x = Frame(ActionIndex::xor_t, {a, not_b}).run();  // a and b in, and nothing else but beyond
  EXPECT_FALSE(pick(x, make_char('a')));
  EXPECT_FALSE(pick(x, make_char('b')));
  EXPECT_TRUE(pick(x, make_char('c')));
  EXPECT_EQ(raised([&] { Frame(ActionIndex::or_t, {a, int_cell(1)}).run(); }), Err::script_invalid_type);
}

TEST_F(BitsetValues, CompareAndForm) {
  CompareHandler cmp = compare_handler(TYPE_BITSET);
  Cell a = make(string_cell(U"a")), a2 = make(string_cell(U"a")), short_one = make(string_cell(U"A"));
  // Equal bits compare as equal, but COMP_SAME answers 0 only for the one value and 1 for two
  // distinct series.
  EXPECT_EQ(cmp(a, a2, COMP_EQUAL), 0);
  EXPECT_EQ(cmp(a, a2, COMP_SAME), 1);
  EXPECT_EQ(cmp(a, a, COMP_SAME), 0);
  // The nine-byte set of "A" orders before the thirteen-byte set of "a".
  EXPECT_EQ(cmp(short_one, a, COMP_LESSER), -1);
  EXPECT_EQ(cmp(a, int_cell(1), COMP_EQUAL), kCannotCompare);

  StdStringOut out;
  Cell part = int_cell(20);
  // With a budget of 20 only three of the thirteen bytes are written before the text is closed,
  // and the handler answers -2.
  int32_t left = form_handler(TYPE_BITSET)(a, out, &part, 20);
  EXPECT_EQ(out.text(), "make bitset! #{000000}");  // stops once the budget is spent
  EXPECT_EQ(left, -2);
}

TEST_F(BitsetValues, ChangesReportToTheOwner) {
  // seen is static so the capture-free lambda can reach it; cleared first because the static
  // outlives each run.
  static std::vector<std::string> seen;
  seen.clear();
  ownership::init();
  wiring.deep_change = [](const Cell&, const Cell&, const Cell&, ownership::Change action, const Cell*,
                         int32_t, int32_t) { seen.emplace_back(ownership::change_word(action)); };
  Cell a = make(string_cell(U"a"));
  Cell owner{TYPE_OBJECT, 0, 0, 1};  // an object with a change record
  ownership::set_owner(a, owner, word("field"));
  Frame(ActionIndex::append, {a, make_char('b')}).run();
  Frame(ActionIndex::poke, {a, make_char('b'), make_logic(false)}).run();
  Frame(ActionIndex::clear, {a}).run();
  // Every change is reported twice, once by its verb before and once in the past form after.
  const std::vector<std::string> want = {"append", "appended", "poke", "poked", "clear", "cleared"};
  EXPECT_EQ(seen, want);
  EXPECT_EQ(Frame(ActionIndex::reflect, {a, word("owned")}).run().object_record(), 1u);  // the owner
  // Resetting the hook keeps later tests from calling into this lambda.
  wiring.deep_change = nullptr;
}

TEST_F(BitsetValues, PathAccess) {
  Cell a = make(string_cell(U"a"));
  PathStep step;
  step.value = &a;
  Cell elem = make_char('a');
  step.element = &elem;
  // With no set_value the step reads membership of the element.
  EXPECT_TRUE(logic_flag(*path_handler(TYPE_BITSET)(step)));
  Cell f = make_logic(false);
  step.set_value = &f;
  path_handler(TYPE_BITSET)(step);
  EXPECT_FALSE(pick(a, make_char('a')));
  Cell bad = make_none();
  step.element = &bad;
  // set_value is still set here, so a none element fails as a set with an invalid type.
  EXPECT_EQ(raised([&] { path_handler(TYPE_BITSET)(step); }), Err::script_invalid_type);
}

}  // namespace
}  // namespace zem
