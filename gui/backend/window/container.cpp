// ZemFixed, the face container (see container.h).
#include "gui/backend/window/container.h"

#include <algorithm>
#include <climits>

#include "gui/backend/controls/controls.h"
#include "gui/draw/device.h"

namespace zem::gui::backend::container {

namespace {

struct Child {
  GtkWidget* widget;
  GdkRectangle rect;
  gulong realize_handler;
  bool input_clipped = false;  // its windows take input only inside rect
};

// Where, in a container's coordinates, its toplevel can show anything: all of the plane when it is
// in none.
struct Seen {
  int left = INT_MIN, top = INT_MIN, right = INT_MAX, bottom = INT_MAX;
  bool operator==(const Seen&) const = default;
};

// What the container keeps beside its GObject instance (GObject does not run C++ constructors).
struct State {
  std::vector<Child> children;  // z-order, bottom first
  bool has_colour = false;
  uint32_t colour = 0;
  Painter painter = nullptr;
  void* painter_data = nullptr;
  int natural_width = 0;
  int natural_height = 0;
  Seen seen;  // what the toplevel showed at the last allocation
};

struct ZemFixed {
  GtkContainer parent;
  State* state;
};

struct ZemFixedClass {
  GtkContainerClass parent_class;
};

GType zem_fixed_get_type();
G_DEFINE_TYPE(ZemFixed, zem_fixed, GTK_TYPE_CONTAINER)

ZemFixed* as_fixed(GtkWidget* w) { return G_TYPE_CHECK_INSTANCE_CAST(w, zem_fixed_get_type(), ZemFixed); }
State& state_of(GtkWidget* w) { return *as_fixed(w)->state; }

Child* find(State& s, GtkWidget* child) {
  for (Child& c : s.children)
    if (c.widget == child) return &c;
  return nullptr;
}

// Restacks the GdkWindows of the windowed children in the z-order, so that input and the
// drawing of child windows follow the same order as the window-less children's drawing.
void restack(GtkWidget* fixed) {
  if (!gtk_widget_get_realized(fixed)) return;
  for (const Child& c : state_of(fixed).children) {
    if (!gtk_widget_get_has_window(c.widget) || !gtk_widget_get_realized(c.widget)) continue;
    if (GdkWindow* w = gtk_widget_get_window(c.widget)) gdk_window_raise(w);
  }
}

// A child laid out larger than its face (the theme's least size) takes input only inside the
// face, as it is drawn only there: the rest may lie over a neighbour. The child's own GdkWindows,
// and those of its window-less parts, are children of the window the container draws into; the
// windows below those take input only where their parent does.
void clip_input(GtkWidget* fixed, Child& c) {
  if (!gtk_widget_get_realized(c.widget)) return;
  GtkAllocation given;
  gtk_widget_get_allocation(c.widget, &given);
  const bool larger = given.width > c.rect.width || given.height > c.rect.height;
  if (!larger && !c.input_clipped) return;
  GdkWindow* parent = gtk_widget_get_window(fixed);
  if (!parent) return;
  // The face's rectangle in the parent window's coordinates: the allocation starts where it does.
  const cairo_rectangle_int_t face{given.x, given.y, c.rect.width, c.rect.height};
  GList* windows = gdk_window_peek_children(parent);
  for (GList* l = windows; l; l = l->next) {
    GdkWindow* w = GDK_WINDOW(l->data);
    gpointer data = nullptr;
    gdk_window_get_user_data(w, &data);
    GtkWidget* owner = static_cast<GtkWidget*>(data);
    if (!owner || (owner != c.widget && !gtk_widget_is_ancestor(owner, c.widget))) continue;
    if (!larger) {
      gdk_window_input_shape_combine_region(w, nullptr, 0, 0);
      continue;
    }
    int x = 0, y = 0;
    gdk_window_get_position(w, &x, &y);
    cairo_region_t* region = cairo_region_create_rectangle(&face);
    gdk_window_input_shape_combine_region(w, region, -x, -y);
    cairo_region_destroy(region);
  }
  c.input_clipped = larger;
}

void on_child_realize(GtkWidget* child, gpointer) {
  GtkWidget* parent = gtk_widget_get_parent(child);
  if (!parent) return;
  restack(parent);
  if (Child* c = find(state_of(parent), child)) clip_input(parent, *c);
}

// X11 keeps a window's position in 16 bits and its sides below 32768 (see kMaxSide): a face placed
// or sized past that stays a window the server takes, clipped or out of sight as the face would be.
GdkRectangle clamped(int x, int y, int width, int height) {
  return GdkRectangle{clamp_position(x), clamp_position(y),
                      std::clamp(width, 0, kMaxSide), std::clamp(height, 0, kMaxSide)};
}

void zem_fixed_init(ZemFixed* self) {
  self->state = new State;
  gtk_widget_set_has_window(GTK_WIDGET(self), FALSE);
}

void zem_fixed_finalize(GObject* object) {
  delete reinterpret_cast<ZemFixed*>(object)->state;
  reinterpret_cast<ZemFixed*>(object)->state = nullptr;
  G_OBJECT_CLASS(zem_fixed_parent_class)->finalize(object);
}

void zem_fixed_realize(GtkWidget* widget) {
  if (!gtk_widget_get_has_window(widget)) {
    GTK_WIDGET_CLASS(zem_fixed_parent_class)->realize(widget);
    return;
  }
  gtk_widget_set_realized(widget, TRUE);
  GtkAllocation a;
  gtk_widget_get_allocation(widget, &a);
  GdkWindowAttr attrs{};
  attrs.window_type = GDK_WINDOW_CHILD;
  attrs.x = a.x;
  attrs.y = a.y;
  attrs.width = a.width;
  attrs.height = a.height;
  attrs.wclass = GDK_INPUT_OUTPUT;
  attrs.visual = gtk_widget_get_visual(widget);
  attrs.event_mask = gtk_widget_get_events(widget) | GDK_EXPOSURE_MASK;
  GdkWindow* window = gdk_window_new(gtk_widget_get_parent_window(widget), &attrs,
                                     GDK_WA_X | GDK_WA_Y | GDK_WA_VISUAL);
  gtk_widget_set_window(widget, window);
  gtk_widget_register_window(widget, window);
}

void zem_fixed_measure(GtkWidget* widget, GtkOrientation orientation, int* minimum, int* natural) {
  const State& s = state_of(widget);
  *minimum = 0;
  *natural = orientation == GTK_ORIENTATION_HORIZONTAL ? s.natural_width : s.natural_height;
}

void zem_fixed_preferred_width(GtkWidget* widget, int* minimum, int* natural) {
  zem_fixed_measure(widget, GTK_ORIENTATION_HORIZONTAL, minimum, natural);
}

void zem_fixed_preferred_height(GtkWidget* widget, int* minimum, int* natural) {
  zem_fixed_measure(widget, GTK_ORIENTATION_VERTICAL, minimum, natural);
}

// A scrolled window's least size leaves out the border its child keeps beside the bars (a list's
// header, which GTK counts even hidden until the list is first laid out): with both bars shown, a
// bar would get less than its least length, or a negative one. Its least size here holds both
// bars, each at its least length beside the other's thickness, and that border.
void grow_for_bars(GtkScrolledWindow* sw, GtkRequisition& minimum) {
  int thick_v = 0, long_v = 0, thick_h = 0, long_h = 0;
  if (GtkWidget* v = gtk_scrolled_window_get_vscrollbar(sw)) {
    gtk_widget_get_preferred_width(v, &thick_v, nullptr);
    gtk_widget_get_preferred_height(v, &long_v, nullptr);
  }
  if (GtkWidget* h = gtk_scrolled_window_get_hscrollbar(sw)) {
    gtk_widget_get_preferred_height(h, &thick_h, nullptr);
    gtk_widget_get_preferred_width(h, &long_h, nullptr);
  }
  GtkBorder border{};
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(sw));
  if (child && GTK_IS_SCROLLABLE(child)) gtk_scrollable_get_border(GTK_SCROLLABLE(child), &border);
  minimum.width = std::max(minimum.width, thick_v + long_h) + border.left + border.right;
  minimum.height = std::max(minimum.height, thick_h + long_v) + border.top + border.bottom;
}

Seen seen_by(GtkWidget* fixed) {
  GtkWidget* top = gtk_widget_get_toplevel(fixed);
  int x = 0, y = 0;
  if (top == fixed || !gtk_widget_is_toplevel(top) || !gtk_widget_translate_coordinates(top, fixed, 0, 0, &x, &y))
    return {};
  return {x, y, x + gtk_widget_get_allocated_width(top), y + gtk_widget_get_allocated_height(top)};
}

void zem_fixed_size_allocate(GtkWidget* widget, GtkAllocation* allocation);

// GTK allocates a child again only when its own rectangle changes: a container deeper down keeps
// the reach of its scrolled children when the window grows or a panel above it moves. Those whose
// reach changed are allocated again, in their rectangles as they are.
void follow_reach(GtkWidget* widget) {
  if (is_container(widget)) {
    if (!gtk_widget_get_visible(widget)) return;
    if (seen_by(widget) == state_of(widget).seen) return;
    GtkAllocation a;
    gtk_widget_get_allocation(widget, &a);
    zem_fixed_size_allocate(widget, &a);
  } else if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(GTK_CONTAINER(widget), [](GtkWidget* w, gpointer) { follow_reach(w); }, nullptr);
  }
}

