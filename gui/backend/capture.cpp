// Images of faces (see capture.h).
#include "gui/backend/capture.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "datatypes/image.h"
#include "datatypes/unset_none_logic.h"
#include "gui/backend/controls/camera.h"
#include "gui/backend/window/container.h"
#include "gui/backend/window/paint.h"
#include "gui/backend/window/window.h"
#include "gui/backend/window/window_slots.h"
#include "gui/face/facets.h"
#include "runtime/layout.h"
#include "services/image/surface.h"

namespace zem::gui::backend::capture {

namespace {

// The most pixels an image of a face holds (128 MB, twice that with the image's straight copy): an
// 8K screen fits. A face sized by a huge font (a drop-list at 24,000 points is 17,000 by 28,000
// pixels) would take gigabytes and minutes to draw whole: its image is none, as for a face wider
// than a surface can be.
constexpr int64_t kCapturePixels = int64_t{1} << 25;


// An image! taking over the surface's pixels (none when it has none).
Cell image_of(cairo_surface_t* surface) {
  const imaging::ImageId id = imaging::from_surface(surface);
  const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
  cairo_surface_destroy(surface);
  if (id == 0) return shared_cells.none;
  return image::make_cell(id, static_cast<uint32_t>(w), static_cast<uint32_t>(h));
}

Cell screen_image(const Cell& face) {
  GdkWindow* root = gdk_get_default_root_window();
  if (root == nullptr) return shared_cells.none;
  int w = gdk_window_get_width(root), h = gdk_window_get_height(root);
  if (const Cell* size = facet_slot(face, FaceFacet::size); size && size->is(TYPE_PAIR)) {
    w = std::clamp(size->pair_x(), 0, w);
    h = std::clamp(size->pair_y(), 0, h);
  }
  if (w <= 0 || h <= 0) return shared_cells.none;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t* cr = cairo_create(surface);
  gdk_cairo_set_source_window(cr, root, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  return image_of(surface);
}

void drawing_faces(GtkWidget* w, std::vector<GtkWidget*>& out) {
  if (paint::attached(w)) out.push_back(w);
  if (GTK_IS_CONTAINER(w))
    gtk_container_forall(
        GTK_CONTAINER(w),
        [](GtkWidget* child, gpointer p) { drawing_faces(child, *static_cast<std::vector<GtkWidget*>*>(p)); }, &out);
}

// A change waits for GTK's next frame to be laid out, and a window whose new size the X server
// has not confirmed yet waits for that too: the window is laid out now at the size it has, so
// that the image shows the faces as they are and GTK draws nothing half laid out.
void lay_out_now(GtkWidget* widget) {
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  if (!GTK_IS_WINDOW(top) || !gtk_widget_get_visible(top)) return;
  gtk_container_check_resize(GTK_CONTAINER(top));
  if (!gtk_widget_get_mapped(top)) return;
  GtkAllocation a;
  gtk_widget_get_allocation(top, &a);
  gtk_widget_get_preferred_size(top, nullptr, nullptr);
  gtk_widget_size_allocate(top, &a);
}

// A hidden window is laid out at the size it has and its shown widgets count as mapped for the
// one draw: GTK draws mapped widgets only, and mapping them for real would put the window on the
// screen. A face in a hidden container (a panel hidden, a tab's page not shown) is laid out at its
// place in the container and drawn the same way, and so is a hidden face (a tab's page not shown,
// a face whose visible? is false): GTK lays out shown widgets only, so it is shown for the draw,
// kept from the screen as a child its container does not show.
class OffScreen {
 public:
  // `face`: the widget's rectangle in its face container, null when it has none.
  OffScreen(GtkWidget* widget, const GdkRectangle* face) : widget_(widget) {
    GtkWidget* top = gtk_widget_get_toplevel(widget);
    if (!GTK_IS_WINDOW(top)) return;
    if (face && !gtk_widget_get_visible(widget)) {
      shown_ = true;
      child_visible_ = gtk_widget_get_child_visible(widget);
      gtk_widget_set_child_visible(widget, FALSE);
      gtk_widget_show(widget);
    }
    if (gtk_widget_get_visible(top)) {
      if (widget == top || gtk_widget_get_mapped(widget)) return;
      gtk_widget_realize(widget);
      // A list first laid out lays its rows out and asks for a layout again, and less room (its
      // header is no longer counted): GTK draws no widget that waits for a layout.
      for (int i = 0; i < 2; ++i) {
        GtkAllocation a;
        gtk_widget_get_allocation(widget, &a);
        if (face) {
          // As the container lays it out: a face smaller than the control's least size lays it
          // out at that size.
          const GtkRequisition least = container::least_size(widget);
          a = GtkAllocation{face->x, face->y, std::max({face->width, least.width, 1}),
                            std::max({face->height, least.height, 1})};
        } else {
          gtk_widget_get_preferred_size(widget, nullptr, nullptr);
        }
        gtk_widget_size_allocate(widget, &a);
      }
      if (gtk_widget_get_visible(widget))
        map(widget);
      else if (GTK_IS_CONTAINER(widget))
        gtk_container_forall(
            GTK_CONTAINER(widget), [](GtkWidget* child, gpointer self) { static_cast<OffScreen*>(self)->map(child); }, this);
      return;
    }
    gtk_widget_realize(top);
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(top), &width, &height);
    gtk_widget_get_preferred_size(top, nullptr, nullptr);
    GtkAllocation a{0, 0, width, height};
    gtk_widget_size_allocate(top, &a);
    if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(top))) map(child);
  }
  ~OffScreen() {
    for (auto it = mapped_.rbegin(); it != mapped_.rend(); ++it) gtk_widget_set_mapped(*it, FALSE);
    if (shown_) {
      gtk_widget_hide(widget_);
      gtk_widget_set_child_visible(widget_, child_visible_);
    }
  }
  OffScreen(const OffScreen&) = delete;
  OffScreen& operator=(const OffScreen&) = delete;

