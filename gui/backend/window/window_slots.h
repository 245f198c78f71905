// WindowSlots: the back end's per-window record and the way from a window back to its face.
//
// Every widget that stands for a face carries one WindowSlots, attached with
// g_object_set_qdata_full and freed with the widget. It holds the face link (a slot of the
// runtime's value-slot pool holding a copy of the face object, so the face stays alive while a
// window is bound to it), the face flags and the per-window state the window procedures, facet
// handlers and event translation share. The way from a face to its window is face/state/1, a
// handle! (gui/backend/window/handles.h).
//
// GTK's "destroy" ends the link for every widget, also for those that die with their parent: the
// pool slot and the handle index are released there.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <string_view>

#include "gui/face/facet_access.h"
#include "runtime/cell.h"

namespace zem::gui::backend {

struct DrawContext;  // the state of one draw pass (the draw engine)
struct WindowTarget;  // a window's drawing target (the device layer)
struct CameraCapture;  // a camera face's capture record

// State bits (WindowSlots::state).
enum WindowState : uint32_t {
  STATE_CLIPPED = 0x1,      // a clip region is set on the window
  STATE_CARET = 0x2,        // the face has a caret (options `caret`)
  STATE_SWAP_TARGET = 0x4,  // draws through a target that follows the window size (rich-text)
  STATE_TEXT_INPUT = 0x8,   // takes text input (input-method events and caret)
  STATE_PAIR_SIZE = 0x10,   // the size was given as a pair!: offsets and sizes come back as pair!
};

struct WindowSlots {
  uint32_t face_slot = 0;     // value-slot pool index of the face; 0 = no face
  uint32_t flags = 0;         // FaceFlags made from the face's `flags` facet
  uint32_t state = 0;         // WindowState bits
  uint32_t handle_index = 0;  // this widget's handle index (0 until asked)
  bool show_request = false;  // a window face became visible while hidden: next show is a full one
  bool destroyed = false;     // GTK destroyed the widget
  uint32_t timer = 0;         // the face timer's GLib source (0 = none); see loop::set_timer
  uint32_t timer_period = 0;  // its period in milliseconds

  GdkCursor* cursor = nullptr;          // the face's own cursor; null = the default one
  DrawContext* paint_context = nullptr;  // the draw pass open while a base face paints
  WindowTarget* target = nullptr;        // the drawing target; null = none yet

  GtkWidget* caret_window = nullptr;  // base faces with a caret: the caret face's window

  // The client origin in device pixels: window faces, the client area's screen position; other
  // faces, the position in the parent's client area.
  int origin_x = 0;
  int origin_y = 0;

  // Class data.
  CameraCapture* camera = nullptr;  // camera: the capture record
};

// The widget's record, attached on first use.
WindowSlots& slots_of(GtkWidget* widget);
// The widget's record, or null when it has none (or the widget is null).
WindowSlots* find_slots(GtkWidget* widget);

// ---- The face link ------------------------------------------------------------------------------
// Faces without a window are no error anywhere: lookups answer null (or 0) and operations do
// nothing.

// Ties the widget to the face: a pool slot holding the face; a widget already bound keeps its face
// (the second face takes no slot).
void bind_face(GtkWidget* widget, const Cell& face);
// The widget is bound to a face.
bool has_face(GtkWidget* widget);
// The pool cell holding the widget's face object; null when none. Valid until the next safe point
// or pool acquire: re-read it after running code.
Cell* face_of_window(GtkWidget* widget);
// Facet `f` of the widget's face; null when none.
Cell* facet_of_window(GtkWidget* widget, FaceFacet f);
// The face's widget: face/state/1 when the face is an object whose state is a block starting with
// a live window handle; null otherwise.
GtkWidget* face_handle(const Cell& face);
// FaceFlags of the widget (0 when none).
uint32_t face_flags_of_window(GtkWidget* widget);

// ---- Geometry -----------------------------------------------------------------------------------

struct Point {
  int x, y;
};
// The widget's origin in its parent's client coordinates (a top-level's: on the screen).
Point map_points(GtkWidget* widget);
// The visible child of a container under the point (client coordinates of `widget`), the topmost
// first; the widget itself when no child is there.
GtkWidget* child_at_point(GtkWidget* widget, int x, int y);

// ---- Life cycle ---------------------------------------------------------------------------------

// The slots of a new base, rich-text or panel face right after its widget was made: state bits,
// origin from the offset facet, and the caret of `options` [caret face].
void init_window(GtkWidget* widget, const Cell& face, uint32_t state_bits);
// Releases the face's native resources: timer, font and para links, its pane (recursively), class
// data, cursor, the face link and face/state. With close, the widget itself is destroyed: at once
// from our own code, after the callback from inside one (never inside the caller's handler). A
// face without a window: nothing.
void free_face(const Cell& face, bool close);
// Destroys now the widgets whose destruction waited for the callback that asked to end, when no
// callback is on the stack any more: a loop step calls it before it dispatches.
void destroy_pending();
// free_face with close; `empty` (the face was its screen's last window) owes one more blocking
// loop its end.
void destroy_view(const Cell& face, bool empty);

// The platform routine `destroy-view` [face empty?].
const Cell* destroy_view_routine(Cell* args, uint32_t count);

}  // namespace zem::gui::backend
