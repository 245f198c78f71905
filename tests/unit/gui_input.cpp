// The input pre-filter under a real X server (an Xvfb of the test's own) with real input from
// xdotool: which events a GTK window's mouse and keyboard input become, in which order, and what a
// stopped event keeps from the native control. The event entry here records each event and
// answers as the test says; the key model is the plain one of the keyboard's keysyms.
#include <dlfcn.h>
#include <gdk/gdkx.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "gui/backend/input/input.h"
#include "gui/backend/input/loop.h"
#include "tests/unit/gui_display.h"

extern char** environ;

namespace zem::gui::backend::input {
namespace {

struct Seen {
  uint32_t code;
  uint32_t argument;
  GtkWidget* window;
  uint32_t wparam;
  int32_t x, y;
  int32_t forced;  // the forced key flags while the event was made
};

std::vector<Seen> g_seen;
std::function<int(const Seen&)> g_answer;  // 0 = stop
int32_t g_current_key = -1;
std::vector<GtkWidget*> g_faces;
uint32_t g_all_over = 0;  // flags of the face in g_faces[1]

// The event entry's key rule: character keys (letters, digits, Return, Tab, Escape, BackSpace,
// space) report a character (-1), others their key.
bool character_key(uint32_t vk) {
  return vk == 0x08 || vk == 0x09 || vk == 0x0D || vk == 0x1B || vk == 0x20 ||
         (vk >= 0x30 && vk <= 0x39) || (vk >= 0x41 && vk <= 0x5A) || vk == 0xE7;
}

int record_event(loop::Message* msg, uint32_t argument, uint32_t code) {
  if (code == 14 || code == 15) g_current_key = character_key(msg->wparam) ? -1 : msg->wparam;
  Seen s{code, argument, msg->window, msg->wparam, msg->x, msg->y, loop::forced_key_flags()};
  g_seen.push_back(s);
  return g_answer ? g_answer(s) : 1;
}

uint32_t test_virtual_key(const GdkEventKey& k) {
  guint v = gdk_keyval_to_upper(k.keyval);
  if (v >= 'A' && v <= 'Z') return v;
  switch (k.keyval) {
    case GDK_KEY_Shift_L: return 0xA0;
    case GDK_KEY_Control_L: return 0xA2;
    case GDK_KEY_Alt_L: return 0xA4;
    case GDK_KEY_F5: return 0x74;
    case GDK_KEY_F10: return 0x79;
    case GDK_KEY_Return: return 0x0D;
    case GDK_KEY_Delete: return 0x2E;
    case GDK_KEY_BackSpace: return 0x08;
    default: return gdk_keyval_to_unicode(k.keyval) != 0 ? 0xE7 : 0;
  }
}

std::u32string test_characters(const GdkEventKey& k) {
  char32_t c = gdk_keyval_to_unicode(k.keyval);
  if (c == 0) return {};
  if ((k.state & GDK_CONTROL_MASK) && c >= 'a' && c <= 'z') c = c - 'a' + 1;
  return std::u32string(1, c);
}

// ---- The X server, the window, the pump.

zem::test::PrivateDisplay g_display;

void drain() {
  gdk_display_sync(gdk_display_get_default());
  while (loop::do_events(true)) {
  }
}

// Runs xdotool while the loop goes on: GDK reads a key's symbol when it translates the key, so
// it must see a keyboard mapping that xdotool changes for the time of one key while it is so.
void xdotool(const std::string& args) {
  std::string cmd = "exec xdotool " + args + " >/dev/null 2>&1";
  const char* argv[] = {"sh", "-c", cmd.c_str(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawnp(&pid, "sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    drain();
    g_usleep(1000);
  }
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << cmd;
}

// Two left clicks where the pointer stands, sent to the server in one batch, so that it stamps them
// within the double-click time however late this program runs: xdotool's --repeat sleeps between
// the clicks, and a loaded machine may run it again only after that time.
void double_click() {
  using Fake = int (*)(Display*, unsigned, int, unsigned long);
  static void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
  ASSERT_NE(xtst, nullptr) << "libXtst";
  const auto fake = reinterpret_cast<Fake>(dlsym(xtst, "XTestFakeButtonEvent"));
  ASSERT_NE(fake, nullptr);
  Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  for (int press : {1, 0, 1, 0}) fake(display, 1, press, 0);
  XSync(display, False);
}

// Pumps until `done` or `ms` pass; then a little more, so that nothing further is missed.
void pump(int ms, const std::function<bool()>& done = nullptr) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    drain();
    if (done && done()) break;
    g_usleep(2000);
  }
  for (int i = 0; i < 20; i++) {
    drain();
    g_usleep(1000);
  }
}

class GuiInput : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!g_display.start() || !gtk_init_check(nullptr, nullptr)) return;
    Entries e{};
    e.make_event = record_event;
    e.current_key = [] { return g_current_key; };
    e.set_current_key = [](int32_t k) { g_current_key = k; };
    e.virtual_key = test_virtual_key;
    e.characters = test_characters;
    e.is_face = [](GtkWidget* w) {
      for (GtkWidget* f : g_faces)
        if (f == w) return true;
      return false;
    };
    e.face_flags = [](GtkWidget* w) { return w == g_faces[1] ? g_all_over : 0u; };
    set_entries(e);
    install();

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), 400, 200);
    gtk_window_move(GTK_WINDOW(window_), 0, 0);
    GtkWidget* fixed = gtk_fixed_new();
    gtk_container_add(GTK_CONTAINER(window_), fixed);
    box_ = gtk_event_box_new();
    gtk_widget_set_size_request(box_, 100, 80);
    gtk_fixed_put(GTK_FIXED(fixed), box_, 20, 20);
    button_ = gtk_button_new_with_label("B");
    gtk_widget_set_size_request(button_, 100, 50);
    gtk_fixed_put(GTK_FIXED(fixed), button_, 200, 20);
    g_signal_connect(button_, "clicked", G_CALLBACK(+[](GtkButton*, gpointer) { clicks_++; }),
                     nullptr);
    for (GtkWidget* w : {window_, box_, button_}) add_face_events(w);
    g_faces = {window_, box_, button_};
    gtk_widget_show_all(window_);
    pump(3000, [] { return gtk_widget_get_mapped(window_); });
    ready_ = gtk_widget_get_mapped(window_);
  }

  static void TearDownTestSuite() {
    if (window_ != nullptr) gtk_widget_destroy(window_);
  }

  void SetUp() override {
    if (!ready_) GTEST_SKIP() << "no X server (Xvfb) here";
    g_answer = nullptr;
    g_all_over = 0;
    xdotool("mousemove 390 190");  // a corner of the window that is no face but the window
    pump(50);
    g_seen.clear();
  }

  // The events seen for a face, as codes.
  static std::vector<uint32_t> codes(GtkWidget* face = nullptr) {
    std::vector<uint32_t> out;
    for (const Seen& s : g_seen)
      if (face == nullptr || s.window == face) out.push_back(s.code);
    return out;
  }

  static inline GtkWidget* window_ = nullptr;
  static inline GtkWidget* box_ = nullptr;
  static inline GtkWidget* button_ = nullptr;
  static inline int clicks_ = 0;
  static inline bool ready_ = false;
};

