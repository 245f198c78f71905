// The message loop's nesting protocol, its queue of posted messages and the rate-to-period rule,
// on the plain GLib context (no display): every blocking loop runs under a watchdog, so a loop that
// would hang ends with a failure instead.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "gui/backend/input/loop.h"
#include "runtime/collector.h"
#include "runtime/error.h"
#include "runtime/layout.h"
#include "runtime/memory.h"
#include "runtime/startup.h"

namespace zem::gui::backend::loop {
namespace {

// Ends a hanging blocking loop every `ms` and counts how often it had to.
class Watchdog {
 public:
  explicit Watchdog(guint ms = 3000)
      : id_(g_timeout_add(ms, [](gpointer self) -> gboolean {
          static_cast<Watchdog*>(self)->fires_++;
          post_quit();
          return G_SOURCE_CONTINUE;
        }, this)) {}
  ~Watchdog() { g_source_remove(id_); }
  bool fired() const { return fires_ > 0; }
  int fires() const { return fires_; }

 private:
  guint id_;
  int fires_ = 0;
};

// A distinct window pointer per test message: the loop never dereferences it.
GtkWidget* fake_window(uintptr_t n) { return reinterpret_cast<GtkWidget*>(0x1000 * n); }

Message record(uintptr_t window, uint32_t message, uint32_t wparam = 0) {
  Message m;
  m.window = fake_window(window);
  m.message = message;
  m.wparam = wparam;
  return m;
}

// Drains whatever a test left behind (a quit the loop did not take, queued records).
void settle() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  if (quit_pending()) {
    Watchdog dog;
    do_events(false);
  }
}

// The handlers below stand for window procedures and event handlers; they are plain functions,
// so their script lives in globals.
std::vector<uint32_t> g_seen;
int record_seen(Message& m) {
  g_seen.push_back(m.wparam);
  if (m.wparam == 0xFFFF) post_quit();
  return 1;
}

TEST(GuiLoop, NoWaitOnAnEmptyQueueTakesNothingAndLeavesTheCounters) {
  settle();
  int32_t depth = loop_depth(), pending = pending_quits();
  EXPECT_FALSE(do_events(true));
  EXPECT_EQ(loop_depth(), depth);
  EXPECT_EQ(pending_quits(), pending);
}

TEST(GuiLoop, AQuitPostedOutsideAnyLoopEndsTheNextOne) {
  settle();
  post_quit();
  Watchdog dog;
  do_events(false);
  EXPECT_FALSE(dog.fired());
  EXPECT_FALSE(quit_pending());
}

TEST(GuiLoop, NoWaitStepsLeaveAPendingQuitToTheBlockingLoop) {
  settle();
  set_handler(kCameraFrame, record_seen);
  g_seen.clear();
  post(record(1, kCameraFrame, 7));
  post_quit();
  EXPECT_TRUE(do_events(true));  // takes the record, not the quit
  EXPECT_FALSE(do_events(true));
  EXPECT_TRUE(quit_pending());
  Watchdog dog;
  do_events(false);
  EXPECT_FALSE(dog.fired());
  EXPECT_EQ(g_seen, (std::vector<uint32_t>{7}));
}

// A blocking loop per nesting level, started from a posted message's handler as a modal window's
// loop starts from an event handler. The innermost handler destroys every window that owns a loop,
// as a close handler may, and then does what the event entry does when the depth fell during a
// call. Each level notes when its loop ended, negated when only the watchdog ended it. When the
// outermost handler is done, the loop it ran in (the console's) is ended by a source that notes
// that it found that loop still running.
int g_windows = 0;
std::vector<int> g_ended;
const Watchdog* g_dog = nullptr;
int g_console_depth = 0;
bool g_console_ended = false;
int nested_loop(Message& m) {
  int level = g_windows - static_cast<int>(m.wparam) + 1;
  int32_t before = loop_depth();
  if (m.wparam == 0) {
    for (int i = 0; i < g_windows; i++) window_loop_destroyed();
    if (loop_depth() < before) post_quit();
    return 1;
  }
  post(record(2, kWindowState, m.wparam - 1));
  do_events(false);
  g_ended.push_back(g_dog->fired() ? -level : level);
  if (loop_depth() < before) post_quit();
  if (level == 1)
    g_idle_add([](gpointer) -> gboolean {
      g_console_ended = loop_depth() == g_console_depth;
      post_quit();
      return G_SOURCE_REMOVE;
    }, nullptr);
  return 1;
}

TEST(GuiLoop, DestroyedWindowsEndTheirLoopsInnermostFirstAfterManyPlainQuits) {
  set_handler(kWindowState, nested_loop);
  for (int windows : {1, 2, 3}) {
    settle();
    // Twenty lines typed at the console: each ends its own loop with a plain quit, which leaves
    // no debt behind.
    for (int i = 0; i < 20; i++) {
      post_quit();
      Watchdog dog;
      do_events(false);
      ASSERT_FALSE(dog.fired());
    }
    EXPECT_EQ(pending_quits(), 0);
    g_windows = windows;
    g_ended.clear();
    g_console_ended = false;
    post(record(2, kWindowState, windows));
    Watchdog dog;
    g_dog = &dog;
    g_console_depth = loop_depth() + 1;
    do_events(false);  // the console's loop: only the source added after the nested ones may end it
    std::vector<int> want;
    for (int level = windows; level >= 1; level--) want.push_back(level);
    EXPECT_EQ(g_ended, want) << windows << " windows";
    EXPECT_TRUE(g_console_ended) << windows << " windows";
    EXPECT_FALSE(dog.fired()) << windows << " windows";
    settle();
    EXPECT_EQ(pending_quits(), 0);
  }
}

TEST(GuiLoop, RecordsPostedFromOtherThreadsArriveInOrderAndWakeTheLoop) {
  settle();
  set_handler(kCameraFrame, record_seen);
  g_seen.clear();
  constexpr uint32_t kCount = 2000;
  Watchdog dog;
  std::thread poster([] {
    for (uint32_t i = 0; i < kCount; i++) post(record(3, kCameraFrame, i));
    post(record(3, kCameraFrame, 0xFFFF));
  });
  do_events(false);
  poster.join();
  EXPECT_FALSE(dog.fired());
  ASSERT_EQ(g_seen.size(), kCount + 1);
  for (uint32_t i = 0; i < kCount; i++) ASSERT_EQ(g_seen[i], i);
}

TEST(GuiLoop, ARecordOfAWindowThatWentAwayIsNeverDispatched) {
  settle();
  set_handler(kCameraFrame, record_seen);
  g_seen.clear();
  post(record(4, kCameraFrame, 1));
  post(record(5, kCameraFrame, 2));
  post(record(4, kCameraFrame, 3));
  forget_window(fake_window(4));
  EXPECT_EQ(queued(), 1u);
  EXPECT_FALSE(post(Message{}));
  while (do_events(true)) {
  }
  EXPECT_EQ(g_seen, (std::vector<uint32_t>{2}));
}

TEST(GuiLoop, RateGivesAPeriodOfAtLeastTenMilliseconds) {
  auto integer = [](int32_t n) {
    Cell c{TYPE_INTEGER, 0, 0, 0};
    c.set_int_value(n);
    return c;
  };
  auto time = [](double seconds) {
    Cell c{TYPE_TIME, 0, 0, 0};
    c.set_float_payload(seconds);
    return c;
  };
  struct Case {
    Cell rate;
    uint32_t period;
  };
  const Case cases[] = {
      {integer(10), 100},  {integer(3), 333},      {integer(1), 1000},   {integer(100), 10},
      {integer(101), 10},  {integer(2000), 10},    {time(0.5), 500},     {time(0.0999), 99},
      {time(0.0004), 10},  {time(2.0), 2000},      {time(1e9), 0x7FFFFFFF},
  };
  for (const Case& c : cases) {
    Rate r = rate_of(c.rate);
    EXPECT_FALSE(r.stop);
    EXPECT_EQ(r.period_ms, c.period) << c.rate.int_value() << " / " << c.rate.float_value();
  }
  EXPECT_TRUE(rate_of(Cell{TYPE_NONE, 0, 0, 0}).stop);

  const Cell bad[] = {integer(0), integer(-1), time(0.0), time(-1.0), Cell{TYPE_FLOAT, 0, 0, 0},
                      Cell{TYPE_LOGIC, 1, 0, 0}};
  for (const Cell& rate : bad) {
    try {
      rate_of(rate);
      ADD_FAILURE() << "no error for a rate of type " << int(rate.type());
    } catch (const Unwind& u) {
      EXPECT_EQ(u.code, EXIT_ERROR);
      EXPECT_EQ(pending_exit().error, Err::script_invalid_facet_type);
      EXPECT_TRUE(pending_exit().args[0].is(rate.type()));
      clear_pending_exit();
    }
  }
}

// A blocking loop that has waited a moment (50 ms) collects the garbage carved since the last
// collection, when there is enough of it, and gives the room back; nothing else does: a loop kept
// busy, no-wait steps, a loop nested in a handler (a dialog's or a native wait's:
// the code that started it may hold series addresses), a disabled collector, a little garbage.
TEST(GuiLoop, OnlyALoopThatWaitsCollectsWhatWasCarvedSinceTheLastCollection) {
  ASSERT_TRUE(init_through(StartLayer::memory));
  gc::set_stress(0);
  struct Case {
    const char* what;
    bool enabled;
    uint32_t carve_kb;
    enum { kWaiting, kBusy, kNoWait, kNested } how;
    bool collects;
  };
  const Case cases[] = {
      {"a waiting loop", true, 400, Case::kWaiting, true},
      {"a busy loop", true, 400, Case::kBusy, false},
      {"no-wait steps", true, 400, Case::kNoWait, false},
      {"a loop nested in a handler", true, 400, Case::kNested, false},
      {"a disabled collector", false, 400, Case::kWaiting, false},
      {"a little garbage", true, 100, Case::kWaiting, false},
  };
  // A machine that takes the process off its core for the quiet moment makes a busy loop look
  // idle. The loop collects only after 50 ms in which nothing else was dispatched, and the busy
  // work is dispatched in every iteration: a busy run in which no two steps were 50 ms apart cannot
  // have looked idle. Only such a run counts, and the run is tried until one is.
  constexpr gint64 kQuietUs = 50000;
  static gint64 last_step, longest_gap;
  for (const Case& c : cases) {
    for (int attempt = 0;; ++attempt) {
      ASSERT_LT(attempt, 500) << c.what << ": never ran without a pause of 50 ms";
      gc::collect();
      alloc::release_free_pages();
      gc::set_enabled(c.enabled);
      for (uint32_t i = 0; i < c.carve_kb; ++i) alloc::make_bytes(1000);
      const uint32_t before = gc::collector_state.series_cycles;
      uint32_t nested_cycles = 0;
      switch (c.how) {
        case Case::kWaiting: {
          // A loop that is to collect ends when it does: ended after a time instead, it could find
          // that time up when a loaded machine first ran it again after the quiet moment, and the
          // end, of a higher priority, would go first. One that is not ends after 400 ms.
          const gc::RootFn quit_at_collection = [](void*) { post_quit(); };
          if (c.collects) {
            gc::add_root(quit_at_collection);
          } else {
            g_timeout_add(400, [](gpointer) -> gboolean {
              post_quit();
              return G_SOURCE_REMOVE;
            }, nullptr);
          }
          Watchdog dog;
          do_events(false);
          if (c.collects) gc::remove_root(quit_at_collection);
          EXPECT_FALSE(dog.fired()) << c.what;
          break;
        }
        case Case::kBusy: {
          // Work at the memory source's own priority, in every iteration for twice the quiet moment.
          static gint64 end;
          last_step = g_get_monotonic_time();
          end = last_step + 2 * kQuietUs;
          longest_gap = 0;
          g_idle_add_full(G_PRIORITY_LOW, [](gpointer) -> gboolean {
            const gint64 now = g_get_monotonic_time();
            longest_gap = std::max(longest_gap, now - last_step);
            last_step = now;
            if (now < end) return G_SOURCE_CONTINUE;
            post_quit();
            return G_SOURCE_REMOVE;
          }, nullptr, nullptr);
          Watchdog dog;
          do_events(false);
          break;
        }
        case Case::kNoWait:
          for (int i = 0; i < 5; ++i) do_events(true);
          break;
        case Case::kNested: {
          // The collector is on only while the handler runs its own loop.
          gc::set_enabled(false);
          g_timeout_add(1, [](gpointer counted) -> gboolean {
            gc::set_enabled(true);
            const gint64 end = g_get_monotonic_time() + 400000;
            while (g_get_monotonic_time() < end) g_main_context_iteration(nullptr, FALSE);
            *static_cast<uint32_t*>(counted) = gc::collector_state.series_cycles;
            gc::set_enabled(false);
            post_quit();
            return G_SOURCE_REMOVE;
          }, &nested_cycles);
          Watchdog dog;
          do_events(false);
          EXPECT_EQ(nested_cycles, before) << c.what;
          break;
        }
      }
      if (c.how == Case::kBusy && longest_gap >= kQuietUs) continue;
      if (c.how == Case::kNested) break;
      EXPECT_EQ(gc::collector_state.series_cycles, before + (c.collects ? 1 : 0)) << c.what;
      if (c.collects) {
        EXPECT_EQ(memory_state.bytes_since_collect, 0u) << c.what;
        EXPECT_FALSE(alloc::release_due()) << c.what;
      }
      break;
    }
  }
  settle();
  release_runtime();
}

}  // namespace
}  // namespace zem::gui::backend::loop