 private:
  void map(GtkWidget* w) {
    if (!gtk_widget_get_visible(w)) return;
    if (!gtk_widget_get_mapped(w)) {
      gtk_widget_realize(w);
      gtk_widget_set_mapped(w, TRUE);
      mapped_.push_back(w);
    }
    if (GTK_IS_CONTAINER(w))
      gtk_container_forall(
          GTK_CONTAINER(w), [](GtkWidget* child, gpointer self) { static_cast<OffScreen*>(self)->map(child); }, this);
  }
  GtkWidget* widget_;
  std::vector<GtkWidget*> mapped_;
  bool shown_ = false;
  gboolean child_visible_ = TRUE;
};

// A hidden window's client area: its background, then its content.
void draw_hidden_window(GtkWidget* window, cairo_t* cr, const GtkAllocation& a) {
  gtk_render_background(gtk_widget_get_style_context(window), cr, 0, 0, a.width, a.height);
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
  if (!child || !gtk_widget_is_drawable(child)) return;
  GtkAllocation c;
  gtk_widget_get_allocation(child, &c);
  cairo_save(cr);
  cairo_translate(cr, c.x, c.y);
  gtk_widget_draw(child, cr);
  cairo_restore(cr);
}

Cell drawn_image(GtkWidget* widget) {
  restyle_now(widget);
  lay_out_now(widget);
  // A face in a face container: the image is its rectangle there, which shows what the screen shows
  // of a control laid out larger; a face of no width or height gives an image of none.
  GdkRectangle face{};
  GtkWidget* parent = gtk_widget_get_parent(widget);
  const bool placed = parent && container::is_container(parent) && container::rect_of(parent, widget, &face);
  if (placed && (face.width <= 0 || face.height <= 0))
    return image::make_cell(0, static_cast<uint32_t>(std::max(face.width, 0)), static_cast<uint32_t>(std::max(face.height, 0)));
  {
    // Faces that draw themselves are rendered now, so the image holds what their code draws;
    // those inside it when the layout gave them another size. Their code may free or resize
    // faces: each is held, and the window laid out again.
    const OffScreen off(widget, placed ? &face : nullptr);
    std::vector<GtkWidget*> inside;
    drawing_faces(widget, inside);
    for (GtkWidget* w : inside) g_object_ref(w);
    for (GtkWidget* w : inside) {
      if (w == widget)
        paint::render(w);
      else
        paint::render_if_stale(w);
      g_object_unref(w);
    }
  }
  lay_out_now(widget);
  parent = gtk_widget_get_parent(widget);
  if (placed && !(parent && container::rect_of(parent, widget, &face))) return shared_cells.none;
  const OffScreen off(widget, placed ? &face : nullptr);
  const bool drawn = paint::attached(widget);
  GtkAllocation a;
  gtk_widget_get_allocation(widget, &a);
  // A hidden face that draws itself is drawn all the same, at its own size.
  const bool shown = gtk_widget_is_drawable(widget);
  if (drawn && !shown && !paint::size_of(widget, &a.width, &a.height)) return shared_cells.none;
  const int width = placed ? face.width : a.width, height = placed ? face.height : a.height;
  if (width <= 0 || height <= 0 || int64_t{width} * height > kCapturePixels) return shared_cells.none;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  if (shown)
    gtk_widget_draw(widget, cr);
  else if (GTK_IS_WINDOW(widget))
    draw_hidden_window(widget, cr, a);
  else
    GTK_WIDGET_GET_CLASS(widget)->draw(widget, cr);
  cairo_destroy(cr);
  return image_of(surface);
}

// The faces' code run on the way may close the window: the widget is held until the image is made.
// A face in no window (taken out of its pane and never shown) has nothing to draw.
Cell widget_image(GtkWidget* widget) {
  if (!GTK_IS_WINDOW(gtk_widget_get_toplevel(widget)) && !gtk_widget_get_realized(widget))
    return shared_cells.none;
  g_object_ref(widget);
  const Cell image = drawn_image(widget);
  g_object_unref(widget);
  return image;
}

}  // namespace

void restyle_now(GtkWidget* widget) {
  GtkWidget* top = widget ? gtk_widget_get_toplevel(widget) : nullptr;
  // A style change is queued for the frame's update phase, which asks for its layout phase: that
  // restyles the window, then sizes it. A window with nothing pending does nothing in either.
  if (GdkFrameClock* clock = top ? gtk_widget_get_frame_clock(top) : nullptr) {
    g_signal_emit_by_name(clock, "update");
    g_signal_emit_by_name(clock, "layout");
  }
}

Cell face_to_image(const Cell& face) {
  if (face_type_of(face) == FaceType::screen) return screen_image(face);
  GtkWidget* widget = face_handle(face);
  if (widget == nullptr) return shared_cells.none;
  if (window::type_of(widget) == FaceType::camera) return camera::frame_image(widget);
  return widget_image(widget);
}

void install() { image::set_face_renderer(&face_to_image); }

}  // namespace zem::gui::backend::capture
