// The block! and series! actions through their handlers, as tables of molded results.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/string_storage.h"
#include "datatypes/unset_none_logic.h"
#include "runtime/casefold.h"
#include "runtime/sort.h"
#include "tests/unit/memory_fixture.h"
#include "tests/unit/support_series.h"
#include "tests/unit/support_values.h"

namespace zem {
namespace {

using test::ActCall;
using test::block_of;
using test::int_cell;
using test::mold_text;
using test::raised;
using A = ActionIndex;

// Each test starts from memory brought up through the datatypes layer, with the integer handlers
// registered, so the action handlers can take and return integer cells.
class BlockActions : public testing::MemoryTest {
 protected:
  void SetUp() override {
    init_through(StartLayer::datatypes);
    test::ensure_integer_handlers();
  }
  // Takes the block by value, so moving the head changes only this copy while the node and cells
  // stay shared; a test can hand an action any position and still check the whole block
  // afterwards.
  static Cell at(Cell b, uint32_t head) {
    b.set_head_index(head);
    return b;
  }
  // Molds the whole block (from its first cell) and, separately, the result.
  static std::string whole(Cell b) {
    // Resetting the copy's head to 0 makes the mold show every cell, whatever position the caller
    // or the action left behind.
    b.set_head_index(0);
    return mold_text(b);
  }
};

// In the source text, a cell written after ~ carries a line break. As the rows show, a break on
// the first cell also puts the closing bracket on its own line and indents the contents by four
// spaces per nesting level, while a break on a later cell adds no indent.
TEST_F(BlockActions, MoldAndFormWithNewLinesIndentationAndCycles) {
  struct Case {
    const char* block;
    MoldFlags flags;
    const char* molded;
  };
  const Case cases[] = {
      {"[1 2 3]", {}, "[1 2 3]"},
      {"[]", {}, "[]"},
      {"[~1 2]", {}, "[\n    1 2\n]"},
      {"[1 ~2 3]", {}, "[1\n2 3]"},
      {"[~1 [~2 3] 4]", {}, "[\n    1 [\n        2 3\n    ] 4\n]"},
      {"[1 [2 [3]] none]", {}, "[1 [2 [3]] none]"},
      {"[~1 ~2]", {true, false, true}, "1 2"},                // only + flat: no brackets, no breaks
      {"[~1 ~2]", {true, false, false}, "1\n2"},  // only: no break before the first
      {"[~1 ~2]", {false, false, true}, "[1 2]"},
  };
  // The source text is streamed on failure so the failing row is named.
  for (const Case& c : cases) EXPECT_EQ(mold_text(block_of(c.block), c.flags), c.molded) << c.block;

  Cell b = block_of("[1 2]");
  // Appending the block to itself makes a cycle; the mold prints the revisit as [...] and form
  // prints it as ... instead of recursing.
  block::append_cell(b, b);
  EXPECT_EQ(mold_text(b), "[1 2 [...]]");
  EXPECT_EQ(test::form_text(b), "1 2 ...");
  // Form flattens nested blocks into space-separated values; the empty inner block adds nothing
  // but its separator, so two spaces stand between 3 and 4.
  EXPECT_EQ(test::form_text(block_of("[1 [2 3] [] 4]")), "1 2 3  4");
  // The third argument receives the budget left after molding: starting from kNoLimit it loses one
  // unit per output character, and "[\n    1 22\n]" is 12 characters long.
  int32_t left = 0;
  mold_text(block_of("[~1 22]"), {}, &left);
  EXPECT_EQ(left, kNoLimit - static_cast<int32_t>(std::string("[\n    1 22\n]").size()));
}

// Each row runs one action on [1 2 3] from the given head and checks where the result's head
// lands. At and skip clamp to 0 and to the tail (3): at from head 2 with -1 gives 1, and skip from
// head 0 by 9 gives 3. Next at the tail and back at the head stay put.
TEST_F(BlockActions, PositioningClampsAndQueries) {
  struct Case {
    A action;
    uint32_t head;
    int32_t arg;
    uint32_t index;  // head index of the result
  };
  const Case cases[] = {
      {A::at, 0, 0, 0},  {A::at, 0, 1, 0},   {A::at, 0, 10, 3}, {A::at, 2, -1, 1},
      {A::at, 1, -5, 0}, {A::skip, 0, -5, 0}, {A::skip, 1, 1, 2}, {A::skip, 0, 9, 3},
      {A::next, 3, 0, 3}, {A::next, 1, 0, 2}, {A::back, 0, 0, 0}, {A::back, 2, 0, 1},
      {A::head, 2, 0, 0}, {A::tail, 0, 0, 3},
  };
  Cell b = block_of("[1 2 3]");
  for (const Case& c : cases) {
    // Every row passes its integer argument, which is 0 for next, back, head and tail.
    ActCall call(c.action, {at(b, c.head), int_cell(c.arg)});
    EXPECT_EQ(call.run().head_index(), c.index) << static_cast<int>(c.action) << " " << c.head << " " << c.arg;
  }
  // A none position argument is rejected with invalid_arg.
  EXPECT_EQ(raised([&] { ActCall(A::at, {b, shared_cells.none}).run(); }), Err::script_invalid_arg);
  // A head beyond a shrunken buffer: length? 0 (head moved to the tail), index? the old head + 1.
  Cell s = at(block_of("[1 2 3 4 5]"), 4);
  // Truncating to 2 cells leaves the head at 4, past the tail.
  block::truncate_at(s.node(), 2);
  // index? reports the old head 4 as the 1-based 5.
  EXPECT_EQ(ActCall(A::index_q, {s}).run().int_value(), 5);
  EXPECT_EQ(ActCall(A::length_q, {s}).run().int_value(), 0);
  EXPECT_TRUE(logic_flag(ActCall(A::tail_q, {s}).run()));
  // head? is false because the head index is not 0, even though the series is empty from here.
  EXPECT_FALSE(logic_flag(ActCall(A::head_q, {s}).run()));
}

// Picks count from the head, 1-based: from head 0, 1 gives 1 and 3 gives 3, while 0 and 4 give
// none. From head 1, -1 reaches the cell before the head, and -2 would fall before index 0, so it
// gives none.
TEST_F(BlockActions, PickAndPoke) {
  Cell b = block_of("[1 2 3]");
  struct Case {
    uint32_t head;
    int32_t n;
    int32_t expect;  // -1: none
  };
  const Case picks[] = {{0, 0, -1}, {0, 1, 1}, {0, 3, 3}, {0, 4, -1}, {1, -1, 1}, {1, -2, -1}, {2, 1, 3}};
  for (const Case& c : picks) {
    Cell r = ActCall(A::pick, {at(b, c.head), int_cell(c.n)}).run();
    if (c.expect < 0)
      EXPECT_TRUE(r.is(TYPE_NONE)) << c.head << " " << c.n;
    else
      EXPECT_EQ(r.int_value(), c.expect) << c.head << " " << c.n;
  }
  // Poke at head 1 with index 2 writes cell 1+2-1 = 2 and returns the written value.
  EXPECT_EQ(ActCall(A::poke, {at(b, 1), int_cell(2), int_cell(9)}).run().int_value(), 9);
  EXPECT_EQ(whole(b), "[1 2 9]");
  // Where pick answers none, poke raises out_of_range: 0, 3 (cell 3, past three cells) and -2
  // (before the first cell).
  for (int32_t n : {0, 3, -2})
    EXPECT_EQ(raised([&] { ActCall(A::poke, {at(b, 1), int_cell(n), int_cell(0)}).run(); }),
              Err::script_out_of_range)
        << n;
}

// Each row builds its block fresh, runs the action at the given head, then checks the molded
// result and the whole block. For example, remove /key 2 drops the key and the cell after it.
// Reverse /skip 2 reverses whole pairs, so [1 2][3 4][5 6] becomes [5 6][3 4][1 2]. Copy /part -2
// from head 2 copies the two cells before the head.
TEST_F(BlockActions, RemoveTakeCopyReverseMove) {
  using R = test::Refinement;
  struct Case {
    const char* block;
    uint32_t head;
    A action;
    std::vector<Cell> args;
    std::vector<R> refs;
    const char* result;  // molded result ("" to skip)
    const char* after;   // the whole block afterwards
  };
  const Case cases[] = {
      {"[1 2 3 4]", 1, A::remove, {}, {}, "[3 4]", "[1 3 4]"},
      {"[1 2 3 4]", 1, A::remove, {}, {R{REMOVE_PART, {int_cell(2)}}}, "[4]", "[1 4]"},
      {"[1 2 3 4]", 1, A::remove, {}, {R{REMOVE_PART, {int_cell(0)}}}, "[2 3 4]", "[1 2 3 4]"},
      {"[1 2 3 4]", 0, A::remove, {}, {R{REMOVE_KEY, {int_cell(2)}}}, "[4]", "[1 4]"},
      {"[1 2 3 4]", 0, A::remove, {}, {R{REMOVE_KEY, {int_cell(7)}}}, "none", "[1 2 3 4]"},
      {"[1 2 3]", 0, A::take, {}, {}, "1", "[2 3]"},
      {"[]", 0, A::take, {}, {}, "none", "[]"},
      {"[1 2 3 4]", 0, A::take, {}, {R{TAKE_PART, {int_cell(2)}}, R{TAKE_LAST, {}}}, "[3 4]", "[1 2]"},
      {"[1 2 3 4]", 2, A::take, {}, {R{TAKE_PART, {int_cell(-1)}}}, "[2]", "[1 3 4]"},
      {"[1 2 3 4]", 2, A::take, {}, {R{TAKE_PART, {int_cell(0)}}}, "[2]", "[1 3 4]"},
      {"[1 2 3 4]", 0, A::take, {}, {R{TAKE_PART, {int_cell(0)}}, R{TAKE_LAST, {}}}, "[]", "[1 2 3 4]"},
      {"[1 2 3 4]", 2, A::copy, {}, {R{COPY_PART, {int_cell(-2)}}}, "[1 2]", "[1 2 3 4]"},
      {"[1 2 3 4]", 1, A::copy, {}, {R{COPY_PART, {int_cell(9)}}}, "[2 3 4]", "[1 2 3 4]"},
      {"[1 2 3 4 5]", 0, A::reverse, {}, {}, "", "[5 4 3 2 1]"},
      {"[1 2 3 4 5]", 1, A::reverse, {}, {R{REVERSE_PART, {int_cell(3)}}}, "", "[1 4 3 2 5]"},
      {"[1 2 3 4 5]", 1, A::reverse, {}, {R{REVERSE_PART, {int_cell(0)}}}, "", "[1 2 3 4 5]"},
      {"[1 2 3 4 5 6]", 0, A::reverse, {}, {R{REVERSE_SKIP, {int_cell(2)}}}, "", "[5 6 3 4 1 2]"},
      {"[1 2 3 4 5]", 0, A::clear, {}, {}, "", "[]"},
      {"[1 2 3 4 5]", 2, A::clear, {}, {}, "", "[1 2]"},
  };
  for (const Case& c : cases) {
    Cell b = block_of(c.block);
    // The positioned block is always the first argument, ahead of the row's own arguments.
    std::vector<Cell> args{at(b, c.head)};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Cell r = ActCall(c.action, args, c.refs).run();
    if (*c.result) {
      EXPECT_EQ(mold_text(r), c.result) << c.block << " action " << static_cast<int>(c.action);
    }
    EXPECT_EQ(whole(b), c.after) << c.block << " action " << static_cast<int>(c.action);
  }
  // Five cells are not a whole number of pairs, so /skip 2 is refused, while /skip 0 is out of
  // range.
  Cell b = block_of("[1 2 3 4 5]");
  EXPECT_EQ(raised([&] {
              ActCall(A::reverse, {b}, {R{REVERSE_SKIP, {int_cell(2)}}}).run();
            }),
            Err::script_invalid_refine_arg);
  EXPECT_EQ(raised([&] {
              ActCall(A::reverse, {b}, {R{REVERSE_SKIP, {int_cell(0)}}}).run();
            }),
            Err::script_out_of_range);
  // A /part given as a position of another block is refused.
  EXPECT_EQ(raised([&] { ActCall(A::remove, {b}, {R{REMOVE_PART, {block_of("[1]")}}}).run(); }),
            Err::script_invalid_refine_arg);
}

// The target names a cell of the original order, and the moved cells end up before it. Moving two
// cells from 0 to 3 puts [1 2] before 4, giving [3 1 2 4 5]; moving from 3 to 0 brings [4 5] to
// the front.
TEST_F(BlockActions, MoveWithinAndBetweenSeries) {
  using R = test::Refinement;
  struct Case {
    uint32_t origin, target;
    int32_t part;
    const char* after;
  };
  const Case within[] = {
      {0, 3, 2, "[3 1 2 4 5]"},   {0, 5, 2, "[3 4 5 1 2]"}, {3, 0, 2, "[4 5 1 2 3]"},
      {0, 1, 2, "[1 2 3 4 5]"},   // onto a position inside the moved range: unchanged
      {0, 0, 1, "[1 2 3 4 5]"},   {1, 4, 1, "[1 3 4 2 5]"}, {0, 4, 2, "[3 4 1 2 5]"},
      {2, 9, 5, "[1 2 3 4 5]"},   // part clamped to the origin's length: the target is the tail
  };
  for (const Case& c : within) {
    Cell b = block_of("[1 2 3 4 5]");
    // Both arguments are positions of the same block, so the move happens inside one buffer.
    ActCall(A::move, {at(b, c.origin), at(b, c.target)}, {R{MOVE_PART, {int_cell(c.part)}}}).run();
    EXPECT_EQ(whole(b), c.after) << c.origin << " -> " << c.target << " /part " << c.part;
  }
  Cell a = block_of("[1 2 3]"), t = block_of("[7 8]");
  // Between two blocks, the part of 5 is clamped to the two cells after head 1 of a. They land at
  // head 1 of t, and the result refers to t's node.
  Cell r = ActCall(A::move, {at(a, 1), at(t, 1)}, {R{MOVE_PART, {int_cell(5)}}}).run();
  EXPECT_EQ(whole(a), "[1]");
  EXPECT_EQ(whole(t), "[7 2 3 8]");
  EXPECT_EQ(r.node(), t.node());
}

// Rows give the head index of the found position, or -1 for none. A block value matches as a run
// of cells unless /only makes it match one nested block. /tail and /match return the position
// after the match, /skip 2 tests only positions 0 and 2, and /part 2 limits the search to the
// first two cells. /reverse searches backwards from the head, so from the tail it still finds 3 at
// 2.
TEST_F(BlockActions, FindAndSelectRefinements) {
  using R = test::Refinement;
  struct Case {
    const char* block;
    uint32_t head;
    Cell value;
    std::vector<R> refs;
    int32_t index;  // head index of the answer, -1 none
  };
  using namespace block;
  const Case cases[] = {
      {"[1 2 3]", 0, block_of("[2 3]"), {}, 1},
      {"[1 2 3]", 0, block_of("[2 3]"), {R{FIND_TAIL, {}}}, 3},
      {"[1 2 1]", 0, int_cell(1), {R{FIND_LAST, {}}}, 2},
      {"[1 2 1]", 0, int_cell(1), {}, 0},
      {"[5 1 6 2]", 0, int_cell(6), {R{FIND_SKIP, {int_cell(2)}}}, 2},
      {"[5 1 6 2]", 0, int_cell(2), {R{FIND_SKIP, {int_cell(2)}}}, -1},
      {"[1 [2] 2]", 0, datatype_cell(TYPE_BLOCK), {}, 1},
      {"[1 #b 2]", 0, datatype_cell(TYPE_BLOCK), {R{FIND_ONLY, {}}}, 1},
      {"[1 [2] 2]", 0, datatype_cell(TYPE_BLOCK), {R{FIND_ONLY, {}}}, -1},
      {"[1 [2 3] 2 3]", 0, block_of("[2 3]"), {R{FIND_ONLY, {}}}, 1},
      {"[1 2 3 1 2]", 3, int_cell(2), {R{FIND_REVERSE, {}}}, 1},
      {"[1 2 3 1 2]", 3, int_cell(1), {R{FIND_REVERSE, {}}}, 0},
      {"[1 2 3 1 2]", 3, block_of("[1 2]"), {R{FIND_REVERSE, {}}}, 0},
      {"[1 2 3]", 0, int_cell(1), {R{FIND_MATCH, {}}}, 1},
      {"[1 2 3]", 0, int_cell(2), {R{FIND_MATCH, {}}}, -1},
      {"[1 2 3]", 0, int_cell(3), {R{FIND_PART, {int_cell(2)}}}, -1},
      {"[1 2 3]", 0, int_cell(2), {R{FIND_PART, {int_cell(2)}}}, 1},
      {"[1 2 3]", 0, int_cell(1), {R{FIND_PART, {int_cell(0)}}}, -1},
      {"[1 2 3 2]", 0, int_cell(2), {R{FIND_PART, {int_cell(3)}}, R{FIND_LAST, {}}}, 1},
      {"[1 2 3]", 3, int_cell(3), {}, -1},
      {"[1 2 3]", 3, int_cell(3), {R{FIND_REVERSE, {}}}, 2},
      {"[1 none 3]", 0, shared_cells.none, {}, 1},
  };
  // Each row positions its block, runs find and checks either none or the head index of the
  // answer.
  for (const Case& c : cases) {
    Cell b = at(block_of(c.block), c.head);
    Cell r = ActCall(A::find, {b, c.value}, c.refs).run();
    if (c.index < 0)
      EXPECT_TRUE(r.is(TYPE_NONE)) << c.block << " " << mold_text(c.value);
    else
      EXPECT_EQ(r.head_index(), static_cast<uint32_t>(c.index)) << c.block << " " << mold_text(c.value);
  }
  Cell b = block_of("[5 1 6 2]");
  // A skip of 0 is out of range, and a part that is a different block is refused.
  EXPECT_EQ(raised([&] { ActCall(A::find, {b, int_cell(1)}, {R{FIND_SKIP, {int_cell(0)}}}).run(); }),
            Err::script_out_of_range);
  EXPECT_EQ(raised([&] { ActCall(A::find, {b, int_cell(1)}, {R{FIND_PART, {block_of("[1]")}}}).run(); }),
            Err::script_invalid_refine_arg);
  // A part given as a position of the same series.
  EXPECT_TRUE(ActCall(A::find, {b, int_cell(6)}, {R{FIND_PART, {at(b, 2)}}}).run().is(TYPE_NONE));
  // Ending the part at 3 instead of 2 takes in the 6 at index 2.
  EXPECT_EQ(ActCall(A::find, {b, int_cell(6)}, {R{FIND_PART, {at(b, 3)}}}).run().head_index(), 2u);

  // Select answers the cell after the match, so after the 6 comes 2. A match at the last cell has
  // nothing after it and gives none. A block value skips its whole run, so [2 3] selects 4, and
  // /last selects after the last 1, giving 8.
  EXPECT_EQ(ActCall(A::select, {block_of("[5 1 6 2]"), int_cell(6)}).run().int_value(), 2);
  EXPECT_TRUE(ActCall(A::select, {block_of("[5]"), int_cell(5)}).run().is(TYPE_NONE));
  EXPECT_EQ(ActCall(A::select, {block_of("[1 2 3 4]"), block_of("[2 3]")}).run().int_value(), 4);
  EXPECT_EQ(ActCall(A::select, {block_of("[1 9 1 8]"), int_cell(1)}, {R{FIND_LAST, {}}}).run().int_value(), 8);
}

// Rows check the whole block and the head index of the result. Append returns the block's head (0)
// whatever position it is given; insert and change return the position after what they wrote.
// Change at 1 with [8 9] overwrites as many cells as the value has, giving [1 8 9 4] and index 3,
// while /part 1 replaces one cell, giving [1 8 9 3 4]. /dup repeats the value, and a /dup or /part
// of 0 writes nothing.
TEST_F(BlockActions, AppendInsertChangePut) {
  using R = test::Refinement;
  using namespace block;
  struct Case {
    const char* block;
    uint32_t head;
    A action;
    Cell value;
    std::vector<R> refs;
    uint32_t result_index;
    const char* after;
  };
  const Case cases[] = {
      {"[1 2]", 1, A::append, int_cell(3), {}, 0, "[1 2 3]"},
      {"[1 2]", 0, A::append, block_of("[3 4]"), {}, 0, "[1 2 3 4]"},
      {"[1 2]", 0, A::append, block_of("[3 4]"), {R{INSERT_ONLY, {}}}, 0, "[1 2 [3 4]]"},
      {"[]", 0, A::append, int_cell(7), {R{INSERT_DUP, {int_cell(3)}}}, 0, "[7 7 7]"},
      {"[]", 0, A::append, block_of("[1 2]"), {R{INSERT_DUP, {int_cell(2)}}}, 0, "[1 2 1 2]"},
      {"[1]", 0, A::append, int_cell(7), {R{INSERT_DUP, {int_cell(0)}}}, 0, "[1]"},
      {"[1]", 0, A::append, block_of("[2 3]"), {R{INSERT_PART, {int_cell(0)}}}, 0, "[1]"},
      {"[]", 0, A::insert, block_of("[1 2 3]"), {R{INSERT_PART, {int_cell(2)}}}, 2, "[1 2]"},
      {"[1 2]", 1, A::insert, int_cell(9), {}, 2, "[1 9 2]"},
      {"[1 2]", 0, A::insert, block_of("[8 9]"), {R{INSERT_PART, {int_cell(-1)}}}, 2, "[8 9 1 2]"},
      {"[1 2 3 4]", 1, A::change, int_cell(9), {}, 2, "[1 9 3 4]"},
      {"[1 2 3 4]", 1, A::change, block_of("[8 9]"), {}, 3, "[1 8 9 4]"},
      {"[1 2 3 4]", 1, A::change, block_of("[8 9]"), {R{INSERT_PART, {int_cell(1)}}}, 3, "[1 8 9 3 4]"},
      {"[1 2 3 4]", 1, A::change, int_cell(0), {R{INSERT_PART, {int_cell(9)}}}, 2, "[1 0]"},
      {"[1 2]", 2, A::change, block_of("[7 8]"), {}, 4, "[1 2 7 8]"},
      {"[1 2 3]", 0, A::change, int_cell(5), {R{INSERT_DUP, {int_cell(2)}}}, 2, "[5 5 3]"},
  };
  for (const Case& c : cases) {
    Cell b = block_of(c.block);
    Cell r = ActCall(c.action, {at(b, c.head), c.value}, c.refs).run();
    EXPECT_EQ(whole(b), c.after) << c.block << " " << static_cast<int>(c.action) << " " << mold_text(c.value);
    EXPECT_EQ(r.head_index(), c.result_index) << c.block << " " << static_cast<int>(c.action);
  }
  // The block's own cells as the value, across a growth of its buffer.
  Cell b = block_of("[1 2 3]");
  // The value is the block itself from head 0, so all three cells [1 2 3] go in before the 2, read
  // from the buffer that grows to take them.
  ActCall(A::insert, {at(b, 1), b}).run();
  EXPECT_EQ(whole(b), "[1 1 2 3 2 3]");
  Cell c = block_of("[1 2 3]");
  // Change with the block itself overwrites from index 1 and extends the block by one cell, giving
  // [1 1 2 3].
  ActCall(A::change, {at(c, 1), c}).run();
  EXPECT_EQ(whole(c), "[1 1 2 3]");

  Cell p = block_of("[1 2]");
  // Put finds the key 1 and overwrites the cell after it, returning the value; a missing key 3
  // appends both key and value.
  EXPECT_EQ(ActCall(A::put, {p, int_cell(1), int_cell(5)}, {}, 1).run().int_value(), 5);
  EXPECT_EQ(whole(p), "[1 5]");
  ActCall(A::put, {p, int_cell(3), int_cell(4)}, {}, 1).run();
  EXPECT_EQ(whole(p), "[1 5 3 4]");
  Cell q = block_of("[1]");
  // A key in the last cell has no value after it, so the value is appended.
  ActCall(A::put, {q, int_cell(1), int_cell(6)}, {}, 1).run();
  EXPECT_EQ(whole(q), "[1 6]");
}

// Sorts run from the head or over /part, and a negative part sorts the cells before the head. With
// /skip 2 the records are pairs ordered by their first cell, and /compare 2 orders them by the
// second cell, so [1 20][2 10] becomes [2 10][1 20]. /all compares whole records. /stable keeps
// records with equal keys in their original order, in both directions.
TEST_F(BlockActions, SortRefinements) {
  using R = test::Refinement;
  using namespace block;
  struct Case {
    const char* block;
    uint32_t head;
    std::vector<R> refs;
    const char* after;
  };
  const Case cases[] = {
      {"[3 1 2]", 0, {}, "[1 2 3]"},
      {"[3 1 2]", 0, {R{SORT_REVERSE, {}}}, "[3 2 1]"},
      {"[9 3 1 2]", 1, {}, "[9 1 2 3]"},
      {"[4 3 1 2]", 0, {R{SORT_PART, {int_cell(2)}}}, "[3 4 1 2]"},
      {"[4 3 1 2]", 2, {R{SORT_PART, {int_cell(-2)}}}, "[3 4 1 2]"},
      {"[2 20 1 10]", 0, {R{SORT_SKIP, {int_cell(2)}}}, "[1 10 2 20]"},
      {"[1 20 2 10]", 0, {R{SORT_SKIP, {int_cell(2)}}, R{SORT_COMPARE, {int_cell(2)}}}, "[2 10 1 20]"},
      {"[1 2 1 1]", 0, {R{SORT_SKIP, {int_cell(2)}}, R{SORT_ALL, {}}}, "[1 1 1 2]"},
      {"[1 9 1 3 0 5]", 0, {R{SORT_SKIP, {int_cell(2)}}, R{SORT_STABLE, {}}}, "[0 5 1 9 1 3]"},
      {"[1 9 1 3 0 5]", 0, {R{SORT_SKIP, {int_cell(2)}}, R{SORT_STABLE, {}}, R{SORT_REVERSE, {}}}, "[1 9 1 3 0 5]"},
      {"[2 none 1]", 0, {}, "[none 1 2]"},  // incomparable: the type ids decide
  };
  for (const Case& c : cases) {
    Cell b = block_of(c.block);
    ActCall(A::sort, {at(b, c.head)}, c.refs, 7).run();
    EXPECT_EQ(whole(b), c.after) << c.block;
  }
  Cell b = block_of("[1 2 3]");
  // A skip that does not divide the three cells, or a skip of 0, is refused. /compare without
  // /skip, or together with /all, is a bad refinement combination. An offset of 4 falls outside
  // records of 3, and a none offset is refused.
  const std::pair<std::vector<R>, Err> errors[] = {
      {{R{SORT_SKIP, {int_cell(2)}}}, Err::script_invalid_refine_arg},
      {{R{SORT_SKIP, {int_cell(0)}}}, Err::script_invalid_refine_arg},
      {{R{SORT_COMPARE, {int_cell(1)}}}, Err::script_bad_refines},
      {{R{SORT_SKIP, {int_cell(3)}}, R{SORT_COMPARE, {int_cell(4)}}}, Err::script_out_of_range},
      {{R{SORT_SKIP, {int_cell(3)}}, R{SORT_COMPARE, {int_cell(1)}}, R{SORT_ALL, {}}}, Err::script_bad_refines},
      {{R{SORT_COMPARE, {shared_cells.none}}}, Err::script_invalid_refine_arg},
  };
  // Each row's refinements run on the same unsorted block, and the raised error is compared.
  for (const auto& [refs, err] : errors) EXPECT_EQ(raised([&] { ActCall(A::sort, {b}, refs, 7).run(); }), err);
}

// Records keyed by text or by integers sort in the order the compare action gives, through the
// same algorithms: every refinement against a sort of the same cells driven by the compare action.
TEST_F(BlockActions, TextAndIntegerKeysSortAsTheCompareActionOrders) {
  using R = test::Refinement;
  using namespace block;
  // Case-folded comparison of text keys needs the casefold tables, so they are built here before
  // any text sort.
  casefold::init();
  // The pieces mix letters in both cases with non-ASCII characters, so case-sensitive and
  // case-insensitive orders differ.
  const char* pieces[] = {"a", "A", "b", "B", "\u00E9", "\u00C9", "\u017F", "s", "S", "\U0001F600", "_"};
  // The fixed seed makes the keys the same on every run.
  std::mt19937 rng(7);
  for (bool texts : {true, false}) {
    Cell b = make(400);
    // Each of the 200 records is a key followed by the record's original number, 400 cells in all.
    for (int i = 0; i < 200; i++) {
      std::string text;
      // rng() % 4 gives 0 to 3 pieces, so empty texts appear and equal keys are frequent.
      for (uint32_t k = rng() % 4; k > 0; k--) text += pieces[rng() % std::size(pieces)];
      // Integer keys fall in -20..19, so among 200 records many keys repeat, which exercises
      // /stable.
      append_cell(b, texts ? str::make_from_utf8(text) : int_cell(static_cast<int32_t>(rng() % 40) - 20));
      append_cell(b, int_cell(i));
    }
    struct Case {
      bool case_sensitive, reverse, stable;
    };
    const Case cases[] = {{false, false, false}, {true, false, false}, {false, true, false},
                          {false, false, true},  {true, true, true},   {false, true, true}};
    for (const Case& c : cases) {
      // Each case sorts its own copy, leaving b in its original order for building the
      // expectation.
      Cell sorted = copy_cells(b, false);
      std::vector<R> refs{R{SORT_SKIP, {int_cell(2)}}};
      if (c.case_sensitive) refs.push_back(R{SORT_CASE, {}});
      if (c.reverse) refs.push_back(R{SORT_REVERSE, {}});
      if (c.stable) refs.push_back(R{SORT_STABLE, {}});
      ActCall(A::sort, {sorted}, refs, 7).run();

      // The expectation sorts plain copies of the same cells with the library's merge sort (for
      // stable) or quick sort. It sorts 200 records of two cells each, ordered by cell_compare
      // with the case-sensitive or plain sort operator.
      std::vector<Cell> expect(head_of(b), head_of(b) + length(b));
      struct Opt {
        CompareOp op;
        bool reverse;
      } opt{c.case_sensitive ? COMP_CASE_SORT : COMP_SORT, c.reverse};
      auto by_action = [](const uint8_t* x, const uint8_t* y, void* u, intptr_t) -> int32_t {
        const auto* o = static_cast<const Opt*>(u);
        const Cell* a = reinterpret_cast<const Cell*>(x);
        const Cell* b = reinterpret_cast<const Cell*>(y);
        // Reverse order swaps the operands rather than negating the result.
        if (o->reverse) std::swap(a, b);
        return cell_compare(*a, *b, o->op);
      };
      auto* base = reinterpret_cast<uint8_t*>(expect.data());
      if (c.stable)
        sort::merge_sort(base, 200, 2 * sizeof(Cell), &opt, 0, by_action);
      else
        sort::quick_sort(base, 200, 2 * sizeof(Cell), &opt, 0, by_action);
      for (uint32_t i = 0; i < 200; i++) {
        // Comparing the original numbers checks that each record, not just each key, sits where
        // the reference sort put it, so records with equal keys must be placed alike too.
        ASSERT_EQ(head_of(sorted)[2 * i + 1].int_value(), expect[2 * i + 1].int_value())
            << "record " << i << " texts " << texts << " case " << c.case_sensitive << " reverse " << c.reverse
            << " stable " << c.stable;
        // For stable sorts, each adjacent pair must also be ordered by key in the requested
        // direction, and equal keys must keep increasing original numbers.
        if (i > 0 && c.stable) {
          const Cell* prev = head_of(sorted) + 2 * i - 2;
          const Cell* cur = head_of(sorted) + 2 * i;
          int32_t order = cell_compare(prev[0], cur[0], opt.op) * (c.reverse ? -1 : 1);
          ASSERT_LE(order, 0);
          if (order == 0) {
            ASSERT_LT(prev[1].int_value(), cur[1].int_value());
          }
        }
      }
    }
  }
}

// A shallow copy shares the nested block, so the 9 appended to it shows through, while the deep
// copy keeps [2 [3]].
TEST_F(BlockActions, CopyDeepTakeDeepTrimSwap) {
  using R = test::Refinement;
  Cell b = block_of("[1 [2 [3]] 4]");
  Cell shallow = ActCall(A::copy, {b}).run();
  Cell deep = ActCall(A::copy, {b}, {R{COPY_DEEP, {}}}).run();
  Cell inner = block::head_of(b)[1];
  ActCall(A::append, {inner, int_cell(9)}).run();
  EXPECT_EQ(mold_text(shallow), "[1 [2 [3] 9] 4]");
  EXPECT_EQ(mold_text(deep), "[1 [2 [3]] 4]");
  // With /types string! the deep copy copies only strings, so the nested block is still the same
  // node.
  Cell typed = ActCall(A::copy, {b}, {R{COPY_DEEP, {}}, R{COPY_TYPES, {datatype_cell(TYPE_STRING)}}}).run();
  EXPECT_EQ(block::head_of(typed)[1].node(), inner.node());  // only strings copied

  Cell cyc = block_of("[1]");
  block::append_cell(cyc, cyc);
  // A deep copy of a cycle raises internal_no_cycle, and the pointer stack is back at depth 0
  // after the raise.
  EXPECT_EQ(raised([&] { ActCall(A::copy, {cyc}, {R{COPY_DEEP, {}}}).run(); }), Err::internal_no_cycle);
  EXPECT_EQ(ptrstack::depth(), 0u);

  Cell t = block_of("[[1] 2]");
  // take /deep on [[1] 2] returns the first cell, the nested block.
  Cell taken = ActCall(A::take, {t}, {R{TAKE_DEEP, {}}}, 3).run();
  EXPECT_EQ(mold_text(taken), "[1]");

  Cell tr = block_of("[none 1 none none 2 none]");
  // Trim drops every none cell, wherever it stands.
  ActCall(A::trim, {tr}, {}, 6).run();
  EXPECT_EQ(whole(tr), "[1 2]");

  Cell x = block_of("[1 2]"), y = block_of("[3 4]");
  // Swap exchanges the head cells of the two positions: 2 from x at 1 and 3 from y at 0. A
  // non-series second argument is refused.
  ActCall(A::swap, {at(x, 1), y}).run();
  EXPECT_EQ(whole(x), "[1 3]");
  EXPECT_EQ(whole(y), "[2 4]");
  EXPECT_EQ(raised([&] { ActCall(A::swap, {x, int_cell(1)}).run(); }), Err::script_invalid_arg);
}

// cell_compare returns 0 when the blocks match under the operator. With COMP_SORT, none sorts
// before an integer by type id. COMP_SAME gives -1 for two equal but distinct blocks, yet 0 for a
// cyclic block compared with itself.
TEST_F(BlockActions, CompareMakeTo) {
  struct Case {
    const char* a;
    const char* b;
    CompareOp op;
    int32_t expect;
  };
  const Case cases[] = {
      {"[1 2]", "[1 2]", COMP_EQUAL, 0},   {"[1 2]", "[1 3]", COMP_EQUAL, -1},
      {"[1 2]", "[1 2 3]", COMP_EQUAL, 1}, {"[1 2]", "[1 2 3]", COMP_LESSER, -1},
      {"[1 3]", "[1 2 3]", COMP_LESSER, 1}, {"[1 none]", "[1 2]", COMP_SORT, -1},  // type ids
      {"[]", "[]", COMP_EQUAL, 0},         {"[1 [2]]", "[1 [2]]", COMP_EQUAL, 0},
      {"[1 2]", "[1 2]", COMP_SAME, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(block::cell_compare(block_of(c.a), block_of(c.b), c.op), c.expect) << c.a << " " << c.b;
  Cell cyc = block_of("[1]");
  block::append_cell(cyc, cyc);
  EXPECT_EQ(block::cell_compare(cyc, cyc, COMP_SAME), 0);

  // make block! 10 gives an empty block with room for at least 160 bytes of cells. Make from a
  // block copies it, make from none raises bad_make_arg, and to block! wraps an integer in a new
  // block.
  Cell m = ActCall(A::make, {datatype_cell(TYPE_BLOCK), int_cell(10)}).run(TYPE_BLOCK);
  EXPECT_EQ(block::length(m), 0u);
  EXPECT_GE(series_buffer(m.node())->capacity, 160u);
  EXPECT_EQ(mold_text(ActCall(A::make, {datatype_cell(TYPE_BLOCK), block_of("[1 2]")}).run(TYPE_BLOCK)), "[1 2]");
  EXPECT_EQ(raised([&] { ActCall(A::make, {datatype_cell(TYPE_BLOCK), shared_cells.none}).run(TYPE_BLOCK); }),
            Err::script_bad_make_arg);
  EXPECT_EQ(mold_text(ActCall(A::to, {datatype_cell(TYPE_BLOCK), int_cell(3)}).run(TYPE_BLOCK)), "[3]");
}

// Rows call set_operation directly, passing nullptr for the second series of unique and for a skip
// of 0. Union keeps first occurrences in order, and difference keeps what only one side has,
// without duplicates. A skip of 2 treats pairs as records keyed by their first cell, so [1 11] is
// dropped as a repeat of key 1. Nested blocks and none compare by value.
TEST_F(BlockActions, SetOperations) {
  struct Case {
    MathOp op;
    const char* a;
    const char* b;
    int32_t skip;  // 0: none
    const char* result;
  };
  const Case cases[] = {
      {OP_UNIQUE, "[1 2 1 3 2]", nullptr, 0, "[1 2 3]"},
      {OP_UNION, "[1 2 1]", "[3 2 4]", 0, "[1 2 3 4]"},
      {OP_INTERSECT, "[1 2 3 2]", "[2 3 4]", 0, "[2 3]"},
      {OP_EXCLUDE, "[1 2 3 1]", "[2]", 0, "[1 3]"},
      {OP_DIFFERENCE, "[1 2 3]", "[2 3 4 4]", 0, "[1 4]"},
      {OP_UNIQUE, "[1 10 1 11 2 20]", nullptr, 2, "[1 10 2 20]"},
      {OP_INTERSECT, "[[1] 2 [3]]", "[[3] 2]", 0, "[2 [3]]"},
      {OP_UNIQUE, "[none none [1] [1]]", nullptr, 0, "[none [1]]"},
  };
  for (const Case& c : cases) {
    Cell a = block_of(c.a);
    Cell b = c.b ? block_of(c.b) : Cell{};
    Cell skip = int_cell(c.skip);
    Cell r = block::set_operation(c.op, a, c.b ? &b : nullptr, false, c.skip ? &skip : nullptr);
    EXPECT_EQ(mold_text(r), c.result) << c.a << " op " << c.op;
  }
  // An explicit skip of 0 is refused rather than treated as no skip.
  Cell a = block_of("[1]");
  Cell zero = int_cell(0);
  EXPECT_EQ(raised([&] { block::set_operation(OP_UNIQUE, a, nullptr, false, &zero); }),
            Err::script_invalid_refine_arg);
}

}  // namespace
}  // namespace zem
