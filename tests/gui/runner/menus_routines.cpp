// zem-gui-run's routines for the tests of menus and tab panels: what GTK's widgets hold that no
// outside tool reads.
//
//   test-menu-items face      the items of a window face's menu bar, or (none) of the open context
//                             menu: a block of [position label accel-text word] for items (word
//                             none when the item has none), [position ---] for separators, and
//                             [position label accel-text [items]] for submenus; none without a menu
//   test-tabs face            a tab panel's [labels current-tab display-area centres]: the current
//                             tab 1-based (none without tabs), the area [x y width height] and the
//                             centre of each tab's label (a pair), in pixels of the tab panel
#include <gtk/gtk.h>

#include <string>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/integer.h"
#include "datatypes/pair.h"
#include "datatypes/string_storage.h"
#include "datatypes/symbol.h"
#include "datatypes/unset_none_logic.h"
#include "datatypes/stack.h"
#include "gui/backend/window/menu.h"
#include "gui/backend/routine_binding.h"
#include "gui/backend/window/tab_panel.h"
#include "gui/backend/window/window_slots.h"
#include "runtime/error.h"
#include "tests/gui/runner/test_routines.h"

namespace zem::gui_test {

namespace {

namespace be = zem::gui::backend;

Cell result;

Cell text(const char* s) { return str::make_from_utf8(s ? s : ""); }

// The label and accelerator text an item shows.
void item_texts(GtkWidget* item, std::string& label, std::string& accel) {
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(item));
  if (GTK_IS_ACCEL_LABEL(child)) {
    label = gtk_label_get_text(GTK_LABEL(child));
    guint key = 0;
    GdkModifierType mods{};
    gtk_accel_label_get_accel(GTK_ACCEL_LABEL(child), &key, &mods);
    if (key) {
      gchar* shown = gtk_accelerator_get_label(key, mods);
      accel = shown;
      g_free(shown);
    }
  } else if (GTK_IS_BOX(child)) {
    GList* parts = gtk_container_get_children(GTK_CONTAINER(child));
    if (parts) label = gtk_label_get_text(GTK_LABEL(parts->data));
    if (parts && parts->next) accel = gtk_label_get_text(GTK_LABEL(parts->next->data));
    g_list_free(parts);
  }
}

Cell describe(GtkWidget* shell) {
  Cell out = block::make(4);
  GList* items = gtk_container_get_children(GTK_CONTAINER(shell));
  for (GList* l = items; l; l = l->next) {
    GtkWidget* item = GTK_WIDGET(l->data);
    int32_t position, symbol;
    if (!be::menus::item_info(item, &position, &symbol)) continue;
    Cell entry = block::make(4);
    block::append_cell(out, entry);
    block::append_cell(entry, make_integer(position));
    if (GTK_IS_SEPARATOR_MENU_ITEM(item)) {
      block::append_cell(entry, make_word_cell(symbol::intern("---"), context::global()));
      continue;
    }
    std::string label, accel;
    item_texts(item, label, accel);
    block::append_cell(entry, text(label.c_str()));
    block::append_cell(entry, text(accel.c_str()));
    if (GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item)))
      block::append_cell(entry, describe(sub));
    else
      block::append_cell(entry, symbol < 0 ? make_none() : make_word_cell(uint32_t(symbol), context::global()));
  }
  g_list_free(items);
  return out;
}

const Cell* test_menu_items(Cell* args, uint32_t) {
  GtkWidget* shell = args[0].is(TYPE_OBJECT) ? be::menus::menu_bar_of(be::face_handle(args[0])) : be::menus::context_menu();
  if (!shell) return &shared_cells.none;
  result = describe(shell);
  return &result;
}

const Cell* test_tabs(Cell* args, uint32_t) {
  GtkWidget* w = be::face_handle(args[0]);
  if (!w || !be::tab_panel::is_tab_panel(w)) return &shared_cells.none;
  GtkNotebook* nb = GTK_NOTEBOOK(w);
  result = block::make(3);
  Cell labels = block::make(4);
  block::append_cell(result, labels);
  for (int i = 0; i < gtk_notebook_get_n_pages(nb); ++i)
    block::append_cell(labels, text(gtk_notebook_get_tab_label_text(nb, gtk_notebook_get_nth_page(nb, i))));
  const int current = gtk_notebook_get_current_page(nb);
  block::append_cell(result, current < 0 ? make_none() : make_integer(current + 1));
  GdkRectangle area;
  if (!be::tab_panel::display_area(w, &area)) {
    block::append_cell(result, make_none());
    return &result;
  }
  Cell rect = block::make(4);
  block::append_cell(result, rect);
  for (int v : {area.x, area.y, area.width, area.height}) block::append_cell(rect, make_integer(v));
  Cell centres = block::make(4);
  block::append_cell(result, centres);
  for (int i = 0; i < gtk_notebook_get_n_pages(nb); ++i) {
    GtkWidget* label = gtk_notebook_get_tab_label(nb, gtk_notebook_get_nth_page(nb, i));
    int x = 0, y = 0;
    gtk_widget_translate_coordinates(label, w, gtk_widget_get_allocated_width(label) / 2,
                                     gtk_widget_get_allocated_height(label) / 2, &x, &y);
    block::append_cell(centres, pair::make(x, y));
  }
  return &result;
}

const be::RoutineDef kRoutines[] = {
    {"test-tabs", "face [object!] return: [block! none!]", &test_tabs},
    {"test-menu-items", "face [object! none!] return: [block! none!]", &test_menu_items},
};

}  // namespace

void bind_menus_test_routines() { be::bind_global_routines(kRoutines); }

}  // namespace zem::gui_test
