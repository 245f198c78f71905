// Where an error sits as the user's code sees it: its `near` and `where`.
//
// The library, the GUI engine and the console stand for compiled code: an error raised while their
// code runs names the user's code that called into it. Their blocks carry kSeriesSystem (every
// block alive when start-up ended, see boot::seal); each block being evaluated is kept with the
// call-stack depth at its entry (BlockStack), so the frames from that depth up to the next block's
// entry are the calls its own code made.
// - near: the innermost block of the user's, at the expression being evaluated;
// - where: the innermost named call that block made (`split`, not the `do` inside it). A block
//   that made none is a user function's body (named by its own frame) or the code of a call made
//   further out, so the search goes on outward; calls made by the system's blocks are passed over.
//   With no call of the user's at all (an unset word typed at the console) `where` is none: the
//   console's own guard is no call of the user's.
// What stays as it was: with no system block being evaluated (a runtime without the library, unit
// tests), or none of the user's (the debugger's own errors), `near` is the innermost block and
// `where` the innermost named call. Errors raised in the user's own code, a function the library
// calls back included, keep both.
#include <algorithm>

#include "datatypes/fixed_words.h"
#include "datatypes/stack.h"
#include "datatypes/unset_none_logic.h"
#include "evaluator/interpreter.h"
#include "evaluator/trace.h"
#include "runtime/memory.h"

namespace zem::interp {

namespace {

bool system_code(const Cell& block) {
  return (series_buffer(block.node())->flags & kSeriesSystem) != 0;
}

// The frame of a user function (not a library one, whose frames count as compiled code).
bool user_function_frame(uint32_t depth) {
  const CallFrame& f = *stack::frame_at(depth);
  return f.kind() == FRAME_FUNCTION && f.interpreted();
}

// The depth above the innermost tracer's frame (0 with none). The interpreter calls the tracer, not
// the code it traces: what runs there (the debugger) has no call of the traced code's above it.
// Its frame is on the stack only while it runs.
uint32_t above_tracer(uint32_t top) {
  if (!fixed.made || !trace_state.in_tracer) return 0;
  const uint32_t tracer = fixed.word.m_interp_callback.word_symbol();
  for (uint32_t i = top; i-- > 0;)
    if (stack::frame_at(i)->symbol() == tracer) return i + 1;
  return 0;
}

}  // namespace

void error_site(Cell& near, Cell& where) {
  const BlockStack& blocks = interp_state.blocks;
  const uint32_t top = stack::raise_top();
  const uint32_t floor = above_tracer(top);
  const size_t n = blocks.size();
  size_t user = n;
  bool system = false;
  for (size_t i = n; i-- > 0 && blocks.depth_at(i) >= floor;) {
    if (system_code(blocks[i])) {
      system = true;
      if (user != n) break;  // both known: the blocks further out change neither
    } else if (user == n) {
      user = i;
    }
  }
  if (!system || user == n) {
    near = current_block();
    where = stack::current_call_word();
    return;
  }
  near = blocks[user];
  for (size_t i = user + 1; i-- > 0 && blocks.depth_at(i) >= floor;) {
    if (system_code(blocks[i])) continue;
    const uint32_t end = std::min(i + 1 < n ? blocks.depth_at(i + 1) : top, top);
    const uint32_t start = std::min(blocks.depth_at(i), end);
    where = stack::named_call(start, end);
    if (!where.is(TYPE_UNSET)) return;
    if (start > 0 && user_function_frame(start - 1)) {
      where = stack::named_call(start - 1, start);
      if (!where.is(TYPE_UNSET)) return;
    }
  }
  where = shared_cells.none;
}

}  // namespace zem::interp
