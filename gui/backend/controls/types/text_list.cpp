// The text-list: a GtkTreeView of one text column in a scrolled window, its rows the items of the
// face's data; `selected` is the 1-based row chosen.
#include "datatypes/integer.h"
#include "gui/backend/controls/controls_internal.h"

namespace zem::gui::backend::controls {

extern const ControlOps kTextList;

namespace {

GtkWidget* make_text_list(Control& c, const Cell&, const std::string&, uint32_t flags, window::View&) {
  GtkWidget* w = make_scrolled(flags);
  c.store = gtk_list_store_new(1, G_TYPE_STRING);
  c.inner = gtk_tree_view_new_with_model(GTK_TREE_MODEL(c.store));
  g_object_unref(c.store);
  GtkTreeView* tv = GTK_TREE_VIEW(c.inner);
  gtk_tree_view_set_headers_visible(tv, FALSE);
  gtk_tree_view_set_enable_search(tv, FALSE);
  gtk_tree_view_insert_column_with_attributes(tv, -1, "", gtk_cell_renderer_text_new(), "text", 0, nullptr);
  gtk_tree_selection_set_mode(gtk_tree_view_get_selection(tv), GTK_SELECTION_SINGLE);
  // GTK selects the cursor row of a list that takes the focus: a list with no selection keeps
  // none until the user picks a row.
  gtk_tree_selection_set_select_function(
      gtk_tree_view_get_selection(tv),
      [](GtkTreeSelection*, GtkTreeModel*, GtkTreePath*, gboolean selected, gpointer p) -> gboolean {
        return selected || !static_cast<Control*>(p)->focusing;
      },
      &c, nullptr);
  g_signal_connect(c.inner, "grab-focus",
                   G_CALLBACK(+[](GtkWidget*, gpointer p) { static_cast<Control*>(p)->focusing = true; }), &c);
  g_signal_connect_after(c.inner, "grab-focus",
                         G_CALLBACK(+[](GtkWidget*, gpointer p) { static_cast<Control*>(p)->focusing = false; }), &c);
  gtk_container_add(GTK_CONTAINER(w), c.inner);
  gtk_widget_show(c.inner);
  return w;
}

void select_row(Control& c, int row) {
  Quiet quiet(c);
  GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(c.inner));
  GtkTreeIter it;
  if (row >= 0 && gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(c.store), &it, nullptr, row)) {
    gtk_tree_selection_select_iter(selection, &it);
    GtkTreePath* path = gtk_tree_model_get_path(GTK_TREE_MODEL(c.store), &it);
    gtk_tree_view_set_cursor(GTK_TREE_VIEW(c.inner), path, nullptr, FALSE);
    // In view in the list's laid-out height; before the list is first laid out, once it is.
    gtk_tree_view_scroll_to_cell(GTK_TREE_VIEW(c.inner), path, nullptr, FALSE, 0, 0);
    gtk_tree_path_free(path);
  } else {
    gtk_tree_selection_unselect_all(selection);
  }
}

// `gui/set-list-items`: the items in order; an integer selected i selects item i - 1 (none for
// i <= 0); any other selected value becomes -1 in the face.
void set_list_items(GtkWidget*, Control& c, const Cell& face) {
  Quiet quiet(c);
  fill_rows(c, facet(face, FaceFacet::data));
  const Cell& selected = facet(face, FaceFacet::selected);
  if (selected.is(TYPE_INTEGER)) {
    select_row(c, row_of_selected(selected));
  } else {
    select_row(c, -1);
    *facet_slot(face, FaceFacet::selected) = make_integer(-1);
  }
}

void set_list_data(GtkWidget* w, Control& c, const Cell& face) {
  if (facet(face, FaceFacet::data).is(TYPE_BLOCK)) set_list_items(w, c, face);
}

void set_list_selected(GtkWidget*, Control& c, const Cell& face) {
  select_row(c, row_of_selected(facet(face, FaceFacet::selected)));
}

