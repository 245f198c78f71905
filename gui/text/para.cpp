// para! objects (see para.h).
#include "gui/text/para.h"

#include "datatypes/block.h"
#include "datatypes/integer.h"
#include "datatypes/unset_none_logic.h"
#include "gui/face/facet_access.h"

namespace zem::gui::para {

// Sorts a face type into a family of the para table; the types in the last group break out of the
// switch and become Family::other, for which flags() returns 0.
Family family_of(FaceType type) {
  switch (type) {
    case FaceType::base:
    case FaceType::rich_text:
      return Family::layout;
    case FaceType::button:
    case FaceType::toggle:
    case FaceType::check:
    case FaceType::radio:
      return Family::button;
    case FaceType::field:
    case FaceType::area:
    case FaceType::text:
      return Family::field;
    case FaceType::unknown:
    case FaceType::window:
    case FaceType::screen:
    case FaceType::panel:
    case FaceType::text_list:
    case FaceType::drop_down:
    case FaceType::drop_list:
    case FaceType::progress:
    case FaceType::slider:
    case FaceType::scroller:
    case FaceType::calendar:
    case FaceType::group_box:
    case FaceType::tab_panel:
    case FaceType::camera:
      break;
  }
  return Family::other;
}

namespace {

// 0 left, 1 center, 2 right, -1 none (or any other value).
int horizontal(const Cell& para) {
  // A para that is not an object, such as none, reads as an empty cell, matches no word and gives
  // -1.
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
  // A face with no para object wraps, so it gets kWrap in the layout family and no no-wrap bit in
  // the field family.
  if (!para.is(TYPE_OBJECT)) return true;
  const Cell w = facet(para, ParaFacet::wrap);
  // Only none or a true logic wraps; false, or a value of any other type, turns wrapping off.
  return w.is(TYPE_NONE) || (w.is(TYPE_LOGIC) && w.logic_value());
}

}  // namespace

uint32_t layout_flags(bool base, const Cell& para) {
  const int h = horizontal(para), v = vertical(para);
  // With no alignment, a base face centres and middles its text while rich-text stays left and
  // top; e.g. para none on base gives kCenter|kMiddle|kWrap = 1+4+16 = 21.
  const uint32_t hb = h < 0 ? (base ? kCenter : 0) : h == 1 ? kCenter : h == 2 ? kRight : 0;
  const uint32_t vb = v < 0 ? (base ? kMiddle : 0) : v == 1 ? kMiddle : v == 2 ? kBottom : 0;
  return hb | vb | (wraps(para) ? kWrap : 0);
}

uint32_t flags(FaceType type, const Cell& para) {
  const int h = horizontal(para), v = vertical(para);
  switch (family_of(type)) {
    case Family::layout:
      return layout_flags(type == FaceType::base, para);
    case Family::button: {
      // Without an align, button and toggle centre while check and radio sit left; vertically, an
      // unset or middle value gives kButtonMiddle, both bits 0x400|0x800.
      const bool centred = type == FaceType::button || type == FaceType::toggle;
      const uint32_t hb = h < 0   ? (centred ? kButtonCenter : kButtonLeft)
                          : h == 1 ? kButtonCenter
                          : h == 2 ? kButtonRight
                                   : kButtonLeft;
      const uint32_t vb = v == 0 ? kButtonTop : v == 2 ? kButtonBottom : kButtonMiddle;
      return hb | vb;
    }
    case Family::field: {
      // Field bits default to left and top, so only center, right and middle set bits, and a
      // bottom v-align sets none; e.g. an area with align right and wrap? false gives 2|0xC0 =
      // 0xC2.
      const uint32_t hb = h == 1 ? kFieldCenter : h == 2 ? kFieldRight : 0;
      const uint32_t vb = v == 1 ? kFieldMiddle : 0;
      const uint32_t nowrap = wraps(para) ? 0 : type == FaceType::text ? kTextNoWrap : kFieldNoWrap;
      return hb | vb | nowrap;
    }
    case Family::other:
      break;
  }
  return 0;
}

uint32_t flags(const Cell& type_word, const Cell& para) { return flags(face_type(type_word), para); }

// Reads only the layout bits: center wins over right and middle over bottom, and no bit means
// left, top and no wrap.
Paragraph from_flags(uint32_t f) {
  Paragraph p;
  p.align = (f & kCenter) ? PANGO_ALIGN_CENTER : (f & kRight) ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT;
  p.valign = (f & kMiddle) ? VAlign::middle : (f & kBottom) ? VAlign::bottom : VAlign::top;
  p.wrap = (f & kWrap) != 0;
  return p;
}

void update(const Cell& face) {
  if (!face.is(TYPE_OBJECT)) return;
  // A rich-text face marks its layout stale by setting the last cell of its handles block to true;
  // handles that are empty or not a block are left alone.
  if (face_type_of(face) == FaceType::rich_text) {
    const Cell handles = facet(face, FaceFacet::handles);
    if (handles.is(TYPE_BLOCK) && block::length(handles) > 0)
      *block::cell_edit_at_index(handles, handles.head_index() + block::length(handles) - 1) = make_logic(true);
  }
  const Cell state = facet(face, FaceFacet::state);
  // The change mask is the state block's second cell; the para bit is ORed in as unsigned and
  // stored back as the same 32 bits.
  if (state.is(TYPE_BLOCK) && block::length(state) > 1) {
    Cell& bits = *block::cell_edit_at_index(state, state.head_index() + 1);
    if (bits.is(TYPE_INTEGER))
      bits = make_integer(static_cast<int32_t>(uint32_t(bits.int_value()) | change_bit(FaceFacet::para)));
  }
}

}  // namespace zem::gui::para