TEST_F(GuiInput, ADoubleClickIsDownUpDownDoubleClickUp) {
  xdotool("mousemove 70 60");
  pump(50);
  g_seen.clear();
  double_click();
  pump(3000, [] { return g_seen.size() >= 5; });
  EXPECT_EQ(codes(box_), (std::vector<uint32_t>{1, 2, 1, 10, 2}));
  ASSERT_EQ(g_seen.size(), 5u);
  EXPECT_EQ(g_seen[2].argument, 0u);  // the second down carries no button bits of its own
  EXPECT_EQ(g_seen[0].x, 50);         // client coordinates of the face, not of the window
  EXPECT_EQ(g_seen[0].y, 40);
}

TEST_F(GuiInput, WheelNotchesAndTheirDirection) {
  xdotool("mousemove 70 60");
  pump(50);
  const struct {
    const char* button;
    int16_t delta;
  } cases[] = {{"4", 120}, {"5", -120}};
  for (const auto& c : cases) {
    g_seen.clear();
    xdotool(std::string("click ") + c.button);
    pump(3000, [] { return !g_seen.empty(); });
    ASSERT_EQ(codes(box_), (std::vector<uint32_t>{11})) << "button " << c.button;
    EXPECT_EQ(static_cast<int16_t>(g_seen[0].wparam >> 16), c.delta) << "button " << c.button;
  }
}

