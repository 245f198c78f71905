// Images of faces: `to image!` of a face object.
//
// - camera: its next frame (none without a running capture);
// - screen: the screen from its top-left corner at the face's size (clipped to the screen);
// - base and rich-text faces are rendered anew first (their draw block, or their `drawing` event),
//   then, like every other face with a window, drawn off-screen with gtk_widget_draw, children and
//   native controls included. A window face's image is its client area: the window manager draws
//   the frame.
// A face without a window gives none. GUI thread only.
#pragma once

#include "runtime/cell.h"

namespace zem::gui::backend::capture {

Cell face_to_image(const Cell& face);

// Makes `to image!` of objects call face_to_image (once, at the GUI stage of start-up).
void install();

}  // namespace zem::gui::backend::capture
