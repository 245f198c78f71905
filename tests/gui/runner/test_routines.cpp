// zem-gui-run's test routines (see test_routines.h).
//
//   test-window title size color    a shown top-level window of that client size, painted with the
//                                   colour and a fixed pattern of bars; answers its handle!
//   test-dump-png window file       draws the widget into an image surface (gtk_widget_draw) and
//                                   writes it as a PNG; answers true when written
//   test-xid window                 the X window id of a realised widget (for xdotool, import)
//   test-pump ms                    handles what the X server sent so far, then runs GTK's loop
//                                   for ms milliseconds (0: what is pending)
//   test-drawn window               runs GTK's loop until the window is mapped and painted
//   test-settle window              runs GTK's loop until what the server, the window manager and
//                                   GTK owe the window for what was asked so far is handled
//   test-wait-line ms               runs GTK's loop until a line arrives on stdin, then handles
//                                   what the X server sent so far; the line, or none at the end
//                                   of input or after ms milliseconds
//   test-destroy window             destroys the widget
//   test-x-error                    sends the X server a request it refuses (BadPixmap)
//   test-face-window face size title
//                                   a shown top-level window bound to the face (face/state/1 its
//                                   handle), with a fixed container for children and the input
//                                   pre-filter installed; answers its handle!
//   test-child-face window face offset size
//                                   a child widget (a native X window) of the window's container,
//                                   bound to the face; answers its handle!
//   test-bind window face           binds the widget to a face (a bound widget keeps its face)
//   test-face-of window             the widget's face, or none
//   test-free-face face close?      the back end's free-face
//   test-pool-used                  slots taken in the value-slot pool
//   test-font-widget kind font text a shown top-level window holding a GtkLabel (kind label) or a
//                                   GtkEntry (entry) of the text in the font! (through the back
//                                   end's CSS provider); answers the label's or entry's handle!
//   test-widget-font widget         the font the widget's style gives it: [family points weight
//                                   italic?]
//   test-title-font widget          the same of a tab panel's first tab label or a group-box's
//                                   title; none without one
//   test-font-face font             the family of the face the font map loads for a font! (none:
//                                   the system font) or for a widget's own font (a handle!)
#include "tests/gui/runner/test_routines.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <pango/pangocairo.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "datatypes/integer.h"
#include "datatypes/string_storage.h"
#include "datatypes/unset_none_logic.h"
#include "gui/backend/input/firewall.h"
#include "datatypes/block.h"
#include "datatypes/context.h"
#include "gui/face/facets.h"
#include "gui/backend/controls/widget_text.h"
#include "gui/text/font.h"
#include "gui/backend/window/handles.h"
#include "gui/backend/input/input.h"
#include "gui/backend/input/loop.h"
#include "gui/backend/window/window_internal.h"
#include "gui/backend/window/window_slots.h"
#include "runtime/slot_pool.h"
#include "gui/backend/routine_binding.h"
#include "gui/backend/gtk_thread.h"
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

