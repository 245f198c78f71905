// Facet handlers (see facet_handlers.h).
#include "gui/backend/facet_handlers.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "datatypes/block.h"
#include "datatypes/pair.h"
#include "datatypes/point.h"
#include "datatypes/symbol.h"
#include "datatypes/unset_none_logic.h"
#include "gui/backend/controls/camera.h"
#include "gui/backend/controls/controls.h"
#include "gui/backend/controls/widget_text.h"
#include "gui/backend/init.h"
#include "gui/backend/input/firewall.h"
#include "gui/backend/input/input.h"
#include "gui/backend/input/loop.h"
#include "gui/backend/window/container.h"
#include "gui/backend/window/paint.h"
#include "gui/backend/window/tab_panel.h"
#include "gui/backend/window/window.h"
#include "gui/backend/window/window_faces.h"
#include "gui/backend/window/window_slots.h"
#include "gui/draw/device.h"
#include "gui/face/facets.h"
#include "gui/face/utils.h"
#include "gui/text/font.h"
#include "gui/text/para.h"
#include "services/image/surface.h"

namespace zem::gui::backend::facets {

namespace {

// A face whose widget is native through and through, with no canvas of ours: a control other than a
// group box, a tab panel, a camera.
bool native_widget(GtkWidget* w) {
  const FaceType type = window::type_of(w);
  return !window::holds_faces(w) && type != FaceType::base && type != FaceType::rich_text;
}

bool logic_of(const Cell& v) { return !v.is(TYPE_LOGIC) || v.logic_value(); }

// A pair! or point2D! in device pixels; false for anything else.
bool pixels_of(const Cell& v, int& x, int& y) {
  if (v.is(TYPE_PAIR)) {
    x = init::dip_to_px(static_cast<float>(v.pair_x()));
    y = init::dip_to_px(static_cast<float>(v.pair_y()));
    return true;
  }
  if (v.is(TYPE_POINT2D)) {
    x = init::dip_to_px(v.point_x());
    y = init::dip_to_px(v.point_y());
    return true;
  }
  return false;
}

// A press of the first button on a scroll bar: the arrows step and the trough pages, as the
// platform's bars do; GTK would move the slider to the pointer. A press on the slider is GTK's
// (dragging it tracks).
gboolean on_bar_press(GtkWidget* bar, GdkEventButton* e, gpointer) {
  if (e->type != GDK_BUTTON_PRESS || e->button != 1) return FALSE;
  return firewall([&]() -> gboolean {
    GtkRange* range = GTK_RANGE(bar);
    const bool vertical = gtk_orientable_get_orientation(GTK_ORIENTABLE(bar)) == GTK_ORIENTATION_VERTICAL;
    GtkAllocation a;
    gtk_widget_get_allocation(bar, &a);
    const int length = vertical ? a.height : a.width, breadth = vertical ? a.width : a.height;
    const double at = vertical ? e->y : e->x;
    int start = 0, end = 0;
    gtk_range_get_slider_range(range, &start, &end);
    GtkScrollType type;
    if (at < breadth)
      type = GTK_SCROLL_STEP_BACKWARD;
    else if (at >= length - breadth)
      type = GTK_SCROLL_STEP_FORWARD;
    else if (at < start)
      type = GTK_SCROLL_PAGE_BACKWARD;
    else if (at >= end)
      type = GTK_SCROLL_PAGE_FORWARD;
    else
      return FALSE;
    gboolean handled = FALSE;
    g_signal_emit_by_name(range, "change-value", type, gtk_range_get_value(range), &handled);
    return TRUE;
  }, FALSE);
}

constexpr int kStepper = 14;  // px, along the bar

GtkCssProvider* stepper_css() {
  static GtkCssProvider* provider = [] {
    GtkCssProvider* p = gtk_css_provider_new();
    // Arrows as long as the bar is wide (the compact theme would leave its buttons 4 px long). The
    // theme's arrow icons are not used: at this size it takes their scalable pictures, and the SVG
    // loader with its libraries costs a process 11 MiB once a bar is first drawn (draw_arrows).
    gtk_css_provider_load_from_data(p,
                                    "scrollbar { -GtkScrollbar-has-backward-stepper: true;"
                                    " -GtkScrollbar-has-forward-stepper: true; }"
                                    " scrollbar button { min-width: 14px; min-height: 14px; padding: 0; margin: 0;"
                                    " border-width: 0; -gtk-icon-source: none; }",
                                    -1, nullptr);
    return p;
  }();
  return provider;
}

// The steppers' arrows, over what the bar drew: a triangle 8 px wide at the middle of each
// stepper, which fills the bar's content box across and kStepper px along it.
gboolean draw_arrows(GtkWidget* bar, cairo_t* cr, gpointer) {
  GtkStyleContext* style = gtk_widget_get_style_context(bar);
  const GtkStateFlags state = gtk_style_context_get_state(style);
  GtkBorder margin, border, padding;
  gtk_style_context_get_margin(style, state, &margin);
  gtk_style_context_get_border(style, state, &border);
  gtk_style_context_get_padding(style, state, &padding);
  const double x = margin.left + border.left + padding.left;
  const double y = margin.top + border.top + padding.top;
  const double w = gtk_widget_get_allocated_width(bar) - x - margin.right - border.right - padding.right;
  const double h = gtk_widget_get_allocated_height(bar) - y - margin.bottom - border.bottom - padding.bottom;
  const bool vertical = gtk_orientable_get_orientation(GTK_ORIENTABLE(bar)) == GTK_ORIENTATION_VERTICAL;
  if ((vertical ? h : w) < 2 * kStepper || (vertical ? w : h) < 8) return FALSE;
  GdkRGBA c;
  gtk_style_context_get_color(style, state, &c);
  cairo_save(cr);
  c.alpha *= 0.5;
  gdk_cairo_set_source_rgba(cr, &c);
  // A triangle pointing along (ax, ay), centred at (cx, cy).
  const auto arrow = [cr](double cx, double cy, double ax, double ay) {
    cairo_move_to(cr, cx + 2 * ax, cy + 2 * ay);
    cairo_line_to(cr, cx - 2 * ax + 4 * ay, cy - 2 * ay + 4 * ax);
    cairo_line_to(cr, cx - 2 * ax - 4 * ay, cy - 2 * ay - 4 * ax);
    cairo_close_path(cr);
  };
  const double half = kStepper / 2.0;
  if (vertical) {
    arrow(x + w / 2, y + half, 0, -1);
    arrow(x + w / 2, y + h - half, 0, 1);
  } else {
    arrow(x + half, y + h / 2, -1, 0);
    arrow(x + w - half, y + h / 2, 1, 0);
  }
  cairo_fill(cr);
  cairo_restore(cr);
  return FALSE;
}

}  // namespace

void init_scroll_bars(GtkWidget* face_widget) {
  for (bool vertical : {true, false}) {
    GtkWidget* bar = window::scrollbar_of(face_widget, vertical);
    if (!bar) continue;
    gtk_style_context_add_provider(gtk_widget_get_style_context(bar), GTK_STYLE_PROVIDER(stepper_css()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
    g_signal_connect(bar, "button-press-event", G_CALLBACK(on_bar_press), nullptr);
    g_signal_connect_after(bar, "draw", G_CALLBACK(draw_arrows), nullptr);
  }
}

void offset(GtkWidget* w, const Cell& face) {
  Cell& value = *facet_slot(face, FaceFacet::offset);
  if (value.is(TYPE_PAIR)) value = point::make2(static_cast<float>(value.pair_x()), static_cast<float>(value.pair_y()));
  int x = 0, y = 0;
  if (!pixels_of(value, x, y)) return;
  tab_panel::page_position(w, &x, &y);
  // Past 16 bits X would keep only the low bits: a window sent to 2^31 would come back at -1.
  x = container::clamp_position(x);
  y = container::clamp_position(y);
  window::move_window(w, x, y);
  // A caret face places the input method's candidates of the face it stands in.
  const WindowSlots& s = slots_of(w);
  if ((s.state & STATE_CARET) && s.caret_window)
    if (GtkIMContext* im = input::im_context(s.caret_window)) {
      const WindowSlots& text = slots_of(s.caret_window);
      GdkRectangle where{x - text.origin_x, y - text.origin_y, 1, gtk_widget_get_allocated_height(w)};
      gtk_im_context_set_cursor_location(im, &where);
    }
}

void size(GtkWidget* w, const Cell& face) {
  const Cell& value = facet(face, FaceFacet::size);
  WindowSlots& s = slots_of(w);
  if (value.is(TYPE_PAIR))
    s.state |= STATE_PAIR_SIZE;
  else if (value.is(TYPE_POINT2D))
    s.state &= ~static_cast<uint32_t>(STATE_PAIR_SIZE);
  int width = 0, height = 0;
  if (!pixels_of(value, width, height)) return;
  width = std::max(width, 0);
  height = std::max(height, 0);
  window::resize_window(w, width, height);
  controls::resized(w, face);
  tab_panel::resized(w);
  // The surface follows at once, at the size the face now has, not one frame later.
  paint::render(w);
}

void text(GtkWidget* w, const Cell& face) {
  if (controls::is_control(w)) {
    controls::set_text(w, face);
    return;
  }
  const Cell& value = facet(face, FaceFacet::text);
  const FaceType type = window::type_of(w);
  if (type == FaceType::window)
    gtk_window_set_title(GTK_WINDOW(w), value.is(TYPE_STRING) ? window::faces::utf8_of(value).c_str() : "");
  else if (type == FaceType::base || type == FaceType::rich_text)
    paint::render(w);
}

void enabled(GtkWidget* w, const Cell& face) {
  const bool on = logic_of(facet(face, FaceFacet::enabled));
  gtk_widget_set_sensitive(w, on ? TRUE : FALSE);
  // Disabling a window took the focus off its selected face; enabled again while it stays the
  // active window (no focus-in to come), it gives that face the keys back.
  if (on && window::type_of(w) == FaceType::window && gtk_window_is_active(GTK_WINDOW(w)) &&
      gtk_window_get_focus(GTK_WINDOW(w)) == nullptr)
    window::focus_selected(w);
  // A caret face is shown and hidden with its enabled? facet.
  if (!(slots_of(w).state & STATE_CARET)) return;
  if (!on)
    gtk_widget_hide(w);
  else if (logic_of(facet(face, FaceFacet::visible)))
    gtk_widget_show(w);
}

void visible(GtkWidget* w, const Cell& face) {
  const bool show = logic_of(facet(face, FaceFacet::visible));
  if (!show) {
    gtk_widget_hide(w);
    return;
  }
  // A window shown while hidden is presented by the next show-window.
  if (window::type_of(w) == FaceType::window && !gtk_widget_get_visible(w)) slots_of(w).show_request = true;
  gtk_widget_show(w);
}

void selected(GtkWidget* w, const Cell& face) {
  if (tab_panel::is_tab_panel(w)) {
    tab_panel::set_selected(w, face);
    return;
  }
  if (controls::is_control(w)) {
    controls::set_selected(w, face);
    return;
  }
  if (camera::is_camera(w)) {
    camera::set_selected(w, face);
    return;
  }
  if (window::type_of(w) != FaceType::window) return;
  if (facet(face, FaceFacet::selected).is(TYPE_OBJECT)) {
    window::focus_selected(w);
  } else if (GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(w))) {
    (void)focus;
    gtk_window_set_focus(GTK_WINDOW(w), nullptr);
  }
}

void flags(GtkWidget* w, const Cell& face) {
  slots_of(w).flags = get_flags(facet(face, FaceFacet::flags));
  controls::set_flags(w, slots_of(w).flags);
}

void redraw(GtkWidget* w, const Cell&) {
  if (paint::attached(w)) {
    paint::render(w);
    return;
  }
  gtk_widget_queue_draw(w);
}

void color(GtkWidget* w, const Cell& face) {
  if (controls::is_control(w) && native_widget(w)) {
    controls::set_color(w, face);
    return;
  }
  if (paint::attached(w)) {
    paint::render(w);
    return;
  }
  if (window::holds_faces(w)) {
    uint32_t colour = 0;
    const bool has = device::colour_of(facet(face, FaceFacet::color), colour);
    container::set_background(window::canvas_of(w), has, colour);
    window::update_translucency(w, face);
    return;
  }
  gtk_widget_queue_draw(w);
}

void font(GtkWidget* w, const Cell& face) {
  if (controls::is_control(w) && native_widget(w))
    controls::set_font(w, face);
  else if (controls::is_control(w) || (!paint::attached(w) && native_widget(w)))
    widget_text::set_font(w, face);  // a group-box's title, a tab panel's tabs
  redraw(w, face);
}

void para(GtkWidget* w, const Cell& face) {
  const FaceType type = window::type_of(w);
  widget_text::apply_para(w, type, para::flags(type, facet(face, FaceFacet::para)));
  redraw(w, face);
}

void pane(GtkWidget* w, const Cell& face) {
  GtkWidget* canvas = window::canvas_of(w);
  const Cell& list = facet(face, FaceFacet::pane);
  if (!canvas || !list.is(TYPE_BLOCK)) return;
  // Raising each child in pane order leaves them stacked in that order.
  const Cell pane_block = list;
  for (uint32_t i = 0; i < block::length(pane_block); ++i) {
    GtkWidget* child = face_handle(*block::cell_at_index(pane_block, pane_block.head_index() + i));
    if (!child || gtk_widget_get_parent(child) != canvas) continue;
    container::raise(canvas, child);
    tab_panel::raise_pages(child);
  }
}

void rate(GtkWidget* w, const Cell& face) {
  const loop::Rate r = loop::rate_of(facet(face, FaceFacet::rate));
  loop::set_timer(w, r.stop ? 0 : r.period_ms);
}

void image(GtkWidget* w, const Cell& face) {
  if (controls::is_control(w))
    controls::set_image(w, face);
  else if (camera::is_camera(w))
    camera::set_image(w, face);
  else
    redraw(w, face);
}

void set_cursor(GtkWidget* w, const Cell& face) {
  WindowSlots& s = slots_of(w);
  if (s.cursor) g_object_unref(s.cursor);
  s.cursor = nullptr;
  const Cell options = facet(face, FaceFacet::options);
  if (options.is(TYPE_BLOCK)) {
    const uint32_t n = block::length(options);
    for (uint32_t i = 0; i + 1 < n; i += 2) {
      if (!is_key(*block::cell_at_index(options, options.head_index() + i), "cursor")) continue;
      const Cell v = *block::cell_at_index(options, options.head_index() + i + 1);
      GdkDisplay* display = gtk_widget_get_display(w);
      if (v.is(TYPE_IMAGE) && v.image_id()) {
        if (cairo_surface_t* src = imaging::working_surface(v.image_id())) {
          const int iw = cairo_image_surface_get_width(src), ih = cairo_image_surface_get_height(src);
          if (GdkPixbuf* pixbuf = gdk_pixbuf_get_from_surface(src, 0, 0, iw, ih)) {
            s.cursor = gdk_cursor_new_from_pixbuf(display, pixbuf, 0, 0);
            g_object_unref(pixbuf);
          }
        }
      } else if (v.is(TYPE_WORD) || v.is(TYPE_LIT_WORD)) {
        const char* name = is_word(v, "i-beam")      ? "text"
                           : is_word(v, "hand")      ? "pointer"
                           : is_word(v, "cross")     ? "crosshair"
                           : is_word(v, "resize-ns") ? "ns-resize"
                           : is_word(v, "resize-ew") || is_word(v, "resize-we") ? "ew-resize"
                                                                                   : "default";
        s.cursor = gdk_cursor_new_from_name(display, name);
      }
      break;
    }
  }
  window::apply_cursor(w);
}

void change_parent(const Cell& face, const Cell& owner) {
  GtkWidget* w = face_handle(face);
  if (!w) return;
  const bool tab_panel = face_type_of(owner) == FaceType::tab_panel;
  if (!tab_panel) *facet_slot(face, FaceFacet::visible) = make_logic(owner.is(TYPE_OBJECT));
  if (tab_panel) return;
  GtkWidget* target = owner.is(TYPE_OBJECT) ? window::canvas_of(face_handle(owner)) : nullptr;
  if (!target) {
    // Taken out of its parent: hidden where it is until a pane takes it again or it is destroyed.
    gtk_widget_hide(w);
    return;
  }
  // A window face whose type a script changed is still a top-level window, which no pane takes;
  // nor can a face go inside itself or one of its own faces.
  if (GTK_IS_WINDOW(w)) fire(Err::script_bad_window);
  if (w == target || gtk_widget_is_ancestor(target, w)) return;
  GtkWidget* old = gtk_widget_get_parent(w);
  if (old != target) {
    int x = 0, y = 0, width = 0, height = 0;
    pixels_of(facet(face, FaceFacet::offset), x, y);
    pixels_of(facet(face, FaceFacet::size), width, height);
    g_object_ref(w);
    if (old) gtk_container_remove(GTK_CONTAINER(old), w);
    container::put(target, w, x, y, width, height);
    g_object_unref(w);
  }
  gtk_widget_show(w);
  window::show_window(w);
}

void update_scroller(const Cell& scroller, int32_t field) {
  const Cell* parent = facet_slot(scroller, ScrollerFacet::parent);
  if (!parent || !parent->is(TYPE_OBJECT)) return;
  const Cell* vertical = facet_slot(scroller, ScrollerFacet::vertical);
  const bool vertical_bar = !vertical || logic_of(*vertical);
  GtkWidget* face_widget = face_handle(*parent);
  auto number = [&](ScrollerFacet f, double fallback) {
    const Cell* v = facet_slot(scroller, f);
    if (v && v->is(TYPE_INTEGER)) return static_cast<double>(v->int_value());
    if (v && v->is(TYPE_FLOAT)) return v->float_value();
    return fallback;
  };
  GtkWidget* bar = window::scrollbar_of(face_widget, vertical_bar);
  if (!bar) {
    // A control that scrolls its own content (an area): the scroller's range 1..max-size, less a
    // page, spans its view from start to end, whatever size the content has.
    if (field == static_cast<int32_t>(ScrollerFacet::visible)) {
      const Cell* v = facet_slot(scroller, ScrollerFacet::visible);
      controls::show_view_bar(face_widget, vertical_bar, v && logic_of(*v));
      return;
    }
    if (field != static_cast<int32_t>(ScrollerFacet::position) && field != static_cast<int32_t>(ScrollerFacet::page_size) &&
        field != static_cast<int32_t>(ScrollerFacet::max_size))
      return;
    const double max = std::max(number(ScrollerFacet::max_size, 1), 1.0);
    const double last = max - std::clamp(number(ScrollerFacet::page_size, 1), 0.0, max) + 1;
    const double at = number(ScrollerFacet::position, 1);
    if (std::isnan(at)) return;
    const double fraction = last <= 1 ? (at > 1 ? 1.0 : 0.0) : std::clamp((at - 1) / (last - 1), 0.0, 1.0);
    controls::scroll_view(face_widget, vertical_bar, fraction);
    return;
  }
  GtkAdjustment* adj = gtk_range_get_adjustment(GTK_RANGE(bar));
  switch (static_cast<ScrollerFacet>(field)) {
    case ScrollerFacet::position:
      gtk_adjustment_set_value(adj, number(ScrollerFacet::position, gtk_adjustment_get_value(adj)));
      break;
    case ScrollerFacet::page_size:
    case ScrollerFacet::max_size: {
      // Range 1..max with a page: the last position is max − page + 1, as GTK counts it with
      // upper = max + 1. A max below 1 leaves a one-step range.
      const double max = std::max(number(ScrollerFacet::max_size, 1), 1.0);
      const double page = std::clamp(number(ScrollerFacet::page_size, 1), 0.0, max);
      const double value = std::clamp(gtk_adjustment_get_value(adj), 1.0, std::max(max - page + 1, 1.0));
      gtk_adjustment_configure(adj, value, 1, max + 1, 1, std::max(page, 1.0), page);
      break;
    }
    case ScrollerFacet::visible: {
      const Cell* v = facet_slot(scroller, ScrollerFacet::visible);
      gtk_widget_set_visible(bar, v && logic_of(*v));
      break;
    }
    default:
      break;
  }
  gtk_widget_queue_draw(bar);
}

}  // namespace zem::gui::backend::facets
