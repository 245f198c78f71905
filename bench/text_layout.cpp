// Rich-text layout against a C++ floor calling Pango directly with the same text and settings:
// (a) one face of 100,000 lines of 80 characters with a style range every 10 lines, laid out, then
// its line count and caret points at 1,000 indexes; (b) the console's pattern, 100,000 one-line
// texts each laid out in a face, measured and drawn into a 1000x20 surface. Best of three, in wall
// time and in the process's CPU time (the steadier figure on a machine shared with other work).
//
// usage: bench_text_layout [a|b]
#include <pango/pangocairo.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>

#include "bench/peer.h"
#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/integer.h"
#include "datatypes/pair.h"
#include "datatypes/string_storage.h"
#include "datatypes/symbol.h"
#include "datatypes/tuple.h"
#include "datatypes/unset_none_logic.h"
#include "evaluator/interpreter.h"
#include "datatypes/stack.h"
#include "gui/face/facet_access.h"
#include "gui/text/text_context.h"
#include "gui/text/text_layout.h"
#include "library/boot.h"
#include "runtime/error.h"
#include "runtime/platform.h"
#include "runtime/startup.h"

using namespace zem;
namespace tl = zem::gui::text_layout;

namespace {

constexpr int kLines = 100000;
constexpr int kColumns = 80;
constexpr int kStyleEvery = 10;
constexpr int kQueries = 1000;
constexpr const char* kFamily = "DejaVu Sans Mono";
constexpr double kPoints = 11;

// Reads the value of the named word in the global context.
Cell global(const char* name) { return *context::symbol_value_cell(symbol::intern(name), context::global()); }

void eval(const std::string& text) {
  Cell code = boot::load_source(text);
  stack::reset();
  stack::push_value(code);
  // Any status other than EXIT_NONE stops the process with status 1, before anything is timed.
  if (interp::eval_block(code, true) != EXIT_NONE) {
    std::fprintf(stderr, "failed: %s\n", text.c_str());
    std::exit(1);
  }
  stack::reset();
}

// The face the benchmark lays out: every facet, its font DejaVu Sans Mono 11.
void make_face(const char* name, const char* size) {
  // The object literal lists every facet in gui::kFaceFacetNames, each none by default. The
  // exceptions are type, line-spacing, the two change handlers as empty funcs, size as given, and
  // font set to DejaVu Sans Mono size 11.
  std::string src = std::string(name) + ": make object! [";
  for (std::string_view f : gui::kFaceFacetNames) {
    std::string v = f == "type" ? "'rich-text" : f == "line-spacing" ? "'default" : "none";
    if (f == "on-change*") v = "func [w o n] []";
    if (f == "on-deep-change*") v = "func [o w t a n i p] []";
    if (f == "size") v = size;
    if (f == "font")
      v = "make object! [name: \"" + std::string(kFamily) + "\" size: 11 style: none angle: 0 color: none "
          "anti-alias?: false shadow: none state: none parent: none on-change*: func [w o n] [] "
          "on-deep-change*: func [o w t a n i p] []]";
    src += std::string(f) + ": " + v + "\n";
  }
  eval(src + "]");
}

void mark_stale(const Cell& face) {
  const Cell handles = gui::facet(face, gui::FaceFacet::handles);
  // Writes true into the fourth cell of the handles block, when it is a block. It is called before
  // each tl::current in both benches.
  if (handles.is(TYPE_BLOCK)) *block::cell_edit_at_index(handles, handles.head_index() + 3) = make_logic(true);
}

PangoFontDescription* floor_font() {
  PangoFontDescription* d = pango_font_description_new();
  pango_font_description_set_family(d, kFamily);
  // 11 points at 96 dpi is 11 * 96 / 72 ≈ 14.67 pixels, which is then scaled to Pango units by
  // PANGO_SCALE.
  pango_font_description_set_absolute_size(d, kPoints * 96.0 / 72.0 * PANGO_SCALE);
  return d;
}

std::string line_text(int i) {
  char head[16];
  // "%06d " gives 7 characters, e.g. "000042 ". The rest is filled from the 44-character phrase,
  // indexed by the current length mod 44, up to exactly 80 characters.
  std::snprintf(head, sizeof head, "%06d ", i);
  std::string s = head;
  while (s.size() < kColumns) s += "the quick brown fox jumps over the lazy dog "[s.size() % 44];
  return s;
}

// Being volatile, the stores into sink cannot be dropped as unused.
volatile double sink = 0;

struct Timing {
  // Both start huge so that the first run replaces them.
  double wall = 1e30, cpu = 1e30;  // best of the runs, seconds
};

double cpu_now() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + t.tv_nsec * 1e-9;
}

