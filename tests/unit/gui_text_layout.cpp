// Rich-text layout and its metrics on faces without a window: sizes and line counts against
// pango-view, character positions over astral and combining characters, the style block and its
// edge cases, and the layouts' life in the resource registry.
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>

#include "datatypes/block.h"
#include "datatypes/handle.h"
#include "datatypes/integer.h"
#include "datatypes/point.h"
#include "datatypes/string_storage.h"
#include "datatypes/unset_none_logic.h"
#include "gui/face/facet_access.h"
#include "gui/text/text_context.h"
#include "gui/text/text_layout.h"
#include "gui/text/text_layout_cache.h"
#include "runtime/collector.h"
#include "tests/unit/gui_text_fixture.h"

namespace zem::test {
namespace {

using gui::text_layout::TextBox;

class TextLayout : public TextTest {
 protected:
  static void SetUpTestSuite() {
    TextTest::SetUpTestSuite();
    eval("font-12: " + font_source({{"name", "\"DejaVu Sans\""}, {"size", "12"}}));
  }
  // The metric of a query on the face held by `name`, molded.
  static std::string query(const std::string& name, const std::string& arg, int q) {
    return mold_of("text-box-metrics " + name + " " + arg + " " + std::to_string(q));
  }
  static std::array<double, 2> point(const std::string& name, const std::string& arg, int q) {
    Cell v = eval("text-box-metrics " + name + " " + arg + " " + std::to_string(q));
    EXPECT_TRUE(v.is(TYPE_POINT2D)) << name << " " << arg << " " << q;
    return {v.point_x(), v.point_y()};
  }
  static int integer(const std::string& name, const std::string& arg, int q) {
    Cell v = eval("text-box-metrics " + name + " " + arg + " " + std::to_string(q));
    EXPECT_TRUE(v.is(TYPE_INTEGER));
    return v.int_value();
  }
  static TextBox* box_of(const std::string& name) {
    static std::unique_ptr<TextBox> scratch;
    return gui::text_layout::current(global(name), scratch);
  }
};

// A DejaVu Sans 12 font!, made once (see the fixture's set-up).
const char* kFont = "font-12";

// Zem source of a string with the code points of a UTF-8 text.
std::string zem_string(const std::string& utf8) {
  std::string s = "\"";
  for (char c : utf8) {
    if (c == '"' || c == '^')
      s += '^';
    if (c == '\t') {
      s += "^-";
      continue;
    }
    if (c == '\n') {
      s += "^/";
      continue;
    }
    if (c == '\r') {
      s += "^M";
      continue;
    }
    s += c;
  }
  return s + "\"";
}

TEST_F(TextLayout, SizeAndLineCountMatchPangoView) {
  struct Row {
    const char* label;
    std::string text;
    int width;                  // pixels; 0: unwrapped
    const char* styles = "none";  // the face's style block
    const char* markup = nullptr;  // pango-view's text for it
  } rows[] = {
      {"one line", "Hello world", 0},
      {"two paragraphs", "first line\nsecond, longer line", 0},
      {"wrapped", "Hello world this is a long line of text that wraps around the box", 200},
      {"tabs", "a\tbb\tccc\td", 0},
      {"long word", "Pneumonoultramicroscopicsilicovolcanoconiosis and more", 200},
      {"mixed scripts", "abc \u0434\u0430 \u03B1\u03B2 \u05E9\u05DC\u05D5\u05DD \u0645\u0631\u062D\u0628\u0627 \U0001D400", 0},
      {"paragraph delimiters", "a\r\nb\rc\u2029d", 0},
      {"empty paragraph", "a\n\nb", 0},
      // a size over the empty paragraph's delimiter makes its line that high
      {"sized empty paragraph", "a\n\nb", 0, "[3x1 30]", "a\n<span size='30pt'>\n</span>b"},
      {"mixed scripts wrapped", "abc \u0434\u0430 \u03B1\u03B2 \u05E9\u05DC\u05D5\u05DD \u0645\u0631\u062D\u0628\u0627 xyz uvw rst", 120},
  };
  const std::string dir = scratch_folder();
  // pango-view measures with hinted font metrics, which round each line's ascent and descent to
  // whole pixels; the shared context does not. Its line count comes from its one-line height.
  double view_line_h = 0, line_h = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    {
      std::ofstream(dir + "/t.txt") << (row.markup ? row.markup : row.text);
    }
    std::string cmd = "pango-view --font='DejaVu Sans 12' --dpi=96 --margin=0 --hinting=none --hint-metrics=off -q";
    if (row.markup) cmd += " --markup";
    if (row.width) cmd += " --wrap=word-char --width=" + std::to_string(row.width * 72 / 96);
    const std::string size = run(cmd + " -o " + dir + "/o.png " + dir + "/t.txt && identify -format '%w %h' " + dir + "/o.png");
    ASSERT_FALSE(size.empty()) << "pango-view or identify failed";
    int pw = 0, ph = 0;
    std::sscanf(size.c_str(), "%d %d", &pw, &ph);

    const std::string size_field = row.width ? std::to_string(row.width) + "x400" : "none";
    face("f", {{"text", zem_string(row.text)}, {"font", kFont}, {"size", size_field}, {"data", row.styles}});
    const auto [w, h] = point("f", "0", 3);
    if (view_line_h == 0) view_line_h = ph, line_h = h;
    const int lines = row.markup ? 3 : int(std::lround(ph / view_line_h));
    if (!row.width) EXPECT_NEAR(w, pw, 1.0);
    EXPECT_NEAR(h, ph, lines);
    EXPECT_EQ(integer("f", "0", 4), lines);
  }
  // The empty text: no width, one line of the font's height.
  face("f", {{"text", "\"\""}, {"font", kFont}});
  const auto [w, h] = point("f", "0", 3);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, line_h);
  EXPECT_EQ(integer("f", "0", 4), 1);
}

