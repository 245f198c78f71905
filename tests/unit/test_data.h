// Where a unit test finds its data: a table a build step generated (into the build folder, from a
// generator kept in tests/data/) or a fixture kept in tests/data/. Both folders are compiled into
// support_data.cpp alone, so a test program runs as it is from any directory and the test files
// themselves compile the same in every checkout (a compiler cache shares them).
#pragma once

#include <string>

namespace zem::test {

std::string test_data(const std::string& name);

}  // namespace zem::test