TEST_F(GuiInput, OverIsEdgeTriggeredUnlessTheFaceWantsEveryMove) {
  const uint32_t kAway = 0x4000000;
  for (uint32_t all_over : {0u, 1u}) {
    g_all_over = all_over;
    g_seen.clear();
    xdotool("mousemove 40 40");  // into the face
    pump(100);
    xdotool("mousemove 40 40");  // the same point again: no event
    pump(100);
    xdotool("mousemove 60 50");  // a move inside
    pump(100);
    xdotool("mousemove 390 190");  // out of it
    pump(100);
    std::vector<uint32_t> away;
    for (const Seen& s : g_seen)
      if (s.window == box_) away.push_back((s.argument & kAway) ? 1 : 0);
    std::vector<uint32_t> want = all_over ? std::vector<uint32_t>{0, 0, 1}
                                          : std::vector<uint32_t>{0, 1};
    EXPECT_EQ(codes(box_), std::vector<uint32_t>(want.size(), 12)) << "all-over " << all_over;
    EXPECT_EQ(away, want) << "all-over " << all_over;
  }
}

TEST_F(GuiInput, AStoppedDownNeverReachesTheButton) {
  for (bool stop : {true, false}) {
    clicks_ = 0;
    g_answer = [stop](const Seen& s) { return stop && s.code == 1 ? 0 : 1; };
    xdotool("mousemove 250 45 click 1");
    pump(3000, [] { return clicks_ > 0; });
    EXPECT_EQ(clicks_, stop ? 0 : 1) << "stop " << stop;
    std::vector<uint32_t> seen = codes(button_);
    EXPECT_NE(std::find(seen.begin(), seen.end(), 1u), seen.end()) << "no down on the button";
    xdotool("mousemove 390 190");
    pump(50);
    g_seen.clear();
  }
}

TEST_F(GuiInput, KeysBecomeKeyDownKeyAndKeyUp) {
  // xdotool key names -> (code, wparam) of the events seen, in order.
  struct Case {
    const char* keys;
    std::vector<std::pair<uint32_t, uint32_t>> events;
  };
  const Case cases[] = {
      {"shift", {{14, 0xA0}, {15, 0xA0}}},
      {"F5", {{14, 0x74}, {13, 0x74}, {15, 0x74}}},
      {"a", {{14, 'A'}, {13, 'a'}, {15, 'A'}}},
      {"ctrl+a", {{14, 0xA2}, {14, 'A'}, {13, 1}, {15, 0xA2}, {15, 'A'}}},
      {"Return", {{14, 0x0D}, {13, 0x0D}, {15, 0x0D}}},
      {"Delete", {{14, 0x2E}, {13, 0x2E}, {15, 0x2E}}},
      {"alt+x", {{14, 0xA4}, {14, 'X'}, {15, 0xA4}, {15, 'X'}}},
      {"F10", {{14, 0x79}, {15, 0x79}}},
  };
  xdotool("mousemove 390 190");
  for (const Case& c : cases) {
    pump(30);
    g_seen.clear();
    xdotool(std::string("key ") + c.keys);
    pump(3000, [&] { return g_seen.size() >= c.events.size(); });
    std::vector<std::pair<uint32_t, uint32_t>> got;
    for (const Seen& s : g_seen) got.emplace_back(s.code, s.wparam);
    EXPECT_EQ(got, c.events) << c.keys;
  }
}

TEST_F(GuiInput, TypedTextOutsideTheBasicPlaneArrivesAsSurrogatePairs) {
  // xdotool types a character the keymap lacks by remapping a spare keycode just before the
  // press; when the mapping notice reaches GDK after the press, the press has no keysym. That race
  // is the driver's: try again, a few times at most.
  std::vector<uint32_t> chars;
  for (int attempt = 0; attempt < 3; attempt++) {
    xdotool("mousemove 390 190");
    pump(30);
    g_seen.clear();
    xdotool("type --delay 30 'é€😀'");
    pump(5000, [] { return codes().size() >= 10; });
    chars.clear();
    for (const Seen& s : g_seen)
      if (s.code == 13) chars.push_back(s.wparam);
    if (std::find(chars.begin(), chars.end(), 0u) == chars.end()) break;
  }
  EXPECT_EQ(chars, (std::vector<uint32_t>{0xE9, 0x20AC, 0xD83D, 0xDE00}));
}

