// Text decoding into new and reused series.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/error.h"
#include "runtime/memory.h"
#include "runtime/startup.h"
#include "runtime/unicode.h"

namespace zem::unicode {
namespace {

// Fills a zeroed cell with a type header and a series reference, so the same helper can build
// string values (TYPE_STRING) and binary values (TYPE_BINARY) that point at a node from a chosen
// head index.
Cell series_cell(TypeId type, uint32_t head, NodeId node) {
  Cell c{};
  c.set_header(type);
  c.set_series(head, node);
  return c;
}

// Each test starts the runtime only through the memory layer and releases it afterwards, so series
// allocated in one test never carry into the next.
class UnicodeSeries : public ::testing::Test {
 protected:
  void SetUp() override { init_through(StartLayer::memory); }
  void TearDown() override { release_runtime(); }

  // Reads `length()` units, each `unit()` bytes wide, starting at the head. Comparing the result
  // therefore checks the decoded content and the length, whatever width the series uses.
  static std::u32string code_points(NodeId node) {
    const SeriesBuffer* b = series_buffer(node);
    std::u32string s;
    for (uint32_t i = 0; i < b->length(); i++) s += read_unit(b->head_ptr() + i * b->unit(), b->unit());
    return s;
  }
  static NodeId series_of(const std::u32string& text, int unit, size_t capacity) {
    NodeId node = alloc::make_unit_series(static_cast<int64_t>(capacity), unit);
    SeriesBuffer* b = series_buffer(node);
    for (size_t i = 0; i < text.size(); i++) write_unit(b->edit_head() + i * unit, unit, text[i]);
    b->set_length(static_cast<uint32_t>(text.size()));
    return node;
  }
  static Cell string_cell(NodeId node, int32_t index = 0) {
    return series_cell(TYPE_STRING, static_cast<uint32_t>(index), node);
  }
};

TEST_F(UnicodeSeries, LoadsIntoNewAndReusedSeries) {
  // The input is 'a' (one byte), then a two-byte sequence, then a three-byte sequence: six bytes
  // giving three code points. The widest code point is above 0xFF but not above 0xFFFF, so the new
  // series uses 2-byte units.
  const uint8_t text[] = {'a', 0xC3, 0xA9, 0xE2, 0x82, 0xAC};
  uint32_t count = 0;
  // A target of 0 asks for a freshly allocated node. The false flag leaves any CR untouched.
  NodeId node = load_utf8_series(text, sizeof text, 0, false, &count);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(series_buffer(node)->unit(), 2u);
  EXPECT_EQ(code_points(node), U"a\u00E9\u20AC");

  // A small target grows; its unit is kept even when the text would fit a narrower one.
  NodeId target = series_of(U"\u0100", 2, 1);
  // `sizeof longer - 1` drops the literal's terminating NUL, so only the text itself is decoded.
  const uint8_t longer[] = "line one\r\nline two\r\n";
  // When a target is given, that same node is returned. With the flag true, each CRLF pair
  // collapses to one LF.
  EXPECT_EQ(load_utf8_series(longer, sizeof longer - 1, target, true, &count), target);
  EXPECT_EQ(code_points(target), U"line one\nline two\n");
  EXPECT_EQ(series_buffer(target)->unit(), 2u);

  // These three bytes are the UTF-8 byte order mark. On its own it yields zero code points and an
  // empty series.
  const uint8_t empty[] = {0xEF, 0xBB, 0xBF};
  node = load_utf8_series(empty, 3, 0, false, &count);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(series_buffer(node)->length(), 0u);

  // Plain ASCII into a new series: one-byte units, a CR kept or joined with its LF as asked.
  struct AsciiCase {
    const char* in;
    bool crlf;
    std::u32string out;
  };
  // The third case shows that a lone trailing CR also becomes LF when the flag is set. The fourth
  // shows that without the flag the CRLF pair stays as two characters.
  for (const AsciiCase& c : {AsciiCase{"123456", false, U"123456"}, AsciiCase{"", false, U""},
                             AsciiCase{"a\r\nb\r", true, U"a\nb\n"}, AsciiCase{"a\r\nb", false, U"a\r\nb"}}) {
    node = load_utf8_cstring(c.in, 0, c.crlf, &count);
    EXPECT_EQ(code_points(node), c.out) << c.in;
    EXPECT_EQ(count, c.out.size()) << c.in;
    EXPECT_EQ(series_buffer(node)->unit(), 1u) << c.in;
  }

  // The series made here is reused below as the target of every binary load.
  node = load_utf8_cstring("\xC3\xA9t\xC3\xA9\r\n", 0, true, &count);
  EXPECT_EQ(code_points(node), U"\u00E9t\u00E9\n");
  NodeId bytes = alloc::make_bytes(4);
  std::memcpy(series_buffer(bytes)->edit_head(), "ab\xC3\xA9", 4);
  // Moving the tail four bytes past the head gives the binary a length of 4: "ab" followed by a
  // two-byte sequence.
  series_buffer(bytes)->tail = series_buffer(bytes)->head + 4;
  // Index 1 starts at 'b', leaving three bytes that decode to two code points. Index 9 lies past
  // the tail at 4, so nothing is read.
  for (uint32_t index : {1u, 9u}) {  // from the position; past the tail reads nothing
    load_utf8_binary(series_cell(TYPE_BINARY, index, bytes), node, false, &count);
    EXPECT_EQ(code_points(node), index == 1 ? U"b\u00E9" : U"");
  }

  // The count 3 is in 16-bit units, not bytes. The second and third units form a surrogate pair:
  // 0x3D<<10 plus 0x200, plus 0x10000, gives U+1F600.
  const uint8_t utf16[] = {'a', 0, 0x3D, 0xD8, 0x00, 0xDE};
  node = load_utf16le_series(utf16, 3, 0, false, &count);
  EXPECT_EQ(code_points(node), U"a\U0001F600");
  // A code point above 0xFFFF forces 4-byte units.
  EXPECT_EQ(series_buffer(node)->unit(), 4u);
}

// Every byte against python3's cp1251 codec; 0x98, which the code page leaves out, reads as U+0098.
TEST_F(UnicodeSeries, Cp1251AgreesWithPython) {
  // Python prints one decimal code point per byte value on its own line. These lines become the
  // reference for all 256 entries.
  FILE* py = popen("python3 -c \"import sys\n"
                   "for b in range(256): print(ord(bytes([b]).decode('cp1251')) if b != 0x98 else 0x98)\"",
                   "r");
  ASSERT_NE(py, nullptr);
  std::u32string want;
  // Reading stops at the first failed fscanf, which is end of output. A zero pclose status
  // together with exactly 256 values confirms the script ran to completion.
  for (unsigned cp = 0; fscanf(py, "%u", &cp) == 1;) want += static_cast<char32_t>(cp);
  ASSERT_EQ(pclose(py), 0);
  ASSERT_EQ(want.size(), 256u);

  uint8_t all[256];
  // The bytes are in order, so position b of the decoded series holds the code point for byte b.
  for (int b = 0; b < 256; b++) all[b] = static_cast<uint8_t>(b);
  uint32_t count = 0;
  NodeId node = load_cp1251_series(all, 256, 0, false, &count);
  EXPECT_EQ(count, 256u);
  EXPECT_EQ(code_points(node), want);

  struct Case {
    std::string in;
    bool crlf;
    std::u32string out;
    uint32_t unit;
  };
  const Case cases[] = {
      {"a\r\nb\rc\n", true, U"a\nb\nc\n", 1},
      {"a\r\nb\rc", false, U"a\r\nb\rc", 1},
      {"\xA9\xB0", false, U"\u00A9\u00B0", 1},  // Latin-1 signs keep unit 1
      {"\xCF\xF0\xE8\r\n", true, U"\u041F\u0440\u0438\n", 2},
      {"", true, U"", 1},
  };
  for (const Case& c : cases) {
    // Every case starts from a fresh unit-1 target holding "kept". The result fully replaces that
    // text, including for empty input, and the target widens only when a decoded code point needs
    // it.
    NodeId target = series_of(U"kept", 1, 4);
    node = load_cp1251_series(reinterpret_cast<const uint8_t*>(c.in.data()), c.in.size(), target,
                              c.crlf, &count);
    SCOPED_TRACE(c.in);
    EXPECT_EQ(node, target);
    EXPECT_EQ(code_points(node), c.out);
    EXPECT_EQ(count, c.out.size());
    EXPECT_EQ(series_buffer(node)->unit(), c.unit);
  }
}

TEST_F(UnicodeSeries, InvalidInputLeavesTargetAndCarriesTheBytes) {
  struct Case {
    std::vector<uint8_t> in;
    std::vector<uint8_t> carried;  // the bytes at the bad position, at most 4
  };
  // The first case has only two bytes left from the bad position. The second is cut to four bytes,
  // so 'z' is not carried. The third is a sequence truncated at the end of the input.
  const Case cases[] = {
      {{'a', 0xFF, 'b'}, {0xFF, 'b'}},
      {{0xC0, 0xAF, 'x', 'y', 'z'}, {0xC0, 0xAF, 'x', 'y'}},
      {{'o', 'k', 0xE2, 0x82}, {0xE2, 0x82}},
  };
  for (const Case& c : cases) {
    NodeId target = series_of(U"kept", 1, 4);
    uint32_t count = 0;
    try {
      load_utf8_series(c.in.data(), c.in.size(), target, false, &count);
      // Reaching this line means no error was raised for invalid input.
      ADD_FAILURE() << "accepted";
    } catch (const Unwind&) {
      PendingExit& e = pending_exit();
      EXPECT_EQ(e.error, Err::access_invalid_utf8);
      ASSERT_TRUE(e.args[0].is(TYPE_BINARY));
      const SeriesBuffer* b = series_buffer(e.args[0].node());
      EXPECT_EQ(std::vector<uint8_t>(b->head_ptr(), b->tail_ptr()), c.carried);
      // The pending exit is cleared so the next case starts with none set.
      clear_pending_exit();
    }
    // The failed load leaves the target's text exactly as it was.
    EXPECT_EQ(code_points(target), U"kept");
  }
}

TEST_F(UnicodeSeries, WideningKeepsNodeAndText) {
  struct Case {
    int from, to;
    std::u32string text;
  };
  for (const Case& c : {Case{1, 2, U"abc\u00FF"}, Case{1, 4, U"abc\u00FF"}, Case{2, 4, U"a\uFFFF"}}) {
    // A capacity equal to the text length leaves no room, so widening must reallocate storage
    // while keeping the node id. The 8x capacity covers the case where room is already available.
    for (size_t capacity : {c.text.size(), c.text.size() * 8}) {  // full, and with room to spare
      NodeId node = series_of(c.text, c.from, capacity);
      SeriesBuffer* b = widen_series(node, c.to);
      EXPECT_EQ(b, series_buffer(node));
      EXPECT_EQ(b->unit(), static_cast<uint32_t>(c.to));
      EXPECT_EQ(code_points(node), c.text);
      // `capacity` and `tail` are compared against the new unit width, so at least one more unit
      // fits past the tail.
      EXPECT_GE(b->capacity - b->tail, static_cast<uint32_t>(c.to));  // one spare unit
    }
  }
}

TEST_F(UnicodeSeries, CachedConversionsOfStringValues) {
  // The string uses 4-byte units because it holds U+1F600. Its LF at index 2 lets the conversion
  // below show the CRLF expansion.
  Cell str = string_cell(series_of(U"x\u00E9\n\U0001F600", 4, 4), 0);
  int32_t n = -1;
  // An n of -1 means no limit; on return n holds the byte count (9 here, the LF having expanded to
  // CRLF). The result is NUL-terminated, and the buffer is cached on the cell as `text_cache`.
  const char* utf8 = string_to_utf8(str, &n, true);
  EXPECT_EQ(std::string(utf8, n), "x\xC3\xA9\r\n\xF0\x9F\x98\x80");
  EXPECT_EQ(utf8[n], '\0');
  NodeId cache = str.text_cache();
  ASSERT_NE(cache, 0u);

  // On input, n limits the conversion to 2 code points: 'x' plus a two-byte sequence, which is 3
  // bytes on return.
  n = 2;  // a shorter conversion reuses the buffer
  EXPECT_STREQ(string_to_utf8(str, &n), "x\xC3\xA9");
  EXPECT_EQ(n, 3);
  EXPECT_EQ(str.text_cache(), cache);

  n = -1;
  // The UTF-16 form reuses the same cache node. n comes back as a count of 16-bit units, with
  // U+1F600 written as a surrogate pair.
  const char16_t* utf16 = string_to_utf16(str, &n, true);
  EXPECT_EQ(std::u16string(utf16, n), u"x\u00E9\r\n\U0001F600");
  EXPECT_EQ(utf16[n], u'\0');
  EXPECT_EQ(str.text_cache(), cache);

  Cell at = str;
  // Index 3 in x, é, LF, U+1F600 is the last code point, so only it is converted.
  at.set_head_index(3);  // from the position
  EXPECT_EQ(std::u16string(to_utf16_text(at)), u"\U0001F600");
  at.set_head_index(99);  // past the tail: empty
  n = -1;
  EXPECT_STREQ(string_to_utf8(at, &n), "");
  EXPECT_EQ(n, 0);

  uint8_t out[8];
  std::memset(out, 0xAA, sizeof out);
  // The NUL takes the third byte of the limit of 3. `out[3]` keeps its 0xAA fill, showing nothing
  // was written past the limit.
  EXPECT_EQ(encode_utf8_bounded(str, out, 3, -1, true), 2u);  // "x" then the first byte of U+00E9
  EXPECT_EQ(out[2], 0);
  EXPECT_EQ(out[3], 0xAA);
  // A limit of 2 code points gives 3 bytes, and the output is NUL-terminated.
  EXPECT_EQ(encode_utf8_into(str, out, 2, true), 3u);
  EXPECT_STREQ(reinterpret_cast<char*>(out), "x\xC3\xA9");

  // 0x110000 is one past the largest Unicode code point, and UTF-16 conversion of it answers
  // nullptr.
  Cell bad = string_cell(series_of(std::u32string{U'a', char32_t(0x110000)}, 4, 2));
  n = -1;
  EXPECT_EQ(string_to_utf16(bad, &n, false), nullptr);
}

}  // namespace
}  // namespace zem::unicode
