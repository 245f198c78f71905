// The back end's message loop: blocking loops that nest and end on request, the one-step no-wait
// loop, the queue of posted messages, and face timers.
//
// Rules for callers:
// - Everything here runs on the GUI thread, except `post`, which any thread may call (a camera's
//   capture thread posts its frame notices): it copies the record under a lock and wakes the loop.
// - The loop is our own: `do_events` iterates the default GLib context itself and never uses
//   gtk_main/gtk_main_quit, so that a quit posted while no loop runs stays pending and ends the next
//   blocking loop.
// - A blocking loop ends only on a quit (`post_quit`). Quits do not add up: posting one while one is
//   pending changes nothing, as with the platform's own quit message.
// - One no-wait step runs one GLib iteration: it dispatches at most one GDK event and at most one
//   posted message, but the same iteration may also run timers that are due at that priority. A
//   no-wait step never takes a pending quit: that quit belongs to a blocking loop.
// - Handlers called from the loop (posted messages, timer ticks) must not throw: an exception that
//   reaches the loop is held while GLib's frames are on the stack and re-raised when the
//   iteration returns.
#pragma once

#include <gtk/gtk.h>

#include <cstddef>
#include <cstdint>
#include <exception>

namespace zem {
struct Cell;
}

namespace zem::gui::backend::loop {

// Message numbers of translated-message records: the numbering the event fields, the input
// pre-filter and send-event-os speak.
enum MessageId : uint32_t {
  kNoMessage = 0,
  kKeyDown = 0x100,
  kKeyUp = 0x101,
  kChar = 0x102,
  kSysKeyDown = 0x104,
  kSysKeyUp = 0x105,
  kTimer = 0x113,
  kMouseMove = 0x200,
  kLButtonDown = 0x201,
  kLButtonUp = 0x202,
  kLButtonDblClk = 0x203,
  kRButtonDown = 0x204,
  kRButtonUp = 0x205,
  kMButtonDown = 0x207,
  kMButtonUp = 0x208,
  kMouseWheel = 0x20A,
  kXButtonDown = 0x20B,
  kXButtonUp = 0x20C,
  kMouseLeave = 0x2A3,
  kCameraFrame = 0x401,  // a capture thread has a new frame for the camera window
  kWindowState = 0x402,  // wparam: minimize (36), maximize (37) or restore (38)
};

// Button and modifier bits of a mouse message's wparam.
enum MouseKeys : uint32_t {
  kMkLButton = 0x1,
  kMkRButton = 0x2,
  kMkShift = 0x4,
  kMkControl = 0x8,
  kMkMButton = 0x10,
  kMkXButton1 = 0x20,
  kMkXButton2 = 0x40,
};

// One translated message: what the pre-filter and the event fields read. Records made from a GDK
// event point at it for the time of its translation; posted and synthetic records have none.
struct Message {
  GtkWidget* window = nullptr;  // the face window the message is for
  uint32_t message = kNoMessage;
  uint32_t wparam = 0;  // mouse: MouseKeys (wheel: notches x 120 in the high 16 bits);
                        // keys: the virtual key; kChar: the character
  int32_t x = 0;        // mouse: client position of the pointer in the face window
  int32_t y = 0;
  int32_t x_root = 0;  // the pointer's screen position when the message was made
  int32_t y_root = 0;
  uint32_t time = 0;  // milliseconds, the event's own clock; 0 for synthetic records
  const GdkEvent* gdk = nullptr;
  // Synthetic key records: the character the key types (0: none), and for queued ones the
  // event's own modifier and button bits (-1: the keyboard's).
  uint32_t character = 0;
  int32_t key_flags = -1;
};

// Handlers of message kinds that reach the loop as records (posted messages, timer ticks). The
// result, like the pre-filter's, is 1 or more for "handled normally", below 1 for "swallowed".
using Handler = int (*)(Message&);
void set_handler(uint32_t message, Handler handler);

// Runs the body of a GLib callback: what it throws is held and re-raised by the loop once GLib's
// frames are off the stack (the first one wins).
void hold(std::exception_ptr e) noexcept;
template <class F>
void guarded(F&& body) noexcept {
  try {
    body();
  } catch (...) {
    hold(std::current_exception());
  }
}

// ---- The loop -------------------------------------------------------------------------------------

// Runs the loop. Blocking: until a quit is taken; no-wait: one step. True when at least one
// message or event was handled.
bool do_events(bool no_wait);
// Handles what is pending now without waiting: one no-wait step after another while each finds
// something to do (a bounded number: a timer that is due again at every step cannot hold the
// caller), then paints what they rendered, so that it is on screen when this returns.
void handle_pending();
// Asks the innermost blocking loop to end (now or, outside any loop, the next one to run).
void post_quit();
bool quit_pending();
// A window whose blocking loop waits was destroyed: one more loop is owed its end.
void window_loop_destroyed();
// Face timer ticks handled so far. A timer whose handler outlasts its period is due again as soon
// as the handler returns: a caller that drains what is ready counts ticks to know when to stop.
uint64_t ticks_handled();

// Counters of the nesting protocol: `loop_depth` +1 as each blocking loop starts, −1 when a window
// owning one is destroyed; `pending_quits` counts the quits still owed to destroyed windows' loops
// and never drops below 0.
int32_t loop_depth();
int32_t pending_quits();
// How often the loop has given malloc's free room back to the system.
uint64_t heap_trims();


// `EventFlags` of a synthetic key event while it is replayed, −1 otherwise.
int32_t forced_key_flags();
void set_forced_key_flags(int32_t flags);

// ---- Posted messages ------------------------------------------------------------------------------

// Appends a copy of the record to the queue (any thread); the loop dispatches records one at a
// time, in order, to the handler of their message kind. False when the record has no window.
bool post(const Message& msg);
// Drops the queued records of a window that goes away (GUI thread).
void forget_window(GtkWidget* window);
// Records waiting in the queue.
size_t queued();

// ---- Native waits ---------------------------------------------------------------------------------

// A native call that waits for another program in a nested GLib loop (a clipboard request) must not
// run language code meanwhile: while a NativeWait lives, the pre-filter holds input events, face
// timer ticks are queued as posted messages (one a window) and posted messages stay queued. When
// the outermost wait ends, the held events go back to GDK's queue in their order; all of it reaches
// the language only when the loop next runs, after the native call has returned.
class NativeWait {
 public:
  NativeWait();
  ~NativeWait();
  NativeWait(const NativeWait&) = delete;
  NativeWait& operator=(const NativeWait&) = delete;
};
bool native_wait();
// Keeps a copy of an input event for the end of the wait.
void hold_input(const GdkEvent* event);

// ---- Face timers ----------------------------------------------------------------------------------

// The shortest period a face timer runs at: a shorter one would leave no time for input.
constexpr uint32_t kMinTimerPeriodMs = 10;

// The timer period of a rate value: integer n > 0 gives 1000 / n ms, a time t > 0 gives t x 1000 ms
// (truncated), both clamped to at least kMinTimerPeriodMs; none gives 0 (stop). Any other value
// raises `invalid-facet-type` with the rate.
struct Rate {
  bool stop;
  uint32_t period_ms;
};
Rate rate_of(const Cell& rate);

// Starts (or restarts with a new period) the window's face timer, whose ticks reach the handler
// of kTimer with the window; 0 stops it. The timer's source id and period live in the window's
// slots, and the timer stops when the widget is destroyed at the latest. Returns the GLib source
// id (0 when stopped).
uint32_t set_timer(GtkWidget* window, uint32_t period_ms);
// The period of the window's running face timer, 0 when none runs.
uint32_t timer_period(GtkWidget* window);
// The rate facet applied to a face's window (make-view, update-view): the rate is checked first,
// so a bad one raises `invalid-facet-type` and leaves the running timer as it was. A face without
// a window: only the check.
void update_rate(GtkWidget* window, const Cell& rate);

}  // namespace zem::gui::backend::loop