void zem_fixed_size_allocate(GtkWidget* widget, GtkAllocation* allocation) {
  gtk_widget_set_allocation(widget, allocation);
  const bool own = gtk_widget_get_has_window(widget);
  if (own && gtk_widget_get_realized(widget))
    gdk_window_move_resize(gtk_widget_get_window(widget), allocation->x, allocation->y,
                           allocation->width, allocation->height);
  const Seen seen = seen_by(widget);
  state_of(widget).seen = seen;
  // Copy: allocating a child may run code that changes the list.
  std::vector<Child> children = state_of(widget).children;
  for (const Child& c : children) {
    if (!gtk_widget_get_visible(c.widget)) continue;
    // GTK wants every widget measured before it is allocated. A child is given its face's
    // rectangle: the controls ask no more than their frames, indicators and bars (their labels
    // ellipsize, their entries and lists scroll, and a line of text lower than its face is cut
    // inside the frame, controls::least_size), so a face of any common size holds its control
    // whole. Only a face smaller than that least size lays its control out larger, and shows it
    // cut at its rectangle (zem_fixed_draw clips it): GTK cannot lay borders out in less.
    GtkRequisition minimum = least_size(c.widget);
    const bool scrolled = GTK_IS_SCROLLED_WINDOW(c.widget);
    // An empty rectangle unmaps the child instead.
    const bool empty = c.rect.width == 0 || c.rect.height == 0;
    gtk_widget_set_child_visible(c.widget, !empty);
    GtkAllocation child = c.rect;
    // A list paints its whole view through a buffer of that size: one far larger than the window
    // made the server fill gigabytes on every repaint. A scrolled child is laid out only its least
    // size (bars and frame) past where the window reaches, so those stay out of sight as before;
    // its content keeps its place.
    if (scrolled) {
      const auto reach = [](int end, int at, int least, int side) {
        return static_cast<int>(std::clamp(int64_t{end} - at + least, int64_t{0}, int64_t{side}));
      };
      child.width = reach(seen.right, child.x, minimum.width, child.width);
      child.height = reach(seen.bottom, child.y, minimum.height, child.height);
      // A list reaching far before the window is cut there too (an area's text view is not slow
      // there), its start moved on. Its rows then start later, so it keeps before the window what
      // they and its frame take: what shows of it holds no row there, as before.
      GtkWidget* inner = gtk_bin_get_child(GTK_BIN(c.widget));
      if (inner && GTK_IS_TREE_VIEW(inner) && (child.x < seen.left || child.y < seen.top)) {
        GtkRequisition rows;
        gtk_widget_get_preferred_size(inner, nullptr, &rows);
        const auto cut = [](int start, int at, int least, int content, int side) {
          return static_cast<int>(std::clamp(int64_t{start} - at - content - least, int64_t{0},
                                             int64_t{std::max(side - least, 0)}));
        };
        const int cx = cut(seen.left, child.x, minimum.width, rows.width, child.width);
        const int cy = cut(seen.top, child.y, minimum.height, rows.height, child.height);
        child.x += cx;
        child.width -= cx;
        child.y += cy;
        child.height -= cy;
      }
    }
    child.width = std::max({child.width, minimum.width, 1});
    child.height = std::max({child.height, minimum.height, 1});
    if (!own) {
      child.x += allocation->x;
      child.y += allocation->y;
    }
    gtk_widget_size_allocate(c.widget, &child);
    if (!scrolled && find(state_of(widget), c.widget)) follow_reach(c.widget);
    if (Child* held = find(state_of(widget), c.widget)) clip_input(widget, *held);
  }
}

