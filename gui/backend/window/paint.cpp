// Base and rich-text faces that draw themselves (see paint.h).
#include "gui/backend/window/paint.h"

#include <algorithm>
#include <cmath>

#include "datatypes/event.h"
#include "gui/backend/init.h"
#include "gui/backend/input/events.h"
#include "gui/backend/input/firewall.h"
#include "gui/backend/input/loop.h"
#include "gui/backend/window/container.h"
#include "gui/backend/window/handles.h"
#include "gui/backend/window/window.h"
#include "gui/backend/window/window_slots.h"
#include "gui/draw/device.h"
#include "gui/draw/draw.h"
#include "gui/face/facets.h"
#include "runtime/error.h"

namespace zem::gui::backend {

// The draw pass a face's rendering holds open while its drawing event runs (WindowSlots).
struct DrawContext {
  draw::Pass* pass = nullptr;
};

namespace paint {

namespace {

constexpr uint32_t kMsgPaint = 0xF;
// Idle renders run before GTK's layout and paint of the next frame (GDK_PRIORITY_REDRAW).
constexpr int kRenderPriority = G_PRIORITY_HIGH_IDLE + 15;

struct Record {
  GtkWidget* face_widget = nullptr;
  GtkWidget* canvas = nullptr;
  device::WindowTarget* target = nullptr;
  draw::Window window;  // what the open pass points at
  bool rendering = false;
  bool rendered = false;  // the surface holds a rendering of the face
  // The size the last render could not make a surface of: GTK's paint does not ask for it again,
  // or every frame would ask and fail.
  int failed_width = 0, failed_height = 0;
  guint idle = 0;
  uint64_t count = 0;

