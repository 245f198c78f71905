// The series! actions over text (1-, 2- and 4-byte units) and the hash! index upkeep of the block
// handlers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/char.h"
#include "datatypes/series.h"
#include "datatypes/string_storage.h"
#include "datatypes/hash.h"
#include "datatypes/random.h"
#include "tests/unit/memory_fixture.h"
#include "tests/unit/support_series.h"
#include "tests/unit/support_values.h"

namespace zem {
namespace {

using test::ActCall;
using test::int_cell;
using test::raised;
using A = ActionIndex;
using R = test::Refinement;

Cell char_cell(uint32_t cp) { return make_char(cp); }

// Fixture for the text tests: it starts the runtime through the datatypes layer and makes sure
// integer handlers exist, since the actions take int_cell indexes and counts.
class SeriesText : public testing::MemoryTest {
 protected:
  void SetUp() override {
    init_through(StartLayer::datatypes);
    test::ensure_integer_handlers();
  }
  // The cell comes by value, so resetting the head to 0 changes only this copy, and the whole
  // string is converted whatever head the caller left.
  static std::string text(Cell s) {
    s.set_head_index(0);
    return str::to_std_string(s);
  }
  // Bytes per code point in the node's buffer; these tests expect 1, 2 or 4.
  static uint32_t unit(const Cell& s) { return series_buffer(s.node())->unit(); }
  // Returns a copy at another head. It shares the node with the original, so an action on the copy
  // changes the text that the original reads.
  static Cell at(Cell s, uint32_t head) {
    s.set_head_index(head);
    return s;
  }
};

// Pick at head 1 with index 1 answers 'b', so the index counts from the head, starting at 1.
TEST_F(SeriesText, PickPokeAndUnits) {
  Cell s = str::make_from_c_text("abc");
  Cell c = ActCall(A::pick, {at(s, 1), int_cell(1)}).run(TYPE_SERIES);
  EXPECT_TRUE(c.is(TYPE_CHAR));
  EXPECT_EQ(c.char_value(), uint32_t('b'));
  // Index 1 from head 0 is 'a'; its replacement, 0xE9, still fits in a one-byte unit.
  ActCall(A::poke, {s, int_cell(1), char_cell(0xE9)}).run(TYPE_SERIES);
  EXPECT_EQ(unit(s), 1u);  // a write keeps unit 1 up to 0xFF
  // 0x263A is above 0xFF, so the whole buffer widens to 2-byte units and the é written before
  // keeps its value.
  ActCall(A::poke, {s, int_cell(3), char_cell(0x263A)}).run(TYPE_SERIES);
  EXPECT_EQ(unit(s), 2u);
  EXPECT_EQ(text(s), "\u00e9b\u263A");
  // A code point above 0xFFFF widens the buffer again, to 4-byte units.
  ActCall(A::poke, {s, int_cell(2), char_cell(0x1F600)}).run(TYPE_SERIES);
  EXPECT_EQ(unit(s), 4u);
  EXPECT_EQ(text(s), "\u00e9\U0001F600\u263A");
  // Only a char! can be poked into text, and index 4 is past the three code points.
  EXPECT_EQ(raised([&] { ActCall(A::poke, {s, int_cell(1), int_cell(65)}).run(TYPE_SERIES); }),
            Err::script_invalid_arg);
  EXPECT_EQ(raised([&] { ActCall(A::poke, {s, int_cell(4), char_cell('x')}).run(TYPE_SERIES); }),
            Err::script_out_of_range);
}

// Each case builds a fresh string, so the 1-, 2- and 4-byte widths are all covered. For example,
// reverse/part 2 at head 1 of "a😀bc" reverses "😀b", giving "ab😀c".
TEST_F(SeriesText, StructuralActionsOnEveryUnitSize) {
  struct Case {
    const char* start;
    uint32_t head;
    A action;
    std::vector<R> refs;
    const char* result;  // UTF-8 of a string result, "" to skip
    const char* after;
  };
  const Case cases[] = {
      {"abcd", 0, A::take, {R{TAKE_PART, {int_cell(2)}}, R{TAKE_LAST, {}}}, "cd", "ab"},
      {"a\u263Ab", 0, A::take, {R{TAKE_PART, {int_cell(2)}}}, "a\u263A", "b"},
      {"a\u263Ab", 0, A::reverse, {}, "", "b\u263Aa"},
      {"a\U0001F600bc", 1, A::reverse, {R{REVERSE_PART, {int_cell(2)}}}, "", "ab\U0001F600c"},
      {"abcdef", 1, A::remove, {R{REMOVE_PART, {int_cell(3)}}}, "", "aef"},
      {"ab\u263Acd", 1, A::copy, {R{COPY_PART, {int_cell(3)}}}, "b\u263Ac", "ab\u263Acd"},
      {"ab\u263Acd", 2, A::clear, {}, "", "ab"},
  };
  for (const Case& c : cases) {
    Cell s = str::make_from_utf8(c.start);
    // The action gets a copy at c.head, but text(s) reads from index 0, so the check also covers
    // the cells before the head.
    Cell r = ActCall(c.action, {at(s, c.head)}, c.refs).run(TYPE_SERIES);
    if (*c.result) {
      EXPECT_EQ(str::to_std_string(r), c.result) << c.start;
    }
    EXPECT_EQ(text(s), c.after) << c.start;
  }
}

// move/part 2 takes "ab" from a's head and inserts it at t's head 1, which leaves "c" and "xab☺".
TEST_F(SeriesText, MoveBetweenStringsOfDifferentUnits) {
  Cell a = str::make_from_c_text("abc");
  Cell t = str::make_from_utf8("x\u263A");
  ActCall(A::move, {a, at(t, 1)}, {R{MOVE_PART, {int_cell(2)}}}).run(TYPE_SERIES);
  EXPECT_EQ(text(a), "c");
  EXPECT_EQ(text(t), "xab\u263A");
  Cell u = str::make_from_utf8("\U0001F600z");
  Cell v = str::make_from_c_text("q");
  // Without /part one code point moves, in front of 'q'. This turns the 1-byte string into 4-byte
  // units.
  ActCall(A::move, {u, v}).run(TYPE_SERIES);
  EXPECT_EQ(text(u), "z");
  EXPECT_EQ(text(v), "\U0001F600q");
  EXPECT_EQ(unit(v), 4u);
  Cell blk = test::block_of("[1]");
  EXPECT_EQ(raised([&] { ActCall(A::move, {u, blk}).run(TYPE_SERIES); }), Err::script_move_bad);
}

// The shuffle runs in place. Sorting the code points afterwards compares them as a multiset,
// whatever order the shuffle made.
TEST_F(SeriesText, RandomShuffleKeepsEveryCodePoint) {
  Cell s = str::make_from_utf8("abcdefgh\u263A");
  ActCall(A::random, {s}, {}, 3).run(TYPE_SERIES);
  std::u32string got;
  // code_point_at reads one code point per index, so the loop works whatever the unit width.
  for (uint32_t i = 0; i < str::count_from_head(s); i++) got.push_back(str::code_point_at(s, i));
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, U"abcdefgh\u263A");
  Cell one = ActCall(A::random, {s}, {R{RANDOM_ONLY, {}}}, 3).run(TYPE_SERIES);
  EXPECT_TRUE(one.is(TYPE_CHAR));
  EXPECT_TRUE(ActCall(A::random, {str::make_string()}, {R{RANDOM_ONLY, {}}}, 3).run(TYPE_SERIES).is(TYPE_NONE));
}

// hash! index upkeep: after every block handler that moves, removes or inserts cells, the index
// finds each value where a scan of the cells does.
class HashUpkeep : public SeriesText {
 protected:
  // Builds the cells as a block, retypes them as hash!, then builds the index over them.
  static Cell hash_of(const char* source) {
    Cell h = test::block_of(source);
    h.set_type(TYPE_HASH);
    hashes::new_index(h);
    return h;
  }
  // For each value from 0 to 10, a linear scan finds its first index, or -1 when it is absent. The
  // index lookup from head 0 must answer the same, which checks both removed values and first
  // occurrences.
  static void expect_index_agrees(const Cell& h, const char* what) {
    Cell from_start = at(h, 0);
    const uint32_t length = block::buffer_length(h.node());
    for (int32_t v = 0; v <= 10; v++) {
      int32_t scanned = -1;
      for (uint32_t i = 0; i < length && scanned < 0; i++)
        if (block::cell_compare(*block::cell_at_index(h, i), int_cell(v), COMP_EQUAL) == 0) scanned = int32_t(i);
      EXPECT_EQ(hashes::find(from_start, int_cell(v), COMP_EQUAL), scanned) << what << ": value " << v;
    }
  }
};

// Each case starts from a fresh [4 3 2 1], with the hash at c.head as the first argument. For
// example, poke 2 5 at head 0 gives [4 5 2 1].
TEST_F(HashUpkeep, EveryCellChangeReachesTheIndex) {
  struct Case {
    const char* what;
    A action;
    uint32_t head;
    std::vector<Cell> args;
    std::vector<R> refs;
  };
  const Case cases[] = {
      {"append", A::append, 0, {int_cell(9)}, {}},
      {"insert", A::insert, 1, {test::block_of("[7 8]")}, {}},
      {"change/part", A::change, 1, {int_cell(9)}, {R{INSERT_PART, {int_cell(2)}}}},
      {"remove", A::remove, 1, {}, {}},
      {"clear", A::clear, 2, {}, {}},
      {"poke", A::poke, 0, {int_cell(2), int_cell(5)}, {}},
      {"take/part", A::take, 0, {}, {R{TAKE_PART, {int_cell(2)}}}},
      {"reverse", A::reverse, 0, {}, {}},
      {"sort", A::sort, 0, {}, {}},
      {"trim", A::trim, 0, {}, {}},
      {"put", A::put, 0, {int_cell(3), int_cell(0)}, {}},
  };
  for (const Case& c : cases) {
    Cell h = hash_of("[4 3 2 1]");
    std::vector<Cell> args{at(h, c.head)};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The hash runs through the block handlers, so each of them has to keep the index up to date
    // itself.
    ActCall(c.action, args, c.refs).run(TYPE_BLOCK);
    expect_index_agrees(h, c.what);
  }
  // Source and target share one node, so the index has to follow both the removal of [1 2] and its
  // insertion before 4.
  Cell h = hash_of("[1 2 3 4]");
  ActCall(A::move, {h, at(h, 3)}, {R{MOVE_PART, {int_cell(2)}}}).run(TYPE_BLOCK);
  EXPECT_EQ(test::mold_text(h), "make hash! [3 1 2 4]");
  expect_index_agrees(h, "move/part");
}

}  // namespace
}  // namespace zem
