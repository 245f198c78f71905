// Windows of faces: make-view for window, panel, base and rich-text faces, the events of window
// faces (move, resize, state, focus, close, scroll), and showing, redrawing and measuring.
//
// The widgets of a face, by type:
// - window: a GtkWindow holding a vertical GtkBox {menu-bar slot, canvas}; the canvas is a face
//   container (container.h) with a GdkWindow of its own that holds the children. The face widget
//   (bound to the face, the handle make-view returns) is the GtkWindow.
// - panel: a face container with its own GdkWindow; it is its own canvas.
// - base, rich-text: a face container with its own GdkWindow that takes focus and all input; it is
//   its own canvas, paints the face's colour, then what its painter draws (set_painter), then its
//   children (the caret face of a console sits in its base face).
// - a `scrollable` base or rich-text face: a GtkGrid {canvas, vertical bar; horizontal bar} is the
//   face widget; the canvas inside is the drawing surface.
// Child faces are put into their parent's canvas at exactly their rectangle.
//
// Geometry in device pixels; conversions through init::dip_to_px and px_to_dip.
//
// X11 has no notices of an interactive move or resize: every configure of a window face that
// the back end did not ask for itself counts as one step of an interactive size-move and makes a
// `moving` or `resizing` event, and 150 ms without a further step (or the release of a pointer
// button) ends it with one `move` or `resize`. A move or resize that the back end asks for
// (move_window, resize_window) makes its `move` or `resize` at once, a resize followed by the
// second `resize` the engine expects when no size-move is under way.
//
// GUI thread only.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <string_view>

#include "gui/face/face_type.h"
#include "runtime/cell.h"

namespace zem::gui::backend::window {

// ---- Start-up ----------------------------------------------------------------------------------

// What gui/init's registration of the window classes stands for: face timers' ticks become `time`
// events, and changes of the monitors and the theme reach the window faces. Once, on a display.
void register_classes();

// ---- make-view ---------------------------------------------------------------------------------

// gui/OS-make-view: the widgets of `face`, put into `parent`'s canvas (null for a window face,
// whose parent is a screen); answers the face widget, bound to the face. Raises script `face-type`
// for a type it does not make, and access `no-create` when nothing can be made (no display, a
// child face without a live parent window).
GtkWidget* make_view(const Cell& face, GtkWidget* parent);

// The face type make-view resolved for the face widget; unknown for any other widget.
FaceType type_of(GtkWidget* face_widget);
// The face widget holds child faces in its canvas: a window, a panel or a group box.
bool holds_faces(GtkWidget* face_widget);

// The face container holding the face's children and painting it; null for widgets make-view did
// not make.
GtkWidget* canvas_of(GtkWidget* face_widget);
// The scroll bar of a scrollable face; null without one.
GtkWidget* scrollbar_of(GtkWidget* face_widget, bool vertical);
// A window face's menu-bar slot (an empty GtkBox until the window gets a menu bar).
GtkWidget* menu_slot_of(GtkWidget* face_widget);
// The height of a window face's menu bar as it will be laid out (its slot's natural height), 0
// without one: up to date as soon as the bar comes or goes, before the window is laid out again.
int menu_height(GtkWidget* face_widget);
// After the menu bar came, went or changed from `before` pixels high: the client area below it keeps
// its size and the window grows or shrinks by the difference, as a window made with a menu is
// sized for its client area.
void keep_client_size(GtkWidget* face_widget, int before);
// The face's colour had a transparency byte that makes it layered (transparent window or base).
bool layered(GtkWidget* face_widget);
// After a colour change: a borderless window face whose colour became transparent takes the
// screen's visual with alpha. Its native window is made again for it (X fixes a window's visual at
// creation): the face widget, and with it the face's handle, stays, its children's native windows
// are made again with it, and it keeps its place, size and place in the stacking order.
void update_translucency(GtkWidget* face_widget, const Cell& face);

// Draws a base or rich-text face's content between its colour and its children; the painter gets
// the face's canvas.
void set_painter(GtkWidget* face_widget, void (*painter)(GtkWidget* canvas, cairo_t* cr, void* data),
                 void* data);

// Shows the cursor held in the face's window slots (null: the default arrow) while the pointer is
// over the face; a face not yet realised takes it when it is.
void apply_cursor(GtkWidget* face_widget);

// ---- Geometry the back end sets -----------------------------------------------------------------

// Puts a window face's frame at x, y (screen) or a child face at x, y in its parent's canvas.
void move_window(GtkWidget* face_widget, int x, int y);
// Sizes a window face's client area, or a child face.
void resize_window(GtkWidget* face_widget, int width, int height);

// ---- Display -----------------------------------------------------------------------------------

// gui/OS-show-window: a visible window is updated at once; otherwise it is shown, presented,
// focused on its `selected` face.
void show_window(GtkWidget* window);
// gui/OS-redraw: the face is drawn again (one that draws itself is rendered first) and painted on
// the screen before the call returns, also while code runs and no loop turns, at most 30 times a
// second a window (what is left out is painted at a safe point once that time has passed, or by
// the loop); no event is dispatched on the way.
void redraw(GtkWidget* window);
// gui/OS-refresh-window: what is pending is painted on the screen now, as redraw paints.
void refresh_window(GtkWidget* window);
// The wiring's paint_pending, which a safe point calls once a paint asked for with gc::paint_by is
// due: runs the deferred painter, then paints every window whose paint the rate left out. Before
// a call that blocks the rate holds nothing back.
void paint_pending(bool before_blocking);
// The one deferred painter: renders what its owner (the console) held back to paint later, and
// asks for another paint when it cannot render now.
void set_deferred_painter(void (*painter)());

// gui/frame-size: the client origin relative to the frame's origin and the frame's extra width and
// height; all 0 without a window manager. False when the client width is 0 (nothing is set).
bool frame_size(GtkWidget* window, int* dx, int* dy, int* extra_width, int* extra_height);

// gui/selected-handle: the widget of the face in a window face's `selected` facet, or null;
// gui/focus-selected gives it the keyboard focus.
GtkWidget* selected_handle(GtkWidget* window);
void focus_selected(GtkWidget* window);

// ---- The runtime's fatal-error box --------------------------------------------------------------

// gui/show-error-box for a fatal error: a modal error dialog with the caption and text while GTK
// runs on a display, then the process ends with `status`. With ZEM_NO_MSGBOX=1, without a display
// or before GTK started, the caption and text go to stderr instead, so an unattended run never
// waits on a dialog.
[[noreturn]] void fatal_error_box(std::string_view caption, std::string_view text, int status);

}  // namespace zem::gui::backend::window
