// Input translation (see input.h).
#include "gui/backend/input/input.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "datatypes/event.h"
#include "gui/backend/input/keys.h"
#include "gui/backend/window/window_slots.h"
#include "gui/face/utils.h"

namespace zem::gui::backend::input {

using loop::Message;

namespace {

// Virtual keys the pre-filter tells apart.
enum Vk : uint32_t {
  kVkShift = 0x10, kVkControl = 0x11, kVkMenu = 0x12, kVkF10 = 0x79,
  kVkLShift = 0xA0, kVkRShift = 0xA1, kVkLControl = 0xA2, kVkRControl = 0xA3, kVkLMenu = 0xA4,
  kVkRMenu = 0xA5, kVkProcessKey = 0xE5,
};

Entries g_entries{};

int make_event(Message* msg, uint32_t argument, uint32_t code) {
  return g_entries.make_event != nullptr ? g_entries.make_event(msg, argument, code) : 1;
}
int32_t current_key() { return g_entries.current_key != nullptr ? g_entries.current_key() : -1; }
uint32_t virtual_key(const GdkEventKey& k) {
  return g_entries.virtual_key != nullptr ? g_entries.virtual_key(k) : 0;
}
std::u32string characters_of(const GdkEventKey& k) {
  return g_entries.characters != nullptr ? g_entries.characters(k) : std::u32string();
}

// ---- State of the pre-filter.

// The last move: window and client position; `valid` false after a leave or a synthetic move.
struct LastMove {
  bool valid = false;
  GtkWidget* window = nullptr;
  int32_t x = 0, y = 0;
} g_last_move;

GtkWidget* g_hover = nullptr;  // weak: cleared when the widget is finalized
GtkWidget* g_pressed = nullptr;
GtkWidget* g_released = nullptr;
int g_menu_x = 0, g_menu_y = 0;
uint32_t g_menu_state[2] = {0, 0};

// The face of the last translated left press whose release has not come yet (weak). A release
// can be lost: the pointer grab ends while the button is down (its window unmapped), or a grab of
// ours taken and given back while the program lags behind the user ends it; the release then goes
// to another window or program.
GtkWidget* g_left_held = nullptr;

GtkWidget* g_capture = nullptr;  // weak
GdkSeat* g_capture_seat = nullptr;
int g_capture_presses = 0;  // left presses on the capture window not yet released

// A press that became a double click through the 2BUTTON_PRESS queued behind it: that event is
// then not translated again.
const void* g_double_press_window = nullptr;

void set_weak(GtkWidget** slot, GtkWidget* widget) {
  if (*slot == widget) return;
  if (*slot != nullptr) g_object_remove_weak_pointer(G_OBJECT(*slot), reinterpret_cast<gpointer*>(slot));
  *slot = widget;
  if (widget != nullptr) g_object_add_weak_pointer(G_OBJECT(widget), reinterpret_cast<gpointer*>(slot));
}

// Sets a window slot for the time of a translation; nested translations overwrite it and the
// outer one finds it cleared afterwards, as the platform's own globals behave.
struct During {
  GtkWidget** slot;
  During(GtkWidget** s, GtkWidget* w) : slot(s) { *slot = w; }
  ~During() { *slot = nullptr; }
};


// ---- Faces and coordinates.

bool is_face(GtkWidget* w) { return g_entries.is_face != nullptr && g_entries.is_face(w); }

// The first widget from `w` up that carries a face.
GtkWidget* face_from(GtkWidget* w) {
  for (; w != nullptr; w = gtk_widget_get_parent(w))
    if (is_face(w)) return w;
  return nullptr;
}

uint32_t face_flags(GtkWidget* w) {
  return g_entries.face_flags != nullptr ? g_entries.face_flags(w) : 0;
}

// The event's position in the face's client coordinates. Events may come from a GdkWindow inside
// the face's (or, under a grab, of another face): GDK's own window tree gives the offsets without
// asking the X server.
void face_point(GtkWidget* face, GdkWindow* from, double ex, double ey, double root_x,
                double root_y, int32_t* x, int32_t* y) {
  GdkWindow* target = gtk_widget_get_window(face);
  double fx = ex, fy = ey;
  GdkWindow* w = from;
  while (w != nullptr && w != target) {
    gdk_window_coords_to_parent(w, fx, fy, &fx, &fy);
    w = gdk_window_get_parent(w);
  }
  if (w == nullptr && target != nullptr) {
    // Not inside the face's window: from the screen position and the window's origin.
    int ox = 0, oy = 0;
    gdk_window_get_origin(target, &ox, &oy);
    fx = root_x - ox;
    fy = root_y - oy;
  }
  if (!gtk_widget_get_has_window(face)) {
    GtkAllocation a;
    gtk_widget_get_allocation(face, &a);
    fx -= a.x;
    fy -= a.y;
  }
  *x = static_cast<int32_t>(std::floor(fx));
  *y = static_cast<int32_t>(std::floor(fy));
}

uint32_t mouse_keys_of(guint state) {
  uint32_t k = 0;
  if (state & GDK_BUTTON1_MASK) k |= loop::kMkLButton;
  if (state & GDK_BUTTON3_MASK) k |= loop::kMkRButton;
  if (state & GDK_BUTTON2_MASK) k |= loop::kMkMButton;
  if (state & GDK_SHIFT_MASK) k |= loop::kMkShift;
  if (state & GDK_CONTROL_MASK) k |= loop::kMkControl;
  return k;
}

// Modifier flags of a record: the GDK event's state, or the keyboard's for a synthetic record.
uint32_t modifier_flags(const Message& msg) {
  guint state = 0;
  GdkModifierType mods;
  if (msg.gdk != nullptr && gdk_event_get_state(msg.gdk, &mods)) {
    state = mods;
  } else if (GdkDisplay* d = gdk_display_get_default()) {
    state = gdk_keymap_get_modifier_state(gdk_keymap_get_for_display(d));
  }
  uint32_t f = 0;
  if (state & GDK_CONTROL_MASK) f |= event::FLAG_CONTROL;
  if (state & GDK_SHIFT_MASK) f |= event::FLAG_SHIFT;
  if (state & GDK_MOD1_MASK) f |= event::FLAG_ALT;
  return f;
}

// A window holds the mouse capture: our own, or GTK's implicit grab of a left press made in one
// of our windows and not yet released.
bool captured(const Message& msg) {
  if (g_capture != nullptr) return true;
  GdkModifierType state;
  return msg.gdk != nullptr && gdk_event_get_state(msg.gdk, &state) && (state & GDK_BUTTON1_MASK);
}

}  // namespace

uint32_t mouse_flags(uint32_t wparam) {
  uint32_t f = 0;
  if (wparam & loop::kMkLButton) f |= event::FLAG_DOWN;
  if (wparam & loop::kMkRButton) f |= event::FLAG_ALT_DOWN;
  if (wparam & loop::kMkShift) f |= event::FLAG_SHIFT;
  if (wparam & loop::kMkControl) f |= event::FLAG_CONTROL;
  if (wparam & loop::kMkMButton) f |= event::FLAG_MID_DOWN;
  if (wparam & (loop::kMkXButton1 | loop::kMkXButton2)) f |= event::FLAG_AUX_DOWN;
  return f;
}

GtkWidget* pressed_window() { return g_pressed; }
void menu_point(int* x, int* y) {
  *x = g_menu_x;
  *y = g_menu_y;
}
void reset_last_move() { g_last_move.valid = false; }

// ---- Capture ------------------------------------------------------------------------------------

GtkWidget* capture_window() { return g_capture; }

void set_capture(GtkWidget* window) {
  if (window == g_capture) return;
  release_capture();
  g_capture_presses = 1;
  GdkWindow* gw = window != nullptr ? gtk_widget_get_window(window) : nullptr;
  if (gw == nullptr) return;
  set_weak(&g_capture, window);
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gw));
  if (gdk_seat_grab(seat, gw, GDK_SEAT_CAPABILITY_ALL_POINTING, TRUE, nullptr, nullptr, nullptr,
                    nullptr) == GDK_GRAB_SUCCESS)
    g_capture_seat = seat;
}

