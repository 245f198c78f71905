// Text to number: integers, floats and money amounts from string code units of every width.
#include "datatypes/number_text.h"

#include "datatypes/money.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace zem {
namespace {

// Narrows each UTF-32 code point to the requested code-unit width (1, 2 or 4 bytes), so one table
// of cases drives all three widths of parse_integer_text; err is cleared first so every call
// starts from 0.
int32_t parse_int(const std::u32string& s, int& err, int unit) {
  err = 0;
  if (unit == 4) return parse_integer_text(s.data(), s.size(), 4, err);
  if (unit == 2) {
    // Each code point becomes one char16_t; every code point in the table lies below U+10000, so
    // none of them change here.
    std::u16string w(s.begin(), s.end());
    return parse_integer_text(w.data(), w.size(), 2, err);
  }
  // Each code point is cut to one byte, which keeps ASCII intact but would turn U+0661 or U+FF11
  // into some other byte.
  std::string n(s.begin(), s.end());
  return parse_integer_text(n.data(), n.size(), 1, err);
}

TEST(NumberText, Integers) {
  // The value column is read only when err is 0. The table pins the bounds: -2147483648 and
  // 2147483647 fit, and one more in either direction overflows. Apostrophes may lead or trail
  // ("'5", "5''"), but a lone one is bad, as are blanks, a second sign and non-ASCII digits.
  struct Case { std::u32string text; int32_t value; int err; } cases[] = {
      {U"1'000'000", 1000000, 0}, {U"'5", 5, 0},          {U"+7", 7, 0},
      {U"-2147483648", INT32_MIN, 0}, {U"2147483647", INT32_MAX, 0}, {U"-0", 0, 0},
      {U"5''", 5, 0},
      {U"-21474836480", 0, NUMTEXT_OVERFLOW}, {U"2147483648", 0, NUMTEXT_OVERFLOW},
      {U"-2147483649", 0, NUMTEXT_OVERFLOW},
      {U"12a", 0, NUMTEXT_BAD}, {U" 1", 0, NUMTEXT_BAD}, {U"1 ", 0, NUMTEXT_BAD},
      {U"1.0", 0, NUMTEXT_BAD}, {U"", 0, NUMTEXT_BAD},  {U"-", 0, NUMTEXT_BAD},
      {U"'", 0, NUMTEXT_BAD},   {U"--1", 0, NUMTEXT_BAD}, {U"+-1", 0, NUMTEXT_BAD},
      {U"\u0661", 0, NUMTEXT_BAD},  // ARABIC-INDIC DIGIT ONE is no digit here
      {U"\uFF11", 0, NUMTEXT_BAD},  // FULLWIDTH DIGIT ONE
  };
  for (const auto& c : cases) {
    for (int unit : {1, 2, 4}) {
      // Skips the byte width for the two non-ASCII cases, since narrowing them to char would test
      // different text from what the table states.
      if (unit == 1 && c.text.find_first_of(U"\u0661\uFF11") != std::u32string::npos) continue;
      int err;
      int32_t v = parse_int(c.text, err, unit);
      EXPECT_EQ(err, c.err) << "unit " << unit << " case " << std::string(c.text.begin(), c.text.end());
      // A failed parse has no expected value in the table, so only err is checked then.
      if (c.err == 0) {
        EXPECT_EQ(v, c.value);
      }
    }
  }
}

TEST(NumberText, FloatSyntax) {
  // Unlike integers, a separator here may not lead ("'1"), be doubled ("1''0") or sit in the
  // exponent ("1e5'"), though one may trail the digits ("1'"). A point with no digit on either
  // side (".", "-.") is rejected, and so is an exponent with no digits.
  const std::pair<const char*, bool> cases[] = {
      {"1", true},       {"-1", true},      {"+1.5", true},  {"1.", true},      {".5", true},
      {"-.5", true},     {"1.5e3", true},   {"1.5E-3", true}, {"1e+10", true},  {"1'000.5", true},
      {"1.5'5", true},   {"1'", true},
      {"--1", false},    {"+-1", false},    {"-+1", false},  {"", false},       {"-", false},
      {".", false},      {"-.", false},     {"1.5e", false}, {"1e+", false},    {"e5", false},
      {"1''0", false},   {"'1", false},     {"1.2.3", false}, {"1e5.0", false}, {"1 ", false},
      {"1e5'", false},   {"1.#INF", false},
  };
  for (auto [text, ok] : cases) EXPECT_EQ(float_syntax(text), ok) << text;
  // The length limit sits between 312 and 313 characters: 312 digits pass and one more fails.
  EXPECT_TRUE(float_syntax(std::string(312, '1')));
  EXPECT_FALSE(float_syntax(std::string(313, '1')));
}

// Floats are parsed only at the 4-byte width, apart from the one byte-width call at the end of the
// Floats test.
double parse_float(const std::u32string& s, int& err) {
  err = 0;
  return parse_float_text(s.data(), s.size(), 4, err);
}

TEST(NumberText, Floats) {
  // A comma is read as the decimal point ("1,5" is 1.5). Overflow gives an infinity and underflow
  // gives 0.0, both without an error. "9007199254740993" is 2^53 + 1, which has no exact double
  // and rounds to 2^53.
  struct Case { std::u32string text; double value; } ok[] = {
      {U"1,5", 1.5}, {U"1'000.5", 1000.5}, {U"-2.5e-3", -2.5e-3}, {U"0.30000000000000004", 0.1 + 0.2},
      {U"1e400", INFINITY}, {U"-1e400", -INFINITY}, {U"1e-400", 0.0}, {U"+.5", 0.5},
      {U"2.2250738585072011e-308", 2.2250738585072011e-308}, {U"9007199254740993", 9007199254740992.0},
  };
  for (const auto& c : ok) {
    int err;
    EXPECT_EQ(parse_float(c.text, err), c.value) << std::string(c.text.begin(), c.text.end());
    EXPECT_EQ(err, 0);
  }
  const std::u32string bad[] = {U"", U"abc", U"1.5e", U"--1", U"1,5,5", U"\u0661.5", U"\u0131",
                                std::u32string(313, U'1'), U"1.#INF"};
  for (const auto& s : bad) {
    int err;
    // Each rejected text returns NaN and sets NUMTEXT_BAD; the 313-digit string fails on length,
    // matching the float_syntax limit.
    EXPECT_TRUE(std::isnan(parse_float(s, err))) << std::string(s.begin(), s.end());
    EXPECT_EQ(err, NUMTEXT_BAD);
  }
  int err = 0;
  // 300 digits stay under the 312 limit, so the byte-width path yields the nearest double, about
  // 1.11e299, with no error.
  std::string long_ok(300, '1');
  EXPECT_EQ(parse_float_text(long_ok.data(), long_ok.size(), 1, err), 1.1111111111111111e299);
  EXPECT_EQ(err, 0);
}

TEST(NumberText, Money) {
  // before is the index of the character just before the first digit, or -1 when a digit starts
  // the text; point is the index of the '.', or -1 when there is none. In "-$1'000.00" the '$' is
  // at 1 and the '.' at 7; in "-12" the '-' is at 0.
  struct Case { std::string text; bool negative; long currency, before, point; } cases[] = {
      {"$1.50", false, -1, 0, 2},
      {"-$1'000.00", true, -1, 1, 7},
      {"USD$1.00", false, 0, 3, 5},
      {"+EUR$3", false, 1, 4, -1},
      {"12", false, -1, -1, -1},
      {"-12", true, -1, 0, -1},
  };
  for (const auto& c : cases) {
    MoneyTextParts p;
    ASSERT_TRUE(parse_money_text(c.text.data(), c.text.size(), 1, p)) << c.text;
    EXPECT_EQ(p.negative, c.negative) << c.text;
    EXPECT_EQ(p.currency, c.currency) << c.text;
    EXPECT_EQ(p.before_digits, c.before) << c.text;
    EXPECT_EQ(p.point, c.point) << c.text;
    // end covers the whole text in every accepted case.
    EXPECT_EQ(p.end, long(c.text.size())) << c.text;
  }
  // A currency code needs three letters and a '$' after it ("US$1", "U1D$1", "USD1.00" fail). A
  // digit must come before and after any point ("$.5", "1."), and a separator may not lead, trail
  // or double.
  const char* bad[] = {"USD1.00", "$.5", "1.'5", "1''0", "1.",   "",      "$",  "-",
                       "US$1",    "USD$", "'1",  "$'1",  "1'",   "1.2.3", "1a", "U1D$1"};
  for (std::string text : bad) {
    MoneyTextParts p;
    EXPECT_FALSE(parse_money_text(text.data(), text.size(), 1, p)) << text;
  }
}

TEST(NumberText, MoneyGoesToTheMoneyType) {
  // parse_number_text stores money text as a TYPE_MONEY cell; the cases cover sign, separator, a
  // bare integer and fractions of five and six digits, read back through money::to_float.
  struct Case { std::string text; bool ok; double value; } cases[] = {
      {"-$1'000.25", true, -1000.25}, {"$0.00001", true, 0.00001}, {"+$12", true, 12},
      {"$0.000001", false, 0},  // a sixth fraction digit makes no amount
      {"$.5", false, 0},
  };
  for (const Case& c : cases) {
    Cell target{};
    EXPECT_EQ(parse_number_text(c.text.data(), c.text.size(), target), c.ok) << c.text;
    // target is read only after a successful parse.
    if (!c.ok) continue;
    EXPECT_TRUE(target.is(TYPE_MONEY)) << c.text;
    EXPECT_DOUBLE_EQ(money::to_float(target), c.value) << c.text;
  }
}

}  // namespace
}  // namespace zem
