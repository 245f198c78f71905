// font! objects as Pango fonts, the alias file, para flags and the format settings of a layout
// (alignment, tab stop, line spacing, angle), measured and drawn without a display.
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <fstream>

#include "datatypes/handle.h"
#include "datatypes/image.h"
#include "datatypes/unset_none_logic.h"
#include "gui/draw/draw.h"
#include "gui/text/font.h"
#include "gui/text/para.h"
#include "gui/text/text_context.h"
#include "services/image/image_store.h"
#include "tests/unit/gui_text_fixture.h"

namespace zem::test {
namespace {

namespace font = gui::font;
using gui::text_layout::TextBox;

class Fonts : public TextTest {
 protected:
  void TearDown() override { eval("system/view: none"); }
  static std::string family(const font::FontSpec& s) { return pango_font_description_get_family(s.description.get()); }
  static double points(const font::FontSpec& s) {
    EXPECT_TRUE(pango_font_description_get_size_is_absolute(s.description.get()));
    return pango_font_description_get_size(s.description.get()) / double(PANGO_SCALE) * 72.0 / 96.0;
  }
};

TEST_F(Fonts, FacetsMakeTheDescription) {
  const std::string forty = "\"" + std::string(20, 'a') + "\xC3\xA9\xC3\xA9" + std::string(18, 'b') + "\"";
  const struct {
    std::map<std::string, std::string> facets;
    const char* family;
    double points;
    PangoWeight weight;
    PangoStyle style;
  } rows[] = {
      {{{"name", "\"DejaVu Serif\""}, {"size", "12"}}, "DejaVu Serif", 12, PANGO_WEIGHT_NORMAL, PANGO_STYLE_NORMAL},
      {{{"size", "0"}}, "Sans", 10, PANGO_WEIGHT_NORMAL, PANGO_STYLE_NORMAL},
      {{{"size", "none"}, {"style", "'bold"}}, "Sans", 10, PANGO_WEIGHT_BOLD, PANGO_STYLE_NORMAL},
      {{{"size", "-3"}, {"style", "[italic bold underline]"}}, "Sans", 10, PANGO_WEIGHT_BOLD, PANGO_STYLE_ITALIC},
      // 40 characters (two of them two bytes long) keep their first 31
      {{{"name", forty}, {"size", "9"}}, "aaaaaaaaaaaaaaaaaaaa\xC3\xA9\xC3\xA9" "bbbbbbbbb", 9, PANGO_WEIGHT_NORMAL,
       PANGO_STYLE_NORMAL},
  };
  for (const auto& row : rows) {
    const font::FontSpec s = font::make_spec(eval(font_source(row.facets)));
    SCOPED_TRACE(family(s));
    EXPECT_EQ(family(s), row.family);
    EXPECT_NEAR(points(s), row.points, 1e-3);
    EXPECT_EQ(pango_font_description_get_weight(s.description.get()), row.weight);
    EXPECT_EQ(pango_font_description_get_style(s.description.get()), row.style);
  }
  // Without a font, or with size 0, the system font of system/view/fonts.
  eval("system/view: make object! [fonts: make object! [system: \"DejaVu Serif\" size: 14]]");
  const font::FontSpec sys = font::make_spec(eval("none"));
  EXPECT_EQ(family(sys), "DejaVu Serif");
  EXPECT_NEAR(points(sys), 14, 1e-3);
  EXPECT_NEAR(points(font::make_spec(eval(font_source({{"size", "0"}})))), 14, 1e-3);
  // Decorations, angle and smoothing.
  const font::FontSpec d = font::make_spec(
      eval(font_source({{"style", "[underline strike]"}, {"angle", "90"}, {"anti-alias?", "'ClearType"}})));
  EXPECT_TRUE(d.underline && d.strike);
  EXPECT_EQ(d.angle, 90);
  EXPECT_EQ(d.smoothing, font::Smoothing::subpixel);
  EXPECT_EQ(font::make_spec(eval(font_source({{"anti-alias?", "true"}}))).smoothing, font::Smoothing::gray);
}

TEST_F(Fonts, OnlyChangesOfTheFontItselfMakeANewOne) {
  eval("fnt: " + font_source({{"name", "\"DejaVu Sans\""}, {"size", "11"}}));
  font::Font* first = font::font_of(global("fnt"));
  ASSERT_NE(first, nullptr);
  const PangoFontDescription* description = first->spec.description.get();
  EXPECT_EQ(mold_of("reduce [length? fnt/state same? fnt/state/1 fnt/state/3]"), "[3 true]");
  // colour (4) and shadow (6) keep the font
  for (const char* change : {"fnt/color: 255.0.0 update-font fnt 4", "fnt/shadow: 2x2 update-font fnt 6"}) {
    eval(change);
    EXPECT_EQ(font::font_of(global("fnt")), first) << change;
    EXPECT_EQ(font::font_of(global("fnt"))->spec.description.get(), description) << change;
  }
  const Cell old_handle = eval("fnt/state/1");
  eval("fnt/size: 20 update-font fnt 1");
  font::Font* second = font::font_of(global("fnt"));
  EXPECT_EQ(second->spec.points, 20);
  EXPECT_EQ(handle::resolve(old_handle.handle_index()), 0u);  // the old font was released
  EXPECT_EQ(mold_of("same? fnt/state/1 fnt/state/3"), "true");
  // Freeing leaves none; the next use makes it again.
  font::free_font(global("fnt"));
  EXPECT_EQ(mold_of("fnt/state"), "none");
  EXPECT_NE(font::font_of(global("fnt")), nullptr);
}

TEST_F(Fonts, AttachingLinksTheFaceOnce) {
  face("f", {{"type", "'text"}});
  eval("fnt: " + font_source({}));
  font::attach(global("f"), global("fnt"));
  font::attach(global("f"), global("fnt"));
  EXPECT_EQ(mold_of("reduce [length? fnt/parent same? fnt/parent/1 f]"), "[1 true]");
}

// The system's font names resolve to DejaVu through the alias file, for fontconfig's own tools
// and in the program.
TEST_F(Fonts, AliasFileMapsTheSystemsFontNames) {
  const std::string dir = scratch_folder();
  {
    std::ofstream(dir + "/aliases.conf") << font::alias_file_text();
    std::ofstream(dir + "/fonts.conf") << "<?xml version=\"1.0\"?><fontconfig><include>/etc/fonts/fonts.conf</include>"
                                       << "<include>" << dir << "/aliases.conf</include></fontconfig>";
  }
  const struct {
    const char* name;
    const char* family;
  } rows[] = {{"Consolas", "DejaVu Sans Mono"}, {"Courier New", "DejaVu Sans Mono"}, {"Segoe UI", "DejaVu Sans"},
              {"Tahoma", "DejaVu Sans"},        {"Times New Roman", "DejaVu Serif"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(run("FONTCONFIG_FILE=" + dir + "/fonts.conf fc-match -f '%{family[0]}' '" + row.name + "'"), row.family);
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, row.name);
    PangoFont* f = pango_font_map_load_font(pango_cairo_font_map_get_default(), gui::text_context::shared(), d);
    PangoFontDescription* got = pango_font_describe(f);
    EXPECT_STREQ(pango_font_description_get_family(got), row.family);
    pango_font_description_free(got);
    pango_font_description_free(d);
    g_object_unref(f);
  }
}

TEST_F(Fonts, ParaFlagsByFaceType) {
  const std::string center = para_source({{"align", "'center"}, {"v-align", "'bottom"}, {"wrap?", "true"}});
  const std::string right = para_source({{"align", "'right"}, {"v-align", "'middle"}});
  const struct {
    const char* type;
    std::string para;
    uint32_t flags;
  } rows[] = {
      {"base", "none", 1 | 4 | 16},      {"rich-text", "none", 16},      {"base", center, 1 | 8 | 16},
      {"rich-text", right, 2 | 4},       {"button", "none", 0x300 | 0xC00}, {"check", "none", 0x100 | 0xC00},
      {"toggle", right, 0x200 | 0xC00},  {"radio", center, 0x300 | 0x800}, {"field", "none", 0},
      {"text", right, 2 | 0x200 | 0x4000}, {"area", right, 2 | 0x200 | 0xC0}, {"area", center, 1},
      {"slider", center, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.type) + " " + row.para);
    eval("p: " + row.para);
    EXPECT_EQ(gui::para::flags(eval("'" + std::string(row.type)), global("p")), row.flags);
  }
}

// The ink box of a full block, which fills the line from ascent to descent, drawn in a 200x100 face.
struct Ink {
  int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
};
Ink ink_of(const std::string& face_name) {
  std::unique_ptr<TextBox> scratch;
  TextBox* box = gui::text_layout::layout_face(TextTest::global(face_name), make_none(), scratch);
  Canvas c(240, 140);
  gui::text_layout::draw(c.cr, *box, 0, 0);
  Ink ink;
  for (int y = 0; y < c.height(); y++)
    for (int x = 0; x < c.width(); x++)
      if (c.at(x, y)[0] < 128) {
        ink.left = std::min(ink.left, x), ink.right = std::max(ink.right, x + 1);
        ink.top = std::min(ink.top, y), ink.bottom = std::max(ink.bottom, y + 1);
      }
  return ink;
}

TEST_F(Fonts, ParaPlacesTheTextInTheFace) {
  face("f", {{"type", "'base"}, {"text", "\"\xE2\x96\x88\xE2\x96\x88\""}, {"size", "200x100"}});
  Ink base = ink_of("f");
  EXPECT_NEAR(base.left, 200 - base.right, 1);
  EXPECT_NEAR(base.top, 100 - base.bottom, 1);
  face("f", {{"type", "'rich-text"}, {"text", "\"\xE2\x96\x88\xE2\x96\x88\""}, {"size", "200x100"}});
  Ink rich = ink_of("f");
  EXPECT_LE(rich.left, 1);
  EXPECT_LE(rich.top, 1);
  // Unwrapped text in a box of known width is aligned in it; wrapped text is aligned by Pango.
  for (const char* wrap : {"false", "true"}) {
    face("f", {{"text", "\"\xE2\x96\x88\xE2\x96\x88\""}, {"size", "200x100"},
               {"para", para_source({{"align", "'right"}, {"v-align", "'bottom"}, {"wrap?", wrap}})}});
    Ink r = ink_of("f");
    EXPECT_NEAR(r.right, 200, 1) << wrap;
    EXPECT_NEAR(r.bottom, 100, 1) << wrap;
  }
}

TEST_F(Fonts, TabStopsLineSpacingAndAngle) {
  const std::string font = font_source({{"name", "\"DejaVu Sans\""}, {"size", "12"}});
  face("f", {{"text", "\"a^-b^-c\""}, {"font", font}, {"tabs", "50"}});
  EXPECT_EQ(mold_of("text-box-metrics f 3 0"), "(50, 0)");
  EXPECT_EQ(mold_of("text-box-metrics f 5 0"), "(100, 0)");
  face("f", {{"text", "\"a^-b\""}, {"font", font}, {"tabs", "37.5"}});
  EXPECT_EQ(mold_of("text-box-metrics f 3 0"), "(37.5, 0)");

  face("f", {{"text", "\"a^/b\""}, {"font", font}});
  const double natural = eval("text-box-metrics f 1 2").float_value();
  face("f", {{"text", "\"a^/b\""}, {"font", font}, {"line-spacing", "30"}});
  EXPECT_EQ(mold_of("text-box-metrics f 1 2"), "30.0");
  EXPECT_EQ(eval("text-box-metrics f 0 3").point_y(), 60);
  EXPECT_EQ(mold_of("text-box-metrics f 3 0"), "(0, 30)");
  face("f", {{"text", "\"a^/b\""}, {"font", font}, {"line-spacing", "2"}});
  EXPECT_EQ(eval("text-box-metrics f 1 2").float_value(), natural);

  // A font's angle turns drawn text about its origin, counter-clockwise.
  face("f", {{"text", "\"\xE2\x96\x88\xE2\x96\x88\xE2\x96\x88\xE2\x96\x88\""},
             {"font", font_source({{"size", "12"}, {"angle", "90"}})}});
  std::unique_ptr<TextBox> scratch;
  TextBox* box = gui::text_layout::layout_face(global("f"), make_none(), scratch);
  Canvas c(100, 100);
  gui::text_layout::draw(c.cr, *box, 50, 90);
  Ink ink;
  for (int y = 0; y < 100; y++)
    for (int x = 0; x < 100; x++)
      if (c.at(x, y)[0] < 128) {
        ink.left = std::min(ink.left, x), ink.right = std::max(ink.right, x + 1);
        ink.top = std::min(ink.top, y), ink.bottom = std::max(ink.bottom, y + 1);
      }
  EXPECT_GT(ink.bottom - ink.top, 2 * (ink.right - ink.left));
  EXPECT_NEAR(ink.bottom, 90, 1);
  EXPECT_GE(ink.left, 50);
}

// A line spacing sets every line's height and keeps the baseline where the font has it: the glyphs
// of the first line stay where they are without it, and each next line comes that much lower. A
// spacing below the font's own height changes nothing.
TEST_F(Fonts, LineSpacingKeepsTheBaseline) {
  // The tops of the runs of rows that hold ink.
  const auto ink_tops = [](const std::string& spacing) {
    face("f", {{"text", "\"I^/I^/I\""}, {"font", font_source({{"name", "\"DejaVu Sans\""}, {"size", "12"}})},
               {"size", "100x150"}, {"line-spacing", spacing}});
    std::unique_ptr<TextBox> scratch;
    TextBox* box = gui::text_layout::layout_face(global("f"), make_none(), scratch);
    Canvas c(100, 150);
    gui::text_layout::draw(c.cr, *box, 0, 0);
    std::vector<int> tops;
    bool inked_above = false;
    for (int y = 0; y < c.height(); y++) {
      bool inked = false;
      for (int x = 0; x < c.width() && !inked; x++) inked = c.at(x, y)[0] < 128;
      if (inked && !inked_above) tops.push_back(y);
      inked_above = inked;
    }
    return tops;
  };
  const std::vector<int> natural = ink_tops("'default");
  ASSERT_EQ(natural.size(), 3u);
  EXPECT_EQ(ink_tops("2"), natural);
  for (int spacing : {30, 41}) {
    SCOPED_TRACE(spacing);
    const std::vector<int> spaced = ink_tops(std::to_string(spacing));
    EXPECT_EQ(spaced, (std::vector<int>{natural[0], natural[0] + spacing, natural[0] + 2 * spacing}));
  }
}

// A font's angle and its glyph edges reach text drawn by a draw block (a string, and a rich-text
// face's layout): the turned ink box is the one pango-view draws with the same rotation, and only
// ClearType gives coloured glyph edges.
TEST_F(Fonts, DrawnTextTakesTheFontsAngleAndEdges) {
  struct Drawn {
    Ink ink;
    long coloured = 0;  // pixels whose channels part: subpixel edges
  };
  const auto draw = [](const std::string& block) {
    eval("pic: none");
    const Cell pic = image::make_cell(imaging::make_image(120, 100, nullptr, 0, nullptr, 0, imaging::Colour{}), 120, 100);
    *context::symbol_value_cell(symbol::intern("pic"), context::global()) = pic;
    EXPECT_TRUE(gui::draw::do_draw(nullptr, &pic, eval("[" + block + "]"), {}));
    Drawn d;
    imaging::PixelHold hold(pic.image_id());
    for (int y = 0; y < 100; y++)
      for (int x = 0; x < 120; x++) {
        const uint32_t p = hold.pixels()[y * 120 + x];
        const int r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
        d.coloured += std::abs(r - g) > 24 || std::abs(g - b) > 24;
        if (r < 128) {
          d.ink.left = std::min(d.ink.left, x), d.ink.right = std::max(d.ink.right, x + 1);
          d.ink.top = std::min(d.ink.top, y), d.ink.bottom = std::max(d.ink.bottom, y + 1);
        }
      }
    return d;
  };
  const std::string dir = scratch_folder();
  const struct {
    const char* facets;  // of the font
    int rotate;          // pango-view's --rotate
    bool coloured;
  } rows[] = {
      {"size: 12", 0, false},
      {"size: 12 angle: 90", 90, false},
      {"size: 12 angle: 30", 30, false},
      {"size: 12 anti-alias?: true", 0, false},
      {"size: 12 anti-alias?: 'ClearType", 0, true},
      {"size: 12 angle: 90 anti-alias?: 'ClearType", 90, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.facets);
    eval("fnt: make " + font_source({{"name", "\"DejaVu Sans\""}}) + " [" + row.facets + "]");
    const Drawn d = draw("font fnt text 30x70 \"Hg\"");
    const std::string out =
        run("pango-view -q --font='DejaVu Sans 12' --dpi=96 --margin=10 --hinting=none --hint-metrics=off "
            "--antialias=gray --rotate=" + std::to_string(row.rotate) + " --text=Hg -o " + dir + "/v.png && "
            "convert " + dir + "/v.png -alpha remove -fuzz 50% -trim -format '%w %h' info:");
    int w = 0, h = 0;
    ASSERT_EQ(std::sscanf(out.c_str(), "%d %d", &w, &h), 2) << out;
    EXPECT_NEAR(d.ink.right - d.ink.left, w, 1);
    EXPECT_NEAR(d.ink.bottom - d.ink.top, h, 1);
    // Turned counter-clockwise about the text's origin: the line runs up and to the right from it.
    if (row.rotate == 90) EXPECT_LE(d.ink.bottom, 71);
    EXPECT_GE(d.ink.left, 30);
    EXPECT_EQ(d.coloured > 0, row.coloured) << d.coloured;

    // The same font on a rich-text face drawn by the block.
    face("f", {{"text", "\"Hg\""}, {"font", "fnt"}, {"size", "80x30"}});
    const Drawn f = draw("text 30x70 f");
    EXPECT_EQ(f.ink.right - f.ink.left, d.ink.right - d.ink.left);
    EXPECT_EQ(f.ink.bottom - f.ink.top, d.ink.bottom - d.ink.top);
    EXPECT_EQ(f.coloured > 0, row.coloured) << f.coloured;
  }
}

}  // namespace
}  // namespace zem::test
