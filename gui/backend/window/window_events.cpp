// The events of window faces: geometry, window state, focus, close and scroll bars, and the
// display's and theme's changes (see window.h for the size-move approximation).
#include <algorithm>
#include <cmath>

#include "datatypes/pair.h"
#include "datatypes/point.h"
#include "datatypes/unset_none_logic.h"
#include "gui/backend/window/container.h"
#include "gui/backend/input/events.h"
#include "gui/face/facets.h"
#include "gui/backend/input/firewall.h"
#include "gui/backend/init.h"
#include "gui/backend/input/input.h"
#include "gui/backend/input/loop.h"
#include "gui/backend/window/window_faces.h"
#include "gui/backend/window/window_internal.h"
#include "gui/backend/window/window_slots.h"

namespace zem::gui::backend::window {

namespace {

// Event codes and the message numbers their records carry.
enum : uint32_t {
  kFocus = 17, kUnfocus = 18, kClose = 28, kMove = 29, kResize = 30, kMoving = 31, kResizing = 32,
  kTime = 33, kScroll = 35, kMinimize = 36, kMaximize = 37, kRestore = 38,
};
enum : uint32_t {
  kMsgMove = 0x3, kMsgSize = 0x5, kMsgActivate = 0x6, kMsgClose = 0x10, kMsgSizing = 0x214,
  kMsgMoving = 0x216, kMsgHScroll = 0x114, kMsgVScroll = 0x115, kMsgStateChanged = 0x47,
};

// A size-move ends when this long passes without a step and without a pointer button held.
constexpr guint kSettleMs = 150;

// Makes one event for the face window: the record carries the message, the new value packed as
// the message's point, and the request code of a scroll.
int emit(GtkWidget* w, uint32_t code, uint32_t message, int x = 0, int y = 0, uint32_t wparam = 0) {
  if (!has_face(w)) return 1;  // freed: the window is on its way out
  loop::Message msg;
  msg.window = w;
  msg.message = message;
  msg.wparam = wparam;
  msg.x = x;
  msg.y = y;
  return backend::events::make_event(&msg, 0, code);
}

// A window's place and its client size on the screen, device pixels. The place is the window's
// outer corner (its frame's under a window manager), where a move puts it, so that an offset read
// back and set again leaves the window where it is; the size is the client area's, below the menu
// bar.
struct Client {
  int x, y, width, height;
  int frame_width, frame_height;  // the outer frame's size, from the same reading as the place
};

Client client_of(GtkWidget* window, const View&, int width, int height) {
  Client c{0, 0, width, height, width, height};
  if (GdkWindow* gw = gtk_widget_get_window(window)) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(gw, &frame);
    c.x = frame.x;
    c.y = frame.y;
    c.frame_width = frame.width;
    c.frame_height = frame.height;
  }
  c.height = std::max(c.height - menu_height(window), 0);
  return c;
}

// An offset is a point2D!, as make-view and the offset handler make it; a size keeps the type the
// face gave it.
Cell point_value(GtkWidget* w, FaceFacet facet, int x, int y) {
  const float lx = init::px_to_dip(static_cast<float>(x)), ly = init::px_to_dip(static_cast<float>(y));
  const WindowSlots* s = find_slots(w);
  if (facet == FaceFacet::size && s && (s->state & STATE_PAIR_SIZE))
    return pair::make(static_cast<int32_t>(lx), static_cast<int32_t>(ly));
  return point::make2(lx, ly);
}

// Stores the window's place or client size into the face, without notifying the face's change
// handler.
void store(GtkWidget* w, FaceFacet facet, int x, int y) {
  if (Cell* f = facet_of_window(w, facet)) *f = point_value(w, facet, x, y);
  if (facet == FaceFacet::offset) {
    WindowSlots& s = slots_of(w);
    s.origin_x = x;
    s.origin_y = y;
  }
}

bool state_is_block(GtkWidget* w) {
  const Cell* f = facet_of_window(w, FaceFacet::state);
  return f && f->is(TYPE_BLOCK);
}

bool button_held(GtkWidget* w) {
  GdkWindow* gw = gtk_widget_get_window(w);
  GdkDisplay* display = gtk_widget_get_display(w);
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!gw || !pointer) return false;
  GdkModifierType mask{};
  gdk_window_get_device_position(gw, pointer, nullptr, nullptr, &mask);
  return (mask & (GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK)) != 0;
}

