// Reactivity's C++ roads that start-up wires in (reactivity.cpp).
#pragma once

#include <cstdint>

#include "runtime/cell.h"

namespace zem::library {

// Runs a change handler called from C++ (an object field set): reactor!'s own handler does its
// work without a call; every other handler is called as the evaluator calls it.
void run_handler(const Cell& fn, const Cell& name, const Cell* args, uint32_t count, uint32_t locals);

}  // namespace zem::library
