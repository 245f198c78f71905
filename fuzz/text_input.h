// Shared by the fuzz targets of the library's text codecs: the runtime boots once, each input is
// put into the global word `fuzz-bytes` as a binary! and a fixed script runs over it, as zem-run
// runs a script (under its try frame). The scripts catch the errors their input may cause; an
// error that reaches the end of a script is a finding, as are a crash, a sanitizer report, a C++
// exception that escapes the script and a check of the script that fails (`fuzz-fault`).
//
// The collector runs normally: its stress mode makes a run hundreds of times slower and has a test
// run of its own. ZEM_FUZZ_STRESS=1 turns it on for a short run (fuzz/run passes the environment).
#pragma once

#include <signal.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "datatypes/binary.h"
#include "datatypes/context.h"
#include "datatypes/symbol.h"
#include "datatypes/stack.h"
#include "runtime/error.h"
#include "runtime/startup.h"
#include "tests/runner/script.h"

namespace fuzz_text {

constexpr size_t kMaxInput = 1 << 16;

// Collector stress (ZEM_GC_STRESS, collecting every `every` allocations) only when asked for.
inline void stress_if_asked(const char* every) {
  if (std::getenv("ZEM_FUZZ_STRESS")) ::setenv("ZEM_GC_STRESS", every, 0);
}

// A failed check of a script: `fuzz-fault "what"` prints what failed and the input, then raises an
// error that the script does not catch (checks stand outside the scripts' `try` blocks).
constexpr const char* kFaultWord = R"(
  fuzz-fault: func [what [string!]] [
    print ["check failed:" what]
    print ["input:" mold fuzz-bytes]
    do make error! what
  ]
)";

inline void run(const std::string& script) {
  try {
    if (zem::runner::run_script(script) != 0) {
      std::fprintf(stderr, "an error reached the end of the script\n");
      std::abort();
    }
  } catch (const zem::Unwind&) {
    std::fprintf(stderr, "an exit escaped the script's try frame\n");
    std::abort();
  } catch (const std::bad_alloc&) {
    // The C heap ran out: an input that asks for too much, not a fault.
  }
}

inline void boot(int* argc, char*** argv) {
  stress_if_asked("61");
  // The runtime's crash report would turn a sanitizer's fault into a plain exit.
  constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
  struct sigaction saved[4];
  for (int i = 0; i < 4; ++i) ::sigaction(kSignals[i], nullptr, &saved[i]);
  zem::runtime_init(*argc, *argv);
  for (int i = 0; i < 4; ++i) ::sigaction(kSignals[i], &saved[i], nullptr);
  zem::run_outermost([] { zem::runner::prepare(); });
  run(kFaultWord);
}

// The input as `fuzz-bytes`, then the script (which converts it to text itself: bytes that are not
// UTF-8 end the script with a Zem error).
inline void run_over(const uint8_t* data, size_t size, const std::string& script) {
  if (size > kMaxInput) return;
  zem::run_outermost([&] {
    zem::Cell bytes = zem::binary::load(data, static_cast<uint32_t>(size));
    zem::context::set_or_add_word(zem::context::global(),
                                  zem::make_word_cell(zem::symbol::intern("fuzz-bytes"), 0), bytes);
  });
  run(script);
}

}  // namespace fuzz_text
