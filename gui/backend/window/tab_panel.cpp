// Tab panels on GtkNotebook (see tab_panel.h).
#include "gui/backend/window/tab_panel.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/event.h"
#include "datatypes/integer.h"
#include "datatypes/pair.h"
#include "datatypes/point.h"
#include "datatypes/unset_none_logic.h"
#include "gui/backend/capture.h"
#include "gui/backend/window/container.h"
#include "gui/backend/controls/controls.h"
#include "gui/backend/controls/widget_text.h"
#include "gui/backend/input/events.h"
#include "gui/face/facet_access.h"
#include "gui/backend/facet_handlers.h"
#include "gui/backend/input/firewall.h"
#include "gui/backend/window/handles.h"
#include "gui/backend/init.h"
#include "gui/backend/window/window.h"
#include "gui/backend/window/window_faces.h"
#include "gui/backend/window/window_slots.h"

namespace zem::gui::backend::tab_panel {

namespace {

// Attached to the notebook; freed with it.
struct Panel {
  int quiet = 0;      // > 0 while the labels or the selection are set without events
  int leaving = -1;   // the tab a switch under way leaves
  guint layout = 0;   // the idle source that fits the pages, 0 when none is due
  GdkRectangle placed{-1, -1, -1, -1};  // the notebook's rectangle when the pages were last fitted
  GdkRectangle area{-1, -1, -1, -1};    // and the display area then
  std::vector<uint32_t> pages;  // handle indexes of the page widgets laid over the notebook
};

GQuark panel_quark() {
  static const GQuark q = g_quark_from_static_string("zem-tab-panel");
  return q;
}
// On a page widget: the handle index of its notebook.
GQuark page_quark() {
  static const GQuark q = g_quark_from_static_string("zem-tab-page");
  return q;
}

Panel* panel_of(GtkWidget* w) {
  return w ? static_cast<Panel*>(g_object_get_qdata(G_OBJECT(w), panel_quark())) : nullptr;
}

struct Quiet {
  Panel& p;
  explicit Quiet(Panel& panel) : p(panel) { ++p.quiet; }
  ~Quiet() { --p.quiet; }
};

GtkNotebook* book(GtkWidget* w) { return GTK_NOTEBOOK(w); }
int tab_count(GtkWidget* w) { return gtk_notebook_get_n_pages(book(w)); }

Cell face_of(GtkWidget* w) {
  const Cell* face = face_of_window(w);
  return face ? *face : make_none();
}

void set_facet(const Cell& face, FaceFacet f, const Cell& value) {
  if (Cell* slot = facet_slot(face, f)) *slot = value;
}

// Page i of the pane (0-based), or none.
Cell page_at(const Cell& face, int i) {
  const Cell pane = facet(face, FaceFacet::pane);
  if (!pane.is(TYPE_BLOCK) || i < 0 || static_cast<uint32_t>(i) >= block::length(pane)) return make_none();
  return *block::cell_at_index(pane, pane.head_index() + static_cast<uint32_t>(i));
}

int pane_length(const Cell& face) {
  const Cell pane = facet(face, FaceFacet::pane);
  return pane.is(TYPE_BLOCK) ? static_cast<int>(block::length(pane)) : 0;
}

// The tab-select-page step: the page at `index` is shown (while the notebook is) and brought to
// the top, every other page hidden.
void show_pages(GtkWidget* w, int index) {
  const Cell face = face_of(w);
  const bool shown = gtk_widget_get_visible(w);
  for (int i = 0, n = pane_length(face); i < n; ++i) {
    const Cell page = page_at(face, i);
    GtkWidget* pw = face_handle(page);
    if (!pw) continue;
    const bool on = i == index;
    set_facet(page, FaceFacet::visible, make_logic(on));
    if (on && shown) {
      gtk_widget_show(pw);
      if (GtkWidget* holder = gtk_widget_get_parent(pw); holder && container::is_container(holder))
        container::raise(holder, pw);
    } else {
      gtk_widget_hide(pw);
    }
  }
}

int make_event(GtkWidget* w, uint32_t argument, uint32_t code) {
  loop::Message msg;
  msg.window = w;
  return events::make_event(&msg, argument, code);
}

// tab-selecting: the `select` event with the tab being left; false when its handling said stop.
// The face's `selected` then names the tab still shown.
bool selecting(GtkWidget* w, int leaving) {
  Panel* p = panel_of(w);
  p->leaving = leaving;
  if (make_event(w, static_cast<uint32_t>(leaving), event::EVT_SELECT) != 0) return true;
  if (leaving >= 0) set_facet(face_of(w), FaceFacet::selected, make_integer(leaving + 1));
  return false;
}

// tab-selected: the new page shows, `selected` names it, then the `change` event.
void selected(GtkWidget* w, int index) {
  panel_of(w)->leaving = -1;
  show_pages(w, index);
  set_facet(face_of(w), FaceFacet::selected, make_integer(index + 1));
  make_event(w, static_cast<uint32_t>(index + 1), event::EVT_CHANGE);
}

void on_switch_page(GtkNotebook* nb, GtkWidget*, guint, gpointer) {
  GtkWidget* w = GTK_WIDGET(nb);
  Panel* p = panel_of(w);
  if (!p || p->quiet) return;
  const bool go = firewall([&] { return selecting(w, gtk_notebook_get_current_page(nb)); }, true);
  // Before GTK's own handler: stopping the emission keeps the current page.
  if (!go) g_signal_stop_emission_by_name(nb, "switch-page");
}

void on_switched(GtkNotebook* nb, GtkWidget*, guint index, gpointer) {
  GtkWidget* w = GTK_WIDGET(nb);
  Panel* p = panel_of(w);
  if (!p || p->quiet) return;
  firewall([&] {
    selected(w, static_cast<int>(index));
    return 0;
  }, 0);
}

// tab-set-focus: a programmatic change takes the path of a click. GTK emits nothing for the tab
// already shown, so both steps are run here then.
void set_focus(GtkWidget* w, int index) {
  const int current = gtk_notebook_get_current_page(book(w));
  if (index != current) {
    gtk_notebook_set_current_page(book(w), index);
    return;
  }
  if (selecting(w, current)) selected(w, index);
}

// The labels: one tab per string! of data, none for other values.
std::vector<std::string> labels_of(const Cell& data) {
  std::vector<std::string> out;
  if (!data.is(TYPE_BLOCK)) return out;
  for (uint32_t i = 0; i < block::length(data); ++i) {
    const Cell& v = *block::cell_at_index(data, data.head_index() + i);
    if (v.is(TYPE_STRING)) out.push_back(window::faces::utf8_of(v));
  }
  return out;
}

void insert_tab(GtkWidget* w, const std::string& label, int position) {
  GtkWidget* page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_show(page);  // the notebook never switches to a hidden page
  gtk_notebook_insert_page(book(w), page, gtk_label_new(label.c_str()), position);
}

void fill(GtkWidget* w, const Cell& face) {
  Quiet quiet(*panel_of(w));
  while (tab_count(w) > 0) gtk_notebook_remove_page(book(w), -1);
  for (const std::string& label : labels_of(facet(face, FaceFacet::data))) insert_tab(w, label, -1);
}

// The tab `selected` asks for: an integer! clamped to 1..tabs, anything else the first; -1 without
// tabs.
int wanted_tab(GtkWidget* w, const Cell& face) {
  const int n = tab_count(w);
  if (n == 0) return -1;
  const Cell sel = facet(face, FaceFacet::selected);
  return sel.is(TYPE_INTEGER) ? std::clamp(sel.int_value(), 1, n) - 1 : 0;
}

// After labels changed without events: `selected` and the pages follow the current tab.
void settle(GtkWidget* w) {
  const int current = tab_count(w) > 0 ? gtk_notebook_get_current_page(book(w)) : -1;
  set_facet(face_of(w), FaceFacet::selected, current < 0 ? make_none() : make_integer(current + 1));
  show_pages(w, current);
}

// ---- Fitting the pages to the display area --------------------------------------------------------

// The notebook's face rectangle in its container, device pixels.
bool face_rect(GtkWidget* w, GdkRectangle* rect) {
  GtkWidget* holder = gtk_widget_get_parent(w);
  return holder && container::is_container(holder) && container::rect_of(holder, w, rect);
}

GtkBorder frame_border(GtkWidget* w) {
  GtkStyleContext* style = gtk_widget_get_style_context(w);
  GtkBorder border{};
  gtk_style_context_get_border(style, gtk_style_context_get_state(style), &border);
  return border;
}

// The frame again along the face's edges, where the face cuts the notebook laid out larger.
gboolean frame_at_face(GtkWidget* w, cairo_t* cr, gpointer) {
  GdkRectangle face;
  if (!face_rect(w, &face)) return FALSE;
  const int width = gtk_widget_get_allocated_width(w), height = gtk_widget_get_allocated_height(w);
  if (face.width >= width && face.height >= height) return FALSE;
  firewall([&] {
    gtk_render_frame(gtk_widget_get_style_context(w), cr, 0, 0, std::min(face.width, width), std::min(face.height, height));
  });
  return FALSE;
}

bool same(const GdkRectangle& a, const GdkRectangle& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

void fit_pages(GtkWidget* w) {
  Panel* p = panel_of(w);
  GdkRectangle area;
  if (!p || !display_area(w, &area)) return;
  GtkAllocation a;
  gtk_widget_get_allocation(w, &a);
  p->placed = a;
  p->area = area;
  const Cell face = face_of(w);
  for (int i = 0, n = pane_length(face); i < n; ++i) {
    const Cell page = page_at(face, i);
    if (!page.is(TYPE_OBJECT)) continue;
    // tab-page-rect: the display area in the tab panel's logical units.
    set_facet(page, FaceFacet::offset, point::make2(init::px_to_dip(float(area.x)), init::px_to_dip(float(area.y))));
    const float width = init::px_to_dip(float(area.width)), height = init::px_to_dip(float(area.height));
    const bool pair_size = facet(page, FaceFacet::size).is(TYPE_PAIR);
    set_facet(page, FaceFacet::size, pair_size ? pair::make(static_cast<int32_t>(width), static_cast<int32_t>(height))
                                               : point::make2(width, height));
    GtkWidget* pw = face_handle(page);
    if (!pw) continue;
    int x = area.x, y = area.y;
    page_position(pw, &x, &y);
    window::move_window(pw, x, y);
    facets::size(pw, page);
  }
}

void schedule_fit(GtkWidget* w) {
  Panel* p = panel_of(w);
  if (!p || p->layout) return;
  const uint32_t index = window_index(w);
  p->layout = g_idle_add_full(G_PRIORITY_HIGH_IDLE + 15, [](gpointer data) -> gboolean {
    GtkWidget* nb = widget_of(static_cast<uint32_t>(GPOINTER_TO_UINT(data)));
    if (Panel* panel = panel_of(nb)) {
      panel->layout = 0;
      firewall([&] {
        fit_pages(nb);
        return 0;
      }, 0);
    }
    return G_SOURCE_REMOVE;
  }, GUINT_TO_POINTER(index), nullptr);
}

void on_allocated(GtkWidget* w, GdkRectangle* a, gpointer) {
  Panel* p = panel_of(w);
  GdkRectangle area;
  if (!p || !display_area(w, &area)) return;
  // Placing the pages lays the container out again: only a change of place asks for a fit.
  if (!same(*a, p->placed) || !same(area, p->area)) schedule_fit(w);
}

// Shown or hidden: the current page follows.
void on_shown(GtkWidget* w, gpointer) {
  firewall([&] {
    show_pages(w, tab_count(w) > 0 ? gtk_notebook_get_current_page(book(w)) : -1);
    return 0;
  }, 0);
}

void on_destroy(GtkWidget* w, gpointer) {
  Panel* p = panel_of(w);
  if (!p) return;
  if (p->layout) g_source_remove(p->layout);
  p->layout = 0;
  // The pages lie beside the notebook: they go with it.
  for (uint32_t index : p->pages)
    if (GtkWidget* page = widget_of(index)) gtk_widget_destroy(page);
  p->pages.clear();
}

bool action_is(const Cell& action, std::initializer_list<std::string_view> words) {
  for (std::string_view word : words)
    if (is_word(action, word)) return true;
  return false;
}

// The tab position of data index `at` (from the buffer's start): the string! values before it.
int tab_position(const Cell& data, int32_t at) {
  int n = 0;
  for (int32_t i = 0; i < at && static_cast<uint32_t>(i) < block::buffer_length(data.node()); ++i)
    if (block::cell_at_index(data, static_cast<uint32_t>(i))->is(TYPE_STRING)) ++n;
  return n;
}

}  // namespace

GtkWidget* make(const Cell&, window::View&) {
  GtkWidget* w = gtk_notebook_new();
  gtk_notebook_set_scrollable(book(w), TRUE);
  g_object_set_qdata_full(G_OBJECT(w), panel_quark(), new Panel, [](gpointer p) { delete static_cast<Panel*>(p); });
  g_signal_connect(w, "switch-page", G_CALLBACK(on_switch_page), nullptr);
  g_signal_connect_after(w, "switch-page", G_CALLBACK(on_switched), nullptr);
  g_signal_connect_after(w, "size-allocate", G_CALLBACK(on_allocated), nullptr);
  g_signal_connect_after(w, "draw", G_CALLBACK(frame_at_face), nullptr);
  g_signal_connect_after(w, "show", G_CALLBACK(on_shown), nullptr);
  g_signal_connect_after(w, "hide", G_CALLBACK(on_shown), nullptr);
  g_signal_connect(w, "destroy", G_CALLBACK(on_destroy), nullptr);
  controls::connect_face_focus(w);
  return w;
}

void init(GtkWidget* w, const Cell& face_in) {
  const Cell face = face_in;
  Panel* p = panel_of(w);
  if (!p) return;
  fill(w, face);
  if (font::is_font_object(facet(face, FaceFacet::font))) widget_text::set_font(w, face);
  Quiet quiet(*p);
  const int tab = wanted_tab(w, face);
  if (tab >= 0) gtk_notebook_set_current_page(book(w), tab);
  set_facet(face, FaceFacet::selected, tab < 0 ? make_none() : make_integer(tab + 1));
}

bool is_tab_panel(GtkWidget* w) { return panel_of(w) != nullptr; }

GtkWidget* page_canvas(GtkWidget* panel, GtkWidget* page, int* x, int* y) {
  Panel* p = panel_of(panel);
  GtkWidget* holder = gtk_widget_get_parent(panel);
  GdkRectangle r;
  if (!p || !holder || !container::rect_of(holder, panel, &r)) return nullptr;
  *x += r.x;
  *y += r.y;
  g_object_set_qdata(G_OBJECT(page), page_quark(), GUINT_TO_POINTER(window_index(panel)));
  p->pages.push_back(window_index(page));
  p->placed = GdkRectangle{-1, -1, -1, -1};
  schedule_fit(panel);
  return holder;
}

void raise_pages(GtkWidget* w) {
  Panel* p = panel_of(w);
  GtkWidget* holder = w ? gtk_widget_get_parent(w) : nullptr;
  if (!p || !holder || !container::is_container(holder)) return;
  for (uint32_t index : p->pages)
    if (GtkWidget* page = widget_of(index); page && gtk_widget_get_parent(page) == holder)
      container::raise(holder, page);
}

void page_position(GtkWidget* page, int* x, int* y) {
  const uint32_t index = GPOINTER_TO_UINT(g_object_get_qdata(G_OBJECT(page), page_quark()));
  GtkWidget* panel = index ? widget_of(index) : nullptr;
  GtkWidget* holder = panel ? gtk_widget_get_parent(panel) : nullptr;
  GdkRectangle r;
  if (!holder || !container::rect_of(holder, panel, &r)) return;
  *x += r.x;
  *y += r.y;
}

void set_items(GtkWidget* w, const Cell& face_in) {
  const Cell face = face_in;
  if (!panel_of(w)) return;
  fill(w, face);
  const int tab = wanted_tab(w, face);
  if (tab < 0) {
    settle(w);
    return;
  }
  set_focus(w, tab);
}

void set_selected(GtkWidget* w, const Cell& face) {
  const Cell sel = facet(face, FaceFacet::selected);
  if (!panel_of(w) || !sel.is(TYPE_INTEGER) || tab_count(w) == 0) return;
  set_focus(w, wanted_tab(w, face));
}

void update_items(const Cell& face_in, const Cell& data_in, const Cell& action, int32_t index, int32_t part) {
  const Cell face = face_in, data = data_in;
  GtkWidget* w = face_handle(face);
  Panel* p = panel_of(w);
  if (!p) return;
  {
    Quiet quiet(*p);
    if (!data.is(TYPE_BLOCK)) {
      // A label's own text changed, or data is no block: the labels again.
      fill(w, face);
    } else {
      // The index counts from the head of the face's data, wherever the changed series stands.
      const Cell own = facet(face, FaceFacet::data);
      const int32_t from = static_cast<int32_t>(own.is(TYPE_BLOCK) ? own.head_index() : 0) + index;
      const int32_t end = std::min(from + part, static_cast<int32_t>(block::buffer_length(data.node())));
      const int position = tab_position(data, from);
      auto is_label = [&](int32_t i) { return block::cell_at_index(data, static_cast<uint32_t>(i))->is(TYPE_STRING); };
      if (action_is(action, {"clear"})) {
        while (tab_count(w) > position) gtk_notebook_remove_page(book(w), position);
      } else if (action_is(action, {"remove", "take", "poke", "put", "move", "reverse"})) {
        for (int32_t i = from; i < end; ++i)
          if (is_label(i) && position < tab_count(w)) gtk_notebook_remove_page(book(w), position);
      } else if (action_is(action, {"inserted", "appended", "poked", "put-ed", "moved", "reversed"})) {
        int next = position;
        for (int32_t i = from; i < end; ++i)
          if (is_label(i))
            insert_tab(w, window::faces::utf8_of(*block::cell_at_index(data, static_cast<uint32_t>(i))),
                       std::min(next++, tab_count(w)));
      } else if (action_is(action, {"sorted", "randomized", "swaped", "changed", "trimmed"})) {
        if (static_cast<int>(labels_of(data).size()) != tab_count(w)) fill(w, face);
        int i = 0;
        for (const std::string& label : labels_of(data))
          gtk_notebook_set_tab_label_text(book(w), gtk_notebook_get_nth_page(book(w), i++), label.c_str());
      }
    }
  }
  settle(w);
}

bool display_area(GtkWidget* w, GdkRectangle* area) {
  GtkAllocation a;
  gtk_widget_get_allocation(w, &a);
  if (a.width <= 1 && a.height <= 1) return false;
  const int current = gtk_notebook_get_current_page(book(w));
  GtkWidget* page = current >= 0 ? gtk_notebook_get_nth_page(book(w), current) : nullptr;
  if (!page) {
    *area = GdkRectangle{0, 0, a.width, a.height};
  } else {
    // The notebook has no window of its own: its pages are allocated in the same coordinates.
    GtkAllocation c;
    gtk_widget_get_allocation(page, &c);
    *area = GdkRectangle{c.x - a.x, c.y - a.y, c.width, c.height};
  }
  // A face narrower or lower than its tabs lays the notebook out larger, cut at the face: the
  // display area ends inside the frame drawn at the face's edges (frame_at_face).
  GdkRectangle face;
  if (face_rect(w, &face)) {
    const GtkBorder border = frame_border(w);
    const int right = std::min(area->x + area->width, face.width - border.right);
    const int bottom = std::min(area->y + area->height, face.height - border.bottom);
    area->width = std::max(right - area->x, 0);
    area->height = std::max(bottom - area->y, 0);
  }
  return true;
}

void resized(GtkWidget* w) {
  Panel* p = panel_of(w);
  if (!p) return;
  // GTK lays the notebook out at its new size in its next frame: now, so the pages are fitted now.
  capture::restyle_now(w);
  if (p->layout) g_source_remove(p->layout);
  p->layout = 0;
  fit_pages(w);
}

}  // namespace zem::gui::backend::tab_panel