gboolean settle(gpointer data) {
  GtkWidget* w = GTK_WIDGET(data);
  return firewall([&]() -> gboolean {
    View* v = view_of(w);
    if (!v) return G_SOURCE_REMOVE;
    if (button_held(w)) return G_SOURCE_CONTINUE;  // the pointer still holds the frame
    v->settle_source = 0;
    const uint32_t step = v->last_step;
    v->last_step = 0;
    if (step == kMoving) emit(w, kMove, kMsgMove, v->x, v->y);
    else if (step == kResizing) emit(w, kResize, kMsgSize, v->width, v->height);
    return G_SOURCE_REMOVE;
  }, static_cast<gboolean>(G_SOURCE_REMOVE));
}

void interactive_step(GtkWidget* w, View& v, uint32_t step) {
  v.last_step = step;
  if (v.settle_source) g_source_remove(v.settle_source);
  v.settle_source = g_timeout_add_full(G_PRIORITY_DEFAULT, kSettleMs, settle, g_object_ref(w), g_object_unref);
  if (step == kMoving) emit(w, kMoving, kMsgMoving, v.x, v.y);
  else emit(w, kResizing, kMsgSizing, v.width, v.height);
}

void moved(GtkWidget* w, View& v) {
  store(w, FaceFacet::offset, v.x, v.y);
  if (v.move_asked) {
    v.move_asked = false;
    emit(w, kMove, kMsgMove, v.x, v.y);
  } else {
    interactive_step(w, v, kMoving);
  }
}

void resized(GtkWidget* w, View& v) {
  store(w, FaceFacet::size, v.width, v.height);
  if (v.resize_asked) {
    v.resize_asked = false;
    emit(w, kResize, kMsgSize, v.width, v.height);
    // The engine's layouts expect a second `resize` once no size-move is under way.
    if (v.last_step == 0 && state_is_block(w)) emit(w, kResize, kMsgSize, v.width, v.height);
  } else {
    interactive_step(w, v, kResizing);
  }
}

Client take_geometry(GtkWidget* w, View& v);

// A maximize or restore is carried out by the window manager in steps (the state notice, then one
// or more configures, a window back from minimized first at the place it was parked at). Its event
// waits until they settle: then the face holds the new size and offset, the event comes, and a
// `move` and a `resize` (twice, as for a maximized size) follow when the place and the size
// changed, as for a change the program asked for.
void state_settled(GtkWidget* w, View& v) {
  const uint32_t code = v.pending_state;
  v.pending_state = 0;
  store(w, FaceFacet::size, v.width, v.height);
  store(w, FaceFacet::offset, v.x, v.y);
  emit(w, code, kMsgStateChanged);
  if (v.x != v.state_from.x || v.y != v.state_from.y) emit(w, kMove, kMsgMove, v.x, v.y);
  if (v.width != v.state_from.width || v.height != v.state_from.height) {
    emit(w, kResize, kMsgSize, v.width, v.height);
    if (state_is_block(w)) emit(w, kResize, kMsgSize, v.width, v.height);
  }
}

// How long a maximize or restore may take to reach its geometry before its event goes with the
// geometry there is: a window manager that keeps a border on maximized windows never gets there.
constexpr gint64 kStateBoundUs = 3 * G_USEC_PER_SEC;

// Whether the window stands where its pending state puts it: a maximized frame fills its
// monitor's work area; a restored window has the geometry it had before the maximize. A quiet
// spell alone is not enough: a loaded window manager can take longer than it between the
// configures of one change, and the frame extents that give the window's place can change with
// no configure at all.
bool at_state_target(GtkWidget* w, const View& v, const Client& now) {
  if (v.pending_state == kMaximize) {
    GdkWindow* gw = gtk_widget_get_window(w);
    GdkDisplay* display = gw ? gdk_window_get_display(gw) : nullptr;
    GdkMonitor* monitor = display ? gdk_display_get_monitor_at_window(display, gw) : nullptr;
    if (!monitor) return true;
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    return now.x == area.x && now.y == area.y && now.frame_width == area.width && now.frame_height == area.height;
  }
  if (v.state_from.iconified || !v.normal.known) return true;
  return v.x == v.normal.x && v.y == v.normal.y && v.width == v.normal.width && v.height == v.normal.height;
}

