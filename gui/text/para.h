// para! objects: the alignment and wrapping flags of a face by its type, their meaning for text
// layouts (Pango has no vertical alignment: the layout keeps its own vertical offset), for native
// widgets, and para changes.
#pragma once

#include <pango/pango.h>

#include <cstdint>

#include "runtime/cell.h"

namespace zem::gui::para {

// Flag bits of `base` and `rich-text` faces, which text layouts read.
constexpr uint32_t kCenter = 1;
constexpr uint32_t kRight = 2;
constexpr uint32_t kMiddle = 4;
constexpr uint32_t kBottom = 8;
constexpr uint32_t kWrap = 16;

// The style bits a para change replaces, by face type (see update).
constexpr uint32_t kLayoutKeepMask = 0xFFFFFFD0;
constexpr uint32_t kButtonKeepMask = 0xFFFFF0FF;
constexpr uint32_t kFieldKeepMask = 0xFFFFBF3C;

// The three families of the para table: faces laid out by the text module, buttons, and text
// fields.
enum class Family : uint8_t { layout, button, field, other };
Family family_of(const Cell& type);

// `gui/para-styles`: the flags of a face type (a word) with a para (a para! or none).
uint32_t flags(const Cell& type, const Cell& para);
// The flags of a `base` face (base) or a `rich-text` face with that para.
uint32_t layout_flags(bool base, const Cell& para);

enum class VAlign : uint8_t { top, middle, bottom };

// What `d2d/set-text-para` takes from the layout flags.
struct Paragraph {
  PangoAlignment align = PANGO_ALIGN_LEFT;
  VAlign valign = VAlign::top;
  bool wrap = false;
};
Paragraph from_flags(uint32_t flags);

// A para change reaches the face's text: a rich-text face's layout becomes stale, and bit 0x40000
// is set in its change mask (the widget takes the flags in the back end: widget_text.h).
void update(const Cell& face);

}  // namespace zem::gui::para
