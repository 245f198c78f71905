// The rows of text lists and combos that follow a face's data, the combos' own rows, and the
// images of buttons (see controls.h).
#include <algorithm>

#include "datatypes/block.h"
#include "gui/backend/controls/controls_internal.h"
#include "gui/backend/window/window_slots.h"
#include "services/image/surface.h"

namespace zem::gui::backend::controls {

namespace {

GtkTreeModel* store_model(const Control& c) { return GTK_TREE_MODEL(c.store); }

void clear_store(Control& c) { gtk_list_store_clear(c.store); }

void insert_store_row(Control& c, int row, const std::string& text) {
  gtk_list_store_insert_with_values(c.store, nullptr, row, 0, text.c_str(), -1);
}

void remove_store_row(Control& c, int row) {
  GtkTreeIter it;
  if (gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(c.store), &it, nullptr, row)) gtk_list_store_remove(c.store, &it);
}

int rows_of(const Control& c) { return gtk_tree_model_iter_n_children(c.ops.rows->model(c), nullptr); }

void remove_row(Control& c, int row) {
  if (row >= 0 && row < rows_of(c)) c.ops.rows->remove(c, row);
}

// A combo's pop-up is a menu of an item for each row, made in a time that grows with the square
// of their number (a few thousand: seconds), or, above this many rows, a list as a text-list's.
constexpr int kMenuRows = 1000;

// The pop-up looks each row it measures up among all its items, to give it the sensitivity a row
// function or a header would: every row is sensitive here, and the pop-up is measured in a time
// that grows with its rows, not their square.
void block_lookups(Control& c) {
  GtkCellArea* area = gtk_cell_layout_get_area(GTK_CELL_LAYOUT(c.inner));
  for (GList* l = gtk_menu_get_for_attach_widget(c.inner); l; l = l->next)
    g_signal_handlers_block_matched(area, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, l->data);
}

// A menu, or above kMenuRows a list. A new menu is filled from the model at once, so a combo
// takes a list before its model grows past kMenuRows and a menu once it has shrunk.
void fit_popup(Control& c, bool list) {
  auto* css = static_cast<GtkCssProvider*>(g_object_get_data(G_OBJECT(c.inner), "zem-popup"));
  if (list == (css != nullptr)) return;
  GtkStyleContext* style = gtk_widget_get_style_context(c.inner);
  if (list) {
    css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, "combobox { -GtkComboBox-appears-as-list: true; }", -1, nullptr);
    gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 3);
    g_object_set_data_full(G_OBJECT(c.inner), "zem-popup", css, g_object_unref);
  } else {
    gtk_style_context_remove_provider(style, GTK_STYLE_PROVIDER(css));
    g_object_set_data(G_OBJECT(c.inner), "zem-popup", nullptr);
  }
  // A drop-list measures every row for the width it asks, at every allocation: a long list's asks
  // for its shown row's (the face sets its width anyway).
  GtkWidget* shown = gtk_bin_get_child(GTK_BIN(c.inner));
  if (GTK_IS_CELL_VIEW(shown)) gtk_cell_view_set_fit_model(GTK_CELL_VIEW(shown), !list);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_style_context_invalidate(style);
  G_GNUC_END_IGNORE_DEPRECATIONS
  // The combo takes its new pop-up when restyled, which GTK leaves to the next frame: now.
  g_signal_emit_by_name(c.inner, "style-updated");
  block_lookups(c);
}

// A combo tells its pop-up of each row added to or taken from its store, at a cost that grows
// with its rows: more than a few rows changed, it is given the items in a new store, and `active`
// (-1: none) as its active row.
constexpr size_t kFewRows = 16;

void refill(Control& c, const std::vector<std::string>& items, int active) {
  const bool list = items.size() > kMenuRows;
  if (list) fit_popup(c, true);
  GtkListStore* store = gtk_list_store_new(2, G_TYPE_STRING, G_TYPE_STRING);  // text and id, as the combo's own
  for (const std::string& item : items) gtk_list_store_insert_with_values(store, nullptr, -1, 0, item.c_str(), -1);
  gtk_combo_box_set_model(GTK_COMBO_BOX(c.inner), GTK_TREE_MODEL(store));
  g_object_unref(store);
  c.store = store;
  if (!list) fit_popup(c, false);
  if (active >= 0) gtk_combo_box_set_active(GTK_COMBO_BOX(c.inner), active);
}

