// object!: construction, copies and class ids, the change-notification record and its calls,
// reflection, molds, paths, select/put/modify and comparison.
#include "datatypes/object.h"

#include <string>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/stack.h"
#include "datatypes/unset_none_logic.h"
#include "datatypes/word.h"
#include "runtime/wiring.h"
#include "tests/unit/context_fixture.h"
#include "tests/unit/support_values.h"

namespace zem {
namespace {

using test::int_cell;
using test::mold_text;
using test::raised;

// One recorded on-change* call: the handler's field name, the word that changed (args[0]), a copy
// of all arguments and the local count passed in.
struct HandlerCall {
  std::string name, word;
  std::vector<Cell> args;
  uint32_t locals;
};
// Global because the hook installed in SetUp is a captureless lambda; SetUp empties it so each
// test counts only its own calls.
std::vector<HandlerCall> g_calls;

class Object : public testing::ContextTest {
 protected:
  void SetUp() override {
    // Brings the runtime up through the values layer before the hooks below are installed.
    init_through(StartLayer::values);
    stack::init();  // a path set holds the old and new values there while the handler runs
    g_calls.clear();
    // Replaces handler execution with recording, so tests can check what a change would have run
    // without an evaluator; args[0] is read as a word.
    wiring.run_handler = [](const Cell&, const Cell& name, const Cell* args, uint32_t n, uint32_t locals) {
      g_calls.push_back({std::string(symbol::name(name.word_symbol())), std::string(symbol::name(args[0].word_symbol())),
                         std::vector<Cell>(args, args + n), locals});
    };
    // Stands in for the evaluator: each set-word takes the value after it.
    wiring.eval_object_block = [](const Cell& block) {
      // Walks the block in pairs, setting word i to value i + 1; a trailing odd cell is skipped
      // because the loop needs i + 1 < n. For a block of 4 cells, i takes 0 and 2.
      uint32_t n = block::length(block);
      for (uint32_t i = 0; i + 1 < n; i += 2) {
        Cell w = block::head_of(block)[i];
        // Goes through set_word_value, so these sets mark words and notify just as any other set
        // does.
        context::set_word_value(w, block::head_of(block)[i + 1]);
      }
    };
  }
  void TearDown() override {
    wiring.run_handler = nullptr;
    wiring.eval_object_block = nullptr;
    ContextTest::TearDown();
  }
  // A function! value over a spec block (no body needed for the record).
  static Cell function(std::initializer_list<Cell> spec) {
    // Builds a function cell from the spec block, a 5-cell node holding an empty body and four
    // unsets, and a function context made from the spec.
    Cell s = block_of(spec);
    NodeId more = alloc::make_cells(5);
    Cell body = block_of({});
    for (const Cell& c : {body, make_unset(), make_unset(), make_unset(), make_unset()})
      block::append_cell(more, c);
    NodeId ctx = context::make_from_spec(s, true, false, CONTEXT_FUNCTION);
    Cell fn = test::typed_cell(TYPE_FUNCTION);
    fn.set_fn(ctx, s.node(), more);
    // Points the context back at its own function cell.
    context::owner(ctx) = fn;
    return fn;
  }
  static Cell field(const Cell& obj, const char* name) {
    // Dereferences without a check, so callers pass only names the object has.
    return *object::find_field_value(obj, w(name));
  }
  // The molds of a block's values, separated by blanks.
  static std::string molds(const Cell& block) {
    std::string s;
    for (uint32_t i = 0; i < block::length(block); i++)
      s += (i ? " " : "") + mold_text(block::head_of(block)[i]);
    return s;
  }
  static Cell make_with(const Cell& proto, std::initializer_list<Cell> body) {
    return object::make(proto, block_of(body), TYPE_OBJECT);
  }
};

TEST_F(Object, ClassIdsFollowTheShape) {
  // Built with none as prototype, so its class comes from the words a and b alone.
  Cell proto = make_with(make_none(), {w("a", TYPE_SET_WORD), int_cell(1), w("b", TYPE_SET_WORD), int_cell(2)});
  ASSERT_NE(proto.object_class(), 0u);
  EXPECT_EQ(field(proto, "b").int_value(), 2);
  // Setting existing fields keeps the class; adding one makes a new class.
  Cell same1 = make_with(proto, {w("a", TYPE_SET_WORD), int_cell(5)});
  Cell same2 = make_with(proto, {w("b", TYPE_SET_WORD), int_cell(6)});
  // c is a new word, so wider has a, b and c and gets its own class.
  Cell wider = make_with(proto, {w("c", TYPE_SET_WORD), int_cell(7)});
  EXPECT_EQ(same1.object_class(), proto.object_class());
  EXPECT_EQ(same2.object_class(), proto.object_class());
  EXPECT_NE(wider.object_class(), proto.object_class());
  EXPECT_EQ(field(same1, "a").int_value(), 5);
  EXPECT_EQ(field(proto, "a").int_value(), 1);  // the prototype is not touched
  EXPECT_EQ(field(wider, "a").int_value(), 1);
  // make clears the set marks its evaluation left.
  EXPECT_FALSE(context::word_at(same1.object_context(), 0)->has_flag(kWordSetMark));
  // construct: the same rule, no evaluation.
  Cell c = object::construct(&proto, block_of({w("a", TYPE_SET_WORD), w("b", TYPE_SET_WORD), w("x")}));
  EXPECT_EQ(c.object_class(), proto.object_class());
  EXPECT_EQ(symbol::name(field(c, "a").word_symbol()), "x");
  EXPECT_EQ(symbol::name(field(c, "b").word_symbol()), "x");
  // A context with only a has a different shape from proto's a and b, so its class differs.
  EXPECT_NE(object::construct(nullptr, block_of({w("a", TYPE_SET_WORD), int_cell(1)})).object_class(), proto.object_class());
  // Specs that are neither object nor block.
  EXPECT_EQ(raised([&] { object::make(proto, int_cell(1)); }), Err::syntax_malconstruct);
  // An object spec merges: new words make a new class.
  Cell merged = object::make(proto, wider);
  EXPECT_EQ(context::word_count(merged.object_context()), 3u);
  EXPECT_NE(merged.object_class(), proto.object_class());
  EXPECT_EQ(object::make(proto, same1).object_class(), proto.object_class());
}

TEST_F(Object, CopyHasItsOwnContext) {
  Cell inner = block_of({int_cell(1)});
  Cell obj = object::construct(nullptr, block_of({w("a", TYPE_SET_WORD), int_cell(1), w("b", TYPE_SET_WORD), inner}));
  // Binding a word and setting through it gives field a the value 3 and turns on its set mark, so
  // the copies below can show both.
  Cell fa = w("a");
  context::bind_word(obj.object_context(), fa);
  context::set_word_value(fa, int_cell(3));
  Cell shallow = object::copy(obj, false);
  Cell deep = object::copy(obj, true);
  for (const Cell& c : {shallow, deep}) {
    EXPECT_NE(c.object_context(), obj.object_context());
    EXPECT_EQ(c.object_class(), obj.object_class());
    // Each copy's context has the copy as its owner, and its words are bound to the new context
    // rather than the original's.
    EXPECT_EQ(context::owner(c.object_context()).object_context(), c.object_context());
    EXPECT_EQ(context::word_at(c.object_context(), 1)->word_context(), c.object_context());
    EXPECT_TRUE(context::word_at(c.object_context(), 0)->has_flag(kWordSetMark));  // flags copied
    EXPECT_EQ(field(c, "a").int_value(), 3);
  }
  // A shallow copy shares the block in b; a deep copy has its own.
  EXPECT_EQ(field(shallow, "b").node(), inner.node());
  EXPECT_NE(field(deep, "b").node(), inner.node());
  Cell ca = w("a");
  // Setting through the shallow copy must leave the original's a at 3.
  context::bind_word(shallow.object_context(), ca);
  context::set_word_value(ca, int_cell(9));
  EXPECT_EQ(field(obj, "a").int_value(), 3);
}

TEST_F(Object, ChangeRecordAndHandlerCalls) {
  // The spec is word old new /local t u: three words follow /local, and the record counts them as
  // locals.
  Cell handler = function({w("word"), w("old"), w("new"), w("local", TYPE_REFINEMENT), w("t"), w("u")});
  Cell obj = object::construct(nullptr, block_of({w("x", TYPE_SET_WORD), int_cell(1)}));
  // on-change* becomes field 1 holding an integer, so the first attempt to build the record fails.
  context::set_or_add_word(obj.object_context(), w("on-change*"), int_cell(0));
  // A handler field must hold a function.
  EXPECT_EQ(raised([&] { object::build_change_record(obj); }), Err::script_bad_field_set);
  context::values(obj.object_context())[1] = handler;
  object::build_change_record(obj);
  ASSERT_NE(obj.object_record(), 0u);
  // The record holds one entry per field, indexed like the context.
  const Cell& rec = block_head(obj.object_record())[0];
  EXPECT_EQ(rec.handler_field(), 1u);   // field index of on-change*
  EXPECT_EQ(rec.handler_locals(), 3u);  // /local, t, u
  // Field 1 is on-change* itself, and its entry has no handler.
  EXPECT_EQ(block_head(obj.object_record())[1].handler_field(), object::kNoHandler);

  // Setting a field through its word calls on-change* with the word, old and new value.
  Cell x = w("x");
  context::bind_word(obj.object_context(), x);
  // Because obj has a record, this set calls run_handler with the bound word, old value 1 and new
  // value 2.
  context::set_word_value(x, int_cell(2));
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].name, "on-change*");
  EXPECT_EQ(g_calls[0].word, "x");
  EXPECT_EQ(g_calls[0].args[1].int_value(), 1);
  EXPECT_EQ(g_calls[0].args[2].int_value(), 2);
  EXPECT_EQ(g_calls[0].locals, 3u);
  EXPECT_EQ(g_calls[0].args[0].word_context(), obj.object_context());
  // A set that asks for no notification calls nothing.
  context::set_in(x, int_cell(2), obj.object_context(), false);
  EXPECT_EQ(g_calls.size(), 1u);

