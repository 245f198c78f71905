// The sealing steps of start-up's end (library/seal.cpp); boot::seal runs them.
#pragma once

namespace zem::boot {

// Fills the global context's sealed twin with what the global words hold now.
void fill_twin();
// Binds every word of the system's code that names a function to the twin (library/seal.cpp).
void seal_code();

}  // namespace zem::boot
