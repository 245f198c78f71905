// Repainting a face that draws itself, as the console repaints its text at 10 Hz: a 1000x700
// rich-text face whose `drawing` actor draws 40 lines of text (one draw-face call per line, as the
// console's paint does) is rendered into its surface and put on the screen 1,000 times. The floor is
// a C++ peer drawing the same 40 Pango layouts straight into a GtkDrawingArea's draw signal, shown
// the same way. Goals: within 1.5 times the floor, and under 4 ms a repaint. Starts its own Xvfb
// when DISPLAY is unset.
//
// usage: bench_base_paint [repaints]
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "datatypes/context.h"
#include "datatypes/symbol.h"
#include "evaluator/interpreter.h"
#include "datatypes/stack.h"
#include "gui/backend/input/loop.h"
#include "gui/backend/window/paint.h"
#include "gui/text/text_context.h"
#include "gui/backend/window/window_slots.h"
#include "gui/gui.h"
#include "library/boot.h"
#include "runtime/error.h"
#include "runtime/startup.h"
#include "tests/unit/gui_display.h"

namespace {

using namespace zem;
namespace be = zem::gui::backend;

constexpr int kLines = 40;
constexpr int kLineHeight = 17;
constexpr const char* kFont = "DejaVu Sans Mono 11";

std::string line_text(int i) {
  std::string s = ">> print [" + std::to_string(i) + " ";
  while (s.size() < 78) s += "abc def ";
  return s.substr(0, 78) + "]";
}

// The face, its window and its actor: the lines are laid out once, in rich-text boxes, as the
// console keeps its lines; the actor draws each box where its line goes.
std::string script() {
  std::string lines;
  for (int i = 0; i < kLines; i++) lines += " \"" + line_text(i) + "\"";
  return R"(
font: make font! [name: "DejaVu Sans Mono" size: 11]
boxes: collect [foreach s [)" + lines + R"(] [
	keep make face! [type: 'rich-text size: 1000x17 text: s font: font]
]]
cmds: collect [repeat i length? boxes [keep/only reduce ['pen 0.0.0 'text as-pair 3 i - 1 * 17 boxes/:i]]]
f: make face! [type: 'rich-text offset: 0x0 size: 1000x700 color: 255.255.255 font: font
	actors: make object! [on-drawing: func [face event][
		foreach c cmds [system/view/platform/draw-face face c]
	]]
]
w: make face! [type: 'window text: "paint" offset: 0x0 size: 1000x700 pane: reduce [f]]
view/no-wait w
)";
}

void pump() {
  while (be::loop::do_events(true)) {
  }
}

// Puts what is queued on the screen now.
void present(GtkWidget* w) {
  GdkWindow* gw = gtk_widget_get_window(gtk_widget_get_toplevel(w));
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gdk_window_process_updates(gw, TRUE);
  G_GNUC_END_IGNORE_DEPRECATIONS
  gdk_display_sync(gtk_widget_get_display(w));
}

double time_ms(int count, auto&& body) {
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < count; i++) body();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / count;
}

std::vector<PangoLayout*> g_layouts;

gboolean peer_draw(GtkWidget* area, cairo_t* cr, gpointer) {
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  for (int i = 0; i < kLines; i++) {
    cairo_move_to(cr, 3, i * kLineHeight);
    pango_cairo_show_layout(cr, g_layouts[i]);
  }
  return TRUE;
}

int run(int argc, char** argv) {
  const int repaints = argc > 1 ? std::atoi(argv[1]) : 1000;
  zem::test::PrivateDisplay display;
  if (getenv("DISPLAY") == nullptr && !display.start()) {
    std::fprintf(stderr, "no X display and no Xvfb\n");
    return 2;
  }
  init_through(StartLayer::library, 1, argv);
  gui::boot();
  Cell code = boot::load_source(script());
  stack::push_value(code);
  if (interp::eval_block(code, true) != EXIT_NONE) {
    std::fprintf(stderr, "the face could not be shown\n");
    return 2;
  }
  const Cell* face = context::symbol_value_cell(symbol::intern("f"), context::global());
  GtkWidget* w = face ? be::face_handle(*face) : nullptr;
  if (!w) {
    std::fprintf(stderr, "the face has no window\n");
    return 2;
  }
  for (int i = 0; i < 50; i++) pump();
  be::paint::render(w);
  present(w);
  const uint64_t before = be::paint::render_count(w);
  const double ours = time_ms(repaints, [&] {
    be::paint::render(w);
    present(w);
  });
  const uint64_t renders = be::paint::render_count(w) - before;

  // The peer: the same layouts drawn by GTK's draw signal of a drawing area.
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* area = gtk_drawing_area_new();
  gtk_widget_set_size_request(area, 1000, 700);
  gtk_container_add(GTK_CONTAINER(window), area);
  PangoFontDescription* font = pango_font_description_from_string(kFont);
  for (int i = 0; i < kLines; i++) {
    PangoLayout* layout = pango_layout_new(gui::text_context::shared());
    pango_layout_set_font_description(layout, font);
    pango_layout_set_width(layout, 1000 * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    const std::string text = line_text(i);
    pango_layout_set_text(layout, text.c_str(), -1);
    g_layouts.push_back(layout);
  }
  pango_font_description_free(font);
  g_signal_connect(area, "draw", G_CALLBACK(peer_draw), nullptr);
  gtk_widget_show_all(window);
  for (int i = 0; i < 50; i++) pump();
  const double floor = time_ms(repaints, [&] {
    gtk_widget_queue_draw(area);
    present(area);
  });

  std::printf("%d repaints of a 1000x700 face with %d lines of text (%llu renders)\n", repaints, kLines,
              static_cast<unsigned long long>(renders));
  std::printf("ours   %6.3f ms a repaint (goal < 4 ms) %s\n", ours, ours < 4.0 ? "met" : "MISSED");
  std::printf("floor  %6.3f ms a repaint (GtkDrawingArea's draw)  ratio %.2f (goal <= 1.50) %s\n", floor,
              ours / floor, ours / floor <= 1.5 ? "met" : "MISSED");
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return zem::platform::run_on_stack(zem::platform::kStackBytes, run, argc, argv); }
