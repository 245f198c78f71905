// Screens: the monitors the engine makes its screen faces from, through a provider that is GDK's
// monitors in the program and a fixed table in tests (Xvfb shows one monitor at one scale).
//
// A screen spec is the block [offset size scale handle]: offset the monitor's top-left (pair!),
// size its width x height in device pixels (pair!: the geometry GDK gives times the monitor's
// scale), scale (float!) and the monitor (handle! of class monitor, the same handle for the same
// monitor every time). GDK's scales are whole numbers; a test provider may give any.
//
// GUI thread only.
#pragma once

#include <gdk/gdk.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/cell.h"

namespace zem::gui::backend::screen {

struct Monitor {
  int32_t x, y, width, height;  // geometry in GDK's application pixels
  double scale;
  GdkMonitor* monitor;  // null for a monitor of a test table
  uintptr_t key;        // names the monitor among the provider's: the same monitor, the same key
};

class Provider {
 public:
  virtual ~Provider() = default;
  // Every monitor, in the platform's order.
  virtual std::vector<Monitor> monitors() = 0;
  // The position of the index of the monitor under the pointer in `monitors()`, else of the
  // primary one; -1 when there are no monitors.
  virtual int32_t current() = 0;
};

// The provider in use: GDK's unless a test set another. `set_provider(nullptr)` restores GDK's.
Provider& provider();
void set_provider(std::unique_ptr<Provider> p);

// A provider of a fixed table: monitors given by geometry and DPI (scale DPI / 96); the current one
// is the first that holds the point given, else the first.
std::unique_ptr<Provider> table_provider(std::vector<Monitor> monitors, int32_t pointer_x, int32_t pointer_y);

// The handle! of a monitor.
Cell monitor_handle(const Monitor& m);

// gui/OS-fetch-all-screens: a new block of one screen spec per monitor.
Cell fetch_all_screens();
// gui/OS-get-current-screen: the handle of the monitor under the pointer (else the primary), or
// the null handle when there is none.
Cell current_screen();
// gui/get-screen-size: the size of the whole screen, the box around every monitor: each from its
// offset, as wide and high as its device pixels.
Cell screen_size();

}  // namespace zem::gui::backend::screen
