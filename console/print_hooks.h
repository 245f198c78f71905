// The console's print hooks: everything the program prints goes to the terminal's `vprint`.
//
// `add-gui-print` registers one hook on each output hook list. The value hook receives what `print`
// and `prin` form; the byte hook receives the low-level writer's UTF-8 text (which the writer has
// already sent to the standard output). Both may run anywhere output is produced: inside actors,
// nested event loops, the terminal's own painting and `vprint` itself.
#pragma once

#include <cstdint>

#include "runtime/cell.h"

namespace zem::console {

// Call frames and argument cells that must be left for a print to reach the terminal; with fewer,
// printing raises the internal stack-overflow error instead.
constexpr uint32_t kPrintFramesNeeded = 60;
constexpr uint32_t kPrintCellsNeeded = 80;
// And machine stack above the margin the overflow keeps: vprint's calls and the redraw it may force
// (a sanitized build's frames need over 120 KB of it).
constexpr uintptr_t kPrintMachineBytesNeeded = 1u << 20;

// The routine `gui-console-ctx/add-gui-print`: makes `gui-console-buffer` and adds both hooks.
// Once per process; a later call changes nothing.
const Cell* add_gui_print(Cell* args, uint32_t count);

// zem-print-gui: the string value printed, line_feed 1 for print and 0 for prin.
void print_value(const Cell* value, int32_t line_feed);
// rs-print-gui: UTF-8 bytes (length < 0: up to the first NUL), decoded with U+FFFD in place of
// invalid sequences.
void print_bytes(const char* text, int32_t length, int32_t line_feed);

// The string the byte hook decodes into (unset until add-gui-print), reused by every call.
const Cell& console_buffer();

}  // namespace zem::console