// Handles what is ready for ms milliseconds, then what is ready at their end. A face timer whose
// handler outlasts its period is ready again whenever the handler returns, so once the time is up
// the drain ends at its second tick: ticks come after input and redraws, and the second comes after
// what the first one caused.
void pump_for(int ms) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  do {
    const uint64_t ticks = be::loop::ticks_handled();
    while (g_main_context_iteration(nullptr, FALSE)) {
      if (be::loop::ticks_handled() - ticks >= 2 && std::chrono::steady_clock::now() >= until) break;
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

const Cell* test_font_widget(Cell* args, uint32_t) {
  need_gtk();
  zem::gui::font::Font* font = zem::gui::font::font_of(args[1]);
  if (!font) {
    Cell bad = args[1];
    fire(Err::script_invalid_arg, &bad);
  }
  GtkWidget* widget;
  if (gui::is_word(args[0], "entry")) {
    widget = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(widget), utf8_of(args[2]).c_str());
    gtk_entry_set_has_frame(GTK_ENTRY(widget), FALSE);
    gtk_widget_set_can_focus(widget, FALSE);  // no caret in the picture
  } else {
    widget = gtk_label_new(utf8_of(args[2]).c_str());
  }
  zem::gui::backend::widget_text::apply_font(widget, font->spec);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_container_add(GTK_CONTAINER(window), widget);
  gtk_widget_show_all(window);
  pump_for(50);
  result = be::window_handle(widget);
  return &result;
}

const Cell* widget_font(GtkWidget* w) {
  const PangoFontDescription* d = pango_context_get_font_description(gtk_widget_get_pango_context(w));
  result = block::make(4);
  block::append_cell(result, str::make_from_utf8(pango_font_description_get_family(d)));
  block::append_cell(result, make_integer(pango_font_description_get_size(d) / PANGO_SCALE));
  block::append_cell(result, make_integer(pango_font_description_get_weight(d)));
  block::append_cell(result, make_logic(pango_font_description_get_style(d) == PANGO_STYLE_ITALIC));
  return &result;
}

const Cell* test_widget_font(Cell* args, uint32_t) { return widget_font(widget_arg(args[0])); }

// A tab panel's first tab label, or the title of a group-box's frame; null when there is none.
GtkWidget* title_of(GtkWidget* w) {
  if (GTK_IS_NOTEBOOK(w)) {
    GtkWidget* page = gtk_notebook_get_nth_page(GTK_NOTEBOOK(w), 0);
    return page ? gtk_notebook_get_tab_label(GTK_NOTEBOOK(w), page) : nullptr;
  }
  GtkWidget* title = nullptr;
  if (GTK_IS_CONTAINER(w))
    gtk_container_forall(
        GTK_CONTAINER(w),
        [](GtkWidget* child, gpointer p) {
          auto* found = static_cast<GtkWidget**>(p);
          if (!*found && GTK_IS_FRAME(child)) *found = gtk_frame_get_label_widget(GTK_FRAME(child));
        },
        &title);
  return title;
}

const Cell* test_title_font(Cell* args, uint32_t) {
  GtkWidget* title = title_of(widget_arg(args[0]));
  if (!title) return &shared_cells.none;
  return widget_font(title);
}

// The size GTK laid a face's widget out at, and the least it asks: [width height least-width
// least-height].
const Cell* test_widget_size(Cell* args, uint32_t) {
  GtkWidget* w = widget_arg(args[0]);
  GtkRequisition least;
  gtk_widget_get_preferred_size(w, &least, nullptr);
  result = block::make(4);
  block::append_cell(result, make_integer(gtk_widget_get_allocated_width(w)));
  block::append_cell(result, make_integer(gtk_widget_get_allocated_height(w)));
  block::append_cell(result, make_integer(least.width));
  block::append_cell(result, make_integer(least.height));
  return &result;
}

// A scrolled text view's ranges, across and down, [value upper page] each, and its caret [x y], in
// pixels of the view's text.
const Cell* test_text_view(Cell* args, uint32_t) {
  GtkWidget* w = widget_arg(args[0]);
  GtkWidget* view = GTK_IS_BIN(w) ? gtk_bin_get_child(GTK_BIN(w)) : nullptr;
  if (!view || !GTK_IS_TEXT_VIEW(view)) fire(Err::script_invalid_arg, &args[0]);
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
  GtkTextIter at;
  gtk_text_buffer_get_iter_at_mark(buffer, &at, gtk_text_buffer_get_insert(buffer));
  GdkRectangle caret;
  gtk_text_view_get_iter_location(GTK_TEXT_VIEW(view), &at, &caret);
  result = block::make(8);
  for (GtkAdjustment* a : {gtk_scrollable_get_hadjustment(GTK_SCROLLABLE(view)), gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(view))})
    for (double v : {gtk_adjustment_get_value(a), gtk_adjustment_get_upper(a), gtk_adjustment_get_page_size(a)})
      block::append_cell(result, make_integer(static_cast<int32_t>(v)));
  block::append_cell(result, make_integer(caret.x));
  block::append_cell(result, make_integer(caret.y));
  return &result;
}

