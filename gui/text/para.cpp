// para! objects (see para.h).
#include "gui/text/para.h"

#include <gtk/gtk.h>

#include "datatypes/block.h"
#include "datatypes/integer.h"
#include "datatypes/unset_none_logic.h"
#include "gui/face/facet_access.h"
#include "gui/backend/window/window_slots.h"

namespace zem::gui::para {

namespace {

enum class Family : uint8_t { layout, button, field, other };

Family family_of(const Cell& type) {
  for (const char* t : {"base", "rich-text"})
    if (is_word(type, t)) return Family::layout;
  for (const char* t : {"button", "toggle", "check", "radio"})
    if (is_word(type, t)) return Family::button;
  for (const char* t : {"field", "area", "text"})
    if (is_word(type, t)) return Family::field;
  return Family::other;
}

// 0 left, 1 center, 2 right, -1 none (or any other value).
int horizontal(const Cell& para) {
  const Cell a = para.is(TYPE_OBJECT) ? facet(para, ParaFacet::align) : Cell{};
  return is_word(a, "left") ? 0 : is_word(a, "center") ? 1 : is_word(a, "right") ? 2 : -1;
}
// 0 top, 1 middle, 2 bottom, -1 none.
int vertical(const Cell& para) {
  const Cell v = para.is(TYPE_OBJECT) ? facet(para, ParaFacet::v_align) : Cell{};
  return is_word(v, "top") ? 0 : is_word(v, "middle") ? 1 : is_word(v, "bottom") ? 2 : -1;
}
// `wrap?` none or true means wrapping; a face without a para wraps too.
bool wraps(const Cell& para) {
  if (!para.is(TYPE_OBJECT)) return true;
  const Cell w = facet(para, ParaFacet::wrap);
  return w.is(TYPE_NONE) || (w.is(TYPE_LOGIC) && w.logic_value());
}

}  // namespace

uint32_t layout_flags(bool base, const Cell& para) {
  const int h = horizontal(para), v = vertical(para);
  const uint32_t hb = h < 0 ? (base ? kCenter : 0) : h == 1 ? kCenter : h == 2 ? kRight : 0;
  const uint32_t vb = v < 0 ? (base ? kMiddle : 0) : v == 1 ? kMiddle : v == 2 ? kBottom : 0;
  return hb | vb | (wraps(para) ? kWrap : 0);
}

uint32_t flags(const Cell& type, const Cell& para) {
  const int h = horizontal(para), v = vertical(para);
  switch (family_of(type)) {
    case Family::layout:
      return layout_flags(is_word(type, "base"), para);
    case Family::button: {
      const bool centred = is_word(type, "button") || is_word(type, "toggle");
      const uint32_t hb = h < 0 ? (centred ? 0x300 : 0x100) : h == 1 ? 0x300 : h == 2 ? 0x200 : 0x100;
      const uint32_t vb = v == 0 ? 0x400 : v == 2 ? 0x800 : 0xC00;
      return hb | vb;
    }
    case Family::field: {
      const uint32_t hb = h == 1 ? 1 : h == 2 ? 2 : 0;
      const uint32_t vb = v == 1 ? 0x200 : 0;
      const uint32_t nowrap = wraps(para) ? 0 : is_word(type, "text") ? 0x4000 : 0xC0;
      return hb | vb | nowrap;
    }
    case Family::other:
      break;
  }
  return 0;
}

Paragraph from_flags(uint32_t f) {
  Paragraph p;
  p.align = (f & kCenter) ? PANGO_ALIGN_CENTER : (f & kRight) ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT;
  p.valign = (f & kMiddle) ? VAlign::middle : (f & kBottom) ? VAlign::bottom : VAlign::top;
  p.wrap = (f & kWrap) != 0;
  return p;
}

void update(const Cell& face) {
  if (!face.is(TYPE_OBJECT)) return;
  const Cell type = facet(face, FaceFacet::type);
  if (GtkWidget* widget = backend::face_handle(face)) apply_to_widget(widget, type, flags(type, facet(face, FaceFacet::para)));
  if (is_word(type, "rich-text")) {
    const Cell handles = facet(face, FaceFacet::handles);
    if (handles.is(TYPE_BLOCK) && block::length(handles) > 0)
      *block::cell_edit_at_index(handles, handles.head_index() + block::length(handles) - 1) = make_logic(true);
  }
  const Cell state = facet(face, FaceFacet::state);
  if (state.is(TYPE_BLOCK) && block::length(state) > 1) {
    Cell& bits = *block::cell_edit_at_index(state, state.head_index() + 1);
    if (bits.is(TYPE_INTEGER))
      bits = make_integer(static_cast<int32_t>(uint32_t(bits.int_value()) | change_bit(FaceFacet::para)));
  }
}

void apply_to_widget(GtkWidget* widget, const Cell& type, uint32_t f) {
  switch (family_of(type)) {
    case Family::button: {
      GtkWidget* child = GTK_IS_BIN(widget) ? gtk_bin_get_child(GTK_BIN(widget)) : nullptr;
      const uint32_t h = f & 0x300, v = f & 0xC00;
      const float x = h == 0x300 ? 0.5f : h == 0x200 ? 1.0f : 0.0f, y = v == 0x400 ? 0.0f : v == 0x800 ? 1.0f : 0.5f;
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
    case Family::field: {
      // A text face's label sits in the event box that takes its input, an area's text view in
      // its scrolled window.
      if (GTK_IS_EVENT_BOX(widget) || GTK_IS_SCROLLED_WINDOW(widget)) widget = gtk_bin_get_child(GTK_BIN(widget));
      if (widget == nullptr) return;
      const float x = (f & 3) == 1 ? 0.5f : (f & 3) == 2 ? 1.0f : 0.0f;
      if (GTK_IS_LABEL(widget)) {
        gtk_label_set_xalign(GTK_LABEL(widget), x);
        gtk_label_set_yalign(GTK_LABEL(widget), (f & 0x200) ? 0.5f : 0.0f);
        gtk_label_set_line_wrap(GTK_LABEL(widget), (f & 0x4000) == 0);
      } else if (GTK_IS_ENTRY(widget)) {
        gtk_entry_set_alignment(GTK_ENTRY(widget), x);
      } else if (GTK_IS_TEXT_VIEW(widget)) {
        gtk_text_view_set_justification(GTK_TEXT_VIEW(widget), (f & 3) == 1   ? GTK_JUSTIFY_CENTER
                                                               : (f & 3) == 2 ? GTK_JUSTIFY_RIGHT
                                                                              : GTK_JUSTIFY_LEFT);
        gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(widget), (f & 0xC0) ? GTK_WRAP_NONE : GTK_WRAP_WORD_CHAR);
      }
      return;
    }
    case Family::layout:
    case Family::other:
      return;
  }
}

}  // namespace zem::gui::para
