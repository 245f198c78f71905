// Text in draw blocks: `font`, `text`, and a window face's own colour, image and text painted
// before its draw block.
#include "gui/draw/draw_text.h"

#include <pango/pangocairo.h>

#include <string>

#include "datatypes/block.h"
#include "datatypes/symbol.h"
#include "datatypes/unset_none_logic.h"
#include "gui/draw/device.h"
#include "gui/draw/draw_context.h"
#include "gui/face/face_type.h"
#include "gui/text/font.h"
#include "gui/text/paragraphs.h"
#include "gui/text/text_context.h"
#include "gui/text/text_layout.h"
#include "gui/text/text_layout_index.h"
#include "services/image/surface.h"

namespace zem::gui::draw {

namespace {

// Set by use_text_module: fonts and faces' text come from the text module. The draw engine's own
// tests run without it.
bool g_text_module = false;

// A font as drawn text needs it.
struct DrawFont {
  PangoFontDescription* description = nullptr;  // owned by whoever receives it
  bool underline = false;
  bool strike = false;
  int32_t angle = 0;      // degrees, counter-clockwise about the text's origin
  bool subpixel = false;  // subpixel glyph edges
};

constexpr const char* kFallbackFamily = "Sans";
constexpr int kFallbackPoints = 10;

// A word of a font's `style` (one word or a block of words).
bool has_style(const Cell* style, const char* name) {
  if (style == nullptr) return false;
  const uint32_t want = symbol::canonical_id(symbol::intern_c_name_nocase(name));
  auto is = [&](const Cell& w) { return w.is(TYPE_WORD) && symbol::canonical_id(w.word_symbol()) == want; };
  if (is(*style)) return true;
  if (!style->is(TYPE_BLOCK)) return false;
  for (uint32_t i = style->head_index(); i < block::buffer_length(style->node()); i++)
    if (is(*block::cell_at_index(*style, i))) return true;
  return false;
}

// The font of a font! object without the text module: its name and size (points), bold and italic,
// underline and strike.
bool fallback_font(const Cell* font, DrawFont& out) {
  if (font && !font->is(TYPE_OBJECT)) return false;
  const Cell* name = font ? field(*font, "name") : nullptr;
  const Cell* size = font ? field(*font, "size") : nullptr;
  const Cell* style = font ? field(*font, "style") : nullptr;
  out.description = pango_font_description_new();
  pango_font_description_set_family(out.description,
                                    name && name->is(TYPE_STRING) ? display_utf8(*name).c_str() : kFallbackFamily);
  const int points = size && size->is(TYPE_INTEGER) && size->int_value() > 0 ? size->int_value() : kFallbackPoints;
  pango_font_description_set_size(out.description, points * PANGO_SCALE);
  if (has_style(style, "bold")) pango_font_description_set_weight(out.description, PANGO_WEIGHT_BOLD);
  if (has_style(style, "italic")) pango_font_description_set_style(out.description, PANGO_STYLE_ITALIC);
  out.underline = has_style(style, "underline");
  out.strike = has_style(style, "strike");
  return true;
}

// The Pango description of a font! object, with its decorations. False (and nothing made) for a
// value that is not a font; the null cell asks for the system font.
bool module_font(const Cell* font, DrawFont& out) {
  if (font && !font::is_font_object(*font)) return false;
  font::FontSpec spec = font ? font::font_of(*font)->spec.copy() : font::make_spec(make_none());
  out.description = spec.description.release();
  out.underline = spec.underline;
  out.strike = spec.strike;
  out.angle = spec.angle;
  out.subpixel = spec.smoothing == font::Smoothing::subpixel;
  return true;
}

bool font_of(const Cell* font, DrawFont& out) {
  return g_text_module ? module_font(font, out) : fallback_font(font, out);
}

std::shared_ptr<TextFont> text_font(const Cell* font) {
  DrawFont f;
  if (!font_of(font, f)) return nullptr;
  auto t = std::make_shared<TextFont>();
  t->description.reset(f.description);
  t->underline = f.underline;
  t->strike = f.strike;
  t->angle = f.angle;
  t->subpixel = f.subpixel;
  return t;
}

// Plain text in a font, its layout's top-left at (x, y), turned about that point by the font's
// angle, in the source set on cr.
void show_text(cairo_t* cr, const std::string& text, const TextFont& font, double x, double y) {
  PangoLayout* layout = pango_layout_new(text_context::for_edges(font.subpixel));
  pango_layout_set_font_description(layout, font.description.get());
  if (font.underline || font.strike) {
    PangoAttrList* attrs = pango_attr_list_new();
    if (font.underline) pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (font.strike) pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
  }
  pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
  cairo_save(cr);
  cairo_translate(cr, x, y);
  // In double: a font's angle may be -2^31, which has no negation as an int.
  if (font.angle != 0) cairo_rotate(cr, -static_cast<double>(font.angle) * G_PI / 180.0);
  cairo_move_to(cr, 0, 0);
  const PangoFontDescription* d = font.description.get();
  const double pixels = pango_font_description_get_size(d) / double(PANGO_SCALE) *
                        (pango_font_description_get_size_is_absolute(d) ? 1.0 : 96.0 / 72.0);
  // Glyphs FreeType cannot scale are left undrawn: Cairo would fail, and draw nothing more on cr.
  if (pixels * text_context::drawing_scale(cr) < font::kFreeTypePixels) paragraphs::show(cr, layout);
  cairo_new_path(cr);
  cairo_restore(cr);
  g_object_unref(layout);
}

// A face's text in its own box: laid out by the text module, else in plain lines.
void face_text(Context& c, const Cell& face, double x, double y) {
  if (g_text_module) {
    text_layout::draw_face_text(c.cr, face, x, y);
    return;
  }
  const Cell* text = field(face, "text");
  if (text == nullptr || !text->is(TYPE_STRING)) return;
  const Cell* font = field(face, "font");
  std::shared_ptr<TextFont> f = text_font(font && font->is(TYPE_OBJECT) ? font : nullptr);
  if (f) show_text(c.cr, display_utf8(*text), *f, x, y);
}

bool face_size(const Cell& face, double& w, double& h) {
  const Cell* size = field(face, "size");
  if (size && size->is(TYPE_PAIR)) {
    w = size->pair_x(), h = size->pair_y();
    return true;
  }
  if (size && size->is(TYPE_POINT2D)) {
    w = size->point_x(), h = size->point_y();
    return true;
  }
  return false;
}

// Text that the matrix shrinks below a millionth of a pixel across cannot be seen. Pango sizes the
// font of such a layout 0 and Cairo refuses it (a warning on stderr for every font of the text).
bool unseen(cairo_t* cr) {
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  return !(device::axes_of(m).least() >= 1e-6);
}

void text(Context& c, Args& a) {
  const Point at = a.point();
  const Cell* v = a.peek();
  cairo_t* cr = c.cr;
  const uint32_t colour = c.s.font_color_set ? c.s.font_color : c.s.pen_color;
  if (v && v->is(TYPE_STRING)) {
    const Cell s = *v;
    a.skip();
    if (c.flat || unseen(cr)) return;
    if (!c.s.font) c.s.font = text_font(nullptr);
    device::set_source(cr, colour);
    show_text(cr, display_utf8(s), *c.s.font, at.x, at.y);
    return;
  }
  Cell face;
  if (!a.opt_object(face)) a.fail_next();
  if (c.flat || unseen(cr)) return;
  // A rich-text face: its box filled with its colour first, then its text.
  uint32_t fill = 0;
  double w = 0, h = 0;
  if (const Cell* col = field(face, "color"); col && device::colour_of(*col, fill) && face_size(face, w, h)) {
    device::set_source(cr, fill);
    cairo_rectangle(cr, at.x, at.y, w, h);
    cairo_fill(cr);
  }
  device::set_source(cr, colour);
  face_text(c, face, at.x, at.y);
}

void font(Context& c, Args& a) {
  Cell obj;
  if (!a.opt_object(obj)) a.fail_next();
  std::shared_ptr<TextFont> f = text_font(&obj);
  if (!f) fail_at(c, a.source(), a.pos());
  c.s.font = std::move(f);
  uint32_t colour = 0;
  const Cell* col = field(obj, "color");
  c.s.font_color_set = col && device::colour_of(*col, colour);
  c.s.font_color = c.s.font_color_set ? colour : c.s.pen_color;
}

}  // namespace

void use_text_module() { g_text_module = true; }

void text_command(Context& c, Args& a, Command cmd) {
  if (cmd == Command::font)
    font(c, a);
  else
    text(c, a);
}

void paint_face(Context& c, const Cell& face) {
  cairo_t* cr = c.cr;
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  uint32_t colour = 0;
  const Cell* col = field(face, "color");
  if (col && device::colour_of(*col, colour))
    device::set_source(cr, colour);
  else
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);

  double w = 0, h = 0;
  const Cell* img = field(face, "image");
  if (img && img->is(TYPE_IMAGE) && img->image_id() && face_size(face, w, h) && w > 0 && h > 0) {
    if (cairo_surface_t* src = imaging::working_surface(img->image_id())) {
      cairo_save(cr);
      cairo_scale(cr, w / img->image_width(), h / img->image_height());
      cairo_set_source_surface(cr, src, 0, 0);
      cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
      cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
      cairo_rectangle(cr, 0, 0, img->image_width(), img->image_height());
      cairo_fill(cr);
      cairo_restore(cr);
    }
  }

  const Cell* type = field(face, "type");
  const bool window = type && face_type(*type) == FaceType::window;
  const Cell* text = field(face, "text");
  if (window || text == nullptr || !text->is(TYPE_STRING)) return;
  // The font's colour, else the system's window-text colour (black).
  const Cell* font = field(face, "font");
  const Cell* font_colour = font && font->is(TYPE_OBJECT) ? field(*font, "color") : nullptr;
  if (!font_colour || !device::colour_of(*font_colour, colour)) colour = 0;
  device::set_source(cr, colour);
  face_text(c, face, 0, 0);
}

}  // namespace zem::gui::draw