void release_capture() {
  if (g_capture_seat != nullptr) gdk_seat_ungrab(g_capture_seat);
  g_capture_seat = nullptr;
  g_capture_presses = 0;
  set_weak(&g_capture, nullptr);
}

void press_swallowed(GtkWidget* window) {
  if (g_capture != nullptr && g_capture == window && --g_capture_presses <= 0) release_capture();
}

// ---- The pre-filter -----------------------------------------------------------------------------

int pre_process(Message& msg) {
  const uint32_t m = mouse_flags(msg.wparam) | modifier_flags(msg);
  switch (msg.message) {
    case loop::kMouseMove: {
      if (g_last_move.valid && g_last_move.window == msg.window && g_last_move.x == msg.x &&
          g_last_move.y == msg.y)
        return 0;  // a repeat
      g_last_move = {true, msg.window, msg.x, msg.y};
      GtkWidget* w = msg.window;
      if (gtk_widget_is_sensitive(w) && (w != g_hover || (face_flags(w) & FACE_ALL_OVER)))
        make_event(&msg, m, event::EVT_OVER);
      // A handler may have destroyed the window: the weak reference then reads null.
      set_weak(&g_hover, msg.window);
      return 1;
    }
    case loop::kMouseLeave:
      g_last_move.valid = false;
      make_event(&msg, m | event::FLAG_AWAY, event::EVT_OVER);
      if (msg.window == g_hover) set_weak(&g_hover, nullptr);
      return 1;
    case loop::kMouseWheel:
      return make_event(&msg, mouse_flags(msg.wparam), event::EVT_WHEEL);
    case loop::kLButtonDown: {
      g_menu_state[0] = g_menu_state[1] = 0;
      if (g_capture != nullptr && g_capture == msg.window) g_capture_presses++;
      During pressed(&g_pressed, msg.window);
      return make_event(&msg, m, event::EVT_DOWN);
    }
    case loop::kLButtonUp: {
      During released(&g_released, msg.window);
      if (g_capture != nullptr && g_capture == msg.window) {
        if (--g_capture_presses <= 0) release_capture();
      }
      return make_event(&msg, m, event::EVT_UP);
    }
    case loop::kLButtonDblClk:
      g_menu_state[0] = g_menu_state[1] = 0;
      make_event(&msg, 0, event::EVT_DOWN);
      make_event(&msg, m, event::EVT_DBL_CLICK);
      return 1;
    case loop::kRButtonDown: {
      if (captured(msg)) return 1;
      g_menu_x = msg.x;
      g_menu_y = msg.y;
      g_menu_state[0] = g_menu_state[1] = 0;
      const int r = make_event(&msg, m, event::EVT_ALT_DOWN);
      // The press opened a menu: it goes no further.
      if (g_entries.context_menu != nullptr && g_entries.context_menu(msg)) return 0;
      return r;
    }
    case loop::kRButtonUp:
      return make_event(&msg, m, event::EVT_ALT_UP);
    case loop::kMButtonDown:
      return make_event(&msg, m, event::EVT_MID_DOWN);
    case loop::kMButtonUp:
      return make_event(&msg, m, event::EVT_MID_UP);
    case loop::kXButtonDown:
      return make_event(&msg, m, event::EVT_AUX_DOWN);
    case loop::kXButtonUp:
      return make_event(&msg, m, event::EVT_AUX_UP);
    case loop::kKeyDown: {
      int r = make_event(&msg, 0, event::EVT_KEY_DOWN);
      // Keys that type no character get their `key` event at once; Shift, Ctrl and Alt none.
      int32_t key = current_key();
      auto k = static_cast<uint32_t>(key);
      if (r >= 1 && key != -1 && k != kVkShift && k != kVkControl && !(k >= kVkLShift && k <= kVkRMenu))
        return make_event(&msg, 0, event::EVT_KEY);
      return r;
    }
    case loop::kSysKeyDown:
      return make_event(&msg, 0, event::EVT_KEY_DOWN);
    case loop::kKeyUp:
    case loop::kSysKeyUp:
      return make_event(&msg, 0, event::EVT_KEY_UP);
    case loop::kChar:
      if (g_entries.set_current_key != nullptr) g_entries.set_current_key(-1);
      return make_event(&msg, 0, event::EVT_KEY);
    default:
      return 1;
  }
}

