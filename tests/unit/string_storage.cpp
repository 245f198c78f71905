// String storage: unit widths, writes, inserts and copies across units.
#include "datatypes/string_storage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/registry.h"
#include "datatypes/stack.h"
#include "runtime/casefold.h"
#include "tests/unit/memory_fixture.h"
#include "tests/unit/support_values.h"

namespace zem {
namespace {

using test::raised;

class StringStorage : public testing::MemoryTest {
 protected:
  void SetUp() override {
    init_through(StartLayer::symbols);
  }
  static uint32_t unit(const Cell& s) { return series_buffer(s.node())->unit(); }
  static std::string text(const Cell& s) { return str::to_std_string(s); }
};

// Each row runs one operation on a fresh string and records the unit width expected afterwards. In
// these cases a code point up to 0xFF fits a one-byte unit when it is written or inserted, 0x263A
// needs two bytes, and code points above 0xFFFF need four.
TEST_F(StringStorage, UnitRulesForAppendWriteAndInsert) {
  struct Case {
    const char* start;  // UTF-8
    char op;            // 'a' append, 'w' overwrite unit 0, 'i' insert at 1
    uint32_t cp;
    uint32_t unit;
    const char* result;
  };
  const Case cases[] = {
      {"abc", 'a', 'd', 1, "abcd"},
      {"abc", 'a', 0xE9, 2, "abc\u00e9"},          // appending Latin-1 widens
      {"abc", 'w', 0xE9, 1, "\u00e9bc"},            // writing it over a unit does not
      {"abc", 'i', 0xE9, 1, "a\u00e9bc"},
      {"abc", 'a', 0x1F600, 4, "abc\U0001F600"},
      {"ab\u0100", 'a', 0x1F600, 4, "ab\u0100\U0001F600"},
      {"abc", 'w', 0x263A, 2, "\u263Abc"},
      {"ab\u0100", 'i', 0x10348, 4, "a\U00010348b\u0100"},
  };
  // A new string is built from the start text on every pass, so the width reached in one case
  // never carries into the next.
  for (const Case& c : cases) {
    Cell s = str::make_from_utf8(c.start);
    if (c.op == 'a') str::append_code_point(s.node(), c.cp);
    if (c.op == 'w') str::overwrite_code_point(s.node(), 0, c.cp);
    if (c.op == 'i') str::insert_code_point_at(s.node(), 1, c.cp);
    // The start text, operation letter and code point are streamed into the failure message, so a
    // failing row can be told apart from the others.
    EXPECT_EQ(unit(s), c.unit) << c.start << " " << c.op << " " << c.cp;
    EXPECT_EQ(text(s), c.result) << c.start << " " << c.op << " " << c.cp;
  }
}

// Exactly one code point above 0xFF arrives, at index 4000. By then 4000 one-byte units are
// already stored, so widening to two-byte units has to re-store all of them without losing any.
TEST_F(StringStorage, AppendManyGrowsAndKeepsEveryCodePoint) {
  Cell s = str::make_string(1);
  std::string expect;
  for (int i = 0; i < 5000; i++) {
    // Every index other than 4000 cycles through 'a' to 'z', which keeps the first 4000 appends
    // inside one-byte units.
    uint32_t cp = i == 4000 ? 0x4E2D : 'a' + i % 26;
    str::append_code_point(s.node(), cp);
    // StdStringOut encodes each code point to UTF-8 on its own, giving an expected text that does
    // not depend on the storage under test.
    StdStringOut o;
    o.append_code_point(cp);
    expect += o.text();
  }
  EXPECT_EQ(unit(s), 2u);
  EXPECT_EQ(str::count_from_head(s), 5000u);
  EXPECT_EQ(text(s), expect);
}

TEST_F(StringStorage, ResetEmptyNarrowsToOneByte) {
  Cell s = str::make_from_utf8("x\U0001F600");
  ASSERT_EQ(unit(s), 4u);
  // Moving the head off zero before the reset shows that reset_empty also brings the head index
  // back to 0, and does not only narrow the unit.
  s.set_head_index(1);
  str::reset_empty(s);
  EXPECT_EQ(unit(s), 1u);
  EXPECT_EQ(s.head_index(), 0u);
  EXPECT_EQ(str::count_from_head(s), 0u);
}

TEST_F(StringStorage, HeadPastTailReadsAsTailAndIsClampedWhenAddressed) {
  Cell s = str::make_from_c_text("abcdef");
  // The head is placed at 4, and the truncation to 2 then leaves it past the tail. The cell keeps
  // that out-of-range index.
  s.set_head_index(4);
  str::truncate(s, 2);
  EXPECT_TRUE(str::head_at_tail(s));
  EXPECT_EQ(str::count_from_head(s), 0u);
  // Only asking for an address writes the clamp back: the head index becomes the tail index 2, and
  // the pointer equals the buffer's tail. The two queries above only read the head as if it sat at
  // the tail.
  uint8_t* p = str::head_address(s);
  EXPECT_EQ(s.head_index(), 2u);
  EXPECT_EQ(p, series_buffer(s.node())->tail_ptr());
}

TEST_F(StringStorage, PutAtFarIndexGrowsAsNeededAndFillsTheGap) {
  // Two growth steps would not reach index 1000 of a 16-byte buffer: the write must never pass the
  // buffer's end.
  Cell s = str::make_from_c_text("ab");
  // Writing at index 1000 of a two-unit string extends the count to 1001. Units 2 through 999 are
  // filled and read back as code point 0.
  str::put_code_point_at(s.node(), 1000, 'z');
  SeriesBuffer* b = series_buffer(s.node());
  // The room from head to capacity must hold all 1001 one-byte units.
  ASSERT_GE(b->capacity - b->head, 1001u);
  EXPECT_EQ(str::count_from_head(s), 1001u);
  EXPECT_EQ(str::code_point_at(s, 1000), uint32_t('z'));
  EXPECT_EQ(str::code_point_at(s, 2), 0u);
  EXPECT_EQ(str::code_point_at(s, 999), 0u);
  // Within the text, the tail stays.
  str::put_code_point_at(s.node(), 1, 0x263A);
  // Writing 0x263A at index 1 widens the string to two-byte units. All 1001 units, the zero gap
  // included, are re-stored, while the count stays the same.
  EXPECT_EQ(str::count_from_head(s), 1001u);
  EXPECT_EQ(unit(s), 2u);
  EXPECT_EQ(str::code_point_at(s, 1), 0x263Au);
}

TEST_F(StringStorage, ConcatenateModesAndSelfCopy) {
  struct Case {
    const char* target;
    const char* source;  // "=" : the target itself
    int32_t part;
    uint32_t offset;
    str::ConcatMode mode;
    const char* result;
  };
  using M = str::ConcatMode;
  // The part value -1 copies the whole source, and 2 copies its first two units. The offset is the
  // position in the target. For example, "abc" overwritten with "xyz" at offset 2 runs past the
  // tail and extends the result to "abxyz".
  const Case cases[] = {
      {"abc", "de", -1, 0, M::append, "abcde"},
      {"abc", "=", -1, 0, M::append, "abcabc"},
      {"abc", "=", -1, 1, M::insert, "aabcbc"},
      {"abc", "=", 2, 1, M::overwrite, "aab"},
      {"abc", "xyz", 2, 0, M::insert, "xyabc"},
      {"abc", "xyz", -1, 2, M::overwrite, "abxyz"},
      {"abc", "\u263Axy", -1, 1, M::insert, "a\u263Axybc"},
      {"a\u263A", "bc", -1, 0, M::append, "a\u263Abc"},
      {"abc", "", -1, 0, M::append, "abc"},
  };
  for (const Case& c : cases) {
    Cell t = str::make_from_utf8(c.target);
    // The "=" marker makes the source the target cell itself. In "aabcbc", the inserted "abc" has
    // to be read as it was before the target's units shifted to make room.
    Cell s = std::string_view(c.source) == "=" ? t : str::make_from_utf8(c.source);
    str::concatenate(t, s, c.part, c.offset, false, c.mode);
    EXPECT_EQ(text(t), c.result) << c.target << " + " << c.source;
  }
}

TEST_F(StringStorage, ConcatenatePerCodePointKeepsTheNarrowSource) {
  Cell t = str::make_from_utf8("\u263A");
  Cell s = str::make_from_c_text("abc");
  str::concatenate(t, s, -1, 0, true, str::ConcatMode::append);
  EXPECT_EQ(unit(s), 1u);
  EXPECT_EQ(text(t), "\u263Aabc");
  str::concatenate(t, s, -1, 0, false, str::ConcatMode::append);
  EXPECT_EQ(unit(s), 2u);  // widened itself, text unchanged
  EXPECT_EQ(text(s), "abc");
  EXPECT_EQ(text(t), "\u263Aabcabc");
}

TEST_F(StringStorage, CTextUtf8AndReads) {
  Cell s = str::make_string();
  str::append_c_text(s.node(), "");
  EXPECT_EQ(str::count_from_head(s), 0u);
  // The byte 0xE9 in C text is taken as the code point é. Appending it widens the string to two
  // bytes, as appending Latin-1 does in the first test.
  str::append_c_text(s.node(), "Ab\xE9");
  EXPECT_EQ(unit(s), 2u);
  EXPECT_EQ(text(s), "Ab\u00e9");
  str::append_utf8(s.node(), "c\u263Ad");
  EXPECT_EQ(text(s), "Ab\u00e9c\u263Ad");
  // The index counts code points from the head: A, b, é, c and then ☺ at 4.
  EXPECT_EQ(str::index_of_code_point(s, 0x263A), 4);
  EXPECT_EQ(str::index_of_code_point(s, 'z'), -1);
  // The fourth argument selects exact matching. When it is false, the 'A' at index 0 folds to
  // match 'a'.
  EXPECT_TRUE(str::contains_code_point(s, 'a', 1, false));
  EXPECT_FALSE(str::contains_code_point(s, 'a', 1, true));
  EXPECT_TRUE(str::contains_code_point(s, 0xC9, 1, false));  // É folds to é
  EXPECT_FALSE(str::contains_code_point(s, 'b', 2, true));  // only every second unit
  EXPECT_TRUE(str::starts_with_c_text(s, "Ab"));
  EXPECT_FALSE(str::starts_with_c_text(s, "ab"));
  // A prefix longer than the string gives false.
  EXPECT_FALSE(str::starts_with_c_text(str::make_from_c_text("A"), "Ab"));
}

TEST_F(StringStorage, RemoveAndMoveHeadUnits) {
  Cell s = str::make_from_c_text("abcdef");
  s.set_head_index(1);
  // The offset counts from the head index 1. From "bcdef", removing two units at offset 1 leaves
  // "bef".
  str::remove_units(s, 1, 2);  // "cd"
  EXPECT_EQ(text(s), "bef");
  // An offset past the tail leaves the text unchanged.
  str::remove_units(s, 10, 2);
  EXPECT_EQ(text(s), "bef");
  Cell src = str::make_from_utf8("\u263Axy");
  Cell dst = str::make_from_c_text("12");
  dst.set_head_index(1);
  // The count 2 * 2 is two of src's two-byte units, so ☺ and x move. They land at dst's head index
  // 1, between "1" and "2".
  str::move_head_units(src, dst, 2 * 2);
  EXPECT_EQ(text(src), "y");
  // The head is returned to 0 so the text read covers dst from its start.
  dst.set_head_index(0);
  EXPECT_EQ(text(dst), "1\u263Ax2");
}

TEST_F(StringStorage, RotateBytesMatchesStdRotateAcrossTheScratchSize) {
  // The byte counts run from tiny up to tens of thousands, so both sizes are checked against
  // std::rotate as the test name says: across the scratch size.
  for (size_t a : {size_t(1), size_t(3), size_t(70000)}) {
    for (size_t b : {size_t(2), size_t(80000)}) {
      std::vector<uint8_t> v(a + b);
      // std::iota over uint8_t wraps at 256, so values repeat. The comparison still holds because
      // both vectors start from the same bytes.
      std::iota(v.begin(), v.end(), 0);
      std::vector<uint8_t> expect = v;
      std::rotate(expect.begin(), expect.begin() + a, expect.end());
      str::rotate_bytes(v.data(), a, b);
      EXPECT_EQ(v, expect) << a << " " << b;
    }
  }
}

TEST_F(StringStorage, LoadingFromOutsideBuffers) {
  const char* utf8 = "h\u00e9\u263A";
  Cell s;
  str::load_from_buffer(reinterpret_cast<const uint8_t*>(utf8), std::strlen(utf8), s, str::ENC_UTF8);
  EXPECT_EQ(text(s), utf8);
  const uint8_t le[] = {'h', 0, 0x3A, 0x26, 0x3D, 0xD8, 0x00, 0xDE};
  str::load_from_buffer(le, 4, s, str::ENC_UTF16LE);
  EXPECT_EQ(text(s), "h\u263A\U0001F600");
  // An unsupported encoding is an error the caller can catch, not the end of the process.
  EXPECT_EQ(raised([&] { str::load_from_buffer(le, 4, s, 7); }), Err::script_invalid_arg);
  const uint8_t bad[] = {'o', 'k', 0xC3, 0x28};
  EXPECT_EQ(raised([&] { str::load_utf8_bytes(bad, 4); }), Err::access_invalid_utf8);
  Cell good = str::load_utf8_bytes(reinterpret_cast<const uint8_t*>(utf8), std::strlen(utf8));
  EXPECT_EQ(text(good), utf8);
  // The wrappers: pushed on the argument stack, appended to a block.
  registry_init();
  stack::init();
  Cell* pushed = str::load_on_stack(reinterpret_cast<const uint8_t*>(utf8), std::strlen(utf8), str::ENC_UTF8);
  // load_on_stack returns the newly pushed cell, which sits just below stack::top().
  EXPECT_EQ(pushed, stack::top() - 1);
  EXPECT_EQ(text(*pushed), utf8);
  Cell* again = str::push(*pushed);
  // Pushing an existing string gives a new stack cell that refers to the same node.
  EXPECT_EQ(again->node(), pushed->node());
  Cell b = block::make(1);
  str::load_into_block(le, 4, b, str::ENC_UTF16LE);
  EXPECT_EQ(text(*block::head_of(b)), "h\u263A\U0001F600");
  size_t unread = 0;
  // "12.5e1" parses as 125. The trailing 'x' is the one character reported as unread.
  EXPECT_DOUBLE_EQ(str::to_float(str::make_from_c_text("12.5e1x"), &unread), 125.0);
  EXPECT_EQ(unread, 1u);
}

TEST_F(StringStorage, HexHelpers) {
  // Without trimming, the output is eight hex digits of the 32-bit pattern, so -1 gives all F's.
  // With trimming, leading zeros drop but at least two digits stay: 0 gives "00".
  EXPECT_STREQ(str::int_to_hex(-1, false), "FFFFFFFF");
  EXPECT_STREQ(str::int_to_hex(255, false), "000000FF");
  EXPECT_STREQ(str::int_to_hex(255, true), "FF");
  EXPECT_STREQ(str::int_to_hex(0, true), "00");
  EXPECT_STREQ(str::int_to_hex(0x1234, true), "1234");
  EXPECT_STREQ(str::byte_to_hex(0xAB), "AB");
  EXPECT_STREQ(str::byte_to_hex(7), "07");
}

TEST_F(StringStorage, StringOutKeepsTheUnitRules) {
  Cell s = str::make_string();
  str::StringOut out(s.node());
  out.append_ascii("[a ");
  // ASCII appended through StringOut keeps one-byte units. Appending 0x263A then widens the string
  // to two bytes.
  EXPECT_EQ(unit(s), 1u);
  out.append_code_point(0x263A);
  out.append_ascii("]");
  EXPECT_EQ(unit(s), 2u);
  EXPECT_EQ(text(s), "[a \u263A]");
}

}  // namespace
}  // namespace zem