gboolean zem_fixed_draw(GtkWidget* widget, cairo_t* cr) {
  const State& s = state_of(widget);
  const int width = gtk_widget_get_allocated_width(widget);
  const int height = gtk_widget_get_allocated_height(widget);
  if (s.has_colour) {
    cairo_save(cr);
    device::set_source(cr, s.colour);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_fill(cr);
    cairo_restore(cr);
  } else {
    gtk_render_background(gtk_widget_get_style_context(widget), cr, 0, 0, width, height);
  }
  if (s.painter) {
    cairo_save(cr);
    s.painter(widget, cr, s.painter_data);
    cairo_restore(cr);
  }
  // The children in z-order, windowed or not. GtkContainer's own draw would put every window-less
  // child under the windowed ones.
  // A child draws only inside its face's rectangle: a control given less than the theme's minimum
  // is laid out larger than its face and would paint over its neighbours.
  const std::vector<Child> order = s.children;
  for (const Child& c : order) {
    cairo_save(cr);
    cairo_rectangle(cr, c.rect.x, c.rect.y, c.rect.width, c.rect.height);
    cairo_clip(cr);
    gtk_container_propagate_draw(GTK_CONTAINER(widget), c.widget, cr);
    cairo_restore(cr);
  }
  return FALSE;
}

