// point2D! and point3D!: construction, arithmetic, near-equality, paths and text.
#include "datatypes/point.h"

#include <bit>
#include <cmath>
#include <string>

#include "datatypes/float.h"
#include "datatypes/integer.h"
#include "datatypes/scalar_path.h"
#include "datatypes/symbol.h"
#include "datatypes/number_text.h"
#include "datatypes/stack.h"
#include "runtime/error.h"
#include "datatypes/fixed_words.h"
#include "runtime/murmur.h"
#include "evaluator/rt_entries.h"
#include "datatypes/random.h"

namespace zem {
namespace point {

namespace {

void set_components(Cell& p, const std::array<double, 3>& c) {
  // The components are narrowed to float. The third component is kept only when the cell is
  // already 3D, so its header must be set first.
  p.set_point_xyz(float(c[0]), float(c[1]), p.is(TYPE_POINT3D) ? float(c[2]) : 0.0f);
}

// An integer is widened to double; any other cell is read as a float payload.
double number_of(const Cell& c) { return c.is(TYPE_INTEGER) ? double(c.int_value()) : c.float_value(); }

}  // namespace

Cell make2(float x, float y) {
  Cell c{};
  set2(c, x, y);
  return c;
}
Cell make3(float x, float y, float z) {
  Cell c{};
  set3(c, x, y, z);
  return c;
}
void set2(Cell& target, float x, float y) {
  target.set_header(TYPE_POINT2D);
  // A 2D point always stores a zero third component.
  target.set_point_xyz(x, y, 0.0f);
}
void set3(Cell& target, float x, float y, float z) {
  target.set_header(TYPE_POINT3D);
  target.set_point_xyz(x, y, z);
}

std::array<double, 3> components(const Cell& p) {
  // The components are widened to double, and a 2D point reports 0 for its third.
  return {p.point_x(), p.point_y(), p.is(TYPE_POINT3D) ? double(p.point_z()) : 0.0};
}

Cell math(const Cell& p, const Cell& operand, MathOp op, const Cell* word) {
  const bool three = p.is(TYPE_POINT3D);
  std::array<double, 3> b{};
  switch (operand.type()) {
    case TYPE_INTEGER:
    case TYPE_FLOAT:
    case TYPE_PERCENT: {
      // A number operand is applied to every axis alike.
      const double n = number_of(operand);
      b = {n, n, n};
      break;
    }
    case TYPE_PAIR:
      // A pair can only combine with a 2D point, and a 2D point only with a point of its own type.
      if (three) fire_with_type(Err::script_invalid_type, nullptr, TYPE_PAIR);
      b = {double(operand.pair_x()), double(operand.pair_y()), 0.0};
      break;
    case TYPE_POINT2D:
    case TYPE_POINT3D:
      if (operand.type() != p.type()) fire_with_type(Err::script_invalid_type, nullptr, operand.type());
      b = components(operand);
      break;
    default:
      fire_with_type(Err::script_invalid_type, nullptr, operand.type());
  }
  std::array<double, 3> a = components(p);
  // Only the point's own dimensions are computed; any fault raises a cannot-use error naming the
  // action word, or none when no word is given.
  for (uint32_t i = 0; i < dimensions(p); i++) {
    NumFault fault = NumFault::none;
    a[i] = float_apply(a[i], b[i], op, fault);
    if (fault != NumFault::none) {
      Cell w = word ? *word : make_none();
      fire_with_type(Err::script_cannot_use, &w, p.type());
    }
  }
  // The copy keeps the point's header, so `set_components` writes the right number of axes.
  Cell out = p;
  set_components(out, a);
  return out;
}

Cell* do_math(ActionCall& call, MathOp op) {
  Cell r = math(call.result(), call.arg(1), op, call.word);
  call.result() = r;
  return &call.result();
}

void negate(Cell& p) {
  std::array<double, 3> c = components(p);
  // All three values are negated, but a 2D point keeps its zero third component because
  // `set_components` drops it.
  for (double& d : c) d = -d;
  set_components(p, c);
}

int32_t compare(const Cell& a, const Cell& b, CompareOp op) {
  Cell other = b;
  // A pair on the right is compared as a point2D; any other type mismatch cannot compare.
  if (a.is(TYPE_POINT2D) && b.is(TYPE_PAIR)) other = make2(float(b.pair_x()), float(b.pair_y()));
  if (other.type() != a.type()) return kCannotCompare;
  const uint32_t n = dimensions(a);
  const float x[3] = {a.point_x(), a.point_y(), a.point_z()};
  const float y[3] = {other.point_x(), other.point_y(), other.point_z()};
  switch (op) {
    case COMP_EQUAL:
    case COMP_NOT_EQUAL:
    case COMP_FIND:
      for (uint32_t i = 0; i < n; i++)
        if (!float_nearly_equal_single(x[i], y[i])) return 1;
      return 0;
    case COMP_STRICT_EQUAL:
      for (uint32_t i = 0; i < n; i++)
        if (!(x[i] == y[i])) return 1;
      return 0;
    case COMP_SAME:
      for (uint32_t i = 0; i < n; i++)
        if (std::bit_cast<uint32_t>(x[i]) != std::bit_cast<uint32_t>(y[i])) return 1;
      return 0;
    default:
      break;
  }
  double d = 0;
  for (uint32_t i = 0; i < n; i++) {
    d = double(x[i]) - double(y[i]);
    // The first component whose difference is not nearly zero decides the order. If none differs
    // noticeably, the sign of the last component's small difference decides.
    if (!float_nearly_equal_single(float(d), 0.0f)) break;
  }
  return d < 0 ? -1 : d > 0 ? 1 : 0;
}

std::array<uint32_t, 3> exact_key(const Cell& p) {
  std::array<uint32_t, 3> key{};
  const float c[3] = {p.point_x(), p.point_y(), p.is(TYPE_POINT3D) ? p.point_z() : 0.0f};
  // -0.0 is mapped to 0.0 before taking the bits, so both zeros give one key, and a 2D point's
  // third word is always 0.
  for (int i = 0; i < 3; i++) key[i] = std::bit_cast<uint32_t>(c[i] == 0.0f ? 0.0f : c[i]);
  return key;
}

namespace {

// make passes a datatype while to passes an example value; either one names the target type.
TypeId requested_type(const Cell& c) { return c.is(TYPE_DATATYPE) ? c.datatype_id() : c.type(); }

Cell* pt_make(ActionCall& call) {
  const TypeId t = requested_type(call.result());
  const Cell spec = call.arg(1);
  const uint32_t n = t == TYPE_POINT3D ? 3 : 2;
  Cell out{};
  // The header is set before any components so that `set_components` keeps z for a 3D target.
  out.set_header(t);
  out.set_point_xyz(0, 0, 0);
  switch (spec.type()) {
    case TYPE_BLOCK:
    case TYPE_PAREN:
    case TYPE_HASH: {
      SeriesCells items = series_cells(spec);
      std::array<double, 3> c{};
      // The series must hold at least as many numbers as the target has axes; extra elements are
      // ignored.
      bool ok = items.length >= n;
      for (uint32_t i = 0; ok && i < n; i++) {
        ok = items.cells[i].is(TYPE_INTEGER) || items.cells[i].is(TYPE_FLOAT);
        if (ok) c[i] = number_of(items.cells[i]);
      }
      if (!ok) fire(Err::syntax_malconstruct, &spec);
      set_components(out, c);
      break;
    }
    case TYPE_STRING: {
      Cell v = rt::load_value(spec);
      // The loaded value must be exactly the target type, so loading a 2D point for a 3D target is
      // rejected.
      if (!v.is(t)) {
        Cell type = datatype_cell(t);
        fire(Err::script_bad_to_arg, &type, &spec);
      }
      out = v;
      break;
    }
    case TYPE_INTEGER:
    case TYPE_FLOAT: {
      const double d = number_of(spec);
      set_components(out, {d, d, d});
      break;
    }
    case TYPE_PAIR:
      // A pair supplies x and y, and z becomes 0 for a 3D target.
      set_components(out, {double(spec.pair_x()), double(spec.pair_y()), 0.0});
      break;
    case TYPE_POINT2D:
    case TYPE_POINT3D:
      // Narrowing a 3D point to 2D is refused. Widening a 2D point gives a 3D point with z = 0.
      if (spec.is(TYPE_POINT3D) && t == TYPE_POINT2D) {
        Cell type = datatype_cell(t);
        fire(Err::script_bad_to_arg, &type, &spec);
      }
      set_components(out, components(spec));
      break;
    default: {
      Cell type = datatype_cell(t);
      fire(Err::script_bad_to_arg, &type, &spec);
    }
  }
  call.result() = out;
  return &call.result();
}

Cell* pt_random(ActionCall& call) {
  Cell& p = call.result();
  if (call.has(RANDOM_SEED)) {
    const float c[3] = {p.point_x(), p.point_y(), p.point_z()};
    // The seed hashes the raw bytes of the point's 2 or 3 float components.
    random::seed(int32_t(murmur::hash_bytes(c, sizeof(float) * dimensions(p), random::hash_seed())));
    p = make_unset();
    return &p;
  }
  std::array<double, 3> c = components(p);
  // Zero components are left at zero; the others get random bits from `float_random_bits`.
  for (double& d : c)
    if (d != 0.0) d = float_random_bits(d, call.has(RANDOM_SECURE));
  set_components(p, c);
  return &p;
}

std::string text_of(const Cell& p) {
  std::string s = "(";
  std::array<double, 3> c = components(p);
  for (uint32_t i = 0; i < dimensions(p); i++) {
    if (i) s += ", ";
    // The components are joined with a comma and a space inside parentheses.
    s += float_to_text(c[i], FLOAT_TEXT_POINT);
  }
  s += ")";
  return s;
}

int32_t pt_form(const Cell& value, TextOut& out, const Cell*, int32_t limit) {
  std::string s = text_of(value);
  out.append_ascii(s);
  return limit - int32_t(s.size());
}

int32_t pt_mold(const Cell& value, TextOut& out, MoldFlags, const Cell* part, int32_t limit, int32_t) {
  return pt_form(value, out, part, limit);
}

// The component an index or word names (0-based), or -1.
int axis_of(const Cell& p, const Cell& e) {
  const int n = int(dimensions(p));
  if (e.is(TYPE_INTEGER)) return e.int_value() >= 1 && e.int_value() <= n ? e.int_value() - 1 : -1;
  // Set-words are not accepted here, unlike in pair paths, and z exists only for 3D points.
  if (e.is(TYPE_WORD) || e.is(TYPE_LIT_WORD) || e.is(TYPE_GET_WORD)) {
    const uint32_t s = symbol::canonical_id(e.word_symbol());
    if (s == symbol::canonical_id(fixed.sym.x)) return 0;
    if (s == symbol::canonical_id(fixed.sym.y)) return 1;
    if (n == 3 && s == symbol::canonical_id(fixed.sym.z)) return 2;
  }
  return -1;
}

Cell* pt_eval_path(PathStep& step) {
  Cell& p = *step.value;
  const Cell element = *step.element;
  const int axis = axis_of(p, element);
  if (axis < 0) fire(Err::script_invalid_path, step.path, &element);
  // Reading an axis always returns a float, even when it holds a whole number.
  if (!step.set_value) return answer_copy<TYPE_POINT2D>(make_float(components(p)[axis]));
  const Cell value = *step.set_value;
  // An integer or a float can be stored, and it is narrowed to single precision.
  if (!value.is(TYPE_INTEGER) && !value.is(TYPE_FLOAT)) fire_with_type(Err::script_invalid_type, nullptr, value.type());
  std::array<double, 3> c = components(p);
  c[axis] = number_of(value);
  set_components(p, c);
  write_back_scalar(step);
  return answer_copy<TYPE_POINT2D>(value);
}

Cell* pt_pick(ActionCall& call) {
  const Cell& p = call.result();
  const Cell index = call.arg(1);
  const int axis = axis_of(p, index);
  if (axis < 0) fire(Err::script_out_of_range, &index);
  // The point in the result slot is replaced by the chosen component as a float.
  call.result() = make_float(components(p)[axis]);
  return &call.result();
}

Cell* pt_absolute(ActionCall& call) {
  std::array<double, 3> c = components(call.result());
  for (double& d : c) d = std::fabs(d);
  set_components(call.result(), c);
  return &call.result();
}

Cell* pt_negate(ActionCall& call) {
  negate(call.result());
  return &call.result();
}

Cell* pt_reverse(ActionCall& call) {
  Cell& p = call.result();
  std::array<double, 3> c = components(p);
  // The first and last axes are swapped: in 2D x and y trade places, and in 3D x and z do while y
  // stays.
  std::swap(c[0], c[dimensions(p) - 1]);
  set_components(p, c);
  return &p;
}

Cell* pt_round(ActionCall& call) {
  const unsigned flags = round_flags(call);
  Cell& p = call.result();
  const Cell* scale = call.refinement_arg(ROUND_TO);
  std::array<double, 3> sc = {1.0, 1.0, 1.0};
  if (scale) {
    switch (scale->type()) {
      case TYPE_MONEY: {
        Cell word = stack::current_call_word();
        fire_with_type(Err::script_not_related, &word, TYPE_MONEY);
      }
      case TYPE_PAIR:
        // A pair scale gives x and y their own steps and leaves z at 1.
        sc = {double(scale->pair_x()), double(scale->pair_y()), 1.0};
        break;
      case TYPE_POINT2D:
      case TYPE_POINT3D:
        sc = components(*scale);
        break;
      case TYPE_INTEGER:
      case TYPE_FLOAT:
      case TYPE_PERCENT: {
        const double d = number_of(*scale);
        sc = {d, d, d};
        break;
      }
      default:
        fire_expect_arg(call, 1);
    }
  }
  std::array<double, 3> c = components(p);
  for (uint32_t i = 0; i < dimensions(p); i++) {
    NumFault fault = NumFault::none;
    // Each axis is rounded by the absolute value of its step, which defaults to 1.0.
    c[i] = float_round(c[i], std::fabs(sc[i]), flags, fault);
    if (fault != NumFault::none) fire_num_fault(fault);
  }
  set_components(p, c);
  return &p;
}

template <MathOp Op>
Cell* pt_math(ActionCall& call) {
  return do_math(call, Op);
}

void register_point(TypeId t, const char* name) {
  // Both point types share this row, so their handlers tell 2D from 3D by the cell's own type.
  register_type(t, TYPE_NONE_ID, name,
                HandlerRow()
                    .set(ActionIndex::make, &pt_make)
                    .set(ActionIndex::random, &pt_random)
                    .set(ActionIndex::to, &pt_make)
                    .set(ActionIndex::form, &pt_form)
                    .set(ActionIndex::mold, &pt_mold)
                    .set(ActionIndex::eval_path, &pt_eval_path)
                    .set(ActionIndex::compare, &compare)
                    .set(ActionIndex::absolute, &pt_absolute)
                    .set(ActionIndex::add, &pt_math<OP_ADD>)
                    .set(ActionIndex::divide, &pt_math<OP_DIVIDE>)
                    .set(ActionIndex::multiply, &pt_math<OP_MULTIPLY>)
                    .set(ActionIndex::negate, &pt_negate)
                    .set(ActionIndex::remainder, &pt_math<OP_REMAINDER>)
                    .set(ActionIndex::round, &pt_round)
                    .set(ActionIndex::subtract, &pt_math<OP_SUBTRACT>)
                    .set(ActionIndex::pick, &pt_pick)
                    .set(ActionIndex::reverse, &pt_reverse));
}

}  // namespace

void register_2d() {
  register_point(TYPE_POINT2D, "point2D!");
}

void register_3d() {
  register_point(TYPE_POINT3D, "point3D!");
}

}  // namespace point
}  // namespace zem
