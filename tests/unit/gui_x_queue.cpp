// A backlog of X events under a real X server (an Xvfb of the test's own): once the loop has
// taken it, Xlib holds none of the records it queued the backlog in. Kept, they pinned tens of
// megabytes after a key flood the console could not keep up with.
#include <gtest/gtest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstddef>

#include "gui/backend/input/loop.h"
#include "tests/unit/gui_display.h"

// Last: Xlib's internal header defines min and max as macros.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace zem::gui::backend::loop {
namespace {

zem::test::PrivateDisplay g_backlog_display;

size_t spare_records(Display* x) {
  size_t n = 0;
  for (_XQEvent* q = x->qfree; q != nullptr; q = q->next) n++;
  return n;
}

// Queues `count` client messages to the window in Xlib without reading any of them.
void queue_backlog(Display* x, Window window, int count) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(x, "ZEM_TEST_BACKLOG", False);
  e.xclient.format = 32;
  for (int i = 0; i < count; i++) XSendEvent(x, window, False, NoEventMask, &e);
  XSync(x, False);
}

TEST(GuiXQueue, ABacklogTakenByTheLoopLeavesNoSpareRecords) {
  if (!g_backlog_display.start() || !gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no X server (Xvfb) here";
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_realize(window);
  Display* x = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  const Window xid = gdk_x11_window_get_xid(gtk_widget_get_window(window));

  // Ordinary input: its few records are kept for the next events.
  queue_backlog(x, xid, 50);
  while (do_events(true)) {
  }
  EXPECT_EQ(XQLength(x), 0);
  EXPECT_GE(spare_records(x), 50u);

  queue_backlog(x, xid, 5000);
  ASSERT_GE(XQLength(x), 5000);
  while (do_events(true)) {
  }
  EXPECT_EQ(XQLength(x), 0);
  EXPECT_EQ(spare_records(x), 0u);

  // The next events are queued as before.
  queue_backlog(x, xid, 10);
  EXPECT_EQ(XQLength(x), 10);
  while (do_events(true)) {
  }
  EXPECT_EQ(XQLength(x), 0);
  gtk_widget_destroy(window);
}

}  // namespace
}  // namespace zem::gui::backend::loop
