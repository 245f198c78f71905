// Several small series made at once, for natives that make many short pieces in one step.
#pragma once

#include <cstdint>

#include "runtime/memory.h"

namespace zem::alloc {

// n series of unit `unit` made as make_series makes them, the i-th holding the units from bounds[2i]
// to bounds[2i+1] of `source` (room for at least one; the spans ascending, apart), with the buffer
// flags `flags` added; `source_end` is where the source's data area ends. Their nodes are written
// to `nodes`; false, with none made, when they do not all fit the current frames (make each then).
bool make_series_run(const uint32_t* bounds, uint32_t n, uint32_t unit, uint32_t flags, const uint8_t* source,
                     const uint8_t* source_end, NodeId* nodes);

}  // namespace zem::alloc
