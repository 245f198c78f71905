// Series ownership: owners, change notices and their records.
#include "runtime/ownership.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/series.h"
#include "datatypes/string_storage.h"
#include "datatypes/symbol.h"
#include "datatypes/word.h"
#include "runtime/collector.h"
#include "runtime/hashtab.h"
#include "datatypes/random.h"
#include "runtime/wiring.h"
#include "tests/unit/memory_fixture.h"
#include "tests/unit/support_series.h"
#include "tests/unit/support_values.h"

namespace zem {
namespace {

using test::ActCall;
using test::block_of;
using test::int_cell;
using R = test::Refinement;
using A = ActionIndex;

struct Log {
  std::vector<std::string> entries;
  std::vector<uint32_t> lengths;  // the series' length from its first cell at each call
};
Log g_log;

// Matches the signature stored in wiring.deep_change and ignores the owner, the value pointer,
// index and part. It logs the change word followed by the owner word's integer, so a series owned
// through int_cell(42) logs "append 42" and then "appended 42".
void recording_handler(const Cell& owner, const Cell& word, const Cell& target,
                       ownership::Change action, const Cell*, int32_t index, int32_t part) {
  g_log.entries.push_back(std::string(ownership::change_word(action)) + " " + std::to_string(word.int_value()));
  // The length is read when the call arrives, so a call made before the action runs still sees the
  // old length.
  g_log.lengths.push_back(series_buffer(target.node())->length());
}

class Ownership : public testing::MemoryTest {
 protected:
  // The runtime is set up through the values layer before the integer handlers are ensured and the
  // hook is installed. The log is emptied last, so each test starts with no entries.
  void SetUp() override {
    init_through(StartLayer::values);
    test::ensure_integer_handlers();
    wiring.deep_change = &recording_handler;
    g_log = {};
  }
  void TearDown() override {
    // Clears the global hook before the base tear-down, so it no longer points at this file's
    // handler once the test is over.
    wiring.deep_change = nullptr;
    MemoryTest::TearDown();
  }
  // An object! stand-in: its context node (0: none) and change-handler record.
  static Cell owner_cell(NodeId context = 0, NodeId record = 1) {
    Cell c = test::typed_cell(TYPE_OBJECT);
    c.set_object(context, 0, record);
    return c;
  }
};

// Each mutating action run on an owned block must make exactly two handler calls: the
// present-tense word before the change and the past-tense word after it, both carrying the owner
// word 42.
TEST_F(Ownership, EveryMutatingActionReportsBeforeAndAfter) {
  struct Case {
    A action;
    std::vector<Cell> args;  // after the series
    std::vector<R> refs;
    uint32_t refinement_count;
    const char* before;
    // The past-tense word as change_word spells it, including the irregular "put-ed" and "swaped".
    const char* after;
  };
  const Case cases[] = {
      {A::append, {int_cell(9)}, {}, 3, "append", "appended"},
      {A::insert, {int_cell(9)}, {}, 3, "insert", "inserted"},
      {A::change, {int_cell(9)}, {}, 3, "change", "changed"},
      {A::clear, {}, {}, 0, "clear", "cleared"},
      {A::poke, {int_cell(1), int_cell(9)}, {}, 0, "poke", "poked"},
      {A::remove, {}, {}, 2, "remove", "removed"},
      {A::reverse, {}, {}, 2, "reverse", "reversed"},
      {A::take, {}, {}, 3, "take", "taken"},
      {A::random, {}, {}, 3, "random", "randomized"},
      {A::sort, {}, {}, 7, "sort", "sorted"},
      {A::put, {int_cell(1), int_cell(5)}, {}, 1, "put", "put-ed"},
      {A::trim, {}, {}, 6, "trim", "trimmed"},
      {A::swap, {block_of("[7]")}, {}, 0, "swap", "swaped"},
      {A::move, {block_of("[7]")}, {}, 1, "move", "moved"},
  };
  // Each case gets a fresh [3 1 2], so no case sees another's changes. The log is reset after
  // set_owner, so only the calls made by the action itself are counted.
  for (const Case& c : cases) {
    Cell b = block_of("[3 1 2]");
    ownership::set_owner(b, owner_cell(), int_cell(42));
    g_log = {};
    // The series is always the first argument, and the case's own arguments follow it.
    std::vector<Cell> args{b};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ActCall(c.action, args, c.refs, c.refinement_count).run();
    ASSERT_EQ(g_log.entries.size(), 2u) << c.before;
    EXPECT_EQ(g_log.entries[0], std::string(c.before) + " 42");
    EXPECT_EQ(g_log.entries[1], std::string(c.after) + " 42");
    // [3 1 2] has length 3 before any change. An append would make it 4 and a clear would make it
    // 0, so a first entry of 3 proves the call came before the mutation.
    EXPECT_EQ(g_log.lengths[0], 3u) << c.before << ": the first call comes before the change";
  }
  // An unowned series, or one whose owner has no change handler, reaches no handler: no
  // past-tense call either.
  g_log = {};
  ActCall(A::append, {block_of("[1]"), int_cell(2)}, {}, 3).run();
  Cell quiet = block_of("[1]");
  // Record 0 gives an owner with no change-handler record. Even though the block is owned, nothing
  // should be logged.
  ownership::set_owner(quiet, owner_cell(0, 0), int_cell(42));
  ActCall(A::append, {quiet, int_cell(2)}, {}, 3).run();
  EXPECT_TRUE(g_log.entries.empty());
}

// Ownership spreads into nested series, and the self-reference in outer must not make set_owner or
// unbind loop.
TEST_F(Ownership, NestedSharedAndCyclicSeries) {
  Cell inner = block_of("[1]");
  Cell outer = block_of("[0]");
  block::append_cell(outer, inner);
  block::append_cell(outer, outer);  // a cycle
  ownership::set_owner(outer, owner_cell(), int_cell(7));
  ownership::set_owner(inner, owner_cell(), int_cell(8));  // already owned: keeps its first owner
  EXPECT_TRUE(ownership::is_owned(inner));
  // inner was owned through outer first, so its changes report outer's word 7, not the later 8.
  ActCall(A::append, {inner, int_cell(2)}, {}, 3).run();
  EXPECT_EQ(g_log.entries, (std::vector<std::string>{"append 7", "appended 7"}));
  // Unbinding the outer series also releases inner, and it leaves no records behind.
  ownership::unbind(outer);
  EXPECT_FALSE(ownership::is_owned(outer));
  EXPECT_FALSE(ownership::is_owned(inner));
  EXPECT_EQ(ownership::record_count(), 0u);

  // A string field is owned too; modify `owned` sets and drops ownership through the same table.
  Cell s = str::make_from_c_text("ab");
  const Cell owned = word::make_from_name("owned");
  Cell spec = block::make(2);
  block::append_cell(spec, owner_cell());
  block::append_cell(spec, int_cell(5));
  ActCall(A::modify, {s, owned, spec}, {}, 1).run(TYPE_SERIES);
  EXPECT_TRUE(ownership::is_owned(s));
  // The field word is given as "OWNED" in upper case and still matches, and the answer is the
  // owner object.
  EXPECT_EQ(ActCall(A::reflect, {s, word::make_from_name("OWNED")}).run(TYPE_SERIES).type(), TYPE_OBJECT);
  // A none! spec drops the ownership that the earlier block spec set.
  ActCall(A::modify, {s, owned, test::typed_cell(TYPE_NONE)}, {}, 1).run(TYPE_SERIES);
  EXPECT_FALSE(ownership::is_owned(s));
  // After unbinding, reflect with any other field word, or with a non-word such as an integer,
  // raises internal_not_done.
  EXPECT_EQ(test::raised([&] { ActCall(A::reflect, {s, word::make_from_name("owner")}).run(TYPE_SERIES); }),
            Err::internal_not_done);
  EXPECT_EQ(test::raised([&] { ActCall(A::reflect, {s, int_cell(1)}).run(TYPE_SERIES); }), Err::internal_not_done);
}

// reflect and modify name the field with a word, compared by canonical symbol.
TEST_F(Ownership, FieldWordsThroughTheSymbolTable) {
  // The hash table and the symbol table are initialised here so that intern gives real canonical
  // symbols.
  hashtab::init(random::hash_seed());
  symbol::init();
  Cell owned = test::typed_cell(TYPE_WORD), other = test::typed_cell(TYPE_WORD);
  // "Owned" is interned before "owned", so the two spellings are different symbols that share one
  // canonical form, while "owner" has a canonical form of its own.
  owned.set_word(0, symbol::intern("Owned"), Cell::kNoIndex);
  other.set_word(0, symbol::intern("owner"), Cell::kNoIndex);
  symbol::intern("owned");
  Cell b = test::block_of("[1]");
  Cell spec = block::make(2);
  block::append_cell(spec, owner_cell());
  block::append_cell(spec, int_cell(5));
  // The word owner is not the field, so modify leaves the block unowned. The differently cased
  // Owned then sets the owner.
  ActCall(A::modify, {b, other, spec}, {}, 1).run(TYPE_SERIES);
  EXPECT_FALSE(ownership::is_owned(b));
  ActCall(A::modify, {b, owned, spec}, {}, 1).run(TYPE_SERIES);
  EXPECT_TRUE(ownership::is_owned(b));
  EXPECT_EQ(ActCall(A::reflect, {b, owned}).run(TYPE_SERIES).type(), TYPE_OBJECT);
}

// The owner dies while the series lives: the record goes and the series is no longer flagged.
TEST_F(Ownership, DeadOwnerClearsTheOwnedFlag) {
  Cell b = block_of("[1 2]");
  // This context is reachable only through the owner cell, so the next collection frees it.
  NodeId context = alloc::make_cells(1);  // the owner's context, reachable from nothing
  ownership::set_owner(b, owner_cell(context), int_cell(3));
  ASSERT_TRUE(ownership::is_owned(b));
  // Only the block is rooted. It survives the collection while its owner does not.
  struct Root {
    NodeId node;
  } root{b.node()};
  gc::ScopedRoot keep([](void* r) { gc::mark_block(static_cast<Root*>(r)->node); }, &root);
  // The collection removes the record of the dead owner. After that, lookup returns null and
  // appends reach no handler.
  gc::collect();
  EXPECT_FALSE(ownership::is_owned(b));
  EXPECT_EQ(ownership::record_count(), 0u);
  EXPECT_EQ(ownership::lookup(b.node()), nullptr);
  ActCall(A::append, {b, int_cell(3)}, {}, 3).run();
  EXPECT_TRUE(g_log.entries.empty());
}

}  // namespace
}  // namespace zem