const Cell* test_font_face(Cell* args, uint32_t) {
  need_gtk();
  PangoContext* context;
  zem::gui::font::FontSpec spec;
  const PangoFontDescription* wanted;
  if (args[0].is(TYPE_HANDLE)) {
    context = gtk_widget_get_pango_context(widget_arg(args[0]));
    g_object_ref(context);
    wanted = pango_context_get_font_description(context);
  } else {
    context = pango_font_map_create_context(pango_cairo_font_map_get_default());
    spec = zem::gui::font::make_spec(args[0]);
    wanted = spec.description.get();
  }
  PangoFont* face = pango_context_load_font(context, wanted);
  PangoFontDescription* got = face ? pango_font_describe(face) : nullptr;
  const char* family = got ? pango_font_description_get_family(got) : nullptr;
  result = family ? str::make_from_utf8(family) : make_none();
  if (got) pango_font_description_free(got);
  if (face) g_object_unref(face);
  g_object_unref(context);
  return &result;
}

const Cell* test_xid(Cell* args, uint32_t) {
  GtkWidget* w = widget_arg(args[0]);
  GdkWindow* gw = gtk_widget_get_window(w);
  result = make_integer(gw ? static_cast<int32_t>(gdk_x11_window_get_xid(gw)) : 0);
  return &result;
}

const Cell* test_x_error(Cell*, uint32_t) {
  if (!be::gtk_started()) return nullptr;
  Display* d = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  // A fresh resource id names no pixmap yet.
  XFreePixmap(d, XAllocID(d));
  XFlush(d);
  return nullptr;
}

// Handles what the X server sent before now: input a test made with xdotool before it sent its
// line, a map, an expose. The events are in the connection once a round trip returns, however
// slowly this process runs.
void catch_up() {
  if (!be::gtk_started()) return;
  gdk_display_sync(gdk_display_get_default());
  pump_for(0);
}

const Cell* test_pump(Cell* args, uint32_t) {
  if (!be::gtk_started()) return nullptr;
  catch_up();
  pump_for(args[0].int_value());
  return nullptr;
}

bool shown_on_server(GtkWidget* top) {
  GdkWindow* gw = gtk_widget_get_window(top);
  return gw && gtk_widget_get_mapped(top) && !(gdk_window_get_state(gw) & GDK_WINDOW_STATE_WITHDRAWN);
}

// Runs GTK's loop until two frames of the top-level window have been painted after what was
// pending then; false when `until` came first.
bool painted_frames(GtkWidget* top, std::chrono::steady_clock::time_point until) {
  for (int frame = 0; frame < 2; ++frame) {
    catch_up();
    GdkFrameClock* clock = gtk_widget_get_frame_clock(top);
    if (!clock) return true;
    // Held: a window the script closes meanwhile takes its clock with it.
    g_object_ref(clock);
    int painted = 0;
    gulong id = g_signal_connect(clock, "after-paint",
                                 G_CALLBACK(+[](GdkFrameClock*, gpointer n) { ++*static_cast<int*>(n); }), &painted);
    gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_PAINT);
    while (painted == 0 && std::chrono::steady_clock::now() < until) pump_for(1);
    g_signal_handler_disconnect(clock, id);
    g_object_unref(clock);
    if (painted == 0) return false;
  }
  return true;
}

// Runs GTK's loop until the widget's top-level window is mapped on the server (GDK clears
// withdrawn on the server's notice) and two frames have been painted after what was pending then
// (an expose, a render, a layout that queues a draw for the next frame): a picture taken next
// shows what was drawn. False when that took longer than a minute.
const Cell* test_drawn(Cell* args, uint32_t) {
  GtkWidget* top = gtk_widget_get_toplevel(widget_arg(args[0]));
  g_object_ref(top);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool ok;
  while (!(ok = shown_on_server(top)) && std::chrono::steady_clock::now() < until) {
    catch_up();
    pump_for(5);
  }
  if (ok) ok = painted_frames(top, until);
  gdk_display_sync(gdk_display_get_default());
  g_object_unref(top);
  return ok ? &shared_cells.true_value : &shared_cells.false_value;
}

// A marker through the X server, or through the window manager when one runs, and whether it
// came back. What either sent before it has reached the connection when it does.
struct Marker {
  Window xid = 0;
  Atom atom = 0;  // the client message's type, or the property the window manager sets
  bool wm = false;
  bool seen = false;
};

GdkFilterReturn on_marker(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  auto* m = static_cast<Marker*>(data);
  const XEvent* e = static_cast<const XEvent*>(xevent);
  if (m->wm && e->type == PropertyNotify && e->xproperty.window == m->xid && e->xproperty.atom == m->atom) {
    m->seen = true;
  } else if (!m->wm && e->type == ClientMessage && e->xclient.window == m->xid &&
             e->xclient.message_type == m->atom) {
    m->seen = true;
    return GDK_FILTER_REMOVE;
  }
  return GDK_FILTER_CONTINUE;
}

