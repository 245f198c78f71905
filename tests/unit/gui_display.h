// An X server of the program's own for GUI tests and benchmarks that run outside the Xvfb
// fixture: Xvfb on the first free display, which it reports through -displayfd.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

extern char** environ;

namespace zem::test {

class PrivateDisplay {
 public:
  // Starts Xvfb and points DISPLAY at it; false when it cannot start (Xvfb is missing).
  bool start() {
    int fds[2];
    if (pipe(fds) != 0) return false;
    std::string fd = std::to_string(fds[1]);
    // -r: no key repeats, which a key held past the repeat delay by a descheduled xdotool would make.
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "800x600x24",
                          "-nolisten", "tcp", "-r", nullptr};
    bool spawned =
        posix_spawnp(&pid_, "Xvfb", nullptr, nullptr, const_cast<char**>(argv), environ) == 0;
    close(fds[1]);
    char buf[32] = {};
    ssize_t n = spawned ? read(fds[0], buf, sizeof buf - 1) : 0;
    close(fds[0]);
    if (n <= 0) return false;
    std::string display = ":" + std::string(buf, strcspn(buf, "\n"));
    setenv("DISPLAY", display.c_str(), 1);
    setenv("GDK_BACKEND", "x11", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    return true;
  }

  ~PrivateDisplay() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

 private:
  pid_t pid_ = 0;
};

}  // namespace zem::test
