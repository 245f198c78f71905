// The console's start-up stage (see console.h).
#include "console/console.h"

#include <unistd.h>

#include <string>

#include "console/print_hooks.h"
#include "datatypes/context.h"
#include "datatypes/symbol.h"
#include "evaluator/interpreter.h"
#include "evaluator/stack.h"
#include "gui/backend/routine_binding.h"
#include "runtime/boot_state.h"
#include "runtime/error.h"
#include "runtime/startup.h"

namespace zem::console {

namespace {

constexpr boot::LibrarySource kSources[] = {
#define ZEM_LIBRARY_SOURCE(name, bytes) {name, std::string_view(bytes, sizeof(bytes) - 1)},
#define ZEM_LIBRARY_DIGEST(digest)
#include "console_sources.inc"
#undef ZEM_LIBRARY_SOURCE
#undef ZEM_LIBRARY_DIGEST
};

constexpr std::string_view kLoadOrder[] = {"console.zem", "terminal.zem", "faces.zem"};

constexpr int kUncaughtErrorStatus = -2;

// Routines bound into fields of gui-console-ctx after its sources ran.
constexpr gui::backend::RoutineDef kRoutines[] = {
    {"add-gui-print", "", &add_gui_print},
};

[[noreturn]] void fail() {
  std::string message = stack::uncaught_message() + "\n";
  ssize_t ignored = ::write(2, message.data(), message.size());
  (void)ignored;
  clear_pending_exit();
  runtime_exit(kUncaughtErrorStatus);
}

void evaluate(std::string_view text) {
  stack::reset();
  clear_pending_exit();
  Cell code = boot::load_source(text);
  stack::push_value(code);
  uint32_t status;
  try {
    status = interp::eval_block(code, true);
  } catch (const Unwind& u) {
    status = u.code;
  }
  if (status != EXIT_NONE) fail();
  stack::reset();
}

// The routine! values go into their fields of gui-console-ctx, each with an empty spec.
void bind_routines() {
  const Cell* ctx = context::symbol_value_cell(symbol::intern("gui-console-ctx"), context::global());
  if (!ctx || !ctx->is(TYPE_OBJECT)) return;
  const NodeId node = ctx->object_context();
  for (const gui::backend::RoutineDef& r : kRoutines) {
    Cell value = gui::backend::routine_value(r);
    if (Cell* slot = context::symbol_value_cell(symbol::intern(r.name), node)) *slot = value;
  }
}

}  // namespace

std::span<const boot::LibrarySource> embedded_sources() { return kSources; }
std::span<const std::string_view> load_order() { return kLoadOrder; }

void boot() {
  const bool loading = boot_state.loading;
  boot_state.loading = true;
  for (std::string_view name : kLoadOrder) {
    for (const boot::LibrarySource& s : kSources)
      if (s.name == name) evaluate(s.text);
  }
  bind_routines();
  boot_state.loading = loading;
}

}  // namespace zem::console
