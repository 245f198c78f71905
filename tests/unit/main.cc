// The main of the unit-test program, which holds the cases of every tests/unit/NAME.cpp.
//
//   zem-unit [--source NAME] [GoogleTest flags]
//
// --source NAME runs the cases written in NAME.cpp only, each file's cases in a process of their
// own as CTest's unit.NAME does; a --gtest_filter of its own takes precedence (a death test's child
// is started with one).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// "NAME" of ".../NAME.cpp".
std::string stem(const char* path) {
  std::string s = path ? path : "";
  const size_t slash = s.find_last_of('/');
  if (slash != std::string::npos) s.erase(0, slash + 1);
  const size_t dot = s.rfind('.');
  if (dot != std::string::npos) s.erase(dot);
  return s;
}

// Takes --source NAME or --source=NAME out of the arguments.
std::string take_source(int& argc, char** argv) {
  std::string source;
  int out = 1;
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--source") == 0 && i + 1 < argc) {
      source = argv[++i];
    } else if (std::strncmp(argv[i], "--source=", 9) == 0) {
      source = argv[i] + 9;
    } else {
      argv[out++] = argv[i];
    }
  }
  argc = out;
  argv[argc] = nullptr;
  return source;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string source = take_source(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  if (!source.empty() && GTEST_FLAG_GET(filter) == "*") {
    std::string filter;
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    for (int i = 0; i < unit.total_test_suite_count(); i++) {
      const testing::TestSuite& suite = *unit.GetTestSuite(i);
      for (int j = 0; j < suite.total_test_count(); j++) {
        const testing::TestInfo& test = *suite.GetTestInfo(j);
        if (stem(test.file()) != source) continue;
        if (!filter.empty()) filter += ':';
        filter += std::string(test.test_suite_name()) + "." + test.name();
      }
    }
    if (filter.empty()) {
      std::fprintf(stderr, "no test case is written in %s.cpp\n", source.c_str());
      return 1;
    }
    GTEST_FLAG_SET(filter, filter);
  }
  return RUN_ALL_TESTS();
}