// "a", U+1F600, "b", "e" + combining acute, "c", two CJK, "d": 9 characters, of which the accent
// is no caret stop of its own.
const char* kMixed = "a\U0001F600be\u0301c\u4E2D\u6587d";
constexpr int kMixedChars = 9;
constexpr int kAccent = 5;  // the combining mark's index

TEST_F(TextLayout, CaretPositionsCountCharactersAcrossAstralAndCombiningOnes) {
  face("f", {{"text", zem_string(kMixed)}, {"font", kFont}});
  double last_x = -1;
  for (int i = 1; i <= kMixedChars + 1; i++) {
    SCOPED_TRACE(i);
    const auto [x, y] = point("f", std::to_string(i), 0);
    EXPECT_EQ(y, 0);
    // Every caret stop lies right of the one before; the mark inside its cluster never lies left.
    if (i == kAccent + 1 || i == kAccent) EXPECT_GE(x, last_x); else EXPECT_GT(x, last_x);
    if (i != kAccent) {
      // The point just right of a caret stop finds that caret again, and the character after it.
      const std::string at = "as-point2D " + std::to_string(x + 0.5) + " " + std::to_string(y + 5);
      EXPECT_EQ(integer("f", at, 1), i);
      if (i <= kMixedChars) EXPECT_EQ(integer("f", at, 5), i);
    }
    last_x = x;
  }
  // The two halves of "e" + accent put the caret before or after the whole cluster.
  const double e_left = point("f", "4", 0)[0], e_right = point("f", "6", 0)[0];
  EXPECT_EQ(integer("f", "as-point2D " + std::to_string(e_left + 1) + " 5", 1), 4);
  EXPECT_EQ(integer("f", "as-point2D " + std::to_string(e_right - 1) + " 5", 1), 6);
  EXPECT_EQ(integer("f", "as-point2D " + std::to_string(e_right - 1) + " 5", 5), 4);
}

// "x", U+1D400, "y", U+1D400, "z", "w": astral letters that take a foreground colour.
const char* kAstral = "\"x\U0001D400y\U0001D400zw\"";
constexpr int kAstralChars = 6;

enum Hue { none, red, blue, green };
Hue hue(std::array<int, 3> p) {
  const auto [r, g, b] = p;
  if (r > g + 60 && r > b + 60) return red;
  if (b > r + 60 && b > g + 60) return blue;
  if (g > r + 60 && g > b + 60) return green;
  return none;
}

// The characters (1-based) whose cells hold ink of the hue; the cells come from the caret queries.
class StyleProbe : public TextLayout {
 protected:
  static std::set<int> painted(const std::string& styles, Hue wanted) {
    face("f", {{"text", kAstral}, {"font", kFont}, {"data", styles}});
    std::vector<double> edges;
    for (int i = 1; i <= kAstralChars + 1; i++) edges.push_back(point("f", std::to_string(i), 0)[0]);
    Canvas c(160, 30);
    gui::text_layout::draw(c.cr, *box_of("f"), 0, 0);
    std::set<int> chars;
    for (int y = 0; y < c.height(); y++)
      for (int x = 0; x < c.width(); x++) {
        if (hue(c.at(x, y)) != wanted) continue;
        int ch = 0;  // 0: outside every cell
        for (int i = 0; i < kAstralChars; i++)
          if (x + 0.5 >= edges[i] && x + 0.5 < edges[i + 1]) ch = i + 1;
        chars.insert(ch);
      }
    return chars;
  }
};