// ---- From GDK events to records -----------------------------------------------------------------

namespace {

Message mouse_record(GtkWidget* face, const GdkEvent* e, uint32_t message, guint state,
                     double ex, double ey, double rx, double ry) {
  Message msg;
  msg.window = face;
  msg.message = message;
  msg.wparam = mouse_keys_of(state);
  msg.x_root = static_cast<int32_t>(std::floor(rx));
  msg.y_root = static_cast<int32_t>(std::floor(ry));
  face_point(face, e->any.window, ex, ey, rx, ry, &msg.x, &msg.y);
  msg.time = gdk_event_get_time(e);
  msg.gdk = e;
  return msg;
}

uint32_t button_bit(guint button) {
  switch (button) {
    case 1: return loop::kMkLButton;
    case 2: return loop::kMkMButton;
    case 3: return loop::kMkRButton;
    case 8: return loop::kMkXButton1;
    case 9: return loop::kMkXButton2;
    default: return 0;
  }
}

uint32_t button_message(guint button, bool press) {
  switch (button) {
    case 1: return press ? loop::kLButtonDown : loop::kLButtonUp;
    case 2: return press ? loop::kMButtonDown : loop::kMButtonUp;
    case 3: return press ? loop::kRButtonDown : loop::kRButtonUp;
    case 8: case 9: return press ? loop::kXButtonDown : loop::kXButtonUp;
    default: return loop::kNoMessage;
  }
}

// The 2BUTTON_PRESS that GDK queues right behind the second press of a double click.
bool double_press_follows(const GdkEventButton& press) {
  GdkEvent* next = gdk_event_peek();
  if (next == nullptr) return false;
  bool yes = next->type == GDK_2BUTTON_PRESS && next->button.window == press.window &&
             next->button.button == press.button;
  gdk_event_free(next);
  return yes;
}

// A move over a child control whose own window takes no moves reaches the container under it:
// it is the move of the control, the face under the pointer.
GtkWidget* moved_face(GtkWidget* target, GtkWidget* face, const GdkEventMotion& m) {
  if (m.window != gtk_widget_get_window(target)) return face;
  GtkWidget* child = child_at_point(target, static_cast<int>(m.x), static_cast<int>(m.y));
  return child != target && is_face(child) ? child : face;
}

// Whether the record's point lies outside the face's rectangle.
bool outside(GtkWidget* face, const Message& msg) {
  GtkAllocation a;
  gtk_widget_get_allocation(face, &a);
  return msg.x < 0 || msg.y < 0 || msg.x >= a.width || msg.y >= a.height;
}

// Whether the event shows that the held press's release was lost: the left button is up in a
// move, a press or a crossing the pointer made (GDK's own crossings of grabs carry no fresh
// state), or another face had the release. Double presses are GDK's copies of a press.
bool release_lost(GtkWidget* face, const GdkEvent* e) {
  GdkModifierType state;
  if (!gdk_event_get_state(e, &state)) return false;
  const bool up = !(state & GDK_BUTTON1_MASK);
  switch (e->type) {
    case GDK_MOTION_NOTIFY: case GDK_BUTTON_PRESS: case GDK_SCROLL:
      return up;
    case GDK_ENTER_NOTIFY: case GDK_LEAVE_NOTIFY:
      return up && e->crossing.mode == GDK_CROSSING_NORMAL;
    case GDK_BUTTON_RELEASE:
      return e->button.button == 1 ? face != g_left_held : up;
    default:
      return false;
  }
}

// Gives the held face the `up` its lost release owed it, at the pointer's screen place.
void end_held_press(double root_x, double root_y, guint state) {
  GtkWidget* face = g_left_held;
  set_weak(&g_left_held, nullptr);
  if (face == nullptr || gtk_widget_get_window(face) == nullptr) return;
  Message msg;
  msg.window = face;
  msg.message = loop::kLButtonUp;
  msg.wparam = mouse_keys_of(state) & ~loop::kMkLButton;
  msg.x_root = static_cast<int32_t>(std::floor(root_x));
  msg.y_root = static_cast<int32_t>(std::floor(root_y));
  face_point(face, nullptr, 0, 0, root_x, root_y, &msg.x, &msg.y);
  g_object_ref(face);  // the handlers may destroy it
  pre_process(msg);
  g_object_unref(face);
}

// The faces the pointer is inside of: each got its `over` and has not had its `away` yet, outer
// faces before the faces inside them (held: a face destroyed meanwhile is dropped unheard). A face
// stays inside while the pointer is over one of its own faces; moving back into its own area gives
// it an `over` again, as `g_hover` changed.
std::vector<GtkWidget*> g_inside;

bool inside_of(GtkWidget* face) { return std::find(g_inside.begin(), g_inside.end(), face) != g_inside.end(); }

void now_inside(GtkWidget* face) {
  if (!inside_of(face) && is_face(face) && gtk_widget_is_sensitive(face)) g_inside.push_back(g_object_ref(face));
}

// The pointer is now over `within` (or outside every face, for null): each face it was inside of
// and is no longer, innermost first, hears its `away`, at the event's point. A face without a
// window of its own (a progress bar) hears no crossing of its own, and a face left through one of
// its own faces hears only that face's. True when the handlers destroyed `keep`.
bool leave_faces(GtkWidget* within, GtkWidget* keep, const GdkEvent* e, guint state, double ex, double ey,
                 double rx, double ry) {
  g_object_ref(keep);
  for (;;) {
    auto left = std::find_if(g_inside.rbegin(), g_inside.rend(), [&](GtkWidget* f) {
      return within == nullptr || (f != within && !gtk_widget_is_ancestor(within, f));
    });
    if (left == g_inside.rend()) break;
    GtkWidget* face = *left;
    g_inside.erase(std::next(left).base());
    if (is_face(face) && gtk_widget_get_window(face) != nullptr) {
      Message msg = mouse_record(face, e, loop::kMouseLeave, state, ex, ey, rx, ry);
      pre_process(msg);
    }
    g_object_unref(face);
  }
  const bool gone = !is_face(keep);
  g_object_unref(keep);
  return gone;
}

// Whether the screen point lies in the container's own area: inside it and over none of its
// children.
bool own_area_at(GtkWidget* container, double rx, double ry) {
  GdkWindow* gw = gtk_widget_get_window(container);
  if (gw == nullptr) return false;
  int ox = 0, oy = 0;
  gdk_window_get_origin(gw, &ox, &oy);
  GtkAllocation a;
  gtk_widget_get_allocation(container, &a);
  double x = rx - ox, y = ry - oy;
  if (!gtk_widget_get_has_window(container)) {
    x -= a.x;
    y -= a.y;
  }
  if (x < 0 || y < 0 || x >= a.width || y >= a.height) return false;
  return child_at_point(container, static_cast<int>(x), static_cast<int>(y)) == container;
}

// The pointer came into `face`'s own area (the record's point): the faces it left hear their
// `away`, then the face its `over`. Answers the pre-filter's result.
int enter_face(GtkWidget* face, const GdkEvent* e, Message msg) {
  const GdkEventCrossing& c = e->crossing;
  if (leave_faces(face, face, e, c.state, c.x, c.y, c.x_root, c.y_root)) return 1;
  const int result = pre_process(msg);
  now_inside(face);
  return result;
}

// Translates a mouse event of `face`; answers the pre-filter's result (1 for events that make no
// record).
int translate_mouse(GtkWidget* face, GdkEvent* e) {
  if (g_left_held != nullptr && release_lost(face, e)) {
    double rx = 0, ry = 0;
    gdk_event_get_root_coords(e, &rx, &ry);
    GdkModifierType state{};
    gdk_event_get_state(e, &state);
    // The `up` handlers may destroy this event's face too.
    g_object_ref(face);
    end_held_press(rx, ry, state);
    const bool gone = !is_face(face);
    g_object_unref(face);
    if (gone) return 1;
  }
  switch (e->type) {
    case GDK_MOTION_NOTIFY: {
      const GdkEventMotion& m = e->motion;
      Message msg = mouse_record(face, e, loop::kMouseMove, m.state, m.x, m.y, m.x_root, m.y_root);
      // A press's grab keeps sending moves outside the face after its `away`: no re-entry for them.
      if (face != g_hover && !(face_flags(face) & FACE_ALL_OVER) && outside(face, msg)) return 1;
      if (leave_faces(face, face, e, m.state, m.x, m.y, m.x_root, m.y_root)) return 1;
      const int result = pre_process(msg);
      now_inside(face);
      return result;
    }
    case GDK_ENTER_NOTIFY:
    case GDK_LEAVE_NOTIFY: {
      const GdkEventCrossing& c = e->crossing;
      // Crossings into and out of the face's own inner windows are no crossing of the face; coming
      // back from a child face is a move in the face's own area.
      if (c.detail == GDK_NOTIFY_INFERIOR && (e->type == GDK_LEAVE_NOTIFY || face == g_hover)) return 1;
      Message msg = mouse_record(face, e, e->type == GDK_ENTER_NOTIFY ? loop::kMouseMove
                                                                      : loop::kMouseLeave,
                                 c.state, c.x, c.y, c.x_root, c.y_root);
      if (e->type == GDK_LEAVE_NOTIFY) {
        // Edge-triggered: one `away` per `over`, for the face and the faces inside it.
        if (!outside(face, msg) || !inside_of(face)) return 1;
        GtkWidget* parent = gtk_widget_get_parent(face);
        GtkWidget* owner = parent != nullptr ? face_from(parent) : nullptr;
        if (leave_faces(owner, face, e, c.state, c.x, c.y, c.x_root, c.y_root)) return 1;
        // Back in the area of the face it lies in: GDK tells that face no crossing of its own when
        // the pointer had come into the child straight from outside the window, and its first
        // move there neither. Its `over` is made now; the crossing, when one comes, finds it the
        // hover window.
        if (owner != nullptr && owner != g_hover && own_area_at(parent, c.x_root, c.y_root)) {
          const Message back = mouse_record(owner, e, loop::kMouseMove, c.state, c.x, c.y, c.x_root, c.y_root);
          enter_face(owner, e, back);
        }
        return 1;
      }
      return enter_face(face, e, msg);
    }
    case GDK_BUTTON_PRESS:
    case GDK_2BUTTON_PRESS:
    case GDK_BUTTON_RELEASE: {
      const GdkEventButton& b = e->button;
      bool press = e->type != GDK_BUTTON_RELEASE;
      uint32_t message = button_message(b.button, press);
      if (message == loop::kNoMessage) return 1;
      if (e->type == GDK_2BUTTON_PRESS) {
        // Translated with its press already, or a double press of another button.
        if (g_double_press_window == b.window || b.button != 1) {
          g_double_press_window = nullptr;
          return 1;
        }
        message = loop::kLButtonDblClk;
      } else if (e->type == GDK_BUTTON_PRESS && b.button == 1 && double_press_follows(b)) {
        g_double_press_window = b.window;
        message = loop::kLButtonDblClk;
      }
      // GDK's state is the one before the event: a press holds its button, a release no more.
      guint state = b.state;
      Message msg = mouse_record(face, e, message, state, b.x, b.y, b.x_root, b.y_root);
      uint32_t bit = button_bit(b.button);
      msg.wparam = press ? (msg.wparam | bit) : (msg.wparam & ~bit);
      if (b.button == 8) msg.wparam |= 0x10000;
      if (b.button == 9) msg.wparam |= 0x20000;
      // Before the handlers run: a nested loop in one may take the release.
      if (b.button == 1) set_weak(&g_left_held, press ? face : nullptr);
      return pre_process(msg);
    }
    case GDK_SCROLL: {
      const GdkEventScroll& s = e->scroll;
      double notches;
      if (s.direction == GDK_SCROLL_UP) {
        notches = 1;
      } else if (s.direction == GDK_SCROLL_DOWN) {
        notches = -1;
      } else if (s.direction == GDK_SCROLL_SMOOTH && s.delta_y != 0) {
        notches = -s.delta_y;
      } else {
        return 1;  // sideways
      }
      Message msg = mouse_record(face, e, loop::kMouseWheel, s.state, s.x, s.y, s.x_root, s.y_root);
      auto delta = static_cast<int16_t>(std::lround(std::clamp(notches * 120, -32768.0, 32767.0)));
      msg.wparam |= static_cast<uint32_t>(static_cast<uint16_t>(delta)) << 16;
      return pre_process(msg);
    }
    default:
      return 1;
  }
}

// ---- Keys and input methods.

constexpr const char* kImKey = "zem-im-context";

// The input-method context of the face whose key is being filtered, and what it committed and
// whether it composes while doing so.
struct ImState {
  bool composing = false;
  std::u32string committed;
  bool filtering = false;
  std::string preedit;  // UTF-8, as the input method last showed it
} g_im;


// Each change of the composition is an `ime` event of the face whose picked is the text shown; an
// empty text ends it. What the composition commits comes after as typed characters.
void on_preedit_changed(GtkIMContext* im, gpointer face) {
  loop::guarded([&] {
    gchar* text = nullptr;
    gtk_im_context_get_preedit_string(im, &text, nullptr, nullptr);
    g_im.preedit = text != nullptr ? text : "";
    g_free(text);
    Message msg;
    msg.window = static_cast<GtkWidget*>(face);
    make_event(&msg, 0, event::EVT_IME);
  });
}

int send_characters(Message msg, const std::u32string& cps);

void on_commit(GtkIMContext*, const gchar* text, gpointer face) {
  loop::guarded([&] {
    std::u32string cps;
    for (const gchar* p = text; *p != 0; p = g_utf8_next_char(p)) cps += g_utf8_get_char(p);
    if (g_im.filtering) {
      g_im.committed += cps;
      return;
    }
    // Committed outside a key press (the end of a composition the input method ends by itself).
    Message msg;
    msg.window = static_cast<GtkWidget*>(face);
    send_characters(msg, cps);
  });
}

// Runs the characters as character records (UTF-16 units, as the event entry pairs surrogates);
// the lowest result wins.
int send_characters(Message msg, const std::u32string& cps) {
  int result = 1;
  msg.message = loop::kChar;
  for (char32_t c : cps) {
    uint32_t units[2] = {static_cast<uint32_t>(c), 0};
    int n = 1;
    if (c >= 0x10000) {
      units[0] = 0xD800 + ((c - 0x10000) >> 10);
      units[1] = 0xDC00 + ((c - 0x10000) & 0x3FF);
      n = 2;
    }
    for (int i = 0; i < n; i++) {
      msg.wparam = units[i];
      result = std::min(result, pre_process(msg));
    }
  }
  return result;
}

// True while a menu bar or menu of the window's group (or of the default group) holds the grab.
// The modal window (a requester, an alert) that holds the input while `top` is not it: the keys
// and clicks of every other window of the program are its own, or nobody's.
GtkWidget* modal_other_than(GtkWidget* top) {
  GtkWidget* grab = gtk_grab_get_current();
  if (grab == nullptr || GTK_IS_MENU_SHELL(grab)) return nullptr;
  GtkWidget* holder = gtk_widget_get_toplevel(grab);
  if (holder == top || !GTK_IS_WINDOW(holder) || !gtk_window_get_modal(GTK_WINDOW(holder))) return nullptr;
  return holder;
}

bool menu_grab(GtkWidget* top) {
  GtkWidget* grab = gtk_window_group_get_current_grab(gtk_window_get_group(GTK_WINDOW(top)));
  if (grab == nullptr) grab = gtk_grab_get_current();
  return grab != nullptr && GTK_IS_MENU_SHELL(grab);
}

// Key events target the focus of the toplevel, or the toplevel itself.
int translate_key(GtkWidget* top, GdkEvent* e) {
  const GdkEventKey& k = e->key;
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(top));
  // A face not on the screen (hidden, or in a hidden face, when `selected` gave it the focus)
  // holds no keys: the window takes them, as when the face that had the focus is hidden. GTK
  // cannot hand a key to a widget that was never realized.
  if (focus != nullptr && !gtk_widget_get_mapped(focus)) {
    gtk_window_set_focus(GTK_WINDOW(top), nullptr);
    focus = nullptr;
  }
  GtkWidget* face = face_from(focus != nullptr ? focus : top);
  if (face == nullptr) face = top;
  Message msg;
  msg.window = face;
  msg.gdk = e;
  msg.time = k.time;
  const bool press = e->type == GDK_KEY_PRESS;
  uint32_t vk = virtual_key(k);
  const bool alt = (k.state & GDK_MOD1_MASK) != 0 || vk == kVkMenu || vk == kVkLMenu ||
                   vk == kVkRMenu;
  const bool sys = alt || vk == kVkF10;
  auto* im = static_cast<GtkIMContext*>(g_object_get_data(G_OBJECT(face), kImKey));
  if (!press) {
    // Input methods follow the releases too (a composition may end on the release of its
    // modifiers); what one consumes is its own.
    if (im != nullptr && gtk_im_context_filter_keypress(im, const_cast<GdkEventKey*>(&k))) return 0;
    msg.message = sys ? loop::kSysKeyUp : loop::kKeyUp;
    msg.wparam = vk;
    return pre_process(msg);
  }
  std::u32string chars;
  if (im != nullptr) {
    g_im.committed.clear();
    g_im.filtering = true;
    bool was_composing = g_im.composing;
    gboolean consumed = gtk_im_context_filter_keypress(im, const_cast<GdkEventKey*>(&k));
    g_im.filtering = false;
    if (consumed) {
      if (was_composing || g_im.composing || g_im.committed.empty()) {
        // The input method owns the key: no key-down; what it committed is typed text.
        msg.message = loop::kKeyDown;
        msg.wparam = kVkProcessKey;
        pre_process(msg);
        send_characters(msg, g_im.committed);
        return 0;
      }
      chars = g_im.committed;
    }
  }
  msg.message = sys ? loop::kSysKeyDown : loop::kKeyDown;
  msg.wparam = vk;
  int result = pre_process(msg);
  // Only keys the key-down reported as characters type something (Delete, F5 and the arrows do
  // not), and nothing is typed with Alt.
  if (result < 1 || sys) return result;
  if (chars.empty()) {
    if (current_key() != -1) return result;
    chars = characters_of(k);
  }
  return std::min(result, send_characters(msg, chars));
}

}  // namespace

