// handle! values of the back end's platform objects: windows (GtkWidget), monitors (GdkMonitor)
// and the null handle. A handle holds an index into the runtime's handle table plus a generation
// (datatypes/handle.h), so a handle kept after its widget died never reaches a newer widget.
//
// A widget gets its index on first use and keeps it until GTK destroys it; the index is released
// on "destroy". The same GdkMonitor always answers the same index: screens compare by handle.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>

#include "runtime/cell.h"

namespace zem::gui::backend {

// The widget's handle index (made on first use; released when the widget is destroyed).
uint32_t window_index(GtkWidget* widget);
// A handle! cell of the widget's index (window class); the null handle for null.
Cell window_handle(GtkWidget* widget);
// The live widget a window index names; null for 0, a released or stale index or another class.
GtkWidget* widget_of(uint32_t index);
// The widget a handle! cell names (window class only); null for anything else.
GtkWidget* widget_of(const Cell& handle);

// The monitor's handle index, the same for the life of the monitor.
uint32_t monitor_index(GdkMonitor* monitor);
Cell monitor_handle(GdkMonitor* monitor);

// The null handle (class none, index 0).
Cell null_handle();

}  // namespace zem::gui::backend