TEST_F(StyleProbe, RangesColourExactlyTheirCharacters) {
  const struct {
    const char* styles;
    std::set<int> red_cells;
  } rows[] = {
      {"[3x1 255.0.0]", {3}},
      {"[2x3 255.0.0]", {2, 3, 4}},
      {"[4x1 255.0.0 6x1 255.0.0]", {4, 6}},
      // cut at the end of the text
      {"[5x100 255.0.0]", {5, 6}},
      // the part before the first character selects nothing
      {"[0x2 255.0.0]", {1}},
      {"[0x1 255.0.0]", {}},
      {"[-5x3 255.0.0]", {}},
      // past the end, or a negative length: nothing
      {"[7x1 255.0.0]", {}},
      {"[100x2 255.0.0]", {}},
      {"[2x-5 255.0.0]", {}},
      // a later range wins over its whole extent, whatever its start
      {"[3x2 0.0.255 1x6 255.0.0]", {1, 2, 3, 4, 5, 6}},
      // a block of one value is no style block
      {"[255.0.0]", {}},
      // underline, strike and border take an optional colour and line style
      {"[2x1 underline 0.0.255 'dash 255.0.0]", {2}},
      {"[2x1 border red 'solid strike 'dot 255.0.0]", {2}},
      {"[2x1 strike 255.0.0]", {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.styles);
    EXPECT_EQ(painted(row.styles, red), row.red_cells);
  }
  EXPECT_EQ(painted("[2x2 0.0.255 3x1 255.0.0]", blue), std::set<int>{2});
}

TEST_F(StyleProbe, BackdropsFillTheirCharactersWholeLineHigh) {
  // At the left, and centred by Pango in the face's width.
  for (const std::string& para : {std::string("none"), para_source({{"align", "'center"}, {"wrap?", "true"}})}) {
    SCOPED_TRACE(para);
    face("f", {{"text", kAstral}, {"font", kFont}, {"size", "160x30"}, {"para", para},
               {"data", "[3x2 backdrop 0.255.0 5x1 backdrop green]"}});
    const double left = point("f", "3", 0)[0], end = point("f", "6", 0)[0];
    const double line = eval("text-box-metrics f 1 2").float_value();
    Canvas c(160, 30);
    gui::text_layout::draw(c.cr, *box_of("f"), 0, 0);
    for (int x = 0; x < c.width(); x++) {
      SCOPED_TRACE(x);
      const bool inside = x >= std::round(left) && x < std::round(end);
      EXPECT_EQ(hue(c.at(x, 1)) == green, inside);
      // The bottom row: green under the range, where the descender of "y" may cover it.
      const auto bottom = c.at(x, int(line) - 1);
      if (inside) EXPECT_NE(bottom, (std::array<int, 3>{255, 255, 255}));
      else EXPECT_NE(hue(bottom), green);
      EXPECT_NE(hue(c.at(x, int(line) + 1)), green);
    }
  }
}

TEST_F(TextLayout, UnwrappedParagraphsAlignOnTheWidest) {
  const struct {
    const char* align;
    double share;  // of the room left on the short line
  } rows[] = {{"'left", 0}, {"'center", 0.5}, {"'right", 1}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.align);
    face("f", {{"text", "\"ab^/a much wider line\""}, {"font", kFont},
               {"para", para_source({{"align", row.align}})}});
    const double wide = point("f", "21", 0)[0] - point("f", "4", 0)[0];
    const double narrow = point("f", "3", 0)[0] - point("f", "1", 0)[0];
    EXPECT_NEAR(point("f", "1", 0)[0], row.share * (wide - narrow), 0.01);
    EXPECT_EQ(point("f", "4", 0)[0], 0);
    EXPECT_NEAR(point("f", "0", 3)[0], wide, 0.01);
  }
}

// A wrapped face draws and measures its text where one Pango layout of the same width puts it,
// whether a paragraph fits on one line or wraps: each alignment, text against the writing
// direction, centred lines between pixels, tabs and a style that widens a word.
// The pixels of our drawing that differ from Pango's own layout drawn on a canvas of that size.
long differing(const Canvas& ours, PangoLayout* ref) {
  Canvas theirs(ours.width(), ours.height());
  gui::text_context::prepare(theirs.cr);
  pango_cairo_show_layout(theirs.cr, ref);
  long differ = 0;
  for (int y = 0; y < ours.height(); y++)
    for (int x = 0; x < ours.width(); x++) differ += ours.at(x, y) != theirs.at(x, y);
  return differ;
}

