// The console's start-up stage: its Zem sources and its routines.
#pragma once

#include <span>
#include <string_view>

#include "library/boot.h"

namespace zem::console {

// Runs once, after gui::boot(): registers the console's routines in the routine registry, then
// evaluates the console's embedded sources in their fixed order, which builds `gui-console-ctx`
// (its functions carry the library-function flag), and binds the routines into it. A source that
// fails ends the process with its "*** " message on stderr, as a failing library source does.
void boot();

// Scans the console's sources ahead of boot (see boot::prescan).
void prescan();

// Opens the console window and runs the read-eval loop: returns when the loop returns (a script
// ran without the console staying), ends the process on `quit`. An error that escapes the console
// ends the process with its "*** " message on stderr.
void launch();

// Evaluates one console source as boot does: an error, throw or syntax fault in it ends the process
// with its "*** " message on stderr.
void evaluate_source(std::string_view text);

// Every embedded source, by file name, and the file names in load order.
std::span<const boot::LibrarySource> embedded_sources();
std::span<const std::string_view> load_order();

}  // namespace zem::console
