// The back end's message loop, posted messages and face timers (see loop.h).
#include "gui/backend/input/loop.h"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <vector>

#include "gui/backend/window/window.h"
#include "gui/backend/window/window_slots.h"
#include "gui/backend/x_queue.h"
#include "runtime/collector.h"
#include "runtime/error.h"
#include "runtime/layout.h"
#include "runtime/memory.h"

namespace zem::gui::backend::loop {
namespace {

// The loop's state. The counters and the quit flag are touched by the GUI thread only.
int32_t g_loop_depth = 0;
int32_t g_pending_quits = 0;
bool g_quit = false;
int32_t g_forced_key_flags = -1;

// A handler for each message kind that arrives as a record (posted messages, timer ticks).
constexpr uint32_t kHandlerSlots = 0x403;
std::array<Handler, kHandlerSlots> g_handlers{};

// An exception that reached one of our GLib callbacks: kept while GLib's frames are on the stack,
// re-raised by the loop once the iteration has returned.
std::exception_ptr g_held;

void rethrow_held() {
  if (g_held) {
    std::exception_ptr e = g_held;
    g_held = nullptr;
    std::rethrow_exception(e);
  }
}

int dispatch_record(Message& msg) {
  Handler h = msg.message < kHandlerSlots ? g_handlers[msg.message] : nullptr;
  if (h == nullptr) return 1;
  int result = 1;
  guarded([&] { result = h(msg); });
  return result;
}

// ---- The queue of posted messages: a GSource that is ready while the queue holds records and
// dispatches one record per dispatch.

std::mutex g_queue_lock;
std::deque<Message> g_queue;
GSource* g_queue_source = nullptr;

int32_t g_native_waits = 0;

// ---- A source of the lowest priority, ready when no other work is ready, in whichever loop turns:
// when a collection left free room resident, or Xlib's queue has drained after a backlog, it gives
// that room back to the system; when the program has waited a moment in a blocking loop (for
// input, say) and enough was carved since the last collection, it collects first, then looks
// whether malloc's free room should go back too (below). A program that waits then holds only the
// memory it uses, and one that keeps its loop busy (an animation's timer, a burst of keys) is not
// held up by it.

GSource* g_memory_source = nullptr;
// GLib's dispatch depth (g_main_depth) where the innermost blocking loop iterates, -1 while none
// runs. A loop nested in one of its handlers (a dialog's, a native wait's) runs deeper: the code
// that started it may hold addresses into series, and it does not wait for the program's input.
int g_wait_depth = -1;
// When that loop started or last dispatched something other than this source (g_get_monotonic_time).
gint64 g_last_busy = 0;
// Microseconds without dispatch that count as waiting: less than a 10 Hz timer (the console's)
// leaves between its ticks, more than an animation's frame.
constexpr gint64 kQuiet = 50000;
// Set when this source dispatched in the turn of the innermost blocking loop: a turn that only gave
// memory back leaves the quiet going on.
bool g_memory_turn = false;

// malloc's free room. What GTK, Pango and Xlib free in small pieces stays resident between the
// pieces still in use until malloc reuses it: after a burst of work (a long text laid out again
// through resizes, a backlog of events) tens of megabytes. Once a quiet spell finds the anonymous
// memory grown by kHeapGrowth over its lowest since the last trim (the first spell: what start-up
// or the work before the first wait left), the free pages go back: one trim per growth, none while
// the program stays as it is.
constexpr uint64_t kHeapGrowth = 4 << 20;
uint64_t g_anon_low = 0;
// g_last_busy of the quiet spell that last looked: one look a spell.
gint64 g_heap_looked = -1;
uint64_t g_heap_trims = 0;

// Resident anonymous bytes: statm's resident pages less its file-backed and shared ones.
uint64_t anon_resident() {
  const int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[128];
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return 0;
  text[n] = 0;
  unsigned long long size = 0, resident = 0, shared = 0;
  if (std::sscanf(text, "%llu %llu %llu", &size, &resident, &shared) != 3 || shared > resident) return 0;
  return (resident - shared) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

void trim_heap() {
  malloc_trim(0);
  g_heap_trims++;
  g_anon_low = anon_resident();
}

bool heap_grown() {
  const uint64_t anon = anon_resident();
  g_anon_low = std::min(g_anon_low, anon);
  return anon >= g_anon_low + kHeapGrowth;
}

// Microseconds until the loop iterating at dispatch depth `depth` has quiet work due (a
// collection, a look at malloc's free room): 0 when due now, -1 when none is due.
gint64 quiet_wait(int depth) {
  if (depth != g_wait_depth || (!gc::idle_collection_due() && g_heap_looked == g_last_busy)) return -1;
  return std::max<gint64>(0, g_last_busy + kQuiet - g_get_monotonic_time());
}
gboolean memory_prepare(GSource*, gint* timeout) {
  *timeout = -1;
  if (alloc::release_due() || x_queue::release_due()) return TRUE;
  const gint64 wait = quiet_wait(g_main_depth());
  if (wait > 0) *timeout = static_cast<gint>((wait + 999) / 1000);
  return wait == 0;
}
gboolean memory_check(GSource*) {
  return alloc::release_due() || x_queue::release_due() || quiet_wait(g_main_depth()) == 0;
}
gboolean memory_dispatch(GSource*, GSourceFunc, gpointer) {
  if (g_main_depth() - 1 == g_wait_depth) g_memory_turn = true;
  const bool quiet = quiet_wait(g_main_depth() - 1) == 0;
  if (quiet && gc::idle_collection_due()) guarded([] { gc::collect(); });
  alloc::release_free_pages();
  bool trim = false;
  if (x_queue::release_due()) {
    x_queue::release();
    trim = true;
  }
  if (quiet && g_heap_looked != g_last_busy) {
    g_heap_looked = g_last_busy;
    trim = heap_grown() || trim;
  }
  // Input that came meanwhile goes first; the next quiet spell looks again.
  if (trim && !gdk_events_pending()) trim_heap();
  return G_SOURCE_CONTINUE;
}
GSourceFuncs g_memory_funcs = {memory_prepare, memory_check, memory_dispatch, nullptr, nullptr, nullptr};

void ensure_memory_source() {
  if (g_memory_source) return;
  g_memory_source = g_source_new(&g_memory_funcs, sizeof(GSource));
  g_source_set_priority(g_memory_source, G_PRIORITY_LOW);
  g_source_attach(g_memory_source, g_main_context_default());
}

std::vector<GdkEvent*> g_held_input;

bool queue_ready() {
  if (g_native_waits > 0) return false;
  std::lock_guard<std::mutex> lock(g_queue_lock);
  return !g_queue.empty();
}

gboolean queue_prepare(GSource*, gint* timeout) {
  *timeout = -1;
  return queue_ready();
}

gboolean queue_check(GSource*) { return queue_ready(); }

gboolean queue_dispatch(GSource*, GSourceFunc, gpointer) {
  Message msg;
  {
    std::lock_guard<std::mutex> lock(g_queue_lock);
    if (g_queue.empty()) return G_SOURCE_CONTINUE;
    msg = g_queue.front();
    g_queue.pop_front();
  }
  dispatch_record(msg);
  return G_SOURCE_CONTINUE;
}

GSourceFuncs g_queue_funcs = {queue_prepare, queue_check, queue_dispatch, nullptr, nullptr, nullptr};

void ensure_queue_source() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_queue_source = g_source_new(&g_queue_funcs, sizeof(GSource));
    g_source_set_priority(g_queue_source, G_PRIORITY_DEFAULT);
    // A posted message's handler may run a nested loop, which must go on taking posted messages.
    g_source_set_can_recurse(g_queue_source, TRUE);
    g_source_set_name(g_queue_source, "zem posted messages");
    g_source_attach(g_queue_source, nullptr);
  });
}

