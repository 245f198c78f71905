// The folders of test_data.h.
#include "tests/unit/test_data.h"

#include <filesystem>

namespace zem::test {

// Uses the file of that name in the generated folder when it exists. Otherwise it returns the path
// under the test data folder, whether or not that file exists.
std::string test_data(const std::string& name) {
  std::string generated = std::string(ZEM_TEST_GENERATED_DIR) + "/" + name;
  if (std::filesystem::exists(generated)) return generated;
  return std::string(ZEM_TEST_DATA_DIR) + "/" + name;
}

}  // namespace zem::test