void zem_fixed_add(GtkContainer* container, GtkWidget* child) {
  GtkRequisition natural;
  gtk_widget_get_preferred_size(child, nullptr, &natural);
  put(GTK_WIDGET(container), child, 0, 0, natural.width, natural.height);
}

void zem_fixed_remove(GtkContainer* container, GtkWidget* child) {
  State& s = state_of(GTK_WIDGET(container));
  auto it = std::find_if(s.children.begin(), s.children.end(),
                         [&](const Child& c) { return c.widget == child; });
  if (it == s.children.end()) return;
  const bool was_visible = gtk_widget_get_visible(child);
  g_signal_handler_disconnect(child, it->realize_handler);
  s.children.erase(it);
  gtk_widget_unparent(child);
  if (was_visible && gtk_widget_get_visible(GTK_WIDGET(container)))
    gtk_widget_queue_resize(GTK_WIDGET(container));
}

void zem_fixed_forall(GtkContainer* container, gboolean, GtkCallback callback, gpointer data) {
  // Callbacks may remove children (destroy walks them all): walk a copy.
  std::vector<GtkWidget*> order = children(GTK_WIDGET(container));
  for (GtkWidget* w : order) {
    if (find(state_of(GTK_WIDGET(container)), w)) callback(w, data);
  }
}

GType zem_fixed_child_type(GtkContainer*) { return GTK_TYPE_WIDGET; }

void zem_fixed_class_init(ZemFixedClass* klass) {
  GObjectClass* object_class = G_OBJECT_CLASS(klass);
  GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
  GtkContainerClass* container_class = GTK_CONTAINER_CLASS(klass);
  object_class->finalize = zem_fixed_finalize;
  widget_class->realize = zem_fixed_realize;
  widget_class->get_preferred_width = zem_fixed_preferred_width;
  widget_class->get_preferred_height = zem_fixed_preferred_height;
  widget_class->size_allocate = zem_fixed_size_allocate;
  widget_class->draw = zem_fixed_draw;
  container_class->add = zem_fixed_add;
  container_class->remove = zem_fixed_remove;
  container_class->forall = zem_fixed_forall;
  container_class->child_type = zem_fixed_child_type;
  gtk_container_class_handle_border_width(container_class);
  gtk_widget_class_set_css_name(widget_class, "zemfixed");
}