gboolean on_state_settled(gpointer data) {
  GtkWidget* w = GTK_WIDGET(data);
  return firewall([&]() -> gboolean {
    View* v = view_of(w);
    if (!v) return G_SOURCE_REMOVE;
    // A window back from minimized keeps its place (see on_configure), not the parked frame's.
    const bool waiting = !v->state_from.iconified && !at_state_target(w, *v, take_geometry(w, *v));
    if (waiting && g_get_monotonic_time() - v->state_since < kStateBoundUs) return G_SOURCE_CONTINUE;
    v->state_source = 0;
    state_settled(w, *v);
    return G_SOURCE_REMOVE;
  }, static_cast<gboolean>(G_SOURCE_REMOVE));
}

void wait_for_state(GtkWidget* w, View& v) {
  if (v.state_source) g_source_remove(v.state_source);
  v.state_source = g_timeout_add_full(G_PRIORITY_DEFAULT, kSettleMs, on_state_settled, g_object_ref(w), g_object_unref);
}

gboolean on_configure(GtkWidget* w, GdkEventConfigure* ev, gpointer) {
  firewall([&] {
    View* v = view_of(w);
    if (!v || v->iconified) return;
    const Client c = client_of(w, *v, ev->width, ev->height);
    if (!v->placed) {
      // Until the window is on screen its geometry is the window manager's placement, not a move.
      v->x = c.x;
      v->y = c.y;
      v->width = c.width;
      v->height = c.height;
      return;
    }
    const bool size_changed = c.width != v->width || c.height != v->height;
    const bool moved_now = c.x != v->x || c.y != v->y;
    v->x = c.x;
    v->y = c.y;
    v->width = c.width;
    v->height = c.height;
    if (v->pending_state) {
      // A window back from minimized is where it was, whatever place its parked frame reports.
      if (v->state_from.iconified) {
        v->x = v->state_from.x;
        v->y = v->state_from.y;
      }
      wait_for_state(w, *v);
      return;
    }
    if (size_changed) resized(w, *v);
    if (moved_now) {
      moved(w, *v);
    } else if (v->move_asked && !size_changed) {
      // The window manager answered a move by keeping the window where it was (one asked far off
      // screen): the face's offset goes back to the window's place.
      v->move_asked = false;
      store(w, FaceFacet::offset, v->x, v->y);
    }
  });
  return FALSE;
}

// Takes the window's client geometry as it is now.
Client take_geometry(GtkWidget* w, View& v) {
  int width = v.width, height = v.height;
  if (GdkWindow* gw = gtk_widget_get_window(w)) {
    width = gdk_window_get_width(gw);
    height = gdk_window_get_height(gw);
  }
  const Client c = client_of(w, v, width, height);
  v.x = c.x;
  v.y = c.y;
  v.width = c.width;
  v.height = c.height;
  return c;
}

gboolean on_map(GtkWidget* w, GdkEvent*, gpointer) {
  firewall([&] {
    View* v = view_of(w);
    if (!v || v->placed) return;
    take_geometry(w, *v);
    v->placed = true;
  });
  return FALSE;
}

gboolean on_window_state(GtkWidget* w, GdkEventWindowState* ev, gpointer) {
  firewall([&] {
    View* v = view_of(w);
    if (!v) return;
    const GdkWindowState changed = ev->changed_mask, now = ev->new_window_state;
    if (!(changed & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_MAXIMIZED))) return;
    if (now & GDK_WINDOW_STATE_ICONIFIED) {
      v->iconified = true;
      emit(w, kMinimize, kMsgStateChanged);
      return;
    }
    if (!v->pending_state) {
      v->state_from = {v->x, v->y, v->width, v->height, v->iconified};
      v->state_since = g_get_monotonic_time();
    }
    const bool maximized = (now & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    if (maximized && !v->state_from.iconified)
      v->normal = {v->state_from.x, v->state_from.y, v->state_from.width, v->state_from.height, true};
    v->iconified = false;
    v->pending_state = maximized ? kMaximize : kRestore;
    wait_for_state(w, *v);
  });
  return FALSE;
}

gboolean on_focus_in(GtkWidget* w, GdkEventFocus*, gpointer) {
  firewall([&] {
    emit(w, kFocus, kMsgActivate, 0, 0, 1);
    focus_selected(w);
  });
  return FALSE;
}

gboolean on_focus_out(GtkWidget* w, GdkEventFocus*, gpointer) {
  firewall([&] { emit(w, kUnfocus, kMsgActivate, 0, 0, 0); });
  return FALSE;
}

