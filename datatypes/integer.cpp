// integer!: 32-bit arithmetic with its faults, conversions, and the integer! action handlers.
#include "datatypes/integer.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "datatypes/float.h"
#include "datatypes/string_storage.h"
#include "datatypes/date.h"
#include "datatypes/money.h"
#include "datatypes/pair.h"
#include "datatypes/point.h"
#include "datatypes/tuple.h"
#include "datatypes/vector.h"
#include "datatypes/unset_none_logic.h"
#include "datatypes/number_text.h"
#include "runtime/error.h"
#include "datatypes/fixed_words.h"
#include "runtime/support.h"
#include "datatypes/random.h"

namespace zem {

// The 12-byte buffer holds the longest value, "-2147483648" at 11 characters, so to_chars cannot
// run out of room here.
std::string integer_to_text(int32_t value) {
  char buf[12];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, res.ptr);
}

namespace {

// Each of these three helpers fills one field of a default IntResult. Callers test fault first,
// then promoted, and only then value.
IntResult int_result(int32_t v) {
  IntResult r;
  r.value = v;
  return r;
}

IntResult float_result(double d) {
  IntResult r;
  r.promoted = true;
  r.real = d;
  return r;
}

IntResult fault_result(NumFault f) {
  IntResult r;
  r.fault = f;
  return r;
}

}  // namespace

// Add, subtract and multiply go to integer_add_sub_mul. Divide and remainder check for zero and
// for INT32_MIN by -1 first, because that quotient, 2147483648, does not fit and the C++ division
// would be undefined.
IntResult integer_apply(int32_t left, int32_t right, MathOp op, bool float_quotient) {
  // These conversions are exact, since every int32 fits a double. They are used only for a
  // fractional quotient.
  const double l = left, r = right;
  switch (op) {
    case OP_ADD:
    case OP_SUBTRACT:
    case OP_MULTIPLY:
      return integer_add_sub_mul(left, right, op);
    case OP_DIVIDE:
      if (right == 0) return fault_result(NumFault::zero_divide);
      if (left == INT32_MIN && right == -1) return fault_result(NumFault::overflow);
      // An exact division stays integer, as does any division when float_quotient is off. For
      // example 7 / 2 gives 3.5 with float_quotient set and 3 without it, and -7 / 2 gives -3,
      // truncated toward zero.
      if (!float_quotient || left % right == 0) return int_result(left / right);
      return float_result(l / r);
    case OP_REMAINDER:
      if (right == 0) return fault_result(NumFault::zero_divide);
      if (left == INT32_MIN && right == -1) return fault_result(NumFault::overflow);
      // The remainder takes the sign of the left operand, so -7 remainder 2 is -1.
      return int_result(left % right);
    case OP_OR:
      return int_result(left | right);
    case OP_AND:
      return int_result(left & right);
    case OP_XOR:
      return int_result(left ^ right);
    default:
      break;
  }
  std::abort();  // no other code can come from the language
}

// Computes the power by binary exponentiation (square and multiply), and falls back to a float on
// overflow. Tracing 2 ** 31: result runs 2, 8, 128, 32768, and the last multiply by 65536
// overflows with e still 1, so the answer is 2147483648.0. For 2 ** 30 the loop ends with e at 0
// without squaring 65536.
IntResult integer_power(int32_t base, int32_t exponent) {
  // A negative exponent always gives a float result, because the true value is a fraction.
  if (exponent < 0) return float_result(std::pow(double(base), double(exponent)));
  int32_t result = 1, b = base;
  uint32_t e = uint32_t(exponent);
  while (e != 0) {
    if ((e & 1) && __builtin_mul_overflow(result, b, &result)) break;
    e >>= 1;
    // Squaring once more than needed must not count as an overflow.
    if (e != 0 && __builtin_mul_overflow(b, b, &b)) break;
  }
  // e is nonzero only after a break, because the loop otherwise runs until e reaches 0.
  if (e != 0) return float_result(std::pow(double(base), double(exponent)));
  return int_result(result);
}

