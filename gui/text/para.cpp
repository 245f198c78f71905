// para! objects (see para.h).
#include "gui/text/para.h"

#include "datatypes/block.h"
#include "datatypes/integer.h"
#include "datatypes/unset_none_logic.h"
#include "gui/face/facet_access.h"

namespace zem::gui::para {

Family family_of(const Cell& type) {
  for (const char* t : {"base", "rich-text"})
    if (is_word(type, t)) return Family::layout;
  for (const char* t : {"button", "toggle", "check", "radio"})
    if (is_word(type, t)) return Family::button;
  for (const char* t : {"field", "area", "text"})
    if (is_word(type, t)) return Family::field;
  return Family::other;
}

namespace {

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

}  // namespace zem::gui::para
