// zem-gui-run's routines for the window tests: the seams that stand in for what Xvfb cannot change
// (the DPI, the monitors), geometry asked by the back end itself, and the fatal-error box.
//
//   test-dpi dpi                  the DPI source answers dpi from now on; the DPI is taken again
//   test-dip-to-px value          logical units to device pixels at the current DPI
//   test-px-to-dip value          device pixels to logical units
//   test-screens monitors pointer monitors from a table: a block of [x y width height dpi] blocks,
//                                 the pointer at `pointer`; none restores GDK's monitors
//   test-dark-mode-in-use         dark mode was in use when the back end started
//   test-move-window face x y     moves a face's window as the back end's facet handlers do
//   test-resize-window face w h   sizes a face's window (client area) the same way
//   test-raise face               brings a child face to the top of its siblings
//   test-close-window face        asks the window to close, as a window manager's close button
//   test-frame-size face          [dx dy extra-width extra-height] of gui/frame-size, or none
//   test-check-platform object    what the start-up check of the platform object says of `object`
//   test-fatal-box caption text status    the runtime's fatal-error box, then the exit
//   test-set-rate face rate       applies a rate to the face's window as update-view does
//   test-handle-timer handle      the period in ms of the window's timer (0: none runs)
//   test-loop-counters            [loop-depth pending-quits] of the message loop
//   test-heap-churn mib           allocates mib MiB in 200-byte pieces and frees all but one in 256,
//                                 as a burst of work in GTK or Pango leaves the heap: the free room
//                                 lies in holes between pieces still in use, out of reach of free();
//                                 the pieces the last call kept are freed first (0: only that)
//   test-heap-trims               how often the loop has given malloc's free room back
#include <gtk/gtk.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/float.h"
#include "datatypes/integer.h"
#include "datatypes/string_storage.h"
#include "datatypes/unset_none_logic.h"
#include "gui/backend/window/container.h"
#include "gui/backend/window/handles.h"
#include "gui/backend/init.h"
#include "gui/backend/input/loop.h"
#include "gui/backend/routine_binding.h"
#include "gui/backend/routines.h"
#include "gui/backend/window/screen.h"
#include "gui/backend/window/window.h"
#include "gui/backend/window/window_faces.h"
#include "gui/backend/window/window_slots.h"
#include "runtime/error.h"
#include "tests/gui/runner/test_routines.h"

