// Laid-out texts kept for reuse. Shaping a text is most of what drawing it costs, and the console
// lays out again every line it paints, in one box: a box that is laid out anew hands its layout to
// the cache under what it was built from, and a box asked for a text and format the cache holds
// takes that layout back instead of shaping the text again. Texts with styles are not kept.
//
// The cache holds the most recently used layouts, up to a bound, and apart from them the latest
// layout of a text longer than that bound allows. GUI thread only.
#pragma once

#include <memory>

#include "gui/text/text_layout.h"

namespace zem::gui::text_layout {

// What a layout is built from: the text and every setting of its format.
struct LayoutKey {
  std::string text;  // UTF-8
  PangoFontDescription* font = nullptr;  // null without one
  bool owns_font = false;                 // a key the cache or a box keeps holds its own copy
  uint32_t para_flags = 0;
  Extent extent;
  double tab_stop = 0, line_spacing = 0;
  bool has_color = false, underline = false, strike = false, subpixel = false;
  Rgba color;
  int32_t angle = 0;
  size_t hash = 0;

  LayoutKey() = default;
  LayoutKey(const LayoutKey&) = delete;
  LayoutKey& operator=(const LayoutKey&) = delete;
  ~LayoutKey();
  bool operator==(const LayoutKey& o) const;
  // Every setting but the text is the same.
  bool same_settings(const LayoutKey& o) const;
  // Takes a copy of the font description, which its font may free before the key goes.
  void own_font();
};

// The key of a text (a string value; anything else is the empty text) in a format, for a lookup:
// it points at the format's font description.
std::unique_ptr<LayoutKey> key_of(const Cell& text, const Format& format);

// Moves a keyed box's layout and key into the cache; the box is left empty and without a key.
void stash(TextBox& box);
// Moves the layout cached under the key into the box with the cache's own key, the box's former
// layout and key dropped; false when the cache holds none.
bool take(const LayoutKey& key, TextBox& box);

// Layouts the cache holds (tests).
size_t cached_count();


}  // namespace zem::gui::text_layout
