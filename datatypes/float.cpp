// float!: double arithmetic, rounding, comparison, conversion and text, and its action handlers.
#include "datatypes/float.h"

#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "datatypes/string_storage.h"
#include "datatypes/money.h"
#include "datatypes/pair.h"
#include "datatypes/point.h"
#include "datatypes/tuple.h"
#include "datatypes/vector.h"
#include "datatypes/unset_none_logic.h"
#include "datatypes/number_text.h"
#include "runtime/dtoa.h"
#include "runtime/error.h"
#include "datatypes/fixed_words.h"
#include "datatypes/random.h"

namespace zem {

FloatState float_state;

// Reinterprets the 64 bits without numeric conversion, so the sign of -0.0 and the payload bits of
// a NaN are kept; float_from_bits is its exact inverse.
uint64_t float_bits(double d) { return std::bit_cast<uint64_t>(d); }
double float_from_bits(uint64_t bits) { return std::bit_cast<double>(bits); }

bool float_is_nan(double d) { return std::isnan(d); }
bool float_is_non_finite(double d) { return !std::isfinite(d); }
// Clears only bit 63, the IEEE sign bit. -0.0 becomes 0.0, and a NaN keeps all its other bits.
double float_abs_bits(double d) { return float_from_bits(float_bits(d) & ~(uint64_t(1) << 63)); }

// Adds the largest double below 0.5 before truncating toward zero, so a value just under one half
// does not round up. For example, 0.49999999999999994 + 0.49999999999999994 is 0.9999999999999999
// and truncates to 0, where adding 0.5 would give exactly 1.0. Out-of-range results are reported
// through `fault`, as float_truncate does.
int32_t float_add_nearly_half(double d, NumFault& fault) {
  return float_truncate(d + 0.49999999999999994, fault);
}

namespace {

// Orders doubles as unsigned integers: -0.0 and 0.0 map alike, neighbours differ by one.
uint64_t ordered_bits(double d) {
  // A set sign bit marks a negative. Negating it in unsigned arithmetic puts larger magnitudes
  // lower, while positives get the top bit so they sort above every negative. For example, -0.0
  // has u = 1<<63 and 0 - u is 1<<63 again, and 0.0 becomes 0 | 1<<63.
  uint64_t u = float_bits(d);
  return (u >> 63) ? uint64_t(0) - u : u | (uint64_t(1) << 63);
}

}  // namespace

// Equal when exactly equal, when the absolute gap is under kFloatEpsilon, or when the two are at
// most 10 representable doubles apart by the ordered_bits distance. A NaN on either side is never
// equal. For example, 1.0 and the double three steps above it compare equal.
bool float_nearly_equal(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return false;
  if (a == b) return true;
  if (std::fabs(a - b) < kFloatEpsilon) return true;
  uint64_t ua = ordered_bits(a), ub = ordered_bits(b);
  return (ua > ub ? ua - ub : ub - ua) <= 10;
}

// Single-precision counterpart working on the 32-bit patterns. Magnitudes at or above the bits of
// the largest finite float (infinity included) must share a sign and lie within 0x100000 steps.
// Otherwise, patterns are mapped onto one signed line (a negative as minus its magnitude) and may
// differ by at most 10 steps.
bool float_nearly_equal_single(float a, float b) {
  if (std::isnan(a) || std::isnan(b)) return false;
  if (a == b) return true;  // both zeros included
  uint32_t pa = std::bit_cast<uint32_t>(a), pb = std::bit_cast<uint32_t>(b);
  uint32_t ma = pa & 0x7FFFFFFF, mb = pb & 0x7FFFFFFF;
  if (ma >= 0x7F7FFFFF || mb >= 0x7F7FFFFF)
    return (pa >> 31) == (pb >> 31) && (ma > mb ? ma - mb : mb - ma) < 0x100000;
  auto ordered = [](uint32_t p) -> int64_t {
    return (p >> 31) ? -int64_t(p & 0x7FFFFFFF) : int64_t(p);
  };
  int64_t d = ordered(pa) - ordered(pb);
  return d >= -10 && d <= 10;
}

// `op` is read as a plain number. Ops 0 and 1 answer the nearly-equal test, 2 exact ==, and 9 bit
// identity (so -0.0 and 0.0 differ there, while a NaN equals itself); each answers 0 for equal and
// 1 otherwise. Any other op gives -1, 0 or 1 from the sign of a - b. A NaN operand instead gives 1
// for ops 3, 4 and 12, -1 for 5 and 6, and 0 for the rest.
int float_compare(double a, double b, int op) {
  switch (op) {
    case 0:
    case 1:
      return float_nearly_equal(a, b) ? 0 : 1;
    case 2:
      return a == b ? 0 : 1;
    case 9:
      return float_bits(a) == float_bits(b) ? 0 : 1;
    default:
      break;
  }
  if (std::isnan(a) || std::isnan(b)) {
    if (op == 3 || op == 4) return 1;
    if (op == 5 || op == 6) return -1;
    if (op == 12) return 1;  // NaN is not found as equal to anything
    return 0;
  }
  return (a > b) - (a < b);
}

// Plain IEEE arithmetic for the four basic operations, so dividing by zero yields an infinity or
// NaN without any fault. Remainder uses fmod when the divisor is finite (fmod(x, 0) is NaN). An
// infinite divisor leaves a finite dividend unchanged (5 rem infinity is 5) and turns an infinite
// one into NaN. Any other op sets cannot_use and returns 0.0.
double float_apply(double a, double b, MathOp op, NumFault& fault) {
  switch (op) {
    case OP_ADD: return a + b;
    case OP_SUBTRACT: return a - b;
    case OP_MULTIPLY: return a * b;
    case OP_DIVIDE: return a / b;
    case OP_REMAINDER:
      if (std::isfinite(b)) return std::fmod(a, b);
      if (std::isnan(b)) return NAN;
      return std::isfinite(a) ? a : NAN;
    default:
      fault = NumFault::cannot_use;
      return 0.0;
  }
}

namespace {
// A scale below the value's precision changes nothing; nor does a zero scale (0 / 0 is no number).
bool round_keeps(double n, double sc) { return sc < std::fabs(n) * 0x1p-53 || sc == 0.0; }
}  // namespace

// Divides by the scale, rounds the quotient to an integer by the flags, and multiplies back;
// scales under 1 are applied through their reciprocal. For example, rounding 7.3 to 0.5 gives f =
// 14.6 and h = 14.5; since a > h, r = 15, and 15 / 2 = 7.5. For 1234 to 100, f = 12.34 rounds to
// 12 and the result is 1200.
double float_round(double n, double sc, unsigned flags, NumFault& fault) {
  if (round_keeps(n, sc)) return n;
  int e = 0;
  double f;
  if (sc >= 1.0) {
    f = n / sc;
  } else {
    // frexp splits sc into m * 2^e with m in [0.5, 1). When e is reset to 0, the final ldexp
    // leaves the result unchanged.
    double m = std::frexp(sc, &e);
    if (e < -1021) {
      // 1 / sc would overflow: work on n scaled up by the exponent and the mantissa alone.
      n = std::ldexp(n, -e);
      sc = m;
    } else {
      e = 0;
    }
    f = n * (1.0 / sc);
  }
  // h is exactly the midpoint above floor(a), so only true ties reach the tie flags. The down,
  // floor and ceiling flags ignore ties. At a tie, the default rounds away from zero and EVEN
  // picks the even neighbour (2.5 to 2, 3.5 to 4, since fmod(a, 2) >= 1 means floor(a) is odd).
  // HALF_DOWN rounds toward zero and HALF_CEILING toward positive infinity.
  const double a = std::fabs(f), h = std::floor(a) + 0.5;
  auto with_sign = [f](double x) { return std::copysign(x, f); };
  double r;
  if (flags & ROUND_FLAG_DOWN) r = with_sign(std::floor(a));
  else if (flags & ROUND_FLAG_FLOOR) r = std::floor(f);
  else if (flags & ROUND_FLAG_CEILING) r = std::ceil(f);
  else if (a > h) r = with_sign(std::ceil(a));
  else if (a < h) r = with_sign(std::floor(a));
  else if (flags & ROUND_FLAG_EVEN) r = with_sign(std::fmod(a, 2.0) >= 1.0 ? std::ceil(a) : std::floor(a));
  else if (flags & ROUND_FLAG_HALF_DOWN) r = with_sign(std::floor(a));
  else if (flags & ROUND_FLAG_HALF_CEILING) r = std::ceil(f);
  else r = with_sign(std::ceil(a));
  double result;
  if (sc >= 1.0) {
    result = r * sc;
    // A finite value must not round to infinity.
    if (std::fabs(result) == DBL_MAX || (std::isinf(result) && std::isfinite(n))) {
      // On overflow the value returned is 0.0 with `fault` set, so callers must test `fault`
      // before using the result.
      fault = NumFault::overflow;
      return 0.0;
    }
  } else {
    // Divides out the same reciprocal used above and restores the exponent removed in the
    // tiny-scale branch.
    result = std::ldexp(r / (1.0 / sc), e);
  }
  return result;
}

// Reads up to the first 8 bytes, big-endian, into the bit pattern; later bytes are ignored. A
// shorter input fills only the low bits. For example, 3F F0 00 00 00 00 00 00 gives 1.0, and an
// empty input gives 0.0.
double float_from_bytes(const uint8_t* bytes, size_t length) {
  uint64_t bits = 0;
  for (size_t i = 0; i < length && i < 8; i++) bits = (bits << 8) | bytes[i];
  return float_from_bits(bits);
}

// Truncates toward zero (2.9 to 2, -2.9 to -2). A value that float_out_of_int_range rejects sets
// type_limit and returns 0.
int32_t float_truncate(double d, NumFault& fault) {
  if (float_out_of_int_range(d)) {
    fault = NumFault::type_limit;
    return 0;
  }
  return int32_t(d);
}

namespace {

// printf "%.<precision>g" in the C locale.
std::string general_text(double d, int precision) {
  // to_chars does not consult the locale, so the decimal point is always '.'. General format drops
  // trailing zeros and chooses fixed or exponent notation by the precision.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, precision);
  return std::string(buf, res.ptr);
}

// Positions of the first '.' and the first 'e' in a formatted number, npos where absent.
struct TextScan {
  size_t point = std::string::npos;  // the "."
  size_t exp = std::string::npos;    // the "e"
};

TextScan scan_text(const std::string& s) {
  TextScan t;
  t.point = s.find('.');
  t.exp = s.find('e');
  return t;
}

// Long texts are those printed with all 16 (or 17) digits; their noise shows in the last two.
bool noisy_text(const std::string& s, const TextScan& t) {
  // body counts every character before the exponent except a leading minus, the '.' included. A
  // fixed text starting with '0' may be one character longer, for its leading "0.". For example,
  // "0.1234567890123401" has body 18, over the limit 17, and ends in "01", so it is noisy.
  size_t start = s[0] == '-' ? 1 : 0;
  size_t body = (t.exp == std::string::npos ? s.size() : t.exp) - start;
  size_t limit = t.exp == std::string::npos && s[start] == '0' ? 17 : 16;
  if (body <= limit) return false;
  size_t end = t.exp == std::string::npos ? s.size() : t.exp;
  std::string_view last(s.data() + end - 2, 2);
  return last == "01" || last == "99";
}

}  // namespace

// Non-finite values get fixed texts. The first attempt uses 7 significant digits for single and
// point modes, 13 for percent, and 16 otherwise; time mode goes through dtoa with 6. When pretty
// and the text shows noise, it is redone with 5 or 14 digits. The exponent is then trimmed, and a
// text without a point gets ".0", except in percent, time and point modes. For example, 1e20
// prints "1e+20", becomes "1e20", then "1.0e20".
std::string float_to_text(double d, int mode, bool pretty) {
  if (std::isinf(d)) return d < 0 ? "-1.#INF" : "1.#INF";
  if (std::isnan(d)) return "1.#NaN";
  const bool percent = mode == FLOAT_TEXT_SINGLE_PERCENT || mode == FLOAT_TEXT_PERCENT;
  // Under pretty, any magnitude below kFloatEpsilon prints as a zero text instead of its digits.
  if (pretty && std::fabs(d) < kFloatEpsilon) {
    if (percent) return "0%";
    return mode == FLOAT_TEXT_POINT ? "0" : "0.0";
  }
  const bool single = mode == FLOAT_TEXT_SINGLE || mode == FLOAT_TEXT_SINGLE_PERCENT ||
                      mode == FLOAT_TEXT_POINT;
  std::string s;
  if (single) s = general_text(d, 7);
  else if (mode == FLOAT_TEXT_TIME) s = std::string(dtoa::format_float(d, 6, false));
  else if (mode == FLOAT_TEXT_PERCENT) s = general_text(d, 13);
  else s = general_text(d, 16);
  TextScan t = scan_text(s);
  if (pretty && noisy_text(s, t)) {
    bool short_mode = mode == FLOAT_TEXT_SINGLE || mode == FLOAT_TEXT_TIME || mode == FLOAT_TEXT_POINT;
    s = general_text(d, short_mode ? 5 : 14);
    t = scan_text(s);
  }
  if (t.exp != std::string::npos) {
    // "e+020" -> "e20", "e-005" -> "e-5"
    size_t i = t.exp + 1;
    // The exponent sign is kept only when negative, and leading zeros are skipped while one digit
    // remains, so "e+00" becomes "e0".
    std::string exponent;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
      if (s[i] == '-') exponent.push_back('-');
      i++;
    }
    while (i + 1 < s.size() && s[i] == '0') i++;
    exponent.append(s, i, std::string::npos);
    s.resize(t.exp + 1);
    s += exponent;
  }
  // '%' is appended to the number as it was given; no scaling happens here.
  if (percent) {
    s.push_back('%');
  } else if (t.point == std::string::npos && mode != FLOAT_TEXT_TIME && mode != FLOAT_TEXT_POINT) {
    s.insert(t.exp == std::string::npos ? s.size() : t.exp, ".0");
  }
  return s;
}

