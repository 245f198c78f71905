// The one Pango context that measures and draws all text, so a measured size is what is painted.
// Display-free: it stands on PangoCairo's default font map and never touches GTK.
#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

namespace zem::gui::text_context {

// Resolution every layout is made at: geometry runs at 96 DPI (GTK scales by whole factors inside GDK).
inline constexpr double kResolution = 96.0;

// The shared context, made on first use at kResolution with the fixed font options below.
PangoContext* shared();

// The font options measuring and drawing share (hint metrics off, so widths never snap to pixels
// differently on the two roads). Owned by the module; do not destroy.
const cairo_font_options_t* font_options();

// Gives a Cairo context the same resolution and font options before a layout made on shared() is
// drawn on it, so what is drawn matches what was measured; the shared context takes the drawing's
// rotation and scale when they differ from its own (its layouts are then laid out again).
void prepare(cairo_t* cr);

}  // namespace zem::gui::text_context
