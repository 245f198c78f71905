// Routines that only zem-gui-run has, for the GUI tests: a test window, the in-process PNG dump of
// a widget, and pumping GTK's loop while a script waits.
#pragma once

#include <gtk/gtk.h>

#include "runtime/cell.h"

namespace zem::gui_test {

// The widget of a realised face; a face without one raises invalid-arg.
GtkWidget* widget_of_face(const Cell& face);

// Binds the test routines as global words (after zem::gui::boot).
void bind_test_routines();
// The window tests' own (windows_routines.cpp).
void bind_windows_test_routines();
// The tests of faces that draw themselves and of update-view (base_faces_routines.cpp).
void bind_base_faces_test_routines();
// The tests of menus and tab panels (menus_routines.cpp).
void bind_menus_test_routines();
// The tests of native controls (controls_routines.cpp).
void bind_controls_test_routines();
// The clipboard and capture tests' own (capture_routines.cpp).
void bind_capture_test_routines();

}  // namespace zem::gui_test