void end_lost_press() {
  if (g_left_held == nullptr || loop::native_wait()) return;
  GdkWindow* gw = gtk_widget_get_window(g_left_held);
  if (gw == nullptr) return;
  GdkDisplay* display = gdk_window_get_display(gw);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  double x = 0, y = 0;
  GdkModifierType mask{};
  gdk_window_get_device_position_double(gdk_screen_get_root_window(gdk_window_get_screen(gw)), pointer,
                                        &x, &y, &mask);
  // The answer comes after every event the server sent before it: a release that did reach us
  // is queued by now, and ends the press itself.
  if ((mask & GDK_BUTTON1_MASK) || gdk_events_pending()) return;
  end_held_press(x, y, mask);
}

void add_face_events(GtkWidget* widget) {
  gtk_widget_add_events(widget, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK |
                                    GDK_BUTTON_RELEASE_MASK | GDK_SCROLL_MASK |
                                    GDK_SMOOTH_SCROLL_MASK | GDK_ENTER_NOTIFY_MASK |
                                    GDK_LEAVE_NOTIFY_MASK | GDK_KEY_PRESS_MASK |
                                    GDK_KEY_RELEASE_MASK);
}

namespace {

// Tab as the events handled so far leave it: down from its press until its release, or until our
// window loses the keyboard (the release then goes elsewhere).
bool g_tab_down = false;

void follow_tab(const GdkEvent& e) {
  if (e.type == GDK_KEY_PRESS || e.type == GDK_KEY_RELEASE) {
    const guint k = e.key.keyval;
    if (k == GDK_KEY_Tab || k == GDK_KEY_ISO_Left_Tab || k == GDK_KEY_KP_Tab) {
      g_tab_down = e.type == GDK_KEY_PRESS;
    }
  } else if (e.type == GDK_FOCUS_CHANGE && !e.focus_change.in) {
    g_tab_down = false;
  }
}

}  // namespace

