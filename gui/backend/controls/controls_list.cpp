// The items of text lists and combos from a face's data, the calendar's date and the images of
// buttons (see controls.h).
#include <algorithm>
#include <ctime>

#include "datatypes/block.h"
#include "datatypes/date.h"
#include "datatypes/integer.h"
#include "datatypes/string_storage.h"
#include "datatypes/unset_none_logic.h"
#include "gui/backend/controls/controls_internal.h"
#include "gui/backend/init.h"
#include "gui/backend/window/window_slots.h"
#include "services/image/surface.h"

namespace zem::gui::backend::controls {

namespace {

bool is_list(const Control& c) { return c.type() == FaceType::text_list; }
bool is_combo(const Control& c) { return c.type() == FaceType::drop_down || c.type() == FaceType::drop_list; }

void clear_rows(Control& c) {
  if (is_list(c))
    gtk_list_store_clear(c.store);
  else
    gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(c.inner));
}

void insert_row(Control& c, int row, const std::string& text) {
  if (is_list(c)) {
    GtkTreeIter it;
    gtk_list_store_insert_with_values(c.store, &it, row, 0, text.c_str(), -1);
  } else {
    gtk_combo_box_text_insert_text(GTK_COMBO_BOX_TEXT(c.inner), row, text.c_str());
  }
}

GtkTreeModel* model_of(const Control& c) {
  return is_list(c) ? GTK_TREE_MODEL(c.store) : gtk_combo_box_get_model(GTK_COMBO_BOX(c.inner));
}

int rows_of(const Control& c) { return gtk_tree_model_iter_n_children(model_of(c), nullptr); }

void remove_row(Control& c, int row) {
  if (row < 0 || row >= rows_of(c)) return;
  if (is_list(c)) {
    GtkTreeIter it;
    if (gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(c.store), &it, nullptr, row)) gtk_list_store_remove(c.store, &it);
  } else {
    gtk_combo_box_text_remove(GTK_COMBO_BOX_TEXT(c.inner), row);
  }
}

void fill(Control& c, const Cell& data) {
  clear_rows(c);
  int row = 0;
  for (const std::string& item : items_of(data)) insert_row(c, row++, item);
}

// The number of items among the data's values from its head up to buffer position `end`.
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

// `gui/set-list-items`: the items in order; an integer selected i selects item i - 1 (none for
// i <= 0); any other selected value becomes -1 in the face.
void set_list_items(GtkWidget* w, const Cell& face) {
  Control* c = control_of(w);
  if (!c) return;
  Quiet quiet(*c);
  fill(*c, facet(face, FaceFacet::data));
  const Cell& selected = facet(face, FaceFacet::selected);
  if (selected.is(TYPE_INTEGER)) {
    select_row(*c, selected.int_value() - 1);
  } else {
    select_row(*c, -1);
    *facet_slot(face, FaceFacet::selected) = make_integer(-1);
  }
}

// `gui/set-combo-items`: the items of a block, hash or map; then the selection when there is no
// text or the face is a drop-list, else the text in the edit field.
void set_combo_items(GtkWidget* w, const Cell& face) {
  Control* c = control_of(w);
  if (!c) return;
  Quiet quiet(*c);
  const Cell& data = facet(face, FaceFacet::data);
  if (data.is(TYPE_BLOCK) || data.is(TYPE_HASH) || data.is(TYPE_MAP)) fill(*c, data);
  const Cell& text = facet(face, FaceFacet::text);
  const Cell& selected = facet(face, FaceFacet::selected);
  if (!text.is(TYPE_STRING) || c->type() == FaceType::drop_list) {
    if (selected.is(TYPE_INTEGER)) gtk_combo_box_set_active(GTK_COMBO_BOX(c->inner), std::max(selected.int_value() - 1, -1));
  } else {
    gtk_entry_set_text(GTK_ENTRY(gtk_bin_get_child(GTK_BIN(c->inner))), text_of(text).c_str());
  }
}

