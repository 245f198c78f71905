// The parse engine: rule tables over blocks and strings, with stand-in and real evaluators.
#include <gtest/gtest.h>

#include "datatypes/bitset.h"
#include "datatypes/char.h"
#include "datatypes/function.h"
#include "datatypes/series.h"
#include "evaluator/interpreter.h"
#include "evaluator/natives.h"
#include "evaluator/parse_native.h"
#include "runtime/collector.h"
#include "datatypes/fixed_words.h"
#include "tests/unit/parse_fixture.h"

namespace zem::testing {
namespace {

// One row of a rule table, run through ParseTest::run and compared as text.
struct Case {
  const char* input;  // "..." a string!, else a block
  const char* rules;
  const char* result;  // molded answer or error id
};

// Each case's answer is compared with the expected text. A failing case prints its input and rules
// next to the mismatch.
void run_table(ParseTest* t, std::function<std::string(const Case&)> run,
               std::initializer_list<Case> cases) {
  (void)t;
  for (const Case& c : cases) EXPECT_EQ(run(c), c.result) << c.input << " / " << c.rules;
}

class ParseEngine : public ParseTest {
 protected:
  // Every case in the table runs with the same comparison mode. The default is 0, and
  // CaseSensitivity passes COMP_STRICT_EQUAL.
  void table(std::initializer_list<Case> cases, int32_t mode = 0) {
    run_table(this, [&](const Case& c) { return run(c.input, c.rules, mode); }, cases);
  }
  // Globals used by the rule texts: digit is a bitset of the ten digits, rule-ab is a sub-rule
  // block, and wx holds a word (a rule error). two is a count given by a word, yes and no are
  // logic values for case, and the two datatypes act as block rules.
  void SetUp() override {
    ParseTest::SetUp();
    set("digit", bitset_of("0123456789"));
    set("rule-ab", read("\"a\" \"b\""));
    set("wx", gword("x"));
    set("two", make_integer(2));
    set("yes", make_logic(true));
    set("no", make_logic(false));
    set("integer!", datatype_cell(TYPE_INTEGER));
    set("word!", datatype_cell(TYPE_WORD));
  }
  static Cell bitset_of(std::string_view chars) {
    Cell bs = make_bitset(32, 0, false);
    BitsView b = bitset_bits(bs);
    // Each character's byte value is both the start and the end of its range, so exactly one bit
    // is set per character.
    for (char c : chars) bits_set_range(b, uint8_t(c), uint8_t(c), true);
    return bs;
  }
};

// A match needs the whole input used up: "ab" against ["a"] is false. Empty rules match only empty
// input. Words are rules only when their value is a block, a bitset and the like. A datatype rule
// over a string is unsupported, and none matches without moving.
TEST_F(ParseEngine, LiteralsAlternativesAndTheEndOfInput) {
  table({
      {"\"\"", "[]", "true"},
      {"\"a\"", "[]", "false"},
      {"[]", "[]", "true"},
      {"\"b\"", "[\"a\" | \"b\"]", "true"},
      {"\"ab\"", "[\"a\"]", "false"},  // input left over
      {"\"ab\"", "[\"a\" \"b\"]", "true"},
      {"\"AB\"", "[\"ab\"]", "true"},  // case-folded by default
      {"\"ab\"", "[#\"a\" #\"B\"]", "true"},
      {"\"ab\"", "[\"a\" \"\" \"b\" \"\"]", "true"},  // empty text matches, also at the end
      {"\"abc\"", "[\"a\" [\"x\" | \"b\"] \"c\"]", "true"},
      {"\"abc\"", "[[\"a\" \"x\"] | [\"a\" \"b\" \"c\"]]", "true"},  // backtracks to the start
      {"\"<b>x\"", "[<b> \"x\"]", "true"},
      {"\"12\"", "[digit digit]", "true"},
      {"\"1a\"", "[digit digit]", "false"},
      {"[a b]", "['a 'b]", "true"},
      {"[a b]", "[wx]", "parse-rule"},  // a word whose value is a word
      {"\"ab\"", "[rule-ab]", "true"},  // a word naming a block enters it
      {"\"ab\"", "[unset-word]", "parse-rule"},
      {"\"ab\"", "[a/b]", "parse-rule"},
      {"\"ab\"", "[integer!]", "parse-unsupported"},
      {"\"ab\"", "[\"a\" none \"b\"]", "true"},
  });
}

// On block input, a datatype rule matches one value of that type. [1] against two integer! rules
// fails because the input runs out after the first.
TEST_F(ParseEngine, DatatypeRulesOnBlocks) {
  table({
      {"[1 b]", "[integer! word!]", "true"},
      {"[1 b]", "[word! word!]", "false"},
      {"[1]", "[integer! integer!]", "false"},
  });
}

// Repeats are greedy and never give back: some "a" consumes all three a's and then fails at the
// leftover "b". any succeeds even with zero matches, so "| b" is never reached. With two counts,
// the second is the maximum, so "aaa" against 1 2 fails. A negative count, a minimum above the
// maximum, or a count with no rule after it are errors. break ends a loop as a success, while
// reject makes some fail but leaves any at zero matches.
TEST_F(ParseEngine, RepeatsAndCounts) {
  table({
      {"\"aaab\"", "[some \"a\"]", "false"},
      {"\"aaab\"", "[some \"a\" \"b\"]", "true"},
      {"\"b\"", "[some \"a\" \"b\"]", "false"},
      {"\"b\"", "[any \"a\" \"b\"]", "true"},
      {"\"b\"", "[any \"a\" | \"b\"]", "false"},  // zero "a" matched: "b" never tried
      {"\"aa\"", "[3 \"a\"]", "false"},
      {"\"aa\"", "[1 2 \"a\"]", "true"},
      {"\"aaa\"", "[1 2 \"a\"]", "false"},
      {"\"aa\"", "[two \"a\"]", "true"},
      {"\"aa\"", "[1 two \"a\"]", "true"},
      {"\"x\"", "[0 \"y\" \"x\"]", "true"},
      {"\"x\"", "[0 0 \"y\" \"x\"]", "true"},
      {"\"x\"", "[-1 \"x\"]", "out-of-range"},
      {"\"x\"", "[2 1 \"x\"]", "parse-rule"},
      {"\"x\"", "[2]", "parse-rule"},
      {"\"x\"", "[any]", "parse-end"},
      {"\"ab\"", "[opt \"a\" \"b\"]", "true"},
      {"\"b\"", "[opt \"a\" \"b\"]", "true"},
      {"\"1a2\"", "[some [digit | \"a\"]]", "true"},
      {"\"ab\"", "[some [\"a\" | \"b\"]]", "true"},
      {"\"abab\"", "[2 [\"a\" \"b\"]]", "true"},
      {"\"aab\"", "[some [\"a\"] \"b\"]", "true"},
      {"\"\"", "[any [opt \"a\"]]", "true"},        // no progress: stops and matches
      {"\"aa\"", "[while \"a\"]", "true"},
      {"\"aa\"", "[any skip]", "true"},
      {"[a a b]", "[some 'a 'b]", "true"},
      {"[x x]", "[some wx]", "true"},  // a word value as a command's argument matches literally
      {"\"ab\"", "[some [\"a\" break] \"b\"]", "true"},
      {"\"aab\"", "[some [\"a\" reject] \"aab\"]", "false"},
      {"\"aab\"", "[any [\"a\" reject] \"aab\"]", "true"},
  });
}

// to stops before its target and thru goes past it; both accept end, a char, a bitset or a block
// of alternatives. into needs a series value and its sub-rules must use it up: a non-series fails
// quietly, but a string input is a parse-block error. keep outside collect raises parse-keep only
// when it is actually reached, so in an untried alternative it is harmless. Keywords with their
// argument missing raise parse-end.
TEST_F(ParseEngine, KeywordsAndCommands) {
  table({
      {"\"abcd\"", "[to \"c\" \"cd\"]", "true"},
      {"\"abcd\"", "[thru \"c\" \"d\"]", "true"},
      {"\"abcd\"", "[to \"x\"]", "false"},
      {"\"abcd\"", "[to end]", "true"},
      {"\"abcd\"", "[thru end]", "true"},
      {"\"abcd\"", "[to #\"C\" \"cd\"]", "true"},
      {"\"ab1d\"", "[to digit \"1d\"]", "true"},
      {"\"abcd\"", "[to [\"c\" | \"d\"] \"cd\"]", "true"},
      {"\"abcd\"", "[thru [\"c\" | \"x\"] \"d\"]", "true"},
      {"\"abcd\"", "[to [\"x\"] | \"abcd\"]", "true"},
      {"[a b c]", "[to 'c 'c]", "true"},
      {"[a b c]", "[thru 'b 'c]", "true"},
      {"\"ab\"", "[to 1]", "parse-rule"},
      {"\"ab\"", "[to]", "parse-end"},
      {"\"ab\"", "[\"a\" break]", "false"},
      {"\"a\"", "[\"a\" break]", "true"},
      {"\"ab\"", "[\"a\" break \"b\"]", "false"},
      {"\"a\"", "[fail | \"a\"]", "true"},  // fail goes to the next alternative
      {"\"a\"", "[\"a\" fail]", "false"},
      {"\"a\"", "[[\"a\" fail] | \"a\"]", "true"},
      {"\"ab\"", "[\"a\" not \"c\" \"b\"]", "true"},
      {"\"ab\"", "[\"a\" not \"b\" \"b\"]", "false"},
      {"\"ab\"", "[ahead \"a\" \"ab\"]", "true"},
      {"\"ab\"", "[ahead \"b\" \"ab\"]", "false"},
      {"\"ab\"", "[\"a\" end]", "false"},
      {"\"ab\"", "[\"ab\" end]", "true"},
      {"\"ab\"", "[skip skip]", "true"},
      {"\"ab\"", "[skip skip skip]", "false"},
      {"\"a1\"", "[skip quote 1]", "false"},
      {"[a 1]", "[skip quote 1]", "true"},
      {"[a [b c] d]", "['a into ['b 'c] 'd]", "true"},
      {"[a [b c] d]", "['a into ['b] 'd]", "false"},   // the sub-block must be used up
      {"[a 1 d]", "['a into ['b] 'd]", "false"},       // no series: fails without error
      {"\"ab\"", "[into [\"a\"]]", "parse-block"},
      {"[[a]]", "[into]", "parse-end"},
      {"[[a]]", "[into 'a]", "parse-end"},
      {"\"ab\"", "[\"a\" \"b\" | keep \"x\"]", "true"},
      {"\"ab\"", "[keep \"a\"]", "parse-keep"},
      {"\"ab\"", "[copy]", "parse-end"},
      {"\"ab\"", "[copy x]", "parse-end"},
      {"\"ab\"", "[if]", "parse-end"},
  });
}

TEST_F(ParseEngine, CaseSensitivity) {
  // Strict mode makes string, char and word matching case-sensitive. case no switches back to
  // case-folding only for the rule that follows it.
  table({{"\"AB\"", "[\"ab\"]", "false"},
         {"\"AB\"", "[case no [\"ab\"]]", "true"},
         {"\"AB\"", "[case no [\"ab\"] \"\"]", "true"},
         {"\"ABc\"", "[case no \"ab\" \"C\"]", "false"},  // the former mode returns
         {"\"AB\"", "[to #\"b\" \"B\"]", "false"},
         {"[A]", "['a]", "false"}},
        COMP_STRICT_EQUAL);
  // In the default mode, case yes turns on strict matching for its rule.
  table({{"\"Ab\"", "[case yes \"ab\"]", "false"}, {"\"ab\"", "[case yes \"ab\"]", "true"}});
}

// copy stores a new series holding the matched part. set stores the first matched value: a word
// from a block, a char from a string, or none when the match took no input.
TEST_F(ParseEngine, CopyAndSetStoreTheMatchedPart) {
  EXPECT_EQ(run("\"abcd\"", "[copy x to \"c\" to end]"), "true");
  EXPECT_EQ(mold(get("x")), "\"ab\"");
  EXPECT_EQ(run("[a b c]", "[set x skip to end]"), "true");
  EXPECT_EQ(mold(get("x")), "a");
  EXPECT_EQ(run("\"abc\"", "[set x opt \"z\" to end]"), "true");
  EXPECT_EQ(mold(get("x")), "none");
  EXPECT_EQ(run("\"abc\"", "[set x skip to end]"), "true");
  EXPECT_EQ(mold(get("x")), "#\"a\"");
  EXPECT_EQ(run("[1 2 3 4]", "[skip copy x 2 skip skip]"), "true");
  EXPECT_EQ(mold(get("x")), "[2 3]");
}

TEST_F(ParseEngine, SetWordAndGetWordMoveThePosition) {
  // A set-word stores the input at the current position, which molds as "xy". The get-word then
  // moves back to that position, so "xy" matches again.
  EXPECT_EQ(run("\"xy\"", "[a: \"x\" :a \"xy\"]"), "true");
  EXPECT_EQ(str::to_std_string(get("a")), "xy");
  set("other", str::make_from_c_text("xy"));
  // A get-word that names a different series than the input is parse-invalid-ref.
  EXPECT_EQ(run("\"xy\"", "[\"x\" :other \"xy\"]"), "parse-invalid-ref");
  EXPECT_EQ(run("\"xyz\"", "[\"x\" p: \"y\" :p \"yz\"]"), "true");
}

// With collect at the top, the parse answers the collected block instead of true/false, even when
// the match is partial. A nested collect adds a sub-block. collect set stores the block into a
// word and the parse answers normally. keep pick splices the values of a block, while a plain keep
// adds it as one value.
TEST_F(ParseEngine, CollectAndKeep) {
  EXPECT_EQ(run("[1 2]", "[collect [some [keep skip]]]"), "[1 2]");
  EXPECT_EQ(run("[1 2 3]", "[collect [keep skip]]"), "[1]");  // the block, also without a full match
  EXPECT_EQ(run("\"abcd\"", "[collect [keep 2 skip keep to end]]"), "[\"ab\" \"cd\"]");
  EXPECT_EQ(run("\"abc\"", "[collect [keep pick 2 skip skip]]"), "[#\"a\" #\"b\"]");
  EXPECT_EQ(run("[1 2]", "[collect set b [keep skip] skip]"), "true");
  EXPECT_EQ(mold(get("b")), "[1]");
  EXPECT_EQ(run("[1 2 3]", "[collect [keep skip collect [keep skip] keep skip]]"), "[1 [2] 3]");
  EXPECT_EQ(run("\"ab\"", "[collect [keep copy x \"a\" skip]]"), "[\"a\"]");
  EXPECT_EQ(run("\"ab\"", "[collect [keep \"x\" | skip skip]]"), "[]");
  parens["value"] = [] { return read("10 20"); };
  EXPECT_EQ(run("[1]", "[collect [keep (hook 'value) skip]]"), "[[10 20]]");
  EXPECT_EQ(run("[1]", "[collect [keep pick (hook 'value) skip]]"), "[10 20]");
  EXPECT_EQ(run("[1]", "[collect [keep]]"), "parse-end");
}

// The string actions register with the strings module; until then only block targets are tried.
bool string_actions_present() { return action_handler(TYPE_STRING, ActionIndex::insert) != nullptr; }

TEST_F(ParseEngine, CollectIntoATarget) {
  set("t", read("x"));
  EXPECT_EQ(run("[1 2]", "[collect into t [keep skip keep skip]]"), "true");
  // "into" inserts the kept values at the target's position, ahead of the x that was already
  // there.
  EXPECT_EQ(mold(get("t")), "[1 2 x]");  // inserted at the target's position, which comes back
  set("t", read("x"));
  // keep 2 skip keeps the two values as one block, which "after" places behind x.
  EXPECT_EQ(run("[1 2]", "[collect after t [keep 2 skip]]"), "true");
  EXPECT_EQ(mold(get("t")), "[x [1 2]]");
  set("t", read("x"));
  EXPECT_EQ(run("[1 2]", "[collect into t [keep skip collect [keep skip]]]"), "true");
  EXPECT_EQ(mold(get("t")), "[1 [2] x]");
  Cell in = read("a b");
  set("same", in);
  // Collecting into the input series itself is parse-into-bad. An integer target, or a string
  // target for a block's cells, is parse-into-type.
  EXPECT_EQ(run(in, "[collect into same [keep skip]]"), "parse-into-bad");
  set("n", make_integer(1));
  EXPECT_EQ(run("\"ab\"", "[collect into n [keep skip]]"), "parse-into-type");
  set("s", str::make_from_c_text(""));
  EXPECT_EQ(run("[a b]", "[collect into s [keep skip]]"), "parse-into-type");  // no cells into text
  if (!string_actions_present()) return;
  set("s", str::make_from_c_text("z"));
  EXPECT_EQ(run("\"ab\"", "[collect after s [keep to end]]"), "true");
  EXPECT_EQ(mold(get("s")), "\"zab\"");
  set("s", str::make_from_c_text("z"));
  EXPECT_EQ(run("\"abc\"", "[collect into s [keep skip keep 2 skip]]"), "true");
  // "a" and "bc" are inserted in order at the head of "z", which gives "abcz".
  EXPECT_EQ(mold(get("s")), "\"abcz\"");
}

TEST_F(ParseEngine, Remove) {
  Cell in = str::make_from_c_text("xaxb");
  // Each remove deletes the matched "x", and the position stays at the following character, which
  // skip then passes: "xaxb" becomes "ab".
  EXPECT_EQ(run(in, "[some [remove \"x\" skip]]"), "true");
  EXPECT_EQ(mold(in), "\"ab\"");
  Cell blk = read("1 2 3");
  // p marks index 1, and 2 skip moves to the end. remove p then deletes from the mark to the
  // current position, leaving [1].
  EXPECT_EQ(run(blk, "[skip p: 2 skip remove p]"), "true");
  EXPECT_EQ(mold(blk), "[1]");
  EXPECT_EQ(run("\"ab\"", "[remove a/b]"), "parse-rule");
  EXPECT_EQ(run("\"ab\"", "[remove]"), "parse-end");
}

TEST_F(ParseEngine, InsertAndChange) {
  Cell blk = read("1 3");
  EXPECT_EQ(run(blk, "[skip insert 2 skip]"), "true");  // the position moves past the insertion
  EXPECT_EQ(mold(blk), "[1 2 3]");
  blk = read("1 3");
  // insert p inserts at the marked head, so the 0 goes before 1. The two skips still see both
  // original values.
  EXPECT_EQ(run(blk, "[p: skip insert p 0 skip]"), "true");
  EXPECT_EQ(mold(blk), "[0 1 3]");
  blk = read("1 3");
  set("v", read("a b"));
  // only inserts the block v as one value instead of splicing its contents.
  EXPECT_EQ(run(blk, "[insert only v 2 skip]"), "true");
  EXPECT_EQ(mold(blk), "[[a b] 1 3]");
  Cell ch = read("1 2 3");
  EXPECT_EQ(run(ch, "[skip change skip 'x skip]"), "true");
  EXPECT_EQ(mold(ch), "[1 'x 3]");  // the value is inserted as it stands
  ch = read("1 2 3");
  EXPECT_EQ(run(ch, "[skip change 2 skip v]"), "true");
  EXPECT_EQ(mold(ch), "[1 a b]");
  ch = read("1 2 3");
  // p is at the head and 2 skip covers 1 and 2. change p replaces that span with 'z, leaving ['z
  // 3].
  EXPECT_EQ(run(ch, "[p: 2 skip change p 'z skip]"), "true");
  EXPECT_EQ(mold(ch), "['z 3]");
  ch = read("1 2 3");
  // 'q does not match 1, so change makes no edit, and the alternative 3 skip matches the untouched
  // block.
  EXPECT_EQ(run(ch, "[skip change 'q 'x 2 skip | 3 skip]"), "true");  // the match failed: no change
  EXPECT_EQ(mold(ch), "[1 2 3]");
  EXPECT_EQ(run("\"ab\"", "[insert]"), "parse-end");
  EXPECT_EQ(run("[a]", "[insert unset-word]"), "no-value");
  EXPECT_EQ(run("[a]", "[insert a/b]"), "parse-rule");
  EXPECT_EQ(run("\"ab\"", "[change]"), "parse-rule");
  EXPECT_EQ(run("\"ab\"", "[change skip]"), "parse-end");
  if (!string_actions_present()) return;
  Cell ins = str::make_from_c_text("ac");
  EXPECT_EQ(run(ins, "[\"a\" insert \"b\" \"c\"]"), "true");
  EXPECT_EQ(mold(ins), "\"abc\"");
  Cell chs = str::make_from_c_text("abc");
  EXPECT_EQ(run(chs, "[\"a\" change \"b\" \"XY\" \"c\"]"), "true");
  EXPECT_EQ(mold(chs), "\"aXYc\"");
}

TEST_F(ParseEngine, ParensSeeAndChangeTheState) {
  int calls = 0;
  parens["count"] = [&] {
    calls++;
    return make_none();
  };
  // A paren runs each time the rule reaches it, here once per "a".
  EXPECT_EQ(run("\"aaa\"", "[some [\"a\" (hook 'count)]]"), "true");
  EXPECT_EQ(calls, 3);
  // A paren that shortens the input below the position leaves the position at the new tail.
  Cell in = str::make_from_c_text("abcd");
  parens["cut"] = [&] {
    // The input is cut to one character while the position is at 3. end still matches because the
    // position is pulled back to the new tail.
    str::truncate(in, 1);
    return make_none();
  };
  EXPECT_EQ(run(in, "[3 skip (hook 'cut) end]"), "true");
  // A paren that empties the rules: the cursor comes back within them.
  Cell rules = read("\"a\" (hook 'shrink) \"b\"");
  set("r", rules);
  parens["shrink"] = [&] {
    // The paren runs at rule index 1 and cuts the rules to two cells, so the "b" rule is gone and
    // "a" alone is a full match.
    block::truncate_at(rules.node(), 2);
    return make_none();
  };
  EXPECT_EQ(run("\"a\"", "[r]"), "true");
  parens["no"] = [] { return make_logic(false); };
  // The integer 0 is not false, so if lets its rule run. A false paren makes if fail, and the
  // alternative is tried instead.
  parens["yes"] = [] { return make_integer(0); };
  EXPECT_EQ(run("\"a\"", "[if (hook 'yes) \"a\"]"), "true");
  EXPECT_EQ(run("\"a\"", "[if (hook 'no) \"a\" | skip]"), "true");
  EXPECT_EQ(run("\"a\"", "[if (hook 'no) \"a\"]"), "false");
}

TEST_F(ParseEngine, NestedParseInAParenLeavesTheOuterStacks) {
  // A parse run from inside a paren returns false on its own input, and the outer into and its
  // rules still finish.
  parens["inner"] = [&] {
    Cell in = str::make_from_c_text("zz");
    Cell rules = read("some \"z\" [\"q\"]");
    Cell r = parse::run(in, rules, 0, 0, nullptr);
    EXPECT_EQ(mold(r), "false");
    return r;
  };
  // A nested parse that raises, caught by `try` in the paren.
  natives::define_words();
  // [2 1 "z"] raises a parse-rule error inside the nested parse. try turns it into an error!
  // value, and the outer parse goes on to 'c and 'd.
  EXPECT_EQ(run("[a [b c] d]", "['a into ['b (hook 'inner) (caught: try [parse \"z\" [2 1 \"z\"]]) 'c] 'd]"), "true");
  EXPECT_TRUE(get("caught").is(TYPE_ERROR));
}

// The limit is an index into the input: with 2 only "ab" is visible, and with 3 the "d" is out of
// reach.
TEST_F(ParseEngine, PartLimit) {
  Cell in = str::make_from_c_text("abcd");
  EXPECT_EQ(run(in, "[\"ab\"]", 0, 2), "true");
  EXPECT_EQ(run(in, "[\"abc\"]", 0, 2), "false");
  EXPECT_EQ(run(in, "[to end]", 0, 3), "true");
  EXPECT_EQ(run(in, "[some skip]", 0, 3), "true");
  EXPECT_EQ(run(in, "[thru \"d\"]", 0, 3), "false");
  // The limit indexes the outer input: it does not cut into a sub-block.
  Cell blk = read("[1 2 3] 4 5");
  // A limit of 1 still lets into see all three values of the sub-block.
  EXPECT_EQ(run(blk, "[into [3 skip]]", 0, 1), "true");
}

TEST_F(ParseEngine, StackLimit) {
  // A rule that names itself nests until the rule stack is full.
  set("deep", read("[deep]"));
  EXPECT_EQ(run("\"a\"", "[deep]"), "parse-stack");
}

// Each event is logged as its word, + or - for the match flag, the rule index, @, and the input
// index.
TEST_F(ParseEngine, TraceEventsForASmallInput) {
  std::vector<std::string> events;
  on_event = [&](const Cell* a) {
    std::string e(symbol::name(a[0].word_symbol()));
    e += logic_flag(a[1]) ? "+" : "-";
    events.push_back(e + std::to_string(a[2].head_index()) + "@" + std::to_string(a[3].head_index()));
    return true;
  };
  stack::reset();
  EXPECT_EQ(run(input_of("\"ab\""), "[\"a\" [\"b\"]]", 0, 0, &callback), "true");
  // The outer block is pushed, "a" is fetched and matches, moving the input to 1. Rule 1 pushes
  // the sub-block, "b" matches up to input 2, then both blocks pop, the outer one at rule index 2,
  // and end follows.
  const std::vector<std::string> expected = {
      "push+0@0",  "fetch+0@0", "match+0@1", "fetch+1@1", "push+0@1",  "fetch+0@1",
      "match+0@2", "pop+0@2",   "pop+2@2",  "end+2@2",
  };
  EXPECT_EQ(events, expected);
  // Answering false ends the parse with the match flag of that moment.
  events.clear();
  on_event = [&](const Cell* a) {
    events.push_back(std::string(symbol::name(a[0].word_symbol())));
    // The third event is the failed match of "x" against "a". Answering false there stops the
    // parse with that false flag.
    return events.size() < 3;
  };
  EXPECT_EQ(run(input_of("\"ab\""), "[\"x\" \"b\"]", 0, 0, &callback), "false");
  EXPECT_EQ(events.size(), 3u);
}

TEST_F(ParseEngine, SurvivesCollectionsAtEveryRepetition) {
  gc::set_enabled(true);
  // Collections are forced during the run while the paren keeps allocating, so the copied and kept
  // strings must stay reachable. The input is also bound to a global word.
  gc::set_stress(1);
  parens["garbage"] = [] {
    for (int i = 0; i < 10; i++) str::make_from_c_text("garbage text");
    return make_none();
  };
  Cell in = str::make_from_c_text("a1b2c3d4");
  set("in", in);
  EXPECT_EQ(run(in, "[collect [some [keep copy x skip (hook 'garbage) digit]]]"),
            "[\"a\" \"b\" \"c\" \"d\"]");
  gc::set_stress(0);
}

}  // namespace
}  // namespace zem::testing

