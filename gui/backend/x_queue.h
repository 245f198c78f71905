// Xlib's event queue after a backlog. Xlib keeps the record of every event it has queued on a
// free list for the life of the connection. After a burst of input that came faster than the
// handlers took it (a key flood while the console lays out a long line), the records of that
// backlog stay allocated for good, and they pin the heap pages around them where the events' own
// data was freed: tens of megabytes after a few minutes of flooding. Once the queue is empty again,
// the spare records are freed, and the loop gives the free heap pages back to the system.
//
// Rules for callers: GUI thread only (the one that reads the X connection), after GTK started.
#pragma once

namespace zem::gui::backend::x_queue {

// True when the queue is empty and Xlib keeps the records of a backlog: asked while the loop is
// idle, it walks at most a backlog's worth of them.
bool release_due();
// Frees Xlib's spare queue records.
void release();

}  // namespace zem::gui::backend::x_queue
