// The GUI stage of start-up: after the library has built the global environment, the back end's
// routines are bound and the GUI engine's Zem sources are loaded.
#pragma once

namespace zem::gui {

// Runs once, after boot::build_environment() and before any script: binds the back end's routines,
// then loads the engine's sources in their fixed order. Needs no display: the back end itself
// starts when `system/view/platform/init` runs.
void boot();

// Work of the GUI stage that needs nothing of the runtime, started on a thread before the runtime
// starts so that it runs meanwhile: fontconfig reads its configuration and font caches, GTK opens
// the display and parses its theme. Optional; the GUI stage does the same work itself when this did
// not run.
void prepare();

}  // namespace zem::gui
