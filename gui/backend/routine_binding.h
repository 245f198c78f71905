// Binding the GUI's routines at start-up. The library unsets `boot-routine` once it has built the
// global environment; the GUI stage binds its routines after that, through these C++ entries that
// no Zem code can reach.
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

// While one lives, `boot-routine` is defined again, so that Zem sources loaded by the GUI stage
// (the engine's) bind registry entries by name as the library's do. Start-up only: the word is
// unset again when it ends.
class BootRoutineWindow {
 public:
  BootRoutineWindow();
  ~BootRoutineWindow();
  BootRoutineWindow(const BootRoutineWindow&) = delete;
  BootRoutineWindow& operator=(const BootRoutineWindow&) = delete;

 private:
  bool was_loading_;
};

}  // namespace zem::gui::backend
