// para! objects: the alignment and wrapping flags of a face by its type, their meaning for text
// layouts (Pango has no vertical alignment: the layout keeps its own vertical offset), for native
// widgets, and para changes.
#pragma once

#include <pango/pango.h>

#include <cstdint>

#include "runtime/cell.h"

typedef struct _GtkWidget GtkWidget;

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

// `gui/update-para`: a para change reaches the face: its widget takes the flags of its type, a
// rich-text face's layout becomes stale, and bit 0x40000 is set in its change mask.
void update(const Cell& face);

// Native widgets by face type: labels (also a button's child label), entries and text views.
void apply_to_widget(GtkWidget* widget, const Cell& type, uint32_t flags);

}  // namespace zem::gui::para
