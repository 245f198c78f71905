// What the window modules share: the record of the widgets make-view made for a face, the face
// link as they use it, and the wiring of the window faces' signals.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <string>

#include "gui/backend/window/window.h"
#include "runtime/cell.h"

namespace zem::gui::backend::window {

// The widgets of a face and the state of a window face's geometry, attached to the face widget.
struct View {
  Kind kind = Kind::kNone;
  GtkWidget* canvas = nullptr;     // the face container holding the children
  GtkWidget* box = nullptr;        // window: {menu slot, canvas}
  GtkWidget* menu_slot = nullptr;  // window: the menu bar's place
  GtkWidget* vbar = nullptr;       // scrollable faces
  GtkWidget* hbar = nullptr;
  bool layered = false;

  // Window faces: the client geometry last reported to the face (device pixels).
  bool placed = false;  // the window was mapped: changes from here on are reported
  int x = 0, y = 0, width = 0, height = 0;
  // Geometry the back end asked for and not yet seen in a configure.
  bool move_asked = false, resize_asked = false;
  // An interactive size-move: its last step (`moving` or `resizing`) and the source that ends it.
  uint32_t last_step = 0;
  guint settle_source = 0;
  bool iconified = false;
  // A maximize or restore whose event waits for the geometry it brings to settle, the geometry
  // before it, and the source that sends it.
  uint32_t pending_state = 0;
  struct {
    int x, y, width, height;
    bool iconified;
  } state_from{};
  // The geometry the window had before it was maximized, where a restore brings it back.
  struct {
    int x, y, width, height;
    bool known;
  } normal{};
  gint64 state_since = 0;  // when the pending state's notice came (monotonic microseconds)
  guint state_source = 0;
};

void attach_view(GtkWidget* face_widget, View* view);
View* view_of(GtkWidget* face_widget);

// A window face's client size as the display takes it: from 1x1 to the screen's (root window's)
// size. A larger window could not be shown whole, and the server would paint it whole, gigabytes
// at X11's limit of 32767.
void fit_client_size(int& width, int& height);

namespace events {
// The signals of a window face's GtkWindow: configure, window-state, focus, delete, destroy.
void connect_window(GtkWidget* window);
// change-value of a scrollable face's bars: `scroll` events; the bars never move by themselves.
void connect_scrollbars(GtkWidget* face_widget, GtkWidget* vbar, GtkWidget* hbar);
// Screen and theme changes reach every window face (once per process).
void connect_display();
}  // namespace events

}  // namespace zem::gui::backend::window