// The image at width x height when both are positive, else at its own size; null for no image.
GdkPixbuf* pixbuf_of(const Cell& image, int width, int height) {
  if (!image.is(TYPE_IMAGE) || !image.image_id()) return nullptr;
  cairo_surface_t* src = imaging::working_surface(image.image_id());
  if (!src) return nullptr;
  const int iw = cairo_image_surface_get_width(src), ih = cairo_image_surface_get_height(src);
  GdkPixbuf* own = gdk_pixbuf_get_from_surface(src, 0, 0, iw, ih);
  if (!own || width <= 0 || height <= 0 || (width == iw && height == ih)) return own;
  GdkPixbuf* scaled = gdk_pixbuf_scale_simple(own, width, height, GDK_INTERP_BILINEAR);
  g_object_unref(own);
  return scaled;
}

// The image of the button's state: hot under the pointer, pressed, disabled, defaulted (focused).
void show_state_image(GtkWidget* button, Control& c) {
  if (c.images.empty()) return;
  const GtkStateFlags s = gtk_widget_get_state_flags(button);
  size_t i = 0;
  if (s & GTK_STATE_FLAG_INSENSITIVE)
    i = 3;
  else if (s & (GTK_STATE_FLAG_ACTIVE | GTK_STATE_FLAG_CHECKED))
    i = 2;
  else if (s & GTK_STATE_FLAG_PRELIGHT)
    i = 1;
  else if (gtk_widget_has_focus(button))
    i = 4;
  if (i >= c.images.size()) i = 0;
  gtk_image_set_from_pixbuf(GTK_IMAGE(c.image), c.images[i]);
}

void on_state_flags(GtkWidget* button, GtkStateFlags, gpointer) {
  if (Control* c = control_of(button)) show_state_image(button, *c);
}

}  // namespace

const Rows kStoreRows = {store_model, clear_store, insert_store_row, remove_store_row};

void combo_rows(Control& c) {
  c.store = GTK_LIST_STORE(gtk_combo_box_get_model(GTK_COMBO_BOX(c.inner)));
  block_lookups(c);
}

void fill_rows(Control& c, const Cell& data) {
  const std::vector<std::string> items = items_of(data);
  if (GTK_IS_COMBO_BOX(c.inner)) return refill(c, items, -1);
  c.ops.rows->clear(c);
  int row = 0;
  for (const std::string& item : items) c.ops.rows->insert(c, row++, item);
}

std::string item_of(const Control& c, int row) {
  GtkTreeModel* model = c.ops.rows->model(c);
  GtkTreeIter it;
  if (!model || !gtk_tree_model_iter_nth_child(model, &it, nullptr, row)) return {};
  gchar* text = nullptr;
  gtk_tree_model_get(model, &it, 0, &text, -1);
  std::string s = text ? text : "";
  g_free(text);
  return s;
}

int row_of_selected(const Cell& selected) {
  return selected.is(TYPE_INTEGER) && selected.int_value() > 0 ? selected.int_value() - 1 : -1;
}

// `gui/set-combo-items`: the items of a block, hash or map; then the selection when there is no
// text or the combo has no entry (a drop-list), else the text in the entry.
void set_combo_items(Control& c, const Cell& face, bool entry) {
  Quiet quiet(c);
  const Cell& data = facet(face, FaceFacet::data);
  if (data.is(TYPE_BLOCK) || data.is(TYPE_HASH) || data.is(TYPE_MAP)) fill_rows(c, data);
  const Cell& text = facet(face, FaceFacet::text);
  const Cell& selected = facet(face, FaceFacet::selected);
  if (!text.is(TYPE_STRING) || !entry) {
    if (selected.is(TYPE_INTEGER)) gtk_combo_box_set_active(GTK_COMBO_BOX(c.inner), row_of_selected(selected));
  } else {
    gtk_entry_set_text(GTK_ENTRY(gtk_bin_get_child(GTK_BIN(c.inner))), text_of(text).c_str());
  }
}

void set_combo_selected(GtkWidget*, Control& c, const Cell& face) {
  gtk_combo_box_set_active(GTK_COMBO_BOX(c.inner), row_of_selected(facet(face, FaceFacet::selected)));
}