  // Another function in the field is noticed at the next change: its locals are recounted.
  context::values(obj.object_context())[1] = function({w("a"), w("b"), w("c")});
  context::set_word_value(x, int_cell(3));
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[1].locals, 0u);
  // A handler field that no longer holds a function.
  context::values(obj.object_context())[1] = int_cell(5);
  // At set time a non-function raises script_invalid_obj_evt, not the script_bad_field_set raised
  // when the record is built.
  EXPECT_EQ(raised([&] { context::set_word_value(x, int_cell(4)); }), Err::script_invalid_obj_evt);

  // Paths report the change too; an object without a record changes silently.
  context::values(obj.object_context())[1] = handler;
  Cell path = block_of({w("o"), w("x")}, TYPE_PATH);
  Cell elem = w("x");
  Cell nv = int_cell(8);
  // With set_value filled in, eval_path sets the field and returns the new value; last marks x as
  // the final element.
  PathStep step;
  step.value = &obj;
  step.element = &elem;
  step.set_value = &nv;
  step.path = &path;
  step.last = true;
  EXPECT_EQ(object::eval_path(step)->int_value(), 8);
  EXPECT_EQ(g_calls.size(), 3u);
  EXPECT_EQ(g_calls[2].args[1].int_value(), 4);
  // plain has no change record, so no handler runs, yet the set still marks the word.
  Cell plain = object::construct(nullptr, block_of({w("x", TYPE_SET_WORD), int_cell(1)}));
  Cell px = w("x");
  context::bind_word(plain.object_context(), px);
  context::set_word_value(px, int_cell(2));
  EXPECT_EQ(g_calls.size(), 3u);
  EXPECT_TRUE(context::word_at(plain.object_context(), 0)->has_flag(kWordSetMark));
}