// Non-secure draws scale one next_u32 value by x / 2147483647. Secure draws combine two
// secure_random values, the first taken as a fraction of 2147483647, and scale by x / 2147483648.
double float_random_bits(double x, bool secure) {
  if (!secure) return random::next_u32() / 2147483647.0 * x;
  double s1 = random::secure_random(), s2 = random::secure_random();
  return (s2 + s1 / 2147483647.0) / (2147483648.0 / x);
}

namespace {

// Unlike float_truncate, this raises the fault through fire_num_fault, so callers see only a
// usable int32_t.
int32_t truncate_checked(double d) {
  NumFault fault = NumFault::none;
  int32_t v = float_truncate(d, fault);
  if (fault != NumFault::none) fire_num_fault(fault);
  return v;
}

// percent! and time! keep their value in the same double payload as float!, so they share these
// paths.
bool is_float_payload(TypeId t) { return t == TYPE_FLOAT || t == TYPE_PERCENT || t == TYPE_TIME; }

}  // namespace

// The result slot starts as the left operand and is overwritten in place. Tuples and money take
// the whole call. Pairs and points are swapped to the left (after an integer left becomes a float)
// so their own handler runs; subtract and divide raise not-related instead. A vector right operand
// computes into `left`. Otherwise the right operand must be a number, time!, percent! or char!.
Cell* float_do_math(ActionCall& call, MathOp op) {
  Cell& left = call.result();
  Cell& right = call.arg(1);
  // integer! arithmetic hands its float cases here; a char! left operand counts as its number.
  const TypeId lt = left.is(TYPE_CHAR) ? TYPE_INTEGER : left.type(), rt = right.type();
  switch (rt) {
    case TYPE_TUPLE:
      return tuple::do_math(call, op);
    case TYPE_MONEY:
      return money::do_math(call, op);
    case TYPE_PAIR:
    case TYPE_POINT2D:
    case TYPE_POINT3D: {
      if (lt == TYPE_TIME) break;  // not an operand of time!: invalid-type below
      if (op == OP_SUBTRACT || op == OP_DIVIDE)
        fire_with_type(Err::script_not_related,
                       op == OP_SUBTRACT ? &fixed.word.subtract : &fixed.word.divide, rt);
      if (lt == TYPE_INTEGER) set_float(left, double(left.int_value()));
      std::swap(left, right);
      if (rt == TYPE_PAIR) return pair::do_math(call, op);
      return point::do_math(call, op);
    }
    case TYPE_VECTOR: {
      // Copies of both operands are passed because `left` is also the destination handed to
      // vector::math.
      Cell vector = right, number = left;
      zem::vector::math(op, vector, number, left, true);
      return &left;
    }
    default:
      break;
  }
  bool right_ok = rt == TYPE_INTEGER || is_float_payload(rt) ||
                  (rt == TYPE_CHAR && lt != TYPE_TIME && lt != TYPE_PERCENT);
  if (!right_ok) {
    Cell type = datatype_cell(rt);
    return error_result(Err::script_invalid_type, &type);
  }
  const double a = lt == TYPE_INTEGER ? double(left.int_value()) : left.float_value();
  const double b = rt == TYPE_INTEGER || rt == TYPE_CHAR ? double(right.int_value()) : right.float_value();
  NumFault fault = NumFault::none;
  double r = float_apply(a, b, op, fault);
  if (fault != NumFault::none) fire_with_type(Err::script_cannot_use, call.word, TYPE_FLOAT);
  // One time! operand gives time!. A percent! left gives percent! unless the right is time!. An
  // integer or char left gives float!; otherwise the left's type is kept. So 10% + 2 stays
  // percent!, 2 + 10% is float!, and a float plus a time is time!.
  TypeId result_type;
  if ((lt == TYPE_TIME) != (rt == TYPE_TIME)) result_type = TYPE_TIME;
  else if (lt == TYPE_PERCENT && rt != TYPE_TIME) result_type = TYPE_PERCENT;
  else result_type = lt == TYPE_INTEGER ? TYPE_FLOAT : lt;
  set_float(left, r, result_type);
  return &left;
}