TEST_F(TextLayout, WrappedTextSitsWherePangoPutsItInTheWidth) {
  const struct {
    const char* text;
    const char* styles;
  } texts[] = {
      {"Hello world", "none"},
      {"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD", "none"},
      {"abc \u05E9\u05DC\u05D5\u05DD def", "none"},
      {"a\tbb\tccc", "none"},
      {"fits, then wider", "[11x6 30]"},
      {"a line of text much too long for the box it has to sit in", "none"},
  };
  PangoFontDescription* d = pango_font_description_from_string("DejaVu Sans");
  pango_font_description_set_absolute_size(d, 16 * PANGO_SCALE);
  for (const char* align : {"left", "center", "right"})
    for (const auto& t : texts)
      for (int width : {201, 200, 157}) {
        SCOPED_TRACE(std::string(align) + " " + t.text + " " + std::to_string(width));
        face("f", {{"text", zem_string(t.text)}, {"font", kFont}, {"size", std::to_string(width) + "x100"},
                   {"data", t.styles}, {"para", para_source({{"align", "'" + std::string(align)}, {"wrap?", "true"}})}});
        std::unique_ptr<TextBox> scratch;
        TextBox* box = gui::text_layout::layout_face(global("f"), make_none(), scratch);
        Canvas ours(260, 100);
        gui::text_layout::draw(ours.cr, *box, 0, 0);

        PangoLayout* ref = pango_layout_new(gui::text_context::shared());
        pango_layout_set_font_description(ref, d);
        pango_layout_set_width(ref, width * PANGO_SCALE);
        pango_layout_set_wrap(ref, PANGO_WRAP_WORD_CHAR);
        pango_layout_set_alignment(ref, std::string(align) == "left"     ? PANGO_ALIGN_LEFT
                                        : std::string(align) == "center" ? PANGO_ALIGN_CENTER
                                                                         : PANGO_ALIGN_RIGHT);
        pango_layout_set_text(ref, t.text, -1);
        if (std::string(t.styles) != "none") {
          PangoAttrList* attrs = pango_attr_list_new();
          PangoAttribute* a = pango_attr_size_new_absolute(40 * PANGO_SCALE);
          a->start_index = 10;
          a->end_index = 16;
          pango_attr_list_insert(attrs, a);
          pango_layout_set_attributes(ref, attrs);
          pango_attr_list_unref(attrs);
        }
        EXPECT_EQ(differing(ours, ref), 0);
        // The caret before each character of left-to-right text, and the text's size.
        const int n = g_utf8_strlen(t.text, -1);
        for (int i = 0; i < n && n == int(std::strlen(t.text)); i++) {
          PangoRectangle pos;
          pango_layout_index_to_pos(ref, i, &pos);
          EXPECT_NEAR(point("f", std::to_string(i + 1), 0)[0], pos.x / double(PANGO_SCALE), 1e-3) << i;
        }
        PangoRectangle logical;
        pango_layout_get_extents(ref, nullptr, &logical);
        EXPECT_NEAR(point("f", "0", 3)[0], logical.width / double(PANGO_SCALE), 1e-3);
        EXPECT_NEAR(point("f", "0", 3)[1], logical.height / double(PANGO_SCALE), 1e-3);
        g_object_unref(ref);
      }
  pango_font_description_free(d);
}

// A word too long for the box breaks between characters and shows only its own: Pango's own
// layout with hyphens left out is the twin.
TEST_F(TextLayout, AWordBrokenAcrossLinesShowsNoHyphen) {
  const std::string word(60, 'x');
  face("f", {{"text", zem_string(word)}, {"font", kFont}, {"size", "120x200"}});
  std::unique_ptr<TextBox> scratch;
  TextBox* box = gui::text_layout::layout_face(global("f"), make_none(), scratch);
  ASSERT_GT(integer("f", "0", 4), 2);
  Canvas ours(160, 200);
  gui::text_layout::draw(ours.cr, *box, 0, 0);

  PangoFontDescription* d = pango_font_description_from_string("DejaVu Sans");
  pango_font_description_set_absolute_size(d, 16 * PANGO_SCALE);
  PangoLayout* ref = pango_layout_new(gui::text_context::shared());
  pango_layout_set_font_description(ref, d);
  pango_layout_set_width(ref, 120 * PANGO_SCALE);
  pango_layout_set_wrap(ref, PANGO_WRAP_WORD_CHAR);
  pango_layout_set_text(ref, word.c_str(), -1);
  PangoAttrList* attrs = pango_attr_list_new();
  pango_attr_list_insert(attrs, pango_attr_insert_hyphens_new(FALSE));
  pango_layout_set_attributes(ref, attrs);
  pango_attr_list_unref(attrs);
  EXPECT_EQ(differing(ours, ref), 0);
  g_object_unref(ref);
  pango_font_description_free(d);
}

TEST_F(TextLayout, StyleBlockRefusals) {
  const struct {
    const char* styles;
    const char* result;
  } rows[] = {
      {"[1x2 blink]", "error draw-invalid"},
      {"[1x2 bold #issue]", "error draw-invalid"},
      {"[1x2 backdrop]", "error draw-invalid"},
      {"[1x2 backdrop bold]", "error draw-invalid"},
      {"[blink]", "2"},  // one value: ignored
      {"[1x2 bold italic underline strike \"DejaVu Serif\" 20 12.5 2x1]", "2"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.styles);
    face("f", {{"text", "\"ab^/cd\""}, {"font", kFont}, {"data", row.styles}});
    EXPECT_EQ(query("f", "0", 4), row.result);
  }
  // The error names the block at the value it could not take.
  face("f", {{"text", "\"ab\""}, {"data", "[1x1 bold 1x2 blink 255.0.0]"}});
  EXPECT_EQ(mold_of("e: try [text-box-metrics f 0 4] reduce [e/id e/arg1]"), "[draw-invalid [blink 255.0.0]]");
}