// ---- Face timers: one per window; the source id and period are kept in the window's slots.

struct FaceTimer {
  GtkWidget* window;
};

uint64_t g_ticks = 0;

gboolean timer_tick(gpointer data) {
  auto* t = static_cast<FaceTimer*>(data);
  Message msg;
  msg.window = t->window;
  msg.message = kTimer;
  msg.time = static_cast<uint32_t>(g_get_monotonic_time() / 1000);
  if (g_native_waits > 0) {
    // One owed tick a window is enough: ticks do not add up.
    std::lock_guard<std::mutex> lock(g_queue_lock);
    if (std::none_of(g_queue.begin(), g_queue.end(),
                     [&](const Message& m) { return m.window == msg.window && m.message == kTimer; }))
      g_queue.push_back(msg);
    return G_SOURCE_CONTINUE;
  }
  ++g_ticks;
  dispatch_record(msg);
  return G_SOURCE_CONTINUE;
}

}  // namespace

void hold(std::exception_ptr e) noexcept {
  if (!g_held) g_held = e;
}

void set_handler(uint32_t message, Handler handler) {
  if (message < kHandlerSlots) g_handlers[message] = handler;
}

// ---- The loop -----------------------------------------------------------------------------------

bool do_events(bool no_wait) {
  destroy_pending();
  ensure_queue_source();
  ensure_memory_source();
  GMainContext* ctx = g_main_context_default();
  struct ForcedFlags {
    int32_t saved = g_forced_key_flags;
    ForcedFlags() { g_forced_key_flags = -1; }
    ~ForcedFlags() { g_forced_key_flags = saved; }
  } forced;
  bool taken = false;
  if (no_wait) {
    // One step; a pending quit stays for the blocking loop it belongs to.
    taken = g_main_context_iteration(ctx, FALSE);
    rethrow_held();
    return taken;
  }
  ++g_loop_depth;
  struct WaitDepth {
    int outer = g_wait_depth;
    WaitDepth() { g_wait_depth = g_main_depth(); }
    // The turn of the loop this one ran in did more than give memory back.
    ~WaitDepth() {
      g_wait_depth = outer;
      g_memory_turn = false;
    }
  } wait_depth;
  g_last_busy = g_get_monotonic_time();
  while (!g_quit) {
    g_memory_turn = false;
    if (g_main_context_iteration(ctx, TRUE)) {
      taken = true;
      if (!g_memory_turn) g_last_busy = g_get_monotonic_time();
    }
    rethrow_held();
  }
  g_quit = false;
  // Each ending loop settles one quit owed to a destroyed window and passes the rest outwards. A
  // loop ended by a plain quit owes nothing: the count stays at 0 rather than going below it,
  // which would swallow the quits of windows destroyed later.
  if (g_pending_quits > 0) {
    --g_pending_quits;
    if (g_pending_quits > 0) post_quit();
  }
  return taken;
}