// Works on magnitudes in 64 bits, so -INT32_MIN fits. The sign of scale is ignored, and a scale of
// 0 leaves the value alone. Flag precedence is down, then floor, then ceiling, then nearest; a tie
// goes to even, half-down or half-ceiling, and otherwise away from zero. Trace -7 with scale 2:
// rem 1 ties, so the default, floor and even give -8, while half-down, ceiling and half-ceiling
// give -6.
IntResult integer_round(int32_t value, int64_t scale, unsigned flags) {
  const int64_t s = scale < 0 ? -scale : scale;
  if (s == 0) return int_result(value);
  const int64_t v = value < 0 ? -int64_t(value) : int64_t(value);
  const int64_t rem = v % s;
  if (rem == 0) return int_result(value);
  const int64_t sign = value < 0 ? -1 : 1;
  const int64_t down = v - rem, up = v + (s - rem), t = v / s;
  const int64_t toward = sign * down, away = sign * up;
  int64_t res;
  if (flags & ROUND_FLAG_DOWN) res = toward;
  else if (flags & ROUND_FLAG_FLOOR) res = value > 0 ? down : -up;
  else if (flags & ROUND_FLAG_CEILING) res = value >= 0 ? up : -down;
  else if (rem < s - rem) res = toward;
  else if (rem > s - rem) res = away;
  else if (flags & ROUND_FLAG_EVEN) res = (t & 1) ? away : toward;
  else if (flags & ROUND_FLAG_HALF_DOWN) res = toward;
  else if (flags & ROUND_FLAG_HALF_CEILING) res = value >= 0 ? up : -down;
  else res = away;
  // Rounding can leave the int32 range. For example 2147483647 with scale 10 has rem 7 > 3 and
  // rounds away to 2147483650.
  if (res < INT32_MIN || res > INT32_MAX) return fault_result(NumFault::overflow);
  return int_result(int32_t(res));
}

// Branch-free sign: each comparison yields 0 or 1, giving -1, 0 or 1.
int integer_sign(int32_t value) { return (value > 0) - (value < 0); }

// Same trick as integer_sign: the answer is 1, 0 or -1 as a is above, equal to or below b.
int integer_compare(int32_t a, int32_t b) { return (a > b) - (a < b); }

// The test is written as a negated in-range check with inclusive bounds on the whole value.
bool float_out_of_int_range(double d) {
  return !(d >= -2147483648.0 && d <= 2147483647.0);  // NaN fails both tests
}

// Reads up to the first four bytes big-endian; bytes past four are ignored. Bytes 01 02 give 258,
// and an empty binary gives 0.
int32_t integer_from_bytes(const uint8_t* bytes, size_t length) {
  uint32_t v = 0;
  for (size_t i = 0; i < length && i < 4; i++) v = (v << 8) | bytes[i];
  return int32_t(v);
}

// At most 8 digits are accepted, so the value always fits 32 bits. "FFFFFFFF" wraps to -1, and an
// empty name succeeds with 0.
bool integer_from_hex_name(const void* units, size_t length, int unit, int32_t& out) {
  if (length > 8) return false;
  uint32_t v = 0;
  for (size_t i = 0; i < length; i++) {
    int d = hex_digit_value(code_unit_at(units, i, unit));
    // A negative digit value rejects the whole name, leaving out untouched.
    if (d < 0) return false;
    v = v * 16 + uint32_t(d);
  }
  out = int32_t(v);
  return true;
}

// num_fault_result builds the error for the fault; the throw then unwinds the running call with
// EXIT_ERROR.
void fire_num_fault(NumFault fault) {
  num_fault_result(fault);
  throw Unwind{EXIT_ERROR};
}

// type_limit names integer! as the type whose limit was passed.
Cell* num_fault_result(NumFault fault) {
  switch (fault) {
    case NumFault::zero_divide: return error_result(Err::math_zero_divide);
    case NumFault::overflow: return error_result(Err::math_overflow);
    case NumFault::type_limit: {
      Cell type = datatype_cell(TYPE_INTEGER);
      return error_result(Err::script_type_limit, &type);
    }
    default: std::abort();  // cannot-use carries the call's word: its callers raise it
  }
}