TEST_F(TextLayout, IndexesOutsideTheTextAreClamped) {
  // Two lines, the second in a larger size, so the lines differ in height.
  face("f", {{"text", "\"ab^/cd\""}, {"font", kFont}, {"data", "[4x2 30]"}});
  const std::string first = query("f", "1", 0);
  EXPECT_EQ(first, "(0, 0)");
  const struct {
    const char* arg;
    const char* same_as;
  } rows[] = {{"0", "1"}, {"-7", "1"}, {"6", "6"}, {"100", "6"}};
  for (int q : {0, 6, 2})
    for (const auto& row : rows) {
      SCOPED_TRACE(std::to_string(q) + " " + row.arg);
      EXPECT_EQ(query("f", row.arg, q), query("f", row.same_as, q));
    }
  // Line height: the line that holds the index; beyond the last line, the last line's.
  const double top = eval("text-box-metrics f 1 2").float_value();
  const double bottom = eval("text-box-metrics f 5 2").float_value();
  EXPECT_GT(bottom, top + 10);
  EXPECT_EQ(eval("text-box-metrics f 100 2").float_value(), bottom);
  // The cell of the first character ends at its advance and at the first line's bottom.
  EXPECT_EQ(point("f", "1", 6)[1], top);
  EXPECT_EQ(point("f", "1", 6)[0], point("f", "2", 0)[0]);
}

TEST_F(TextLayout, TheRoutineTakesRichTextFacesAndRelaysOutWhenMarkedStale) {
  face("b", {{"type", "'base"}, {"text", "\"x\""}});
  EXPECT_EQ(mold_of("e: try [text-box-metrics b 1 0] reduce [e/id e/arg1]"), "[face-type base]");
  face("f", {{"text", "none"}});
  EXPECT_EQ(query("f", "0", 3), "none");

  face("f", {{"text", "\"abc\""}, {"font", kFont}});
  const double three = point("f", "0", 3)[0];
  EXPECT_EQ(mold_of("reduce [length? f/handles last f/handles f/handles/3]"), "[4 false \"abc\"]");
  // A new text is laid out once the engine marks the layout stale, not before.
  eval("f/text: \"abcdef\"");
  EXPECT_EQ(point("f", "0", 3)[0], three);
  eval("f/handles/4: true");
  EXPECT_GT(point("f", "0", 3)[0], three + 10);
  EXPECT_EQ(mold_of("reduce [last f/handles f/handles/3]"), "[false \"abcdef\"]");
  // Each layout writes its text into the copy the state holds, whatever its width; a copy that
  // is the face's own text or is owned elsewhere is replaced, never written over.
  eval("copy1: f/handles/3");
  struct Row {
    const char* set;       // evaluated before the layout
    const char* expected;  // mold of [handles/3 text same-copy?]
  } rows[] = {
      {"f/text: \"x\"", "[\"x\" \"x\" true]"},
      {"f/text: \"\u00e9t\u00e9 \u2713 longer than before\"", "[\"\u00e9t\u00e9 \u2713 longer than before\" \"\u00e9t\u00e9 \u2713 longer than before\" true]"},
      {"f/text: \"ab\"", "[\"ab\" \"ab\" true]"},
      {"f/text: \"own\" f/handles/3: f/text", "[\"own\" \"own\" false]"},
  };
  for (const Row& r : rows) {
    eval(r.set);
    eval("f/handles/4: true text-box-metrics f 0 3");
    EXPECT_EQ(mold_of("reduce [f/handles/3 f/text same? copy1 f/handles/3]"), r.expected) << r.set;
  }
  eval("f/handles/4: true f/text: \"new\" text-box-metrics f 0 3");
  EXPECT_EQ(mold_of("reduce [f/handles/3 f/text]"), "[\"new\" \"new\"]");
  // A face without the rich-text facets is laid out for each query.
  face("g", {{"text", "\"ab^/c\""}}, uint32_t(gui::FaceFacet::tabs));
  EXPECT_EQ(mold_of("text-box-metrics g 0 4"), "2");
}

TEST_F(TextLayout, LayoutsLiveWhileTheirFaceHoldsThem) {
  face("f", {{"text", "\"abc\""}});
  eval("recycle");
  const uint32_t before = handle::live_count();
  eval("text-box-metrics f 0 3");
  EXPECT_EQ(handle::live_count(), before + 1);
  eval("recycle");
  EXPECT_EQ(handle::live_count(), before + 1);
  // Laying out again keeps the one layout object.
  eval("f/handles/4: true text-box-metrics f 0 3");
  EXPECT_EQ(handle::live_count(), before + 1);
  eval("f: none recycle");
  EXPECT_EQ(handle::live_count(), before);
}

