// money!: the cell, its text, its conversions from and to numbers and text, comparison across
// currencies, rounding, random amounts, and the registration.
#include "datatypes/money.h"

#include <array>
#include <cmath>
#include <utility>
#include <initializer_list>
#include <string>
#include <string_view>

#include "datatypes/context.h"
#include "datatypes/float.h"
#include "datatypes/integer.h"
#include "datatypes/object.h"
#include "datatypes/string_storage.h"
#include "datatypes/symbol.h"
#include "datatypes/number_text.h"
#include "datatypes/stack.h"
#include "runtime/dtoa.h"
#include "runtime/error.h"
#include "datatypes/random.h"

namespace zem::money {

namespace {

// Wraps the datatype of `t` in a cell and passes it to fire as the first argument, with `second`
// as the optional second. Being noreturn, callers need no value after a call to it.
[[noreturn]] void fire_typed(Err e, TypeId t, const Cell* second = nullptr) {
  Cell type = datatype_cell(t);
  fire(e, &type, second);
}

// Maps a fault from the digit kernel to a raise: overflow becomes type-limit naming money!, and
// zero_divide becomes math zero-divide. Any other fault returns quietly, so callers can wrap every
// kernel call in check.
void check(Fault f) {
  if (f == Fault::overflow) fire_typed(Err::script_type_limit, TYPE_MONEY);
  if (f == Fault::zero_divide) fire(Err::math_zero_divide);
}

// A field of the system object down a path of names, or null.
const Cell* system_field(std::initializer_list<std::string_view> names) {
  // Starts at the value of `system` and steps one named field at a time. It gives null as soon as
  // a step is not an object or lacks the field. For example {"locale", "currencies", "list"} reads
  // system/locale/currencies/list.
  const Cell* v = context::system_value_cell(symbol::intern("system"));
  for (std::string_view name : names) {
    if (!v || !v->is(TYPE_OBJECT)) return nullptr;
    const int32_t i = object::field_index(*v, symbol::intern(name));
    if (i < 0) return nullptr;
    v = &context::values(v->object_context())[i];
  }
  return v;
}

const Cell* currency_list() {
  // Only a block counts as the list. Every currency look-up (words, indices) returns "none" when
  // it is absent.
  const Cell* list = system_field({"locale", "currencies", "list"});
  return list && list->is(TYPE_BLOCK) ? list : nullptr;
}

// The code word of a currency index, or null when the list has no such entry.
const Cell* currency_word(uint8_t index) {
  const Cell* list = currency_list();
  // Indices are 1-based into the list, so index 0 is "no currency" and never reaches the list. An
  // index past the end, or an entry that is not a word, also yields null.
  if (!list || index == 0) return nullptr;
  SeriesCells words = series_cells(*list);
  if (index > words.length || !words.cells[index - 1].is(TYPE_WORD)) return nullptr;
  return &words.cells[index - 1];
}

// The index as a cell can hold it: a code further down the list than 255 is refused.
uint8_t storable_currency(int32_t index, const Cell& named) {
  // Callers pass only non-negative indices (they refuse -1 first). The cell's currency byte caps
  // the index at kMaxCurrency, and `named` is the value reported in the error.
  if (index > kMaxCurrency) fire_typed(Err::script_bad_make_arg, TYPE_MONEY, &named);
  return uint8_t(index);
}

// A missing code (0) goes with any code, while two codes must be equal. For example, 0 and 3 are
// compatible, but 2 and 3 are not.
bool compatible(uint8_t a, uint8_t b) { return a == 0 || b == 0 || a == b; }

// ---- floats ----

enum class FloatFit { exact, truncated, out_of_range };

// The float's shortest text read as an amount, fraction digits past the fifth dropped.
FloatFit float_amount(double d, Amount& out) {
  // Cleared first so that every digit not written below reads as zero.
  out = Amount{};
  // Non-finite values and magnitudes of 1e17 or more are refused before any text is made.
  if (!std::isfinite(d) || std::fabs(d) >= 1e17) return FloatFit::out_of_range;
  std::string_view text = dtoa::format_float_plain(d, 0);
  size_t i = 0;
  if (text[0] == '-') {
    out.negative = true;
    i = 1;
  }
  const size_t point = text.find('.');
  std::string_view whole = text.substr(i, point - i);
  std::string_view fraction = text.substr(point + 1);
  // Whole digits are right-aligned to end at digit kIntDigits - 1. For example, "123" fills the
  // last three integer digits.
  for (size_t k = 0; k < whole.size(); k++)
    out.digit[kIntDigits - whole.size() + k] = uint8_t(whole[k] - '0');
  FloatFit fit = FloatFit::exact;
  // Only the first kFracDigits fraction digits are kept, and a non-zero digit beyond them marks
  // the result truncated. For example, 1.234567 gives 1.23456, truncated, while 1.2345600 stays
  // exact.
  for (size_t k = 0; k < fraction.size(); k++) {
    if (k < size_t(kFracDigits)) out.digit[kIntDigits + k] = uint8_t(fraction[k] - '0');
    else if (fraction[k] != '0') fit = FloatFit::truncated;
  }
  // A value whose kept digits are all zero (-0.0, or -0.000001 once truncated) loses its sign, so
  // no negative zero is built.
  if (is_zero(out)) out.negative = false;
  return fit;
}

// Out-of-range values always raise. Truncation raises only when `strict`, so arithmetic operands
// (non-strict) are cut after the fifth decimal while make, to and round/to refuse them.
Amount float_to_amount(double d, bool strict) {
  Amount a;
  const FloatFit fit = float_amount(d, a);
  if (fit == FloatFit::out_of_range || (strict && fit == FloatFit::truncated)) {
    Cell value = make_float(d);
    fire_typed(Err::script_bad_make_arg, TYPE_MONEY, &value);
  }
  return a;
}

// ---- text ----

int32_t money_digits_option() {
  const Cell* digits = system_field({"options", "money-digits"});
  // Falls back to two fraction digits when the option is missing or not an integer.
  return digits && digits->is(TYPE_INTEGER) ? digits->int_value() : 2;
}

// Builds the text as sign, currency code (if any), '$', integer digits, then optional fraction.
// The result is only cut to the requested number of fraction digits, never rounded.
std::string text_of(const Cell& v, bool grouped, int32_t fraction) {
  const Amount a = amount_of(v);
  std::string s;
  if (sign_of(a) < 0) s.push_back('-');
  if (const Cell* code = currency_word(v.money_currency())) s += symbol::name(code->word_symbol());
  else if (v.money_currency()) s += "???";  // an index the list does not reach (damaged cell)
  s.push_back('$');
  int first = 0;
  while (first < kIntDigits - 1 && a.digit[first] == 0) first++;
  for (int i = first; i < kIntDigits; i++) {
    // Puts a mark before each digit that has a multiple of three digits from it to the end. For
    // 1234567 that gives 1'234'567.
    if (grouped && i > first && (kIntDigits - i) % 3 == 0) s.push_back('\'');
    s.push_back(char('0' + a.digit[i]));
  }
  // Clamps the fraction to the stored five digits. Zero or a negative value prints no point at
  // all.
  if (fraction > kFracDigits) fraction = kFracDigits;
  if (fraction > 0) {
    s.push_back('.');
    for (int k = 0; k < fraction; k++) s.push_back(char('0' + a.digit[kIntDigits + k]));
  }
  return s;
}

int32_t mn_form(const Cell& value, TextOut& out, const Cell*, int32_t limit) {
  // Form groups the digits and uses money-digits. It returns the remaining limit after the
  // characters written.
  const std::string s = text_of(value, true, money_digits_option());
  out.append_ascii(s);
  return limit - int32_t(s.size());
}

int32_t mn_mold(const Cell& value, TextOut& out, MoldFlags flags, const Cell*, int32_t limit, int32_t) {
  // Mold never groups. With /all it shows all five fraction digits, so the text reads back as the
  // same amount.
  const std::string s = text_of(value, false, flags.all ? kFracDigits : money_digits_option());
  out.append_ascii(s);
  return limit - int32_t(s.size());
}

// ---- make and to ----

// Text of a string-like value as money: the money grammar, or false.
bool from_text(const Cell& text, Cell& out) {
  SeriesUnits units = series_units(text);
  std::string bytes;
  bytes.reserve(units.length);
  for (size_t i = 0; i < units.length; i++) {
    // Any code unit above 0x7F fails at once. The remaining units become one byte each for the
    // number-text parser.
    const uint32_t c = code_unit_at(units.data, i, units.unit);
    if (c > 0x7F) return false;
    bytes.push_back(char(c));
  }
  return parse_number_text(bytes.data(), bytes.size(), out);
}

Cell to_money(const Cell& spec) {
  Cell out{};
  const TypeId t = spec.type();
  // The checks run in a fixed order: money itself, integer, float (strict, so extra decimals are
  // refused), then text. Whatever fails them all raises bad to-arg.
  if (t == TYPE_MONEY) return spec;
  if (t == TYPE_INTEGER) return from_integer(spec.int_value());
  if (t == TYPE_FLOAT) return make(float_to_amount(spec.float_value(), true));
  if (str::is_text_type(t) && from_text(spec, out)) return out;
  fire_typed(Err::script_bad_to_arg, TYPE_MONEY, &spec);
}

// [code] amount [hundred-thousandths], the amount an integer or a float and the fraction only
// after an integer.
Cell from_block(const Cell& block) {
  // Keeps a copy of the whole block so that every refusal reports the spec itself, not the item
  // that failed.
  const Cell spec = block;
  auto refuse = [&spec]() { fire_typed(Err::script_bad_make_arg, TYPE_MONEY, &spec); };
  SeriesCells items = series_cells(block);
  size_t i = 0;
  uint8_t currency = 0;
  // A leading word is a currency code. It must be on the list and storable, or the make is
  // refused.
  if (i < items.length && items.cells[i].is(TYPE_WORD)) {
    const int32_t index = currency_index(items.cells[i].word_symbol());
    if (index < 0) refuse();
    currency = storable_currency(index, spec);
    i++;
  }
  if (i >= items.length) refuse();
  const Cell amount = items.cells[i++];
  Amount a;
  if (amount.is(TYPE_INTEGER)) {
    a = amount_of_integer(amount.int_value());
    if (i < items.length) {
      const Cell fraction = items.cells[i++];
      // The fraction is hundred-thousandths, so it must be an integer from 0 to 99999.
      if (!fraction.is(TYPE_INTEGER) || fraction.int_value() < 0 || fraction.int_value() > 99999) refuse();
      Amount extra;
      // Writes the fraction digits right-aligned in the last digits. For [USD 12 345], 345 fills
      // the last three, giving 12.00345.
      for (int32_t k = kDigits - 1, f = fraction.int_value(); f; k--, f /= 10) extra.digit[k] = uint8_t(f % 10);
      // The fraction takes the integer's sign, so [-12 345] adds -0.00345 to -12, giving
      // -12.00345.
      extra.negative = amount.int_value() < 0;
      check(add(a, extra));
    }
  } else if (amount.is(TYPE_FLOAT)) {
    a = float_to_amount(amount.float_value(), true);
  } else {
    refuse();
  }
  // Anything left after the amount and its fraction refuses the whole block.
  if (i != items.length) refuse();
  return make(a, currency);
}

Cell* mn_make(ActionCall& call) {
  const Cell spec = call.arg(1);
  Cell& result = call.result();
  // A bare currency word makes a zero amount in that currency. For example, make money! 'EUR gives
  // EUR$0.
  if (spec.is(TYPE_WORD)) {
    const int32_t index = currency_index(spec.word_symbol());
    if (index < 0) fire_typed(Err::script_bad_make_arg, TYPE_MONEY, &spec);
    result = make(Amount{}, storable_currency(index, spec));
  } else if (spec.is(TYPE_BLOCK)) {
    result = from_block(spec);
  } else {
    result = to_money(spec);
  }
  return &result;
}

Cell* mn_to(ActionCall& call) {
  call.result() = to_money(call.arg(1));
  return &call.result();
}

// ---- paths and pick ----

// 1 for code, 2 for amount, 0 for anything else.
int accessor_of(const Cell& e) {
  // Integers 1 and 2 select code and amount. Words compare by canonical symbol, so /Code and /code
  // match; anything else gives 0.
  if (e.is(TYPE_INTEGER)) return e.int_value() == 1 ? 1 : e.int_value() == 2 ? 2 : 0;
  if (!e.is(TYPE_WORD) && !e.is(TYPE_LIT_WORD) && !e.is(TYPE_GET_WORD)) return 0;
  const uint32_t s = symbol::canonical_id(e.word_symbol());
  if (s == symbol::canonical_id(symbol::intern("code"))) return 1;
  if (s == symbol::canonical_id(symbol::intern("amount"))) return 2;
  return 0;
}

Cell accessor_value(const Cell& v, int which) {
  // The amount is rebuilt through make without the currency argument. The code comes back as its
  // word from the list, or none when the cell has none or the list does not reach it.
  if (which == 2) return make(amount_of(v));
  const Cell* code = currency_word(v.money_currency());
  return code ? *code : make_none();
}

Cell* mn_eval_path(PathStep& step) {
  // Errors name the path when the step has one, otherwise the value.
  const Cell path = step.path ? *step.path : *step.value, element = *step.element;
  // Money paths can be read but never set.
  if (step.set_value) fire(Err::script_bad_path_set, &path, &element);
  const int which = accessor_of(element);
  if (!which) fire(Err::script_invalid_path, &path, &element);
  return answer_copy<TYPE_MONEY>(accessor_value(*step.value, which));
}

Cell* mn_pick(ActionCall& call) {
  const Cell index = call.arg(1);
  const int which = accessor_of(index);
  // Pick takes the same selectors as paths; any other index is out of range.
  if (!which) fire(Err::script_out_of_range, &index);
  call.result() = accessor_value(call.result(), which);
  return &call.result();
}

// ---- arithmetic ----

Cell* mn_absolute(ActionCall& call) {
  call.result().set_money_negative(false);
  return &call.result();
}

Cell* mn_negate(ActionCall& call) {
  Cell& v = call.result();
  // The sign flips only for a non-zero amount, so negating zero never yields a negative zero.
  v.set_money_negative(!v.money_negative() && !is_zero(amount_of(v)));
  return &v;
}

template <MathOp Op>
Cell* mn_math(ActionCall& call) {
  return do_math(call, Op);
}

// Parity comes from the last integer digit alone, ignoring the fraction, so 3.5 counts as odd.
Cell* mn_even(ActionCall& call) { return answer_logic(amount_of(call.result()).digit[kIntDigits - 1] % 2 == 0); }
Cell* mn_odd(ActionCall& call) { return answer_logic(amount_of(call.result()).digit[kIntDigits - 1] % 2 != 0); }

// Rounds the magnitude to a multiple of the scale and then restores the sign. With r = m mod
// scale, `down` is m - r and `rest` is scale - r. For example, 7.5 by 1 gives r = 0.5, down 7,
// rest 0.5: a tie, which goes up to 8 by default.
Cell* mn_round(ActionCall& call) {
  Cell& v = call.result();
  const Amount value = amount_of(v);
  // Zero stays as it is, whatever the refinements.
  if (is_zero(value)) return &v;
  Amount scale = amount_of_integer(1);
  if (const Cell* s = call.refinement_arg(ROUND_TO)) {
    // /to accepts an integer, a strict float or money. Its own currency is ignored, and its sign
    // is dropped below.
    if (s->is(TYPE_INTEGER)) scale = amount_of_integer(s->int_value());
    else if (s->is(TYPE_FLOAT)) scale = float_to_amount(s->float_value(), true);
    else if (s->is(TYPE_MONEY)) scale = amount_of(*s);
    else {
      const Cell word = call_word(call), type = datatype_cell(s->type());
      fire(Err::script_not_related, &word, &type);
    }
  }
  scale.negative = false;
  // A zero scale leaves the value unchanged instead of dividing by zero in remainder.
  if (is_zero(scale)) return &v;
  const bool negative = value.negative;
  Amount m = value;
  m.negative = false;
  Amount r = m;
  check(remainder(r, scale));
  // An exact multiple stays as it is under every rule.
  if (is_zero(r)) return &v;
  Amount down = m;
  check(subtract(down, r));
  Amount rest = scale;  // the distance up to the next multiple
  check(subtract(rest, r));
  // A tie lies halfway: r equals the distance up.
  const int half = compare_magnitudes(r, rest);
  bool go_up = half >= 0;  // the nearest, ties away from zero
  if (call.has(ROUND_DOWN)) {
    go_up = false;
  } else if (call.has(ROUND_FLOOR)) {
    // Going up means away from zero here, so floor goes up only for negative values and ceiling
    // only for positive ones.
    go_up = negative;
  } else if (call.has(ROUND_CEILING)) {
    go_up = !negative;
  } else if (half == 0 && call.has(ROUND_EVEN)) {
    // The tie goes to the even multiple: down when down / scale is even.
    Amount twice = scale;
    bool odd;
    // If twice the scale overflows, the scale exceeds half the range. down < 2 × scale then, so
    // down / scale can only be 0 or 1.
    if (add(twice, scale) == Fault::overflow) {
      odd = compare_magnitudes(down, scale) >= 0;  // down / scale is 0 or 1
    } else {
      Amount t = down;
      // down is a multiple of scale, so down mod 2·scale is zero exactly when down / scale is
      // even. For 6.5 by 1, down 6 is even and the value stays at 6; for 7.5, down 7 is odd and it
      // goes to 8.
      check(remainder(t, twice));
      odd = !is_zero(t);
    }
    go_up = odd;
  } else if (half == 0 && call.has(ROUND_HALF_DOWN)) {
    go_up = false;
  } else if (half == 0 && call.has(ROUND_HALF_CEILING)) {
    go_up = !negative;
  }
  Amount result = down;
  // Rounding up can pass the largest amount, and then check raises type-limit.
  if (go_up) check(add(result, scale));
  result.negative = negative;
  // The currency is kept.
  store(v, result, v.money_currency());
  return &v;
}

// Uniform in 0 ... |value|: digits drawn for the value's length, redrawn while above it.
Cell* mn_random(ActionCall& call) {
  Cell& v = call.result();
  // /seed mixes the three raw words and the sign into the generator's seed. The result is unset,
  // not money.
  if (call.has(RANDOM_SEED)) {
    const auto w = v.raw_words();
    random::seed(int32_t(w[0] ^ w[1] ^ w[2] ^ uint32_t(v.money_negative())));
    v = make_unset();
    return &v;
  }
  const bool secure = call.has(RANDOM_SECURE);
  const Amount bound = amount_of(v);
  // `first` is the first digit that can be non-zero in the bound, so only as many digits are drawn
  // as the bound has.
  const int first = kDigits - significant_digits(bound);
  Amount r;
  // Rejection sampling: a draw above the bound is redrawn, so every amount from 0 to |bound| in
  // steps of 0.00001 is equally likely. For a bound of 0.00350, three digits are drawn and any
  // draw above 350 is discarded.
  do {
    r = Amount{};
    for (int i = first; i < kDigits; i++) r.digit[i] = uint8_t(random::integer_upto(secure, 10) - 1);
  } while (compare_magnitudes(r, bound) > 0);
  // The result takes the bound's sign. store drops that sign when the draw is zero.
  r.negative = bound.negative;
  store(v, r, v.money_currency());
  return &v;
}

}  // namespace

// Builds money from offsets the lexer found in `text`. `currency` is the offset of a three-letter
// code, or negative for none; `point` is the offset of the decimal point, or negative for none.
// False means the text is not valid money.
bool make_from_parts(Cell& target, const char* text, bool negative, int32_t currency, int32_t start,
                     int32_t point, int32_t end) {
  uint8_t index = 0;
  if (currency >= 0) {
    const uint32_t sym = symbol::intern(std::string_view(text + currency, 3));
    const int32_t i = currency_index(sym);
    if (i < 0) return false;
    // A word cell for the code exists only so that an unstorable index can be reported.
    Cell word{};
    word.set_header(TYPE_WORD);
    word.set_word(0, sym, 0xFFFFFFFFu);
    index = storable_currency(i, word);
  }
  const int32_t whole_end = point >= 0 ? point : end;
  std::string digits;
  // Starts one past `start`, skipping that character, and drops ' group marks.
  for (int32_t i = start + 1; i < whole_end; i++)
    if (text[i] != '\'') digits.push_back(text[i]);
  if (point >= 0) {
    // More than five fraction digits makes the text invalid rather than truncated.
    if (end - point - 1 > kFracDigits) return false;
    digits.push_back('.');
    digits.append(text + point + 1, size_t(end - point - 1));
  }
  Amount a;
  if (!from_plain_text(digits, a)) return false;
  a.negative = negative;
  store(target, a, index);
  return true;
}

Amount amount_of(const Cell& c) {
  Amount a;
  // Each payload byte holds two digits, the high nibble first. For example, byte 0x47 gives digits
  // 4 and 7.
  for (int i = 0; i < kDigits / 2; i++) {
    const uint8_t b = c.money_digit_byte(uint32_t(i));
    a.digit[2 * i] = b >> 4;
    a.digit[2 * i + 1] = b & 15;
  }
  a.negative = c.money_negative();
  return a;
}

void store(Cell& target, const Amount& a, uint8_t currency) {
  target.set_header(TYPE_MONEY);
  // Clearing all three words first means no bits from an earlier value survive in the cell.
  target.set_raw_words(0, 0, 0);
  target.set_money_currency(currency);
  for (int i = 0; i < kDigits / 2; i++)
    target.set_money_digit_byte(uint32_t(i), uint8_t(a.digit[2 * i] << 4 | a.digit[2 * i + 1]));
  // Only a non-zero amount keeps its sign, so no cell holds a negative zero.
  target.set_money_negative(a.negative && !is_zero(a));
}

Cell make(const Amount& a, uint8_t currency) {
  Cell c{};
  store(c, a, currency);
  return c;
}

int32_t currency_index(uint32_t sym) {
  const Cell* list = currency_list();
  if (!list) return -1;
  // Returns the 1-based position of the first word on the list matching case-insensitively. It
  // gives -1 when the list is missing or nothing matches.
  const uint32_t canonical = symbol::canonical_id(sym);
  SeriesCells words = series_cells(*list);
  for (size_t i = 0; i < words.length; i++)
    if (words.cells[i].is(TYPE_WORD) && symbol::canonical_id(words.cells[i].word_symbol()) == canonical)
      return int32_t(i + 1);
  return -1;
}

Cell from_integer(int32_t n) { return make(amount_of_integer(n)); }

Cell from_float(double d, bool strict) { return make(float_to_amount(d, strict)); }

int32_t to_integer(const Cell& v) {
  int32_t n = 0;
  // Raises type-limit naming integer! whenever to_int32 reports that the amount does not fit.
  if (!to_int32(amount_of(v), n)) fire_typed(Err::script_type_limit, TYPE_INTEGER);
  return n;
}

double to_float(const Cell& v) {
  Amount a = amount_of(v);
  // Zero returns at once as positive 0.0.
  if (is_zero(a)) return 0.0;
  const bool negative = a.negative;
  a.negative = false;
  // Converts through decimal text of the magnitude with five fraction digits. The sign is applied
  // afterwards, so parsing never sees a '-'.
  const std::string text = plain_text(a, kFracDigits);
  size_t unread = 0;
  const double d = dtoa::text_to_float(text.data(), text.data() + text.size(), 0, &unread);
  // Text the parser did not fully consume raises bad-make-arg naming float!.
  if (unread != 0) {
    Cell value = v;
    fire_typed(Err::script_bad_make_arg, TYPE_FLOAT, &value);
  }
  return negative ? -d : d;
}

namespace {

// Eight packed-decimal bytes, the most significant in the lowest byte, to their value: the bytes,
// then pairs of them, then quads combined in parallel within the word.
uint64_t money_bcd16_value(uint64_t x) {
  // After the swap the first byte is the top one. Each step then merges neighbouring fields into
  // base-10 values: nibbles into 0..99 per byte, bytes into 0..9999 per 16 bits, and halves into
  // 0..99999999 per 32 bits, before the two 32-bit halves give up to 16 digits.
  x = __builtin_bswap64(x);
  x = (x & 0x0F0F0F0F0F0F0F0Full) + ((x >> 4) & 0x0F0F0F0F0F0F0F0Full) * 10;
  x = (x & 0x00FF00FF00FF00FFull) + ((x >> 8) & 0x00FF00FF00FF00FFull) * 100;
  x = (x & 0x0000FFFF0000FFFFull) + ((x >> 16) & 0x0000FFFF0000FFFFull) * 10000;
  return (x & 0xFFFFFFFFull) + (x >> 32) * 100000000ull;
}

constexpr auto kMoneyPairBcd = [] {
  std::array<uint8_t, 100> t{};
  // Each entry is i in packed decimal, tens in the high nibble. For example, t[47] is 0x47.
  for (uint32_t i = 0; i < 100; ++i) t[i] = uint8_t((i / 10) << 4 | i % 10);
  return t;
}();

// v < 10^4 as two packed-decimal bytes, the more significant in the low byte.
uint32_t money_bcd4(uint32_t v) {
  const uint32_t hi = v / 100;
  // For example, 1234 gives 0x12 in the low byte and 0x34 above it, which is 0x3412.
  return kMoneyPairBcd[hi] | uint32_t(kMoneyPairBcd[v - hi * 100]) << 8;
}

// v < 10^8 as four packed-decimal bytes, the most significant in the low byte.
uint32_t money_bcd8(uint32_t v) {
  const uint32_t hi = v / 10000;
  // The same split at 10^4. 12345678 gives the bytes 12, 34, 56, 78 from low to high.
  return money_bcd4(hi) | money_bcd4(v - hi * 10000) << 16;
}

// An amount as a signed count of units (0.00001) when its magnitude has at most 18 digits (the
// first four of the 22 are zero), or an integer as that many whole units; false for anything else.
// The digit bytes are payload bytes 1..11, the most significant first, after the currency byte.
bool small_units(const Cell& c, int64_t& units) {
  // An int32 times 100000 always fits in 64 bits.
  if (c.is(TYPE_INTEGER)) {
    units = int64_t(c.int_value()) * 100000;
    return true;
  }
  if (!c.is(TYPE_MONEY)) return false;
  const auto [w1, w2, w3] = c.raw_words();
  // The lowest byte of w1 is the currency, and the next two bytes hold the first four digits; any
  // of them non-zero sends the value to the digit kernel.
  if (w1 & 0x00FFFF00u) return false;  // the first four digits
  const uint32_t top = w1 >> 24;
  // The top byte of w1 holds digits 5 and 6, worth 10^16 each. w2 and w3 hold the remaining 16
  // digits.
  const int64_t v = int64_t((top >> 4) * 10 + (top & 15)) * 10000000000000000ll +
                    int64_t(money_bcd16_value(w2 | uint64_t(w3) << 32));
  units = c.money_negative() ? -v : v;
  return true;
}

void store_units(Cell& target, int64_t units, uint8_t currency) {
  const uint64_t m = units < 0 ? uint64_t(0) - uint64_t(units) : uint64_t(units);
  // |units| is below 2^63 (about 9.2 × 10^18), so top is at most 922. It fits the two digit bytes
  // after the leading pair, which stays zero.
  const uint64_t top = m / 10000000000000000ull;  // below 10^4: at most 20 digits in all
  const uint64_t low = m % 10000000000000000ull;
  target.set_header(TYPE_MONEY);
  // Writes the currency byte, top in the next two digit bytes, and the low 16 digits as two groups
  // of eight. For example, 123456 units (1.23456) fill only the last eight digits as 00123456.
  target.set_raw_words(currency | money_bcd4(uint32_t(top)) << 16,
                       money_bcd8(uint32_t(low / 100000000)), money_bcd8(uint32_t(low % 100000000)));
  // Only a negative count sets the sign, so zero is stored without one.
  target.set_money_negative(units < 0);
}

// The sums, and products and quotients by an integer, of amounts that fit in 64 bits: the same
// values as the digit kernel's, which takes everything else (and every fault). False when the
// operands are not of that kind.
bool small_math(Cell& left, const Cell& right, MathOp op) {
  // At least one operand must be money, both must be money or integer within 18 digits, and the
  // currencies must be compatible. Anything else, and remainder, falls through to the digit
  // kernel.
  int64_t a, b, r;
  if (!left.is(TYPE_MONEY) && !right.is(TYPE_MONEY)) return false;
  if (!small_units(left, a) || !small_units(right, b)) return false;
  const uint8_t ca = left.is(TYPE_MONEY) ? left.money_currency() : 0;
  const uint8_t cb = right.is(TYPE_MONEY) ? right.money_currency() : 0;
  if (!compatible(ca, cb)) return false;
  switch (op) {
    // Both magnitudes are below 10^18, so a sum or difference stays below 2 × 10^18, which int64
    // and the 20 digits of store_units both hold.
    case OP_ADD: r = a + b; break;  // both below 10^18: no overflow, and within the 22 digits
    case OP_SUBTRACT: r = a - b; break;
    case OP_MULTIPLY:
      // One side is an integer (two amounts do not multiply): its units are whole.
      if (__builtin_mul_overflow(left.is(TYPE_INTEGER) ? a / 100000 : a,
                                 right.is(TYPE_INTEGER) ? b / 100000 : b, &r))
        return false;
      break;
    case OP_DIVIDE:
      // An amount by a non-zero integer: truncated toward zero after the fifth decimal.
      if (!left.is(TYPE_MONEY) || !right.is(TYPE_INTEGER) || b == 0) return false;
      // C++ division truncates toward zero, matching the kernel. For example, 1000000 units (10)
      // divided by 3 gives 333333 units, which is 3.33333.
      r = a / (b / 100000);
      break;
    default: return false;
  }
  // The right operand's currency wins when it has one, as in the kernel path.
  store_units(left, r, cb ? cb : ca);
  return true;
}

}  // namespace

// Money times money, and a non-money value divided by (or taking the remainder of) money, raise
// invalid-type naming the left type before any work is done.
Cell* do_math(ActionCall& call, MathOp op) {
  Cell& left = call.result();
  const Cell right = call.arg(1);
  const TypeId lt = left.type(), rt = right.type();
  if ((op == OP_MULTIPLY && lt == TYPE_MONEY && rt == TYPE_MONEY) ||
      ((op == OP_DIVIDE || op == OP_REMAINDER) && lt != TYPE_MONEY && rt == TYPE_MONEY))
    fire_typed(Err::script_invalid_type, lt);
  if (small_math(left, right, op)) return &left;
  // Floats and percents enter non-strict, so decimals past the fifth are cut. Money keeps its
  // currency, and integers and floats bring none.
  auto operand = [](const Cell& c, uint8_t& currency) -> Amount {
    currency = 0;
    switch (c.type()) {
      case TYPE_MONEY:
        currency = c.money_currency();
        return amount_of(c);
      case TYPE_INTEGER:
        return amount_of_integer(c.int_value());
      case TYPE_FLOAT:
      case TYPE_PERCENT:
        return float_to_amount(c.float_value(), false);
      default:
        fire_typed(Err::script_invalid_type, c.type());
    }
  };
  uint8_t ca, cb;
  Amount a = operand(left, ca);
  const Amount b = operand(right, cb);
  // Two different codes raise wrong-denom instead of mixing currencies.
  if (!compatible(ca, cb)) fire(Err::script_wrong_denom, &left, &right);
  const uint8_t currency = cb ? cb : ca;
  switch (op) {
    case OP_ADD: check(add(a, b)); break;
    case OP_SUBTRACT: check(subtract(a, b)); break;
    case OP_MULTIPLY: check(multiply(a, b)); break;
    case OP_DIVIDE: check(divide(a, b)); break;
    case OP_REMAINDER: check(remainder(a, b)); break;
    default: fire_typed(Err::script_invalid_type, lt);
  }
  store(left, a, currency);
  // Money divided by money is a ratio, so the result becomes a float. For example, $10 / $4 gives
  // 2.5.
  if (op == OP_DIVIDE && lt == TYPE_MONEY && rt == TYPE_MONEY) set_float(left, to_float(left));
  return &left;
}

int32_t compare(const Cell& m, const Cell& other, CompareOp op) {
  const Amount a = amount_of(m);
  switch (other.type()) {
    case TYPE_MONEY: {
      // Which currency rule applies depends on the comparison. Ordering raises on different codes,
      // sorting orders them, strict equality needs the same code, and plain equality needs
      // compatible codes.
      const uint8_t ca = m.money_currency(), cb = other.money_currency();
      switch (op) {
        case COMP_LESSER:
        case COMP_LESSER_EQUAL:
        case COMP_GREATER:
        case COMP_GREATER_EQUAL:
          if (!compatible(ca, cb)) fire(Err::script_wrong_denom, &m, &other);
          break;
        case COMP_SORT:
        case COMP_CASE_SORT:
          if (ca != cb) {
            // No code before any code; codes in the order of their words.
            if (!ca || !cb) return ca ? 1 : -1;
            const Cell* wa = currency_word(ca);
            const Cell* wb = currency_word(cb);
            if (wa && wb) {
              const int c = symbol::name(wa->word_symbol()).compare(symbol::name(wb->word_symbol()));
              if (c) return c < 0 ? -1 : 1;
            }
            return ca < cb ? -1 : 1;
          }
          break;
        case COMP_STRICT_EQUAL:
        case COMP_SAME:
          if (ca != cb) return 1;
          break;
        case COMP_FIND:
          // For find, a value with a code matches only that code, while one without a code matches
          // any amount.
          if (cb ? ca != cb : !compatible(ca, cb)) return 1;
          break;
        default:
          if (!compatible(ca, cb)) return 1;
          break;
      }
      return money::compare(a, amount_of(other));
    }
    case TYPE_INTEGER:
      // An integer is never strictly equal, the same, or found in money; for other comparisons it
      // compares by amount.
      if (op == COMP_STRICT_EQUAL || op == COMP_SAME || op == COMP_FIND) return 1;
      return money::compare(a, amount_of_integer(other.int_value()));
    case TYPE_FLOAT:
    case TYPE_PERCENT: {
      if (op == COMP_STRICT_EQUAL || op == COMP_SAME || op == COMP_FIND) return 1;
      // By value: a float beyond the amounts lies beyond every amount, and one with more than five
      // decimals lies past its truncation, away from zero.
      const double x = other.float_value();
      // NaN is unequal for equality comparisons and cannot be compared otherwise.
      if (std::isnan(x)) return is_equality_op(op) ? 1 : kCannotCompare;
      Amount b;
      const FloatFit fit = float_amount(x, b);
      // A float beyond the amounts lies past every money value. A positive one is greater (money
      // compares -1), and a negative one is smaller.
      if (fit == FloatFit::out_of_range) return x > 0 ? -1 : 1;
      const int c = money::compare(a, b);
      if (c != 0 || fit == FloatFit::exact) return c;
      // When the truncated float equals the amount, the float lies further from zero. For example,
      // money 1.23456 against 1.234567 compares -1.
      return x > 0 ? -1 : 1;
    }
    default:
      return kCannotCompare;
  }
}

void register_type() {
  // Registers money! with its handlers. compare is installed directly, and the arithmetic actions
  // go through do_math by way of mn_math.
  register_type(TYPE_MONEY, TYPE_NONE_ID, "money!",
                HandlerRow()
                    .set(ActionIndex::make, &mn_make)
                    .set(ActionIndex::random, &mn_random)
                    .set(ActionIndex::to, &mn_to)
                    .set(ActionIndex::form, &mn_form)
                    .set(ActionIndex::mold, &mn_mold)
                    .set(ActionIndex::eval_path, &mn_eval_path)
                    .set(ActionIndex::compare, &compare)
                    .set(ActionIndex::absolute, &mn_absolute)
                    .set(ActionIndex::add, &mn_math<OP_ADD>)
                    .set(ActionIndex::divide, &mn_math<OP_DIVIDE>)
                    .set(ActionIndex::multiply, &mn_math<OP_MULTIPLY>)
                    .set(ActionIndex::negate, &mn_negate)
                    .set(ActionIndex::remainder, &mn_math<OP_REMAINDER>)
                    .set(ActionIndex::round, &mn_round)
                    .set(ActionIndex::subtract, &mn_math<OP_SUBTRACT>)
                    .set(ActionIndex::even_q, &mn_even)
                    .set(ActionIndex::odd_q, &mn_odd)
                    .set(ActionIndex::pick, &mn_pick));
}

}  // namespace zem::money
