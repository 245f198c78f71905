// vector!: construction, text, comparison, insertion and element-wise arithmetic of packed numbers.
#include "datatypes/vector.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/char.h"
#include "datatypes/float.h"
#include "datatypes/integer.h"
#include "datatypes/percent.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/string_storage.h"
#include "datatypes/symbol.h"
#include "runtime/error.h"
#include "runtime/memory.h"
#include "runtime/ownership.h"
#include "runtime/support.h"

namespace zem::vector {

using ownership::Change;
using ownership::ChangeNotice;

namespace {

// The element size is the buffer's unit, so one buffer holds elements of exactly one width.
inline SeriesBuffer* buffer_of(const Cell& v) { return series_buffer(v.node()); }
inline uint32_t length_of(const Cell& v) { return buffer_of(v)->length(); }
// A head past the tail counts as the tail, so count_from_head then gives 0 instead of wrapping
// around.
inline uint32_t clamped_head(const Cell& v) { return std::min(v.head_index(), length_of(v)); }
// `index` counts elements from the buffer's start, not from the value's head; callers add
// clamped_head themselves.
inline uint8_t* element_ptr(const Cell& v, uint64_t index) {
  SeriesBuffer* b = buffer_of(v);
  return b->edit_head() + index * b->unit();
}

[[noreturn]] void no_memory() { fire(Err::internal_no_memory); }

// Bytes for n elements of w bytes, checked against the largest series.
uint32_t checked_bytes(uint64_t n, uint64_t w) {
  // Dividing the maximum, rather than multiplying n by w, keeps the test free of overflow. The max
  // with 1 guards a zero width.
  if (n > static_cast<uint64_t>(kMaxSeriesBytes) / std::max<uint64_t>(w, 1)) no_memory();
  return static_cast<uint32_t>(n * w);
}

bool is_float_type(TypeId t) { return t == TYPE_FLOAT || t == TYPE_PERCENT; }
bool is_element_type(TypeId t) {
  return t == TYPE_CHAR || t == TYPE_INTEGER || t == TYPE_FLOAT || t == TYPE_PERCENT;
}

// The integer of an integer or char element: integers sign-extend, code points zero-extend.
int64_t read_int(const uint8_t* p, uint32_t width, bool is_signed) {
  // Any width other than 1 or 2 is read as 4 bytes. Example: the byte 0xFF reads as -1 for an
  // integer vector and as 255 for a char vector.
  switch (width) {
    case 1: return is_signed ? static_cast<int8_t>(*p) : *p;
    case 2: {
      uint16_t u;
      std::memcpy(&u, p, 2);
      return is_signed ? static_cast<int16_t>(u) : u;
    }
    default: {
      uint32_t u;
      std::memcpy(&u, p, 4);
      return is_signed ? static_cast<int32_t>(u) : static_cast<int64_t>(u);
    }
  }
}

// Copies the first `width` bytes of the 32-bit value, the same way read_int copies them back.
void write_int(uint8_t* p, uint32_t width, int64_t v) {
  uint32_t u = static_cast<uint32_t>(v);  // the low bits
  std::memcpy(p, &u, std::min<uint32_t>(width, 4));
}

// Width 4 reads a float; any other width reads a double.
double read_float(const uint8_t* p, uint32_t width) {
  if (width == 4) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
  }
  double d;
  std::memcpy(&d, p, 8);
  return d;
}

void write_float(uint8_t* p, uint32_t width, double d) {
  if (width == 4) {
    float f = static_cast<float>(d);
    std::memcpy(p, &f, 4);
  } else {
    std::memcpy(p, &d, 8);
  }
}

// Any type other than char, integer or float is built as a percent. Integer elements narrow to 32
// bits.
Cell make_element(TypeId type, const uint8_t* p, uint32_t width) {
  switch (type) {
    case TYPE_CHAR: return make_char(static_cast<uint32_t>(read_int(p, width, false)));
    case TYPE_INTEGER: return make_integer(static_cast<int32_t>(read_int(p, width, true)));
    case TYPE_FLOAT: return make_float(read_float(p, width));
    default: {
      Cell c{};
      percent::set_float(c, read_float(p, width));
      return c;
    }
  }
}

// Refuses a value that the vector cannot hold, before anything is written.
void check_value(TypeId element, const Cell& value) {
  // No conversion happens here. A string raises invalid-type, while a float offered to an integer
  // vector is an element type but the wrong one, so it raises invalid-arg.
  if (!is_element_type(value.type())) {
    Cell type = datatype_cell(value.type());
    fire(Err::script_invalid_type, &type);
  }
  if (value.type() != element) fire(Err::script_invalid_arg, &value);
}

// Char values store their code point and integers their int value, both narrowed by write_int.
// Float and percent values store as float or double according to the width.
void store(TypeId element, uint8_t* p, uint32_t width, const Cell& value) {
  if (is_float_type(element))
    write_float(p, width, value.float_value());
  else
    write_int(p, width, element == TYPE_CHAR ? static_cast<int64_t>(value.char_value()) : value.int_value());
}

Cell vector_type_cell() { return datatype_cell(TYPE_VECTOR); }

// ---- make ---------------------------------------------------------------------------------------

// The element type named by a word of the spec, or TYPE_NONE_ID.
TypeId element_named(const Cell& word) {
  // Matches the spec word by canonical symbol against each type's name. A find result of 0 is
  // taken as no symbol and skipped.
  if (!block::is_word_kind(word.type())) return TYPE_NONE_ID;
  uint32_t canon = symbol::canonical_id(word.word_symbol());
  for (TypeId t : {TYPE_INTEGER, TYPE_CHAR, TYPE_FLOAT, TYPE_PERCENT}) {
    uint32_t id = symbol::find(type_name(t));
    if (id != 0 && symbol::canonical_id(id) == canon) return t;
  }
  return TYPE_NONE_ID;
}

// The values of a block from its head, copied out (numbers hold no references).
std::vector<Cell> block_values(const Cell& block, int64_t limit = -1) {
  // A limit of -1 takes everything. Example: a block of 5 with head 2 and limit 2 yields elements
  // 2 and 3.
  SeriesBuffer* b = series_buffer(block.node());
  uint32_t len = b->length();
  uint32_t h = std::min(block.head_index(), len);
  uint32_t n = len - h;
  if (limit >= 0) n = static_cast<uint32_t>(std::min<int64_t>(n, limit));
  return std::vector<Cell>(b->cells_head() + h, b->cells_head() + h + n);
}

Cell make_from(const Cell& spec) {
  // A number makes that many zeroed integer elements of width 4, so `make vector! 3` gives three
  // zeros. A float count goes through float_to_int_checked, and a negative count raises
  // out-of-range.
  if (spec.is(TYPE_INTEGER) || spec.is(TYPE_FLOAT)) {
    int32_t n = float_to_int_checked(spec);
    if (n < 0) fire(Err::script_out_of_range, &spec);
    Cell v = make_sized(static_cast<uint32_t>(n), TYPE_INTEGER, 4);
    SeriesBuffer* b = buffer_of(v);
    std::memset(b->edit_head(), 0, static_cast<size_t>(n) * 4);
    b->set_length(static_cast<uint32_t>(n));
    return v;
  }
  if (!spec.is(TYPE_BLOCK)) fire(Err::internal_not_done);
  std::vector<Cell> items = block_values(spec);
  TypeId type;
  uint32_t width;
  int64_t count = -1;
  std::vector<Cell> values;
  // The dialect is type, then bits, an optional count and an optional value block. Example:
  // [integer! 16 3 [1 2]] gives width 2 and elements 1 2 0. Bits may be left out only for
  // percent!, which always uses 8 bytes whatever bits are given.
  if (!items.empty() && block::is_word_kind(items[0].type())) {
    Cell vt = vector_type_cell();
    type = element_named(items[0]);
    if (type == TYPE_NONE_ID || items.size() < 2) fire(Err::script_bad_make_arg, &vt, &spec);
    size_t i = 1;
    if (items[1].is(TYPE_INTEGER)) {
      int32_t bits = items[1].int_value();
      bool ok = type == TYPE_PERCENT ||
                (is_float_type(type) ? bits == 32 || bits == 64 : bits == 8 || bits == 16 || bits == 32);
      if (!ok) fire(Err::script_bad_make_arg, &vt, &spec);
      width = type == TYPE_PERCENT ? 8 : static_cast<uint32_t>(bits) / 8;
      i = 2;
    } else if (type == TYPE_PERCENT) {
      width = 8;
    } else if (items[1].is(TYPE_BLOCK)) {
      fire(Err::script_invalid_spec_field, &spec);
    } else {
      fire(Err::script_bad_make_arg, &vt, &spec);
    }
    if (i < items.size() && items[i].is(TYPE_INTEGER)) {
      count = items[i].int_value();
      if (count < 0) fire(Err::script_invalid_spec_field, &spec);
      i++;
    }
    if (i < items.size() && items[i].is(TYPE_BLOCK)) {
      values = block_values(items[i]);
      i++;
    }
    // Anything left over after the value block raises invalid-spec-field.
    if (i < items.size()) fire(Err::script_invalid_spec_field, &spec);
  } else {
    // A plain block takes its type from its first value. An empty block gives integer! with the
    // default width.
    values = std::move(items);
    type = values.empty() ? TYPE_INTEGER : values[0].type();
    if (!is_element_type(type)) {
      Cell dt = datatype_cell(type);
      fire(Err::script_invalid_type, &dt);
    }
    width = default_width(type);
  }
  // All values are checked before anything is allocated, so a bad value leaves nothing half-built.
  for (const Cell& value : values) check_value(type, value);
  // The length is the larger of count and the number of values; the elements beyond the given
  // values stay zero from the memset.
  uint64_t total = std::max<uint64_t>(count < 0 ? 0 : static_cast<uint64_t>(count), values.size());
  checked_bytes(total, width);
  // Capacity is at least one element, so an empty vector still has a buffer.
  Cell v = make_sized(static_cast<uint32_t>(std::max<uint64_t>(total, 1)), type, width);
  SeriesBuffer* b = buffer_of(v);
  std::memset(b->edit_head(), 0, static_cast<size_t>(total) * width);
  for (size_t k = 0; k < values.size(); k++) store(type, b->edit_head() + k * width, width, values[k]);
  b->set_length(static_cast<uint32_t>(total));
  return v;
}

Cell* make_handler(ActionCall& call) {
  Cell spec = call.arg(1);
  call.result() = make_from(spec);
  return &call.result();
}

// ---- form and mold ------------------------------------------------------------------------------

// Counts the code points written, for the /part budget.
class CountingOut final : public TextOut {
 public:
  // Wraps another output and counts what passes through it. ASCII text counts its bytes, and each
  // code point counts one.
  explicit CountingOut(TextOut& out) : out_(out) {}
  void append_ascii(std::string_view text) override {
    out_.append_ascii(text);
    count_ += static_cast<int32_t>(text.size());
  }
  void append_code_point(uint32_t cp) override {
    out_.append_code_point(cp);
    count_++;
  }
  int32_t count() const { return count_; }