namespace {

// Brings the rows in line with the items of the face's data: the rows the items share at the start
// and the end stay, those between are replaced. An insertion adds only its rows, a removal takes
// only its own (never the row of another value at the same data index), a sort or an item's new
// text replaces the rows that differ.
void sync_rows(GtkWidget* w, Control& c) {
  const Cell* face = face_of_window(w);
  if (!face) return;
  Quiet quiet(c);
  const std::vector<std::string> items = items_of(facet(*face, FaceFacet::data));
  std::vector<std::string> rows;
  for (int i = 0, n = rows_of(c); i < n; ++i) rows.push_back(item_of(c, i));
  size_t head = 0;
  while (head < items.size() && head < rows.size() && items[head] == rows[head]) ++head;
  size_t tail = 0;
  while (tail < items.size() - head && tail < rows.size() - head &&
         items[items.size() - 1 - tail] == rows[rows.size() - 1 - tail])
    ++tail;
  const size_t removed = rows.size() - tail - head, added = items.size() - tail - head;
  if (GTK_IS_COMBO_BOX(c.inner) && removed + added > kFewRows) {
    // The active row where the change moved it; none when the change took it.
    int active = gtk_combo_box_get_active(GTK_COMBO_BOX(c.inner));
    if (active >= static_cast<int>(head + removed)) active += static_cast<int>(added) - static_cast<int>(removed);
    else if (active >= static_cast<int>(head)) active = -1;
    return refill(c, items, active);
  }
  for (size_t i = head; i < rows.size() - tail; ++i) remove_row(c, static_cast<int>(head));
  for (size_t i = head; i < items.size() - tail; ++i) c.ops.rows->insert(c, static_cast<int>(i), items[i]);
  if (GTK_IS_COMBO_BOX(c.inner)) fit_popup(c, items.size() > kMenuRows);
}

gboolean sync_later(gpointer widget) {
  GtkWidget* w = GTK_WIDGET(widget);
  if (Control* c = control_of(w)) {
    c->sync_source = 0;
    sync_rows(w, *c);
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

// `gui/update-list-data`. The engine reports a change of data (or of an item's text) before it is
// made and, for all but removals, after it: the rows follow the data after the change, at once when
// it is reported done, else as soon as the handler has returned to the loop.
void update_list_data(const Cell& face_in, const Cell&, const Cell& action, const Cell&, int32_t, int32_t) {
  const Cell face = face_in;
  GtkWidget* w = face_handle(face);
  Control* c = control_of(w);
  if (!c || !c->ops.rows) return;
  static constexpr std::string_view kDone[] = {"inserted", "appended", "poked", "put-ed", "reversed", "moved",
                                               "changed", "sorted", "randomized", "swaped", "trimmed",
                                               "cleared", "removed", "taken"};
  for (std::string_view done : kDone)
    if (is_word(action, done)) {
      sync_rows(w, *c);
      return;
    }
  if (!c->sync_source) c->sync_source = g_idle_add_full(G_PRIORITY_HIGH_IDLE, sync_later, w, nullptr);
}

// ---- Button images ------------------------------------------------------------------------------

// `gui/set-button-image`: one image at its own size, or a block of images for the six states (the
// block's second value sizes them when the block is two values and that one is a pair!, else the
// face's size); states without their own image show the first.
void set_image(GtkWidget* w, const Cell& face) {
  Control* c = control_of(w);
  if (!c || !c->image) return;
  for (GdkPixbuf* p : c->images)
    if (p) g_object_unref(p);
  c->images.clear();
  const Cell value = facet(face, FaceFacet::image);
  std::vector<Cell> images;
  int width = -1, height = -1;
  if (value.is(TYPE_IMAGE)) {
    images.push_back(value);
  } else if (value.is(TYPE_BLOCK)) {
    const uint32_t n = block::length(value);
    for (uint32_t i = 0; i < n; ++i) {
      const Cell& v = *block::cell_at_index(value, value.head_index() + i);
      if (v.is(TYPE_IMAGE)) images.push_back(v);
    }
    const Cell* second = n == 2 ? block::cell_at_index(value, value.head_index() + 1) : nullptr;
    const Px px = pixels_of(second && second->is(TYPE_PAIR) ? *second : facet(face, FaceFacet::size));
    width = px.width;
    height = px.height;
  }
  if (images.empty()) {
    gtk_image_clear(GTK_IMAGE(c->image));
    gtk_widget_hide(c->image);
    return;
  }
  const size_t states = images.size() < 2 ? 1 : 6;
  for (size_t i = 0; i < states; ++i) c->images.push_back(pixbuf_of(i < images.size() ? images[i] : images[0], width, height));
  if (!g_signal_handler_find(c->inner, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr, reinterpret_cast<gpointer>(on_state_flags),
                             nullptr))
    g_signal_connect(c->inner, "state-flags-changed", G_CALLBACK(on_state_flags), nullptr);
  show_state_image(c->inner, *c);
  gtk_widget_show(c->image);
}

// ---- Reads for tests and events -----------------------------------------------------------------

std::string row_text(GtkWidget* w, int row) {
  const Control* c = control_of(w);
  return c && c->ops.rows ? item_of(*c, row) : std::string();
}

int row_count(GtkWidget* w) {
  const Control* c = control_of(w);
  return c && c->ops.rows ? rows_of(*c) : 0;
}

}  // namespace zem::gui::backend::controls
