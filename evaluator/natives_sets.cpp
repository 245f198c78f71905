// The set natives: union, intersect, unique, difference, exclude over the engines of the set types,
// and complement?.
#include "datatypes/bitset.h"
#include "datatypes/block.h"
#include "datatypes/registry.h"
#include "datatypes/string.h"
#include "datatypes/date.h"
#include "datatypes/typeset.h"
#include "datatypes/unset_none_logic.h"
#include "evaluator/natives.h"
#include "datatypes/stack.h"
#include "runtime/error.h"
#include "runtime/no_memory.h"

namespace zem {

namespace {

// Blocks and hashes are interchangeable as partners in a set operation. Every other type must
// match exactly.
bool is_block_kind(TypeId t) { return t == TYPE_BLOCK || t == TYPE_HASH; }

static_assert(UNION_CASE == INTERSECT_CASE && UNION_CASE == UNIQUE_CASE && UNION_CASE == DIFFERENCE_CASE &&
              UNION_CASE == EXCLUDE_CASE && UNION_SKIP == INTERSECT_SKIP && UNION_SKIP == UNIQUE_SKIP &&
              UNION_SKIP == DIFFERENCE_SKIP && UNION_SKIP == EXCLUDE_SKIP);

// Refinements common to the five: /case, /skip size.
uint32_t set_operation(uint32_t index, int32_t check, const int32_t* r, MathOp op) {
  if (check) natives::check_args(index, r);
  const Cell& set1 = *stack::arg(0);
  const TypeId t = set1.type();
  if (op != OP_UNIQUE) {
    const Cell& set2 = *stack::arg(1);
    bool agree = is_block_kind(t) ? is_block_kind(set2.type()) : set2.type() == t;
    if (!agree) {
      Cell want = datatype_cell(t);
      Cell got = datatype_cell(set2.type());
      // The error names the type the first set requires and the type the second set actually has.
      fire(Err::script_expect_val, &want, &got);
    }
  }
  const bool case_sensitive = r[UNION_CASE] >= 0;
  const Cell* skip = r[UNION_SKIP] >= 0 ? stack::arg(static_cast<uint32_t>(r[UNION_SKIP])) : nullptr;
  const Cell* set2 = op == OP_UNIQUE ? nullptr : stack::arg(1);
  ActionCall call;
  call.args = stack::arg(0);
  // arg_count is 2 even for unique, whose second stack slot is not an argument.
  call.arg_count = 2;
  // The engines build their member sets in C++ containers and make a new series: a refusal raises
  // no-memory with both sets as they were.
  switch (t) {
    case TYPE_BLOCK:
    case TYPE_HASH:
      stack::set_single_result(
          or_no_memory([&] { return block::set_operation(op, set1, set2, case_sensitive, skip); }));
      return EXIT_NONE;
    case TYPE_STRING:
      stack::set_single_result(or_no_memory(
          [&] { return strings::set_operation(op, set1, set2 ? *set2 : set1, case_sensitive, skip); }));
      return EXIT_NONE;
    case TYPE_BITSET:
      stack::set_single_result(*bitset_do_bitwise(call, op));
      return EXIT_NONE;
    case TYPE_TYPESET:
      stack::set_single_result(*typeset_do_set_op(call, op));
      return EXIT_NONE;
    case TYPE_DATE:
      // Dates support only difference. Every other operation falls through to the expect-arg
      // error.
      if (op == OP_DIFFERENCE) {
        Cell result{};
        dates::difference(set1, *set2, result);
        stack::set_single_result(result);
        return EXIT_NONE;
      }
      break;
    default:
      break;
  }
  // Reached for types without a set engine and for dates with any operation other than difference.
  natives::fire_expect_arg(index, 0, 0);
}

}  // namespace

uint32_t native_union(int32_t check, const int32_t* r) {
  return set_operation(NATIVE_union, check, r, OP_UNION);
}
uint32_t native_intersect(int32_t check, const int32_t* r) {
  return set_operation(NATIVE_intersect, check, r, OP_INTERSECT);
}
uint32_t native_unique(int32_t check, const int32_t* r) {
  return set_operation(NATIVE_unique, check, r, OP_UNIQUE);
}
uint32_t native_difference(int32_t check, const int32_t* r) {
  return set_operation(NATIVE_difference, check, r, OP_DIFFERENCE);
}
uint32_t native_exclude(int32_t check, const int32_t* r) {
  return set_operation(NATIVE_exclude, check, r, OP_EXCLUDE);
}

uint32_t native_complement_q(int32_t check, const int32_t* r) {
  if (check) natives::check_args(NATIVE_complement_q, r);
  const Cell& bits = *stack::arg(0);
  // The bitset type is tested even when check is 0.
  if (!bits.is(TYPE_BITSET)) natives::fire_expect_arg(NATIVE_complement_q, 0, 0);
  stack::set_single_result(make_logic(bitset_bits(bits).complemented));
  return EXIT_NONE;
}

}  // namespace zem
