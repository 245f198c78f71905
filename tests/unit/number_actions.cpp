// The action handlers of integer!, float! and char! called through the registry: result types,
// the errors they raise, conversions, comparison codes and the text forms.
#include <gtest/gtest.h>

#include <cmath>

#include "datatypes/char.h"
#include "datatypes/float.h"
#include "datatypes/integer.h"
#include "datatypes/unset_none_logic.h"
#include "runtime/startup.h"
#include "datatypes/random.h"
#include "tests/unit/support_values.h"
#include "tests/unit/value_cells.h"

namespace zem {
namespace {

using test::float_cell;
using test::Frame;
using test::int_cell;
using test::raised;

// Builds a float payload and retypes it, which is how these tests get time! and percent! values.
Cell typed_float(double d, TypeId t) {
  Cell c = make_float(d);
  c.set_type(t);
  return c;
}

// Runs action a through the registry on a two-argument frame and answers the result.
Cell run(ActionIndex a, Cell left, Cell right) {
  Frame f(a, {left, right});
  return f.run();
}

Err error_of(ActionIndex a, Cell left, Cell right) {
  // test::raised answers the Err raised while running the action.
  return raised([&] { run(a, left, right); });
}

// Runs round with the given refinements (spec order: /to /even /down /half-down /floor /ceiling
// /half-ceiling); a scale makes /to present.
Cell round_with(Cell value, const Cell* scale, std::initializer_list<int> refinements) {
  // Every refinement starts as -1, meaning absent.
  Frame f(ActionIndex::round, {value});
  int32_t refs[7] = {-1, -1, -1, -1, -1, -1, -1};
  if (scale) {
    f.cells.push_back(*scale);
    // The args pointer is taken again after push_back, since adding a cell may move the vector's
    // storage. refs[0] = 1 places /to's argument at frame index 1.
    f.call.args = f.cells.data();
    f.call.arg_count = 2;
    refs[0] = 1;
  }
  for (int r : refinements) refs[r] = 0;  // flags: any index marks presence
  f.call.refinements = refs;
  f.call.refinement_count = 7;
  return f.run();
}

class NumberActions : public testing::RuntimeTest<StartLayer::datatypes> {};

TEST_F(NumberActions, IntegerArithmeticResultTypes) {
  struct Case { ActionIndex a; Cell l, r; TypeId type; double value; } cases[] = {
      {ActionIndex::add, int_cell(2147483647), int_cell(1), TYPE_FLOAT, 2147483648.0},
      {ActionIndex::subtract, int_cell(INT32_MIN), int_cell(1), TYPE_FLOAT, -2147483649.0},
      {ActionIndex::multiply, int_cell(65536), int_cell(65536), TYPE_FLOAT, 4294967296.0},
      {ActionIndex::divide, int_cell(7), int_cell(2), TYPE_FLOAT, 3.5},
      {ActionIndex::divide, int_cell(-6), int_cell(3), TYPE_INTEGER, -2},
      {ActionIndex::remainder, int_cell(-7), int_cell(2), TYPE_INTEGER, -1},
      {ActionIndex::add, int_cell(1), make_char('A'), TYPE_INTEGER, 66},
      {ActionIndex::add, int_cell(1), float_cell(2.5), TYPE_FLOAT, 3.5},
      {ActionIndex::multiply, int_cell(3), typed_float(60, TYPE_TIME), TYPE_TIME, 180},
      {ActionIndex::add, int_cell(1), typed_float(0.5, TYPE_PERCENT), TYPE_FLOAT, 1.5},
      {ActionIndex::power, int_cell(2), int_cell(31), TYPE_FLOAT, 2147483648.0},
      {ActionIndex::power, int_cell(2), int_cell(30), TYPE_INTEGER, 1073741824},
      {ActionIndex::power, int_cell(2), int_cell(-1), TYPE_FLOAT, 0.5},
      {ActionIndex::power, int_cell(-2), int_cell(3), TYPE_INTEGER, -8},
      {ActionIndex::power, int_cell(4), float_cell(0.5), TYPE_FLOAT, 2.0},
      {ActionIndex::and_t, int_cell(12), int_cell(10), TYPE_INTEGER, 8},
  };
  // Integer overflow in add, subtract, multiply and power gives float!, while results that fit
  // stay integer!: 2 ** 30 fits, 2 ** 31 does not. Exact division stays integer! and inexact gives
  // float!. The remainder of -7 by 2 takes the dividend's sign, -1. A char adds its code: 1 + 'A'
  // is 66.
  for (const auto& c : cases) {
    Cell r = run(c.a, c.l, c.r);
    ASSERT_EQ(r.type(), c.type) << int(c.a) << " " << c.value;
    // Both kinds of result are compared as doubles, which hold every int32 exactly.
    EXPECT_EQ(r.type() == TYPE_INTEGER ? r.int_value() : r.float_value(), c.value);
  }
}

TEST_F(NumberActions, IntegerErrors) {
  EXPECT_EQ(error_of(ActionIndex::divide, int_cell(1), int_cell(0)), Err::math_zero_divide);
  EXPECT_EQ(error_of(ActionIndex::remainder, int_cell(1), int_cell(0)), Err::math_zero_divide);
  // INT32_MIN / -1, negate and absolute of INT32_MIN overflow, because 2147483648 does not fit in
  // int32.
  EXPECT_EQ(error_of(ActionIndex::divide, int_cell(INT32_MIN), int_cell(-1)), Err::math_overflow);
  // none! raises invalid_type from add but expect_arg from power.
  EXPECT_EQ(error_of(ActionIndex::add, int_cell(1), make_none()), Err::script_invalid_type);
  EXPECT_EQ(error_of(ActionIndex::power, int_cell(2), make_none()), Err::script_expect_arg);
  EXPECT_EQ(raised([] { Frame(ActionIndex::negate, {int_cell(INT32_MIN)}).run(); }), Err::math_overflow);
  EXPECT_EQ(raised([] { Frame(ActionIndex::absolute, {int_cell(INT32_MIN)}).run(); }), Err::math_overflow);
  const Cell tuple = test::typed_cell(TYPE_TUPLE), pair = test::typed_cell(TYPE_PAIR),
             date = test::typed_cell(TYPE_DATE);
  // tuple!, pair! and date! operands give not_related for integer! and float!, but time! plus
  // pair! gives invalid_type.
  EXPECT_EQ(error_of(ActionIndex::subtract, int_cell(1), tuple), Err::script_not_related);
  EXPECT_EQ(error_of(ActionIndex::divide, int_cell(1), pair), Err::script_not_related);
  EXPECT_EQ(error_of(ActionIndex::multiply, int_cell(1), date), Err::script_not_related);
  EXPECT_EQ(error_of(ActionIndex::subtract, float_cell(1), pair), Err::script_not_related);
  EXPECT_EQ(error_of(ActionIndex::add, typed_float(1, TYPE_TIME), pair), Err::script_invalid_type);
  EXPECT_EQ(Frame(ActionIndex::absolute, {int_cell(-5)}).run().int_value(), 5);
  EXPECT_EQ(Frame(ActionIndex::negate, {int_cell(5)}).run().int_value(), -5);
  EXPECT_EQ(Frame(ActionIndex::complement, {int_cell(0)}).run().int_value(), -1);
}

TEST_F(NumberActions, IntegerRound) {
  Cell ten = int_cell(10), minus_ten = int_cell(-10), two_and_half = float_cell(2.5);
  // Refinement indexes follow the spec order given with round_with: 4 is /floor, 5 /ceiling, 2
  // /down. /down takes INT32_MIN toward zero to -2147483640.
  EXPECT_EQ(round_with(int_cell(2147483647), &ten, {4}).int_value(), 2147483640);  // /floor
  EXPECT_EQ(round_with(int_cell(-2147483647), &ten, {5}).int_value(), -2147483640);  // /ceiling
  EXPECT_EQ(round_with(int_cell(INT32_MIN), &ten, {2}).int_value(), -2147483640);  // /down
  // The sign of the scale is ignored, and a plain round takes a half away from zero: -15 to the
  // nearest 10 gives -20.
  EXPECT_EQ(round_with(int_cell(-15), &minus_ten, {}).int_value(), -20);
  EXPECT_EQ(round_with(int_cell(INT32_MIN), nullptr, {}).int_value(), INT32_MIN);
  // 2147483647 to the nearest 10 would be 2147483650, past INT32_MAX, so it overflows rather than
  // wrapping.
  EXPECT_EQ(raised([&] { round_with(int_cell(2147483647), &ten, {}); }), Err::math_overflow);
  // 1234 / 2.5 is 493.6, which rounds to 494, and 494 * 2.5 gives 1235.0.
  Cell r = round_with(int_cell(1234), &two_and_half, {});  // a float scale rounds as float
  EXPECT_TRUE(r.is(TYPE_FLOAT));
  EXPECT_EQ(r.float_value(), 1235.0);
}

TEST_F(NumberActions, IntegerConversions) {
  auto to_int = [](Cell spec) { return Frame(ActionIndex::to, {datatype_cell(TYPE_INTEGER), spec}).run(TYPE_INTEGER); };
  EXPECT_EQ(to_int(make_char('A')).int_value(), 65);
  // Floats truncate toward zero: -0.9 and percent 0.999 both give 0. A time! of 89.6 gives 90.
  EXPECT_EQ(to_int(float_cell(-0.9)).int_value(), 0);
  EXPECT_EQ(to_int(float_cell(-2147483648.0)).int_value(), INT32_MIN);
  EXPECT_EQ(to_int(typed_float(0.999, TYPE_PERCENT)).int_value(), 0);
  EXPECT_EQ(to_int(typed_float(89.6, TYPE_TIME)).int_value(), 90);
  // 2147483647.9 is rejected even though truncating it would give INT32_MAX, while -2147483648.0
  // is accepted. The range is checked on the float itself.
  EXPECT_EQ(raised([&] { to_int(float_cell(2147483647.9)); }), Err::script_type_limit);
  EXPECT_EQ(raised([&] { to_int(float_cell(NAN)); }), Err::script_type_limit);
  EXPECT_EQ(raised([&] { to_int(typed_float(3e9, TYPE_TIME)); }), Err::script_type_limit);
  EXPECT_EQ(raised([&] { to_int(make_none()); }), Err::script_bad_to_arg);
  Cell i = to_int(int_cell(7));
  EXPECT_TRUE(i.is(TYPE_INTEGER));
  // make integer! from logic! gives 1 for true and 0 for false.
  EXPECT_EQ(Frame(ActionIndex::make, {datatype_cell(TYPE_INTEGER), make_logic(true)}).run(TYPE_INTEGER).int_value(), 1);
  EXPECT_EQ(Frame(ActionIndex::make, {datatype_cell(TYPE_INTEGER), make_logic(false)}).run(TYPE_INTEGER).int_value(), 0);
}

TEST_F(NumberActions, Compare) {
  CompareHandler ic = compare_handler(TYPE_INTEGER), fc = compare_handler(TYPE_FLOAT),
                 cc = compare_handler(TYPE_CHAR);
  // In these handlers 0 means a match and 1 no match for the equality modes. COMP_LESSER answers
  // -1 when the left is smaller, and kCannotCompare is answered for unrelated types.
  EXPECT_EQ(ic(int_cell(65), make_char('A'), COMP_EQUAL), 0);
  EXPECT_EQ(ic(int_cell(65), make_char('A'), COMP_STRICT_EQUAL), 1);
  // Integer 1 equals float 1.0 under COMP_EQUAL but not under COMP_FIND.
  EXPECT_EQ(ic(int_cell(1), float_cell(1.0), COMP_EQUAL), 0);
  EXPECT_EQ(ic(int_cell(1), float_cell(1.0), COMP_FIND), 1);
  EXPECT_EQ(ic(int_cell(1), float_cell(2.0), COMP_LESSER), -1);
  EXPECT_EQ(ic(int_cell(1), make_none(), COMP_LESSER), kCannotCompare);
  // COMP_EQUAL tolerates the rounding in 0.1 + 0.2 against 0.3, while COMP_STRICT_EQUAL does not.
  EXPECT_EQ(fc(float_cell(0.1 + 0.2), float_cell(0.3), COMP_EQUAL), 0);
  EXPECT_EQ(fc(float_cell(0.1 + 0.2), float_cell(0.3), COMP_STRICT_EQUAL), 1);
  EXPECT_EQ(fc(float_cell(1.0), int_cell(1), COMP_EQUAL), 0);
  EXPECT_EQ(fc(float_cell(1.0), int_cell(1), COMP_SAME), 1);
  // NaN never matches, not even itself under COMP_FIND, and NaN against 1.0 under COMP_LESSER
  // answers 1.
  EXPECT_EQ(fc(float_cell(NAN), float_cell(NAN), COMP_FIND), 1);
  EXPECT_EQ(fc(float_cell(NAN), float_cell(1.0), COMP_LESSER), 1);
  // Char equality is case-sensitive even under COMP_EQUAL. A char matches an integer of the same
  // code, but not under strict equality, and cannot be compared with a float.
  EXPECT_EQ(cc(make_char('a'), make_char('A'), COMP_EQUAL), 1);
  EXPECT_EQ(cc(make_char('A'), int_cell(65), COMP_EQUAL), 0);
  EXPECT_EQ(cc(make_char('A'), int_cell(65), COMP_STRICT_EQUAL), 1);
  EXPECT_EQ(cc(make_char('A'), float_cell(65), COMP_EQUAL), kCannotCompare);
}

TEST_F(NumberActions, FloatArithmeticResultTypes) {
  // A percent! on the left keeps its type, but on the right of a float! the result is float!. Time
  // values stay time!. Dividing by 0.0 gives infinity instead of an error, and 5 remainder
  // infinity is 5.
  struct Case { ActionIndex a; Cell l, r; TypeId type; double value; } cases[] = {
      {ActionIndex::add, typed_float(0.1, TYPE_PERCENT), float_cell(0.5), TYPE_PERCENT, 0.6},
      {ActionIndex::add, float_cell(0.5), typed_float(0.1, TYPE_PERCENT), TYPE_FLOAT, 0.6},
      {ActionIndex::add, typed_float(0.1, TYPE_PERCENT), typed_float(0.2, TYPE_PERCENT), TYPE_PERCENT,
       0.1 + 0.2},
      {ActionIndex::multiply, typed_float(3600, TYPE_TIME), int_cell(2), TYPE_TIME, 7200},
      {ActionIndex::add, typed_float(60, TYPE_TIME), typed_float(60, TYPE_TIME), TYPE_TIME, 120},
      {ActionIndex::add, float_cell(1.5), make_char('A'), TYPE_FLOAT, 66.5},
      {ActionIndex::divide, float_cell(1.0), float_cell(0.0), TYPE_FLOAT, INFINITY},
      {ActionIndex::remainder, float_cell(5.0), float_cell(INFINITY), TYPE_FLOAT, 5.0},
      {ActionIndex::power, float_cell(2.0), int_cell(10), TYPE_FLOAT, 1024},
  };
  for (const auto& c : cases) {
    Cell r = run(c.a, c.l, c.r);
    ASSERT_EQ(r.type(), c.type) << int(c.a) << " " << c.value;
    EXPECT_EQ(r.float_value(), c.value);
  }
  // A percent! cannot take a char!, though a float! can (1.5 + 'A' gave 66.5 above).
  EXPECT_EQ(error_of(ActionIndex::add, typed_float(0.1, TYPE_PERCENT), make_char('A')), Err::script_invalid_type);
  // The expected value is a default Err, since no xor~ handler is registered for float!.
  EXPECT_EQ(error_of(ActionIndex::xor_t, float_cell(1.0), float_cell(2.0)), Err{});  // no xor~ for floats
  EXPECT_EQ(action_handler(TYPE_FLOAT, ActionIndex::xor_t), nullptr);
  EXPECT_EQ(error_of(ActionIndex::add, float_cell(1.0), make_none()), Err::script_invalid_type);
  // Negating 0.0 and taking the absolute value of -0.0 must both give positive zero, with no sign
  // bit.
  Cell neg = Frame(ActionIndex::negate, {float_cell(0.0)}).run();
  EXPECT_FALSE(std::signbit(neg.float_value()));
  Cell abs = Frame(ActionIndex::absolute, {float_cell(-0.0)}).run();
  EXPECT_FALSE(std::signbit(abs.float_value()));
}

TEST_F(NumberActions, FloatRoundAndParity) {
  Cell hundred = int_cell(100), cent = float_cell(0.01);
  // An integer! scale gives an integer! result: 1234.5 to the nearest 100 is 1200. A float scale
  // of 0.01 gives 1.23 as float!.
  Cell r = round_with(float_cell(1234.5), &hundred, {});
  EXPECT_TRUE(r.is(TYPE_INTEGER));
  EXPECT_EQ(r.int_value(), 1200);
  r = round_with(float_cell(1.234), &cent, {});
  EXPECT_TRUE(r.is(TYPE_FLOAT));
  EXPECT_EQ(r.float_value(), 1.23);
  // With no scale, 0.125 as percent! rounds to 0.13, half away from zero, and keeps its type.
  r = round_with(typed_float(0.125, TYPE_PERCENT), nullptr, {});
  EXPECT_TRUE(r.is(TYPE_PERCENT));
  EXPECT_EQ(r.float_value(), 0.13);
  // Refinement 6 is /half-ceiling, taking -2.5 up to -2. Refinement 1 is /even, taking 2.5 to 2.
  EXPECT_EQ(round_with(float_cell(-2.5), nullptr, {6}).float_value(), -2.0);
  EXPECT_EQ(round_with(float_cell(2.5), nullptr, {1}).float_value(), 2.0);
  Cell big = float_cell(1e308);
  // An integer! scale makes the result an integer!, which 5e10 cannot be.
  EXPECT_EQ(raised([&] { round_with(float_cell(5e10), &hundred, {}); }), Err::script_type_limit);
  // A scale below the value's precision leaves the value as it is, float! whatever the scale.
  r = round_with(float_cell(5e300), &hundred, {});
  EXPECT_TRUE(r.is(TYPE_FLOAT));
  EXPECT_EQ(r.float_value(), 5e300);
  // 1.7e308 rounded to a multiple of 1e308 would be 2e308, beyond the largest double, so it
  // overflows.
  EXPECT_EQ(raised([&] { round_with(float_cell(1.7e308), &big, {}); }), Err::math_overflow);

  // even? and odd? truncate floats: 4.9 counts as 4 and -3.2 as -3. A value outside the int32
  // range such as 3e9 raises type_limit.
  EXPECT_TRUE(Frame(ActionIndex::even_q, {float_cell(4.9)}).run().logic_value());
  EXPECT_TRUE(Frame(ActionIndex::odd_q, {float_cell(-3.2)}).run().logic_value());
  EXPECT_EQ(raised([] { Frame(ActionIndex::even_q, {float_cell(3e9)}).run(); }), Err::script_type_limit);
}

TEST_F(NumberActions, FloatConversions) {
  auto make = [](TypeId t, Cell spec) { return Frame(ActionIndex::make, {datatype_cell(t), spec}).run(t); };
  // make float! keeps the stored number of a percent! or time!: 0.1 and 90.5 come back unchanged.
  Cell f = make(TYPE_FLOAT, typed_float(0.1, TYPE_PERCENT));
  EXPECT_TRUE(f.is(TYPE_FLOAT));
  EXPECT_EQ(f.float_value(), 0.1);
  f = make(TYPE_FLOAT, int_cell(-3));
  EXPECT_EQ(f.float_value(), -3.0);
  f = make(TYPE_FLOAT, typed_float(90.5, TYPE_TIME));
  EXPECT_EQ(f.float_value(), 90.5);
  EXPECT_EQ(raised([&] { make(TYPE_FLOAT, make_none()); }), Err::script_bad_to_arg);
}

TEST_F(NumberActions, TextForms) {
  EXPECT_EQ(test::form_text(int_cell(INT32_MIN)), "-2147483648");
  EXPECT_EQ(test::mold_text(int_cell(0)), "0");
  // form shortens 0.1 + 0.2 to "0.3", while mold writes enough digits to read the same double
  // back.
  EXPECT_EQ(test::form_text(float_cell(0.1 + 0.2)), "0.3");
  EXPECT_EQ(test::mold_text(float_cell(0.1 + 0.2)), "0.30000000000000004");
  EXPECT_EQ(test::mold_text(float_cell(1e20)), "1.0e20");
  // mold always shows a fraction or an exponent, as in "100.0" and "1.0e20", and keeps the sign of
  // negative zero.
  EXPECT_EQ(test::mold_text(float_cell(100.0)), "100.0");
  EXPECT_EQ(test::mold_text(float_cell(-0.0)), "-0.0");
  EXPECT_EQ(test::form_text(float_cell(-INFINITY)), "-1.#INF");
  int32_t left = 0;
  EXPECT_EQ(test::mold_text(make_char('\t'), {}, &left), "#\"^-\"");
  // Passing &left makes the text function set left and count it down as it writes. The two-byte
  // form of char 0xE9 takes one unit from it.
  EXPECT_EQ(left, kNoLimit - 4);
  EXPECT_EQ(test::form_text(make_char(0xE9), &left), "\xC3\xA9");
  EXPECT_EQ(left, kNoLimit - 1);
  MoldFlags all;
  all.all = true;
  // With the all flag, mold writes a non-ASCII char in its ^( ) escape.
  EXPECT_EQ(test::mold_text(make_char(0xE9), all), "#\"^(E9)\"");
}

TEST_F(NumberActions, CharArithmeticAndConversions) {
  // Adding an integer to a char! keeps char!. Subtracting two chars also answers a char!, 'b' -
  // 'a' giving 1. 'd' / 2 is 100 / 2 = 50, and a float operand is truncated, so 'a' + 1.9 gives
  // 'b'.
  Cell r = run(ActionIndex::add, make_char('a'), int_cell(1));
  EXPECT_TRUE(r.is(TYPE_CHAR));
  EXPECT_EQ(r.char_value(), uint32_t('b'));
  EXPECT_EQ(run(ActionIndex::subtract, make_char('b'), make_char('a')).char_value(), 1u);
  EXPECT_EQ(run(ActionIndex::divide, make_char('d'), int_cell(2)).char_value(), 50u);
  EXPECT_EQ(run(ActionIndex::add, make_char('a'), float_cell(1.9)).char_value(), uint32_t('b'));
  // 'a' - 98 is 97 - 98 = -1, below the char range, so it overflows, as does kCharMax + 1.
  EXPECT_EQ(error_of(ActionIndex::subtract, make_char('a'), int_cell(98)), Err::math_overflow);
  EXPECT_EQ(error_of(ActionIndex::add, make_char(kCharMax), int_cell(1)), Err::math_overflow);
  EXPECT_EQ(error_of(ActionIndex::divide, make_char('a'), int_cell(0)), Err::math_zero_divide);
  EXPECT_EQ(error_of(ActionIndex::add, make_char('a'), float_cell(1e10)), Err::script_type_limit);
  EXPECT_EQ(error_of(ActionIndex::add, make_char('a'), make_none()), Err::script_invalid_type);
  // char! has no handlers for these four actions.
  for (ActionIndex a : {ActionIndex::negate, ActionIndex::power, ActionIndex::round, ActionIndex::complement})
    EXPECT_EQ(action_handler(TYPE_CHAR, a), nullptr) << int(a);
  EXPECT_TRUE(Frame(ActionIndex::even_q, {make_char('b')}).run().logic_value());  // inherited

  auto to_char = [](Cell spec) { return Frame(ActionIndex::to, {datatype_cell(TYPE_CHAR), spec}).run(TYPE_CHAR); };
  // 0x10FFFF is the largest code accepted; 0x110000, -1 and 1e20 are out of range. A float
  // truncates, 65.7 giving 65.
  EXPECT_EQ(to_char(int_cell(0x10FFFF)).char_value(), 0x10FFFFu);
  EXPECT_EQ(to_char(float_cell(65.7)).char_value(), 65u);
  EXPECT_EQ(raised([&] { to_char(int_cell(0x110000)); }), Err::script_out_of_range);
  EXPECT_EQ(raised([&] { to_char(int_cell(-1)); }), Err::script_out_of_range);
  EXPECT_EQ(raised([&] { to_char(float_cell(1e20)); }), Err::script_out_of_range);
  EXPECT_EQ(raised([&] { to_char(make_none()); }), Err::script_bad_to_arg);
}

TEST_F(NumberActions, Random) {
  // random of 0 answers 0, and a negative integer n answers a value from n to -1. A char answers
  // from 1 up to itself, and a float from 0 up to itself. Each range is checked over 200 draws.
  EXPECT_EQ(Frame(ActionIndex::random, {int_cell(0)}).run().int_value(), 0);
  for (int i = 0; i < 200; i++) {
    int32_t v = Frame(ActionIndex::random, {int_cell(-5)}).run().int_value();
    EXPECT_TRUE(v >= -5 && v <= -1) << v;
    Cell c = Frame(ActionIndex::random, {make_char('z')}).run();
    EXPECT_TRUE(c.is(TYPE_CHAR));
    EXPECT_TRUE(c.char_value() >= 1 && c.char_value() <= 'z') << c.char_value();
    double d = Frame(ActionIndex::random, {float_cell(2.0)}).run().float_value();
    EXPECT_TRUE(d >= 0.0 && d <= 2.0) << d;
  }
}

class NumberConversions : public testing::MemoryTest {
 protected:
  void SetUp() override {
    // These conversions need the words layer, beyond the memory layer, so that string, word and
    // issue cells can be made.
    init_through(StartLayer::words);
  }
  static Cell convert(ActionIndex a, TypeId t, Cell spec) { return Frame(a, {datatype_cell(t), spec}).run(t); }
};

TEST_F(NumberConversions, IntegerFromTextBinaryAndIssue) {
  using test::string_cell;
  // Text may use ' as a digit separator, and file! text converts like string!. A leading space, a
  // decimal point, empty text, a non-ASCII digit or a value past INT32_MAX is rejected.
  EXPECT_EQ(convert(ActionIndex::to, TYPE_INTEGER, string_cell(U"1'000")).int_value(), 1000);
  EXPECT_EQ(convert(ActionIndex::to, TYPE_INTEGER, string_cell(U"-2147483648")).int_value(), INT32_MIN);
  EXPECT_EQ(convert(ActionIndex::to, TYPE_INTEGER, string_cell(U"12", TYPE_FILE)).int_value(), 12);
  for (const char32_t* bad : {U"2147483648", U" 1", U"1.0", U"", U"\uFF11"})
    EXPECT_EQ(raised([&] { convert(ActionIndex::to, TYPE_INTEGER, string_cell(bad)); }), Err::script_bad_to_arg);
  Cell head_moved = string_cell(U"x42");
  head_moved.set_head_index(1);
  // Conversion reads from the series head, so "x42" with its head at 1 reads "42".
  EXPECT_EQ(convert(ActionIndex::to, TYPE_INTEGER, head_moved).int_value(), 42);

  // Binary reads as a big-endian integer: {1, 2} is 1 * 256 + 2 = 258, and empty binary gives 0.
  EXPECT_EQ(convert(ActionIndex::to, TYPE_INTEGER, test::binary_cell({1, 2})).int_value(), 258);
  EXPECT_EQ(convert(ActionIndex::to, TYPE_INTEGER, test::binary_cell({})).int_value(), 0);
  // An issue! is read as hex, "FF" giving 255. Nine digits, or letters that are not hex digits,
  // raise invalid_data.
  EXPECT_EQ(convert(ActionIndex::to, TYPE_INTEGER, test::word_cell("FF", TYPE_ISSUE)).int_value(), 255);
  EXPECT_EQ(raised([] { convert(ActionIndex::to, TYPE_INTEGER, test::word_cell("123456789", TYPE_ISSUE)); }),
            Err::script_invalid_data);
  EXPECT_EQ(raised([] { convert(ActionIndex::to, TYPE_INTEGER, test::word_cell("xyz", TYPE_ISSUE)); }),
            Err::script_invalid_data);
}

TEST_F(NumberConversions, FloatFromTextBinaryAndBlock) {
  using test::string_cell;
  // A comma serves as a decimal point. Out-of-range text such as 1e400 gives infinity rather than
  // an error.
  EXPECT_EQ(convert(ActionIndex::to, TYPE_FLOAT, string_cell(U"1,5")).float_value(), 1.5);
  EXPECT_EQ(convert(ActionIndex::to, TYPE_FLOAT, string_cell(U"1e400")).float_value(), INFINITY);
  EXPECT_EQ(raised([] { convert(ActionIndex::to, TYPE_FLOAT, string_cell(U"")); }), Err::script_bad_to_arg);
  EXPECT_EQ(raised([] { convert(ActionIndex::to, TYPE_FLOAT, string_cell(U"--1")); }), Err::script_bad_to_arg);
  // A trailing % divides by 100, so "50%" gives 0.5. Text without it is taken as the plain number:
  // "7" gives 7.0. A lone % is rejected.
  Cell p = convert(ActionIndex::to, TYPE_PERCENT, string_cell(U"50%"));
  EXPECT_TRUE(p.is(TYPE_PERCENT));
  EXPECT_EQ(p.float_value(), 0.5);
  EXPECT_EQ(convert(ActionIndex::to, TYPE_PERCENT, string_cell(U"7")).float_value(), 7.0);
  EXPECT_EQ(convert(ActionIndex::to, TYPE_PERCENT, string_cell(U"0.25")).float_value(), 0.25);
  EXPECT_EQ(raised([] { convert(ActionIndex::to, TYPE_PERCENT, string_cell(U"%")); }), Err::script_bad_to_arg);

  EXPECT_EQ(convert(ActionIndex::to, TYPE_FLOAT, test::binary_cell({0x3F, 0xF0, 0, 0, 0, 0, 0, 0})).float_value(), 1.0);
  // A single byte 0x01 gives the smallest positive double, so a short binary fills the low-order
  // bytes.
  EXPECT_EQ(convert(ActionIndex::to, TYPE_FLOAT, test::binary_cell({0x01})).float_value(), 5e-324);
  // make float! from a block of a number and an exponent multiplies by that power of ten: 1.5 and
  // 3 give 1500.0. The block needs both items, a none! exponent is rejected, and an exponent of
  // 1e10 is past the limit.
  EXPECT_EQ(convert(ActionIndex::make, TYPE_FLOAT, test::block_of({float_cell(1.5), int_cell(3)})).float_value(), 1500.0);
  EXPECT_EQ(raised([] { convert(ActionIndex::make, TYPE_FLOAT, test::block_of({int_cell(1)})); }),
            Err::script_bad_to_arg);
  EXPECT_EQ(raised([] { convert(ActionIndex::make, TYPE_FLOAT, test::block_of({int_cell(1), make_none()})); }),
            Err::script_bad_to_arg);
  EXPECT_EQ(raised([] { convert(ActionIndex::make, TYPE_FLOAT, test::block_of({int_cell(1), float_cell(1e10)})); }),
            Err::script_type_limit);
}

TEST_F(NumberConversions, CharFromTextAndBinary) {
  using test::string_cell;
  // Text gives its first character, including one beyond the 16-bit range. Empty text is rejected.
  EXPECT_EQ(convert(ActionIndex::to, TYPE_CHAR, string_cell(U"abc")).char_value(), uint32_t('a'));
  EXPECT_EQ(convert(ActionIndex::to, TYPE_CHAR, string_cell(U"\U0001F600")).char_value(), 0x1F600u);
  EXPECT_EQ(raised([] { convert(ActionIndex::to, TYPE_CHAR, string_cell(U"")); }), Err::script_bad_to_arg);
  // Binary is decoded as UTF-8, with C3 A9 giving 0xE9. Empty binary or a cut-off sequence is a
  // bad argument, while the byte FF raises access_invalid_utf8.
  EXPECT_EQ(convert(ActionIndex::to, TYPE_CHAR, test::binary_cell({0xC3, 0xA9})).char_value(), 0xE9u);
  EXPECT_EQ(raised([] { convert(ActionIndex::to, TYPE_CHAR, test::binary_cell({})); }), Err::script_bad_to_arg);
  EXPECT_EQ(raised([] { convert(ActionIndex::to, TYPE_CHAR, test::binary_cell({0xC3})); }), Err::script_bad_to_arg);
  EXPECT_EQ(raised([] { convert(ActionIndex::to, TYPE_CHAR, test::binary_cell({0xFF})); }), Err::access_invalid_utf8);
}

}  // namespace
}  // namespace zem
