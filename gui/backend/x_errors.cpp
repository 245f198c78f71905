// X errors reported instead of ending the process (see x_errors.h).
#include "gui/backend/x_errors.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <string>

#include "datatypes/stack.h"
#include "datatypes/string_storage.h"
#include "gui/backend/input/loop.h"
#include "services/output.h"

// Last: Xlib's internal header defines min and max as macros.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace zem::gui::backend::x_errors {

namespace {

using WireToError = Bool (*)(Display*, XErrorEvent*, xError*);

GdkDisplay* trapped = nullptr;  // the display whose lasting trap is open
WireToError chained[256] = {};  // the hooks found in place, called first
guint report_source = 0;
XErrorEvent last{};          // the last error seen, taken by one of GTK's traps or not
std::string last_reported;   // a request refused at every frame is reported once

void print_line(const std::string& text) {
  Cell* saved_top = stack::top();
  Cell s = *stack::push_value(str::make_from_utf8(text));
  stdio::print_formed(&s, text.data(), text.size(), 1, true);
  stack_state.top = saved_top;
}

gboolean report(gpointer) {
  report_source = 0;
  // Only the lasting trap is open here: GTK's own traps open and close within one call.
  const int code = gdk_x11_display_error_trap_pop(trapped);
  gdk_x11_display_error_trap_push(trapped);
  if (code == 0) return G_SOURCE_REMOVE;
  char name[160] = {};
  XGetErrorText(GDK_DISPLAY_XDISPLAY(trapped), code, name, sizeof name - 1);
  std::string text = std::string("*** View Error: the X server refused a request: ") + name;
  if (last.error_code == code)
    text += ", request " + std::to_string(last.request_code) + "." + std::to_string(last.minor_code);
  if (text == last_reported) return G_SOURCE_REMOVE;
  last_reported = text;
  loop::guarded([&] { print_line(text); });
  return G_SOURCE_REMOVE;
}

// Sees the error on its way to GDK's handler; nothing here may talk to the server.
Bool on_error(Display* display, XErrorEvent* error, xError* wire) {
  const WireToError next = chained[error->error_code];
  if (next && !next(display, error, wire)) return False;
  last = *error;
  if (report_source == 0) report_source = g_idle_add_full(G_PRIORITY_DEFAULT, &report, nullptr, nullptr);
  return True;
}

}  // namespace

void install() {
  if (trapped) return;
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return;
  trapped = display;
  gdk_x11_display_error_trap_push(display);
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  for (int code = 1; code < 256; code++) chained[code] = XESetWireToError(x, code, &on_error);
}

}  // namespace zem::gui::backend::x_errors