TEST_F(GuiInput, ACaptureLastsUntilTheLastLeftPressIsReleased) {
  // The face takes the capture on its first press, as a base face does.
  g_answer = [](const Seen& s) {
    if (s.code == 1 && s.window == box_ && capture_window() == nullptr) set_capture(box_);
    return 1;
  };
  xdotool("mousemove 70 60 mousedown 1");
  pump(3000, [] { return capture_window() != nullptr; });
  ASSERT_EQ(capture_window(), box_);
  // A second left press on the face, replayed as send-event-os does.
  loop::Message press;
  press.window = box_;
  press.message = loop::kLButtonDown;
  press.wparam = loop::kMkLButton;
  pre_process(press);
  xdotool("mouseup 1");
  pump(100);
  EXPECT_EQ(capture_window(), box_) << "released after the first of two presses";
  g_seen.clear();
  xdotool("mousemove 395 195");  // outside the face: the capture keeps the moves with it
  pump(3000, [] { return !g_seen.empty(); });
  EXPECT_FALSE(codes(box_).empty());
  loop::Message release = press;
  release.message = loop::kLButtonUp;
  release.wparam = 0;
  pre_process(release);
  EXPECT_EQ(capture_window(), nullptr);
}

TEST_F(GuiInput, AFaceTimerTicksAtItsPeriodUntilStopped) {
  static int ticks = 0;
  static GtkWidget* ticked = nullptr;
  loop::set_handler(loop::kTimer, [](loop::Message& m) {
    ticks++;
    ticked = m.window;
    return 1;
  });
  loop::set_timer(box_, 1000);
  const auto start = std::chrono::steady_clock::now();
  loop::set_timer(box_, 20);  // replaces the first
  EXPECT_EQ(loop::timer_period(box_), 20u);
  // A loaded machine may run the loop late: the ticks are waited for, and counted against the time
  // they took.
  pump(30000, [] { return ticks >= 3; });
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  EXPECT_GE(ticks, 3);
  EXPECT_LE(ticks, took.count() / 20 + 1) << "in " << took.count() << " ms";
  EXPECT_EQ(ticked, box_);
  loop::set_timer(box_, 0);
  EXPECT_EQ(loop::timer_period(box_), 0u);
  int stopped_at = ticks;
  pump(100);
  EXPECT_EQ(ticks, stopped_at);
}

TEST_F(GuiInput, ReplayedEventsTakeThePreFiltersRoad) {
  // Codes without a message of their own are not sent.
  for (uint32_t code : {0u, 9u, 16u, 20u, 33u, 35u, 39u})
    EXPECT_FALSE(send_event(box_, Synthetic{code, 0, 1, 1, 0, 0}, false)) << code;
  EXPECT_FALSE(send_event(nullptr, Synthetic{1, 0, 1, 1, 0, 0}, false));
  EXPECT_TRUE(g_seen.empty());

  // A direct key-down carries the event's own modifiers, not the keyboard's.
  const uint32_t kControlShift = 0x30000000;
  ASSERT_TRUE(send_event(box_, Synthetic{14, kControlShift | 0x4000000, 0, 0, 0, 'a'}, false));
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].code, 14u);
  EXPECT_EQ(g_seen[0].wparam, uint32_t{'A'});
  EXPECT_EQ(g_seen[0].forced, int32_t{kControlShift});
  EXPECT_EQ(loop::forced_key_flags(), -1);

  // A replayed character keeps its whole code point, past the basic plane too.
  for (uint32_t c : {0xE9u, 0x1F600u}) {
    g_seen.clear();
    ASSERT_TRUE(send_event(box_, Synthetic{13, 0, 0, 0, 0, c}, false));
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].wparam, c);
  }

  // A queued one waits for the loop; the wheel's picked value rides in the high word.
  g_seen.clear();
  ASSERT_TRUE(send_event(box_, Synthetic{11, 0, 5, 5, -2, 0}, true));
  EXPECT_TRUE(g_seen.empty());
  pump(3000, [] { return !g_seen.empty(); });
  ASSERT_EQ(codes(), (std::vector<uint32_t>{11}));
  EXPECT_EQ(static_cast<int16_t>(g_seen[0].wparam >> 16), -240);

  // A replayed move is never taken for a repeat of the one before.
  g_all_over = 1;
  g_seen.clear();
  for (int i = 0; i < 2; i++) send_event(box_, Synthetic{12, 0, 30, 20, 0, 0}, false);
  EXPECT_EQ(codes(box_), (std::vector<uint32_t>{12, 12}));
}

}  // namespace
}  // namespace zem::gui::backend::input
