// Menus: a face's `menu` block becomes a window's menu bar or a context menu that opens on the
// right button; choosing an item makes a `menu` event whose `picked` is the item's word.
//
// The menu block, as the builder reads it:
//   "label" [...]   a submenu built from the block
//   "label" word    an item whose result word is the word
//   "label"         (followed by anything else, or at the end) an item with no result word
//   ---             a separator
// anything else is skipped. A window face's block that starts with the word `popup` is a context
// menu, not a menu bar.
//
// Native items: GtkMenuBar / GtkMenu holding GtkMenuItem and GtkSeparatorMenuItem. Each item keeps
// its position among the items and separators of its level (from 0) and the symbol id of its word
// (-1: none) as qdata. A label's text after a tab is its accelerator text ("Copy\tCtrl+C"), "&&"
// shows as "&", a single "&" (a mnemonic marker) is dropped and underscores stay literal.
//
// GUI thread only.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>

#include "gui/backend/input/loop.h"
#include "gui/face/face_type.h"
#include "runtime/cell.h"

namespace zem::gui::backend::menus {

// Fills `shell` (a GtkMenuBar or GtkMenu) from the menu block; answers the shell.
GtkWidget* build_menu(const Cell& block, GtkWidget* shell);

// True when `menu` is a non-empty block of a window face whose first value is not the word `popup`.
bool menu_bar_p(const Cell& menu, FaceType type);

// The box above a window's face container that holds its menu bar.
GtkWidget* make_slot();

// The menu facet of a window face (`face_widget`, a GtkWindow that make-view made) is applied:
// the old menu bar is destroyed, and a menu bar block builds a new one above the face container,
// so that the client area excludes it.
void set_menu_bar(GtkWidget* face_widget, const Cell& face);
// The window's menu bar, or null.
GtkWidget* menu_bar_of(GtkWidget* face_widget);

// Offers the context menu of the face of `msg.window` (or of the nearest widget above it with a
// face): true when one was shown. A face whose menu is no block, or a window's menu bar, shows
// none.
bool show_context_menu(loop::Message& msg);

// The open context menu, or null.
GtkWidget* context_menu();

// The item data kept on a native item: its position in its level and its word's symbol id (-1:
// none). False for a widget that is no item of ours.
bool item_info(GtkWidget* item, int32_t* position, int32_t* symbol);

}  // namespace zem::gui::backend::menus
