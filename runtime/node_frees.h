// The memory manager's count of freed nodes (memory.cpp), for caches that keep node numbers.
#pragma once

#include <cstdint>

namespace zem {

// Counts the nodes freed (and releases of all memory): node numbers kept while it stands still
// name the series they named.
extern uint64_t node_frees;

}  // namespace zem