  ~Record() {
    if (idle) g_source_remove(idle);
    device::release_target(target);
  }
};

GQuark record_quark() {
  static const GQuark q = g_quark_from_static_string("zem-paint");
  return q;
}

Record* record_of(GtkWidget* w) {
  return w ? static_cast<Record*>(g_object_get_qdata(G_OBJECT(w), record_quark())) : nullptr;
}

// A face is rendered whole up to 2^23 pixels (32 MB on the server); of a larger one, only the
// top-left part of that many pixels and the face's proportions. A whole 30000x30000 face would ask
// the server for 3.6 GB and keep it busy for a minute at every render.
void fit_render_budget(int& width, int& height) {
  constexpr double kPixels = 1 << 23;
  const double pixels = static_cast<double>(width) * height;
  if (pixels <= kPixels) return;
  const double f = std::sqrt(kPixels / pixels);
  width = std::max(1, static_cast<int>(width * f));
  height = std::max(1, static_cast<int>(height * f));
}

// The size to render at: the canvas's allocation once GTK gave it one, else the face's size.
bool render_size(const Record& r, int& width, int& height) {
  GtkAllocation a;
  gtk_widget_get_allocation(r.canvas, &a);
  if (gtk_widget_get_realized(r.canvas) && a.width > 1 && a.height > 1) {
    width = a.width;
    height = a.height;
    fit_render_budget(width, height);
    return true;
  }
  const Cell* size = facet_of_window(r.face_widget, FaceFacet::size);
  if (!size) return false;
  if (size->is(TYPE_PAIR)) {
    width = init::dip_to_px(static_cast<float>(size->pair_x()));
    height = init::dip_to_px(static_cast<float>(size->pair_y()));
  } else if (size->is(TYPE_POINT2D)) {
    width = init::dip_to_px(size->point_x());
    height = init::dip_to_px(size->point_y());
  } else {
    return false;
  }
  // As the canvas will be allocated.
  width = std::min(width, container::kMaxSide);
  height = std::min(height, container::kMaxSide);
  if (width <= 0 || height <= 0) return false;
  fit_render_budget(width, height);
  return true;
}

// Painted into a surface of the client's (a capture), a surface on the server is fetched whole by
// Cairo, gigabytes for a face far larger than its window: only the part the clip lets through is
// copied on the server and fetched. (Mapping the surface instead would write it back and leave it
// drawn by Cairo's own rasterizer from then on.)
void paint_surface(cairo_t* cr, cairo_surface_t* surface, int width, int height) {
  if (cairo_surface_get_type(surface) == CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_surface_get_type(cairo_get_target(cr)) != CAIRO_SURFACE_TYPE_IMAGE) {
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_paint(cr);
    return;
  }
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
  const int left = std::clamp(static_cast<int>(std::floor(x0)), 0, width);
  const int top = std::clamp(static_cast<int>(std::floor(y0)), 0, height);
  const int right = std::clamp(static_cast<int>(std::ceil(x1)), left, width);
  const int bottom = std::clamp(static_cast<int>(std::ceil(y1)), top, height);
  if (right == left || bottom == top) return;
  cairo_surface_t* part = cairo_surface_create_similar(surface, CAIRO_CONTENT_COLOR_ALPHA, right - left, bottom - top);
  cairo_t* copy = cairo_create(part);
  cairo_set_operator(copy, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(copy, surface, -left, -top);
  cairo_paint(copy);
  cairo_destroy(copy);
  cairo_set_source_surface(cr, part, left, top);
  cairo_paint(cr);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_surface_destroy(part);
}

// GTK's paint: the surface as it is. A missing or outdated one is rendered again before the next
// frame; meanwhile the face's colour stands in.
void painter(GtkWidget*, cairo_t* cr, void* data) {
  Record* r = record_of(GTK_WIDGET(data));
  if (!r) return;
  // The size a render would take: a canvas squeezed to one pixel renders at the face's size, and
  // measured by its allocation it would look outdated after every render, once a frame.
  int width = 0, height = 0;
  const bool sized = render_size(*r, width, height);
  const bool usable = r->rendered && device::usable(r->target);
  const bool stale = sized && (usable ? r->target->width != width || r->target->height != height
                                      : r->failed_width != width || r->failed_height != height);
  if (stale) schedule(r->face_widget);
  if (usable) {
    paint_surface(cr, r->target->surface, r->target->width, r->target->height);
    return;
  }
  uint32_t colour = 0;
  const Cell* color = facet_of_window(r->face_widget, FaceFacet::color);
  if (color && device::colour_of(*color, colour)) {
    device::set_source(cr, colour);
    cairo_paint(cr);
  }
}

void on_size_allocate(GtkWidget*, GdkRectangle* a, gpointer data) {
  Record* r = record_of(GTK_WIDGET(data));
  int width = a->width, height = a->height;
  fit_render_budget(width, height);
  if (r && (!r->target || r->target->width != width || r->target->height != height)) schedule(r->face_widget);
}

void on_map(GtkWidget*, gpointer data) {
  if (Record* r = record_of(GTK_WIDGET(data)); r && !r->rendered) schedule(r->face_widget);
}

gboolean render_idle(gpointer data) {
  GtkWidget* w = GTK_WIDGET(data);
  if (Record* r = record_of(w)) {
    r->idle = 0;
    loop::guarded([&] { render(w); });
  }
  return G_SOURCE_REMOVE;
}

// The surface lives on the X server once the canvas has a window: text and figures are drawn there
// by XRender and GTK's paint is a copy between pixmaps. A client-side image of the face's size would
// be sent whole to the server at every paint, 2.8 MB for a 1000x700 face. The device keeps the
// record (toggle-GPU empties it; the next render makes the surface again).
void server_side_target(Record& r, int width, int height) {
  device::WindowTarget* t = device::window_target(r.target, width, height);
  GdkWindow* gw = gtk_widget_get_window(r.canvas);
  if (!gw || !device::usable(t) || cairo_surface_get_type(t->surface) != CAIRO_SURFACE_TYPE_IMAGE) return;
  cairo_surface_t* similar = gdk_window_create_similar_surface(gw, CAIRO_CONTENT_COLOR_ALPHA, width, height);
  if (cairo_surface_status(similar) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(similar);
    return;
  }
  cairo_surface_destroy(t->surface);
  t->surface = similar;
}

int g_renderings = 0;

// Ends the rendering however it ends: the pass closed, the slot emptied, the flag down.
struct Rendering {
  Record& r;
  DrawContext context;
  explicit Rendering(Record& rec) : r(rec) {
    r.rendering = true;
    ++g_renderings;
  }
  ~Rendering() {
    if (WindowSlots* s = find_slots(r.face_widget); s && s->paint_context == &context) s->paint_context = nullptr;
    draw::close_pass(context.pass);
    r.rendering = false;
    --g_renderings;
  }
};

}  // namespace

void attach(GtkWidget* face_widget) {
  const FaceType type = window::type_of(face_widget);
  if (type != FaceType::base && type != FaceType::rich_text) return;
  if (record_of(face_widget)) return;
  auto* r = new Record;
  r->face_widget = face_widget;
  r->canvas = window::canvas_of(face_widget);
  g_object_set_qdata_full(G_OBJECT(face_widget), record_quark(), r,
                          [](gpointer p) { delete static_cast<Record*>(p); });
  // The surface holds the face's colour with its alpha: the container paints nothing under it.
  container::set_background(r->canvas, true, 0xFF000000u);
  window::set_painter(face_widget, &painter, face_widget);
  g_signal_connect(r->canvas, "size-allocate", G_CALLBACK(on_size_allocate), face_widget);
  g_signal_connect(r->canvas, "map", G_CALLBACK(on_map), face_widget);
}

bool attached(GtkWidget* face_widget) { return record_of(face_widget) != nullptr; }

void render(GtkWidget* face_widget) {
  Record* r = record_of(face_widget);
  if (!r || r->rendering || !has_face(face_widget)) return;
  int width = 0, height = 0;
  if (!render_size(*r, width, height)) return;
  if (r->idle) {
    g_source_remove(r->idle);
    r->idle = 0;
  }
  g_object_ref(face_widget);
  struct Unref {
    GtkWidget* w;
    ~Unref() { g_object_unref(w); }
  } unref{face_widget};
  Rendering rendering(*r);
  r->count++;
  server_side_target(*r, width, height);
  r->window = draw::Window{&r->target, width, height, *face_of_window(face_widget), nullptr, nullptr};
  draw::Flags flags;
  flags.catch_errors = true;
  const Cell drawing = *facet_of_window(face_widget, FaceFacet::draw);
  if (drawing.is(TYPE_BLOCK)) {
    draw::do_draw(&r->window, nullptr, drawing, flags);
  } else {
    rendering.context.pass = draw::open_pass(r->window, flags);
    if (rendering.context.pass) {
      slots_of(face_widget).paint_context = &rendering.context;
      loop::Message msg;
      msg.window = face_widget;
      msg.message = kMsgPaint;
      events::make_event(&msg, 0, event::EVT_DRAWING);
    }
  }
  // The face may have been freed by its actor: only a live record is marked.
  if (record_of(face_widget) == r) {
    r->rendered = device::usable(r->target);
    r->failed_width = r->rendered ? 0 : width;
    r->failed_height = r->rendered ? 0 : height;
    gtk_widget_queue_draw(r->canvas);
  }
}

void render_if_stale(GtkWidget* face_widget) {
  Record* r = record_of(face_widget);
  int width = 0, height = 0;
  if (!r || !render_size(*r, width, height)) return;
  if (!r->rendered || !device::usable(r->target) || r->target->width != width || r->target->height != height)
    render(face_widget);
}

void schedule(GtkWidget* face_widget) {
  Record* r = record_of(face_widget);
  if (!r || r->idle || r->rendering) return;
  r->idle = g_idle_add_full(kRenderPriority, &render_idle, face_widget, nullptr);
}

bool under_way() { return g_renderings > 0; }

void draw_face(GtkWidget* face_widget, const Cell& commands) {
  const WindowSlots* s = find_slots(face_widget);
  if (!s || !s->paint_context || !s->paint_context->pass) return;
  draw::draw_in_pass(s->paint_context->pass, commands);
}

bool size_of(GtkWidget* face_widget, int* width, int* height) {
  const Record* r = record_of(face_widget);
  return r && render_size(*r, *width, *height);
}

uint64_t render_count(GtkWidget* face_widget) {
  const Record* r = record_of(face_widget);
  return r ? r->count : 0;
}

}  // namespace paint
}  // namespace zem::gui::backend
