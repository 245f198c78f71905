// Input translation cost under an X server: 100,000 motion events through the pre-filter (into an
// event entry that returns at once) and then to GTK, and 10,000 key-down records replayed through
// the pre-filter as send-event-os replays them, against a peer that hands the same GDK events
// straight to gtk_main_do_event. Starts its own Xvfb when DISPLAY is unset.
//
// usage: bench_gui_events [motion-count [key-count]]
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "gui/backend/input/input.h"
#include "gui/backend/input/loop.h"
#include "tests/unit/gui_display.h"

namespace be = zem::gui::backend;

namespace {

uint64_t g_events = 0;
GtkWidget* g_face = nullptr;

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The same motion events for both roads: positions cycle so that none is a repeat.
template <class Handle>
double run_motion(GdkEvent* ev, int count, Handle handle) {
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < count; i++) {
    ev->motion.x = 1 + (i % 97);
    ev->motion.y = 1 + (i % 61);
    ev->motion.x_root = ev->motion.x + 20;
    ev->motion.y_root = ev->motion.y + 20;
    ev->motion.time = static_cast<guint32>(i);
    handle(ev);
  }
  return seconds_since(t0);
}

}  // namespace

int main(int argc, char** argv) {
  int motions = argc > 1 ? std::atoi(argv[1]) : 100000;
  int keys = argc > 2 ? std::atoi(argv[2]) : 10000;
  zem::test::PrivateDisplay display;
  if (getenv("DISPLAY") == nullptr && !display.start()) {
    std::fprintf(stderr, "no X display and no Xvfb\n");
    return 2;
  }
  setenv("GDK_BACKEND", "x11", 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "cannot open the display\n");
    return 2;
  }
  be::input::Entries entries{};
  entries.make_event = [](be::loop::Message*, uint32_t, uint32_t) {
    g_events++;
    return 1;
  };
  entries.current_key = [] { return int32_t{-1}; };
  entries.is_face = [](GtkWidget* w) { return w == g_face || w == gtk_widget_get_toplevel(g_face); };
  entries.face_flags = [](GtkWidget*) { return 1u; };  // all-over: every move is an event
  be::input::set_entries(entries);
  be::input::install();

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 300, 200);
  g_face = gtk_event_box_new();
  be::input::add_face_events(g_face);
  gtk_container_add(GTK_CONTAINER(window), g_face);
  gtk_widget_show_all(window);
  for (int i = 0; i < 200 && !gtk_widget_get_mapped(g_face); i++) {
    while (be::loop::do_events(true)) {
    }
    g_usleep(5000);
  }

  GdkEvent* motion = gdk_event_new(GDK_MOTION_NOTIFY);
  motion->motion.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(g_face)));
  motion->motion.send_event = FALSE;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  gdk_event_set_device(motion, gdk_seat_get_pointer(seat));

  // Warm both roads, then time them.
  run_motion(motion, 1000, [](GdkEvent* e) { gtk_main_do_event(e); });
  run_motion(motion, 1000, [](GdkEvent* e) { be::input::on_gdk_event(e, nullptr); });
  double peer = run_motion(motion, motions, [](GdkEvent* e) { gtk_main_do_event(e); });
  g_events = 0;
  double ours = run_motion(motion, motions, [](GdkEvent* e) { be::input::on_gdk_event(e, nullptr); });
  uint64_t made = g_events;

  // Key-downs replayed as send-event-os does: a record straight into the pre-filter, against GTK
  // dispatching a key press of the same key.
  GdkEvent* key = gdk_event_new(GDK_KEY_PRESS);
  key->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
  key->key.keyval = GDK_KEY_a;
  gdk_event_set_device(key, gdk_seat_get_keyboard(seat));
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < keys; i++) gtk_main_do_event(key);
  double key_peer = seconds_since(t0);
  g_events = 0;
  t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < keys; i++) {
    be::loop::Message msg;
    msg.window = g_face;
    msg.message = be::loop::kKeyDown;
    msg.wparam = 'A';
    be::loop::set_forced_key_flags(0);
    be::input::pre_process(msg);
    be::loop::set_forced_key_flags(-1);
  }
  double key_ours = seconds_since(t0);

  std::printf("motion: %d events, %llu made; pre-filter %.2f us/event, peer %.2f us/event, "
              "ratio %.2f\n",
              motions, static_cast<unsigned long long>(made), ours * 1e6 / motions,
              peer * 1e6 / motions, peer > 0 ? ours / peer : 0.0);
  std::printf("keys: %d replayed key-downs; pre-filter %.2f us/event, peer %.2f us/event, "
              "ratio %.2f\n",
              keys, key_ours * 1e6 / keys, key_peer * 1e6 / keys,
              key_peer > 0 ? key_ours / key_peer : 0.0);
  std::printf("budget: 20 us per event for translation and the event entry\n");

  gdk_event_free(motion);
  gdk_event_free(key);
  gtk_widget_destroy(window);
  return 0;
}