// A text laid out again with the text and every setting it had before is taken back from the
// layout cache; a change of any one setting is laid out anew. Each row lays a text out, changes one
// setting, changes it back and again: the sizes must follow the settings both ways.
TEST_F(TextLayout, ReusedLayoutsFollowTheTextAndEverySetting) {
  eval("font-20: " + font_source({{"name", "\"DejaVu Sans\""}, {"size", "20"}}));
  eval("bold-12: " + font_source({{"name", "\"DejaVu Sans\""}, {"size", "12"}, {"style", "'bold"}}));
  const std::string text = "\"one^-two three four five six seven^/eight\"";
  struct Row {
    const char* label;
    std::string change, back;
  } rows[] = {
      {"text", "f/text: \"one two\"", "f/text: " + text},
      {"font size", "f/font: font-20", "f/font: font-12"},
      {"font style", "f/font: bold-12", "f/font: font-12"},
      {"width", "f/size: 90x400", "f/size: 300x400"},
      {"tab stop", "f/tabs: 120", "f/tabs: none"},
      {"line spacing", "f/line-spacing: 40", "f/line-spacing: none"},
      {"styles", "f/data: [1x3 bold 20]", "f/data: none"},
  };
  const auto size = [&] {
    const auto [w, h] = point("f", "0", 3);
    return std::to_string(w) + "x" + std::to_string(h) + " " + query("f", "0", 4) + " lines";
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    face("f", {{"text", text}, {"font", kFont}, {"size", "300x400"}, {"para", para_source({{"wrap?", "true"}})}});
    const std::string before = size();
    eval(row.change + " f/handles/4: true");
    const std::string changed = size();
    EXPECT_NE(changed, before);
    eval(row.back + " f/handles/4: true");
    EXPECT_EQ(size(), before);
    eval(row.change + " f/handles/4: true");
    EXPECT_EQ(size(), changed);
  }
  // Back and forth between two texts keeps both layouts: the first comes back as it was made.
  face("f", {{"text", "\"abc\""}, {"font", kFont}});
  size();
  PangoLayout* first = box_of("f")->paragraphs[0].layout;
  eval("f/text: \"xyz\" f/handles/4: true");
  size();
  EXPECT_NE(box_of("f")->paragraphs[0].layout, first);
  eval("f/text: \"abc\" f/handles/4: true");
  size();
  EXPECT_EQ(box_of("f")->paragraphs[0].layout, first);
}

// The cache bounds the bytes of its texts as well as their number: each layout costs Pango tens of
// bytes a character. A line typed key by key leaves none of its earlier texts there.
TEST_F(TextLayout, TheCacheKeepsLongTextsWithinItsBudget) {
  face("f", {{"text", "\"\""}, {"font", kFont}});
  eval("repeat i 40 [f/text: append/dup copy \"\" rejoin [\"w\" i \" \"] 2000  text-box-metrics f 0 3  f/handles/4: true]");
  EXPECT_LE(gui::text_layout::cached_count(), 4u);
  const size_t before = gui::text_layout::cached_count();
  eval("s: append/dup copy \"\" \"word \" 2000");  // 10,000 bytes
  eval("repeat i 40 [f/text: append s i  text-box-metrics f 0 3  f/handles/4: true]");
  EXPECT_LE(gui::text_layout::cached_count(), before + 1);
}