 private:
  TextOut& out_;
  int32_t count_ = 0;
};

// The elements from the head separated by blanks; answers the reduced budget.
int32_t emit_elements(const Cell& v, TextOut& out, bool mold, const Cell* part, int32_t limit) {
  const TypeId type = v.vector_type();
  const uint32_t width = width_of(v);
  const uint32_t h = clamped_head(v);
  // Read through the node at each step: the output may grow buffers.
  for (uint32_t i = h; i < length_of(v); i++) {
    // A fresh counter for each element makes count() cover just that element's text, including its
    // leading blank.
    CountingOut counted(out);
    if (i > h) counted.append_ascii(" ");
    const uint8_t* p = element_ptr(v, i);
    switch (type) {
      case TYPE_CHAR: {
        uint32_t cp = static_cast<uint32_t>(read_int(p, width, false));
        // Mold wraps each char in #"..." so it loads back as a char.
        if (mold) counted.append_ascii("#\"");
        append_escaped_char(counted, cp, false);
        if (mold) counted.append_ascii("\"");
        break;
      }
      case TYPE_INTEGER:
        counted.append_ascii(integer_to_text(static_cast<int32_t>(read_int(p, width, true))));
        break;
      case TYPE_FLOAT:
        counted.append_ascii(float_to_text(read_float(p, width), width == 4 ? FLOAT_TEXT_SINGLE : FLOAT_TEXT_DOUBLE));
        break;
      default:
        // Percent elements are scaled by 100 before formatting, so a stored 0.25 is written from
        // 25.
        counted.append_ascii(float_to_text(read_float(p, width) * 100,
                                           width == 4 ? FLOAT_TEXT_SINGLE_PERCENT : FLOAT_TEXT_PERCENT));
        break;
    }
    limit -= counted.count();
    // The element that uses up the budget is still written in full, so the returned limit can be
    // negative.
    if (part && limit <= 0) return limit;
  }
  return limit;
}

int32_t form_handler(const Cell& value, TextOut& out, const Cell* part, int32_t limit) {
  return emit_elements(value, out, false, part, limit);
}

int32_t mold_handler(const Cell& value, TextOut& out, MoldFlags flags, const Cell* part, int32_t limit,
                     int32_t) {
  if (flags.only) return emit_elements(value, out, true, part, limit);
  CountingOut counted(out);
  counted.append_ascii("make vector! [");
  const TypeId type = value.vector_type();
  const uint32_t width = width_of(value);
  // An empty vector always spells out its type and width. Without them, its text would load back
  // as an empty plain block, which make_from turns into a 4-byte integer vector.
  const bool plain = count_from_head(value) > 0 && width == default_width(type);
  if (!plain) {
    counted.append_ascii(type_name(type));
    counted.append_ascii(" ");
    counted.append_ascii(integer_to_text(static_cast<int32_t>(width * 8)));
    counted.append_ascii(" [");
  }
  // Only the prefix has been counted so far; emit_elements charges for the elements themselves.
  limit -= counted.count();
  if (part && limit <= 0) return limit;
  limit = emit_elements(value, out, true, part, limit);
  if (part && limit <= 0) return limit;
  std::string_view close = plain ? "]" : "]]";
  out.append_ascii(close);
  return limit - static_cast<int32_t>(close.size());
}

// ---- compare ------------------------------------------------------------------------------------

int32_t compare_handler(const Cell& a, const Cell& b, CompareOp op) {
  // `same` means the same buffer and the same head. COMP_SAME answers 0 for that and -1 for
  // anything else.
  if (!b.is(TYPE_VECTOR)) return kCannotCompare;
  const bool same = a.node() == b.node() && a.head_index() == b.head_index();
  if (op == COMP_SAME) return same ? 0 : -1;
  // Vectors with different element types never compare, except under COMP_FIND.
  if (a.vector_type() != b.vector_type()) {
    // A search walks past a vector of another element type: find, select and hash! lookups over
    // mixed vectors would otherwise fail on the first one in the way.
    if (op == COMP_FIND) return 1;
    fire(Err::script_not_same_type);
  }
  const bool equality = op == COMP_EQUAL || op == COMP_NOT_EQUAL || op == COMP_STRICT_EQUAL || op == COMP_FIND;
  if (same && equality) return 0;
  const uint32_t na = count_from_head(a), nb = count_from_head(b);
  // Under equality ops, different counts mean unequal without reading any elements.
  if (equality && na != nb) return 1;
  const TypeId type = a.vector_type();
  // Two vectors of the same element type may still differ in width, so each element is read at its
  // own width: an 8-bit 5 equals a 32-bit 5.
  const uint32_t wa = width_of(a), wb = width_of(b);
  const uint32_t ha = clamped_head(a), hb = clamped_head(b);
  for (uint32_t i = 0; i < std::min(na, nb); i++) {
    const uint8_t* pa = element_ptr(a, ha + i);
    const uint8_t* pb = element_ptr(b, hb + i);
    int d;
    if (is_float_type(type)) {
      double x = read_float(pa, wa), y = read_float(pb, wb);
      // If either value is NaN, none of the tests holds, so the pair counts as greater and
      // unequal.
      d = x < y ? -1 : x > y ? 1 : x == y ? 0 : 1;
    } else {
      bool s = type == TYPE_INTEGER;
      int64_t x = read_int(pa, wa, s), y = read_int(pb, wb, s);
      d = x < y ? -1 : x > y ? 1 : 0;
    }
    if (d != 0) return d;
  }
  // When one vector is a prefix of the other, the shorter one sorts first: [1 2] comes before [1 2
  // 3].
  if (na == nb) return 0;
  return na < nb ? -1 : 1;
}

// ---- Arithmetic ---------------------------------------------------------------------------------

// The integer operation on two elements: add, subtract and multiply wrap around; a zero divisor
// raises math `zero-divide`. The caller keeps the element's low bits.
int64_t int_op(MathOp op, int64_t l, int64_t r) {
  // Operands come from at most 32 bits, so add and subtract cannot overflow int64. Remainder
  // follows C++ truncation, so -7 remainder 2 gives -1. Any op not listed computes xor.
  switch (op) {
    case OP_ADD: return l + r;
    case OP_SUBTRACT: return l - r;
    case OP_MULTIPLY: return static_cast<int64_t>(static_cast<uint64_t>(l) * static_cast<uint64_t>(r));
    case OP_DIVIDE:
      if (r == 0) fire(Err::math_zero_divide);
      return l / r;
    case OP_REMAINDER:
      if (r == 0) fire(Err::math_zero_divide);
      return l % r;
    case OP_OR: return l | r;
    case OP_AND: return l & r;
    default: return l ^ r;
  }
}

// A fault that float_apply reports is dropped; the element gets whatever value float_apply
// returns.
double float_op(MathOp op, double l, double r) {
  NumFault fault = NumFault::none;
  return float_apply(l, r, op, fault);
}

// The bitwise operations have no meaning on floats.
void refuse_bitwise(MathOp op, TypeId element) {
  // Raises invalid-type when or, and or xor meets a float or percent vector.
  if ((op == OP_OR || op == OP_AND || op == OP_XOR) && is_float_type(element)) {
    Cell type = datatype_cell(element);
    fire(Err::script_invalid_type, &type);
  }
}

// memcpy reads and writes elements at any alignment without type-punning the byte buffer.
template <typename T, typename F>
void zip_with(F f, const uint8_t* pa, const uint8_t* pb, uint8_t* out, uint32_t n) {
  for (uint32_t i = 0; i < n; i++) {
    T x, y;
    std::memcpy(&x, pa + static_cast<size_t>(i) * sizeof(T), sizeof(T));
    std::memcpy(&y, pb + static_cast<size_t>(i) * sizeof(T), sizeof(T));
    T r = f(x, y);
    std::memcpy(out + static_cast<size_t>(i) * sizeof(T), &r, sizeof(T));
  }
}

template <typename T, typename F>
void map_with(F f, uint8_t* p, uint32_t n) {
  for (uint32_t i = 0; i < n; i++) {
    T x;
    std::memcpy(&x, p + static_cast<size_t>(i) * sizeof(T), sizeof(T));
    x = f(x);
    std::memcpy(p + static_cast<size_t>(i) * sizeof(T), &x, sizeof(T));
  }
}

// add, subtract, multiply (and for doubles divide) of a run of words by k, in place.
template <typename T>
void map_words(MathOp op, uint8_t* p, uint32_t n, T k) {
  // Every op other than add, subtract and multiply divides. The callers pass only those three,
  // plus divide for doubles.
  if (op == OP_ADD)
    map_with<T>([k](T x) { return x + k; }, p, n);
  else if (op == OP_SUBTRACT)
    map_with<T>([k](T x) { return x - k; }, p, n);
  else if (op == OP_MULTIPLY)
    map_with<T>([k](T x) { return x * k; }, p, n);
  else
    map_with<T>([k](T x) { return x / k; }, p, n);
}

// add, subtract or multiply of two runs of words of one type.
template <typename T>
void zip_words(MathOp op, const uint8_t* pa, const uint8_t* pb, uint8_t* out, uint32_t n) {
  // Every op other than add and subtract multiplies; the caller passes only add, subtract or
  // multiply.
  if (op == OP_ADD)
    zip_with<T>([](T x, T y) { return x + y; }, pa, pb, out, n);
  else if (op == OP_SUBTRACT)
    zip_with<T>([](T x, T y) { return x - y; }, pa, pb, out, n);
  else
    zip_with<T>([](T x, T y) { return x * y; }, pa, pb, out, n);
}

// Builds a new series at the wider of the two widths over the shorter count. Example: 16-bit [1 2
// 3] plus 32-bit [10 20] gives 32-bit [11 22]. v is then rebound to that series at offset 0, so
// its old buffer is left unchanged.
void vector_with_vector(MathOp op, Cell& v, const Cell& other) {
  const TypeId type = v.vector_type();
  if (other.vector_type() != type) fire(Err::script_not_same_type);
  refuse_bitwise(op, type);
  const uint32_t wa = width_of(v), wb = width_of(other);
  const uint32_t width = std::max(wa, wb);
  const uint32_t n = std::min(count_from_head(v), count_from_head(other));
  const uint32_t ha = clamped_head(v), hb = clamped_head(other);
  Cell result = make_sized(std::max<uint32_t>(n, 1), type, width);
  buffer_of(result)->set_length(n);
  const bool is_signed = type == TYPE_INTEGER;
  // The fast path covers equal widths of 4 bytes for integer or char vectors and 8 bytes for float
  // or percent vectors. Integer words are added as uint32_t, which wraps.
  if (wa == wb && (op == OP_ADD || op == OP_SUBTRACT || op == OP_MULTIPLY) &&
      ((width == 4 && !is_float_type(type)) || (width == 8 && is_float_type(type)))) {
    // The common cases as plain loops the compiler can vectorise: unsigned words wrap around.
    const uint8_t* pa = element_ptr(v, ha);
    const uint8_t* pb = element_ptr(other, hb);
    uint8_t* out = element_ptr(result, 0);
    if (width == 4)
      zip_words<uint32_t>(op, pa, pb, out, n);
    else
      zip_words<double>(op, pa, pb, out, n);
    v.set_series(0, result.node());
    return;
  }
  // Each element is read at its own width and written at the result's width. An error raised part
  // way leaves v untouched, because v is rebound only after the loop.
  for (uint32_t i = 0; i < n; i++) {
    const uint8_t* pa = element_ptr(v, ha + i);
    const uint8_t* pb = element_ptr(other, hb + i);
    uint8_t* out = element_ptr(result, i);
    if (is_float_type(type))
      write_float(out, width, float_op(op, read_float(pa, wa), read_float(pb, wb)));
    else
      write_int(out, width, int_op(op, read_int(pa, wa, is_signed), read_int(pb, wb, is_signed)));
  }
  v.set_series(0, result.node());
}

// Each element becomes `element op scalar`, or `scalar op element` with `scalar_first` (a number
// on the left: 2 - v, 10 / v).
void vector_with_scalar(MathOp op, const Cell& v, const Cell& scalar, bool scalar_first) {
  // Unlike vector_with_vector, this edits v's buffer in place, from the head to the tail. Only
  // integer, float and percent scalars are accepted.
  const TypeId st = scalar.type();
  if (st != TYPE_INTEGER && st != TYPE_FLOAT && st != TYPE_PERCENT) fire(Err::internal_not_done);
  const TypeId type = v.vector_type();
  refuse_bitwise(op, type);
  // Only the operations that commute may take the scalar's side for the vector's.
  if (scalar_first && op != OP_SUBTRACT && op != OP_DIVIDE && op != OP_REMAINDER) scalar_first = false;
  const bool one = st == TYPE_INTEGER ? scalar.int_value() == 1 : scalar.float_value() == 1.0;
  const bool zero = st == TYPE_INTEGER ? scalar.int_value() == 0 : scalar.float_value() == 0.0;
  // v + 0, v - 0, v * 1 and v / 1 return without touching the buffer. The scalar-first forms, such
  // as 10 - v, still run.
  if (!scalar_first &&
      (((op == OP_ADD || op == OP_SUBTRACT) && zero) || ((op == OP_MULTIPLY || op == OP_DIVIDE) && one)))
    return;
  const uint32_t width = width_of(v);
  const uint32_t h = clamped_head(v), len = length_of(v);
  uint8_t* base = element_ptr(v, 0);
  if (is_float_type(type)) {
    // An integer scalar is converted to double for float and percent vectors.
    const double r = st == TYPE_INTEGER ? static_cast<double>(scalar.int_value()) : scalar.float_value();
    // Only 8-byte elements with the scalar on the right take the word loop. Remainder, the
    // scalar-first forms and 4-byte floats go element by element.
    if (width == 8 && op != OP_REMAINDER && !scalar_first) {
      map_words<double>(op, base + static_cast<size_t>(h) * 8, len - h, r);
    } else {
      for (uint32_t i = h; i < len; i++) {
        uint8_t* p = base + static_cast<size_t>(i) * width;
        const double e = read_float(p, width);
        write_float(p, width, scalar_first ? float_op(op, r, e) : float_op(op, e, r));
      }
    }
    return;
  }
  int64_t r;
  if (st == TYPE_INTEGER) {
    r = scalar.int_value();
  } else {
    NumFault fault = NumFault::none;
    // A float scalar on an integer or char vector goes through float_truncate, and any fault it
    // reports is raised.
    r = float_truncate(scalar.float_value(), fault);
    if (fault != NumFault::none) fire_num_fault(fault);
  }
  // The zero check runs up front only when the vector is on the left. With the scalar first, a
  // zero element raises inside int_op when the loop reaches it.
  if ((op == OP_DIVIDE || op == OP_REMAINDER) && r == 0 && !scalar_first) fire(Err::math_zero_divide);
  const bool is_signed = type == TYPE_INTEGER;
  if (scalar_first) {
    for (uint32_t i = h; i < len; i++) {
      uint8_t* p = base + static_cast<size_t>(i) * width;
      write_int(p, width, int_op(op, r, read_int(p, width, is_signed)));
    }
    return;
  }
  // Only signed 4-byte integer vectors take this path; char vectors use the general loop.
  if (width == 4 && is_signed && (op == OP_ADD || op == OP_SUBTRACT || op == OP_MULTIPLY)) {
    // The common case, written so the compiler can vectorise it: unsigned arithmetic wraps.
    map_words<uint32_t>(op, base + static_cast<size_t>(h) * 4, len - h, static_cast<uint32_t>(r));
    return;
  }
  for (uint32_t i = h; i < len; i++) {
    uint8_t* p = base + static_cast<size_t>(i) * width;
    write_int(p, width, int_op(op, read_int(p, width, is_signed), r));
  }
}

// The vector argument is always passed as the left operand, with other_first false.
template <MathOp Op>
Cell* math_handler(ActionCall& call) {
  const Cell other = call.arg(1);
  Cell v = call.arg(0);
  math(Op, v, other, call.result(), false);
  return &call.result();
}

// ---- append, insert, change ---------------------------------------------------------------------

// The values an append, insert or change takes: a block's values (at most `part`), a vector's
// elements (change only), or the value itself; each checked against the element type.
std::vector<Cell> new_values(const Cell& v, const Cell& value, int64_t part, bool only, bool with_vectors) {
  // With /only, a block stays a single value, which then fails check_value as invalid-type. Vector
  // values are unpacked only when with_vectors is set, which change alone does.
  std::vector<Cell> values;
  const TypeId t = value.type();
  const bool list = t == TYPE_BLOCK || t == TYPE_PAREN || t == TYPE_HASH;
  if (!only && (list || (with_vectors && block::is_block_kind(t)))) {
    values = block_values(value, part);
  } else if (with_vectors && t == TYPE_VECTOR) {
    const uint32_t w = width_of(value), h = clamped_head(value), n = count_from_head(value);
    for (uint32_t i = 0; i < n; i++) values.push_back(make_element(value.vector_type(), element_ptr(value, h + i), w));
  } else {
    values.push_back(value);
  }
  for (const Cell& c : values) check_value(v.vector_type(), c);
  return values;
}

// Writes the values `dup` times from element `at` on (room already made).
void write_values(const Cell& v, uint32_t at, const std::vector<Cell>& values, uint32_t dup) {
  // Stores the values once at `at`, then replicate_bytes repeats that run to fill the room made
  // for the dup copies.
  const TypeId type = v.vector_type();
  const uint32_t width = width_of(v);
  uint8_t* p = element_ptr(v, at);
  for (size_t i = 0; i < values.size(); i++) store(type, p + i * width, width, values[i]);
  const uint32_t bytes = static_cast<uint32_t>(values.size()) * width;
  if (dup > 1 && bytes > 0) replicate_bytes(p, bytes, dup);
}

// A missing /dup gives 1, and a negative count gives 0.
int32_t dup_count(ActionCall& call) {
  const Cell* d = call.refinement_arg(APPEND_DUP);
  return d ? std::max(d->int_value(), 0) : 1;
}

// Shared by append and insert. A non-integer /part raises the bad refinement-argument error. The
// ChangeNotice is built with the planned position and count before the buffer is edited, and
// done() reports the real ones afterwards.
Cell* append_or_insert(ActionCall& call, bool append_mode) {
  Cell v = call.arg(0);
  const Cell value = call.arg(1);
  int64_t part = -1;
  if (const Cell* p = call.refinement_arg(APPEND_PART)) {
    if (!p->is(TYPE_INTEGER)) series::bad_refine_arg(call, APPEND_PART, *p);
    part = std::max(p->int_value(), 0);
  }
  const uint32_t dup = static_cast<uint32_t>(dup_count(call));
  std::vector<Cell> values = new_values(v, value, part, call.has(APPEND_ONLY), false);
  const uint32_t width = width_of(v);
  const uint64_t added = static_cast<uint64_t>(values.size()) * dup;
  checked_bytes(static_cast<uint64_t>(length_of(v)) + added, width);
  const uint32_t at0 = append_mode ? length_of(v) : clamped_head(v);
  ChangeNotice notice(v, append_mode ? Change::append : Change::insert, &value, static_cast<int32_t>(at0),
                      static_cast<int32_t>(added));
  // The length and position are read again after the notice is built, and the head is clamped to
  // the current length.
  const uint32_t len = length_of(v);
  const uint32_t at = append_mode ? len : std::min(clamped_head(v), len);
  const uint32_t bytes = static_cast<uint32_t>(added) * width;
  SeriesBuffer* b = buffer_of(v);
  // reserve_bytes may move the buffer, so `b` is replaced with its result.
  if (b->room() < bytes) b = str::reserve_bytes(v.node(), bytes);
  uint8_t* p = b->edit_head() + static_cast<size_t>(at) * width;
  // Shifts the elements after `at` up to open the gap; when appending, len - at is 0 and nothing
  // moves.
  std::memmove(p + bytes, p, static_cast<size_t>(len - at) * width);
  b->tail += bytes;
  write_values(v, at, values, dup);
  notice.done(v, &value, static_cast<int32_t>(at), static_cast<int32_t>(added));
  // Insert leaves the head just past the new values: 2 values inserted at head 1 move it to 3.
  // Append keeps v's head.
  if (!append_mode) v.set_head_index(at + static_cast<uint32_t>(added));
  call.result() = v;
  return &call.result();
}

Cell* append_handler(ActionCall& call) { return append_or_insert(call, true); }
Cell* insert_handler(ActionCall& call) { return append_or_insert(call, false); }

Cell* change_handler(ActionCall& call) {
  Cell v = call.arg(0);
  const Cell value = call.arg(1);
  const uint32_t dup = static_cast<uint32_t>(dup_count(call));
  std::vector<Cell> values = new_values(v, value, -1, call.has(APPEND_ONLY), true);
  const uint32_t width = width_of(v);
  const uint64_t total = static_cast<uint64_t>(values.size()) * dup;
  checked_bytes(static_cast<uint64_t>(length_of(v)) + total, width);
  int64_t part = -1;
  // A /part vector over the same buffer gives the distance between the two heads. Example: head 2
  // and a part position of 5 gives 3; a position before the head gives 0.
  if (const Cell* p = call.refinement_arg(APPEND_PART)) {
    if (p->is(TYPE_INTEGER)) {
      part = std::max(p->int_value(), 0);
    } else if (p->is(TYPE_VECTOR) && p->node() == v.node()) {
      part = std::max<int64_t>(0, static_cast<int64_t>(std::min(p->head_index(), length_of(v))) - clamped_head(v));
    } else {
      series::bad_refine_arg(call, APPEND_PART, *p);
    }
  }
  uint32_t h = clamped_head(v);
  const int32_t announced = static_cast<int32_t>(part >= 0 ? part : std::min<uint64_t>(total, length_of(v) - h));
  ChangeNotice notice(v, Change::change, &value, static_cast<int32_t>(h), announced);
  const uint32_t len = length_of(v);
  h = std::min(h, len);
  const uint32_t avail = len - h;
  // Example: length 5, head 1, /part 1 and values [7 8 9] give replaced 1 and total 3. The new
  // length is 5 - 1 + 3 = 7, and the head ends at 4. Without /part, min(total, avail) elements are
  // overwritten.
  const uint32_t replaced = part >= 0 ? static_cast<uint32_t>(std::min<int64_t>(part, avail))
                                      : static_cast<uint32_t>(std::min<uint64_t>(total, avail));
  const uint32_t bytes = static_cast<uint32_t>(total) * width;
  if (total > replaced) {
    SeriesBuffer* b = buffer_of(v);
    uint32_t extra = (static_cast<uint32_t>(total) - replaced) * width;
    if (b->room() < extra) str::reserve_bytes(v.node(), extra);
  }
  // The buffer is fetched again because reserve_bytes above may have moved it.
  SeriesBuffer* b = buffer_of(v);
  uint8_t* p = b->edit_head() + static_cast<size_t>(h) * width;
  // Moves the untouched tail so it starts right after the new values; with overlapping ranges,
  // memmove handles either direction.
  std::memmove(p + bytes, p + static_cast<size_t>(replaced) * width, static_cast<size_t>(avail - replaced) * width);
  b->tail = b->head + (len - replaced + static_cast<uint32_t>(total)) * width;
  write_values(v, h, values, dup);
  notice.done(v, &value, static_cast<int32_t>(h), static_cast<int32_t>(total));
  v.set_head_index(h + static_cast<uint32_t>(total));
  call.result() = v;
  return &call.result();
}

}  // namespace