// A window manager answers a state request by writing the window's _NET_WM_STATE again (a property
// change is reported even when the value stays; taking away a state the window lacks changes
// nothing): it handles its requests in order, so what an earlier request (a maximize, a move) made
// it do comes first. Without one, a client message the server sends back to this program.
bool marker_round_trip(GtkWidget* top, std::chrono::steady_clock::time_point until) {
  GdkWindow* gw = gtk_widget_get_window(top);
  if (!gw) return true;
  GdkDisplay* display = gdk_window_get_display(gw);
  Display* d = GDK_DISPLAY_XDISPLAY(display);
  Marker m;
  m.xid = gdk_x11_window_get_xid(gw);
  m.wm = gdk_x11_screen_supports_net_wm_hint(gdk_window_get_screen(gw),
                                             gdk_atom_intern_static_string("_NET_WM_STATE"));
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = m.xid;
  e.xclient.format = 32;
  if (m.wm) {
    m.atom = gdk_x11_get_xatom_by_name_for_display(display, "_NET_WM_STATE");
    e.xclient.message_type = m.atom;
    e.xclient.data.l[0] = 0;  // remove
    e.xclient.data.l[1] = static_cast<long>(
        gdk_x11_get_xatom_by_name_for_display(display, "_NET_WM_STATE_DEMANDS_ATTENTION"));
    e.xclient.data.l[3] = 1;  // from an application
  } else {
    m.atom = gdk_x11_get_xatom_by_name_for_display(display, "ZEM_TEST_MARKER");
    e.xclient.message_type = m.atom;
  }
  gdk_window_add_filter(nullptr, on_marker, &m);
  if (m.wm) {
    XSendEvent(d, GDK_ROOT_WINDOW(), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  } else {
    XSendEvent(d, m.xid, False, NoEventMask, &e);
  }
  XFlush(d);
  while (!m.seen && std::chrono::steady_clock::now() < until) pump_for(1);
  gdk_window_remove_filter(nullptr, on_marker, &m);
  return m.seen;
}

// A minimized window's frame clock is stopped: it paints no frame until it is restored.
bool minimized(GtkWidget* top) {
  GdkWindow* gw = gtk_widget_get_window(top);
  return gw && (gdk_window_get_state(gw) & GDK_WINDOW_STATE_ICONIFIED);
}

// The back end's own settling runs on timers (the end of an interactive size-move, the geometry a
// maximize or restore brings): true when none is pending for the window.
bool backend_settled(GtkWidget* top) {
  const be::window::View* v = be::window::view_of(top);
  return v == nullptr || (v->settle_source == 0 && v->state_source == 0);
}

// What a test reads after this is what the requests made so far led to: the marker comes back
// after the events the server and the window manager sent for them, the frames run what GTK does
// in its frame phases (the layout and the sizes it allocates, held motion events), and the back
// end's settling has ended (then all of it once more, for what that did). A window not shown or
// minimized paints no frame: the marker alone. False when that took longer than a minute.
const Cell* test_settle(Cell* args, uint32_t) {
  GtkWidget* top = gtk_widget_get_toplevel(widget_arg(args[0]));
  g_object_ref(top);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool ok = true, again = true;
  while (ok && again) {
    catch_up();
    ok = marker_round_trip(top, until);
    pump_for(0);
    if (ok && shown_on_server(top) && !minimized(top)) ok = painted_frames(top, until);
    again = !backend_settled(top);
    while (ok && !backend_settled(top)) {
      pump_for(1);
      ok = std::chrono::steady_clock::now() < until;
    }
  }
  catch_up();
  g_object_unref(top);
  return ok ? &shared_cells.true_value : &shared_cells.false_value;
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
      catch_up();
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

// face/state := [handle]: the way from the face to its widget.
void link_face(const Cell& face, GtkWidget* w) {
  be::bind_face(w, face);
  Cell state = block::make(4);
  block::append_cell(state, be::window_handle(w));
  *gui::facet_slot(face, gui::FaceFacet::state) = state;
}

const Cell* test_face_window(Cell* args, uint32_t) {
  need_gtk();
  static bool installed = false;
  if (!installed) be::input::install();
  installed = true;
  const Cell face = args[0];
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), utf8_of(args[2]).c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), args[1].pair_x(), args[1].pair_y());
  GtkWidget* fixed = gtk_fixed_new();
  gtk_container_add(GTK_CONTAINER(window), fixed);
  be::input::add_face_events(window);
  link_face(face, window);
  gtk_widget_show_all(window);
  pump_for(0);
  result = be::window_handle(window);
  return &result;
}

