// Labels that lay a long text out a paragraph at a time (see label.h).
#include "gui/backend/controls/label.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "gui/text/paragraphs.h"

namespace zem::gui::backend::controls::label {

namespace {

struct State {
  bool many = false;  // more paragraphs than Pango lays out whole in good time
  // The text laid out without a width (the natural size) and at the width it was drawn at.
  bool natural_known = false;
  int natural_width = 0, natural_height = 0;  // pixels
  int placed_width = INT_MIN;                 // Pango units, -1 none; INT_MIN: not laid out
  paragraphs::Geometry placed;
  // What they were laid out with: the Pango context's serial (its font, direction and font options)
  // and the attributes GTK gives the text (the style's decorations among them). A style change
  // that leaves both as they were (the pointer over a button) keeps them.
  guint serial = 0;
  PangoAttrList* attrs = nullptr;
};

struct ZemLabel {
  GtkLabel parent;
  State* state;
};

struct ZemLabelClass {
  GtkLabelClass parent_class;
};

GType zem_label_get_type();
G_DEFINE_TYPE(ZemLabel, zem_label, GTK_TYPE_LABEL)

State& state_of(GtkWidget* w) { return *reinterpret_cast<ZemLabel*>(w)->state; }

void forget(State& s) {
  s.natural_known = false;
  s.placed_width = INT_MIN;
  s.placed = {};
  if (s.attrs) pango_attr_list_unref(s.attrs);
  s.attrs = nullptr;
}

bool own(GtkWidget* w) { return state_of(w).many && gtk_label_get_angle(GTK_LABEL(w)) == 0; }

// The label's CSS box around its text: margin, border and padding.
struct Frame {
  GtkBorder margin{}, border{}, padding{};
  int left() const { return margin.left + border.left + padding.left; }
  int right() const { return margin.right + border.right + padding.right; }
  int top() const { return margin.top + border.top + padding.top; }
  int bottom() const { return margin.bottom + border.bottom + padding.bottom; }
};

Frame frame_of(GtkWidget* w) {
  GtkStyleContext* style = gtk_widget_get_style_context(w);
  const GtkStateFlags state = gtk_style_context_get_state(style);
  Frame f;
  gtk_style_context_get_margin(style, state, &f.margin);
  gtk_style_context_get_border(style, state, &f.border);
  gtk_style_context_get_padding(style, state, &f.padding);
  return f;
}

// The label's own layout: its text, with the attributes and settings GTK gives it. GTK lays it out
// only when asked for its lines or size, which is left to the paragraphs. What was laid out with
// other settings is forgotten.
PangoLayout* model_of(GtkWidget* w) {
  State& s = state_of(w);
  PangoLayout* model = gtk_label_get_layout(GTK_LABEL(w));
  const guint serial = pango_context_get_serial(pango_layout_get_context(model));
  PangoAttrList* attrs = pango_layout_get_attributes(model);
  const bool same_attrs = attrs == s.attrs || (attrs && s.attrs && pango_attr_list_equal(attrs, s.attrs));
  if (serial != s.serial || !same_attrs) {
    forget(s);
    s.serial = serial;
    s.attrs = attrs ? pango_attr_list_copy(attrs) : nullptr;
  }
  return model;
}

void natural(GtkWidget* w, int* width, int* height) {
  PangoLayout* model = model_of(w);
  State& s = state_of(w);
  if (!s.natural_known) {
    const PangoRectangle r = paragraphs::pixels(paragraphs::lay_out(model, -1).logical);
    s.natural_width = r.width;
    s.natural_height = r.height;
    s.natural_known = true;
  }
  if (width) *width = s.natural_width;
  if (height) *height = s.natural_height;
}

// `model`: as model_of gives it.
const paragraphs::Geometry& placed(GtkWidget* w, PangoLayout* model, int width) {
  State& s = state_of(w);
  if (s.placed_width != width) {
    s.placed = paragraphs::lay_out(model, width);
    s.placed_width = width;
  }
  return s.placed;
}

// ---- The label's steps: its own for a long text, GTK's for a short one ---------------------------

GtkLabelClass* gtk_class() { return GTK_LABEL_CLASS(zem_label_parent_class); }

GtkSizeRequestMode request_mode(GtkWidget* w) {
  return own(w) ? GTK_SIZE_REQUEST_CONSTANT_SIZE : GTK_WIDGET_CLASS(gtk_class())->get_request_mode(w);
}

// GTK lays a label out in its width when it wraps or ellipsizes, else in no width.
bool fitted(GtkWidget* w) {
  return gtk_label_get_ellipsize(GTK_LABEL(w)) != PANGO_ELLIPSIZE_NONE || gtk_label_get_line_wrap(GTK_LABEL(w));
}

// At least its frame, and as wide as its text when it takes no other width; as much as its text asks.
void own_width(GtkWidget* w, int* minimum, int* natural_width) {
  const Frame f = frame_of(w);
  natural(w, natural_width, nullptr);
  *natural_width += f.left() + f.right();
  *minimum = fitted(w) ? f.left() + f.right() : *natural_width;
}

void own_height(GtkWidget* w, int* minimum, int* natural_height) {
  const Frame f = frame_of(w);
  *minimum = f.top() + f.bottom();
  natural(w, nullptr, natural_height);
  *natural_height += *minimum;
}

void preferred_width(GtkWidget* w, int* minimum, int* natural_width) {
  if (own(w)) return own_width(w, minimum, natural_width);
  GTK_WIDGET_CLASS(gtk_class())->get_preferred_width(w, minimum, natural_width);
}

void preferred_height(GtkWidget* w, int* minimum, int* natural_height) {
  if (own(w)) return own_height(w, minimum, natural_height);
  GTK_WIDGET_CLASS(gtk_class())->get_preferred_height(w, minimum, natural_height);
}

void preferred_width_for_height(GtkWidget* w, int height, int* minimum, int* natural_width) {
  if (own(w)) return own_width(w, minimum, natural_width);
  GTK_WIDGET_CLASS(gtk_class())->get_preferred_width_for_height(w, height, minimum, natural_width);
}

void preferred_height_for_width(GtkWidget* w, int width, int* minimum, int* natural_height) {
  if (own(w)) return own_height(w, minimum, natural_height);
  GTK_WIDGET_CLASS(gtk_class())->get_preferred_height_for_width(w, width, minimum, natural_height);
}

void preferred_height_and_baseline(GtkWidget* w, int width, int* minimum, int* natural_height,
                                   int* minimum_baseline, int* natural_baseline) {
  if (own(w)) {
    own_height(w, minimum, natural_height);
    if (minimum_baseline) *minimum_baseline = -1;
    if (natural_baseline) *natural_baseline = -1;
    return;
  }
  GTK_WIDGET_CLASS(gtk_class())
      ->get_preferred_height_and_baseline_for_width(w, width, minimum, natural_height, minimum_baseline,
                                                    natural_baseline);
}

// A widget's own allocation: GTK's label would lay the whole text out for its clip.
void size_allocate(GtkWidget* w, GtkAllocation* allocation) {
  if (!own(w)) return GTK_WIDGET_CLASS(gtk_class())->size_allocate(w, allocation);
  static_cast<GtkWidgetClass*>(g_type_class_peek(GTK_TYPE_WIDGET))->size_allocate(w, allocation);
}

// The text where GTK places a label's: across by xalign on its logical box, down by yalign, but a
// text of more lines than fit shows its first lines.
gboolean draw(GtkWidget* w, cairo_t* cr) {
  if (!own(w)) return GTK_WIDGET_CLASS(gtk_class())->draw(w, cr);
  GtkStyleContext* style = gtk_widget_get_style_context(w);
  const Frame f = frame_of(w);
  const int width = gtk_widget_get_allocated_width(w), height = gtk_widget_get_allocated_height(w);
  const int box_width = width - f.margin.left - f.margin.right, box_height = height - f.margin.top - f.margin.bottom;
  gtk_render_background(style, cr, f.margin.left, f.margin.top, box_width, box_height);
  gtk_render_frame(style, cr, f.margin.left, f.margin.top, box_width, box_height);
  const int cx = f.left(), cy = f.top();
  const int cw = std::max(width - f.left() - f.right(), 0), ch = std::max(height - f.top() - f.bottom(), 0);
  PangoLayout* model = model_of(w);
  const int layout_width = fitted(w) ? cw * PANGO_SCALE : -1;
  const paragraphs::Geometry& g = placed(w, model, layout_width);
  const PangoRectangle logical = paragraphs::pixels(g.logical);
  gfloat xalign = gtk_label_get_xalign(GTK_LABEL(w));
  const gfloat yalign = gtk_label_get_yalign(GTK_LABEL(w));
  if (gtk_widget_get_direction(w) != GTK_TEXT_DIR_LTR) xalign = 1.0f - xalign;
  const int x = static_cast<int>(std::floor(cx + xalign * (cw - logical.width) - logical.x));
  const gfloat room = (ch - logical.height) * yalign;
  const int y = static_cast<int>(std::floor(cy + (g.lines == 1 ? room : std::max(room, 0.0f)))) - logical.y;
  double x1, y1, x2, y2;
  cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
  paragraphs::each_shown(model, g, layout_width, x1 - x, y1 - y, x2 - x, y2 - y,
                         [&](PangoLayout* layout, double dx, double dy) { gtk_render_layout(style, cr, x + dx, y + dy, layout); });
  return FALSE;
}

// A new text or setting of the label (its style and context: model_of).
void changed(GtkWidget* w) {
  State& s = state_of(w);
  s.many = !paragraphs::whole(gtk_label_get_text(GTK_LABEL(w)));
  forget(s);
}

void notify(GObject* object, GParamSpec* property) {
  if (property->owner_type == GTK_TYPE_LABEL || property->owner_type == GTK_TYPE_MISC) changed(GTK_WIDGET(object));
  if (G_OBJECT_CLASS(zem_label_parent_class)->notify) G_OBJECT_CLASS(zem_label_parent_class)->notify(object, property);
}

void zem_label_init(ZemLabel* self) { self->state = new State; }

void zem_label_finalize(GObject* object) {
  forget(*reinterpret_cast<ZemLabel*>(object)->state);
  delete reinterpret_cast<ZemLabel*>(object)->state;
  reinterpret_cast<ZemLabel*>(object)->state = nullptr;
  G_OBJECT_CLASS(zem_label_parent_class)->finalize(object);
}

void zem_label_class_init(ZemLabelClass* klass) {
  GObjectClass* object_class = G_OBJECT_CLASS(klass);
  GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
  object_class->finalize = zem_label_finalize;
  object_class->notify = notify;
  widget_class->get_request_mode = request_mode;
  widget_class->get_preferred_width = preferred_width;
  widget_class->get_preferred_height = preferred_height;
  widget_class->get_preferred_width_for_height = preferred_width_for_height;
  widget_class->get_preferred_height_for_width = preferred_height_for_width;
  widget_class->get_preferred_height_and_baseline_for_width = preferred_height_and_baseline;
  widget_class->size_allocate = size_allocate;
  widget_class->draw = draw;
}

}  // namespace

GtkWidget* make(const char* text) {
  GtkWidget* w = GTK_WIDGET(g_object_new(zem_label_get_type(), nullptr));
  gtk_label_set_text(GTK_LABEL(w), text);
  changed(w);
  return w;
}

}  // namespace zem::gui::backend::controls::label
