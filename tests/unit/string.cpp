// string! actions: molds, comparison, append/insert/take/change, find/select, sort, trim, swap, path
// access and the set operations. Most tables run over the same text stored in 1-, 2- and 4-byte
// units: the answers must not depend on the width.
#include "datatypes/string.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/char.h"
#include "datatypes/context.h"
#include "datatypes/string_storage.h"
#include "datatypes/symbol.h"
#include "datatypes/unset_none_logic.h"
#include "runtime/casefold.h"
#include "runtime/collector.h"
#include "runtime/hashtab.h"
#include "runtime/ownership.h"
#include "runtime/wiring.h"
#include "tests/unit/memory_fixture.h"
#include "tests/unit/support_values.h"

namespace zem {
namespace {

using test::int_cell;
using test::raised;
using namespace strings;

// One action call with refinements: `flag` marks a refinement present, `with` gives its argument.
struct Call {
  // Slot 0 holds the series or datatype! the action works on, then its positional arguments, then
  // any refinement arguments that `with` adds in the order of the calls.
  std::vector<Cell> cells;
  // One entry per refinement slot: -1 for every slot the test leaves alone, 0 after `flag`, and
  // after `with` the index in `cells` of the argument it pushed.
  std::vector<int32_t> refs;
  ActionCall call;
  // The refinement count must cover the highest refinement index a test uses; tables pass 3 for
  // append-style calls, 6 for trim, 7 for sort and 9 for select, and the default of 11 serves
  // find.
  Call(ActionIndex a, std::initializer_list<Cell> args, uint32_t refinements = 11)
      : cells(args), refs(refinements, -1) {
    // `run` takes `cells.data()` only when it is called, so pushes made by `with` or by a test
    // before `run` cannot leave the call pointing at an old buffer.
    cells.reserve(32);
    call.action = a;
  }
  // Refinement `r` must be below the count given to the constructor, since `refs` is indexed
  // without a check.
  Call& flag(uint32_t r) {
    refs[r] = 0;
    return *this;
  }
  Call& with(uint32_t r, const Cell& arg) {
    // The argument's index is taken before the push, so `refs[r]` names the slot the argument
    // lands in, for example 2 for the first `with` on a two-cell call.
    refs[r] = static_cast<int32_t>(cells.size());
    cells.push_back(arg);
    return *this;
  }
  // The handler of slot 0's type, or of `type` (make and to take a datatype! in slot 0).
  Cell run(TypeId type = TYPE_NONE_ID) {
    call.args = cells.data();
    call.arg_count = static_cast<uint32_t>(cells.size());
    call.refinements = refs.data();
    call.refinement_count = static_cast<uint32_t>(refs.size());
    // The handler is looked up by dispatch type and action, called with the filled call, and the
    // cell it points to is copied out as the answer.
    return *action_handler(type ? type : cells[0].type(), call.action)(call);
  }
};

Cell char_cell(uint32_t cp) { return make_char(cp); }

// An unbound word with index 0.
Cell word_of(const char* name) {
  // The word is left unbound; only its symbol is set, so find, path access and
  // context::set_or_add_word see the interned name and nothing else.
  Cell w = test::typed_cell(TYPE_WORD);
  w.set_word_symbol(symbol::intern(name));
  return w;
}

// An object! stand-in for the owner of a series: no context, a change record.
Cell object_stand_in() {
  // Used by the change-notice tests as the owner handed to ownership::set_owner.
  Cell o = test::typed_cell(TYPE_OBJECT);
  o.set_object(0, 0, 1);
  return o;
}

// A refinement without an argument in the tables below.
constexpr int32_t kFlag = INT32_MIN;

// Every test builds its strings through `text` and reads them back through `utf8` or `whole`, so
// one expected UTF-8 answer serves every storage width.
class StringTest : public testing::MemoryTest {
 protected:
  void SetUp() override {
    // Runs the runtime up to the words layer, which covers symbol interning that `word_of` and
    // word-valued finds rely on.
    init_through(StartLayer::words);
  }
  // A string of the UTF-8 text stored in units of at least `unit` bytes.
  static Cell text(const std::string& utf8, uint32_t unit = 1, TypeId type = TYPE_STRING) {
    Cell s = str::make_from_utf8(utf8, type);
    // Widening only raises the unit, so text whose code points already need wider units keeps
    // them; this is what "at least" in the comment above means.
    str::widen_to(s.node(), unit);
    return s;
  }
  static std::string utf8(const Cell& s) { return str::to_std_string(s); }
  // Takes the cell by value and rewinds its head to 0, so units before the head show too; insert,
  // change and sort tests use it because their answers sit past the head.
  static std::string whole(Cell s) {
    s.set_head_index(0);
    return str::to_std_string(s);
  }
  // The count from the buffer, not from the head; the insert test uses it to place a cell at the
  // tail.
  static uint32_t units_of(const Cell& s) { return series_buffer(s.node())->length(); }
  static uint32_t unit(const Cell& s) { return series_buffer(s.node())->unit(); }
  // 1-based index of a series answer, 0 for none.
  static int index(const Cell& c) { return c.is(TYPE_NONE) ? 0 : static_cast<int>(c.head_index()) + 1; }
  static std::string mold(const Cell& v, MoldFlags f = {}) { return test::mold_text(v, f); }
};

// The widths every width-independent table is repeated over; a case that fails at only one width
// points to that storage path.
constexpr uint32_t kUnits[] = {1, 2, 4};

// ---- mold ---------------------------------------------------------------------------------------

TEST_F(StringTest, MoldQuotesEscapesAndBraces) {
  // Each input is molded at every width and must give the same output.
  struct Case {
    std::string in, out;
  };
  // These two lengths sit on either side of the point where molding switches from double quotes to
  // braces: 49 units still quote, 50 take braces.
  const std::string a49(49, 'a'), a50(50, 'a');
  const Case cases[] = {
      {"abc", "\"abc\""},
      {"", "\"\""},
      {a49, "\"" + a49 + "\""},
      {a50, "{" + a50 + "}"},
      {"a\"b", "{a\"b}"},                   // a quote chooses braces, unescaped
      {"a\tb\nc", "\"a^-b^/c\""},           // tab and line feed in double quotes
      {"1\n2\n3", "\"1^/2^/3\""},           // two line feeds still give double quotes
      {"1\n2\n3\n", "{1^/2^/3^/}"},         // three give braces, escaped there too
      {"\"a\tb\n", "{\"a^-b^/}"},            // tab and line feed inside braces
      {"x^y", "\"x^^y\""},
      {"\x7f", "\"^~\""},
      {"\x1e", "\"^(1E)\""},
      {"\x01\x1b\x1f", "\"^A^[^_\""},
      {"\xc2\x85", "\"^(85)\""},             // U+0085
      {"\xc3\xa9", "\"\xc3\xa9\""},          // U+00E9 as itself
      {"{a}", "\"{a}\""},                    // short text: braces inside double quotes as they are
      {"\"{a}", "{\"{a}}"},                  // matched pair inside braces
      {"\"{a", "{\"^{a}"},                   // unmatched open brace
      {"\"a}", "{\"a^}}"},                   // unmatched close brace
      {"\"{ {x}", "{\"^{ ^{x^}}"},           // after an unmatched "{", nothing opens
      {"\"{a{b}}c}", "{\"{a{b}}c^}}"},
      {"\"x^y", "{\"x^^y}"},
  };
  // Only the molded string varies in width; the expected text is the same for all three.
  for (uint32_t u : kUnits) {
    for (const Case& c : cases) EXPECT_EQ(mold(text(c.in, u)), c.out) << c.in << " unit " << u;
  }
  // With `all` set, every non-ASCII code point is escaped as ^( hex ), so U+00E9 and U+263A appear
  // as ^(E9) and ^(263A) instead of as themselves.
  MoldFlags all;
  all.all = true;
  EXPECT_EQ(mold(text("a\xc3\xa9\xe2\x98\xba"), all), "\"a^(E9)^(263A)\"");
}

TEST_F(StringTest, MoldAndFormWithPartLimit) {
  // The part limit of 3 is passed both as a cell and as a count; form then writes only "abc", and
  // mold wraps the same three units in quotes.
  Cell s = text("abcdef");
  Cell part = int_cell(3);
  StdStringOut out;
  EXPECT_EQ(form_handler(TYPE_STRING)(s, out, &part, 3), 0);
  EXPECT_EQ(out.text(), "abc");
  StdStringOut m;
  int32_t left = mold_handler(TYPE_STRING)(s, m, MoldFlags{}, &part, 3, 0);
  EXPECT_EQ(m.text(), "\"abc\"");
  EXPECT_EQ(left, -2);
}

// ---- make, to, compare ---------------------------------------------------------------------------

TEST_F(StringTest, MakeAndTo) {
  // The integer to make does not become content: the new string is empty from its head.
  Cell made = Call(ActionIndex::make, {datatype_cell(TYPE_STRING), int_cell(10)}).run(TYPE_STRING);
  EXPECT_TRUE(made.is(TYPE_STRING));
  EXPECT_EQ(str::count_from_head(made), 0u);
  // A negative size is refused with an out-of-range error rather than making an empty string.
  EXPECT_EQ(raised([&] { Call(ActionIndex::make, {datatype_cell(TYPE_STRING), int_cell(-1)}).run(TYPE_STRING); }),
            Err::script_out_of_range);
  EXPECT_EQ(raised([&] {
              Call(ActionIndex::to, {datatype_cell(TYPE_STRING), shared_cells.none}).run(TYPE_STRING);
            }),
            Err::script_bad_to_arg);

  // The block mixes a one-unit string, a char that needs wide storage and a four-unit string; to
  // string! joins their texts in order into "ab" followed by U+263A and "c".
  Cell b = block::make(4);
  block::append_cell(b, text("ab"));
  block::append_cell(b, char_cell(0x263A));
  block::append_cell(b, text("c", 4));
  Cell s = Call(ActionIndex::to, {datatype_cell(TYPE_STRING), b}).run(TYPE_STRING);
  EXPECT_EQ(utf8(s), "ab\xe2\x98\xba" "c");

  // A head of 1 makes to file! copy only "yz", and the answer is a new series, not the source node
  // retyped.
  Cell src = text("xyz");
  src.set_head_index(1);
  Cell f = Call(ActionIndex::to, {datatype_cell(TYPE_FILE), src}).run(TYPE_FILE);
  EXPECT_TRUE(f.is(TYPE_FILE));
  EXPECT_EQ(utf8(f), "yz");
  EXPECT_NE(f.node(), src.node());
}

TEST_F(StringTest, CompareUnderEachOp) {
  struct Case {
    const char* a;
    const char* b;
    CompareOp op;
    int32_t result;
  };
  // Under COMP_EQUAL case folds away, so "ABC" and "abc" give 0 while strict equality gives -1;
  // COMP_SORT folds too, so "B" comes after "a", and COMP_CASE_SORT does not, so "B" comes first.
  const Case cases[] = {
      {"ABC", "abc", COMP_EQUAL, 0},
      {"ABC", "abc", COMP_STRICT_EQUAL, -1},
      {"abc", "abcd", COMP_EQUAL, 1},
      {"abc", "abd", COMP_LESSER, -1},
      {"abd", "ABC", COMP_GREATER, 1},
      {"ab", "abc", COMP_SORT, -1},
      {"B", "a", COMP_SORT, 1},
      {"B", "a", COMP_CASE_SORT, -1},
      {"\xc3\xa9", "\xc3\x89", COMP_EQUAL, 0},  // é and É fold alike
  };
  for (uint32_t u : kUnits) {
    for (const Case& c : cases) {
      // Only the left side varies in width; the right side stays at one-byte units, so each case
      // also compares mixed widths.
      EXPECT_EQ(compare_handler(TYPE_STRING)(text(c.a, u), text(c.b), c.op), c.result)
          << c.a << " " << c.b << " op " << c.op << " unit " << u;
    }
    // Folding goes to upper case, so "_" sorts after the letters whatever the width.
    EXPECT_EQ(compare_handler(TYPE_STRING)(text("_", u), text("a"), COMP_SORT), 1);
  }
  // A file! and a string! with the same text are equal, but ordering across the two types is
  // refused with kCannotCompare, as is any comparison with an integer.
  Cell file = text("abc", 1, TYPE_FILE);
  Cell string = text("abc");
  EXPECT_EQ(compare_handler(TYPE_STRING)(string, file, COMP_EQUAL), 0);
  EXPECT_EQ(compare_handler(TYPE_STRING)(string, file, COMP_LESSER), kCannotCompare);
  EXPECT_EQ(compare_handler(TYPE_STRING)(string, int_cell(1), COMP_EQUAL), kCannotCompare);
  // COMP_SAME gives 0 for a copy of the same cell and nonzero for a second string with equal text
  // in another node.
  Cell same = string;
  EXPECT_EQ(compare_handler(TYPE_STRING)(string, same, COMP_SAME), 0);
  EXPECT_NE(compare_handler(TYPE_STRING)(string, text("abc"), COMP_SAME), 0);
}

// ---- append, insert, take ------------------------------------------------------------------------

TEST_F(StringTest, AppendWidensAndRepeats) {
  Cell s = text("ab");
  s.set_head_index(1);
  // Appending at head 1 still adds at the tail; the answer is rewound to head 0, and U+1F600
  // raises the whole buffer to four-byte units.
  Cell r = Call(ActionIndex::append, {s, char_cell(0x1F600)}, 3).run();
  EXPECT_EQ(r.head_index(), 0u);  // answered from its head
  EXPECT_EQ(unit(s), 4u);
  EXPECT_EQ(whole(s), "ab\xf0\x9f\x98\x80");

  Cell t = text("x");
  // dup 3 repeats the whole source three times: "x" plus "yz" three times gives "xyzyzyz".
  Call(ActionIndex::append, {t, text("yz")}, 3).with(APPEND_DUP, int_cell(3)).run();
  EXPECT_EQ(whole(t), "xyzyzyz");
  // part 2 takes only "ab" from a two-unit source while the target stays at one-byte units.
  Call(ActionIndex::append, {t, text("abcdef", 2)}, 3).with(APPEND_PART, int_cell(2)).run();
  EXPECT_EQ(whole(t), "xyzyzyzab");
  Cell tag = text("b", 1, TYPE_TAG);
  // A tag! is appended with its angle brackets.
  Call(ActionIndex::append, {t, tag}, 3).run();
  EXPECT_EQ(whole(t), "xyzyzyzab<b>");

  Cell latin = text("a");
  Call(ActionIndex::append, {latin, char_cell(0xE9)}, 3).run();
  EXPECT_EQ(unit(latin), 2u);  // appending Latin-1 widens
  // The source is the target itself; the result "ababab" shows each of the two repeats copied the
  // original two units.
  Cell self = text("ab");
  Call(ActionIndex::append, {self, self}, 3).with(APPEND_DUP, int_cell(2)).run();
  EXPECT_EQ(whole(self), "ababab");

  // Repeating "abc" 0x7FFFFFFF times cannot be allocated, so append raises internal_no_memory, and
  // the next check shows the target kept its old text.
  EXPECT_EQ(raised([&] {
              Call(ActionIndex::append, {t, text("abc")}, 3).with(APPEND_DUP, int_cell(0x7FFFFFFF)).run();
            }),
            Err::internal_no_memory);
  EXPECT_EQ(whole(t), "xyzyzyzab<b>");  // nothing of the failed append stays
}

TEST_F(StringTest, InsertMovesTheHeadPastTheText) {
  // Every insert answers a position just past what it inserted, at each width.
  for (uint32_t u : kUnits) {
    Cell s = text("abef", u);
    s.set_head_index(2);
    // At head 2 of "abef", inserting "cd" gives "abcdef" and an answer at 2 + 2 = 4.
    Cell r = Call(ActionIndex::insert, {s, text("cd")}, 3).run();
    EXPECT_EQ(whole(r), "abcdef");
    EXPECT_EQ(r.head_index(), 4u);
    // Two copies of U+263A go in at head 4, so the answer moves to 4 + 2 = 6.
    r = Call(ActionIndex::insert, {r, char_cell(0x263A)}, 3).with(APPEND_DUP, int_cell(2)).run();
    EXPECT_EQ(whole(r), "abcd\xe2\x98\xba\xe2\x98\xba" "ef");
    EXPECT_EQ(r.head_index(), 6u);
    Cell end = s;
    end.set_head_index(units_of(s));
    // Inserting at the tail appends; `units_of(s)` is read after the call, when the series holds 9
    // units, so the answer sits at the new tail.
    r = Call(ActionIndex::insert, {end, text("!")}, 3).run();
    EXPECT_EQ(r.head_index(), units_of(s));
    EXPECT_EQ(whole(r), "abcd\xe2\x98\xba\xe2\x98\xba" "ef!");
  }
}

TEST_F(StringTest, TakeAnswersACharWithoutPart) {
  Cell s = text("xyz", 2);
  // Each take removes from the series: "x" first, then "z" from the end, then "y" as a one-unit
  // string, leaving it empty so the last take answers none.
  Cell c = Call(ActionIndex::take, {s}, 3).run();
  EXPECT_TRUE(c.is(TYPE_CHAR));
  EXPECT_EQ(c.char_value(), uint32_t('x'));
  Cell l = Call(ActionIndex::take, {s}, 3).flag(TAKE_LAST).run();
  EXPECT_EQ(l.char_value(), uint32_t('z'));
  Cell p = Call(ActionIndex::take, {s}, 3).with(TAKE_PART, int_cell(1)).run();
  EXPECT_TRUE(p.is(TYPE_STRING));
  EXPECT_EQ(utf8(p), "y");
  EXPECT_TRUE(Call(ActionIndex::take, {s}, 3).run().is(TYPE_NONE));
}

// ---- find and select -----------------------------------------------------------------------------

struct FindCase {
  // Text searched; `head` sets where the search starts.
  const char* series;
  uint32_t head;  // 0-based
  char kind;      // 's' string, 'c' char, 't' tag, 'w' word, 'i' integer (formed)
  const char* value;
  // kFlag as the argument marks a refinement without one; INT32_MIN is used because tables also
  // pass real negative arguments such as -2.
  std::vector<std::pair<uint32_t, int32_t>> refinements;  // position, integer argument (or -1)
  // Counted from the series start, not from the head, so reverse and part cases can be read
  // against the whole text.
  int found;      // 1-based index, 0 for none
};

TEST_F(StringTest, FindWithEveryRefinement) {
  // A few traced cases: "bc" in "abcabc" is at 2, with last at 5; reverse from head 6 finds 5,
  // from head 0 nothing; skip 2 visits only units 1 and 3, so "1" at unit 2 is never seen; part 5
  // over "abcdef" rejects "ef", which would end at unit 6.
  const FindCase cases[] = {
      {"abcabc", 0, 's', "bc", {}, 2},
      {"abcabc", 0, 's', "bc", {{FIND_LAST, kFlag}}, 5},
      {"abcabc", 6, 's', "bc", {{FIND_REVERSE, kFlag}}, 5},
      {"abcabc", 0, 's', "bc", {{FIND_REVERSE, kFlag}}, 0},  // nothing before the head
      {"abc", 0, 'c', "b", {{FIND_TAIL, kFlag}}, 3},
      {"abc", 0, 's', "ab", {{FIND_MATCH, kFlag}}, 1},
      {"abc", 0, 's', "ab", {{FIND_MATCH, kFlag}, {FIND_TAIL, kFlag}}, 3},
      {"abc", 0, 's', "b", {{FIND_MATCH, kFlag}}, 0},
      {"ABC", 0, 's', "b", {}, 2},
      {"ABC", 0, 's', "b", {{FIND_CASE, kFlag}}, 0},
      {"ABC", 0, 's', "b", {{FIND_SAME, kFlag}}, 0},
      {"ABC", 0, 'c', "b", {}, 2},
      {"a1b2", 0, 's', "b", {{FIND_SKIP, 2}}, 3},
      {"a1b2", 0, 's', "1", {{FIND_SKIP, 2}}, 0},
      {"a1b2", 0, 'c', "a", {{FIND_SKIP, 2}, {FIND_TAIL, kFlag}}, 3},
      {"abcdef", 0, 's', "d", {{FIND_PART, 3}}, 0},
      {"abcdef", 0, 's', "c", {{FIND_PART, 3}}, 3},
      {"abcdef", 0, 's', "a", {{FIND_PART, 0}}, 0},
      {"abcdef", 0, 's', "ef", {{FIND_PART, 5}}, 0},           // the match must end in the range
      {"abcdef", 4, 's', "b", {{FIND_REVERSE, kFlag}, {FIND_PART, 2}}, 0},
      {"abcdef", 4, 's', "c", {{FIND_REVERSE, kFlag}, {FIND_PART, 2}}, 3},
      {"abcdef", 0, 's', "cd", {{FIND_LAST, kFlag}, {FIND_PART, 3}}, 0},
      {"abcabc", 0, 'c', "c", {{FIND_LAST, kFlag}, {FIND_MATCH, kFlag}}, 6},
      {"x<b>y", 0, 't', "b", {}, 2},
      {"x12y", 0, 'i', "12", {}, 2},
      {"print it", 0, 'w', "it", {}, 7},
      {"caf\xc3\xa9", 0, 's', "\xc3\x89", {}, 4},  // É finds é
      {"", 0, 's', "a", {}, 0},
      {"abc", 3, 's', "c", {}, 0},
      {"abc", 0, 's', "", {}, 0},
  };
  for (uint32_t u : kUnits) {
    for (const FindCase& c : cases) {
      Cell s = text(c.series, u);
      s.set_head_index(c.head);
      Cell v;
      switch (c.kind) {
        // Only the first byte becomes the char, so char cases use ASCII letters.
        case 'c': v = char_cell(static_cast<uint8_t>(c.value[0])); break;
        case 't': v = text(c.value, 1, TYPE_TAG); break;
        case 'w': v = word_of(c.value); break;
        // An integer value is searched for as its formed text, so 12 finds "12" in "x12y".
        case 'i': v = int_cell(std::stoi(c.value)); break;
        default: v = text(c.value, 1); break;
      }
      Call call(ActionIndex::find, {s, v});
      // The pairs are applied in table order, so a `with` argument lands after the series, the
      // value and any earlier argument.
      for (auto [r, arg] : c.refinements) {
        if (arg == kFlag)
          call.flag(r);
        else
          call.with(r, int_cell(arg));
      }
      EXPECT_EQ(index(call.run()), c.found) << c.series << " / " << c.value << " unit " << u;
    }
  }
}

TEST_F(StringTest, FindErrorsAndBitsets) {
  Cell s = text("abc");
  // The refinement must still be given an index below the default count of 11.
  EXPECT_EQ(raised([&] { Call(ActionIndex::find, {s, text("a")}).flag(FIND_ANY).run(); }),
            Err::internal_not_done);
  EXPECT_EQ(raised([&] { Call(ActionIndex::find, {s, text("a")}).with(FIND_SKIP, int_cell(0)).run(); }),
            Err::script_out_of_range);
  // A part limit given as a string of another series is refused; the next case gives a position in
  // the same series instead.
  EXPECT_EQ(raised([&] { Call(ActionIndex::find, {s, text("a")}).with(FIND_PART, text("zz")).run(); }),
            Err::script_invalid_refine_arg);
  Cell pos = s;
  pos.set_head_index(2);
  // A limit at head 2 covers only "ab", so "b" at 2 is found and "c" at 3 is not.
  EXPECT_EQ(index(Call(ActionIndex::find, {s, text("b")}).with(FIND_PART, pos).run()), 2);
  EXPECT_EQ(index(Call(ActionIndex::find, {s, text("c")}).with(FIND_PART, pos).run()), 0);

  // A bitset of "c" alone: byte 12 holds bit 0x80 >> 3; beyond its bytes the complement flag counts.
  NodeId bits = alloc::make_bytes(13);
  // The byte holding the bit for "c" is 99 >> 3 = 12, so 13 bytes are the fewest that reach it.
  SeriesBuffer* b = series_buffer(bits);
  std::memset(b->edit_head(), 0, 13);
  b->edit_head()['c' >> 3] = 0x80 >> ('c' & 7);
  b->set_length(13);
  // The bitset is made over the byte series directly, so the test controls every byte and the flag
  // below.
  Cell bitset = block::value_of(bits, TYPE_BITSET);
  for (uint32_t u : kUnits) {
    EXPECT_EQ(index(Call(ActionIndex::find, {text("abcd", u), bitset}).run()), 3);
    // U+263A lies past the 13 stored bytes, so without the flag no width finds it.
    EXPECT_EQ(index(Call(ActionIndex::find, {text("ab\xe2\x98\xba", u), bitset}).run()), 0);
  }
  // Once this flag is set, a code point beyond the stored bytes counts as a member, and U+263A at
  // unit 3 is found.
  series_buffer(bits)->flags |= 0x80000;
  EXPECT_EQ(index(Call(ActionIndex::find, {text("ab\xe2\x98\xba"), bitset}).run()), 3);
  EXPECT_TRUE(strings::head_char_in_bitset(text("\xe2\x98\xba"), bitset));
}

TEST_F(StringTest, SelectAnswersTheUnitAfterTheMatch) {
  struct Case {
    char kind;
    const char* value;
    int32_t answer;  // code point, 0 for none
  };
  // Each answer is the unit after the match: "a" gives 'b', "B" folds to 'b' and gives 'c', and
  // "bc" ends at the tail with nothing after it, so none.
  const Case cases[] = {{'s', "a", 'b'}, {'s', "bc", 0}, {'c', "b", 'c'}, {'s', "B", 'c'}};
  for (uint32_t u : kUnits) {
    for (const Case& c : cases) {
      Cell v = c.kind == 'c' ? char_cell(static_cast<uint8_t>(c.value[0])) : text(c.value);
      // Nine refinement slots are allotted for select.
      Cell r = Call(ActionIndex::select, {text("abc", u), v}, 9).run();
      if (c.answer == 0) {
        EXPECT_TRUE(r.is(TYPE_NONE)) << c.value;
      } else {
        EXPECT_TRUE(r.is(TYPE_CHAR));
        EXPECT_EQ(r.char_value(), uint32_t(c.answer)) << c.value << " unit " << u;
      }
    }
  }
}

TEST_F(StringTest, PathAccess) {
  Cell path = block::make(1, TYPE_PATH);
  // Each step copies `s` into the path value, so a set through the step writes to the node `s`
  // shares and `utf8(s)` sees it.
  auto step = [&](Cell& s, const Cell& element, const Cell* set) {
    PathStep st;
    Cell value = s;
    st.value = &value;
    st.element = &element;
    st.set_value = set;
    st.path = &path;
    return *path_handler(TYPE_STRING)(st);
  };
  Cell s = text("abc");
  // An integer picks by 1-based position; a string element finds that text and yields the unit
  // after it, so "b" gives 'c'.
  EXPECT_EQ(step(s, int_cell(2), nullptr).char_value(), uint32_t('b'));
  EXPECT_EQ(step(s, text("b"), nullptr).char_value(), uint32_t('c'));
  Cell x = char_cell('x');
  // Setting through "b" overwrites that following unit, turning "abc" into "abx".
  EXPECT_EQ(step(s, text("b"), &x).char_value(), uint32_t('x'));
  EXPECT_EQ(utf8(s), "abx");
  Cell word = word_of("b");
  // A word element is refused outright, and setting after a text that is not found raises
  // bad_path_set.
  EXPECT_EQ(raised([&] { step(s, word, nullptr); }), Err::script_invalid_path);
  EXPECT_EQ(raised([&] { step(s, text("z"), &x); }), Err::script_bad_path_set);
}

// ---- change --------------------------------------------------------------------------------------

TEST_F(StringTest, ChangeInPlaceAndGrowing) {
  struct Case {
    const char* start;
    uint32_t head;
    char kind;  // 's' text, 'c' char, 'i' integer, 'b' block of 1 and 2, 't' tag
    const char* value;
    int32_t part, dup;  // -1: absent
    const char* result;
    uint32_t answer;  // 0-based head of the answer
  };
  // Traced cases: "XY" over "abcdef" replaces two units and answers at 2; part 3 replaces three
  // units with two ("XYdef"); dup 3 of "X" replaces three units; part 4 dup 2 from head 1 replaces
  // "bcde" with "1212" and answers at 5; part 1 with "XYZW" replaces one unit and grows.
  const Case cases[] = {
      {"abcdef", 0, 's', "XY", -1, -1, "XYcdef", 2},
      {"abcdef", 0, 's', "XY", 3, -1, "XYdef", 2},
      {"abcdef", 0, 's', "X", -1, 3, "XXXdef", 3},
      {"ab", 2, 's', "cd", -1, -1, "abcd", 4},
      {"abc", 0, 'i', "12", -1, -1, "12c", 2},
      {"abc", 0, 'b', "", -1, -1, "12c", 2},
      {"abc", 0, 't', "x", -1, -1, "<x>", 3},
      {"abcdef", 1, 'i', "12", 4, 2, "a1212f", 5},
      {"abcdef", 1, 's', "XYZW", 1, -1, "aXYZWcdef", 5},
      {"abc", 1, 's', "", 1, -1, "ac", 1},
      {"abc", 0, 'c', "Z", -1, -1, "Zbc", 1},
      {"ab", 0, 's', "wxyz", -1, 40, nullptr, 160},
  };
  for (uint32_t u : kUnits) {
    for (const Case& c : cases) {
      Cell s = text(c.start, u);
      s.set_head_index(c.head);
      Cell v;
      switch (c.kind) {
        case 'c': v = char_cell(static_cast<uint8_t>(c.value[0])); break;
        case 'i': v = int_cell(std::stoi(c.value)); break;
        case 't': v = text(c.value, 1, TYPE_TAG); break;
        case 'b':
          v = block::make(2);
          block::append_cell(v, int_cell(1));
          block::append_cell(v, int_cell(2));
          break;
        default: v = text(c.value, 1); break;
      }
      // Part and dup are pushed only when the case gives them, so -1 in the table never reaches
      // the handler.
      Call call(ActionIndex::change, {s, v}, 3);
      if (c.part >= 0) call.with(APPEND_PART, int_cell(c.part));
      if (c.dup >= 0) call.with(APPEND_DUP, int_cell(c.dup));
      Cell r = call.run();
      // A null result stands for forty copies of "wxyz", 160 units, longer than the two-unit
      // start, which forces the buffer to grow.
      std::string expect = c.result ? c.result : [] {
        std::string w;
        for (int i = 0; i < 40; i++) w += "wxyz";
        return w;
      }();
      EXPECT_EQ(whole(r), expect) << c.start << " <- " << c.value << " unit " << u;
      EXPECT_EQ(r.head_index(), c.answer) << c.start << " <- " << c.value << " unit " << u;
    }
  }
}

TEST_F(StringTest, ChangeWidensOnlyForAWideChar) {
  Cell s = text("abc");
  // A char above the one-byte range widens the target to two-byte units.
  Call(ActionIndex::change, {s, char_cell(0xE9)}, 3).run();
  EXPECT_EQ(unit(s), 2u);
  EXPECT_EQ(utf8(s), "\xc3\xa9" "bc");
  Cell t = text("abc");
  Cell latin = text("x");
  // `latin` is built at one-byte units and then given U+00E9, so the widening rule is checked on a
  // value whose units are already one byte wide.
  str::overwrite_code_point(latin.node(), 0, 0xE9);  // unit 1 holding U+00E9
  ASSERT_EQ(unit(latin), 1u);
  // Changing from that one-byte string leaves the target at one-byte units, unlike the char case
  // above.
  Call(ActionIndex::change, {t, latin}, 3).run();
  EXPECT_EQ(unit(t), 1u);
  EXPECT_EQ(utf8(t), "\xc3\xa9" "bc");
  Cell w = text("abc");
  Call(ActionIndex::change, {w, text("\xf0\x9f\x98\x80")}, 3).run();
  EXPECT_EQ(unit(w), 4u);
  EXPECT_EQ(utf8(w), "\xf0\x9f\x98\x80" "bc");
  // A value on the series' own buffer.
  Cell self = text("abcdef");
  Cell tail = self;
  tail.set_head_index(3);
  // The value is the same buffer at head 3; the result "defdef" shows the three source units were
  // read before they were overwritten.
  Call(ActionIndex::change, {self, tail}, 3).run();
  EXPECT_EQ(utf8(self), "defdef");
}

// ---- swap and trim -------------------------------------------------------------------------------

TEST_F(StringTest, Swap) {
  Cell a = text("ab"), b = text("xy");
  // Swap exchanges only the first unit at each head: "ab" and "xy" become "xb" and "ay".
  Call(ActionIndex::swap, {a, b}, 0).run();
  EXPECT_EQ(utf8(a), "xb");
  EXPECT_EQ(utf8(b), "ay");
  Cell end = a;
  end.set_head_index(2);
  // A series at its tail has no unit to exchange, so `b` stays "ay".
  Call(ActionIndex::swap, {end, b}, 0).run();
  EXPECT_EQ(utf8(b), "ay");
  Cell wide = text("\xe2\x98\xba");
  // Taking U+263A in from a wider string widens `a`.
  Call(ActionIndex::swap, {a, wide}, 0).run();
  EXPECT_EQ(utf8(a), "\xe2\x98\xba" "b");
  EXPECT_EQ(raised([&] { Call(ActionIndex::swap, {a, int_cell(1)}, 0).run(); }),
            Err::script_invalid_arg);
}

TEST_F(StringTest, TrimVariants) {
  struct Case {
    std::string in;
    std::vector<uint32_t> flags;
    const char* with;  // for TRIM_WITH
    std::string out;
  };
  // With no flags, blanks at the start and end of each line go but blanks between words stay; head
  // and tail trim only the ends of the whole text, lines joins everything into one line with
  // single spaces, and with removes every listed char.
  const Case cases[] = {
      {"  a  b  ", {}, nullptr, "a  b"},
      {"  a  \n  b  \n", {}, nullptr, "a\nb\n"},
      {"  a  \n  b  ", {TRIM_HEAD}, nullptr, "a  \n  b  "},
      {"  a  \n  b  ", {TRIM_TAIL}, nullptr, "  a  \n  b"},
      {"  a  \n  b  ", {TRIM_HEAD, TRIM_TAIL}, nullptr, "a  \n  b"},
      {"  a \n\t b  ", {TRIM_LINES}, nullptr, "a b"},
      {" a b\tc\r\nd ", {TRIM_ALL}, nullptr, "abcd"},
      {"abcabc", {TRIM_WITH}, "ca", "bb"},
      {"a \r\nb", {}, nullptr, "a \r\nb"},      // blanks before a carriage return stay
      {" \t a \t b\r ", {}, nullptr, "a \t b"},     // no line end inside: the middle stays
      {"  a  b \n ", {}, nullptr, "a  b\n"},        // a line end among the trailing blanks only
      {"\n a \n b", {}, nullptr, "a\nb"},
      {"\xe3\x80\x80x\xc2\xa0", {}, nullptr, "x"},  // U+3000 and U+00A0 are blanks
      {std::string("\x00" "a", 2), {}, nullptr, std::string("\x00" "a", 2)},  // NUL is not
  };
  for (uint32_t u : kUnits) {
    for (const Case& c : cases) {
      Cell s = text(c.in, u);
      // Six refinement slots are allotted for trim; trim edits `s` in place, so the test reads
      // `s`, not the answer.
      Call call(ActionIndex::trim, {s}, 6);
      for (uint32_t f : c.flags) {
        if (f == TRIM_WITH)
          call.with(f, text(c.with));
        else
          call.flag(f);
      }
      call.run();
      EXPECT_EQ(utf8(s), c.out) << "[" << c.in << "] unit " << u;
    }
  }
  Cell s = text("xx  ab  ");
  // Trimming from head 2 must leave the "xx" before the head.
  s.set_head_index(2);
  Call(ActionIndex::trim, {s}, 6).run();
  EXPECT_EQ(whole(s), "xxab");  // units before the head are untouched
  EXPECT_EQ(raised([&] { Call(ActionIndex::trim, {s}, 6).flag(TRIM_AUTO).run(); }),
            Err::internal_not_done);
}

// ---- sort ----------------------------------------------------------------------------------------

TEST_F(StringTest, SortRefinements) {
  struct Case {
    const char* in;
    uint32_t head;
    std::vector<std::pair<uint32_t, int32_t>> refinements;
    const char* out;
    uint32_t answer;
  };
  // Default sort folds case, so "cBa" gives "aBc", while case puts upper before lower ("Bac");
  // skip 2 sorts records of two units; compare 2 keys on the second unit, so "b1a2" stays; part -2
  // from head 4 sorts the two units before the head and answers at 2.
  const Case cases[] = {
      {"cBa", 0, {}, "aBc", 0},
      {"cBa", 0, {{SORT_CASE, kFlag}}, "Bac", 0},
      {"abc", 0, {{SORT_REVERSE, kFlag}}, "cba", 0},
      {"b2a1", 0, {{SORT_SKIP, 2}}, "a1b2", 0},
      {"b1a2", 0, {{SORT_SKIP, 2}, {SORT_COMPARE, 2}}, "b1a2", 0},
      {"a2a1", 0, {{SORT_SKIP, 2}, {SORT_ALL, kFlag}}, "a1a2", 0},
      {"dcba", 4, {{SORT_PART, -2}}, "dcab", 2},
      {"dcba", 0, {{SORT_PART, 2}}, "cdba", 0},
      {"bBaA", 0, {{SORT_STABLE, kFlag}}, "aAbB", 0},
      {"bBaA", 0, {{SORT_STABLE, kFlag}, {SORT_CASE, kFlag}}, "ABab", 0},
  };
  for (uint32_t u : kUnits) {
    for (const Case& c : cases) {
      Cell s = text(c.in, u);
      s.set_head_index(c.head);
      // Seven refinement slots are allotted for sort.
      Call call(ActionIndex::sort, {s}, 7);
      for (auto [r, arg] : c.refinements) {
        if (arg == kFlag)
          call.flag(r);
        else
          call.with(r, int_cell(arg));
      }
      Cell r = call.run();
      EXPECT_EQ(whole(r), c.out) << c.in << " unit " << u;
      EXPECT_EQ(r.head_index(), c.answer) << c.in << " unit " << u;
    }
    // One-byte text folds letters down, wider text up: "_" sorts before the letters, then after.
    EXPECT_EQ(whole(Call(ActionIndex::sort, {text("a_Zb", u)}, 7).run()), u == 1 ? "_abZ" : "abZ_")
        << "unit " << u;
  }
  Cell s = text("abc");
  // A three-unit string does not split into records of two units, so skip 2 is refused.
  EXPECT_EQ(raised([&] { Call(ActionIndex::sort, {s}, 7).with(SORT_SKIP, int_cell(2)).run(); }),
            Err::script_invalid_refine_arg);
  // all without skip is refused as a bad combination of refinements.
  EXPECT_EQ(raised([&] { Call(ActionIndex::sort, {s}, 7).flag(SORT_ALL).run(); }),
            Err::script_bad_refines);
  // A compare offset of 3 lies outside a two-unit record.
  EXPECT_EQ(raised([&] {
              Call(ActionIndex::sort, {text("ab")}, 7).with(SORT_SKIP, int_cell(2)).with(SORT_COMPARE, int_cell(3)).run();
            }),
            Err::script_out_of_range);
  EXPECT_EQ(raised([&] { Call(ActionIndex::sort, {s}, 7).with(SORT_COMPARE, text("x")).run(); }),
            Err::script_invalid_refine_arg);
}

TEST_F(StringTest, StableCaseInsensitiveSortKeepsEqualRecordsInOrder) {
  // Records of two units ordered by their first unit alone: equal keys keep their order.
  std::string in, expect_a, expect_b;
  for (int i = 0; i < 300; i++) {
    // Keys cycle through "bBaA" with a digit tag from 0 to 9, so each case-folded key repeats many
    // times with distinct tags.
    char key = "bBaA"[i % 4];
    char tag = static_cast<char>('0' + i % 10);
    in += key;
    in += tag;
    ((key == 'a' || key == 'A') ? expect_a : expect_b) += std::string{key, tag};
  }
  for (uint32_t u : kUnits) {
    Cell s = text(in, u);
    // With stable set, the expected text is every a or A record in input order, then every b or B
    // record in input order.
    Call(ActionIndex::sort, {s}, 7).with(SORT_SKIP, int_cell(2)).flag(SORT_STABLE).run();
    EXPECT_EQ(utf8(s), expect_a + expect_b) << "unit " << u;
  }
}

// A function comparator runs through the interpreter, which may collect at any call: every value
// the test holds is rooted.
class StringSortCompare : public StringTest {
 protected:
  void SetUp() override { init_through(StartLayer::library); }
  // The function the source (`name: func ...`) makes and keeps in its global word.
  static Cell function(const std::string& source) {
    bool failed = false;
    // Evaluating the source sets the word and returns the function; `failed` reports an error in
    // the text.
    Cell fn = test::eval_text(source, &failed);
    EXPECT_FALSE(failed) << source;
    return fn;
  }
  // Three slots marked by `mark_held` through the scoped root; each series under test is kept in a
  // slot so a collection inside a comparator keeps it.
  static inline Cell held[3];
  static void mark_held(void*) {
    for (Cell& c : held) gc::mark_value(c);
  }
};

TEST_F(StringSortCompare, SortWithAFunctionComparator) {
  // Clearing to none first means the root never marks a value left from an earlier test.
  for (Cell& c : held) c = make_none();
  gc::ScopedRoot root(&mark_held, nullptr);
  // True puts the first argument first: descending by code point; records compare their second unit.
  Cell fn = function("descending: func [a b] [a > b]");
  Cell by_second = function("by-second: func [a b] [(second a) < (second b)]");
  for (uint32_t u : kUnits) {
    // A reference to the rooted slot, so the sort acts on the cell the collector marks.
    Cell& s = held[0] = text("bdac", u);
    Call(ActionIndex::sort, {s}, 7).with(SORT_COMPARE, fn).run();
    EXPECT_EQ(utf8(s), "dcba") << "unit " << u;
    Cell& r = held[1] = text("a3b1c2", u);
    // With skip 2 and all, each comparator argument is a whole two-unit record, so `second` reads
    // its digit: "a3b1c2" sorts to "b1c2a3".
    Call(ActionIndex::sort, {r}, 7).with(SORT_COMPARE, by_second).with(SORT_SKIP, int_cell(2)).flag(SORT_ALL).run();
    EXPECT_EQ(utf8(r), "b1c2a3") << "unit " << u;
  }
  // A comparator that collects: the sort works on its own copy and writes back through the node.
  Cell& kept = held[0] = text("qwertyuiopasdfghjklzxcvbnm", 2);
  // Each comparator call allocates and runs recycle, so collections happen during the sort at
  // two-byte units.
  Cell collecting = function("collecting: func [a b] [make string! 100 recycle a < b]");
  Call(ActionIndex::sort, {kept}, 7).with(SORT_COMPARE, collecting).flag(SORT_STABLE).run();
  EXPECT_EQ(utf8(kept), "abcdefghijklmnopqrstuvwxyz");

  // A comparator that shortens the series: the sort reports it and writes nothing back.
  Cell& victim = held[2] = text("dcba");
  // Binding `victim` in the global context lets the comparator reach the series it is sorting.
  context::set_or_add_word(context::global(), word_of("victim"), victim);
  // Its first call clears everything after the first unit and answers true.
  Cell shortening = function("shortening: func [a b] [clear next victim true]");
  EXPECT_EQ(raised([&] { Call(ActionIndex::sort, {victim}, 7).with(SORT_COMPARE, shortening).run(); }),
            Err::script_invalid_arg);
  // The series holds only "d" after the error, so nothing the sort computed was written over it.
  EXPECT_EQ(utf8(victim), "d");
}

// ---- set operations ------------------------------------------------------------------------------

TEST_F(StringTest, SetOperations) {
  struct Case {
    MathOp op;
    const char* a;
    const char* b;
    bool case_sensitive;
    int32_t skip;
    const char* out;
  };
  // Exclude keeps what the first set holds and the second lacks, difference keeps what one of the
  // two holds alone, and unique drops folded duplicates keeping the first; with skip 2 the record
  // "a3" is dropped beside "a1", so records match on their first unit here.
  const Case cases[] = {
      {OP_UNION, "abc", "bcd", false, 0, "abcd"},
      {OP_INTERSECT, "abc", "bcd", false, 0, "bc"},
      {OP_EXCLUDE, "abc", "bcd", false, 0, "a"},
      {OP_DIFFERENCE, "abc", "bcd", false, 0, "ad"},
      {OP_UNIQUE, "aAbB", "", false, 0, "ab"},
      {OP_UNIQUE, "aAbB", "", true, 0, "aAbB"},
      {OP_UNION, "a1b2", "a3c4", false, 2, "a1b2c4"},
      {OP_DIFFERENCE, "", "ab", false, 0, "ab"},
      {OP_INTERSECT, "aBc", "bC", false, 0, "Bc"},
      {OP_INTERSECT, "aBc", "bC", true, 0, ""},
      {OP_UNION, "\xc3\xa9", "\xc3\x89x", false, 0, "\xc3\xa9x"},
  };
  for (uint32_t u : kUnits) {
    for (const Case& c : cases) {
      Cell skip = int_cell(c.skip);
      // Only the first string varies in width; skip is passed only when nonzero, so zero reaches
      // the call only in the error check below.
      Cell r = strings::set_operation(c.op, text(c.a, u), text(c.b), c.case_sensitive,
                                      c.skip ? &skip : nullptr);
      EXPECT_EQ(utf8(r), c.out) << c.a << " op " << c.op << " " << c.b << " unit " << u;
    }
  }
  Cell zero = int_cell(0);
  EXPECT_EQ(raised([&] { strings::set_operation(OP_UNION, text("a"), text("b"), false, &zero); }),
            Err::script_invalid_refine_arg);
}

// ---- parse matching primitives -------------------------------------------------------------------

TEST_F(StringTest, MatchingAtHead) {
  Cell s = text("<ab>cd");
  Cell tag = text("ab", 1, TYPE_TAG);
  // "<ab>" at the head of the series matches the tag "ab" written with its brackets.
  EXPECT_TRUE(strings::matches_tag_brackets(s, tag));
  EXPECT_TRUE(strings::matches_at_head(s, tag, COMP_EQUAL));
  EXPECT_FALSE(strings::matches_at_head(s, text("ac", 1, TYPE_TAG), COMP_EQUAL));
  // Plain text matches as a prefix, folded under COMP_EQUAL and exact under COMP_STRICT_EQUAL; a
  // prefix longer than the series fails.
  EXPECT_TRUE(strings::matches_at_head(s, text("<AB"), COMP_EQUAL));
  EXPECT_FALSE(strings::matches_at_head(s, text("<AB"), COMP_STRICT_EQUAL));
  EXPECT_FALSE(strings::matches_at_head(s, text("<ab>cde"), COMP_EQUAL));
  // Empty text matches at the head under COMP_EQUAL but not under COMP_FIND, and at the tail (head
  // 6) it does not match even under COMP_EQUAL.
  EXPECT_TRUE(strings::matches_at_head(s, text(""), COMP_EQUAL));
  EXPECT_FALSE(strings::matches_at_head(s, text(""), COMP_FIND));
  EXPECT_TRUE(strings::matches_at_head(s, char_cell('<'), COMP_EQUAL));
  Cell end = s;
  end.set_head_index(6);
  EXPECT_FALSE(strings::matches_at_head(end, text(""), COMP_EQUAL));
}

}  // namespace
}  // namespace zem

