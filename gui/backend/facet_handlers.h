// Facet handlers: one per facet, each applying the facet's new value to a realised face's widgets.
// update-view calls them in its fixed order (update.h); make-view's follow-up applies the cursor.
//
// Every handler takes the face widget and the face object; handlers of facets that GTK cannot
// take for a type leave it alone (no error). Values of types a handler does not know are
// ignored, except by the rate handler, which raises `invalid-facet-type`.
//
// GUI thread only. Handlers may run user code (a `drawing` actor through a render), so callers
// keep the face in a cell of their own, never a pointer into its context.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>

#include "runtime/cell.h"

namespace zem::gui::backend::facets {

void offset(GtkWidget* w, const Cell& face);
void size(GtkWidget* w, const Cell& face);
void text(GtkWidget* w, const Cell& face);
void enabled(GtkWidget* w, const Cell& face);
void visible(GtkWidget* w, const Cell& face);
void selected(GtkWidget* w, const Cell& face);
void flags(GtkWidget* w, const Cell& face);
// draw, colour, font and para: what the face shows is drawn again (base and rich-text faces render,
// window and panel faces take their colour).
void redraw(GtkWidget* w, const Cell& face);
void color(GtkWidget* w, const Cell& face);
void font(GtkWidget* w, const Cell& face);
// A new para object, or a changed one: the widget takes its alignment and wrapping, then redraws.
void para(GtkWidget* w, const Cell& face);
void pane(GtkWidget* w, const Cell& face);
void rate(GtkWidget* w, const Cell& face);
void image(GtkWidget* w, const Cell& face);
// `gui/set-cursor`: the `cursor` of the face's options (a word or an image!), shown while the
// pointer is over the face.
void set_cursor(GtkWidget* w, const Cell& face);

// `gui/change-parent`: the face's widget moves into the owner's canvas (shown) or, with no owner
// (a none cell), is hidden. Nothing for a face without a widget.
void change_parent(const Cell& face, const Cell& owner);

// The scroll bars of a scrollable face get arrows, and a press in a trough pages.
void init_scroll_bars(GtkWidget* face_widget);

// `update-scroller`: field `field` of a scroller! object reaches the scroll bar of its parent face.
void update_scroller(const Cell& scroller, int32_t field);

}  // namespace zem::gui::backend::facets
