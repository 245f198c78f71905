// A refused C++ allocation raised as the runtime's own out-of-memory error.
//
// Series come from the memory manager, which raises internal `no-memory` when the system refuses
// them; the C++ containers that actions build beside them (sort keys and scratch, set members,
// copies of a spec) throw std::bad_alloc instead, which no catcher of evaluated code stops and which
// would end the process. `or_no_memory` turns it into the error a script can catch.
#pragma once

#include <new>

#include "runtime/error.h"

namespace zem {

// Runs `body` and answers what it answers; std::bad_alloc from it raises internal `no-memory`.
// Wrap work that runs no user code and that leaves every value whole when an allocation fails
// (allocate first, then change): the exception must not cross the catchers of evaluated code.
template <class Body>
decltype(auto) or_no_memory(Body&& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    fire(Err::internal_no_memory);
  }
}

}  // namespace zem