bool tab_down() { return g_tab_down; }

void release_unmapped_grab() {
  // Each such grab GTK stacked is let go; a menu pops down first so that it forgets it was open.
  while (GtkWidget* grab = gtk_grab_get_current()) {
    if (gtk_widget_get_mapped(grab)) return;
    if (GTK_IS_MENU(grab)) gtk_menu_popdown(GTK_MENU(grab));
    if (gtk_grab_get_current() == grab) gtk_grab_remove(grab);
    if (gtk_grab_get_current() == grab) return;  // not ours to let go: no endless loop
  }
}

// ---- Keyboard focus -------------------------------------------------------------------------------

namespace {

// The window whose focus a popup of its own took (weak): the focus it gets back is no change.
GtkWidget* g_popup_away = nullptr;

// Whether the grab GTK holds is a popup (a combo's list, a menu) opened from the window `top`.
bool own_popup_grab(GtkWidget* top) {
  GtkWidget* grab = gtk_grab_get_current();
  if (grab == nullptr || !gtk_widget_get_mapped(grab)) return false;
  GtkWidget* popup = gtk_widget_get_toplevel(grab);
  if (!GTK_IS_WINDOW(popup) || gtk_window_get_window_type(GTK_WINDOW(popup)) != GTK_WINDOW_POPUP) return false;
  if (gtk_window_get_transient_for(GTK_WINDOW(popup)) == GTK_WINDOW(top)) return true;
  GtkWidget* attached = GTK_IS_MENU(grab) ? gtk_menu_get_attach_widget(GTK_MENU(grab)) : nullptr;
  return attached != nullptr && gtk_widget_get_toplevel(attached) == top;
}

// A popup that opens from a control takes the keyboard with a grab: the server tells the window
// it lost the focus and gives it back when the popup closes. That is no focus change, so GTK is
// not told of either, and neither the control nor the window hears one. True to swallow `e`.
bool popup_focus_change(GtkWidget* top, const GdkEventFocus& e) {
  if (!e.in && own_popup_grab(top)) {
    set_weak(&g_popup_away, top);
    return true;
  }
  if (g_popup_away != top) return false;
  set_weak(&g_popup_away, nullptr);
  return e.in;  // a focus-out: the window lost the focus it kept through the popup
}

// GTK moves the keyboard focus with the arrow keys too: when the widget with the focus does not
// use an arrow, the window gives the focus to a neighbour in that direction. The focus moves by Tab
// and set-focus alone: an arrow may move it inside the face that has it (a tab panel's tabs), never
// into another face. The default handler of every widget's `focus` signal, wrapped.
gboolean keep_arrows_in_face(GtkWidget* w, GtkDirectionType dir, gpointer) {
  if (dir != GTK_DIR_TAB_FORWARD && dir != GTK_DIR_TAB_BACKWARD && is_face(w)) {
    GtkWidget* top = gtk_widget_get_toplevel(w);
    GtkWidget* focus = GTK_IS_WINDOW(top) ? gtk_window_get_focus(GTK_WINDOW(top)) : nullptr;
    if (focus == nullptr || (focus != w && !gtk_widget_is_ancestor(focus, w))) return FALSE;
  }
  gboolean taken = FALSE;
  g_signal_chain_from_overridden_handler(w, dir, &taken);
  return taken;
}

}  // namespace