const Cell* test_child_face(Cell* args, uint32_t) {
  GtkWidget* window = widget_arg(args[0]);
  GtkWidget* fixed = gtk_bin_get_child(GTK_BIN(window));
  const Cell face = args[1];
  GtkWidget* child = gtk_drawing_area_new();
  gtk_widget_set_size_request(child, args[3].pair_x(), args[3].pair_y());
  gtk_fixed_put(GTK_FIXED(fixed), child, args[2].pair_x(), args[2].pair_y());
  gtk_widget_show(child);
  // A native X window of its own, so that the server's window tree shows it.
  gtk_widget_realize(child);
  gdk_window_ensure_native(gtk_widget_get_window(child));
  link_face(face, child);
  pump_for(0);
  result = be::window_handle(child);
  return &result;
}

const Cell* test_bind(Cell* args, uint32_t) {
  be::bind_face(widget_arg(args[0]), args[1]);
  return nullptr;
}

const Cell* test_face_of(Cell* args, uint32_t) {
  const Cell* face = be::face_of_window(be::widget_of(args[0]));
  result = face ? *face : make_none();
  return &result;
}

const Cell* test_free_face(Cell* args, uint32_t) {
  be::free_face(args[0], args[1].is(TYPE_LOGIC) && args[1].logic_value());
  return nullptr;
}

const Cell* test_pool_used(Cell*, uint32_t) {
  int32_t used = 0;
  for (bool is_free : slot_pool::slot_pool_state.is_free) used += is_free ? 0 : 1;
  result = make_integer(used);
  return &result;
}

const be::RoutineDef kRoutines[] = {
    {"test-face-window", "face [object!] size [pair!] title [string!] return: [handle!]", &test_face_window},
    {"test-child-face", "window [handle!] face [object!] offset [pair!] size [pair!] return: [handle!]",
     &test_child_face},
    {"test-bind", "window [handle!] face [object!]", &test_bind},
    {"test-face-of", "window [handle!] return: [object! none!]", &test_face_of},
    {"test-free-face", "face [object!] close? [logic!]", &test_free_face},
    {"test-pool-used", "return: [integer!]", &test_pool_used},
    {"test-window", "title [string!] size [pair!] color [tuple!] return: [handle!]", &test_window},
    {"test-dump-png", "window [handle!] file [file! string!] return: [logic!]", &test_dump_png},
    {"test-xid", "window [handle!] return: [integer!]", &test_xid},
    {"test-pump", "ms [integer!]", &test_pump},
    {"test-drawn", "window [handle!] return: [logic!]", &test_drawn},
    {"test-settle", "window [handle!] return: [logic!]", &test_settle},
    {"test-x-error", "", &test_x_error},
    {"test-wait-line", "ms [integer!] return: [string! none!]", &test_wait_line},
    {"test-destroy", "window [handle!]", &test_destroy},
    {"test-font-widget", "kind [word!] font [object!] text [string!] return: [handle!]", &test_font_widget},
    {"test-widget-font", "widget [handle!] return: [block!]", &test_widget_font},
    {"test-title-font", "widget [handle!] return: [block! none!]", &test_title_font},
    {"test-widget-size", "widget [handle!] return: [block!]", &test_widget_size},
    {"test-font-face", "font [object! handle! none!] return: [string! none!]", &test_font_face},
    {"test-text-view", "area [handle!] return: [block!]", &test_text_view},
};

}  // namespace

void bind_test_routines() {
  be::bind_global_routines(kRoutines);
  bind_windows_test_routines();
  bind_base_faces_test_routines();
  bind_menus_test_routines();
  bind_controls_test_routines();
  bind_capture_test_routines();
}

}  // namespace zem::gui_test
