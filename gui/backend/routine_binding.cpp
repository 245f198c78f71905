// Binding the GUI's routines at start-up (see routine_binding.h).
#include "gui/backend/routine_binding.h"

#include <string>
#include <string_view>

#include "datatypes/context.h"
#include "datatypes/function.h"
#include "datatypes/symbol.h"
#include "datatypes/word.h"
#include "datatypes/stack.h"
#include "library/boot.h"

namespace zem::gui::backend {

namespace {

// The word is built from the interned symbol on each call, so both new and existing global words
// are reached by name alone.
Cell global_word(std::string_view name) { return make_word_cell(symbol::intern(name), 0); }

void set_global(std::string_view name, const Cell& value) {
  context::set_or_add_word(context::global(), global_word(name), value);
}

}  // namespace

Cell routine_value(const RoutineDef& def) {
  // The registry keeps the first entry under a name, so a second call with the same name gets the
  // index already there and adds nothing.
  const auto index = static_cast<int32_t>(native::add_routine_once(def.name, def.entry));
  Cell spec = boot::load_source(def.spec);
  stack::push_value(spec);  // rooted while the routine is made
  Cell routine = function::make_routine(spec, index, -1, true);
  stack::drop_values(1);
  return routine;
}

void bind_global_routines(std::span<const RoutineDef> defs) {
  for (const RoutineDef& d : defs) {
    Cell routine = routine_value(d);
    // The routine stays on the stack while set_global interns the name and may add a word to the
    // global context, the same rooting routine_value uses for the spec.
    stack::push_value(routine);
    set_global(d.name, routine);
    stack::drop_values(1);
  }
}

}  // namespace zem::gui::backend
