// The X clipboard (the CLIPBOARD selection) behind read-clipboard and write-clipboard: the
// platform side of services/clipboard.h on GtkClipboard.
//
// A request waits for the owner at most kWaitMs in a nested GLib loop under a loop::NativeWait, so
// typed keys and face timers reach the language only after the read. No owner window is needed:
// GTK owns the selection for the process. What the process owns at exit is handed to a clipboard
// manager when one runs (gtk_clipboard_store); without one the content ends with the process, as
// X selections do.
#pragma once

namespace zem::gui::backend::clipboard {

constexpr int kWaitMs = 2000;

// Installs the platform side (once, at the GUI stage of start-up). Without a display every call
// answers false.
void install();

}  // namespace zem::gui::backend::clipboard
