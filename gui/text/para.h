// para! objects: the alignment and wrapping flags of a face by its type, their meaning for text
// layouts (Pango has no vertical alignment: the layout keeps its own vertical offset), for native
// widgets, and para changes.
#pragma once

#include <pango/pango.h>

#include <cstdint>

#include "gui/face/face_type.h"
#include "runtime/cell.h"

namespace zem::gui::para {

// The three families of the para table: faces laid out by the text module, buttons, and text
// fields. Each has bits of its own.
enum class Family : uint8_t { layout, button, field, other };
Family family_of(FaceType type);

// The layout family (`base` and `rich-text` faces; windows and panels place their text as a base
// face does): text layouts read these.
constexpr uint32_t kCenter = 1;
constexpr uint32_t kRight = 2;
constexpr uint32_t kMiddle = 4;
constexpr uint32_t kBottom = 8;
constexpr uint32_t kWrap = 16;

// The button family (`button`, `toggle`, `check`, `radio`): a horizontal and a vertical position of
// two bits each, both bits set for the centre.
constexpr uint32_t kButtonLeft = 0x100;
constexpr uint32_t kButtonRight = 0x200;
constexpr uint32_t kButtonCenter = kButtonLeft | kButtonRight;
constexpr uint32_t kButtonTop = 0x400;
constexpr uint32_t kButtonBottom = 0x800;
constexpr uint32_t kButtonMiddle = kButtonTop | kButtonBottom;

// The field family (`field`, `area`, `text`): left and top unless a bit says otherwise.
constexpr uint32_t kFieldCenter = 1;
constexpr uint32_t kFieldRight = 2;
constexpr uint32_t kFieldHorizontal = kFieldCenter | kFieldRight;
constexpr uint32_t kFieldMiddle = 0x200;
constexpr uint32_t kFieldNoWrap = 0xC0;  // field and area: the text scrolls sideways
constexpr uint32_t kTextNoWrap = 0x4000;  // text: the label keeps to one line

// `gui/para-styles`: the flags of a face type with a para (a para! or none); the type as a word or
// as make-view resolved it.
uint32_t flags(FaceType type, const Cell& para);
uint32_t flags(const Cell& type_word, const Cell& para);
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

// A para change reaches the face's text: a rich-text face's layout becomes stale, and the para's
// bit is set in its change mask (the widget takes the flags in the back end: widget_text.h).
void update(const Cell& face);

}  // namespace zem::gui::para