TEST_F(Object, ReflectMoldAndPaths) {
  Cell obj = object::construct(nullptr, block_of({w("a", TYPE_SET_WORD), int_cell(1), w("b", TYPE_SET_WORD),
                                                  block_of({w("x")}), w("c", TYPE_SET_WORD), int_cell(3)}));
  // Writing into values directly puts the word x in b, which molds as 'x.
  context::values(obj.object_context())[1] = w("x");
  // Runs reflect as an action with the object and the reflector word.
  auto reflect = [&](const char* what) {
    test::Frame f(ActionIndex::reflect, {obj, w(what)});
    return f.run();
  };
  EXPECT_EQ(molds(reflect("words")), "a b c");
  EXPECT_EQ(molds(reflect("body")), "a: 1 b: 'x c: 3");
  // The words reflect returns are bound to the object's context.
  EXPECT_EQ(block_head(reflect("words").node())[2].word_context(), obj.object_context());
  EXPECT_EQ(reflect("class").int_value(), static_cast<int32_t>(obj.object_class()));
  // Nothing has been set through a word yet, so changed is empty; after the set of c below, it
  // lists c.
  EXPECT_EQ(molds(reflect("changed")), "");
  EXPECT_FALSE(logic_flag(reflect("events?")));
  EXPECT_FALSE(logic_flag(reflect("owner")));
  // An unknown reflector raises internal_not_done.
  EXPECT_EQ(raised([&] { reflect("nope"); }), Err::internal_not_done);

  // A normal mold puts each field on its own line, indented by four spaces; form drops the header
  // and the indentation.
  EXPECT_EQ(mold_text(obj), "make object! [\n    a: 1\n    b: 'x\n    c: 3\n]");
  EXPECT_EQ(test::form_text(obj), "a: 1\nb: 'x\nc: 3");
  MoldFlags flat;
  flat.flat = true;
  EXPECT_EQ(mold_text(obj, flat), "make object! [a: 1 b: 'x c: 3]");
  // An object that contains itself.
  context::values(obj.object_context())[2] = obj;
  // A field holding its own object molds as [...], and the pointer stack used to spot the cycle is
  // left empty.
  EXPECT_EQ(mold_text(obj, flat), "make object! [a: 1 b: 'x c: make object! [...]]");
  EXPECT_EQ(ptrstack::depth(), 0u);
  context::values(obj.object_context())[2] = int_cell(3);

  // Paths: absent fields and unset fields.
  Cell path = block_of({w("o"), w("zz")}, TYPE_PATH);
  // With no set_value the step only reads; last false says more path elements follow.
  auto get = [&](const Cell& element, bool last) {
    PathStep step;
    step.value = &obj;
    step.element = &element;
    step.path = &path;
    step.last = last;
    return *object::eval_path(step);
  };
  // Lookup ignores case and word kind: the get-word A finds field a.
  EXPECT_EQ(get(w("A", TYPE_GET_WORD), true).int_value(), 1);
  // An absent field raises script_invalid_path at the end of a path but script_unset_path in the
  // middle.
  EXPECT_EQ(raised([&] { get(w("zz"), true); }), Err::script_invalid_path);
  EXPECT_EQ(raised([&] { get(w("zz"), false); }), Err::script_unset_path);
  EXPECT_EQ(raised([&] { get(int_cell(1), true); }), Err::script_invalid_path);
  // An unset field in the middle of a path raises the same error as an absent one.
  context::values(obj.object_context())[0] = make_unset();
  EXPECT_EQ(raised([&] { get(w("a"), false); }), Err::script_unset_path);

  // select, put, modify.
  test::Frame sel(ActionIndex::select, {obj, w("c", TYPE_LIT_WORD)});
  EXPECT_EQ(sel.run().int_value(), 3);
  test::Frame sel_none(ActionIndex::select, {obj, w("q")});
  EXPECT_TRUE(sel_none.run().is(TYPE_NONE));
  test::Frame sel_bad(ActionIndex::select, {obj, int_cell(1)});
  EXPECT_EQ(raised([&] { sel_bad.run(); }), Err::script_invalid_type);
  test::Frame put(ActionIndex::put, {obj, w("c"), int_cell(30)});
  // put returns the value it stored; a set-word key is refused.
  EXPECT_EQ(put.run().int_value(), 30);
  EXPECT_EQ(field(obj, "c").int_value(), 30);
  test::Frame put_bad(ActionIndex::put, {obj, w("c", TYPE_SET_WORD), int_cell(30)});
  EXPECT_EQ(raised([&] { put_bad.run(); }), Err::script_invalid_key_type);
  Cell c = w("c");
  context::bind_word(obj.object_context(), c);
  // The set turns on c's mark, which changed then reports; modify with none clears the marks, and
  // any other value is rejected.
  context::set_word_value(c, int_cell(4));
  EXPECT_EQ(molds(reflect("changed")), "c");
  test::Frame clear(ActionIndex::modify, {obj, w("changed"), make_none()});
  clear.run();
  EXPECT_EQ(molds(reflect("changed")), "");
  test::Frame bad(ActionIndex::modify, {obj, w("changed"), int_cell(1)});
  EXPECT_EQ(raised([&] { bad.run(); }), Err::script_invalid_arg);
}

