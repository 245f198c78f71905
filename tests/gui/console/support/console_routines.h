// Routines that only zem-console-run has, for the console's GUI tests.
#pragma once

namespace zem::console_test {

// Binds the test routines as global words (after zem::console::boot).
void bind_test_routines();

}  // namespace zem::console_test
