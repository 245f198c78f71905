// The event layer of the back end: the one event record, `event/make-event` (a translated message
// becomes an event and goes to `system/view/awake` under a guard nothing escapes), the key state it
// keeps, and the platform fields of event! values.
//
// A platform event value's message word is the serial of a record on a small stack of translated
// messages: each make-event pushes a copy of its message and pops it when awake returns. A value
// kept after its event was handled names no record any more, and its message fields read none.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <string>

#include "gui/backend/input/loop.h"
#include "runtime/cell.h"

namespace zem::gui::backend::events {

// Fills the event record from the message, calls `system/view/awake` with a copy of it and
// answers 0 when awake answered the word `stop`, 1 otherwise (also after an error, throw, break,
// return, exit or halt in awake, which never get further). The argument and call stacks are left
// as they were; tracing is off while awake runs and restored after.
int make_event(loop::Message* msg, uint32_t argument, uint32_t code);

// The event whose code runs now, the innermost one being handled: its window's toplevel (null
// when no event is handled or its window is gone) and the depth of the call stack where its
// handling began (0 when none is handled). Code below that depth waits in the loop that dispatched
// the event; only the code above it may be halfway through changing a window.
struct Handling {
  GtkWidget* top;
  uint32_t frames;
};
Handling innermost_handling();

// The virtual key of the key being translated after left/right resolution, or -1 when the key is
// reported as a character.
int32_t current_key();
void set_current_key(int32_t key);

// The key model as the input pre-filter asks it: a key event's virtual key and what it types.
uint32_t virtual_key(const GdkEventKey& key);
std::u32string characters(const GdkEventKey& key);

// Installs the event layer: the pre-filter's entries, the platform fields of event! values and
// the routines `event?` and `find-flag?`. Once, at the GUI stage of start-up.
void install();

}  // namespace zem::gui::backend::events