template <class Fn>
Timing timed(int runs, Fn&& fn) {
  Timing best;
  for (int i = 0; i < runs; i++) {
    // The minimums of wall and CPU time are kept separately, so the two best figures can come from
    // different runs.
    const double cpu = cpu_now();
    best.wall = std::min(best.wall, bench::best_of(1, fn));
    best.cpu = std::min(best.cpu, cpu_now() - cpu);
  }
  return best;
}

void report(const char* name, const Timing& ours, const Timing& floor, double goal) {
  bench::report(name, ours.wall, floor.wall, "Pango directly (wall)", goal);
  bench::report(name, ours.cpu, floor.cpu, "Pango directly (CPU)", goal);
}

// One layout of the first `lines` lines of the text, for the note on Pango's own growth.
void single_layout(const std::string& text, int lines) {
  size_t end = 0;
  // Each search starts one past the last newline found, so after `lines` steps end is at the
  // newline closing that many lines. With fewer lines, npos ends the loop and std::min lays out
  // the whole text.
  for (int i = 0; i < lines && end != std::string::npos; i++) end = text.find('\n', end + 1);
  const double t = bench::best_of(1, [&] {
    PangoLayout* layout = pango_layout_new(gui::text_context::shared());
    PangoFontDescription* d = floor_font();
    pango_layout_set_font_description(layout, d);
    pango_layout_set_text(layout, text.data(), int(std::min(end, text.size())));
    sink = pango_layout_get_line_count(layout);
    g_object_unref(layout);
    pango_font_description_free(d);
  });
  std::printf("note     one PangoLayout of %d lines: %.1f ms\n", lines, t * 1e3);
}

void big_layout() {
  std::string text;
  // 100,000 lines of 80 characters joined by newlines make 100000 * 81 - 1 = 8,099,999 bytes.
  for (int i = 0; i < kLines; i++) text += line_text(i) + (i + 1 < kLines ? "\n" : "");
  make_face("big", "1000x100000");
  Cell face = global("big");
  *gui::facet_slot(face, gui::FaceFacet::text) = str::make_from_utf8(text);
  Cell styles = block::make(kLines / kStyleEvery * 2);
  for (int i = 0; i < kLines; i += kStyleEvery) {
    block::append_cell(styles, pair::make(i * (kColumns + 1) + 1, kColumns));
    block::append_cell(styles, tuple::rgba(200, 0, (i * 7) & 0xFF, -1));
  }
  *gui::facet_slot(face, gui::FaceFacet::data) = styles;

  // Spreads the queries over character indexes 1 to 8,099,999: q = 0 gives 1, and q = 999 gives
  // 8,091,900. The product is computed in int64_t.
  auto index_of = [](int q) { return int64_t(q) * (kLines * (kColumns + 1) - 1) / kQueries + 1; };
  std::unique_ptr<tl::TextBox> scratch;
  const Timing ours = timed(3, [&] {
    mark_stale(face);
    tl::TextBox* box = tl::current(face, scratch);
    sink = tl::metrics(*box, make_none(), 4).int_value();
    // Metric 4 with none is read as the line count, and metric 0 at an index as a caret point, of
    // which the y is summed.
    for (int q = 0; q < kQueries; q++) sink = sink + tl::metrics(*box, make_integer(int32_t(index_of(q))), 0).point_y();
  });

  // The floor lays out one paragraph per layout too: one layout of 100,000 paragraphs takes Pango
  // a time that grows with the square of their number (see single_layout below).
  const Timing floor = timed(3, [&] {
    PangoFontDescription* d = floor_font();
    std::vector<PangoLayout*> layouts;
    std::vector<int> starts, tops;
    int lines = 0, y = 0;
    // Each newline-separated line becomes its own layout, 1000 pixels wide with word-or-char
    // wrapping. The loop ends once at moves past the text's end.
    for (size_t at = 0, i = 0; at <= text.size(); i++) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      PangoLayout* layout = pango_layout_new(gui::text_context::shared());
      pango_layout_set_font_description(layout, d);
      pango_layout_set_width(layout, 1000 * PANGO_SCALE);
      pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
      pango_layout_set_text(layout, text.data() + at, int(end - at));
      if (i % kStyleEvery == 0) {
        PangoAttrList* attrs = pango_attr_list_new();
        // Multiplying by 257 maps each 8-bit channel to Pango's 16-bit range: 200 * 257 = 51400
        // and 255 * 257 = 65535.
        PangoAttribute* a = pango_attr_foreground_new(200 * 257, 0, ((i * 7) & 0xFF) * 257);
        a->start_index = 0;
        a->end_index = kColumns;
        pango_attr_list_insert(attrs, a);
        pango_layout_set_attributes(layout, attrs);
        pango_attr_list_unref(attrs);
      }
      // starts holds each paragraph's byte offset, and tops its running top edge in Pango units.
      lines += pango_layout_get_line_count(layout);
      int w = 0, h = 0;
      pango_layout_get_size(layout, &w, &h);
      layouts.push_back(layout);
      starts.push_back(int(at));
      tops.push_back(y);
      y += h;
      at = end + 1;
    }
    sink = lines;
    PangoRectangle r;
    for (int q = 0; q < kQueries; q++) {
      // The text is ASCII, so character index - 1 is the byte. upper_bound - 1 finds the paragraph
      // holding it: byte 81 gives paragraph 1 at offset 0.
      const int byte = int(index_of(q) - 1);
      const size_t k = std::upper_bound(starts.begin(), starts.end(), byte) - starts.begin() - 1;
      pango_layout_index_to_pos(layouts[k], byte - starts[k], &r);
      sink = sink + tops[k] + r.y;
    }
    for (PangoLayout* l : layouts) g_object_unref(l);
    pango_font_description_free(d);
  });
  report("(a)", ours, floor, 1.3);
  single_layout(text, 2000);
  single_layout(text, 8000);
}

