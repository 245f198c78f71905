// The exception firewall's reports (see firewall.h).
#include "gui/backend/input/firewall.h"

#include <string>

#include "datatypes/stack.h"
#include "services/output.h"

namespace zem::gui::backend {

void report_escaped_exit(uint32_t code) noexcept {
  try {
    // The stacks are already cut back to the catcher's frame (or emptied): only the payload is
    // left, in the pending-exit record.
    if (pending_exit().code == EXIT_NONE) pending_exit().code = code;
    std::string text = stack::uncaught_message();
    clear_pending_exit();
    text += '\n';
    stdio::print_cstr(text.c_str());
  } catch (...) {
    clear_pending_exit();
  }
}

void report_escaped_exception(const char* what) noexcept {
  try {
    std::string text = "*** Internal Error: ";
    text += what;
    text += " (in a GUI callback)\n";
    stdio::print_cstr(text.c_str());
  } catch (...) {
  }
}

}  // namespace zem::gui::backend