// The left operand is the call's result slot and is overwritten in place. The right operand's type
// picks the arithmetic, and the wider types get their own handlers.
Cell* integer_do_math(ActionCall& call, MathOp op) {
  Cell& left = call.result();
  Cell& right = call.arg(1);
  switch (right.type()) {
    case TYPE_INTEGER:
    case TYPE_CHAR: {
      IntResult r = integer_apply(left.int_value(), right.int_value(), op);
      if (r.fault != NumFault::none) return num_fault_result(r.fault);
      if (r.promoted) set_float(left, r.real);
      else left.set_int_value(r.value);  // a char! left operand stays a char!
      return &left;
    }
    case TYPE_FLOAT:
    case TYPE_PERCENT:
    case TYPE_TIME:
      return float_do_math(call, op);
    case TYPE_MONEY:
      return money::do_math(call, op);
    case TYPE_TUPLE:
      // The tuple's arithmetic takes the tuple first and refuses the operations that do not commute.
      return tuple::do_math(call, op);
    case TYPE_PAIR:
    case TYPE_POINT2D:
    case TYPE_POINT3D: {
      // Puts the pair or point first for its own handler. Then 5 - 1x2 becomes -1x-2 + 5, giving
      // 4x3; division has no such rewrite and is refused.
      std::swap(left, right);
      if (op == OP_DIVIDE) {
        Cell type = datatype_cell(TYPE_INTEGER);
        return error_result(Err::script_not_related, &fixed.word.divide, &type);
      }
      TypeId t = left.type();
      if (op == OP_SUBTRACT) {
        // n - pair is (-pair) + n
        if (t == TYPE_PAIR) pair::negate(left);
        else point::negate(left);
        op = OP_ADD;
      }
      if (t == TYPE_PAIR) return pair::do_math(call, op);
      return point::do_math(call, op);
    }
    case TYPE_VECTOR: {
      Cell vector = right, number = left;
      zem::vector::math(op, vector, number, left, true);
      return &left;
    }
    case TYPE_DATE:
      // Only integer + date is accepted, with the date swapped to the front for its handler.
      if (op != OP_ADD) {
        Cell type = datatype_cell(TYPE_INTEGER);
        return error_result(Err::script_not_related, &fixed.word.subtract, &type);
      }
      std::swap(left, right);
      return dates::do_math(call, op);
    default: {
      Cell type = datatype_cell(right.type());
      return error_result(Err::script_invalid_type, &type);
    }
  }
}

// Collects the round refinements into bits. When several are given, integer_round's precedence
// decides which one wins.
unsigned round_flags(const ActionCall& call) {
  unsigned flags = 0;
  if (call.has(ROUND_EVEN)) flags |= ROUND_FLAG_EVEN;
  if (call.has(ROUND_DOWN)) flags |= ROUND_FLAG_DOWN;
  if (call.has(ROUND_HALF_DOWN)) flags |= ROUND_FLAG_HALF_DOWN;
  if (call.has(ROUND_FLOOR)) flags |= ROUND_FLAG_FLOOR;
  if (call.has(ROUND_CEILING)) flags |= ROUND_FLAG_CEILING;
  if (call.has(ROUND_HALF_CEILING)) flags |= ROUND_FLAG_HALF_CEILING;
  return flags;
}

