// Several small series made at once, for natives that make many short pieces in one step.
#pragma once

#include <cstdint>

#include "runtime/memory.h"

namespace zem::alloc {

// n series of unit `unit` made as make_series makes them, the i-th with room for the units from
// bounds[2i] to bounds[2i+1] (at least one; the spans ascending, apart), their nodes written to
// `nodes`; false, with none made, when they do not all fit the current frames (make each then).
bool make_series_run(const uint32_t* bounds, uint32_t n, uint32_t unit, NodeId* nodes);

}  // namespace zem::alloc
