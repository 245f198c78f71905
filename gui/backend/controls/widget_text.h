// Fonts and paras on native widgets: a font as CSS through one provider per widget, a label's
// angle, the alignment and wrapping of labels, entries and text views by face type; and the
// platform routines that change a face's text look: `size-text`, `update-font`, `update-para`.
#pragma once

#include <cstdint>
#include <string>

#include "gui/face/face_type.h"
#include "gui/text/font.h"
#include "runtime/cell.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkTextView GtkTextView;

namespace zem::gui::backend::widget_text {

// The font as CSS, and on the widget through its provider (made on first use, replaced text
// afterwards), with a label's angle.
std::string css_of(const font::FontSpec& spec);
void apply_font(GtkWidget* widget, const font::FontSpec& spec);
// `gui/set-font`: the face's font! on its widget (made on first use, the face linked to it), or,
// for a face without one, the theme's font again.
void set_font(GtkWidget* widget, const Cell& face);

// Native widgets by face type: labels (also a button's child label), entries and text views.
void apply_para(GtkWidget* widget, FaceType type, uint32_t flags);
// An area wraps at words, or at any character where a word is too long for Pango to break at once
// (text_layout::kLongestWord); rewrap_area picks again for new text, unless the area does not wrap.
void set_area_wrap(GtkTextView* view, bool wrap);
void rewrap_area(GtkTextView* view);

// The platform routines. `size-text` [face [object!] value]: the size of a string (none: the face's
// text) in the face's font, a native control's measured by the control. `update-font` [font
// [object!] flags [integer!]] and `update-para` [face [object!] flags [integer!]], which marks the
// para changed (para::update): the face's next update applies it as it applies a new para.
const Cell* size_text_routine(Cell* args, uint32_t count);
const Cell* update_font_routine(Cell* args, uint32_t count);
const Cell* update_para_routine(Cell* args, uint32_t count);

}  // namespace zem::gui::backend::widget_text