void select_row(Control& c, int row) {
  Quiet quiet(c);
  GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(c.inner));
  GtkTreeIter it;
  if (row >= 0 && gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(c.store), &it, nullptr, row)) {
    gtk_tree_selection_select_iter(selection, &it);
    GtkTreePath* path = gtk_tree_model_get_path(GTK_TREE_MODEL(c.store), &it);
    gtk_tree_view_set_cursor(GTK_TREE_VIEW(c.inner), path, nullptr, FALSE);
    gtk_tree_path_free(path);
  } else {
    gtk_tree_selection_unselect_all(selection);
  }
}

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
  for (int i = 0, n = rows_of(c); i < n; ++i) rows.push_back(row_text(w, i));
  size_t head = 0;
  while (head < items.size() && head < rows.size() && items[head] == rows[head]) ++head;
  size_t tail = 0;
  while (tail < items.size() - head && tail < rows.size() - head &&
         items[items.size() - 1 - tail] == rows[rows.size() - 1 - tail])
    ++tail;
  for (size_t i = head; i < rows.size() - tail; ++i) remove_row(c, static_cast<int>(head));
  for (size_t i = head; i < items.size() - tail; ++i) insert_row(c, static_cast<int>(i), items[i]);
}

namespace {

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
  if (!c || (!is_list(*c) && !is_combo(*c))) return;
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

// ---- Calendar -----------------------------------------------------------------------------------

// Years outside 1601..9999 are clamped; GTK counts months from 0.
void set_calendar_date(Control& c, const Cell& date) {
  Quiet quiet(c);
  const uint32_t word = date.date_word();
  const int year = std::clamp(dates::year_of(word), 1601, 9999);
  GtkCalendar* cal = GTK_CALENDAR(c.inner);
  gtk_calendar_select_month(cal, static_cast<guint>(dates::month_of(word) - 1), static_cast<guint>(year));
  gtk_calendar_select_day(cal, static_cast<guint>(dates::day_of(word)));
}

// `gui/init-calendar`: a date is shown; otherwise the calendar's today becomes the data.
void init_calendar(GtkWidget* w, const Cell& face) {
  Control* c = control_of(w);
  if (!c) return;
  const Cell& data = facet(face, FaceFacet::data);
  if (data.is(TYPE_DATE)) {
    set_calendar_date(*c, data);
    return;
  }
  guint year = 0, month = 0, day = 0;
  gtk_calendar_get_date(GTK_CALENDAR(c->inner), &year, &month, &day);
  *facet_slot(face, FaceFacet::data) = dates::make(
      dates::pack(static_cast<int32_t>(year), static_cast<int32_t>(month) + 1, static_cast<int32_t>(day), 0, false), 0.0);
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
  Control* c = control_of(w);
  if (!c || (!is_list(*c) && !is_combo(*c))) return {};
  GtkTreeIter it;
  if (!gtk_tree_model_iter_nth_child(model_of(*c), &it, nullptr, row)) return {};
  gchar* text = nullptr;
  gtk_tree_model_get(model_of(*c), &it, 0, &text, -1);
  std::string s = text ? text : "";
  g_free(text);
  return s;
}

int list_row_at(GtkWidget* w, int x, int y) {
  Control* c = control_of(w);
  if (!c || !is_list(*c) || !gtk_widget_get_realized(c->inner)) return -1;
  int tx = 0, ty = 0, bx = 0, by = 0;
  if (!gtk_widget_translate_coordinates(w, c->inner, x, y, &tx, &ty)) return -1;
  GtkTreeView* tv = GTK_TREE_VIEW(c->inner);
  gtk_tree_view_convert_widget_to_bin_window_coords(tv, tx, ty, &bx, &by);
  GtkTreePath* path = nullptr;
  if (bx < 0 || by < 0 || !gtk_tree_view_get_path_at_pos(tv, bx, by, &path, nullptr, nullptr, nullptr)) return -1;
  const int row = gtk_tree_path_get_indices(path)[0];
  gtk_tree_path_free(path);
  return row;
}

int row_count(GtkWidget* w) {
  Control* c = control_of(w);
  return c && (is_list(*c) || is_combo(*c)) ? rows_of(*c) : 0;
}

}  // namespace zem::gui::backend::controls
