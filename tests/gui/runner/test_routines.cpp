// zem-gui-run's test routines (see test_routines.h).
//
//   test-window title size color    a shown top-level window of that client size, painted with the
//                                   colour and a fixed pattern of bars; answers its handle!
//   test-dump-png window file       draws the widget into an image surface (gtk_widget_draw) and
//                                   writes it as a PNG; answers true when written
//   test-xid window                 the X window id of a realised widget (for xdotool, import)
//   test-pump ms                    runs GTK's loop for ms milliseconds (0: what is pending)
//   test-wait-line ms               runs GTK's loop until a line arrives on stdin; the line, or
//                                   none at the end of input or after ms milliseconds
//   test-destroy window             destroys the widget
#include "tests/gui/runner/test_routines.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "datatypes/integer.h"
#include "datatypes/string_storage.h"
#include "datatypes/unset_none_logic.h"
#include "gui/backend/firewall.h"
#include "gui/backend/handles.h"
#include "gui/backend/routine_binding.h"
#include "gui/backend/startup.h"
#include "runtime/error.h"
#include "runtime/unicode.h"

namespace zem::gui_test {

namespace {

namespace be = zem::gui::backend;

Cell result;

std::string utf8_of(const Cell& text) {
  Cell s = text;
  int32_t n = -1;  // every code point
  const char* p = unicode::string_to_utf8(s, &n);
  return std::string(p, static_cast<size_t>(n));
}

void need_gtk() {
  if (!be::start_gtk()) {
    Cell what = str::make_from_c_text("X display");
    fire(Err::access_cannot_open, &what);
  }
}

GtkWidget* widget_arg(const Cell& h) {
  GtkWidget* w = be::widget_of(h);
  if (!w) {
    Cell bad = h;
    fire(Err::script_invalid_arg, &bad);
  }
  return w;
}

void pump_for(int ms) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  do {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (ms > 0) ::usleep(2000);
  } while (std::chrono::steady_clock::now() < until);
}

struct Paint {
  double r, g, b;
};

gboolean on_draw(GtkWidget* w, cairo_t* cr, gpointer data) {
  be::firewall([&] {
    const Paint& p = *static_cast<Paint*>(data);
    int width = gtk_widget_get_allocated_width(w), height = gtk_widget_get_allocated_height(w);
    cairo_set_source_rgb(cr, p.r, p.g, p.b);
    cairo_paint(cr);
    // Bars of the complementary colour: a dump that lost or shifted rows shows.
    cairo_set_source_rgb(cr, 1 - p.r, 1 - p.g, 1 - p.b);
    for (int x = 4; x < width; x += 16) cairo_rectangle(cr, x, 4, 5, height / 2.0);
    cairo_fill(cr);
  });
  return TRUE;
}

const Cell* test_window(Cell* args, uint32_t) {
  need_gtk();
  const Cell& size = args[1];
  const Cell& color = args[2];
  auto* paint = new Paint{color.tuple_at(0) / 255.0, color.tuple_at(1) / 255.0, color.tuple_at(2) / 255.0};
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), utf8_of(args[0]).c_str());
  GtkWidget* area = gtk_drawing_area_new();
  gtk_widget_set_size_request(area, size.pair_x(), size.pair_y());
  g_signal_connect_data(area, "draw", G_CALLBACK(on_draw), paint,
                        [](gpointer p, GClosure*) { delete static_cast<Paint*>(p); }, GConnectFlags(0));
  gtk_container_add(GTK_CONTAINER(window), area);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_widget_show_all(window);
  pump_for(0);
  result = be::window_handle(window);
  return &result;
}

const Cell* test_dump_png(Cell* args, uint32_t) {
  GtkWidget* w = widget_arg(args[0]);
  int width = gtk_widget_get_allocated_width(w), height = gtk_widget_get_allocated_height(w);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  gtk_widget_draw(w, cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  bool ok = cairo_surface_write_to_png(surface, utf8_of(args[1]).c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok ? &shared_cells.true_value : &shared_cells.false_value;
}

const Cell* test_xid(Cell* args, uint32_t) {
  GtkWidget* w = widget_arg(args[0]);
  GdkWindow* gw = gtk_widget_get_window(w);
  result = make_integer(gw ? static_cast<int32_t>(gdk_x11_window_get_xid(gw)) : 0);
  return &result;
}

const Cell* test_pump(Cell* args, uint32_t) {
  if (be::gtk_started()) pump_for(args[0].int_value());
  return nullptr;
}

const Cell* test_wait_line(Cell* args, uint32_t) {
  std::string line;
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(args[0].int_value());
  while (std::chrono::steady_clock::now() < until) {
    if (be::gtk_started()) pump_for(0);
    pollfd p{0, POLLIN, 0};
    if (::poll(&p, 1, 5) <= 0) continue;
    char c;
    ssize_t n = ::read(0, &c, 1);
    if (n <= 0) return &shared_cells.none;
    if (c == '\n') {
      result = str::make_from_utf8(line);
      return &result;
    }
    line += c;
  }
  return &shared_cells.none;
}

const Cell* test_destroy(Cell* args, uint32_t) {
  gtk_widget_destroy(widget_arg(args[0]));
  return nullptr;
}

const be::RoutineDef kRoutines[] = {
    {"test-window", "title [string!] size [pair!] color [tuple!] return: [handle!]", &test_window},
    {"test-dump-png", "window [handle!] file [file! string!] return: [logic!]", &test_dump_png},
    {"test-xid", "window [handle!] return: [integer!]", &test_xid},
    {"test-pump", "ms [integer!]", &test_pump},
    {"test-wait-line", "ms [integer!] return: [string! none!]", &test_wait_line},
    {"test-destroy", "window [handle!]", &test_destroy},
};

}  // namespace

void bind_test_routines() { be::bind_global_routines(kRoutines); }

}  // namespace zem::gui_test