TEST_F(Object, Comparison) {
  auto obj = [&](int a, int b) {
    return object::construct(nullptr, block_of({w("a", TYPE_SET_WORD), int_cell(a), w("b", TYPE_SET_WORD), int_cell(b)}));
  };
  Cell x = obj(1, 2), y = obj(1, 2), z = obj(1, 3);
  Cell small = object::construct(nullptr, block_of({w("a", TYPE_SET_WORD), int_cell(1)}));
  // COMP_SAME gives 0 only for the same object: x and y hold equal fields yet give -1, while
  // COMP_EQUAL treats them as equal.
  EXPECT_EQ(object::compare(x, x, COMP_SAME), 0);
  EXPECT_EQ(object::compare(x, y, COMP_SAME), -1);
  EXPECT_EQ(object::compare(x, y, COMP_EQUAL), 0);
  // x and z differ only in b, 2 against 3, so x orders first.
  EXPECT_EQ(object::compare(x, z, COMP_LESSER), -1);
  EXPECT_EQ(object::compare(z, x, COMP_LESSER), 1);
  // small, with only field a, gives -1 against x; a non-object gives kCannotCompare.
  EXPECT_EQ(object::compare(small, x, COMP_EQUAL), -1);
  EXPECT_EQ(object::compare(x, int_cell(1), COMP_EQUAL), kCannotCompare);
  // Mutually containing objects stop at the cycle.
  context::values(x.object_context())[1] = y;
  context::values(y.object_context())[1] = x;
  EXPECT_EQ(object::compare(x, y, COMP_EQUAL), 0);
  EXPECT_EQ(ptrstack::depth(), 0u);
}