namespace zem {
namespace {

// ---- change notices ------------------------------------------------------------------------------

std::vector<std::string> g_notices;

void record_notice(const Cell&, const Cell&, const Cell& target, ownership::Change action,
                   const Cell*, int32_t, int32_t) {
  // Each notice is recorded as the change word followed by the target's text from its head, giving
  // strings such as "append cba".
  g_notices.push_back(std::string(ownership::change_word(action)) + " " + str::to_std_string(target));
}

// Installs `record_notice` as the deep-change hook so each test can read the notices its actions
// send.
class StringNotices : public StringTest {
 protected:
  void SetUp() override {
    StringTest::SetUp();
    // The ownership module is initialised before the hook is set, so `set_owner` works in each
    // test.
    ownership::init();
    wiring.deep_change = &record_notice;
    g_notices.clear();
  }
  void TearDown() override {
    // The hook is cleared before the base teardown, so tests that run afterwards do not report
    // into `g_notices`.
    wiring.deep_change = nullptr;
    StringTest::TearDown();
  }
};

TEST_F(StringNotices, EveryModifyingActionReportsBeforeAndAfter) {
  struct Case {
    ActionIndex action;
    std::vector<Cell> args;
    uint32_t refinements;
    const char* before;
    const char* after;
  };
  // Each action runs on a fresh "cba" and must report twice: the before word with the old text,
  // then the after word with the new one; trim leaves "cba" as it is but still reports both.
  const Case cases[] = {
      {ActionIndex::append, {char_cell('x')}, 3, "append cba", "appended cbax"},
      {ActionIndex::insert, {char_cell('x')}, 3, "insert cba", "inserted xcba"},
      {ActionIndex::change, {char_cell('x')}, 3, "change cba", "changed xba"},
      {ActionIndex::take, {}, 3, "take cba", "taken ba"},
      {ActionIndex::sort, {}, 7, "sort cba", "sorted abc"},
      {ActionIndex::trim, {}, 6, "trim cba", "trimmed cba"},
      {ActionIndex::swap, {text("z")}, 0, "swap cba", "swaped zba"},
  };
  for (const Case& c : cases) {
    Cell s = text("cba");
    ownership::set_owner(s, object_stand_in(), int_cell(1));
    // Cleared after set_owner, so only the notices sent by the action are compared.
    g_notices.clear();
    Call call(c.action, {s}, c.refinements);
    // Extra arguments go after the series; take, sort and trim have none.
    for (const Cell& a : c.args) call.cells.push_back(a);
    call.run();
    EXPECT_EQ(g_notices, (std::vector<std::string>{c.before, c.after}));
  }
  // trim/auto reports the first call, then raises before changing anything.
  Cell s = text(" a ");
  ownership::set_owner(s, object_stand_in(), int_cell(1));
  g_notices.clear();
  // Only the before notice is recorded, with the text " a " unchanged, since the error comes
  // before any edit.
  EXPECT_EQ(raised([&] { Call(ActionIndex::trim, {s}, 6).flag(TRIM_AUTO).run(); }), Err::internal_not_done);
  EXPECT_EQ(g_notices, std::vector<std::string>{"trim  a "});
}

}  // namespace
}  // namespace zem
