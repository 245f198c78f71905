// Tab panels: a `tab-panel` face is a GtkNotebook whose pages are empty (labels only); the page
// faces of its pane stay siblings of the notebook in the parent's face container, laid over the
// notebook's page area (the display area: the allocation of the current empty page). The labels
// follow `data` (its string! values), the shown page follows `selected` (1-based).
//
// A tab change, by click or by a new `selected`, makes a `select` event with the 1-based index of
// the tab being left (a handler answering `stop` refuses the change), then shows the new page,
// sets `selected` and makes a `change` event with the new index. Nothing is sent while the panel
// is made.
//
// The display area is read whenever the notebook is allocated (moved, resized, shown): every page
// face then gets the area as its offset (relative to the tab panel) and size, and its widget is
// placed there.
//
// GUI thread only.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>

#include "runtime/cell.h"

namespace zem::gui::backend::window {
struct View;
}

namespace zem::gui::backend::tab_panel {

// The face-type table's constructor and initial facets (window.cpp): the notebook, then its labels
// from data and the selected tab, without events.
GtkWidget* make(const Cell& face, window::View& view);
void init(GtkWidget* w, const Cell& face);

bool is_tab_panel(GtkWidget* w);

// make-view of a page (a face whose parent widget is the tab panel `panel`): the face container
// that holds it (the tab panel's own), with x and y moved from the tab panel's coordinates to the
// container's. The page is fitted to the display area once the notebook is laid out, and goes
// when the notebook goes.
GtkWidget* page_canvas(GtkWidget* panel, GtkWidget* page, int* x, int* y);
// The pages go back over the notebook once it was raised in their container (they lie beside it).
void raise_pages(GtkWidget* w);
// A page's offset in device pixels, relative to its tab panel, becomes a position in the container
// that holds both; other faces keep theirs.
void page_position(GtkWidget* page, int* x, int* y);

// Facet handlers: data (the labels again), selected (the tab, as a click would choose it).
void set_items(GtkWidget* w, const Cell& face);
void set_selected(GtkWidget* w, const Cell& face);

// A series change of data: `action` names it before it is made (remove, take, clear, poke, put,
// move, reverse), or after in its past form (inserted, appended, poked, put-ed, moved, reversed).
// Data indexes map to tab positions by the string! values before them.
void update_items(const Cell& face, const Cell& data, const Cell& action, int32_t index, int32_t part);

// The display area in device pixels, relative to the notebook, inside the face; false before it is
// laid out.
bool display_area(GtkWidget* w, GdkRectangle* area);

// The size handler's last step: the notebook laid out at its new size and the pages fitted to the
// display area at once, so that they read their new size before the loop runs.
void resized(GtkWidget* w);

}  // namespace zem::gui::backend::tab_panel