TEST_F(Object, SetFromValue) {
  Cell obj = object::construct(nullptr, block_of({w("a", TYPE_SET_WORD), int_cell(1), w("b", TYPE_SET_WORD), int_cell(2)}));
  // Block values go to the fields in order: 7 goes to a, and b, past the block's end, becomes
  // none.
  object::set_from_value(obj, block_of({int_cell(7)}), false, false, false);
  EXPECT_EQ(field(obj, "a").int_value(), 7);
  EXPECT_TRUE(field(obj, "b").is(TYPE_NONE));  // past the block's end
  // An unset value raises script_need_value before any field is set.
  EXPECT_EQ(raised([&] { object::set_from_value(obj, block_of({make_unset()}), false, false, false); }),
            Err::script_need_value);
  EXPECT_EQ(field(obj, "a").int_value(), 7);  // nothing set before the error
  // With the last flag true, the none in the block leaves a as it was, while 5 goes to b.
  object::set_from_value(obj, block_of({make_none(), int_cell(5)}), false, false, true);
  EXPECT_EQ(field(obj, "a").int_value(), 7);
  EXPECT_EQ(field(obj, "b").int_value(), 5);
  Cell src = object::construct(nullptr, block_of({w("B", TYPE_SET_WORD), int_cell(9)}));
  // An object source sets fields by name, ignoring case (B sets b), and leaves other fields such
  // as a alone.
  object::set_from_value(obj, src, false, false, false);
  EXPECT_EQ(field(obj, "a").int_value(), 7);
  EXPECT_EQ(field(obj, "b").int_value(), 9);
  // A value that is neither a block nor an object goes into every field.
  object::set_from_value(obj, int_cell(4), false, false, false);
  EXPECT_EQ(field(obj, "a").int_value(), 4);
  EXPECT_EQ(field(obj, "b").int_value(), 4);
}

}  // namespace
}  // namespace zem
