// Showing, redrawing and measuring windows, the selected face, and the fatal-error box (see
// window.h).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "gui/backend/controls/controls.h"
#include "gui/face/facets.h"
#include "gui/backend/init.h"
#include "gui/backend/input/input.h"
#include "gui/backend/input/loop.h"
#include "gui/backend/gtk_thread.h"
#include "gui/backend/window/window_faces.h"
#include "gui/backend/window/paint.h"
#include "gui/backend/window/window_internal.h"
#include "gui/backend/window/window_slots.h"
#include "runtime/collector.h"
#include "runtime/startup.h"

namespace zem::gui::backend::window {

namespace {

// A window is painted at once at most this often (microseconds): a printing loop redraws the
// console every 20 lines, thousands of times a second, and would spend most of its time copying
// pixels no screen shows. What is left out stays pending for the next paint or GTK's next frame.
constexpr gint64 kPaintInterval = G_USEC_PER_SEC / 30;

void (*deferred_painter)() = nullptr;
// A call is about to block: what is pending is painted now, whatever the rate, as nothing else
// would paint it until the call returns.
bool unrated = false;

// GTK paints a window it has shown only once it has the X server's word that the window is mapped
// and configured: a window shown while code runs, no loop turning, would stay black until the code
// ends. Those events are taken in a native wait (input held, no timer tick or posted message run)
// until the window is placed, for a moment at most (a window manager may keep it unmapped).
void wait_placed(GtkWidget* top) {
  View* v = view_of(top);
  if (!v || v->placed || !gtk_widget_get_visible(top)) return;
  GdkWindow* gw = gtk_widget_get_window(top);
  if (gw == nullptr || g_object_get_data(G_OBJECT(gw), "zem-map-waited")) return;
  g_object_set_data(G_OBJECT(gw), "zem-map-waited", GINT_TO_POINTER(1));
  constexpr gint64 kMapWait = G_USEC_PER_SEC / 5;
  loop::NativeWait wait;
  g_object_ref(top);
  gdk_display_sync(gdk_window_get_display(gw));
  const gint64 until = g_get_monotonic_time() + kMapWait;
  auto waiting = [&] {
    View* now = gtk_widget_get_window(top) == gw ? view_of(top) : nullptr;
    return now && (!now->placed || gdk_events_pending()) && g_get_monotonic_time() < until;
  };
  while (waiting())
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  g_object_unref(top);
}

// Paints what is pending in the window now, not at the next frame: code that runs long turns no
// loop, and would show nothing until it ends. Only painting happens here, no event is dispatched.
// While a face renders, its surface is half drawn: the paint waits for the frame after it.
void paint_now(GtkWidget* w) {
  GtkWidget* top = gtk_widget_get_toplevel(w);
  if (!gtk_widget_get_realized(top) || paint::under_way()) return;
  wait_placed(top);
  const gint64 now = g_get_monotonic_time();
  const auto last = static_cast<gint64>(GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(top), "zem-painted")));
  if (last != 0 && now - last < kPaintInterval && !unrated) {
    // Left out: painted by a safe point once the interval has passed, should no loop turn.
    g_object_set_data(G_OBJECT(top), "zem-held", GINT_TO_POINTER(1));
    gc::paint_by(last + kPaintInterval);
    return;
  }
  g_object_set_data(G_OBJECT(top), "zem-painted", GSIZE_TO_POINTER(static_cast<gsize>(now)));
  g_object_set_data(G_OBJECT(top), "zem-held", nullptr);
  // What changed since the last frame is laid out first: GTK draws parts it has not allocated yet
  // (a tab just added) with no size, and complains.
  if (GTK_IS_WINDOW(top) && gtk_widget_get_visible(top)) gtk_container_check_resize(GTK_CONTAINER(top));
  if (GdkWindow* gw = gtk_widget_get_window(top)) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gdk_window_process_updates(gw, TRUE);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
  gdk_display_flush(gtk_widget_get_display(top));
}

}  // namespace

void show_window(GtkWidget* w) {
  if (!w) return;
  WindowSlots& slots = slots_of(w);
  if (gtk_widget_get_visible(w) && !slots.show_request) {
    paint_now(w);
    return;
  }
  if (input::capture_window()) input::release_capture();
  slots.show_request = false;
  gtk_widget_show(w);
  if (GTK_IS_WINDOW(w)) gtk_window_present(GTK_WINDOW(w));
  paint_now(w);
  focus_selected(w);
}

void redraw(GtkWidget* w) {
  if (!w) return;
  if (paint::attached(w))
    paint::render(w);
  else
    gtk_widget_queue_draw(w);
  paint_now(w);
}

void refresh_window(GtkWidget* w) {
  if (w) paint_now(w);
}

void paint_pending(bool before_blocking) {
  struct Rate {
    bool saved = unrated;
    ~Rate() { unrated = saved; }
  } rate;
  unrated = before_blocking;
  if (deferred_painter) deferred_painter();
  GList* tops = gtk_window_list_toplevels();
  g_list_foreach(tops, [](gpointer w, gpointer) { g_object_ref(w); }, nullptr);
  for (GList* l = tops; l; l = l->next)
    if (g_object_get_data(G_OBJECT(l->data), "zem-held")) paint_now(GTK_WIDGET(l->data));
  g_list_free_full(tops, g_object_unref);
}

void set_deferred_painter(void (*painter)()) { deferred_painter = painter; }

bool frame_size(GtkWidget* w, int* dx, int* dy, int* extra_width, int* extra_height) {
  GdkWindow* gw = w ? gtk_widget_get_window(w) : nullptr;
  if (!gw || gdk_window_get_width(gw) == 0) return false;
  GdkRectangle frame;
  gdk_window_get_frame_extents(gw, &frame);
  int ox = 0, oy = 0;
  gdk_window_get_origin(gw, &ox, &oy);
  if (dx) *dx = ox - frame.x;
  if (dy) *dy = oy - frame.y;
  if (extra_width) *extra_width = frame.width - gdk_window_get_width(gw);
  if (extra_height) *extra_height = frame.height - gdk_window_get_height(gw);
  return true;
}

GtkWidget* selected_handle(GtkWidget* w) {
  const Cell* selected = facet_of_window(w, FaceFacet::selected);
  return selected ? face_handle(*selected) : nullptr;
}

void focus_selected(GtkWidget* w) {
  if (GtkWidget* selected = selected_handle(w)) {
    if (controls::take_focus(selected)) return;
    GtkWidget* target = canvas_of(selected) ? canvas_of(selected) : selected;
    if (gtk_widget_get_can_focus(target)) gtk_widget_grab_focus(target);
  }
}

void fatal_error_box(std::string_view caption, std::string_view text, int status) {
  const char* quiet = std::getenv("ZEM_NO_MSGBOX");
  const bool dialog = !(quiet && std::string_view(quiet) == "1") && gtk_started();
  if (!dialog) {
    std::string out = std::string(caption) + "\n" + std::string(text);
    if (out.empty() || out.back() != '\n') out += '\n';
    ssize_t ignored = ::write(2, out.data(), out.size());
    (void)ignored;
    runtime_exit(status);
  }
  const std::string body(text), title(caption);
  GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s",
                                          body.c_str());
  gtk_window_set_title(GTK_WINDOW(box), title.c_str());
  gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
  gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  runtime_exit(status);
}

}  // namespace zem::gui::backend::window
