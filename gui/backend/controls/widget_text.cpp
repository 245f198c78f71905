// Fonts and paras on native widgets, and the platform routines that change them (see
// widget_text.h).
#include "gui/backend/controls/widget_text.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "datatypes/native.h"
#include "datatypes/point.h"
#include "datatypes/registry.h"
#include "datatypes/unset_none_logic.h"
#include "gui/backend/capture.h"
#include "gui/backend/controls/controls.h"
#include "gui/backend/init.h"
#include "gui/backend/window/window.h"
#include "gui/backend/window/window_faces.h"
#include "gui/backend/window/window_slots.h"
#include "gui/face/facet_access.h"
#include "gui/text/para.h"
#include "gui/text/paragraphs.h"
#include "gui/text/text_layout.h"
#include "runtime/error.h"

namespace zem::gui::backend::widget_text {

std::string css_of(const font::FontSpec& spec) {
  const PangoFontDescription* d = spec.description.get();
  std::string family;
  for (const char* p = pango_font_description_get_family(d); p && *p; p++) {
    const auto c = static_cast<unsigned char>(*p);
    // A control character ends or breaks a CSS string: it goes as a hex escape.
    if (c < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\%X ", c);
      family += hex;
      continue;
    }
    if (*p == '"' || *p == '\\') family += '\\';
    family += *p;
  }
  char size[32];
  std::snprintf(size, sizeof size, "%gpt", spec.drawn_points());
  std::string css = "* { font-family: \"" + family + "\"; font-size: " + size + "; font-weight: ";
  css += std::to_string(int(pango_font_description_get_weight(d)));
  css += "; font-style: ";
  css += pango_font_description_get_style(d) == PANGO_STYLE_ITALIC ? "italic" : "normal";
  css += "; text-decoration: ";
  if (!spec.underline && !spec.strike) css += "none";
  // The theme takes one decoration line: both come as text attributes (decorate_text below).
  if (spec.underline) css += "underline";
  else if (spec.strike) css += "line-through";
  css += "; }";
  return css;
}

namespace {
constexpr const char* kCssKey = "zem-font-css";

// A text face's label sits in an event box, and text decorations are not inherited: the label
// takes the font's style too.
GtkWidget* boxed_label(GtkWidget* widget) {
  GtkWidget* child = GTK_IS_EVENT_BOX(widget) ? gtk_bin_get_child(GTK_BIN(widget)) : nullptr;
  return child != nullptr && GTK_IS_LABEL(child) ? child : nullptr;
}

// Underline and strike together reach the labels and entries of the widget as text attributes;
// any other style leaves them none, the CSS carrying the decoration.
void decorate_text(GtkWidget* widget, bool both) {
  PangoAttrList* attrs = nullptr;
  if (both) {
    attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
  }
  struct Walk {
    static void visit(GtkWidget* w, gpointer data) {
      auto* list = static_cast<PangoAttrList*>(data);
      if (GTK_IS_LABEL(w)) gtk_label_set_attributes(GTK_LABEL(w), list);
      else if (GTK_IS_ENTRY(w)) gtk_entry_set_attributes(GTK_ENTRY(w), list);
      if (GTK_IS_CONTAINER(w)) gtk_container_forall(GTK_CONTAINER(w), &Walk::visit, data);
    }
  };
  Walk::visit(widget, attrs);
  if (attrs) pango_attr_list_unref(attrs);
}
}  // namespace

void apply_font(GtkWidget* widget, const font::FontSpec& spec) {
  auto* provider = static_cast<GtkCssProvider*>(g_object_get_data(G_OBJECT(widget), kCssKey));
  if (provider == nullptr) {
    provider = gtk_css_provider_new();
    g_object_set_data_full(G_OBJECT(widget), kCssKey, provider, g_object_unref);
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    if (GtkWidget* label = boxed_label(widget))
      gtk_style_context_add_provider(gtk_widget_get_style_context(label), GTK_STYLE_PROVIDER(provider),
                                     GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  const std::string css = css_of(spec);
  gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
  decorate_text(widget, spec.underline && spec.strike);
  if (GTK_IS_LABEL(widget)) gtk_label_set_angle(GTK_LABEL(widget), spec.angle);
}

void set_font(GtkWidget* face_widget, const Cell& face) {
  GtkWidget* widget = controls::font_widget(face_widget);
  const Cell font = facet(face, FaceFacet::font);
  if (font::Font* f = font::attach(face, font)) {
    apply_font(widget, f->spec);
    return;
  }
  if (auto* provider = static_cast<GtkCssProvider*>(g_object_get_data(G_OBJECT(widget), kCssKey))) {
    gtk_style_context_remove_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(provider));
    if (GtkWidget* label = boxed_label(widget))
      gtk_style_context_remove_provider(gtk_widget_get_style_context(label), GTK_STYLE_PROVIDER(provider));
    g_object_set_data(G_OBJECT(widget), kCssKey, nullptr);
    decorate_text(widget, false);
  }
  if (GTK_IS_LABEL(widget)) gtk_label_set_angle(GTK_LABEL(widget), 0);
}

void apply_para(GtkWidget* widget, FaceType type, uint32_t f) {
  switch (para::family_of(type)) {
    case para::Family::button: {
      GtkWidget* child = GTK_IS_BIN(widget) ? gtk_bin_get_child(GTK_BIN(widget)) : nullptr;
      const uint32_t h = f & para::kButtonCenter, v = f & para::kButtonMiddle;
      const float x = h == para::kButtonCenter ? 0.5f : h == para::kButtonRight ? 1.0f : 0.0f;
      const float y = v == para::kButtonTop ? 0.0f : v == para::kButtonBottom ? 1.0f : 0.5f;
      // A button's image and label sit in a box that takes its place in the button.
      if (child != nullptr && GTK_IS_BOX(child)) {
        gtk_widget_set_halign(child, x == 0.5f ? GTK_ALIGN_CENTER : x == 1.0f ? GTK_ALIGN_END : GTK_ALIGN_START);
        gtk_widget_set_valign(child, y == 0.5f ? GTK_ALIGN_CENTER : y == 1.0f ? GTK_ALIGN_END : GTK_ALIGN_START);
        GList* items = gtk_container_get_children(GTK_CONTAINER(child));
        for (GList* l = items; l; l = l->next)
          if (GTK_IS_LABEL(l->data)) {
            child = GTK_WIDGET(l->data);
            gtk_label_set_justify(GTK_LABEL(child), x == 0.5f  ? GTK_JUSTIFY_CENTER
                                                    : x == 1.0f ? GTK_JUSTIFY_RIGHT
                                                                : GTK_JUSTIFY_LEFT);
          }
        g_list_free(items);
      }
      if (child == nullptr || !GTK_IS_LABEL(child)) return;
      gtk_widget_set_halign(child, GTK_ALIGN_FILL);
      gtk_label_set_xalign(GTK_LABEL(child), x);
      gtk_label_set_yalign(GTK_LABEL(child), y);
      return;
    }
    case para::Family::field: {
      // A text face's label sits in the event box that takes its input, an area's text view in
      // its scrolled window.
      if (GTK_IS_EVENT_BOX(widget) || GTK_IS_SCROLLED_WINDOW(widget)) widget = gtk_bin_get_child(GTK_BIN(widget));
      if (widget == nullptr) return;
      const uint32_t h = f & para::kFieldHorizontal;
      const float x = h == para::kFieldCenter ? 0.5f : h == para::kFieldRight ? 1.0f : 0.0f;
      if (GTK_IS_LABEL(widget)) {
        gtk_label_set_xalign(GTK_LABEL(widget), x);
        gtk_label_set_yalign(GTK_LABEL(widget), (f & para::kFieldMiddle) ? 0.5f : 0.0f);
        gtk_label_set_line_wrap(GTK_LABEL(widget), (f & para::kTextNoWrap) == 0);
      } else if (GTK_IS_ENTRY(widget)) {
        gtk_entry_set_alignment(GTK_ENTRY(widget), x);
      } else if (GTK_IS_TEXT_VIEW(widget)) {
        gtk_text_view_set_justification(GTK_TEXT_VIEW(widget), h == para::kFieldCenter  ? GTK_JUSTIFY_CENTER
                                                               : h == para::kFieldRight ? GTK_JUSTIFY_RIGHT
                                                                                        : GTK_JUSTIFY_LEFT);
        set_area_wrap(GTK_TEXT_VIEW(widget), (f & para::kFieldNoWrap) == 0);
      }
      return;
    }
    case para::Family::layout:
    case para::Family::other:
      return;
  }
}

namespace {

// A text view lays each of its lines out as one Pango layout, whose widths and places are 32-bit
// Pango units. A line past them (some two million pixels), wrapped, still made one line: Pango
// measures a run of one font whole before it breaks it. Such a line is given runs of a piece each
// (tags that change nothing drawn but end a run, after a space), which Pango breaks as it wraps.
// Unwrapped, the view cannot show it whole: it measures it some pixels wide (no scroll bar), draws
// it no further than Pango's units and places its caret off the view.

// Tags the lines of the view's text that may pass Pango's units.
void cut_runs(GtkTextView* view, const char* text) {
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(view);
  const uint32_t limit = paragraphs::line_limit(gtk_widget_get_pango_context(GTK_WIDGET(view)), nullptr);
  const uint32_t bytes = paragraphs::piece_bytes(limit);
  GtkTextTagTable* table = gtk_text_buffer_get_tag_table(buffer);
  GtkTextTag* tags[2] = {gtk_text_tag_table_lookup(table, "zem-run-a"), gtk_text_tag_table_lookup(table, "zem-run-b")};
  int line = 0;
  for (const paragraphs::Span& p : paragraphs::spans(text)) {
    const std::string_view own(text + p.start, p.length);
    if (paragraphs::in_pieces(own, limit)) {
      if (!tags[0]) {
        // Two spellings of the default: the runs differ, the glyphs do not.
        tags[0] = gtk_text_buffer_create_tag(buffer, "zem-run-a", "font-features", "liga 1", nullptr);
        tags[1] = gtk_text_buffer_create_tag(buffer, "zem-run-b", "font-features", "liga=1", nullptr);
      }
      int k = 0;
      for (uint32_t from = 0; from < own.size(); k++) {
        uint32_t cut = std::min<uint32_t>(own.size(), from + bytes);
        if (cut < own.size()) {
          uint32_t i = cut;
          while (i > from + bytes / 2 && own[i - 1] != ' ') i--;
          cut = i > from + bytes / 2 ? i : cut;
          while (cut > from + 1 && (static_cast<uint8_t>(own[cut]) & 0xC0) == 0x80) cut--;
        }
        GtkTextIter a, b;
        gtk_text_buffer_get_iter_at_line_index(buffer, &a, line, static_cast<int>(from));
        gtk_text_buffer_get_iter_at_line_index(buffer, &b, line, static_cast<int>(cut));
        gtk_text_buffer_apply_tag(buffer, tags[k % 2], &a, &b);
        from = cut;
      }
    }
    line++;
  }
}

}  // namespace

void set_area_wrap(GtkTextView* view, bool wrap) {
  if (!wrap) {
    gtk_text_view_set_wrap_mode(view, GTK_WRAP_NONE);
    return;
  }
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(view);
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  char* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
  const bool long_word = text_layout::has_long_word(text);
  cut_runs(view, text);
  g_free(text);
  gtk_text_view_set_wrap_mode(view, long_word ? GTK_WRAP_CHAR : GTK_WRAP_WORD_CHAR);
}

void rewrap_area(GtkTextView* view) {
  if (gtk_text_view_get_wrap_mode(view) != GTK_WRAP_NONE) set_area_wrap(view, true);
}

namespace {

Cell routine_result;

}  // namespace

const Cell* size_text_routine(Cell* args, uint32_t) {
  const Cell face = args[0];
  Cell text = args[1];
  if (text.is(TYPE_NONE)) {
    text = facet(face, FaceFacet::text);
  } else if (!text.is(TYPE_STRING)) {
    Cell type = datatype_cell(text.type());
    fire(Err::script_invalid_type, &type);
  }
  if (!text.is(TYPE_STRING)) return &shared_cells.none;
  // A native control measures with its own font (the theme's unless the face has one), restyled
  // for the facets changed since GTK's last frame; one not made yet as it will draw.
  GtkWidget* widget = face_handle(face);
  if (widget) capture::restyle_now(widget);
  int width = 0, height = 0;
  const std::string utf8 = window::faces::utf8_of(text);
  if (controls::text_size(widget, utf8, &width, &height) ||
      controls::face_text_size(face, utf8, &width, &height)) {
    routine_result = point::make2(init::px_to_dip(static_cast<float>(width)), init::px_to_dip(static_cast<float>(height)));
    return &routine_result;
  }
  routine_result = text_layout::text_size(face, text);
  return &routine_result;
}

const Cell* update_font_routine(Cell* args, uint32_t) {
  font::update_font(args[0], args[1].int_value());
  return &shared_cells.none;
}

const Cell* update_para_routine(Cell* args, uint32_t) {
  para::update(args[0]);
  return &shared_cells.none;
}

}  // namespace zem::gui::backend::widget_text
