// The process environment as a map! (from environ), and the user's home from the password database.
#include "services/os/environment.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include "datatypes/map.h"
#include "datatypes/string_storage.h"

extern char** environ;

namespace zem::os {

Cell environment_map() {
  uint32_t n = 0;
  for (char** e = environ; e && *e; e++) n++;
  Cell m = map::make_empty(n);
  for (char** e = environ; e && *e; e++) {
    std::string_view entry(*e);
    // A name may begin with "=": the first "=" after the first character ends it.
    size_t eq = entry.find('=', 1);
    std::string_view name = entry.substr(0, eq);
    std::string_view value = eq == std::string_view::npos ? std::string_view() : entry.substr(eq + 1);
    map::put(m, str::make_from_utf8(name), str::make_from_utf8(value), true);
  }
  return m;
}

std::string user_home() {
  long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 4096);
  struct passwd entry;
  struct passwd* found = nullptr;
  while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
         buffer.size() < (1u << 20))
    buffer.resize(buffer.size() * 2);
  return found && found->pw_dir ? std::string(found->pw_dir) : std::string();
}

}  // namespace zem::os
