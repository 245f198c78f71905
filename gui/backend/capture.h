// Images of faces: `to image!` of a face object.
//
// - camera: its next frame (none without a running capture);
// - screen: the screen from its top-left corner at the face's size (clipped to the screen);
// - base and rich-text faces are rendered anew first (their draw block, or their `drawing` event),
//   then, like every other face with a window, drawn off-screen with gtk_widget_draw, children and
//   native controls included. A window face's image is its client area: the window manager draws
//   the frame.
// A face without a window gives none. A face of a hidden window is drawn all the same, at the size
// the window has. GUI thread only.
#pragma once

#include "runtime/cell.h"

typedef struct _GtkWidget GtkWidget;

namespace zem::gui::backend::capture {

Cell face_to_image(const Cell& face);

// What GTK would do first in the next frame of the widget's window, done now: the styles that facet
// changes left (a new font, a new class) reach every widget, which is laid out again. Measures and
// captures call it so that they read the state the last facet change left.
void restyle_now(GtkWidget* widget);

// Makes `to image!` of objects call face_to_image (once, at the GUI stage of start-up).
void install();

}  // namespace zem::gui::backend::capture