// Only integer! and float! exponents are accepted. The base keeps its type, so a percent base
// stays percent!. pow results such as NaN, for a negative base with a fractional exponent, pass
// through unchecked.
Cell* float_power(ActionCall& call) {
  Cell& base = call.result();
  const Cell& exponent = call.arg(1);
  if (!exponent.is(TYPE_INTEGER) && !exponent.is(TYPE_FLOAT)) fire_expect_arg(call, 1);
  double e = exponent.is(TYPE_INTEGER) ? double(exponent.int_value()) : exponent.float_value();
  base.set_float_payload(std::pow(base.float_value(), e));
  return &base;
}

// Percent values are stored as fractions, so their default scale is 0.01 and a given scale is
// divided by 100: rounding 12.345% to 1 uses sc = 0.01 on 0.12345 and yields 12%. An integer scale
// returns integer! and raises when out of range. Any other scale passes its type to the result, so
// rounding 1.26 to 0.1 gives f = 12.6, r = 13, and 1.3.
Cell* float_round_action(ActionCall& call) {
  const unsigned flags = round_flags(call);
  Cell& v = call.result();
  const Cell* scale = call.refinement_arg(ROUND_TO);
  // A money! scale raises not-related naming money!, before the general type check below.
  if (scale && scale->is(TYPE_MONEY)) {
    const Cell word = call_word(call);
    fire_with_type(Err::script_not_related, &word, TYPE_MONEY);
  }
  if (scale && !scale->is(TYPE_INTEGER) && !is_float_payload(scale->type())) fire_expect_arg(call, 1);
  const bool percent = v.is(TYPE_PERCENT);
  double sc = percent ? 0.01 : 1.0;
  if (scale) {
    // The scale's sign is dropped, so rounding to -0.5 behaves as rounding to 0.5.
    sc = std::fabs(scale->is(TYPE_INTEGER) ? double(scale->int_value()) : scale->float_value());
    if (percent) sc /= 100;
  }
  // Left as it is, the value keeps its type whatever the scale's.
  if (round_keeps(v.float_value(), sc)) return &v;
  NumFault fault = NumFault::none;
  double r = float_round(v.float_value(), sc, flags, fault);
  if (fault != NumFault::none) fire_num_fault(fault);
  if (scale && scale->is(TYPE_INTEGER)) {
    set_integer(v, truncate_checked(r));
  } else {
    set_float(v, r, scale ? scale->type() : v.type());
  }
  return &v;
}

