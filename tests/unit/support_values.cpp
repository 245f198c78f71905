// Test support: value cells, action frames and molded text for the datatype tests.
#include "tests/unit/support_values.h"

#include "evaluator/interpreter.h"
#include "datatypes/stack.h"
#include "library/boot.h"

namespace zem::test {

Cell int_cell(int32_t v) {
  // The cell is value-initialized first, so any payload bits the setters below leave alone stay
  // zero.
  Cell c{};
  c.set_header(TYPE_INTEGER);
  c.set_int_value(v);
  return c;
}

Cell typed_cell(TypeId type) {
  Cell c{};
  c.set_header(type);
  return c;
}

Cell float_cell(double v) {
  Cell c{};
  c.set_header(TYPE_FLOAT);
  c.set_float_payload(v);
  return c;
}

// call.args points straight into cells, so the argument array lives exactly as long as this
// Frame's cells and must not be reallocated.
Frame::Frame(ActionIndex a, std::initializer_list<Cell> args) : cells(args) {
  call.args = cells.data();
  call.arg_count = static_cast<uint32_t>(cells.size());
  call.action = a;
}

Cell Frame::run(TypeId type) {
  // TYPE_NONE_ID picks the handler by the first argument's type; make and to pass the target type
  // instead, because their first argument is a datatype! cell. A missing handler yields an empty
  // Cell rather than raising.
  ActionHandler h = action_handler(type == TYPE_NONE_ID ? cells[0].type() : type, call.action);
  if (!h) return Cell{};
  return *handler_answer(h(call));
}

std::string form_text(const Cell& value, int32_t* limit_left) {
  StdStringOut out;
  // The handler returns how much of the kNoLimit budget is left, so a test can compare it with
  // kNoLimit minus the text length.
  int32_t left = form_handler(value.type())(value, out, nullptr, kNoLimit);
  if (limit_left) *limit_left = left;
  return out.text();
}

std::string mold_text(const Cell& value, MoldFlags flags, int32_t* limit_left) {
  StdStringOut out;
  int32_t left = mold_handler(value.type())(value, out, flags, nullptr, kNoLimit, 0);
  if (limit_left) *limit_left = left;
  return out.text();
}

// The pending record is cleared first so an earlier error is not reported. Only an error unwind
// gives its id; other unwinds and normal returns give Err{}.
Err raised(const std::function<void()>& body) {
  clear_pending_exit();
  try {
    body();
  } catch (const Unwind& u) {
    if (u.code == EXIT_ERROR) return pending_exit().error;
  }
  return Err{};
}

Cell eval_text(const std::string& text, bool* failed, Err* error) {
  Cell code = boot::load_source(text);
  stack::reset();
  clear_pending_exit();
  stack::push_value(code);
  bool bad = false;
  try {
    bad = interp::eval_block(code, true) != EXIT_NONE;
  } catch (const Unwind&) {
    bad = true;
  }
  // The error is copied out before the record is cleared below.
  if (error) *error = bad ? pending_exit().error : Err{};
  if (bad) {
    clear_pending_exit();
    stack::reset();
  }
  if (failed) *failed = bad;
  // The answer is the cell in the stack's base slot, where the code was pushed.
  return bad ? Cell{} : *stack::base();
}

}  // namespace zem::test
