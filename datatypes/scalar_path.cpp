// Set-paths into values held in their cell: the changed copy stored back where it came from.
#include "datatypes/scalar_path.h"

#include "datatypes/context.h"
#include "datatypes/word.h"

namespace zem {

void write_back_scalar(const PathStep& step) {
  if (step.previous) {
    PathHandler h = path_handler(step.previous->type());
    if (!h || !step.previous_element) return;
    const Cell changed = *step.value;
    const Cell element = *step.previous_element;
    PathStep up;
    up.value = step.previous;
    up.element = &element;
    up.set_value = &changed;
    up.path = step.path;
    up.index = step.index - 1;
    up.last = true;
    // The holder's own holder, for a holder that is itself a value held in its cell.
    if (step.pairs && step.pair_count >= 2) {
      up.pairs = step.pairs;
      up.pair_count = step.pair_count - 1;
      Cell* pair = step.pairs + 2 * (up.pair_count - 1);
      up.previous = pair[0].is(TYPE_NONE) ? nullptr : pair;
      up.previous_element = pair + 1;
    }
    h(up);
    return;
  }
  // Only the first element's holder is the head word; a walk resumed further on has lost its holder.
  if (step.index == 1 && step.previous_element && word::is_plain_kind(step.previous_element->type())) {
    Cell word = word::retyped(*step.previous_element, TYPE_WORD);
    context::set_word_value(word, *step.value);
  }
}

}  // namespace zem