void handle_pending() {
  constexpr int kMaxSteps = 64;
  for (int i = 0; i < kMaxSteps && do_events(true); i++) {
  }
  // What the steps rendered reaches the screen now, not at a frame still to come.
  // Laying a window out may run handlers that close another: each is held meanwhile.
  GList* tops = gtk_window_list_toplevels();
  g_list_foreach(tops, [](gpointer w, gpointer) { g_object_ref(w); }, nullptr);
  for (GList* l = tops; l; l = l->next)
    if (gtk_widget_get_mapped(GTK_WIDGET(l->data))) window::refresh_window(GTK_WIDGET(l->data));
  g_list_free_full(tops, g_object_unref);
  if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
}

void post_quit() {
  g_quit = true;
  g_main_context_wakeup(g_main_context_default());
}

bool quit_pending() { return g_quit; }

void window_loop_destroyed() {
  ++g_pending_quits;
  --g_loop_depth;
}

uint64_t ticks_handled() { return g_ticks; }

int32_t loop_depth() { return g_loop_depth; }
uint64_t heap_trims() { return g_heap_trims; }
int32_t pending_quits() { return g_pending_quits; }

int32_t forced_key_flags() { return g_forced_key_flags; }
void set_forced_key_flags(int32_t flags) { g_forced_key_flags = flags; }