void on_selection_changed(GtkTreeSelection* selection, gpointer w) {
  guard(w, [selection](GtkWidget* face, Control&) {
    GtkTreeModel* model = nullptr;
    GtkTreeIter it;
    if (!gtk_tree_selection_get_selected(selection, &model, &it)) return;
    GtkTreePath* path = gtk_tree_model_get_path(model, &it);
    const int row = gtk_tree_path_get_indices(path)[0];
    gtk_tree_path_free(path);
    selection_changed(face, row);
  });
}

// A tree view given the focus without a cursor puts it on the first row and chooses that row; the
// system's list chooses nothing until a key or a click does.
void focus_list(GtkWidget* list) {
  GtkTreeView* tree = GTK_TREE_VIEW(list);
  GtkTreePath* cursor = nullptr;
  gtk_tree_view_get_cursor(tree, &cursor, nullptr);
  if (cursor) {
    gtk_tree_path_free(cursor);
    gtk_widget_grab_focus(list);
    return;
  }
  GtkTreeSelection* selection = gtk_tree_view_get_selection(tree);
  gtk_tree_selection_set_mode(selection, GTK_SELECTION_NONE);
  gtk_widget_grab_focus(list);
  gtk_tree_selection_set_mode(selection, GTK_SELECTION_SINGLE);
}

void focus_text_list(Control& c) {
  if (gtk_widget_get_can_focus(c.inner)) focus_list(c.inner);
}

// A press in a list gives it the focus before the row it chooses, as the system's list does.
gboolean on_list_press(GtkWidget* list, GdkEventButton*, gpointer) {
  if (!gtk_widget_has_focus(list)) focus_list(list);
  return FALSE;
}

// In a list where no row is chosen, the first Up or Down chooses the row of the cursor.
gboolean on_list_key_press(GtkWidget* list, GdkEventKey* e, gpointer) {
  const guint k = e->keyval;
  if (k != GDK_KEY_Up && k != GDK_KEY_Down && k != GDK_KEY_KP_Up && k != GDK_KEY_KP_Down) return FALSE;
  GtkTreeView* tree = GTK_TREE_VIEW(list);
  GtkTreeModel* model = gtk_tree_view_get_model(tree);
  if (gtk_tree_selection_count_selected_rows(gtk_tree_view_get_selection(tree)) > 0 || !model ||
      gtk_tree_model_iter_n_children(model, nullptr) == 0)
    return FALSE;
  GtkTreePath* cursor = nullptr;
  gtk_tree_view_get_cursor(tree, &cursor, nullptr);
  if (!cursor) cursor = gtk_tree_path_new_first();
  gtk_tree_view_set_cursor(tree, cursor, nullptr, FALSE);
  gtk_tree_path_free(cursor);
  return TRUE;
}

void connect_list(GtkWidget* w, Control& c) {
  g_signal_connect(gtk_tree_view_get_selection(GTK_TREE_VIEW(c.inner)), "changed",
                   G_CALLBACK(on_selection_changed), w);
  g_signal_connect(c.inner, "button-press-event", G_CALLBACK(on_list_press), nullptr);
  g_signal_connect(c.inner, "key-press-event", G_CALLBACK(on_list_key_press), nullptr);
  connect_focus(c.inner, w);
}

}  // namespace

const ControlOps kTextList = {.type = FaceType::text_list, .make = make_text_list, .init = set_list_items,
                              .set_data = set_list_data, .set_selected = set_list_selected,
                              .connect = connect_list, .focus = focus_text_list, .rows = &kStoreRows,
                              .colours = {.on_inner = true}};

int list_row_at(GtkWidget* w, int x, int y) {
  Control* c = control_of(w);
  if (!c || &c->ops != &kTextList || !gtk_widget_get_realized(c->inner)) return -1;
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

}  // namespace zem::gui::backend::controls
