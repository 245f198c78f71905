// Text encodings: UTF-8 and UTF-16LE decoding and encoding, and their errors.
#include "runtime/unicode.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/error.h"
#include "tests/unit/test_data.h"

namespace zem::unicode {
namespace {

using Bytes = std::vector<uint8_t>;

// The error a call raised, or Err{} when it returned.
template <class F>
Err raised(F&& f) {
  // This helper expects every unwind to be an error exit. It clears the pending record so that
  // each case starts clean.
  try {
    f();
  } catch (const Unwind& u) {
    EXPECT_EQ(u.code, EXIT_ERROR);
    Err e = pending_exit().error;
    clear_pending_exit();
    return e;
  }
  return Err{};
}

Bytes from_hex(const std::string& hex) {
  Bytes b;
  // A lone "-" is the fixture's empty field. Otherwise hex digits are read two at a time, an odd
  // trailing digit is ignored, and a non-hex pair makes std::stoi throw.
  if (hex == "-") return b;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) b.push_back(std::stoi(hex.substr(i, 2), nullptr, 16));
  return b;
}

// An exact-sized heap copy, so that a read past its end is caught by the sanitizer build.
std::unique_ptr<uint8_t[]> exact(const Bytes& b) {
  // Empty input still gets one zeroed byte, so get() points at real storage.
  auto p = std::make_unique<uint8_t[]>(b.size() + (b.empty() ? 1 : 0));
  std::copy(b.begin(), b.end(), p.get());
  return p;
}

TEST(Utf8Checked, DecodesAndRejects) {
  constexpr int32_t kInvalid = kUtf8Invalid;
  // The table's -1 entries rely on kUtf8Truncated being -1.
  static_assert(kUtf8Truncated == -1);
  struct Case {
    Bytes in;
    int32_t cp;  // -1: too short, kInvalid: raises invalid-utf8
    size_t used;
  };
  // In the rows below, ED A0 80 decodes to D800 and ED B4 80 to DD00, but ED B2 80 would be DC80
  // and raises. Truncated input reports -1 with used set to the bytes present.
  const Case cases[] = {
      {{0x41}, 0x41, 1},
      {{0xC3, 0xA9}, 0xE9, 2},
      {{0xC2, 0x80}, 0x80, 2},
      {{0xE0, 0xA0, 0x80}, 0x800, 3},
      {{0xE2, 0x82, 0xAC}, 0x20AC, 3},
      {{0xED, 0xA0, 0x80}, 0xD800, 3},  // surrogates outside DC00-DCFF pass
      {{0xED, 0xB4, 0x80}, 0xDD00, 3},
      {{0xED, 0xB2, 0x80}, kInvalid, 0},
      {{0xF0, 0x90, 0x80, 0x80}, 0x10000, 4},
      {{0xF4, 0x8F, 0xBF, 0xBF}, 0x10FFFF, 4},
      {{0xF4, 0x90, 0x80, 0x80}, kInvalid, 0},  // above U+10FFFF
      {{0xC0, 0x80}, kInvalid, 0},              // overlong forms
      {{0xC1, 0xBF}, kInvalid, 0},
      {{0xE0, 0x9F, 0xBF}, kInvalid, 0},
      {{0xF0, 0x8F, 0xBF, 0xBF}, kInvalid, 0},
      {{0x80}, kInvalid, 0},
      {{0xBF}, kInvalid, 0},
      {{0xF8, 0x88, 0x80, 0x80}, kInvalid, 0},
      {{0xC3, 0x41}, kInvalid, 0},
      {{0xE2, 0x82}, -1, 2},
      {{0xF0, 0x9F, 0x98}, -1, 3},
  };
  for (const Case& c : cases) {
    auto buf = exact(c.in);
    size_t len = c.in.size();
    int32_t cp = 0;
    // len works both ways: it gives the bytes available and comes back as the bytes the sequence
    // used.
    Err e = raised([&] { cp = decode_utf8_checked(buf.get(), len); });
    SCOPED_TRACE(testing::Message() << "first byte " << std::hex << int(c.in[0]));
    if (c.cp == kInvalid) {
      EXPECT_EQ(e, Err::access_invalid_utf8);
    } else {
      EXPECT_EQ(e, Err{});
      EXPECT_EQ(cp, c.cp);
      EXPECT_EQ(len, c.used);
    }
    // The same rules without raising: the answer tells the fault.
    size_t quiet_len = c.in.size();
    int32_t quiet = 0;
    EXPECT_EQ(raised([&] { quiet = decode_utf8_sequence(buf.get(), quiet_len); }), Err{});
    EXPECT_EQ(quiet, c.cp);
    // The quiet decoder gives the same -1 or kInvalid codes. Its length is checked only for
    // decoded code points.
    if (c.cp >= 0) EXPECT_EQ(quiet_len, c.used);
  }
}

TEST(Utf8Load, UnitsWideningBomAndLineEnds) {
  struct Case {
    Bytes in;
    bool crlf;
    std::u32string out;
    int unit;
  };
  // The unit is the narrowest width that holds every code point: é (E9) fits 1, € (20AC) needs 2,
  // U+1F600 needs 4. Only a leading byte-order mark is dropped. With crlf set, both CR LF and a
  // lone CR become LF, so CR CR LF gives two LFs.
  const Case cases[] = {
      {{0xEF, 0xBB, 0xBF}, false, U"", 1},
      {{}, false, U"", 1},
      {{0xC3, 0xA9}, false, U"\u00E9", 1},
      {{0xC3, 0xA9, 0xE2, 0x82, 0xAC}, false, U"\u00E9\u20AC", 2},
      {{0xEF, 0xBB, 0xBF, 'a'}, false, U"a", 1},
      {{'a', 0xEF, 0xBB, 0xBF}, false, U"a\uFEFF", 2},  // only a leading mark is dropped
      {{'a', '\r', '\n', 'b'}, true, U"a\nb", 1},
      {{'a', '\r', 'b'}, true, U"a\nb", 1},
      {{'a', '\r'}, true, U"a\n", 1},
      {{'\r', '\r', '\n'}, true, U"\n\n", 1},
      {{'a', '\r', '\n', 'b'}, false, U"a\r\nb", 1},
      {{'x', 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80, 'y'}, false,
       U"x\u00E9\u20AC\U0001F600y", 4},
      {{0xF0, 0x9F, 0x98, 0x80, 0xC3, 0xA9}, false, U"\U0001F600\u00E9", 4},
  };
  for (const Case& c : cases) {
    UnitText t;
    size_t n = load_utf8(c.in.data(), c.in.size(), t, c.crlf);
    EXPECT_EQ(t.code_points(), c.out);
    // load_utf8 returns the number of code points, not bytes.
    EXPECT_EQ(n, c.out.size());
    EXPECT_EQ(t.unit, c.unit);
  }
}

TEST(Utf8Load, InvalidInputRaisesAndNeverOverreads) {
  const Bytes bad[] = {
      {'a', 0xE2, 0x82},             // input ends inside a sequence
      {'a', 0xF0},                   //
      {0xC0, 0xAF},                  // overlong "/"
      {0xE0, 0x80, 0xAF},            //
      {0xF0, 0x80, 0x80, 0xAF},      //
      {0xED, 0xB0, 0x80},            // U+DC00
      {'a', 0xFF, 'b'},              //
      {0xC3, 0xA9, 0x80},            // stray continuation byte
  };
  for (const Bytes& b : bad) {
    // Truncated inputs sit in exact-sized buffers, so a decoder reading past the last byte touches
    // memory it does not own.
    auto buf = exact(b);
    UnitText t;
    EXPECT_EQ(raised([&] { load_utf8(buf.get(), b.size(), t, false); }), Err::access_invalid_utf8);
  }
}

TEST(Utf8Fast, StrictAndBoundedByEnd) {
  struct Case {
    Bytes in;
    std::vector<int32_t> cps;  // -1 for each rejected sequence
  };
  // Each rejected step gives -1 and still advances p. A sequence cut by the end is one step that
  // takes the rest. Overlong, surrogate and above-range lead bytes are rejected one byte at a
  // time. A non-continuation byte ends the bad sequence and is decoded on its own.
  const Case cases[] = {
      {{'a', 0xC3, 0xA9, 0xF0, 0x9F, 0x98, 0x80}, {'a', 0xE9, 0x1F600}},
      {{0xE2, 0x82}, {-1}},                    // cut short by the end
      {{0xF0, 0x9F, 0x98}, {-1}},
      {{0xC0, 0xAF, 'a'}, {-1, -1, 'a'}},      // overlong: each byte rejected
      {{0xE0, 0x80, 0xAF}, {-1, -1, -1}},
      {{0xED, 0xA0, 0x80}, {-1, -1, -1}},      // surrogate
      {{0xE2, 0x82, 'a'}, {-1, 'a'}},          // the failing byte starts the next character
      {{0xF4, 0x90, 0x80, 0x80}, {-1, -1, -1, -1}},
  };
  for (const Case& c : cases) {
    auto buf = exact(c.in);
    const uint8_t* p = buf.get();
    const uint8_t* end = p + c.in.size();
    std::vector<int32_t> got;
    while (p < end) got.push_back(fast_decode_utf8_char(p, end));
    EXPECT_EQ(p, end);
    EXPECT_EQ(got, c.cps);
    // count_utf8_chars counts the same steps as the decode loop, rejected ones included.
    EXPECT_EQ(count_utf8_chars(buf.get(), end), c.cps.size());
  }
  Bytes text = {'a', 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 'b'};
  auto buf = exact(text);
  const uint8_t* end = buf.get() + text.size();
  // Skipping 2 characters passes 'a' (1 byte) and é (2 bytes), landing at offset 3. Skipping 3
  // also passes € (3 bytes), landing at 6. A count past the text stops at end.
  EXPECT_EQ(skip_utf8_chars(buf.get(), end, 2), buf.get() + 3);
  EXPECT_EQ(skip_utf8_chars(buf.get(), end, 3), buf.get() + 6);
  EXPECT_EQ(skip_utf8_chars(buf.get(), end, 99), end);
}

TEST(Utf8Encode, SizesLimitsAndCuts) {
  struct Case {
    uint32_t cp;
    Bytes utf8;
  };
  const Case cases[] = {
      {0x7F, {0x7F}},
      {0x80, {0xC2, 0x80}},
      {0x7FF, {0xDF, 0xBF}},
      {0x800, {0xE0, 0xA0, 0x80}},
      {0xFFFF, {0xEF, 0xBF, 0xBF}},
      {0x10000, {0xF0, 0x90, 0x80, 0x80}},
      {0x1F600, {0xF0, 0x9F, 0x98, 0x80}},
      {0x10FFFF, {0xF4, 0x8F, 0xBF, 0xBF}},
  };
  for (const Case& c : cases) {
    uint8_t out[4];
    int n = encode_utf8_char(c.cp, out);
    EXPECT_EQ(Bytes(out, out + n), c.utf8);
    EXPECT_EQ(utf8_char_size(c.cp), n);
    // utf8_seq_len gives 0 for a one-byte lead byte and the sequence length for the others.
    EXPECT_EQ(utf8_seq_len(c.utf8[0]), n == 1 ? 0 : n);
  }
  uint8_t out[4];
  EXPECT_EQ(raised([&] { encode_utf8_char(0x110000, out); }), Err::script_invalid_char);
  ASSERT_EQ(raised([&] { utf8_char_size(0x110000); }), Err::script_invalid_char);
  UnitText t;
  // The unit is set to 4 before pushing, so 0x200000 is stored as is and the encoder is what meets
  // it.
  t.unit = 4;
  t.push('a');
  t.push(0x200000);
  std::string s = "kept";
  EXPECT_EQ(raised([&] { encode_utf8_units(t.bytes.data(), t.size(), 4, false, s); }),
            Err::script_invalid_char);
  // A raising encode leaves the output string exactly as it was; nothing is half-appended.
  EXPECT_EQ(s, "kept");

  // Bounded writes cut the last code point byte-wise.
  UnitText e;
  // Loading é€ gives unit 2, because € does not fit one byte.
  load_utf8(reinterpret_cast<const uint8_t*>("\xC3\xA9\xE2\x82\xAC"), 5, e, false);
  uint8_t cut[8] = {};
  // With capacity 4, é takes 2 bytes and only 2 of €'s 3 bytes fit, so the last code point is cut
  // mid-sequence. The char-level bounded encoder likewise writes 1 byte of U+1F600 into a capacity
  // of 1.
  EXPECT_EQ(encode_utf8_units_bounded(e.bytes.data(), e.size(), e.unit, cut, 4), 4u);
  EXPECT_EQ(Bytes(cut, cut + 4), (Bytes{0xC3, 0xA9, 0xE2, 0x82}));
  EXPECT_EQ(encode_utf8_char_bounded(0x1F600, cut, 1), 1);

  // One-byte units: ASCII runs and Latin-1 letters, cut at every capacity.
  const uint8_t latin[] = {'a', 'b', 0xE9, 'c', 0xFF};
  // Each Latin-1 byte above 7F expands to two UTF-8 bytes. For every capacity from 0 to 8, the
  // output is the first min(cap, 7) bytes of this encoding; for example, cap 3 gives a, b, C3.
  const Bytes whole = {'a', 'b', 0xC3, 0xA9, 'c', 0xC3, 0xBF};
  for (size_t cap = 0; cap <= whole.size() + 1; cap++) {
    uint8_t got[16] = {};
    size_t n = encode_utf8_units_bounded(latin, sizeof latin, 1, got, cap);
    size_t want = std::min(cap, whole.size());
    EXPECT_EQ(n, want) << cap;
    EXPECT_EQ(Bytes(got, got + n), Bytes(whole.begin(), whole.begin() + want)) << cap;
  }
}

TEST(Utf8Encode, UnitsWithLineEnds) {
  for (int unit : {1, 2, 4}) {
    UnitText t;
    t.unit = unit;
    for (char32_t c : std::u32string(U"a\n\u00E9\n")) t.push(c);
    std::string plain, crlf;
    encode_utf8_units(t.bytes.data(), t.size(), t.unit, false, plain);
    encode_utf8_units(t.bytes.data(), t.size(), t.unit, true, crlf);
    EXPECT_EQ(plain, "a\n\xC3\xA9\n");
    EXPECT_EQ(crlf, "a\r\n\xC3\xA9\r\n");
    // utf8_room_for is an upper bound big enough for the CRLF-expanded output. utf8_size_of_units
    // counts without line-end expansion, so it matches the plain 5 bytes.
    EXPECT_LE(crlf.size(), utf8_room_for(t.size(), t.unit));
    EXPECT_EQ(utf8_size_of_units(t.bytes.data(), t.bytes.data() + t.bytes.size(), t.unit), plain.size());
  }
}

TEST(Units, WideningInPlaceKeepsCodePoints) {
  struct Case {
    std::u32string text;
    int from, to;
  };
  const Case cases[] = {
      {U"ab\u00FF", 1, 2}, {U"ab\u00FF", 1, 4}, {U"a\uFFFF\u0100", 2, 4}, {U"", 1, 4}};
  for (const Case& c : cases) {
    UnitText t;
    t.unit = c.from;
    for (char32_t cp : c.text) t.push(cp);
    t.widen(c.to);
    EXPECT_EQ(t.unit, c.to);
    EXPECT_EQ(t.code_points(), c.text);
  }
  UnitText t;
  t.push('a');
  // Storing a code point too wide for the current unit widens the text to unit 4 first.
  t.put(0, 0x1F600);
  EXPECT_EQ(t.unit, 4);
  EXPECT_EQ(t.at(0), 0x1F600u);
}

// utf-8 and utf-16le forms of the same texts, from python3.
TEST(Utf16, AgreesWithPythonFixture) {
  std::ifstream in(test::test_data("utf16.txt"));
  ASSERT_TRUE(in);
  std::string line;
  int rows = 0;
  while (std::getline(in, line)) {
    // Fixture lines that are blank or start with # are skipped. Each remaining line holds a UTF-8
    // field and a UTF-16LE field in hex, with - for empty.
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string h8, h16;
    fields >> h8 >> h16;
    Bytes u8 = from_hex(h8), u16 = from_hex(h16);
    UnitText a, b;
    load_utf8(u8.data(), u8.size(), a, false);
    // load_utf16le takes a count of 16-bit units, hence the byte size halved.
    load_utf16le(u16.data(), u16.size() / 2, b, false);
    SCOPED_TRACE(line);
    EXPECT_EQ(a.code_points(), b.code_points());
    // Units are compared only for non-empty rows: an empty UTF-16 load reports unit 2, while an
    // empty UTF-8 load reports 1.
    if (!u16.empty()) {
      EXPECT_EQ(a.unit, b.unit);
    }
    EXPECT_EQ(utf16_unit_needed(u16.data(), u16.size() / 2), u16.empty() ? 1 : a.unit);

    std::u16string back;
    ASSERT_TRUE(encode_utf16_units(a.bytes.data(), a.size(), a.unit, false, back));
    EXPECT_EQ(Bytes(reinterpret_cast<const uint8_t*>(back.data()),
                    reinterpret_cast<const uint8_t*>(back.data() + back.size())),
              u16);
    // utf16_extra_units counts the units beyond one per code point, here the second unit of each
    // surrogate pair.
    EXPECT_EQ(a.size() + utf16_extra_units(a.bytes.data(), a.size(), a.unit, false), back.size());
    std::string back8;
    encode_utf8_units(b.bytes.data(), b.size(), b.unit, false, back8);
    EXPECT_EQ(Bytes(back8.begin(), back8.end()), u8);
    rows++;
  }
  // At least 10 data rows must be read, so a missing or cut fixture fails here rather than passing
  // with no checks.
  EXPECT_GE(rows, 10);
}

TEST(Utf16, SurrogatesLineEndsAndBadInput) {
  // Each 16-bit unit is written low byte first.
  auto le = [](std::u16string s) {
    Bytes b;
    for (char16_t u : s) {
      b.push_back(u & 0xFF);
      b.push_back(u >> 8);
    }
    return b;
  };
  char16_t pair[2];
  // For U+1F600: subtract 0x10000 to get 0xF600. Its top 10 bits, 0x3D, give D800 + 3D = D83D, and
  // its low 10 bits, 0x200, give DC00 + 200 = DE00. A code point above U+10FFFF encodes to 0
  // units.
  ASSERT_EQ(encode_utf16_char(0x1F600, pair), 2);
  EXPECT_EQ(pair[0], 0xD83D);
  EXPECT_EQ(pair[1], 0xDE00);
  EXPECT_EQ(encode_utf16_char(0x110000, pair), 0);

  UnitText t;
  Bytes crlf = le(u"a\r\nb\rc");
  // In this UTF-16 loader with crlf set, CR LF becomes LF but a lone CR is dropped, so b CR c
  // reads as bc. The UTF-8 loader turns a lone CR into LF instead.
  load_utf16le(crlf.data(), crlf.size() / 2, t, true);
  EXPECT_EQ(t.code_points(), U"a\nbc");

  Bytes lone_low = le(u"x\xDE00");
  // Reloading into t replaces its earlier content. A lone low surrogate is kept as a code point,
  // with unit 2.
  load_utf16le(lone_low.data(), lone_low.size() / 2, t, false);
  EXPECT_EQ(t.code_points(), U"x\xDE00");
  EXPECT_EQ(t.unit, 2);

  // A high surrogate followed by a non-surrogate, one at the end, or one followed by another high
  // surrogate raises invalid-chars.
  for (std::u16string bad : {std::u16string(u"a\xD83D" u"b"), std::u16string(u"a\xD83D"),
                             std::u16string(u"\xD83D\xD83D\xDE00")}) {
    Bytes b = le(bad);
    auto buf = exact(b);
    EXPECT_EQ(raised([&] { load_utf16le(buf.get(), b.size() / 2, t, false); }),
              Err::script_invalid_chars);
  }

  UnitText empty;
  // A null pointer with zero units is accepted and gives an empty text of unit 2.
  load_utf16le(nullptr, 0, empty, false);
  EXPECT_EQ(empty.size(), 0u);
  EXPECT_EQ(empty.unit, 2);

  UnitText lines;
  for (char32_t c : std::u32string(U"a\n\U0001F600")) lines.push(c);
  std::u16string out;
  ASSERT_TRUE(encode_utf16_units(lines.bytes.data(), lines.size(), lines.unit, true, out));
  EXPECT_EQ(out, u"a\r\n\U0001F600");
  // The 2 extra units are the CR added before LF and the second unit of the emoji's surrogate
  // pair.
  EXPECT_EQ(utf16_extra_units(lines.bytes.data(), lines.size(), lines.unit, true), 2u);
  UnitText huge;
  huge.unit = 4;
  huge.push(0x110000);
  out = u"kept";
  // A code point above U+10FFFF makes the encoder return false and leaves the output untouched.
  EXPECT_FALSE(encode_utf16_units(huge.bytes.data(), 1, 4, false, out));
  EXPECT_EQ(out, u"kept");

  // Each Latin-1 byte maps to the UTF-16 unit of the same value.
  EXPECT_EQ(latin1_to_utf16("a\xE9"), u"a\u00E9");
}

}  // namespace
}  // namespace zem::unicode