namespace {

[[noreturn]] void fire_bad_to(TypeId target, const Cell& spec) {
  Cell type = datatype_cell(target);
  fire(Err::script_bad_to_arg, &type, &spec);
}

// With /seed the integer seeds the generator and the answer is unset. Otherwise the value is the
// upper bound for random::integer_upto, and /secure is passed along.
Cell* int_random(ActionCall& call) {
  Cell& v = call.result();
  if (call.has(RANDOM_SEED)) {
    random::seed(v.int_value());
    v = make_unset();
    return &v;
  }
  // The type byte stays: random of a char! is a char!.
  v.set_int_value(static_cast<int32_t>(random::integer_upto(call.has(RANDOM_SECURE), v.int_value())));
  return &v;
}

// Every text type is folded into TYPE_STRING for the switch. Failures raise: numeric faults
// through fire_num_fault, a bad issue as invalid-data, and unparsable text or an unknown type as
// bad-to-arg.
int32_t int_from_spec(const Cell& spec) {
  NumFault fault = NumFault::none;
  switch (str::is_text_type(spec.type()) ? TYPE_STRING : spec.type()) {
    case TYPE_CHAR:
      return spec.int_value();
    case TYPE_FLOAT:
    case TYPE_PERCENT: {
      int32_t v = float_truncate(spec.float_value(), fault);
      if (fault != NumFault::none) fire_num_fault(fault);
      return v;
    }
    case TYPE_TIME: {
      // A time! gets 0.5 added before float_truncate, unlike float! and percent!.
      int32_t v = float_truncate(spec.float_value() + 0.5, fault);
      if (fault != NumFault::none) fire_num_fault(fault);
      return v;
    }
    case TYPE_MONEY:
      return money::to_integer(spec);
    case TYPE_DATE:
      return dates::to_epoch_seconds(spec);
    case TYPE_BINARY: {
      SeriesUnits b = series_units(spec);
      return integer_from_bytes(static_cast<const uint8_t*>(b.data), b.length);
    }
    case TYPE_ISSUE: {
      SeriesUnits name = issue_name_units(spec);
      int32_t v;
      if (!integer_from_hex_name(name.data, name.length, name.unit, v))
        fire(Err::script_invalid_data, &spec);
      return v;
    }
    case TYPE_STRING: {  // every text type
      SeriesUnits text = series_units(spec);
      int error = 0;
      int32_t v = parse_integer_text(text.data, text.length, text.unit, error);
      if (error != 0) fire_bad_to(TYPE_INTEGER, spec);
      return v;
    }
    default:
      fire_bad_to(TYPE_INTEGER, spec);
  }
}

// An integer! spec is returned as it is. Any other spec is replaced by a fresh integer!, so a
// char! spec yields an integer!, not a char!.
Cell* int_to(ActionCall& call) {
  const Cell& spec = call.arg(1);
  if (spec.is(TYPE_INTEGER)) {
    call.result() = spec;
    return &call.result();
  }
  int32_t v = int_from_spec(spec);
  call.result() = make_integer(v);
  return &call.result();
}

// make adds only logic! to what to accepts: true gives 1 and false gives 0.
Cell* int_make(ActionCall& call) {
  const Cell& spec = call.arg(1);
  if (spec.is(TYPE_LOGIC)) {
    call.result() = make_integer(logic_flag(spec) ? 1 : 0);
    return &call.result();
  }
  return int_to(call);
}

// The digits go from a local buffer to the output, with no string made between.
int32_t write_digits(TextOut& out, int32_t value, int32_t limit) {
  char buf[12];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  const auto n = static_cast<size_t>(res.ptr - buf);
  out.append_ascii(std::string_view(buf, n));
  // The digits are always written whole, so the returned remainder of the limit can go below zero.
  return limit - static_cast<int32_t>(n);
}

int32_t int_form(const Cell& value, TextOut& out, const Cell*, int32_t limit) {
  return write_digits(out, value.int_value(), limit);
}

// mold and form write the same decimal digits.
int32_t int_mold(const Cell& value, TextOut& out, MoldFlags, const Cell*, int32_t limit, int32_t) {
  return write_digits(out, value.int_value(), limit);
}

int32_t int_compare(const Cell& a, const Cell& b, CompareOp op) {
  // Strict, same and find comparisons treat any non-integer as unequal, char! included. Looser
  // comparisons let 65 match #"A" and 1 match 1.0.
  if ((op == COMP_STRICT_EQUAL || op == COMP_SAME || op == COMP_FIND) && !b.is(TYPE_INTEGER)) return 1;
  switch (b.type()) {
    case TYPE_INTEGER:
    case TYPE_CHAR:
      return integer_compare(a.int_value(), b.int_value());
    case TYPE_MONEY: {
      Cell money = money::from_integer(a.int_value());
      return money::compare(money, b, op);
    }
    case TYPE_FLOAT:
    case TYPE_PERCENT:
    case TYPE_TIME:
      return float_compare(double(a.int_value()), b.float_value(), op);
    default:
      return kCannotCompare;
  }
}

// abs of INT32_MIN is undefined in C++, since 2147483648 does not fit, so it is raised as overflow
// first.
Cell* int_absolute(ActionCall& call) {
  Cell& v = call.result();
  if (v.int_value() == INT32_MIN) fire(Err::math_overflow);
  v.set_int_value(static_cast<int32_t>(std::abs(v.int_value())));
  return &v;
}

Cell* int_negate(ActionCall& call) {
  Cell& v = call.result();
  if (v.int_value() == INT32_MIN) return error_result(Err::math_overflow);
  v.set_int_value(static_cast<int32_t>(-v.int_value()));
  return &v;
}

// One instantiation per operation gives the registry a separate handler for each of the arithmetic
// and bitwise slots.
template <MathOp Op>
Cell* int_math(ActionCall& call) {
  return integer_do_math(call, Op);
}

// A float exponent or a negative integer exponent turns the base into a float and hands the call
// to float_power. Only a non-negative integer exponent uses integer_power.
Cell* int_power(ActionCall& call) {
  Cell& base = call.result();
  const Cell& exponent = call.arg(1);
  if (!exponent.is(TYPE_INTEGER) && !exponent.is(TYPE_FLOAT)) fire_expect_arg(call, 1);
  if (exponent.is(TYPE_FLOAT) || exponent.int_value() < 0) {
    set_float(base, double(base.int_value()));
    return float_power(call);
  }
  IntResult r = integer_power(base.int_value(), exponent.int_value());
  if (r.promoted) set_float(base, r.real);
  else base.set_int_value(r.value);
  return &base;
}

// A money! scale is refused, naming the called word. Another non-integer scale sends a float copy
// to float rounding. With no /to the scale is 1, which never leaves a remainder, so the value is
// returned unchanged.
Cell* int_round(ActionCall& call) {
  Cell& v = call.result();
  const Cell* scale = call.refinement_arg(ROUND_TO);
  if (scale && scale->is(TYPE_MONEY)) {
    const Cell word = call_word(call), type = datatype_cell(TYPE_MONEY);
    fire(Err::script_not_related, &word, &type);
  }
  if (scale && !scale->is(TYPE_INTEGER)) {
    set_float(v, double(v.int_value()));
    return float_round_action(call);
  }
  // For example round/to 17 5 has rem 2 < 3 and gives 15, while 18 gives 20.
  IntResult r = integer_round(v.int_value(), scale ? scale->int_value() : 1, round_flags(call));
  if (r.fault != NumFault::none) return num_fault_result(r.fault);
  v.set_int_value(r.value);
  return &v;
}

// Only the low bit is tested, which holds for negatives in two's complement: -3 is odd.
Cell* int_even(ActionCall& call) { return answer_logic((call.result().int_value() & 1) == 0); }
Cell* int_odd(ActionCall& call) { return answer_logic((call.result().int_value() & 1) != 0); }

// The bitwise complement: 0 becomes -1 and 5 becomes -6. It cannot overflow.
Cell* int_complement(ActionCall& call) {
  call.result().set_int_value(~call.result().int_value());
  return &call.result();
}

}  // namespace