// The focus goes to no widget (the face that had it hidden or taken out of its pane): the window's
// `selected` names none, as it names the face that has the focus otherwise. A window disabled (a
// modal window over it) drops its focus too, but keeps its `selected`: focused again, it gives the
// keys back to that face.
void on_set_focus(GtkWindow* w, GtkWidget* focus, gpointer) {
  if (focus != nullptr || !gtk_widget_is_sensitive(GTK_WIDGET(w))) return;
  if (Cell* selected = facet_of_window(GTK_WIDGET(w), FaceFacet::selected)) *selected = make_none();
}

// The window stays: the engine destroys it when awake lets the close through; a `stop` ends the
// blocking loop that waits on it.
gboolean on_delete(GtkWidget* w, GdkEvent*, gpointer) {
  firewall([&] {
    if (!has_face(w)) return;
    gtk_widget_grab_focus(w);
    if (emit(w, kClose, kMsgClose) == 0) loop::post_quit();
  });
  return TRUE;
}

void on_destroy(GtkWidget* w, gpointer) {
  firewall([&] {
    View* v = view_of(w);
    if (v && v->settle_source) {
      g_source_remove(v->settle_source);
      v->settle_source = 0;
    }
    if (v && v->state_source) {
      g_source_remove(v->state_source);
      v->state_source = 0;
    }
    loop::forget_window(w);
  });
}

// GtkScrollType to the scroll request codes of the event's key: 0/1 a step, 2/3 a page, 5 the
// thumb, anything else `end`.
uint32_t request_of(GtkScrollType t) {
  switch (t) {
    case GTK_SCROLL_STEP_BACKWARD: case GTK_SCROLL_STEP_UP: case GTK_SCROLL_STEP_LEFT: return 0;
    case GTK_SCROLL_STEP_FORWARD: case GTK_SCROLL_STEP_DOWN: case GTK_SCROLL_STEP_RIGHT: return 1;
    case GTK_SCROLL_PAGE_BACKWARD: case GTK_SCROLL_PAGE_UP: case GTK_SCROLL_PAGE_LEFT: return 2;
    case GTK_SCROLL_PAGE_FORWARD: case GTK_SCROLL_PAGE_DOWN: case GTK_SCROLL_PAGE_RIGHT: return 3;
    case GTK_SCROLL_JUMP: return 5;
    default: return 8;
  }
}

gboolean on_change_value(GtkRange* bar, GtkScrollType type, gdouble value, gpointer data) {
  firewall([&] {
    GtkWidget* face = GTK_WIDGET(data);
    if (!has_face(face)) return;
    const bool vertical = gtk_orientable_get_orientation(GTK_ORIENTABLE(bar)) == GTK_ORIENTATION_VERTICAL;
    // The event's `picked`: the bar's position, or where a dragged thumb is going.
    GtkAdjustment* adj = gtk_range_get_adjustment(bar);
    const double lower = gtk_adjustment_get_lower(adj);
    const double last = std::max(gtk_adjustment_get_upper(adj) - gtk_adjustment_get_page_size(adj), lower);
    const double position = type == GTK_SCROLL_JUMP ? std::clamp(value, lower, last) : gtk_adjustment_get_value(adj);
    loop::Message msg;
    msg.window = face;
    msg.message = vertical ? kMsgVScroll : kMsgHScroll;
    msg.wparam = request_of(type);
    backend::events::make_event(&msg, static_cast<uint32_t>(std::lround(position)), kScroll);
  });
  return TRUE;  // the face's scroller sets the bar's position
}

// ---- Display and theme changes.

void relayout_windows() {
  GList* tops = gtk_window_list_toplevels();
  for (GList* l = tops; l; l = l->next) {
    GtkWidget* w = GTK_WIDGET(l->data);
    if (!has_face(w)) continue;
    gtk_widget_queue_resize(w);
    gtk_widget_queue_draw(w);
  }
  g_list_free(tops);
}

void on_monitors_changed(GdkScreen*, gpointer) {
  firewall([&] {
    faces::refresh_screens();
    relayout_windows();
  });
}

// GDK's whole-number scale of a window changed (it moved to another monitor): GDK scales by
// itself, so the window is only laid out and drawn again.
void on_scale_changed(GObject* window, GParamSpec*, gpointer) {
  firewall([&] {
    gtk_widget_queue_resize(GTK_WIDGET(window));
    gtk_widget_queue_draw(GTK_WIDGET(window));
  });
}

