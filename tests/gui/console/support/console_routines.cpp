// zem-console-run's test routines (see console_routines.h).
//
//   test-low-print bytes length    hands the bytes to the byte hooks as the runtime's low-level
//                                  writer does; a negative length: they end at their first NUL
#include "tests/gui/console/support/console_routines.h"

#include <string>

#include "datatypes/binary.h"
#include "gui/backend/routine_binding.h"
#include "runtime/hooks.h"

namespace zem::console_test {

namespace {

const Cell* test_low_print(Cell* args, uint32_t) {
  Cell bytes = args[0];
  std::string text(reinterpret_cast<const char*>(binary::rs_head(bytes)), binary::rs_length(bytes));
  hooks::call_list2(text.c_str(), args[1].int_value(), 0);
  return nullptr;
}

constexpr gui::backend::RoutineDef kRoutines[] = {
    {"test-low-print", "bytes [binary!] length [integer!]", &test_low_print},
};

}  // namespace

void bind_test_routines() { gui::backend::bind_global_routines(kRoutines); }

}  // namespace zem::console_test