void console_lines() {
  std::vector<std::string> lines;
  // Every line is built before timing, so building strings is not counted.
  for (int i = 0; i < kLines; i++) lines.push_back(line_text(i));
  make_face("line", "1000x20");
  Cell face = global("line");
  // The surface matches the face's 1000x20 size.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1000, 20);
  cairo_t* cr = cairo_create(surface);
  std::unique_ptr<tl::TextBox> scratch;

  const Timing ours = timed(3, [&] {
    for (const std::string& s : lines) {
      *gui::facet_slot(face, gui::FaceFacet::text) = str::make_from_utf8(s);
      mark_stale(face);
      tl::TextBox* box = tl::current(face, scratch);
      sink = tl::metrics(*box, make_none(), 3).point_x();
      cairo_set_source_rgb(cr, 1, 1, 1);
      cairo_paint(cr);
      cairo_set_source_rgb(cr, 0, 0, 0);
      tl::draw(cr, *box, 0, 0);
    }
  });

  const Timing floor = timed(3, [&] {
    // The floor reuses one layout and one font for all the lines, changing only the text. The
    // context is prepared once before the loop.
    PangoLayout* layout = pango_layout_new(gui::text_context::shared());
    PangoFontDescription* d = floor_font();
    pango_layout_set_font_description(layout, d);
    pango_layout_set_width(layout, 1000 * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    gui::text_context::prepare(cr);
    for (const std::string& s : lines) {
      pango_layout_set_text(layout, s.data(), int(s.size()));
      int w = 0, h = 0;
      pango_layout_get_size(layout, &w, &h);
      sink = w;
      cairo_set_source_rgb(cr, 1, 1, 1);
      cairo_paint(cr);
      cairo_set_source_rgb(cr, 0, 0, 0);
      cairo_move_to(cr, 0, 0);
      pango_cairo_show_layout(cr, layout);
    }
    g_object_unref(layout);
    pango_font_description_free(d);
  });
  report("(b)", ours, floor, 1.3);
  // The goal is checked against CPU time, not wall time.
  std::printf("(b)      %.3f s wall, %.3f s CPU for %d lines (goal < 1 s) %s; Pango alone %.3f s CPU\n", ours.wall,
              ours.cpu, kLines, ours.cpu < 1 ? "met" : "MISSED", floor.cpu);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

int run(int argc, char** argv) {
  runtime_init(argc, argv);
  // "a" runs only the big layout, "b" only the console lines, and any other argument both.
  const std::string only = argc > 1 ? argv[1] : "";
  if (only != "b") big_layout();
  if (only != "a") console_lines();
  return 0;
}

}  // namespace

// run executes on a stack of platform::kStackBytes bytes instead of the thread's own stack.
int main(int argc, char** argv) { return platform::run_on_stack(platform::kStackBytes, run, argc, argv); }
