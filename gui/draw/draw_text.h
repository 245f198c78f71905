// What the draw engine asks of fonts and laid-out text: the font module and the rich-text layout
// fill these in when they start (set_text_services), so the engine needs neither to be built.
// Until then a font is drawn in the fallback family at its `size`, and a face's text in plain lines.
#pragma once

#include <cairo.h>
#include <pango/pango.h>

#include <cstdint>

#include "runtime/cell.h"

namespace zem::gui::draw {

// A font as drawn text needs it.
struct DrawFont {
  PangoFontDescription* description = nullptr;  // owned by whoever receives it
  bool underline = false;
  bool strike = false;
  int32_t angle = 0;      // degrees, counter-clockwise about the text's origin
  bool subpixel = false;  // subpixel glyph edges
};

struct TextServices {
  // The Pango description of a font! object, with its decorations. False (and nothing made) for a
  // value that is not a font; the null cell asks for the system font.
  bool (*font_of)(const Cell* font, DrawFont& out) = nullptr;
  // Draws a face's text laid out with its font and para in its own box (backdrops first, for a
  // rich-text face its style block), its box's top-left at (x, y), in the source already set on cr.
  // A style it cannot take raises the draw error at it.
  void (*draw_face_text)(cairo_t* cr, const Cell& face, double x, double y) = nullptr;
};

void set_text_services(const TextServices& services);
const TextServices& text_services();

}  // namespace zem::gui::draw
