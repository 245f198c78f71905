// The clipboard's parsers of outside file lists on arbitrary bytes: the URI list and the copied-files
// list (from an exact-size copy, so a read past the input traps). Every path found must be absolute
// and free of NUL, and writing the paths out and parsing them again must give them back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "services/clipboard_formats.h"

using namespace zem::clipboard;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

void paths_sound(const std::vector<std::string>& paths) {
  for (const std::string& p : paths) check(!p.empty() && p.front() == '/' && p.find('\0') == std::string::npos);
  check(parse_uri_list(make_uri_list(paths)) == paths);
  check(parse_copied_files(make_copied_files(paths)) == paths);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto* copy = static_cast<char*>(std::malloc(size ? size : 1));
  std::memcpy(copy, data, size);
  const std::string_view bytes(copy, size);
  paths_sound(parse_uri_list(bytes));
  paths_sound(parse_copied_files(bytes));
  std::free(copy);
  return 0;
}
