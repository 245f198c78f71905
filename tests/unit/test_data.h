// Where a unit test finds its data: a table a build step generated (into the build folder, from a
// generator kept in tests/data/) or a fixture kept in tests/data/. Both folders are compiled in, so
// a test program runs as it is from any directory.
#pragma once

#include <filesystem>
#include <string>

namespace zem::test {

inline std::string test_data(const std::string& name) {
  std::string generated = std::string(ZEM_TEST_GENERATED_DIR) + "/" + name;
  if (std::filesystem::exists(generated)) return generated;
  return std::string(ZEM_TEST_DATA_DIR) + "/" + name;
}

}  // namespace zem::test