void on_gdk_event(GdkEvent* event, gpointer) {
  int result = 1;
  loop::guarded([&] {
    if (event->type == GDK_BUTTON_PRESS || event->type == GDK_KEY_PRESS) release_unmapped_grab();
    GtkWidget* target = gtk_get_event_widget(event);
    GtkWidget* top = target != nullptr ? gtk_widget_get_toplevel(target) : nullptr;
    // Not one of our windows (GTK's alone), or a disabled face or a face of a disabled window,
    // which takes no input: GTK drops it too.
    const bool face_input = top != nullptr && is_face(top) && gtk_widget_is_sensitive(target);
    if (face_input && loop::native_wait()) {
      switch (event->type) {
        case GDK_MOTION_NOTIFY: case GDK_ENTER_NOTIFY: case GDK_LEAVE_NOTIFY: case GDK_BUTTON_PRESS:
        case GDK_2BUTTON_PRESS: case GDK_BUTTON_RELEASE: case GDK_SCROLL: case GDK_KEY_PRESS:
        case GDK_KEY_RELEASE:
          loop::hold_input(event);  // replayed once the native wait is over
          result = 0;
          return;
        default:
          break;
      }
    }
    follow_tab(*event);
    if (!face_input) return;
    if (GtkWidget* modal = modal_other_than(top)) {
      // GTK hands what it is given to the modal window; a key is the modal window's face's key.
      const bool key = event->type == GDK_KEY_PRESS || event->type == GDK_KEY_RELEASE;
      if (key && is_face(modal)) result = translate_key(modal, event);
      return;
    }
    switch (event->type) {
      case GDK_MOTION_NOTIFY:
      case GDK_ENTER_NOTIFY:
      case GDK_LEAVE_NOTIFY:
      case GDK_BUTTON_PRESS:
      case GDK_2BUTTON_PRESS:
      case GDK_BUTTON_RELEASE:
      case GDK_SCROLL:
        if (GtkWidget* face = face_from(target)) {
          // A face's own scroll bar is no part of its area: of what happens over it, only the wheel
          // reaches the face.
          if (event->type != GDK_SCROLL && target != face && GTK_IS_SCROLLBAR(target)) break;
          if (event->type == GDK_MOTION_NOTIFY) face = moved_face(target, face, event->motion);
          result = translate_mouse(face, event);
        }
        break;
      case GDK_KEY_PRESS:
      case GDK_KEY_RELEASE:
        // An open menu holds the keys: the key that picks an item must not also type.
        if (!menu_grab(top)) result = translate_key(top, event);
        break;
      case GDK_FOCUS_CHANGE:
        if (target == top && popup_focus_change(top, event->focus_change)) result = 0;
        break;
      default:
        break;
    }
  });
  if (result >= 1) {
    struct Edit {
      Edit() { if (g_entries.begin_edit) g_entries.begin_edit(); }
      ~Edit() { if (g_entries.end_edit) g_entries.end_edit(); }
    } edit;
    gtk_main_do_event(event);
  }
}

