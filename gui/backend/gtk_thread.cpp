// GTK start-up (see gtk_thread.h).
#include "gui/backend/gtk_thread.h"

#include <gtk/gtk.h>

#include <clocale>
#include <cstdlib>
#include <thread>

#include "gui/backend/x_errors.h"
#include "gui/text/font.h"
#include "runtime/platform.h"

namespace zem::gui::backend {

namespace {

struct StartState {
  bool tried = false;
  bool started = false;
};
StartState start_state;

// GTK opened on a thread of its own while the runtime boots (see open_gtk_early). Never destroyed,
// like the font reader: a process that ends first must not end on a joinable std::thread.
struct EarlyOpen {
  bool gl_set = false;
  bool started = false;
  std::thread thread;
};
EarlyOpen* early_open = nullptr;

// What gtk_init must find in the environment. Answers whether GDK_GL was the user's own.
bool set_gtk_environment() {
  // Wayland and other back ends are never used: geometry, input and window stacking are X11's.
  ::setenv("GDK_BACKEND", "x11", 1);
  // No accessibility bus: it is not used, and looking for it can stall start-up.
  ::setenv("NO_AT_BRIDGE", "1", 1);
  // Nothing here draws through OpenGL: without this GDK loads the GL drivers to pick its visuals, a
  // third of start-up. Read once by gtk_init, so child processes get the environment as it was.
  const bool gl_set = ::getenv("GDK_GL") != nullptr;
  if (!gl_set) ::setenv("GDK_GL", "disable", 0);
  return gl_set;
}

}  // namespace

void open_gtk_early() {
  if (start_state.tried || early_open) return;
  // The locale gtk_init would set, set here: switched from GTK's thread it would change under the
  // runtime's thread while that reads numbers.
  std::setlocale(LC_ALL, "");
  platform::pin_numeric_locale();
  gtk_disable_setlocale();
  early_open = new EarlyOpen;
  early_open->gl_set = set_gtk_environment();
  early_open->thread = std::thread([] {
    early_open->started = gtk_init_check(nullptr, nullptr);
    // Settings first asked for parse the theme: the longest step of GTK's start.
    if (early_open->started) gtk_settings_get_default();
  });
}

bool start_gtk() {
  if (start_state.tried) return start_state.started;
  start_state.tried = true;
  bool gl_set = false;
  if (early_open) {
    // Pango's default font map belongs to the thread that asks for it, so the aliases go in here,
    // while GTK's thread still parses its theme: nothing on that thread lays text out.
    font::load_aliases();
    early_open->thread.join();
    gl_set = early_open->gl_set;
    start_state.started = early_open->started;
  } else {
    gl_set = set_gtk_environment();
    // The system's font names resolve through the alias file before GTK resolves any font.
    font::load_aliases();
    start_state.started = gtk_init_check(nullptr, nullptr);
  }
  if (!gl_set) ::unsetenv("GDK_GL");
  // gtk_init calls setlocale(LC_ALL, ""): numbers are formed and read in the "C" locale only.
  platform::pin_numeric_locale();
  if (start_state.started) x_errors::install();
  return start_state.started;
}

bool gtk_started() { return start_state.started; }

}  // namespace zem::gui::backend
