// font! objects as Pango font descriptions: the three-cell state block of a font (cells 1 and 3 the
// font, one description serving both since all text is laid out at 96 DPI; cell 2 the text format),
// fonts made from facets or from the system font, and font changes.
#pragma once

#include <pango/pango.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "gui/face/font_resources.h"
#include "runtime/cell.h"

namespace zem::gui::font {

// FreeType scales a face to at most 65,535 pixels; past that Pango draws nothing and complains.
constexpr double kFreeTypePixels = 65535;
// No window shows a glyph taller than 32,767 pixels anyway: a font's size stops there.
constexpr double kLargestPixels = 32767;

// Family names are cut to this many characters.
constexpr uint32_t kMaxFamilyChars = 31;

// How a font's glyph edges are smoothed: `anti-alias?` true gives gray, the word ClearType subpixel,
// anything else the text context's own setting.
enum class Smoothing : uint8_t { standard, gray, subpixel };

struct DescriptionFree {
  void operator()(PangoFontDescription* d) const { pango_font_description_free(d); }
};
using Description = std::unique_ptr<PangoFontDescription, DescriptionFree>;

// What a font! says about drawn text.
struct FontSpec {
  Description description;  // family, absolute size in Pango units at 96 DPI, weight, style
  bool underline = false;
  bool strike = false;
  int32_t angle = 0;  // degrees, counter-clockwise
  Smoothing smoothing = Smoothing::standard;
  double points = 0;  // the size in points the description was made from

  FontSpec copy() const;
  // The size in points a glyph is drawn at: `points`, stopped at kLargestPixels.
  double drawn_points() const { return std::min(points, kLargestPixels * 72 / 96); }
};

// State cells 1 and 3.
struct Font final : HeldObject {
  FontSpec spec;
};
// State cell 2: the font's description with the settings of a layout.
struct TextFormat final : HeldObject {
  FontSpec spec;
};

// `system/view/fonts/system` and `system/view/fonts/size`, or GTK's own default ("Sans", 10) while
// they are unset.
std::string system_family();
int32_t system_points();

// True for a font! object (one with every font facet).
bool is_font_object(const Cell& value);

// `gui/make-font`: a description from the facets of a font! (none or a non-font: the system font).
// The family is cut to kMaxFamilyChars characters; a size that is not an integer above 0 takes the
// system size.
FontSpec make_spec(const Cell& font);

// `gui/font-handle`: the font of a font! object, made on first use and kept in its state block.
// Null for a value that is not a font!.
Font* font_of(const Cell& font);
// `d2d/make-text-format`: the text format kept in state cell 2, made on first use. Null for a
// value that is not a font!.
TextFormat* format_of(const Cell& font);
// `gui/attach-font`: the font, with the face linked into the font's `parent` block.
Font* attach(const Cell& face, const Cell& font);
// `gui/free-font`: releases the format and the font now and sets the state to none.
void free_font(const Cell& font);
// `gui/update-font`: a change of name, size, style, angle or anti-alias? (field indexes 0-3 and 5)
// makes the font again; other changes (colour, shadow) keep it.
void update_font(const Cell& font, int32_t field);

// Starts reading fontconfig's configuration and font caches on a thread of its own, once, so that
// the reading overlaps the rest of start-up; the first load_aliases waits for it. Needs nothing of
// the runtime.
void read_configuration_early();
// Loads the alias file (the system's font names onto the installed DejaVu families) into the
// process's fontconfig configuration, once; the text context runs it before its font map exists.
void load_aliases();
// The alias file's text as built into the program.
const char* alias_file_text();

}  // namespace zem::gui::font
