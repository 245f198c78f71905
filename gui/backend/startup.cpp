// GTK start-up (see startup.h).
#include "gui/backend/startup.h"

#include <gtk/gtk.h>
#include <sys/syscall.h>

#include <cstdlib>

#include "gui/backend/font.h"
#include "runtime/platform.h"

namespace zem::gui::backend {

namespace {

struct StartState {
  bool tried = false;
  bool started = false;
  long thread = 0;  // kernel id of the thread that started GTK
};
StartState start_state;

long thread_id() { return static_cast<long>(::syscall(SYS_gettid)); }

}  // namespace

bool start_gtk() {
  if (start_state.tried) return start_state.started;
  start_state.tried = true;
  // Wayland and other back ends are never used: geometry, input and window stacking are X11's.
  ::setenv("GDK_BACKEND", "x11", 1);
  // No accessibility bus: it is not used, and looking for it can stall start-up.
  ::setenv("NO_AT_BRIDGE", "1", 1);
  // The system's font names resolve through the alias file before GTK resolves any font.
  font::load_aliases();
  // Nothing here draws through OpenGL: without this GDK loads the GL drivers to pick its visuals, a
  // third of start-up. Read once by gtk_init, so child processes get the environment as it was.
  const bool gl_set = ::getenv("GDK_GL") != nullptr;
  if (!gl_set) ::setenv("GDK_GL", "disable", 0);
  start_state.started = gtk_init_check(nullptr, nullptr);
  if (!gl_set) ::unsetenv("GDK_GL");
  // gtk_init calls setlocale(LC_ALL, ""): numbers are formed and read in the "C" locale only.
  platform::pin_numeric_locale();
  if (start_state.started) start_state.thread = thread_id();
  return start_state.started;
}

bool gtk_started() { return start_state.started; }

bool on_gui_thread() { return !start_state.started || thread_id() == start_state.thread; }

}  // namespace zem::gui::backend
