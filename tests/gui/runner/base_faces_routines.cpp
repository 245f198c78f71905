// zem-gui-run's routines for the tests of faces that draw themselves and of update-view: what the
// back end holds that no outside tool can read.
//
//   test-render-count face        how often the face was rendered into its surface
//   test-timer-period face        the period of the face's timer in ms, 0 when none runs
//   test-adjustment face vertical?   [lower upper page-size value] of a scroll bar
//   test-slider face              [start end] of the vertical bar's slider, in the bar's pixels
//   test-cursor face name         the face shows the named cursor (GDK's name for it)
//   test-sensitive face           the face's widget takes input
//   test-im-cursor face           [x y width height]: where the face's input method was last told
//                                 the cursor is, or none
#include <gtk/gtk.h>

#include "datatypes/block.h"
#include "datatypes/float.h"
#include "datatypes/integer.h"
#include "datatypes/unset_none_logic.h"
#include "gui/backend/input/input.h"
#include "gui/backend/input/loop.h"
#include "gui/backend/window/paint.h"
#include "gui/backend/routine_binding.h"
#include "gui/backend/window/window.h"
#include "gui/backend/window/window_faces.h"
#include "gui/backend/window/window_slots.h"
#include "runtime/error.h"
#include "tests/gui/runner/test_routines.h"

namespace zem::gui_test {

namespace be = zem::gui::backend;

GtkWidget* widget_of_face(const Cell& face) {
  GtkWidget* w = be::face_handle(face);
  if (!w) {
    Cell bad = face;
    fire(Err::script_invalid_arg, &bad);
  }
  return w;
}

namespace {

Cell result;

const Cell* test_render_count(Cell* args, uint32_t) {
  result = make_integer(static_cast<int32_t>(be::paint::render_count(widget_of_face(args[0]))));
  return &result;
}

const Cell* test_timer_period(Cell* args, uint32_t) {
  result = make_integer(static_cast<int32_t>(be::loop::timer_period(widget_of_face(args[0]))));
  return &result;
}

const Cell* test_adjustment(Cell* args, uint32_t) {
  GtkWidget* bar = be::window::scrollbar_of(widget_of_face(args[0]), args[1].logic_value());
  if (!bar) return &shared_cells.none;
  GtkAdjustment* a = gtk_range_get_adjustment(GTK_RANGE(bar));
  result = block::make(4);
  for (double v : {gtk_adjustment_get_lower(a), gtk_adjustment_get_upper(a), gtk_adjustment_get_page_size(a),
                   gtk_adjustment_get_value(a)})
    block::append_cell(result, make_integer(static_cast<int32_t>(v)));
  return &result;
}

const Cell* test_slider(Cell* args, uint32_t) {
  GtkWidget* bar = be::window::scrollbar_of(widget_of_face(args[0]), true);
  if (!bar) return &shared_cells.none;
  int start = 0, end = 0;
  gtk_range_get_slider_range(GTK_RANGE(bar), &start, &end);
  result = block::make(2);
  block::append_cell(result, make_integer(start));
  block::append_cell(result, make_integer(end));
  return &result;
}

const Cell* test_cursor(Cell* args, uint32_t) {
  GtkWidget* w = widget_of_face(args[0]);
  GtkWidget* target = be::window::canvas_of(w) ? be::window::canvas_of(w) : w;
  GdkWindow* gw = gtk_widget_get_window(target);
  GdkCursor* shown = gw ? gdk_window_get_cursor(gw) : nullptr;
  const std::string name = be::window::faces::utf8_of(args[1]);
  // GDK keeps one cursor per name and display.
  GdkCursor* named = gdk_cursor_new_from_name(gtk_widget_get_display(target), name.c_str());
  const bool same = shown && named && shown == named;
  if (named) g_object_unref(named);
  return same ? &shared_cells.true_value : &shared_cells.false_value;
}

const Cell* test_sensitive(Cell* args, uint32_t) {
  return gtk_widget_is_sensitive(widget_of_face(args[0])) ? &shared_cells.true_value : &shared_cells.false_value;
}

// The input method's cursor has no getter: the multicontext class records what it is given.
void (*g_set_cursor_location)(GtkIMContext*, GdkRectangle*) = nullptr;

GQuark im_cursor_quark() {
  static const GQuark q = g_quark_from_static_string("zem-test-im-cursor");
  return q;
}

void record_cursor_location(GtkIMContext* im, GdkRectangle* area) {
  auto* kept = static_cast<GdkRectangle*>(g_object_get_qdata(G_OBJECT(im), im_cursor_quark()));
  if (!kept) {
    kept = g_new(GdkRectangle, 1);
    g_object_set_qdata_full(G_OBJECT(im), im_cursor_quark(), kept, g_free);
  }
  *kept = *area;
  if (g_set_cursor_location) g_set_cursor_location(im, area);
}

void record_im_cursors() {
  auto* klass = GTK_IM_CONTEXT_CLASS(g_type_class_ref(GTK_TYPE_IM_MULTICONTEXT));
  if (klass->set_cursor_location == record_cursor_location) return;
  g_set_cursor_location = klass->set_cursor_location;
  klass->set_cursor_location = record_cursor_location;
}

const Cell* test_im_cursor(Cell* args, uint32_t) {
  GtkIMContext* im = be::input::im_context(widget_of_face(args[0]));
  auto* kept = im ? static_cast<GdkRectangle*>(g_object_get_qdata(G_OBJECT(im), im_cursor_quark())) : nullptr;
  if (!kept) return &shared_cells.none;
  result = block::make(4);
  for (int v : {kept->x, kept->y, kept->width, kept->height}) block::append_cell(result, make_integer(v));
  return &result;
}

const be::RoutineDef kRoutines[] = {
    {"test-render-count", "face [object!] return: [integer!]", &test_render_count},
    {"test-timer-period", "face [object!] return: [integer!]", &test_timer_period},
    {"test-adjustment", "face [object!] vertical? [logic!] return: [block! none!]", &test_adjustment},
    {"test-slider", "face [object!] return: [block! none!]", &test_slider},
    {"test-cursor", "face [object!] name [string!] return: [logic!]", &test_cursor},
    {"test-sensitive", "face [object!] return: [logic!]", &test_sensitive},
    {"test-im-cursor", "face [object!] return: [block! none!]", &test_im_cursor},
};

}  // namespace

void bind_base_faces_test_routines() {
  record_im_cursors();
  be::bind_global_routines(kRoutines);
}

}  // namespace zem::gui_test
