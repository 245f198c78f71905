// ZemFixed: the container that holds a window's or a panel's child faces.
//
// GtkFixed cannot serve: it allocates a child its natural size, not its face's. ZemFixed gives
// every child the rectangle it was placed at, or the least GTK can lay the child's borders out in
// where the face is smaller (the controls ask no room for their text, which ellipsizes, scrolls or
// is cut inside their frames, controls::least_size: only a face smaller than a control's frame,
// marks and bars lays it out larger, drawn cut at the face).
// It keeps the children in an explicit z-order (bottom first) that holds alike for children with
// a GdkWindow of their own and for window-less ones, paints the face's background colour before
// its children, and answers which child lies under a point.
//
// Rules for callers:
// - Rectangles are in the container's own coordinates, device pixels; width and height below 0
//   count as 0, and what X11 cannot hold (positions outside -32768..32767, sides over kMaxSide) as
//   that limit. A child placed outside the container is clipped, never moved.
// - The container asks no size of its own beyond `set_natural_size` (a window's client size): its
//   minimum is 0x0, so a window can be made smaller than its content.
// - Drawing order and input order are the z-order: the last child is drawn last and hit first.
// - GUI thread only.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <vector>

namespace zem::gui::backend::container {

// The longest side a child gets: X11's 32767 less the 64 px by which GTK's scrolling caches
// outgrow a view.
constexpr int kMaxSide = 32767 - 64;
// X11 keeps a window's position in 16 bits.
constexpr int kMinPosition = -32768;
constexpr int kMaxPosition = 32767;
inline int clamp_position(int v) { return v < kMinPosition ? kMinPosition : v > kMaxPosition ? kMaxPosition : v; }

// A new, empty container. With `own_window` it has a GdkWindow of its own (panels: their children
// are clipped to it and it takes input), else it draws into its parent's window.
GtkWidget* make(bool own_window);
bool is_container(GtkWidget* widget);

// Adds `child` on top of the z-order at the rectangle.
void put(GtkWidget* fixed, GtkWidget* child, int x, int y, int width, int height);
// Moves and sizes a child already held.
void place(GtkWidget* fixed, GtkWidget* child, int x, int y, int width, int height);
// The child's rectangle; false when the container does not hold it.
bool rect_of(GtkWidget* fixed, GtkWidget* child, GdkRectangle* rect);
// The least size a child is laid out in (GTK's minimum as the controls fit it, with room for a
// scrolled window's bars): a smaller rectangle lays it out at this size, drawn cut at the rectangle.
GtkRequisition least_size(GtkWidget* child);

// Z-order: to the top, to the bottom, or to `position` counted from the bottom (clamped).
void raise(GtkWidget* fixed, GtkWidget* child);
void lower(GtkWidget* fixed, GtkWidget* child);
void reorder(GtkWidget* fixed, GtkWidget* child, int position);
// The children, bottom first.
std::vector<GtkWidget*> children(GtkWidget* fixed);

// The topmost visible child whose rectangle holds the point (container coordinates); null when
// there is none.
GtkWidget* child_at(GtkWidget* fixed, int x, int y);

// The background: a colour integer (R in the low byte, transparency on top) painted before the
// children, or, with `has_colour` false, the theme's background.
void set_background(GtkWidget* fixed, bool has_colour, uint32_t colour);

// What a drawing face paints between its background and its children (null: nothing).
using Painter = void (*)(GtkWidget* fixed, cairo_t* cr, void* data);
void set_painter(GtkWidget* fixed, Painter painter, void* data);

// The size the container asks for as its natural size (a window's client size); its minimum
// stays 0x0.
void set_natural_size(GtkWidget* fixed, int width, int height);

}  // namespace zem::gui::backend::container