// ---- Replayed events ----------------------------------------------------------------------------

namespace {

// The virtual key of a key character, as a US keyboard places it (a shifted character gives its
// key: `!` the key of 1); a line feed is Ctrl+Enter and 1-26 Ctrl with a letter. A character no US
// key types gives the code the key model gives a real key typing it.
uint32_t virtual_key_of_char(uint32_t c) {
  if (uint32_t vk = keys::key_of_char(c).vk) return vk;
  if (c == 10) return keys::VK_RETURN;
  if (c >= 1 && c <= 26) return 0x40 + c;
  if (c < 0xA0) return 0;
  const guint keyval = gdk_unicode_to_keyval(c);
  return keys::virtual_key(keyval, keyval);
}

int window_state_request(Message& msg) {
  activate_window(msg.window, msg.wparam);
  return 1;
}

// A posted key record: the pre-filter runs with the event's own modifier bits; what it lets
// through is translated as the loop does with a key message: a key-down of a key that types a
// character posts that character, and a character reaches the window it was sent to.
int posted_key(Message& msg) {
  const int32_t saved = loop::forced_key_flags();
  if (msg.key_flags >= 0) loop::set_forced_key_flags(msg.key_flags);
  struct Restore {
    int32_t saved;
    ~Restore() { loop::set_forced_key_flags(saved); }
  } restore{saved};
  // The handlers may destroy the window: it stays readable until the record is done.
  GtkWidget* window = msg.window;
  if (window != nullptr) g_object_ref(window);
  const int result = pre_process(msg);
  if (result >= 1 && window != nullptr && is_face(window)) {
    if (msg.message == loop::kKeyDown && msg.character != 0 && current_key() == -1) {
      Message typed = msg;
      typed.message = loop::kChar;
      typed.wparam = msg.character;
      typed.window = window;
      loop::post(typed);
    } else if (msg.message == loop::kChar && g_entries.type_char != nullptr) {
      g_entries.type_char(window, msg.wparam);
    }
  }
  if (window != nullptr) g_object_unref(window);
  return result;
}

}  // namespace

