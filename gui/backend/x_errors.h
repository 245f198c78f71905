// X errors: a request the X server refuses is reported as a line of output, never the end of the
// process. GDK ends a process on an X error that none of GTK's error traps takes; a trap pushed at
// start and left open takes every such error instead. A hook on Xlib's wire-to-error conversion
// (which leaves GDK's error handler in place) sees each error come in, and the lasting trap is
// read and renewed when the loop is next idle.
//
// Rules for callers: install once, on the GUI thread, right after GTK started. GDK's own traps
// keep working: the innermost trap covering a request takes its error.
#pragma once

namespace zem::gui::backend::x_errors {

void install();

}  // namespace zem::gui::backend::x_errors