// A long paragraph edited here and there is kept in pieces, laid out anew only where an edit
// reaches: after each edit of a table and of a seeded run, its lines, their places, the caret
// points and the drawing are those of the same text laid out whole. The oracle is a twin face with
// a style block that selects nothing, which is laid out whole and never taken from the cache. The
// texts are set from here, no code evaluated, so that the test stays quick under collector stress.
TEST_F(TextLayout, AnEditedLongParagraphLaysOutAsTheWholeText) {
  std::string t;  // the text, UTF-8
  size_t pieces = 0;  // of the edited text, after the last layout
  const auto lay_out = [&](const char* name) {
    const Cell face = global(name);
    *gui::facet_slot(face, gui::FaceFacet::text) = str::make_from_utf8(t);
    const Cell handles = gui::facet(face, gui::FaceFacet::handles);
    if (handles.is(TYPE_BLOCK) && block::length(handles) > 0)
      *block::cell_edit_at_index(handles, handles.head_index() + block::length(handles) - 1) = make_logic(true);
    return box_of(name);
  };
  const auto compare = [&](const std::string& what) {
    SCOPED_TRACE(what);
    TextBox* edited = lay_out("f");
    pieces = edited->paragraphs.size();
    const std::vector<TextBox::Line> got = edited->lines();
    const auto got_size = edited->extents();
    std::vector<std::string> got_metrics;
    const uint32_t n = edited->index.length();
    for (uint32_t i = 1; i <= n + 1; i += 61) {
      const Cell at = gui::text_layout::metrics(*edited, make_integer(int32_t(i)), 0);
      const Cell moved = point::make2(at.point_x() + 3, at.point_y() + 3);
      got_metrics.push_back(mold_text(at) + " " + mold_text(gui::text_layout::metrics(*edited, moved, 1)));
    }
    Canvas a(320, 120), b(320, 120);
    const double top = got_size.height / double(PANGO_SCALE) - 110;
    gui::text_layout::draw(a.cr, *edited, 0, -top);
    TextBox* whole = lay_out("o");
    const std::vector<TextBox::Line>& want = whole->lines();
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); i++) {
      ASSERT_EQ(got[i].start, want[i].start) << "line " << i;
      ASSERT_EQ(got[i].logical.x, want[i].logical.x) << "line " << i;
      ASSERT_EQ(got[i].logical.y, want[i].logical.y) << "line " << i;
      ASSERT_EQ(got[i].logical.width, want[i].logical.width) << "line " << i;
      ASSERT_EQ(got[i].logical.height, want[i].logical.height) << "line " << i;
    }
    const auto want_size = whole->extents();
    EXPECT_EQ(got_size.width, want_size.width);
    EXPECT_EQ(got_size.height, want_size.height);
    for (uint32_t i = 1, k = 0; i <= n + 1; i += 61, k++) {
      const Cell at = gui::text_layout::metrics(*whole, make_integer(int32_t(i)), 0);
      const Cell moved = point::make2(at.point_x() + 3, at.point_y() + 3);
      EXPECT_EQ(got_metrics[k], mold_text(at) + " " + mold_text(gui::text_layout::metrics(*whole, moved, 1))) << i;
    }
    gui::text_layout::draw(b.cr, *whole, 0, -top);
    cairo_surface_flush(a.surface);
    cairo_surface_flush(b.surface);
    EXPECT_EQ(std::memcmp(cairo_image_surface_get_data(a.surface), cairo_image_surface_get_data(b.surface),
                          size_t(cairo_image_surface_get_stride(a.surface)) * a.height()), 0);
  };
  // A byte offset at a character's start, about `at` bytes in.
  const auto boundary = [&](size_t at) {
    at = std::min(at, t.size());
    while (at > 0 && at < t.size() && (static_cast<uint8_t>(t[at]) & 0xC0) == 0x80) at--;
    return at;
  };
  const char* atoms[] = {"a ", "word ", "longer words ", "caf\u00e9 ", "na\u00efve ", "\U0001F600 ",
                         "x-y/z ", "(1, 2) ", "\t"};
  uint32_t seed = 7;
  const auto next = [&](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  for (const char* spacing : {"none", "20"}) {
    SCOPED_TRACE(std::string("line spacing ") + spacing);
    // Words of every length, a word longer than a line, accents, emoji, a tab, a second paragraph.
    t.clear();
    for (int i = 0; i < 700; i++) t += atoms[next(9)];
    t.insert(boundary(3000), std::string(150, 'q'));
    t.insert(boundary(1400), "\nsecond paragraph ");
    const std::string para = para_source({{"wrap?", "true"}});
    for (const char* f : {"f", "o"})
      face(f, {{"text", "\"\""}, {"font", kFont}, {"size", "300x400"}, {"para", para}, {"tabs", "40"},
               {"line-spacing", spacing}, {"data", std::string(f) == "o" ? "[1x0 bold]" : "none"}});
    compare("laid out");
    // Typing at the end makes pieces; the text before the last few lines stays in them.
    size_t most = 0;
    for (int i = 0; i < 900; i++) {
      t += i % 3 == 0 ? "ab " : i % 3 == 1 ? "cd" : "e, ";
      if (i % 30 != 29) {
        lay_out("f")->lines();
        continue;
      }
      compare("typed at the end");
      most = std::max(most, pieces);
    }
    EXPECT_GT(most, 4u);
    // Typing near the start of a long piece cuts its rest off once; after that a key lays out a
    // few lines, whether the text comes back to the old line starts or not.
    for (int i = 0; i < 200; i++) {
      t.insert(boundary(1710 + i), i % 3 == 0 ? "ab " : "c");
      if (i % 25 != 24)
        lay_out("f")->lines();
      else
        compare("typed near the start");
    }
    size_t at = 0;  // where the edit before put its text
    const struct {
      const char* what;
      std::function<void()> edit;
    } edits[] = {
        {"the first line", [&] { t.insert(0, "X"); }},
        {"and back", [&] { t.erase(0, 1); }},
        {"a word that reflows the rest", [&] { t.insert(at = boundary(2000), "yy "); }},
        {"and back", [&] { t.erase(at, 3); }},
        {"the long word cut in two", [&] { t.insert(t.find("qqqq") + 50, " "); }},
        {"and joined", [&] { t.erase(t.find("qqqq") + 50, 1); }},
        {"a word too long: wrapped at characters", [&] { t.insert(at = boundary(2500), std::string(1200, 'w')); }},
        {"and back", [&] { t.erase(at, 1200); }},
        {"a new paragraph", [&] { t.insert(at = boundary(4000), "\n"); }},
        {"and back", [&] { t.erase(at, 1); }},
        {"in the first paragraph", [&] { t.replace(boundary(450), boundary(453) - boundary(450), "new text"); }},
        {"another script: laid out whole", [&] { t.insert(boundary(2600), "\u65e5\u672c\u8a9e (1) "); }},
        {"and typed after", [&] { t.insert(boundary(2700), "abc "); }},
        {"and back", [&] { t.erase(t.find("\u65e5"), std::strlen("\u65e5\u672c\u8a9e (1) ")); }},
        {"most of the text goes", [&] { t.erase(boundary(2100)); }},
    };
    for (const auto& e : edits) {
      e.edit();
      compare(e.what);
    }
    // A seeded run of inserts and deletes anywhere.
    t.clear();
    for (int i = 0; i < 300; i++) t += "some words of text, ";
    for (int i = 0; i < 30; i++) {
      const size_t at = boundary(next(uint32_t(t.size())));
      if (i % 3 == 2)
        t.erase(at, boundary(at + 1 + next(4)) - at);
      else
        t.insert(at, atoms[next(9)]);
      compare("edit " + std::to_string(i));
    }
  }
}

