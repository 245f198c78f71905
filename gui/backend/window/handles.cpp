// handle! values of windows, monitors and the null handle (see handles.h).
#include "gui/backend/window/handles.h"

#include <vector>

#include "datatypes/handle.h"
#include "gui/backend/input/firewall.h"
#include "gui/backend/window/window_slots.h"

namespace zem::gui::backend {

namespace {

// Each GdkMonitor seen gets one entry holding the handle index it was given; lookups scan this
// list in order, so a monitor keeps its index until the display reports it removed.
struct MonitorEntry {
  GdkMonitor* monitor;
  uint32_t index;
};
std::vector<MonitorEntry> monitors;

// Releases the removed monitor's handle index and drops its entry; it stops at the first match, as
// monitor_index adds each monitor once.
void on_monitor_removed(GdkDisplay*, GdkMonitor* monitor, gpointer) {
  firewall([&] {
    for (size_t i = 0; i < monitors.size(); ++i) {
      if (monitors[i].monitor != monitor) continue;
      handle::release(monitors[i].index);
      monitors.erase(monitors.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  });
}

}  // namespace

// Index 0 stands for no handle: it is returned for null or destroyed widgets, and a stored 0 means
// none was made yet, so the first call adds the widget to the handle table and later calls return
// that same index.
uint32_t window_index(GtkWidget* widget) {
  if (!widget) return 0;
  WindowSlots& s = slots_of(widget);
  if (s.destroyed) return 0;
  if (s.handle_index == 0) s.handle_index = handle::add(reinterpret_cast<uintptr_t>(widget), handle::KIND_WINDOW);
  return s.handle_index;
}

Cell window_handle(GtkWidget* widget) {
  return widget ? handle::make(window_index(widget), handle::KIND_WINDOW) : null_handle();
}

GtkWidget* widget_of(uint32_t index) {
  // An index of another kind gives null before the table is asked, so a monitor's index never
  // comes back as a widget.
  if (handle::kind_of(index) != handle::KIND_WINDOW) return nullptr;
  return reinterpret_cast<GtkWidget*>(handle::resolve(index));
}

GtkWidget* widget_of(const Cell& h) {
  if (!h.is(TYPE_HANDLE) || h.handle_kind() != handle::KIND_WINDOW) return nullptr;
  return widget_of(h.handle_index());
}

uint32_t monitor_index(GdkMonitor* monitor) {
  if (!monitor) return 0;
  for (const MonitorEntry& e : monitors)
    if (e.monitor == monitor) return e.index;
  if (monitors.empty()) {
    // A monitor that goes away releases its index; the display's signal is connected once.
    g_signal_connect(gdk_monitor_get_display(monitor), "monitor-removed", G_CALLBACK(on_monitor_removed),
                     nullptr);
  }
  uint32_t index = handle::add(reinterpret_cast<uintptr_t>(monitor), handle::KIND_MONITOR);
  monitors.push_back({monitor, index});
  return index;
}

Cell monitor_handle(GdkMonitor* monitor) {
  return monitor ? handle::make(monitor_index(monitor), handle::KIND_MONITOR) : null_handle();
}

Cell null_handle() { return handle::null_handle(); }

}  // namespace zem::gui::backend