// The math and bitwise slots all share the int_math template, each instance fixing its MathOp.
void register_integer() {
  register_type(TYPE_INTEGER, TYPE_NONE_ID, "integer!",
                HandlerRow()
                    .set(ActionIndex::make, &int_make)
                    .set(ActionIndex::random, &int_random)
                    .set(ActionIndex::to, &int_to)
                    .set(ActionIndex::form, &int_form)
                    .set(ActionIndex::mold, &int_mold)
                    .set(ActionIndex::compare, &int_compare)
                    .set(ActionIndex::absolute, &int_absolute)
                    .set(ActionIndex::add, &int_math<OP_ADD>)
                    .set(ActionIndex::divide, &int_math<OP_DIVIDE>)
                    .set(ActionIndex::multiply, &int_math<OP_MULTIPLY>)
                    .set(ActionIndex::negate, &int_negate)
                    .set(ActionIndex::power, &int_power)
                    .set(ActionIndex::remainder, &int_math<OP_REMAINDER>)
                    .set(ActionIndex::round, &int_round)
                    .set(ActionIndex::subtract, &int_math<OP_SUBTRACT>)
                    .set(ActionIndex::even_q, &int_even)
                    .set(ActionIndex::odd_q, &int_odd)
                    .set(ActionIndex::and_t, &int_math<OP_AND>)
                    .set(ActionIndex::complement, &int_complement)
                    .set(ActionIndex::or_t, &int_math<OP_OR>)
                    .set(ActionIndex::xor_t, &int_math<OP_XOR>));
}

}  // namespace zem