namespace zem::gui_test {

namespace {

namespace be = zem::gui::backend;

Cell result;
int32_t g_dpi = 96;

GtkWidget* face_widget(const Cell& face) {
  GtkWidget* w = be::face_handle(face);
  if (!w) {
    Cell bad = face;
    fire(Err::script_invalid_arg, &bad);
  }
  return w;
}

float number(const Cell& v) {
  return v.is(TYPE_INTEGER) ? static_cast<float>(v.int_value()) : static_cast<float>(v.float_value());
}

const Cell* test_dpi(Cell* args, uint32_t) {
  g_dpi = args[0].int_value();
  be::init::set_dpi_source(+[]() -> int32_t { return g_dpi; });
  be::init::init_dpi();
  return nullptr;
}

const Cell* test_dip_to_px(Cell* args, uint32_t) {
  result = make_integer(be::init::dip_to_px(number(args[0])));
  return &result;
}

const Cell* test_px_to_dip(Cell* args, uint32_t) {
  result = make_float(be::init::px_to_dip(number(args[0])));
  return &result;
}

const Cell* test_screens(Cell* args, uint32_t) {
  if (args[0].is(TYPE_NONE)) {
    be::screen::set_provider(nullptr);
    return nullptr;
  }
  std::vector<be::screen::Monitor> monitors;
  const uint32_t n = block::length(args[0]);
  for (uint32_t i = 0; i < n; ++i) {
    const Cell spec = *block::cell_at_index(args[0], args[0].head_index() + i);
    int32_t v[5] = {};
    for (uint32_t k = 0; k < 5 && k < block::length(spec); ++k)
      v[k] = block::cell_at_index(spec, spec.head_index() + k)->int_value();
    monitors.push_back({v[0], v[1], v[2], v[3], v[4] / 96.0, nullptr, 0x5C000 + i});
  }
  be::screen::set_provider(be::screen::table_provider(std::move(monitors), args[1].pair_x(), args[1].pair_y()));
  return nullptr;
}

const Cell* test_dark_mode_in_use(Cell*, uint32_t) {
  return be::init::dark_mode_in_use() ? &shared_cells.true_value : &shared_cells.false_value;
}

const Cell* test_move_window(Cell* args, uint32_t) {
  be::window::move_window(face_widget(args[0]), args[1].int_value(), args[2].int_value());
  return nullptr;
}

const Cell* test_resize_window(Cell* args, uint32_t) {
  be::window::resize_window(face_widget(args[0]), args[1].int_value(), args[2].int_value());
  return nullptr;
}

const Cell* test_raise(Cell* args, uint32_t) {
  GtkWidget* w = face_widget(args[0]);
  if (GtkWidget* parent = gtk_widget_get_parent(w); parent && be::container::is_container(parent))
    be::container::raise(parent, w);
  return nullptr;
}

const Cell* test_close_window(Cell* args, uint32_t) {
  GtkWidget* w = face_widget(args[0]);
  if (GTK_IS_WINDOW(w)) gtk_window_close(GTK_WINDOW(w));
  return nullptr;
}

const Cell* test_frame_size(Cell* args, uint32_t) {
  int v[4] = {};
  if (!be::window::frame_size(face_widget(args[0]), &v[0], &v[1], &v[2], &v[3])) return &shared_cells.none;
  result = block::make(4);
  for (int x : v) block::append_cell(result, make_integer(x));
  return &result;
}

const Cell* test_check_platform(Cell* args, uint32_t) {
  result = str::make_from_utf8(be::routines::check_platform(args[0]));
  return &result;
}

const Cell* test_fatal_box(Cell* args, uint32_t) {
  be::window::fatal_error_box(be::window::faces::utf8_of(args[0]), be::window::faces::utf8_of(args[1]),
                              args[2].int_value());
}

const Cell* test_set_rate(Cell* args, uint32_t) {
  be::loop::update_rate(be::face_handle(args[0]), args[1]);
  return nullptr;
}

const Cell* test_handle_timer(Cell* args, uint32_t) {
  result = make_integer(static_cast<int32_t>(be::loop::timer_period(be::widget_of(args[0]))));
  return &result;
}

const Cell* test_loop_counters(Cell*, uint32_t) {
  result = block::make(2);
  block::append_cell(result, make_integer(be::loop::loop_depth()));
  block::append_cell(result, make_integer(be::loop::pending_quits()));
  return &result;
}

std::vector<void*> g_kept;

const Cell* test_heap_churn(Cell* args, uint32_t) {
  constexpr size_t kPiece = 200, kKeepOneIn = 256;
  for (void* p : g_kept) free(p);
  g_kept.clear();
  const size_t n = static_cast<size_t>(args[0].int_value()) * 1024 * 1024 / kPiece;
  std::vector<void*> pieces(n);
  for (void*& p : pieces) {
    p = malloc(kPiece);
    memset(p, 1, kPiece);  // resident, as used memory is
  }
  for (size_t i = 0; i < n; ++i) {
    if (i % kKeepOneIn == kKeepOneIn - 1)
      g_kept.push_back(pieces[i]);
    else
      free(pieces[i]);
  }
  return nullptr;
}

const Cell* test_heap_trims(Cell*, uint32_t) {
  result = make_integer(static_cast<int32_t>(be::loop::heap_trims()));
  return &result;
}

const be::RoutineDef kRoutines[] = {
    {"test-set-rate", "face [object!] rate", &test_set_rate},
    {"test-handle-timer", "handle [handle!] return: [integer!]", &test_handle_timer},
    {"test-loop-counters", "return: [block!]", &test_loop_counters},
    {"test-heap-churn", "mib [integer!]", &test_heap_churn},
    {"test-heap-trims", "return: [integer!]", &test_heap_trims},
    {"test-dpi", "dpi [integer!]", &test_dpi},
    {"test-dip-to-px", "value [number!] return: [integer!]", &test_dip_to_px},
    {"test-px-to-dip", "value [number!] return: [float!]", &test_px_to_dip},
    {"test-screens", "monitors [block! none!] pointer [pair!]", &test_screens},
    {"test-dark-mode-in-use", "return: [logic!]", &test_dark_mode_in_use},
    {"test-move-window", "face [object!] x [integer!] y [integer!]", &test_move_window},
    {"test-resize-window", "face [object!] width [integer!] height [integer!]", &test_resize_window},
    {"test-raise", "face [object!]", &test_raise},
    {"test-close-window", "face [object!]", &test_close_window},
    {"test-frame-size", "face [object!] return: [block! none!]", &test_frame_size},
    {"test-check-platform", "object [object!] return: [string!]", &test_check_platform},
    {"test-fatal-box", "caption [string!] text [string!] status [integer!]", &test_fatal_box},
};

}  // namespace

void bind_windows_test_routines() { be::bind_global_routines(kRoutines); }

}  // namespace zem::gui_test
