// The label of a control (a text face, a button's, toggle's, check box's or radio's text): a
// GtkLabel that lays a long text out one paragraph at a time (gui/text/paragraphs.h). GTK lays a
// label's whole text out as one Pango layout, several times for each change, in a time that grows
// with the square of its lines or of a long line. A short label is GTK's own; past that, its size,
// place and drawing are its paragraphs', and only the paragraphs (and pieces of a long one) its
// clip shows are drawn.
// It asks no more height than its frame, and no more width unless it neither wraps nor ellipsizes
// (then its text's, as GTK's): the face's rectangle shows what it can of the text.
#pragma once

#include <gtk/gtk.h>

namespace zem::gui::backend::controls::label {

// A label of the text, as gtk_label_new makes it.
GtkWidget* make(const char* text);

}  // namespace zem::gui::backend::controls::label
