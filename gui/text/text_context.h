// The Pango context that measures and draws all text, so a measured size is what is painted.
// Display-free: it stands on PangoCairo's default font map and never touches GTK.
//
// A font may ask for subpixel glyph edges; its text is laid out on a second context that differs
// from the shared one in nothing but the antialiasing of glyphs, which moves no glyph, so both
// measure alike.
#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

namespace zem::gui::text_context {

// Resolution every layout is made at: geometry runs at 96 DPI (GTK scales by whole factors inside GDK).
inline constexpr double kResolution = 96.0;

// The shared context, made on first use at kResolution with the fixed font options below (gray
// antialiasing).
PangoContext* shared();
// Its twin with subpixel antialiasing (RGB order), for fonts that ask for it.
PangoContext* subpixel();
PangoContext* for_edges(bool subpixel_edges);

// The font options measuring and drawing share (hint metrics off, so widths never snap to pixels
// differently on the two roads). Owned by the module; do not destroy.
const cairo_font_options_t* font_options();

// Gives a Cairo context the same resolution and font options before a layout made on `context`
// (one of the two above) is drawn on it, so what is drawn matches what was measured; the context
// takes the drawing's rotation and scale when they differ from its own (its layouts are then laid
// out again).
void prepare(cairo_t* cr, PangoContext* context = shared());

// The largest factor by which cr's rotation and scale enlarge a length.
double drawing_scale(cairo_t* cr);

}  // namespace zem::gui::text_context