namespace zem::testing {
namespace {

// Parens, the callback and the native with the real interpreter.
class ParseInterpreted : public ParseTest {
 protected:
  void SetUp() override {
    init_through(StartLayer::evaluator);  // the interpreter's own parse hooks, no stand-ins
  }
  // Calls the native with the refinements' cells (unset: absent).
  std::string native(const Cell& input, std::string_view rules, bool case_, const Cell* part,
                     const Cell* callback) {
    stack::reset();
    stack::push_anon_frame(FRAME_NATIVE);
    stack::push_value(input);
    stack::push_value(input_of(rules));
    int32_t refs[3] = {-1, -1, -1};
    if (case_) refs[0] = 2;
    if (part) refs[1] = int32_t(stack::cell_index(stack::push_value(*part)) - stack::cell_index(stack::base()));
    if (callback) refs[2] = int32_t(stack::cell_index(stack::push_value(*callback)) - stack::cell_index(stack::base()));
    try {
      uint32_t code = parse::native(refs);
      // A non-zero code from the native is reported as "exit N" rather than as a value.
      if (code) return "exit " + std::to_string(code);
    } catch (const Unwind&) {
      // A raised error becomes its id text. The pending exit is cleared so the next call starts
      // with none.
      std::string id(error_id_word(static_cast<uint32_t>(pending_exit().error)));
      clear_pending_exit();
      return id;
    }
    // The native's answer is read from the frame's base slot.
    return mold(*stack::base());
  }
};

TEST_F(ParseInterpreted, ParensRunAsBlocks) {
  // Set-words inside parens set global words through the real interpreter, so m ends up holding
  // n's 5.
  EXPECT_EQ(run("\"ab\"", "[\"a\" (n: 5) \"b\" (m: n)]"), "true");
  EXPECT_EQ(mold(get("m")), "5");
  EXPECT_EQ(run("[1]", "[collect [keep (7) skip]]"), "[7]");
  // The comma expression sets no to false before the run. The if then fails, and the second
  // alternative matches.
  EXPECT_EQ((set("no", make_logic(false)), run("\"a\"", "[if (no) \"a\" | (k: 1) skip]")), "true");
}

TEST_F(ParseInterpreted, NativeRefinements) {
  Cell s = str::make_from_c_text("abcd");
  Cell two = make_integer(2);
  Cell zero = make_integer(0);
  // A part of 2 shows only "ab". With the case refinement, "AB" no longer matches it.
  EXPECT_EQ(native(s, "[\"ab\"]", false, &two, nullptr), "true");
  EXPECT_EQ(native(s, "[\"AB\"]", true, &two, nullptr), "false");
  EXPECT_EQ(native(s, "[]", false, &zero, nullptr), "false");
  EXPECT_EQ(native(str::make_from_c_text(""), "[\"x\"]", false, &zero, nullptr), "true");
  Cell at3 = s;
  at3.set_head_index(3);
  // A part given as the same series at index 3 limits the input like the integer 3. The same text
  // in a different series is rejected as invalid-refine-arg.
  EXPECT_EQ(native(s, "[\"abc\"]", false, &at3, nullptr), "true");
  Cell other = str::make_from_c_text("abcd");
  EXPECT_EQ(native(s, "[\"abc\"]", false, &other, nullptr), "invalid-refine-arg");
}

TEST_F(ParseInterpreted, CallbackAnswersTheMatchFlag) {
  // The callback's value is its match argument: the parse stops at the first failed step.
  Cell spec = read("event match rule input stack");
  // The function's body records the event word in last and answers the match flag, so the parse
  // goes on only while matches succeed.
  Cell body = read("last: event match");
  Cell fn = function::build_value(spec, body, 0, -1, 0, 0);
  // "x" fails after "a". The callback answers false there, so the alternative "ab" is never tried
  // and last is match.
  EXPECT_EQ(native(str::make_from_c_text("ab"), "[\"a\" \"x\" | \"ab\"]", false, nullptr, &fn), "false");
  EXPECT_EQ(mold(get("last")), "match");
  EXPECT_EQ(native(str::make_from_c_text("ab"), "[\"a\" \"b\"]", false, nullptr, &fn), "true");
  EXPECT_EQ(mold(get("last")), "end");
}

}  // namespace
}  // namespace zem::testing
