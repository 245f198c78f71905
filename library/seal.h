// The sealing steps of start-up's end (library/seal.cpp); boot::seal runs them.
#pragma once

#include <cstdint>

namespace zem::boot {

// Fills the global context's sealed twin with what the global words hold now.
void fill_twin();
// Binds every word of the system's code that reads a value to the twin (library/seal.cpp); with
// `natives_only`, only those of the natives' and actions' specs (the rest came sealed in the image).
void seal_code(bool natives_only = false);
// The global slot (added on first use) where the twin holds the copy of `system` whose `words` is
// the twin: the heads of the system's `system/words/name` paths are bound to it.
uint32_t sealed_system_slot();

}  // namespace zem::boot
