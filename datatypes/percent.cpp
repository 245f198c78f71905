// percent!: registration over float! with its own text, and the helpers that make percent cells.
#include "datatypes/percent.h"

#include <string>

#include "datatypes/block.h"
#include "datatypes/float.h"
#include "datatypes/registry.h"
#include "datatypes/stack.h"

namespace zem::percent {

namespace {

int32_t pc_form(const Cell& value, TextOut& out, const Cell*, int32_t limit) {
  // The stored fraction is scaled by 100 before it becomes text, so 0.25 is written as a 25
  // percent figure in the percent format.
  const std::string text = float_to_text(value.float_value() * 100, FLOAT_TEXT_PERCENT);
  out.append_ascii(text);
  return limit - int32_t(text.size());
}

// Mold ignores its flags and gives the same text as form.
int32_t pc_mold(const Cell& value, TextOut& out, MoldFlags, const Cell* part, int32_t limit, int32_t) {
  return pc_form(value, out, part, limit);
}

}  // namespace

// Percent shares the float payload, so the value read is the stored fraction and not the scaled
// figure.
double get_float(const Cell& cell) { return cell.float_value(); }

void set_float(Cell& cell, double d) {
  cell.set_header(TYPE_PERCENT);
  cell.set_raw_words(0, 0, 0);
  cell.set_float_payload(d);
}

// The payload is given as two 32-bit halves rather than as a double.
void set_words(Cell& cell, uint32_t high, uint32_t low) {
  cell.set_header(TYPE_PERCENT);
  cell.set_raw_words(0, 0, 0);
  cell.set_float_words(high, low);
}

void set_result(double d) {
  Cell c{};
  percent::set_float(c, d);
  stack::set_single_result(c);
}

// The cell is built locally and then appended; the returned pointer is the one
// `block::append_cell` gives.
Cell* append_new(const Cell& block, uint32_t high, uint32_t low) {
  Cell c{};
  set_words(c, high, low);
  return block::append_cell(block, c);
}

// The new stack cell is filled in place, and the pointer returned is that cell.
Cell* push_words(uint32_t high, uint32_t low) {
  Cell* c = stack::push_cell();
  set_words(*c, high, low);
  return c;
}

Cell* push(double d) {
  Cell* c = stack::push_cell();
  percent::set_float(*c, d);
  return c;
}

void register_type() {
  HandlerRow row;
  // The listed arithmetic, comparison and construction actions fall through to float!'s handlers.
  for (ActionIndex a : {ActionIndex::make, ActionIndex::random, ActionIndex::to, ActionIndex::compare,
                        ActionIndex::absolute, ActionIndex::add, ActionIndex::divide, ActionIndex::multiply,
                        ActionIndex::negate, ActionIndex::power, ActionIndex::remainder, ActionIndex::round,
                        ActionIndex::subtract, ActionIndex::even_q, ActionIndex::odd_q})
    row.set(a, kInherit);
  // Only the text actions are percent's own.
  row.set(ActionIndex::form, &pc_form).set(ActionIndex::mold, &pc_mold);
  register_type(TYPE_PERCENT, TYPE_FLOAT, "percent!", row);
}

}  // namespace zem::percent
