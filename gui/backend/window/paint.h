// Base and rich-text faces that draw themselves.
//
// Each such face owns a backing surface the size of its canvas. Rendering runs the face's draw
// block, or opens a draw pass and raises the face's `drawing` event so that its actor can draw
// with `draw-face`, synchronously into that surface, then queues a GTK draw. GTK's draw handler
// only paints the surface: no language code ever runs inside a GTK paint, where actors that
// allocate, collect or open nested loops would be unsafe.
//
// When rendering happens:
// - at once: the `redraw` routine and update-view of the facets that change what a face shows
//   (text, colour, draw, font, para, image, size);
// - from an idle callback, before GTK's next frame: a face that was mapped or given another size
//   by GTK's own layout, or whose surface is missing when GTK paints it.
// Nothing is done for a face whose rendering is under way (a face redrawn from inside its own
// actor does not recurse). What is rendered reaches the screen at GTK's next frame, or at once
// through the `redraw` and `refresh-window` routines (window.h); there is no timer of our own.
//
// GUI thread only.
#pragma once

#include <gtk/gtk.h>

#include "runtime/cell.h"

namespace zem::gui::backend::paint {

// Makes a base or rich-text face widget (make-view's answer) draw itself; nothing for other
// widgets.
void attach(GtkWidget* face_widget);
// The face widget draws itself.
bool attached(GtkWidget* face_widget);

// Renders the face now and queues the draw. Nothing for faces that do not draw themselves, and
// nothing while the face's rendering is already under way.
void render(GtkWidget* face_widget);
// Renders the face now when it has not been rendered at its current size (a face GTK has just
// given another size); nothing otherwise.
void render_if_stale(GtkWidget* face_widget);
// Renders the face from an idle callback (once, however often it is asked).
void schedule(GtkWidget* face_widget);
// Some face's rendering is under way: its surface is half drawn.
bool under_way();

// `draw-face`: runs the commands in the pass the face's rendering holds open. Outside a rendering
// of that face nothing is drawn.
void draw_face(GtkWidget* face_widget, const Cell& commands);

// The size the face renders at (device pixels): its canvas's allocation once GTK gave it one, else
// the face's size; false for faces that do not draw themselves or have no size.
bool size_of(GtkWidget* face_widget, int* width, int* height);

// How often each face was rendered (benchmarks and tests).
uint64_t render_count(GtkWidget* face_widget);

}  // namespace zem::gui::backend::paint