// ---- Posted messages ----------------------------------------------------------------------------

bool post(const Message& msg) {
  if (msg.window == nullptr) return false;
  ensure_queue_source();
  {
    std::lock_guard<std::mutex> lock(g_queue_lock);
    g_queue.push_back(msg);
    g_queue.back().gdk = nullptr;
  }
  g_main_context_wakeup(g_main_context_default());
  return true;
}

void forget_window(GtkWidget* window) {
  std::lock_guard<std::mutex> lock(g_queue_lock);
  std::erase_if(g_queue, [window](const Message& m) { return m.window == window; });
}

size_t queued() {
  std::lock_guard<std::mutex> lock(g_queue_lock);
  return g_queue.size();
}

// ---- Native waits -------------------------------------------------------------------------------

NativeWait::NativeWait() { ++g_native_waits; }

NativeWait::~NativeWait() {
  if (--g_native_waits > 0) return;
  std::vector<GdkEvent*> held;
  held.swap(g_held_input);
  for (GdkEvent* e : held) {
    gdk_event_put(e);
    gdk_event_free(e);
  }
  g_main_context_wakeup(g_main_context_default());
}

bool native_wait() { return g_native_waits > 0; }

void hold_input(const GdkEvent* event) { g_held_input.push_back(gdk_event_copy(event)); }

// ---- Face timers --------------------------------------------------------------------------------

Rate rate_of(const Cell& rate) {
  double ms = 0;
  if (rate.is(TYPE_NONE)) return {true, 0};
  if (rate.is(TYPE_INTEGER) && rate.int_value() > 0) {
    ms = 1000 / rate.int_value();
  } else if (rate.is(TYPE_TIME) && rate.float_value() > 0.0) {
    ms = std::trunc(rate.float_value() * 1000.0);
  } else {
    fire(Err::script_invalid_facet_type, &rate);
  }
  ms = std::clamp(ms, static_cast<double>(kMinTimerPeriodMs), static_cast<double>(G_MAXINT32));
  return {false, static_cast<uint32_t>(ms)};
}

uint32_t set_timer(GtkWidget* window, uint32_t period_ms) {
  if (window == nullptr) return 0;
  WindowSlots& s = slots_of(window);
  if (s.timer != 0) g_source_remove(s.timer);
  s.timer = 0;
  s.timer_period = 0;
  if (period_ms == 0 || s.destroyed) return 0;
  GSource* source = g_timeout_source_new(period_ms);
  // Timers come after input and redraws, as the platform's timer messages do; a tick's handler
  // may run a nested loop in which the timer goes on ticking.
  g_source_set_priority(source, G_PRIORITY_DEFAULT_IDLE);
  g_source_set_can_recurse(source, TRUE);
  g_source_set_callback(source, timer_tick, new FaceTimer{window},
                        [](gpointer p) { delete static_cast<FaceTimer*>(p); });
  s.timer = g_source_attach(source, nullptr);
  g_source_unref(source);
  s.timer_period = period_ms;
  return s.timer;
}

uint32_t timer_period(GtkWidget* window) {
  const WindowSlots* s = find_slots(window);
  return s != nullptr && s->timer != 0 ? s->timer_period : 0;
}

void update_rate(GtkWidget* window, const Cell& rate) {
  const Rate r = rate_of(rate);
  set_timer(window, r.stop ? 0 : r.period_ms);
}

}  // namespace zem::gui::backend::loop