bool send_event(GtkWidget* window, const Synthetic& ev, bool queued) {
  if (window == nullptr) return false;
  if (ev.code >= 36 && ev.code <= 38) {
    if (!queued) {
      activate_window(window, ev.code);
      return true;
    }
    Message msg;
    msg.window = window;
    msg.message = loop::kWindowState;
    msg.wparam = ev.code;
    return loop::post(msg);
  }
  static constexpr struct {
    uint32_t message, wparam;
  } kTable[] = {
      {loop::kNoMessage, 0},
      {loop::kLButtonDown, loop::kMkLButton}, {loop::kLButtonUp, 0},
      {loop::kMButtonDown, loop::kMkMButton}, {loop::kMButtonUp, 0},
      {loop::kRButtonDown, loop::kMkRButton}, {loop::kRButtonUp, 0},
      {loop::kXButtonDown, 0x10020},          {loop::kXButtonUp, 0x10000},
      {loop::kNoMessage, 0},  // click: no message stands for it
      {loop::kLButtonDblClk, loop::kMkLButton}, {loop::kMouseWheel, 0},
      {loop::kMouseMove, 0}, {loop::kChar, 0}, {loop::kKeyDown, 0}, {loop::kKeyUp, 0},
  };
  if (ev.code == 0 || ev.code >= std::size(kTable) || kTable[ev.code].message == loop::kNoMessage)
    return false;
  Message msg;
  msg.window = window;
  msg.message = kTable[ev.code].message;
  msg.wparam = kTable[ev.code].wparam;
  const bool key = ev.code >= event::EVT_KEY;
  const auto flags = static_cast<int32_t>(ev.flags & 0x73C00000u);
  if (key) {
    // The whole code point: the event entry takes characters past the basic plane as they are.
    const uint32_t c = ev.key;
    msg.wparam = ev.code == event::EVT_KEY ? c : virtual_key_of_char(c);
    if (ev.code != event::EVT_KEY) msg.character = c;
    msg.key_flags = flags;
  } else {
    if (ev.flags & event::FLAG_CONTROL) msg.wparam |= loop::kMkControl;
    if (ev.flags & event::FLAG_SHIFT) msg.wparam |= loop::kMkShift;
    if (ev.flags & event::FLAG_DOWN) msg.wparam |= loop::kMkLButton;
    if (ev.flags & event::FLAG_ALT_DOWN) msg.wparam |= loop::kMkRButton;
    if (ev.flags & event::FLAG_MID_DOWN) msg.wparam |= loop::kMkMButton;
    if (ev.flags & event::FLAG_AUX_DOWN) msg.wparam |= loop::kMkXButton1;
    if (ev.code == event::EVT_WHEEL) {
      const auto delta = static_cast<int16_t>(std::lround(std::clamp(ev.picked * 120, -32768.0, 32767.0)));
      msg.wparam |= static_cast<uint32_t>(static_cast<uint16_t>(delta)) << 16;
    }
    if (ev.code == event::EVT_OVER && (ev.flags & event::FLAG_AWAY)) msg.message = loop::kMouseLeave;
    msg.x = ev.x;
    msg.y = ev.y;
    int ox = 0, oy = 0;
    if (GdkWindow* gw = gtk_widget_get_window(window)) gdk_window_get_origin(gw, &ox, &oy);
    if (!gtk_widget_get_has_window(window)) {
      GtkAllocation a;
      gtk_widget_get_allocation(window, &a);
      ox += a.x;
      oy += a.y;
    }
    msg.x_root = ev.x + ox;
    msg.y_root = ev.y + oy;
    if (ev.code == event::EVT_OVER) reset_last_move();
  }
  if (queued) return loop::post(msg);
  int32_t saved = loop::forced_key_flags();
  if (key) loop::set_forced_key_flags(flags);
  struct Restore {
    int32_t saved;
    ~Restore() { loop::set_forced_key_flags(saved); }
  } restore{saved};
  pre_process(msg);
  return true;
}

void activate_window(GtkWidget* window, uint32_t code) {
  if (window == nullptr || !GTK_IS_WINDOW(window)) return;
  GtkWindow* w = GTK_WINDOW(window);
  if (code == 36) {
    gtk_window_iconify(w);
    return;
  }
  if (code == 37) {
    gtk_window_maximize(w);
    return;
  }
  GdkWindow* gw = gtk_widget_get_window(window);
  GdkWindowState state = gw != nullptr ? gdk_window_get_state(gw) : GdkWindowState{};
  if (state & GDK_WINDOW_STATE_ICONIFIED) gtk_window_deiconify(w);
  if (state & GDK_WINDOW_STATE_MAXIMIZED) gtk_window_unmaximize(w);
  gtk_window_present(w);
}

GtkIMContext* im_context(GtkWidget* window) {
  return window != nullptr ? static_cast<GtkIMContext*>(g_object_get_data(G_OBJECT(window), kImKey)) : nullptr;
}

void enable_text_input(GtkWidget* window) {
  if (window == nullptr || g_object_get_data(G_OBJECT(window), kImKey) != nullptr) return;
  GtkIMContext* im = gtk_im_multicontext_new();
  if (GdkWindow* gw = gtk_widget_get_window(window)) gtk_im_context_set_client_window(im, gw);
  // The input method follows the face's native window as it is made (again, when its window
  // takes another visual) and let go.
  g_signal_connect(window, "realize", G_CALLBACK(+[](GtkWidget* w, gpointer ctx) {
    gtk_im_context_set_client_window(GTK_IM_CONTEXT(ctx), gtk_widget_get_window(w));
  }), im);
  g_signal_connect(window, "unrealize", G_CALLBACK(+[](GtkWidget*, gpointer ctx) {
    gtk_im_context_set_client_window(GTK_IM_CONTEXT(ctx), nullptr);
  }), im);
  g_signal_connect(im, "commit", G_CALLBACK(on_commit), window);
  g_signal_connect(im, "preedit-changed", G_CALLBACK(on_preedit_changed), window);
  g_signal_connect(im, "preedit-start", G_CALLBACK(+[](GtkIMContext*, gpointer) {
    g_im.composing = true;
  }), nullptr);
  g_signal_connect(im, "preedit-end", G_CALLBACK(+[](GtkIMContext*, gpointer) {
    g_im.composing = false;
  }), nullptr);
  gtk_im_context_focus_in(im);
  g_object_set_data_full(G_OBJECT(window), kImKey, im, [](gpointer p) {
    auto* ctx = static_cast<GtkIMContext*>(p);
    gtk_im_context_set_client_window(ctx, nullptr);
    g_object_unref(ctx);
  });
}

bool composing() { return g_im.composing; }

const std::string& preedit() { return g_im.preedit; }

void set_entries(const Entries& entries) { g_entries = entries; }

void install() {
  // Posted input records take the pre-filter's road too.
  for (uint32_t m : {loop::kKeyDown, loop::kKeyUp, loop::kChar, loop::kSysKeyDown, loop::kSysKeyUp})
    loop::set_handler(m, posted_key);
  for (uint32_t m : {loop::kMouseMove, loop::kLButtonDown, loop::kLButtonUp, loop::kLButtonDblClk,
                     loop::kRButtonDown, loop::kRButtonUp, loop::kMButtonDown, loop::kMButtonUp,
                     loop::kMouseWheel, loop::kXButtonDown, loop::kXButtonUp, loop::kMouseLeave})
    loop::set_handler(m, pre_process);
  loop::set_handler(loop::kWindowState, window_state_request);
  static const bool arrows_kept = [] {
    g_signal_override_class_handler("focus", GTK_TYPE_WIDGET, G_CALLBACK(keep_arrows_in_face));
    return true;
  }();
  (void)arrows_kept;
  gdk_event_handler_set(on_gdk_event, nullptr, nullptr);
}

}  // namespace zem::gui::backend::input