void on_theme_changed(GObject*, GParamSpec*, gpointer) {
  firewall([&] {
    init::publish_fonts();
    relayout_windows();
  });
}

}  // namespace

namespace events {

void connect_window(GtkWidget* w) {
  gtk_widget_add_events(w, GDK_STRUCTURE_MASK | GDK_FOCUS_CHANGE_MASK);
  g_signal_connect(w, "configure-event", G_CALLBACK(on_configure), nullptr);
  g_signal_connect(w, "map-event", G_CALLBACK(on_map), nullptr);
  g_signal_connect(w, "window-state-event", G_CALLBACK(on_window_state), nullptr);
  g_signal_connect(w, "focus-in-event", G_CALLBACK(on_focus_in), nullptr);
  g_signal_connect(w, "focus-out-event", G_CALLBACK(on_focus_out), nullptr);
  g_signal_connect(w, "set-focus", G_CALLBACK(on_set_focus), nullptr);
  g_signal_connect(w, "delete-event", G_CALLBACK(on_delete), nullptr);
  g_signal_connect(w, "destroy", G_CALLBACK(on_destroy), nullptr);
  g_signal_connect(w, "notify::scale-factor", G_CALLBACK(on_scale_changed), nullptr);
  connect_display();
}

void connect_scrollbars(GtkWidget* face_widget, GtkWidget* vbar, GtkWidget* hbar) {
  g_signal_connect(vbar, "change-value", G_CALLBACK(on_change_value), face_widget);
  g_signal_connect(hbar, "change-value", G_CALLBACK(on_change_value), face_widget);
}

void connect_display() {
  static bool connected = false;
  if (connected) return;
  connected = true;
  if (GdkScreen* screen = gdk_screen_get_default()) {
    g_signal_connect(screen, "monitors-changed", G_CALLBACK(on_monitors_changed), nullptr);
    g_signal_connect(screen, "size-changed", G_CALLBACK(on_monitors_changed), nullptr);
  }
  if (GtkSettings* settings = gtk_settings_get_default()) {
    g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(on_theme_changed), nullptr);
    g_signal_connect(settings, "notify::gtk-font-name", G_CALLBACK(on_theme_changed), nullptr);
    g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(on_theme_changed),
                     nullptr);
  }
}

}  // namespace events

void register_classes() {
  // Input reaches the face windows through the pre-filter from the start.
  input::install();
  // The timer procedure of face timers: the tick's record names the window.
  loop::set_handler(loop::kTimer, [](loop::Message& msg) {
    input::end_lost_press();
    backend::events::make_event(&msg, 0, kTime);
    return 1;
  });
  events::connect_display();
}

// ---- Geometry the back end sets -----------------------------------------------------------------

void fit_client_size(int& width, int& height) {
  GdkWindow* root = gdk_get_default_root_window();
  const int most_w = root ? std::max(gdk_window_get_width(root), 1) : 32767;
  const int most_h = root ? std::max(gdk_window_get_height(root), 1) : 32767;
  width = std::clamp(width, 1, most_w);
  height = std::clamp(height, 1, most_h);
}

void move_window(GtkWidget* w, int x, int y) {
  View* v = view_of(w);
  if (!v) return;
  if (v->type == FaceType::window) {
    // A move to where the window is makes no configure to report it.
    v->move_asked = !v->placed || x != v->x || y != v->y;
    gtk_window_move(GTK_WINDOW(w), x, y);
    return;
  }
  GtkWidget* parent = gtk_widget_get_parent(w);
  GdkRectangle r;
  if (parent && container::is_container(parent) && container::rect_of(parent, w, &r))
    container::place(parent, w, x, y, r.width, r.height);
  WindowSlots& s = slots_of(w);
  s.origin_x = x;
  s.origin_y = y;
}

void resize_window(GtkWidget* w, int width, int height) {
  View* v = view_of(w);
  if (!v) return;
  if (v->type == FaceType::window) {
    fit_client_size(width, height);
    v->resize_asked = !v->placed || width != v->width || height != v->height;
    container::set_natural_size(v->canvas, width, height);
    gtk_window_resize(GTK_WINDOW(w), std::max(width, 1), std::max(height + menu_height(w), 1));
    return;
  }
  GtkWidget* parent = gtk_widget_get_parent(w);
  GdkRectangle r;
  if (parent && container::is_container(parent) && container::rect_of(parent, w, &r))
    container::place(parent, w, r.x, r.y, width, height);
}

}  // namespace zem::gui::backend::window