namespace {

// With the seed refinement, the value's 64 bits are folded to 32 by xor of the two halves to seed
// the generator, and the result is unset. Otherwise the value is replaced by a random number
// scaled by itself and keeps its type.
Cell* flt_random(ActionCall& call) {
  Cell& v = call.result();
  if (call.has(RANDOM_SEED)) {
    random::seed(int32_t(v.float_low_word() ^ v.float_high_word()));
    v = make_unset();
    return &v;
  }
  v.set_float_payload(float_random_bits(v.float_value(), call.has(RANDOM_SECURE)));
  return &v;
}

// Percent text is read as the lexer reads a literal: "50%" is 0.5, a plain number its value.
bool percent_from_text(const SeriesUnits& text, double& out) {
  // Empty text fails. With a trailing '%', every earlier code unit must be ASCII and pass
  // float_syntax; apostrophes are then dropped, and the whole rest must convert. Without '%',
  // integer parsing is tried before float parsing.
  if (text.length == 0) return false;
  int error = 0;
  if (code_unit_at(text.data, text.length - 1, text.unit) == '%') {
    std::string bytes;
    for (size_t i = 0; i + 1 < text.length; i++) {
      uint32_t c = code_unit_at(text.data, i, text.unit);
      if (c > 0x7F) return false;
      bytes.push_back(char(c));
    }
    if (!float_syntax(bytes)) return false;
    std::erase(bytes, '\'');
    size_t unread = 0;
    out = dtoa::text_to_float(bytes.data(), bytes.data() + bytes.size(), -2, &unread);
    return unread == 0;
  }
  int32_t i = parse_integer_text(text.data, text.length, text.unit, error);
  if (error == 0) {
    out = i;
    return true;
  }
  error = 0;
  out = parse_float_text(text.data, text.length, text.unit, error);
  return error == 0;
}

// Every text type goes through one case. Integer and char convert by number, money through its own
// conversion, time by its payload, and binary as raw bits. Text is parsed, and a block of two
// numbers is read as mantissa and power of ten, so [15 -1] gives 1.5. Any failure falls through to
// bad-to-arg naming the requested type.
double float_from_spec(const Cell& spec, TypeId requested) {
  switch (str::is_text_type(spec.type()) ? TYPE_STRING : spec.type()) {
    case TYPE_INTEGER:
    case TYPE_CHAR:
      return spec.int_value();
    case TYPE_MONEY:
      return money::to_float(spec);
    case TYPE_TIME:
      return spec.float_value();
    case TYPE_BINARY: {
      SeriesUnits b = series_units(spec);
      return float_from_bytes(static_cast<const uint8_t*>(b.data), b.length);
    }
    case TYPE_STRING: {  // every text type
      SeriesUnits text = series_units(spec);
      double d = 0;
      if (requested == TYPE_PERCENT) {
        if (!percent_from_text(text, d)) break;
        return d;
      }
      int error = 0;
      if (text.length == 0) break;
      d = parse_float_text(text.data, text.length, text.unit, error);
      if (error != 0) break;
      return d;
    }
    case TYPE_BLOCK:
    case TYPE_PAREN:
    case TYPE_HASH: {
      SeriesCells block = series_cells(spec);
      if (block.length != 2) break;
      const Cell* items = block.cells;
      for (int i = 0; i < 2; i++) {
        if (!items[i].is(TYPE_INTEGER) && !items[i].is(TYPE_FLOAT)) {
          Cell type = datatype_cell(TYPE_FLOAT);
          fire(Err::script_bad_to_arg, &type, &items[i]);
        }
      }
      auto number = [](const Cell& c) { return c.is(TYPE_INTEGER) ? double(c.int_value()) : c.float_value(); };
      double mantissa = number(items[0]);
      // The exponent is truncated toward zero and raises when outside the int32 range.
      int32_t exponent = truncate_checked(number(items[1]));
      return mantissa * std::pow(10.0, exponent);
    }
    default:
      break;
  }
  Cell type = datatype_cell(requested);
  fire(Err::script_bad_to_arg, &type, &spec);
}

// Serves both make and to. The target type comes from a datatype argument or from the type of an
// example value. A float! or percent! spec is copied bit for bit and only relabelled, so its
// stored double is unchanged between those types. Everything else converts through
// float_from_spec.
Cell* flt_make(ActionCall& call) {
  Cell& result = call.result();
  const Cell& spec = call.arg(1);
  TypeId requested = result.is(TYPE_DATATYPE) ? result.datatype_id() : result.type();
  if (spec.is(TYPE_FLOAT) || spec.is(TYPE_PERCENT)) {
    result = spec;
    result.set_type(requested);
    return &result;
  }
  double d = float_from_spec(spec, requested);
  result = make_float(d);
  result.set_type(requested);
  return &result;
}

// Forms in double mode and returns the limit minus the characters written, which can go below
// zero.
int32_t flt_form(const Cell& value, TextOut& out, const Cell*, int32_t limit) {
  std::string text = float_to_text(value.float_value(), FLOAT_TEXT_DOUBLE);
  out.append_ascii(text);
  return limit - int32_t(text.size());
}

// Molding uses the dtoa formatter rather than float_to_text, so the formed and molded texts of one
// value may differ.
int32_t flt_mold(const Cell& value, TextOut& out, MoldFlags, const Cell*, int32_t limit, int32_t) {
  std::string_view text = dtoa::format_float(value.float_value(), 0, true);
  out.append_ascii(text);
  return limit - int32_t(text.size());
}

int32_t flt_compare(const Cell& a, const Cell& b, CompareOp op) {
  // Strict-equal, same and find demand equal types, so 1.0 against 1 answers 1 (unequal) there.
  if ((op == COMP_STRICT_EQUAL || op == COMP_SAME || op == COMP_FIND) && a.type() != b.type()) return 1;
  const double x = a.float_value();
  double y;
  switch (b.type()) {
    // money::compare takes the money first, so the sign is flipped back for this order, while the
    // kCannotCompare answer passes through unchanged.
    case TYPE_MONEY: {
      // The money's own comparison, which orders floats it cannot hold by their value.
      const int32_t c = money::compare(b, a, op);
      return c == kCannotCompare ? c : -c;
    }
    case TYPE_INTEGER:
      y = b.int_value();
      break;
    case TYPE_FLOAT:
    case TYPE_PERCENT:
    case TYPE_TIME:
      y = b.float_value();
      break;
    default:
      return kCannotCompare;
  }
  return float_compare(x, y, op);
}

// Clears the sign bit rather than testing it, so -0.0 becomes 0.0 and a NaN stays NaN.
Cell* flt_absolute(ActionCall& call) {
  call.result().set_float_payload(float_abs_bits(call.result().float_value()));
  return &call.result();
}

Cell* flt_negate(ActionCall& call) {
  // Uses 0.0 - x rather than -x, so negating either zero yields +0.0, never -0.0.
  call.result().set_float_payload(0.0 - call.result().float_value());
  return &call.result();
}

// Binds the operation at compile time, so each math action gets its own plain handler pointer into
// float_do_math.
template <MathOp Op>
Cell* flt_math(ActionCall& call) {
  return float_do_math(call, Op);
}

// Parity is taken on the value truncated toward zero. For example, 2.7 is even, and -3.5 truncates
// to -3 and is odd, since two's complement keeps the low bit. Values outside int32 range raise.
Cell* flt_even(ActionCall& call) { return answer_logic((truncate_checked(call.result().float_value()) & 1) == 0); }
Cell* flt_odd(ActionCall& call) { return answer_logic((truncate_checked(call.result().float_value()) & 1) != 0); }

}  // namespace