// ---- Public helpers -----------------------------------------------------------------------------

uint32_t default_width(TypeId element) { return is_float_type(element) ? 8 : 4; }

// The element width is kept in the buffer's unit, not in the cell.
uint32_t width_of(const Cell& v) { return buffer_of(v)->unit(); }

uint32_t count_from_head(const Cell& v) { return length_of(v) - clamped_head(v); }

// `p` must point into v's own buffer, since v's element type and width are used to read it.
Cell element(const Cell& v, const uint8_t* p) { return make_element(v.vector_type(), p, width_of(v)); }

// The value is checked first, so a refused value leaves the element unchanged.
void set_element(const Cell& v, uint8_t* p, const Cell& value) {
  check_value(v.vector_type(), value);
  store(v.vector_type(), p, width_of(v), value);
}

// The caller sets the length after filling the elements, as make_from and vector_with_vector do.
// Capacity is at least one element.
Cell make_sized(uint32_t count, TypeId element, uint32_t width) {
  checked_bytes(count, width);
  Cell v{};
  v.set_header(TYPE_VECTOR);
  v.set_series(0, alloc::make_series(std::max<uint32_t>(count, 1), width));
  v.set_vector_type(element);
  return v;
}

// Adds one element at the tail without a ChangeNotice, unlike append_or_insert.
void append_value(const Cell& v, const Cell& value) {
  check_value(v.vector_type(), value);
  const uint32_t width = width_of(v);
  checked_bytes(static_cast<uint64_t>(length_of(v)) + 1, width);
  SeriesBuffer* b = buffer_of(v);
  if (b->room() < width) b = str::reserve_bytes(v.node(), width);
  store(v.vector_type(), b->edit_tail(), width, value);
  b->tail += width;
}