void moved(GtkWidget* fixed, GtkWidget* child) {
  if (gtk_widget_get_visible(child) && gtk_widget_get_visible(fixed)) gtk_widget_queue_resize(fixed);
}

void order_changed(GtkWidget* fixed) {
  restack(fixed);
  gtk_widget_queue_draw(fixed);
}

}  // namespace

GtkWidget* make(bool own_window) {
  GtkWidget* w = GTK_WIDGET(g_object_new(zem_fixed_get_type(), nullptr));
  gtk_widget_set_has_window(w, own_window ? TRUE : FALSE);
  return w;
}

bool is_container(GtkWidget* widget) {
  return widget != nullptr && G_TYPE_CHECK_INSTANCE_TYPE(widget, zem_fixed_get_type());
}

void put(GtkWidget* fixed, GtkWidget* child, int x, int y, int width, int height) {
  State& s = state_of(fixed);
  if (find(s, child)) {
    place(fixed, child, x, y, width, height);
    return;
  }
  gulong handler = g_signal_connect(child, "realize", G_CALLBACK(on_child_realize), nullptr);
  s.children.push_back(Child{child, clamped(x, y, width, height), handler});
  gtk_widget_set_parent(child, fixed);
  order_changed(fixed);
}

void place(GtkWidget* fixed, GtkWidget* child, int x, int y, int width, int height) {
  Child* c = find(state_of(fixed), child);
  if (!c) return;
  c->rect = clamped(x, y, width, height);
  moved(fixed, child);
}

GtkRequisition least_size(GtkWidget* child) {
  GtkRequisition minimum;
  gtk_widget_get_preferred_size(child, &minimum, nullptr);
  controls::least_size(child, minimum);
  if (GTK_IS_SCROLLED_WINDOW(child)) grow_for_bars(GTK_SCROLLED_WINDOW(child), minimum);
  return minimum;
}

bool rect_of(GtkWidget* fixed, GtkWidget* child, GdkRectangle* rect) {
  const Child* c = find(state_of(fixed), child);
  if (!c) return false;
  *rect = c->rect;
  return true;
}

void reorder(GtkWidget* fixed, GtkWidget* child, int position) {
  State& s = state_of(fixed);
  auto it = std::find_if(s.children.begin(), s.children.end(),
                         [&](const Child& c) { return c.widget == child; });
  if (it == s.children.end()) return;
  Child moved_child = *it;
  s.children.erase(it);
  const int last = static_cast<int>(s.children.size());
  const int at = std::clamp(position, 0, last);
  s.children.insert(s.children.begin() + at, moved_child);
  order_changed(fixed);
}

void raise(GtkWidget* fixed, GtkWidget* child) { reorder(fixed, child, INT32_MAX); }
void lower(GtkWidget* fixed, GtkWidget* child) { reorder(fixed, child, 0); }

std::vector<GtkWidget*> children(GtkWidget* fixed) {
  std::vector<GtkWidget*> out;
  for (const Child& c : state_of(fixed).children) out.push_back(c.widget);
  return out;
}

GtkWidget* child_at(GtkWidget* fixed, int x, int y) {
  const State& s = state_of(fixed);
  for (auto it = s.children.rbegin(); it != s.children.rend(); ++it) {
    if (!gtk_widget_get_visible(it->widget)) continue;
    const GdkRectangle& r = it->rect;
    if (x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height) return it->widget;
  }
  return nullptr;
}

void set_background(GtkWidget* fixed, bool has_colour, uint32_t colour) {
  State& s = state_of(fixed);
  s.has_colour = has_colour;
  s.colour = colour;
  gtk_widget_queue_draw(fixed);
}

void set_painter(GtkWidget* fixed, Painter painter, void* data) {
  State& s = state_of(fixed);
  s.painter = painter;
  s.painter_data = data;
  gtk_widget_queue_draw(fixed);
}

void set_natural_size(GtkWidget* fixed, int width, int height) {
  State& s = state_of(fixed);
  s.natural_width = std::max(width, 0);
  s.natural_height = std::max(height, 0);
  gtk_widget_queue_resize(fixed);
}

}  // namespace zem::gui::backend::container
