// GTK start-up for the back end: X11 only, no accessibility bridge, numbers kept in the "C" locale,
// and GTK touched only on the runtime's thread (the one platform::run_on_stack made) once started;
// before that, open_gtk_early may open it on a thread of its own that start_gtk joins.
#pragma once

namespace zem::gui::backend {

// Starts GTK once; later calls answer the first result. False when no X display can be opened
// (DISPLAY unset or the server unreachable): nothing of GTK may be used then. Called on the
// runtime's thread (the big-stack thread every program's main() starts), whose event loop then
// runs every callback.
bool start_gtk();

// Opens GTK and parses its theme on a thread of its own, while the runtime boots; the first
// start_gtk waits for it and takes its result. Called once, before the runtime starts and before
// anything else of GTK.
void open_gtk_early();

// GTK was started (start_gtk answered true).
bool gtk_started();

}  // namespace zem::gui::backend
