// The exception firewall: every callback that GTK, GLib or GStreamer calls (signals, timeouts,
// idles, the event handler) runs its body through `firewall`. No C++ exception, std::bad_alloc
// included, and no Zem non-local exit crosses a C frame: what the body lets out is printed through
// the runtime's output and the callback answers its fallback.
//
//   g_signal_connect(w, "destroy", G_CALLBACK(+[](GtkWidget* w, gpointer) {
//     firewall([&] { on_destroy(w); });
//   }), nullptr);
#pragma once

#include <exception>
#include <new>
#include <type_traits>

#include "runtime/error.h"

namespace zem::gui::backend {

// Reports what escaped a callback: a Zem exit (its "*** " message; the pending exit is cleared),
// an out-of-memory, or another C++ exception.
void report_escaped_exit(uint32_t code) noexcept;
void report_escaped_exception(const char* what) noexcept;

// Callback bodies on this thread's stack now: 0 while only our own code runs, outside every GTK,
// GLib and GStreamer callback.
inline thread_local int g_callback_depth = 0;

// Runs body(); answers its result, or `fallback` when anything escaped it.
template <class Body, class R = std::invoke_result_t<Body>>
R firewall(Body&& body, R fallback) noexcept {
  struct Depth {
    Depth() noexcept { ++g_callback_depth; }
    ~Depth() { --g_callback_depth; }
  } depth;
  try {
    return body();
  } catch (const Unwind& u) {
    report_escaped_exit(u.code);
  } catch (const std::bad_alloc&) {
    report_escaped_exception("not enough memory");
  } catch (const std::exception& e) {
    report_escaped_exception(e.what());
  } catch (...) {
    report_escaped_exception("unknown exception");
  }
  return fallback;
}

// The same for a body without a result.
template <class Body>
void firewall(Body&& body) noexcept {
  firewall([&] {
    body();
    return 0;
  }, 0);
}

}  // namespace zem::gui::backend
