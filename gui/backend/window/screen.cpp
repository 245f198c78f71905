// Screens through a provider: GDK's monitors or a test's table (see screen.h).
#include "gui/backend/window/screen.h"

#include <algorithm>
#include <climits>

#include "datatypes/block.h"
#include "datatypes/float.h"
#include "datatypes/handle.h"
#include "datatypes/pair.h"
#include "gui/backend/window/handles.h"

namespace zem::gui::backend::screen {

namespace {

// Reads GDK's default display afresh at each call; with no display it answers no monitors, and
// current() answers -1.
class GdkProvider final : public Provider {
 public:
  // One Monitor per GDK monitor index, skipping null ones; the key is the GdkMonitor's address, so
  // the same monitor object keeps its key, and the scale is GDK's whole-number factor.
  std::vector<Monitor> monitors() override {
    std::vector<Monitor> out;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return out;
    const int n = gdk_display_get_n_monitors(display);
    for (int i = 0; i < n; ++i) {
      GdkMonitor* m = gdk_display_get_monitor(display, i);
      if (!m) continue;
      GdkRectangle g;
      gdk_monitor_get_geometry(m, &g);
      out.push_back(Monitor{g.x, g.y, g.width, g.height,
                            static_cast<double>(gdk_monitor_get_scale_factor(m)), m,
                            reinterpret_cast<uintptr_t>(m)});
    }
    return out;
  }

  // The monitor under the default seat's pointer, else the primary, is found by a linear scan of
  // display order; when neither matches any index, the first monitor (0) stands in if there is
  // one.
  int32_t current() override {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return -1;
    GdkMonitor* at = nullptr;
    if (GdkSeat* seat = gdk_display_get_default_seat(display)) {
      if (GdkDevice* pointer = gdk_seat_get_pointer(seat)) {
        int x = 0, y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        at = gdk_display_get_monitor_at_point(display, x, y);
      }
    }
    if (!at) at = gdk_display_get_primary_monitor(display);
    const int n = gdk_display_get_n_monitors(display);
    for (int i = 0; i < n; ++i)
      if (gdk_display_get_monitor(display, i) == at) return i;
    return n > 0 ? 0 : -1;
  }
};

class TableProvider final : public Provider {
 public:
  TableProvider(std::vector<Monitor> monitors, int32_t x, int32_t y)
      : monitors_(std::move(monitors)), x_(x), y_(y) {}
  std::vector<Monitor> monitors() override { return monitors_; }
  int32_t current() override {
    for (size_t i = 0; i < monitors_.size(); ++i) {
      const Monitor& m = monitors_[i];
      // Rectangles are half-open: a monitor at x 0 and 1920 wide holds x 1919 but not 1920, so a
      // pointer at (1920, 0) goes to a monitor starting at 1920, else to monitor 0.
      if (x_ >= m.x && y_ >= m.y && x_ < m.x + m.width && y_ < m.y + m.height)
        return static_cast<int32_t>(i);
    }
    return monitors_.empty() ? -1 : 0;
  }

 private:
  std::vector<Monitor> monitors_;
  int32_t x_, y_;
};

// Empty until provider() first runs; set_provider(nullptr) empties it again, so the next call
// makes a fresh GdkProvider.
std::unique_ptr<Provider> g_provider;

// Handle indices of a test table's monitors, by key: the same monitor keeps its handle.
struct TableHandle {
  uintptr_t key;
  uint32_t index;
};
std::vector<TableHandle> g_table_handles;

// NaN fails the first test and gives INT32_MIN; 3e9 gives INT32_MAX.
int32_t saturate(double v) {
  if (!(v >= INT32_MIN)) return INT32_MIN;
  if (v > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(v);
}

}  // namespace

Provider& provider() {
  if (!g_provider) g_provider = std::make_unique<GdkProvider>();
  return *g_provider;
}

void set_provider(std::unique_ptr<Provider> p) { g_provider = std::move(p); }

std::unique_ptr<Provider> table_provider(std::vector<Monitor> monitors, int32_t pointer_x, int32_t pointer_y) {
  return std::make_unique<TableProvider>(std::move(monitors), pointer_x, pointer_y);
}

// A GDK monitor takes the backend's own handle; a table monitor reuses its stored index while that
// handle is still of kind monitor, else its stale entries are dropped and a new handle is added.
Cell monitor_handle(const Monitor& m) {
  if (m.monitor) return backend::monitor_handle(m.monitor);
  for (const TableHandle& t : g_table_handles)
    if (t.key == m.key && handle::kind_of(t.index) == handle::KIND_MONITOR) return handle::make(t.index, handle::KIND_MONITOR);
  std::erase_if(g_table_handles, [&](const TableHandle& t) { return t.key == m.key; });
  const uint32_t index = handle::add(m.key, handle::KIND_MONITOR);
  g_table_handles.push_back({m.key, index});
  return handle::make(index, handle::KIND_MONITOR);
}

Cell fetch_all_screens() {
  const std::vector<Monitor> monitors = provider().monitors();
  Cell specs = block::make(static_cast<uint32_t>(monitors.size()));
  for (const Monitor& m : monitors) {
    Cell spec = block::make(4);
    block::append_cell(spec, pair::make(m.x, m.y));
    // Only the size is scaled: 1920x1080 at scale 2 gives 3840x2160, while the offset stays in
    // GDK's pixels.
    block::append_cell(spec, pair::make(saturate(m.width * m.scale), saturate(m.height * m.scale)));
    block::append_cell(spec, make_float(m.scale));
    block::append_cell(spec, monitor_handle(m));
    block::append_cell(specs, spec);
  }
  return specs;
}

Cell current_screen() {
  Provider& p = provider();
  const int32_t at = p.current();
  const std::vector<Monitor> monitors = p.monitors();
  // monitors() is fetched after current(), so the index is checked against the list actually
  // fetched before it is used.
  if (at < 0 || static_cast<size_t>(at) >= monitors.size()) return backend::null_handle();
  return monitor_handle(monitors[static_cast<size_t>(at)]);
}

Cell screen_size() {
  const std::vector<Monitor> monitors = provider().monitors();
  if (monitors.empty()) return pair::make(0, 0);
  // The box starts inverted so the first monitor sets it; monitors at (0,0) 1920x1080 scale 1 and
  // (1920,0) 1280x1024 scale 2 give right 4480 and bottom 2048, so 4480x2048.
  double left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
  for (const Monitor& m : monitors) {
    left = std::min(left, static_cast<double>(m.x));
    top = std::min(top, static_cast<double>(m.y));
    right = std::max(right, m.x + m.width * m.scale);
    bottom = std::max(bottom, m.y + m.height * m.scale);
  }
  return pair::make(saturate(right - left), saturate(bottom - top));
}

}  // namespace zem::gui::backend::screen