// make and to share flt_make, while power and round use the exported handlers above.
void register_float() {
  register_type(TYPE_FLOAT, TYPE_NONE_ID, "float!",
                HandlerRow()
                    .set(ActionIndex::make, &flt_make)
                    .set(ActionIndex::random, &flt_random)
                    .set(ActionIndex::to, &flt_make)
                    .set(ActionIndex::form, &flt_form)
                    .set(ActionIndex::mold, &flt_mold)
                    .set(ActionIndex::compare, &flt_compare)
                    .set(ActionIndex::absolute, &flt_absolute)
                    .set(ActionIndex::add, &flt_math<OP_ADD>)
                    .set(ActionIndex::divide, &flt_math<OP_DIVIDE>)
                    .set(ActionIndex::multiply, &flt_math<OP_MULTIPLY>)
                    .set(ActionIndex::negate, &flt_negate)
                    .set(ActionIndex::power, &float_power)
                    .set(ActionIndex::remainder, &flt_math<OP_REMAINDER>)
                    .set(ActionIndex::round, &float_round_action)
                    .set(ActionIndex::subtract, &flt_math<OP_SUBTRACT>)
                    .set(ActionIndex::even_q, &flt_even)
                    .set(ActionIndex::odd_q, &flt_odd));
}

}  // namespace zem
