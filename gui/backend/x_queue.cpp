// Xlib's spare queue records freed after a backlog (see x_queue.h).
#include "gui/backend/x_queue.h"

#include <gdk/gdkx.h>

#include <cstddef>

// Last: Xlib's internal header defines min and max as macros.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace zem::gui::backend::x_queue {

namespace {

// A backlog worth freeing: about 200 bytes of record an event, and several times that of heap
// held around them. Fewer spare records come and go with ordinary input and are reused.
constexpr size_t kBacklog = 1024;

Display* x_display() {
  GdkDisplay* display = gdk_display_get_default();
  return display != nullptr && GDK_IS_X11_DISPLAY(display) ? GDK_DISPLAY_XDISPLAY(display) : nullptr;
}

}  // namespace

bool release_due() {
  Display* x = x_display();
  if (x == nullptr || XQLength(x) != 0) return false;
  size_t spare = 0;
  for (const _XQEvent* q = x->qfree; q != nullptr && spare < kBacklog; q = q->next) spare++;
  return spare == kBacklog;
}

void release() {
  Display* x = x_display();
  if (x == nullptr) return;
  XLockDisplay(x);
  _XQEvent* spare = x->qfree;
  x->qfree = nullptr;
  XUnlockDisplay(x);
  while (spare != nullptr) {
    _XQEvent* next = spare->next;
    Xfree(spare);
    spare = next;
  }
}

}  // namespace zem::gui::backend::x_queue
