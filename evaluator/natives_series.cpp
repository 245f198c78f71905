// Series access shared by the loop natives: tails, picks and removals by absolute index.
#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/string_storage.h"
#include "datatypes/image.h"
#include "datatypes/vector.h"
#include "datatypes/unset_none_logic.h"
#include "datatypes/dispatch.h"
#include "evaluator/interpreter.h"
#include "datatypes/integer.h"
#include "evaluator/natives.h"
#include "datatypes/stack.h"

namespace zem::natives {

bool is_series(TypeId t) {
  switch (t) {
    case TYPE_BLOCK: case TYPE_PAREN: case TYPE_HASH: case TYPE_PATH: case TYPE_LIT_PATH:
    case TYPE_SET_PATH: case TYPE_GET_PATH: case TYPE_STRING: case TYPE_FILE: case TYPE_URL:
    case TYPE_TAG: case TYPE_EMAIL: case TYPE_REF: case TYPE_BINARY: case TYPE_VECTOR:
    case TYPE_IMAGE:
      return true;
    default:
      return false;
  }
}

// Images count pixels. Every other series uses its node's length, so the tail is an absolute index
// that ignores the cell's head index.
uint32_t series_tail(const Cell& series) {
  if (series.is(TYPE_IMAGE)) return image::pixel_count(series);
  return series_length(series.node());
}

// refs lists argument slots for the leading refinements. It is padded with -1, meaning absent, up
// to the action's refinement count. A nonzero status from the action is rethrown as Unwind, and
// the result is copied out of the frame base before the frame is popped.
Cell run_action(ActionIndex a, std::initializer_list<Cell> args, std::initializer_list<int32_t> refs) {
  stack::push_anon_frame(FRAME_NATIVE);
  for (const Cell& c : args) stack::push_value(c);
  std::vector<int32_t> r(refs);
  r.resize(actions::refinement_names(a).size(), -1);
  if (uint32_t st = actions::call(a, r.data())) throw Unwind{st};
  Cell result = *stack::base();
  stack::pop_frame_to_base();  // the caller's own cells stay
  return result;
}

Cell pick_at(const Cell& series, uint32_t i) {
  // Indexes are absolute from the start of the series, and any index at or past the tail gives
  // none.
  if (i >= series_tail(series)) return make_none();
  if (block::is_block_kind(series.type()) || block::is_path_kind(series.type()))
    return *block::cell_at_index(series, i);
  if (str::is_text_type(series.type())) {
    Cell c{};
    c.set_header(TYPE_CHAR);
    Cell at = series;
    // The head index is reset to 0 so that code_point_at reads the absolute position i.
    at.set_head_index(0);
    c.set_char_value(str::code_point_at(at, i));
    return c;
  }
  if (series.is(TYPE_VECTOR)) {
    SeriesBuffer* b = series_buffer(series.node());
    return vector::element(series, b->head_ptr() + static_cast<size_t>(i) * b->unit());
  }
  if (series.is(TYPE_IMAGE)) return image::pick_pixel(series, i);
  // Any other series falls back to the pick action: its head is moved to i and it picks element 1.
  Cell at = series;
  at.set_head_index(i);
  return run_action(ActionIndex::pick, {at, make_integer(1)}, {});
}

void remove_at(const Cell& series, uint32_t i, uint32_t n) {
  uint32_t tail = series_tail(series);
  if (i >= tail) return;
  // The count is clamped to what remains. For example, with tail 5, i 3 and n 10, two elements are
  // removed.
  if (n > tail - i) n = tail - i;
  Cell at = series;
  at.set_head_index(i);
  // {1} marks the first refinement of remove as present, with its argument in slot 1 (the count).
  run_action(ActionIndex::remove, {at, make_integer(static_cast<int32_t>(n))}, {1});
}

void set_word_any(const Cell& word, const Cell& value) {
  // A word loaded from text (a typed console line) whose name has no slot yet has no cell to
  // write through: the write adds the slot, as a set-word's does.
  if (!word.word_resolved() && word.word_context() != 0) {
    Cell w = word;
    // If resolve_fresh_word returns false, the value is stored by context::set_in and the slot
    // write below is skipped.
    if (!context::resolve_fresh_word(w)) {
      context::set_in(w, value, w.word_context(), false);
      return;
    }
  }
  Cell* slot = interp::word_value(word);
  // note_write sees the old slot value and the new one before the slot is overwritten.
  context::note_write(word.word_context(), *slot, value);
  *slot = value;
}

}  // namespace zem::natives
