// The datatype registry: names, parents, handler inheritance and action words.
#include "datatypes/registry.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <map>

#include "runtime/startup.h"
#include "services/output.h"
#include "tests/unit/support_values.h"

namespace zem {
namespace {

using test::form_text;
using test::mold_text;

// Each test first brings the runtime up through the datatypes layer, so the registry holds the
// start-up rows before the body reads them or registers over them.
class Registry : public ::testing::Test {
 protected:
  void SetUp() override { init_through(StartLayer::datatypes); }
};

// Checks every registered type against a table of names and parents typed out by hand, plus the
// name length kept in each record, and what happens to ids past the table.
TEST_F(Registry, EveryTypeRegisteredWithNameAndParent) {
  struct Expect {
    TypeId id;
    const char* name;
    TypeId parent;
  };
  // Written out from the type table, independently of the registration code.
  const Expect table[] = {
      {TYPE_DATATYPE, "datatype!", TYPE_NONE_ID},
      {TYPE_UNSET, "unset!", TYPE_NONE_ID},
      {TYPE_NONE, "none!", TYPE_NONE_ID},
      {TYPE_LOGIC, "logic!", TYPE_NONE_ID},
      {TYPE_BLOCK, "block!", TYPE_SERIES},
      {TYPE_PAREN, "paren!", TYPE_BLOCK},
      {TYPE_STRING, "string!", TYPE_SERIES},
      {TYPE_FILE, "file!", TYPE_URL},
      {TYPE_URL, "url!", TYPE_STRING},
      {TYPE_CHAR, "char!", TYPE_INTEGER},
      {TYPE_INTEGER, "integer!", TYPE_NONE_ID},
      {TYPE_FLOAT, "float!", TYPE_NONE_ID},
      {TYPE_SYMBOL, "symbol!", TYPE_NONE_ID},
      {TYPE_CONTEXT, "context!", TYPE_NONE_ID},
      {TYPE_WORD, "word!", TYPE_SYMBOL},
      {TYPE_SET_WORD, "set-word!", TYPE_WORD},
      {TYPE_LIT_WORD, "lit-word!", TYPE_WORD},
      {TYPE_GET_WORD, "get-word!", TYPE_WORD},
      {TYPE_REFINEMENT, "refinement!", TYPE_WORD},
      {TYPE_ISSUE, "issue!", TYPE_WORD},
      {TYPE_NATIVE, "native!", TYPE_NONE_ID},
      {TYPE_ACTION, "action!", TYPE_NATIVE},
      {TYPE_OP, "op!", TYPE_NATIVE},
      {TYPE_FUNCTION, "function!", TYPE_CONTEXT},
      {TYPE_PATH, "path!", TYPE_BLOCK},
      {TYPE_LIT_PATH, "lit-path!", TYPE_PATH},
      {TYPE_SET_PATH, "set-path!", TYPE_PATH},
      {TYPE_GET_PATH, "get-path!", TYPE_PATH},
      {TYPE_ROUTINE, "routine!", TYPE_FUNCTION},
      {TYPE_BITSET, "bitset!", TYPE_NONE_ID},
      {TYPE_TRIPLE, "triple!", TYPE_NONE_ID},
      {TYPE_OBJECT, "object!", TYPE_NONE_ID},
      {TYPE_TYPESET, "typeset!", TYPE_NONE_ID},
      {TYPE_ERROR, "error!", TYPE_OBJECT},
      {TYPE_VECTOR, "vector!", TYPE_STRING},
      {TYPE_HASH, "hash!", TYPE_BLOCK},
      {TYPE_PAIR, "pair!", TYPE_NONE_ID},
      {TYPE_PERCENT, "percent!", TYPE_FLOAT},
      {TYPE_TUPLE, "tuple!", TYPE_NONE_ID},
      {TYPE_MAP, "map!", TYPE_NONE_ID},
      {TYPE_BINARY, "binary!", TYPE_STRING},
      {TYPE_SERIES, "series!", TYPE_NONE_ID},
      {TYPE_TIME, "time!", TYPE_FLOAT},
      {TYPE_TAG, "tag!", TYPE_STRING},
      {TYPE_EMAIL, "email!", TYPE_STRING},
      {TYPE_HANDLE, "handle!", TYPE_INTEGER},
      {TYPE_DATE, "date!", TYPE_NONE_ID},
      {TYPE_PORT, "port!", TYPE_OBJECT},
      {TYPE_MONEY, "money!", TYPE_NONE_ID},
      {TYPE_REF, "ref!", TYPE_STRING},
      {TYPE_POINT2D, "point2D!", TYPE_NONE_ID},
      {TYPE_POINT3D, "point3D!", TYPE_NONE_ID},
      {TYPE_IMAGE, "image!", TYPE_SERIES},
  };
  // ASSERT stops the test at once if a row was dropped or added here, before any per-type check
  // can pass or fail on a table that is the wrong size.
  ASSERT_EQ(std::size(table), 53u);
  for (const Expect& e : table) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(type_name(e.id), e.name);
    EXPECT_EQ(type_record(e.id).parent, e.parent);
    // The stored length leaves out the trailing "!": "datatype!" has 9 characters, so its length
    // is 8, which the next check also states directly.
    EXPECT_EQ(type_record(e.id).length, static_cast<int32_t>(std::strlen(e.name)) - 1);
  }
  EXPECT_EQ(type_record(TYPE_DATATYPE).length, 8);
  EXPECT_EQ(type_name_bare(TYPE_INTEGER), "integer");
  // The highest id is image!, and event! has no name yet, so at this layer the table ends below
  // TYPE_EVENT.
  EXPECT_EQ(highest_type_id(), TYPE_IMAGE);  // event! registers later
  EXPECT_TRUE(type_name(TYPE_EVENT).empty());
  // Ids beyond the table name nothing and dispatch to nothing.
  EXPECT_TRUE(type_name(static_cast<TypeId>(200)).empty());
  // Id 200 has no handler for pick and forms as empty text, so these lookups answer nothing rather
  // than reading past the table.
  EXPECT_EQ(action_handler(static_cast<TypeId>(200), ActionIndex::pick), nullptr);
  EXPECT_EQ(form_text(datatype_cell(static_cast<TypeId>(200))), "");
}

// Builds handler rows for five types and registers the whole table again in start-up order. It
// then checks that each slot either came from the row or was copied from the parent at
// registration.
TEST_F(Registry, ChildSlotsEqualParentsUnlessOverridden) {
  // Registered rows stand in for the series types: a series! row with handlers, a block! row that
  // overrides one slot and leaves one empty, and the chain below block! inheriting.
  static auto series_pick = +[](ActionCall& c) -> Cell* { return &c.result(); };
  static auto series_next = +[](ActionCall& c) -> Cell* { return &c.result(); };
  static auto block_next = +[](ActionCall& c) -> Cell* { return &c.result(); };
  static auto series_form = +[](const Cell&, TextOut&, const Cell*, int32_t l) { return l; };
  std::map<TypeId, HandlerRow> rows;
  rows.emplace(TYPE_SERIES, HandlerRow()
                                .set(ActionIndex::pick, series_pick)
                                .set(ActionIndex::next, series_next)
                                .set(ActionIndex::form, series_form));
  // kInherit starts every slot as the parent's. next is replaced, and form is set to kEmpty, which
  // clears series!'s form for block! and for paren! below it (checked at 573).
  rows.emplace(
      TYPE_BLOCK,
      HandlerRow(kInherit).set(ActionIndex::next, block_next).set(ActionIndex::form, kEmpty));
  rows.emplace(TYPE_PAREN, HandlerRow(kInherit));
  rows.emplace(TYPE_PATH, HandlerRow(kInherit));
  // lit-path! empties pick, so its lookup is nullptr even though its parent path! still copies
  // series_pick.
  rows.emplace(TYPE_LIT_PATH, HandlerRow(kInherit).set(ActionIndex::pick, kEmpty));
  // Registered again in the start-up order, these rows in place of their types' own.
  for (TypeId t : registration_order()) {
    // Types with a row here take that row. Other types with a parent are registered again with
    // defaults, so they copy from the parents that were just replaced. Root types without a row
    // keep their start-up rows.
    auto row = rows.find(t);
    if (row != rows.end())
      register_type(t, type_record(t).parent, type_record(t).name, row->second);
    else if (type_record(t).parent != TYPE_NONE_ID)
      register_default(t, type_record(t).parent, type_record(t).name);
  }

  // paren! inherits through block! to series!: pick comes from series!, next from block!'s
  // override.
  EXPECT_EQ(action_handler(TYPE_PAREN, ActionIndex::pick), series_pick);
  EXPECT_EQ(action_handler(TYPE_PAREN, ActionIndex::next), block_next);
  EXPECT_EQ(action_handler(TYPE_PATH, ActionIndex::pick), series_pick);
  EXPECT_EQ(action_handler(TYPE_LIT_PATH, ActionIndex::pick), nullptr);
  EXPECT_EQ(form_handler(TYPE_SERIES), series_form);
  EXPECT_EQ(form_handler(TYPE_PAREN), nullptr);

  // Across the whole table: a slot differs from its parent's only where the row gave its own entry.
  for (int t = 1; t <= highest_type_id(); t++) {
    TypeId id = static_cast<TypeId>(t), parent = type_record(id).parent;
    if (parent == TYPE_NONE_ID) continue;
    for (int i = 1; i <= kActionCount; i++) {
      ActionIndex a = static_cast<ActionIndex>(i);
      auto row = rows.find(id);
      // A slot is the row's own whenever its entry is not inherit, so a kEmpty entry counts as own
      // and must match the row, not the parent.
      bool own =
          row != rows.end() && row->second.entries[i - 1].kind != HandlerEntry::Kind::inherit;
      if (own)
        EXPECT_EQ(handler_entry(id, a), row->second.entries[i - 1]);
      else
        EXPECT_EQ(handler_entry(id, a), handler_entry(parent, a)) << type_name(id) << " slot " << i;
    }
  }

  // Inheritance is a copy taken at registration: a parent registered again later does not reach
  // its children.
  register_type(TYPE_SERIES, TYPE_NONE_ID, "series!", HandlerRow());
  // series! is registered again with an empty row, but paren! still answers series_pick. Children
  // keep the copy they took and are not re-linked to the parent.
  EXPECT_EQ(action_handler(TYPE_SERIES, ActionIndex::pick), nullptr);
  EXPECT_EQ(action_handler(TYPE_PAREN, ActionIndex::pick), series_pick);
}

// Walks the registration order once. It records each type's position, fails on a repeat, then
// checks that every parent comes before its children.
TEST_F(Registry, OrderPutsParentsFirstAndEveryTypeOnce) {
  std::map<TypeId, size_t> position;
  for (TypeId t : registration_order()) {
    EXPECT_EQ(position.count(t), 0u) << type_name(t);
    // The index is read before position[t] inserts the key, so the first type gets 0, the second
    // 1, and so on.
    size_t next = position.size();
    position[t] = next;
  }
  EXPECT_EQ(position.size(), 53u);
  for (auto [t, pos] : position) {
    if (type_record(t).parent != TYPE_NONE_ID) {
      // at() throws if a parent never appears in the order, so a missing parent fails the test
      // instead of quietly inserting a position of 0.
      EXPECT_LT(position.at(type_record(t).parent), pos) << type_name(t);
    }
  }
  EXPECT_EQ(registration_order().front(), TYPE_DATATYPE);
  EXPECT_EQ(registration_order().back(), TYPE_IMAGE);
}

// write is the last action, so its index equals kActionCount. eval_path has a slot but no word.
// Slot kinds tell a mold slot, an empty slot and an action slot apart.
TEST_F(Registry, ActionWordsAndSlotKinds) {
  EXPECT_EQ(action_word(ActionIndex::make), "make");
  EXPECT_EQ(action_word(ActionIndex::and_t), "and~");
  EXPECT_EQ(action_word(ActionIndex::length_q), "length?");
  EXPECT_EQ(action_word(ActionIndex::delete_), "delete");
  EXPECT_EQ(action_word(ActionIndex::write), "write");
  EXPECT_EQ(static_cast<int>(ActionIndex::write), kActionCount);
  EXPECT_EQ(static_cast<int>(ActionIndex::pick), 39);
  EXPECT_EQ(static_cast<int>(ActionIndex::take), 50);
  EXPECT_TRUE(action_word(ActionIndex::eval_path).empty());
  EXPECT_EQ(slot_kind(ActionIndex::mold), HandlerEntry::Kind::mold);
  EXPECT_EQ(slot_kind(ActionIndex::set_path), HandlerEntry::Kind::empty);
  EXPECT_EQ(slot_kind(ActionIndex::append), HandlerEntry::Kind::action);
}

// Malformed registrations end the process with a non-zero status and the report on standard output
// (sent to stderr inside the death test so that it can be matched).
void report_to_stderr() {
  // dup2 makes standard output a copy of stderr, so the report the registry writes to standard
  // output reaches the stream EXPECT_EXIT matches.
  dup2(STDERR_FILENO, STDOUT_FILENO);
  stdio::init();
}

void register_with_count(uint32_t count) {
  report_to_stderr();
  // The array holds 63 entries, so both counts passed here, 61 and 63, stay inside it. Only the
  // count given to register_type differs from the 62 expected.
  HandlerEntry entries[63];
  register_type({TYPE_TRIPLE, TYPE_NONE_ID, "triple!", entries, count});
}

TEST(RegistryDeath, WrongHandlerCountEndsProcessWithReport) {
  EXPECT_EXIT(register_with_count(61), ::testing::ExitedWithCode(1),
              "\\*\\*\\* Datatype Error: invalid actions count for type: 31\n"
              "\\*\\*\\* Found: 61\n\\*\\*\\* Expected: 62\n");
  EXPECT_EXIT(register_with_count(63), ::testing::ExitedWithCode(1), "\\*\\*\\* Found: 63\n");
}

// A handler shaped like a form handler is put in the mold slot. Registration refuses the wrong
// kind and exits with status 1.
TEST(RegistryDeath, HandlerOfWrongKindEndsProcess) {
  static auto form = +[](const Cell&, TextOut&, const Cell*, int32_t l) { return l; };
  EXPECT_EXIT(
      {
        report_to_stderr();
        register_type(TYPE_TRIPLE, TYPE_NONE_ID, "triple!",
                      HandlerRow().set(ActionIndex::mold, form));
      },
      ::testing::ExitedWithCode(1), "wrong kind for action 6 of type: 31");
}

// A datatype forms as its bare name and molds with "!", and mold/all wraps it in "#(...)". The
// budget starts at kNoLimit and drops by the text length: "integer" leaves kNoLimit - 7,
// "integer!" kNoLimit - 8, "#(integer!)" kNoLimit - 11.
TEST_F(Registry, DatatypeHandlers) {
  Cell integer = datatype_cell(TYPE_INTEGER);
  int32_t left = 0;
  EXPECT_EQ(form_text(integer, &left), "integer");
  EXPECT_EQ(left, kNoLimit - 7);
  EXPECT_EQ(mold_text(integer, {}, &left), "integer!");
  EXPECT_EQ(left, kNoLimit - 8);
  EXPECT_EQ(mold_text(integer, {.all = true}, &left), "#(integer!)");
  EXPECT_EQ(left, kNoLimit - 11);

  CompareHandler cmp = compare_handler(TYPE_DATATYPE);
  Cell same = datatype_cell(TYPE_INTEGER), other = datatype_cell(TYPE_FLOAT),
       number = test::int_cell(11);
  // Each equality-style op answers 0 for the same datatype and 1 for a different one or a
  // non-datatype. Ordering ops answer kCannotCompare.
  for (CompareOp op : {COMP_EQUAL, COMP_NOT_EQUAL, COMP_STRICT_EQUAL, COMP_SAME, COMP_FIND}) {
    EXPECT_EQ(cmp(integer, same, op), 0);
    EXPECT_EQ(cmp(integer, other, op), 1);
    EXPECT_EQ(cmp(integer, number, op), 1);  // an integer holding the id is no datatype
  }
  for (CompareOp op : {COMP_LESSER, COMP_GREATER_EQUAL, COMP_SORT, COMP_PARSE})
    EXPECT_EQ(cmp(integer, same, op), kCannotCompare);
}

}  // namespace
}  // namespace zem
