// The shared Pango context (see text_context.h).
#include "gui/text/text_context.h"

#include <algorithm>
#include <cmath>

#include "gui/text/font.h"

namespace zem::gui::text_context {

namespace {

cairo_font_options_t* make_options(cairo_antialias_t antialias) {
  cairo_font_options_t* o = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_antialias(o, antialias);
  if (antialias == CAIRO_ANTIALIAS_SUBPIXEL) cairo_font_options_set_subpixel_order(o, CAIRO_SUBPIXEL_ORDER_RGB);
  return o;
}

const cairo_font_options_t* subpixel_options() {
  static cairo_font_options_t* options = make_options(CAIRO_ANTIALIAS_SUBPIXEL);
  return options;
}

PangoContext* make_context(const cairo_font_options_t* options) {
  font::load_aliases();  // before the font map reads the fontconfig configuration
  PangoFontMap* map = pango_cairo_font_map_get_default();
  PangoContext* c = pango_font_map_create_context(map);
  pango_cairo_context_set_resolution(c, kResolution);
  pango_cairo_context_set_font_options(c, options);
  return c;
}

}  // namespace

const cairo_font_options_t* font_options() {
  static cairo_font_options_t* options = make_options(CAIRO_ANTIALIAS_GRAY);
  return options;
}

PangoContext* shared() {
  static PangoContext* context = make_context(font_options());
  return context;
}

PangoContext* subpixel() {
  static PangoContext* context = make_context(subpixel_options());
  return context;
}

PangoContext* for_edges(bool subpixel_edges) { return subpixel_edges ? subpixel() : shared(); }

void prepare(cairo_t* cr, PangoContext* context) {
  cairo_set_font_options(cr, context == subpixel() ? subpixel_options() : font_options());
  // pango_cairo_update_context marks the context changed at every call, and every layout on it
  // then lays its text out again. Only a change of the drawing's linear transformation matters to
  // the context (its font options are its own), so it is updated only then.
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  const PangoMatrix* current = pango_context_get_matrix(context);
  const PangoMatrix same = current ? *current : PangoMatrix PANGO_MATRIX_INIT;
  if (m.xx == same.xx && m.yx == same.yx && m.xy == same.xy && m.yy == same.yy) return;
  pango_cairo_update_context(cr, context);
}

double drawing_scale(cairo_t* cr) {
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  return std::max(std::hypot(m.xx, m.yx), std::hypot(m.xy, m.yy));
}

}  // namespace zem::gui::text_context