// A paragraph too long for Pango's units at a font this large (some 5,000 bytes) is laid out in
// wrapped pieces, each kept as the trial that cut it; a few times as long, Pango still lays it out
// whole. Written left to right or right to left, its lines, its box and its drawing across a
// piece's end are the whole paragraph's.
TEST_F(TextLayout, AParagraphInWrappedPiecesHasTheWholeParagraphsLines) {
  eval("font-75: " + font_source({{"name", "\"DejaVu Sans\""}, {"size", "75"}}));
  const std::string para = para_source({{"wrap?", "true"}});
  for (const std::string unit : {"word and text ", "\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd "}) {
    SCOPED_TRACE(unit);
    std::string t;
    while (t.size() < 30000) t += unit;
    face("f", {{"text", "\"\""}, {"font", "font-75"}, {"size", "1500x400"}, {"para", para}});
    *gui::facet_slot(global("f"), gui::FaceFacet::text) = str::make_from_utf8(t);
    TextBox* box = box_of("f");
    ASSERT_GT(box->paragraphs.size(), 2u);
    PangoLayout* whole = pango_layout_copy(box->paragraphs.front().layout);
    pango_layout_set_text(whole, t.data(), static_cast<int>(t.size()));
    const std::vector<TextBox::Line>& got = box->lines();
    PangoLayoutIter* it = pango_layout_get_iter(whole);
    size_t i = 0;
    do {
      PangoRectangle r;
      pango_layout_iter_get_line_extents(it, nullptr, &r);
      ASSERT_LT(i, got.size());
      ASSERT_EQ(got[i].start, static_cast<uint32_t>(pango_layout_iter_get_line_readonly(it)->start_index)) << "line " << i;
      ASSERT_EQ(got[i].logical.x, r.x) << "line " << i;
      ASSERT_EQ(got[i].logical.y, r.y) << "line " << i;
      ASSERT_EQ(got[i].logical.width, r.width) << "line " << i;
      ASSERT_EQ(got[i].logical.height, r.height) << "line " << i;
      i++;
    } while (pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
    EXPECT_EQ(i, got.size());
    PangoRectangle logical;
    pango_layout_get_extents(whole, nullptr, &logical);
    EXPECT_EQ(box->extents().width, logical.width);
    EXPECT_EQ(box->extents().height, logical.height);
    // Drawn across the second piece's top.
    Canvas a(1500, 300), b(1500, 300);
    const double top = box->paragraphs[1].y / double(PANGO_SCALE) - 150;
    gui::text_layout::draw(a.cr, *box, 0, -top);
    cairo_translate(b.cr, box->dx, box->dy - top);
    cairo_move_to(b.cr, 0, 0);
    pango_cairo_show_layout(b.cr, whole);
    cairo_surface_flush(a.surface);
    cairo_surface_flush(b.surface);
    EXPECT_EQ(std::memcmp(cairo_image_surface_get_data(a.surface), cairo_image_surface_get_data(b.surface),
                          size_t(cairo_image_surface_get_stride(a.surface)) * a.height()), 0);
    g_object_unref(whole);
  }
}

TEST_F(TextLayout, SizeText) {
  face("f", {{"type", "'text"}, {"text", "\"\""}, {"font", kFont}});
  const auto size = eval("size-text f none");
  ASSERT_TRUE(size.is(TYPE_POINT2D));
  EXPECT_EQ(size.point_x(), 0);
  EXPECT_EQ(size.point_y(), eval("text-box-metrics make f [type: 'rich-text] 1 2").float_value());
  EXPECT_GT(eval("size-text f \"wide text\"").point_x(), 40);
  EXPECT_EQ(mold_of("size-text f 12"), "error invalid-type");
  eval("f/text: none");
  EXPECT_EQ(mold_of("size-text f none"), "none");
}

}  // namespace
}  // namespace zem::test