// Copies the elements from the head into a new block, one cell per element; the block gets room
// for at least one cell.
void to_block(const Cell& v, Cell& target) {
  const uint32_t n = count_from_head(v);
  Cell block = block::make(std::max<uint32_t>(n, 1));
  const uint32_t h = clamped_head(v);
  for (uint32_t i = 0; i < n; i++) block::append_cell(block, element(v, element_ptr(v, h + i)));
  target = block;
}

// Works on a copy and writes `result` last. A vector operand gives a new series, but a scalar
// operand edits the buffer that v shares, so v sees the change too.
void math(MathOp op, const Cell& v, const Cell& other, Cell& result, bool other_first) {
  Cell out = v;
  if (other.is(TYPE_VECTOR))
    vector_with_vector(op, out, other);
  else
    vector_with_scalar(op, out, other, other_first);
  result = out;
}

// ---- Registration -------------------------------------------------------------------------------

void register_vector_type() {
  // Inherits from string!, then sets the listed actions and the range from create through write,
  // except modify, to kEmpty instead of string!'s handlers.
  HandlerRow row(kInherit);
  row.set(ActionIndex::make, make_handler)
      .set(ActionIndex::form, &form_handler)
      .set(ActionIndex::mold, &mold_handler)
      .set(ActionIndex::compare, &compare_handler)
      .set(ActionIndex::add, &math_handler<OP_ADD>)
      .set(ActionIndex::divide, &math_handler<OP_DIVIDE>)
      .set(ActionIndex::multiply, &math_handler<OP_MULTIPLY>)
      .set(ActionIndex::remainder, &math_handler<OP_REMAINDER>)
      .set(ActionIndex::subtract, &math_handler<OP_SUBTRACT>)
      .set(ActionIndex::and_t, &math_handler<OP_AND>)
      .set(ActionIndex::or_t, &math_handler<OP_OR>)
      .set(ActionIndex::xor_t, &math_handler<OP_XOR>)
      .set(ActionIndex::append, append_handler)
      .set(ActionIndex::change, change_handler)
      .set(ActionIndex::insert, insert_handler);
  for (ActionIndex a : {ActionIndex::to, ActionIndex::set_path, ActionIndex::absolute, ActionIndex::negate,
                        ActionIndex::power, ActionIndex::round, ActionIndex::even_q, ActionIndex::odd_q,
                        ActionIndex::complement, ActionIndex::put, ActionIndex::swap, ActionIndex::trim})
    row.set(a, kEmpty);
  for (int a = static_cast<int>(ActionIndex::create); a <= static_cast<int>(ActionIndex::write); a++)
    if (static_cast<ActionIndex>(a) != ActionIndex::modify) row.set(static_cast<ActionIndex>(a), kEmpty);
  register_type(TYPE_VECTOR, TYPE_STRING, "vector!", row);

}

}  // namespace zem::vector
