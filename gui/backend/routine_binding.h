// Binding the back end's routines at start-up. The library unsets `boot-routine` once it has built
// the global environment; the GUI stage registers the back end's routines and binds those that
// stand as global words through these C++ entries, which no Zem code can reach.
#pragma once

#include <span>

#include "datatypes/native.h"
#include "runtime/cell.h"

namespace zem::gui::backend {

struct RoutineDef {
  const char* name;  // registry name and global word
  const char* spec;  // spec block text, without the brackets
  RoutineEntry entry;
};

// Adds each routine to the routine registry (once per process) and sets the global word of its
// name to a routine! value with its spec.
void bind_global_routines(std::span<const RoutineDef> defs);

// The routine! value of one routine (added to the registry when new), for code that places it
// somewhere else than in a global word.
Cell routine_value(const RoutineDef& def);

}  // namespace zem::gui::backend
