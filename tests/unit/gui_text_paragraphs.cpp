// A text laid out a paragraph at a time against Pango laying out the whole text, the oracle: the
// same logical box, line count, paragraph tops and line places, for the settings labels and faces
// lay text out with.
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "gui/text/paragraphs.h"
#include "gui/text/text_context.h"

namespace zem::test {
namespace {

namespace ps = gui::paragraphs;

struct Case {
  const char* name;
  std::string text;
  PangoAlignment align = PANGO_ALIGN_LEFT;
  int width = -1;  // pixels
  PangoEllipsizeMode ellipsize = PANGO_ELLIPSIZE_NONE;
  bool styled = false;  // a larger size over bytes 3 .. 14, and an underline over the whole text
};

// Each line of a layout: its first byte and logical box.
struct Line {
  int start;
  PangoRectangle logical;
};

std::vector<Line> lines_of(PangoLayout* layout) {
  std::vector<Line> out;
  PangoLayoutIter* it = pango_layout_get_iter(layout);
  do {
    Line l{pango_layout_iter_get_index(it), {}};
    pango_layout_iter_get_line_extents(it, nullptr, &l.logical);
    out.push_back(l);
  } while (pango_layout_iter_next_line(it));
  pango_layout_iter_free(it);
  return out;
}

const std::string kHebrew = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D";

TEST(Paragraphs, StackUpAsTheWholeText) {
  const std::string lines = "first line\nthe second line is longer\n\nfourth\n";
  const Case cases[] = {
      {"left, no width", lines},
      {"centred on the widest line", lines, PANGO_ALIGN_CENTER},
      {"right, wrapped", lines + "a last line long enough to wrap twice in the width", PANGO_ALIGN_RIGHT, 70},
      {"centred, ellipsized", lines, PANGO_ALIGN_CENTER, 60, PANGO_ELLIPSIZE_END},
      {"written both ways", "abc def\n\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D\nxy"},
      {"every delimiter", "a\r\nb\rc\xE2\x80\xA9" "d\n\n"},
      {"empty", ""},
      {"styled across a delimiter", lines, PANGO_ALIGN_LEFT, -1, PANGO_ELLIPSIZE_NONE, true},
      {"tabs and a line separator", "a\tb\tc\nd\xE2\x80\xA8" "e\tf", PANGO_ALIGN_CENTER},
      {"digits after right to left", kHebrew + "\n123 456\n" + kHebrew + "\n7 8\nabc\n9 0"},
      {"digits first, wrapped", "123 456\n" + kHebrew + "\n78 9", PANGO_ALIGN_LEFT, 90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PangoLayout* whole = pango_layout_new(gui::text_context::shared());
    PangoFontDescription* font = pango_font_description_from_string("DejaVu Sans 11");
    pango_layout_set_font_description(whole, font);
    pango_font_description_free(font);
    pango_layout_set_text(whole, c.text.data(), static_cast<int>(c.text.size()));
    pango_layout_set_alignment(whole, c.align);
    pango_layout_set_ellipsize(whole, c.ellipsize);
    const int width = c.width < 0 ? -1 : c.width * PANGO_SCALE;
    pango_layout_set_width(whole, width);
    if (c.styled) {
      PangoAttrList* attrs = pango_attr_list_new();
      PangoAttribute* size = pango_attr_size_new(16 * PANGO_SCALE);
      size->start_index = 3;
      size->end_index = 14;
      pango_attr_list_insert(attrs, size);
      pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
      pango_layout_set_attributes(whole, attrs);
      pango_attr_list_unref(attrs);
    }
    const ps::Geometry g = ps::lay_out(whole, width);
    PangoRectangle logical;
    pango_layout_get_extents(whole, nullptr, &logical);
    EXPECT_EQ(g.logical.x, logical.x);
    EXPECT_EQ(g.logical.y, logical.y);
    EXPECT_EQ(g.logical.width, logical.width);
    EXPECT_EQ(g.logical.height, logical.height);
    const std::vector<Line> want = lines_of(whole);
    EXPECT_EQ(g.lines, static_cast<int>(want.size()));
    // Each paragraph's lines, laid out on their own, where the whole text has them.
    size_t at = 0;
    for (const ps::Placed& p : g.paragraphs) {
      PangoLayout* own = ps::paragraph_layout(whole, p.span, p.direction, width, g.logical.width);
      for (const Line& l : lines_of(own)) {
        ASSERT_LT(at, want.size());
        EXPECT_EQ(p.span.start + l.start, static_cast<uint32_t>(want[at].start)) << "line " << at;
        EXPECT_EQ(p.y + l.logical.y, want[at].logical.y) << "line " << at;
        EXPECT_EQ(l.logical.x, want[at].logical.x) << "line " << at;
        EXPECT_EQ(l.logical.width, want[at].logical.width) << "line " << at;
        EXPECT_EQ(l.logical.height, want[at].logical.height) << "line " << at;
        at++;
      }
      g_object_unref(own);
    }
    EXPECT_EQ(at, want.size());
    int w = 0, h = 0, pw = 0, ph = 0;
    ps::pixel_size(whole, &w, &h);
    pango_layout_get_pixel_size(whole, &pw, &ph);
    EXPECT_EQ(w, pw);
    EXPECT_EQ(h, ph);
    g_object_unref(whole);
  }
}

// A long text drawn a paragraph at a time, moved and turned, and Pango drawing it whole.
TEST(Paragraphs, DrawnAsTheWholeText) {
  std::string text;
  for (int i = 0; i < 300; i++) text += "line " + std::to_string(i) + (i % 7 ? "\n" : " of some more words\n");
  const auto picture = [&](bool whole, PangoAlignment align) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 160, 120);
    cairo_t* cr = cairo_create(surface);
    gui::text_context::prepare(cr);
    cairo_rectangle(cr, 10, 10, 140, 100);
    cairo_clip(cr);
    cairo_translate(cr, 5, -300);
    cairo_rotate(cr, 0.1);
    PangoLayout* layout = pango_layout_new(gui::text_context::shared());
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    pango_layout_set_alignment(layout, align);
    cairo_move_to(cr, 3, 7);
    whole ? pango_cairo_show_layout(cr, layout) : ps::show(cr, layout);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    std::string bytes(reinterpret_cast<const char*>(data), 120 * cairo_image_surface_get_stride(surface));
    cairo_surface_destroy(surface);
    return bytes;
  };
  for (PangoAlignment align : {PANGO_ALIGN_LEFT, PANGO_ALIGN_CENTER}) {
    const std::string drawn = picture(false, align);
    EXPECT_NE(drawn.find_first_not_of('\0'), std::string::npos) << "something is drawn";
    EXPECT_TRUE(drawn == picture(true, align)) << "alignment " << align;
  }
}

// Past Pango's units (some two million pixels): a line that long measured as its repeated words,
// and as many lines as tall as the lines.
TEST(Paragraphs, MeasuredPastPangosUnits) {
  const auto measure = [](const std::string& text, int64_t* width, int64_t* height) {
    PangoLayout* layout = pango_layout_new(gui::text_context::shared());
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    const ps::Geometry g = ps::lay_out(layout, -1);
    *width = g.logical.width;
    *height = g.logical.height;
    int w = 0, h = 0;
    ps::pixel_size(layout, &w, &h);
    g_object_unref(layout);
    EXPECT_EQ(w, (*width + PANGO_SCALE - 1) / PANGO_SCALE);
    EXPECT_EQ(h, (*height + PANGO_SCALE - 1) / PANGO_SCALE);
  };
  const struct {
    const char* name;
    std::string unit;
    int repeats;
    bool across;  // the units side by side, else stacked
  } cases[] = {{"a long line", "word and text ", 25000, true}, {"many lines", "x\n", 130000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int64_t unit_width = 0, unit_height = 0, width = 0, height = 0;
    measure(c.across ? c.unit : c.unit.substr(0, c.unit.size() - 1), &unit_width, &unit_height);
    std::string text;
    for (int i = 0; i < c.repeats; i++) text += c.unit;
    if (!c.across) text.pop_back();
    measure(text, &width, &height);
    EXPECT_EQ(width, c.across ? unit_width * c.repeats : unit_width);
    EXPECT_EQ(height, c.across ? unit_height : unit_height * c.repeats);
    EXPECT_GT(c.across ? width : height, int64_t{INT32_MAX});
  }
}

// Each cluster of a layout that has a run (a line's end has none): its first byte and logical box,
// moved by (dx, dy) and `shift` bytes.
struct Cluster {
  int index;
  int64_t x, y;
  bool operator==(const Cluster&) const = default;
};

void add_clusters(PangoLayout* layout, int shift, int64_t dx, int64_t dy, std::vector<Cluster>& out) {
  PangoLayoutIter* it = pango_layout_get_iter(layout);
  do {
    if (pango_layout_iter_get_run_readonly(it) == nullptr) continue;
    PangoRectangle r;
    pango_layout_iter_get_cluster_extents(it, nullptr, &r);
    out.push_back({shift + pango_layout_iter_get_index(it), dx + r.x, dy + r.y});
  } while (pango_layout_iter_next_cluster(it));
  pango_layout_iter_free(it);
  std::sort(out.begin(), out.end(), [](const Cluster& a, const Cluster& b) { return a.index < b.index; });
}

// A line too long for Pango's units at a font this large (some 5,000 bytes; at 11 points, 35,000) is
// laid out in pieces; a few times as long, Pango still lays it out whole. Each piece's clusters stand where the whole
// line has them: cut where the shaping is the same on both sides and outside runs written against
// the line, in the line's direction, from its right end for one written right to left, and
// wrapped, at line starts, however wide the lines are, the last line of each piece as wide as its
// line in the whole paragraph.
TEST(Paragraphs, PiecesStandWhereTheWholeLineHasThem) {
  const struct {
    const char* name;
    std::string unit;
    int repeats;
    int width = -1;  // pixels
    const char* font = "DejaVu Sans 75";
  } cases[] = {
      {"Latin", "word and text ", 600},
      {"Hebrew with a Latin word", kHebrew + " abc ", 500},
      {"Arabic, joined", "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 \xD8\xA8\xD8\xA7\xD9\x84\xD8\xB9\xD8\xA7\xD9\x84\xD9\x85 ", 400},
      {"ideographs, no spaces", "\xE4\xB8\xAD\xE6\x96\x87\xE6\x96\x87\xE5\xAD\x97\xE6\x8E\x92\xE7\x89\x88", 500},
      {"Hebrew with marks", "\xD7\xA9\xD6\xB8\xD7\x81\xD7\x9C\xD7\x95\xD6\xB9\xD7\x9D \xD7\xA2\xD7\x95\xD6\xB9\xD7\x9C\xD6\xB8\xD7\x9D ", 350},
      {"ideographs, wrapped", "\xE4\xB8\xAD\xE6\x96\x87\xE6\x96\x87\xE5\xAD\x97\xE6\x8E\x92\xE7\x89\x88", 1000, 2000},
      {"wrapped wider than a piece", "word and text ", 3000, 200000, "DejaVu Sans 11"},
      {"wrapped wider than the biggest trial", "word and text ", 18000, 1000000, "DejaVu Sans 11"},
      {"Hebrew, wrapped", kHebrew + " abc ", 1000, 2000},
      {"Hebrew with Latin phrases", kHebrew + " abc def ghi ", 500},
      {"Latin with Hebrew phrases", "abc " + kHebrew + " " + kHebrew + " " + kHebrew + " ", 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    for (int i = 0; i < c.repeats; i++) text += c.unit;
    PangoLayout* whole = pango_layout_new(gui::text_context::shared());
    PangoFontDescription* font = pango_font_description_from_string(c.font);
    pango_layout_set_font_description(whole, font);
    pango_font_description_free(font);
    pango_layout_set_text(whole, text.data(), static_cast<int>(text.size()));
    const int width = c.width < 0 ? -1 : c.width * PANGO_SCALE;
    pango_layout_set_width(whole, width);
    const ps::Geometry g = ps::lay_out(whole, width);
    ASSERT_EQ(g.paragraphs.size(), 1u);
    const ps::Placed& p = g.paragraphs[0];
    if (p.pieces.size() < 2) {
      ADD_FAILURE() << "laid out whole";
      g_object_unref(whole);
      continue;
    }
    PangoRectangle logical;
    pango_layout_get_extents(whole, nullptr, &logical);
    EXPECT_EQ(g.logical.width, logical.width);
    EXPECT_EQ(g.logical.height, logical.height);
    EXPECT_EQ(g.lines, pango_layout_get_line_count(whole));
    std::vector<Cluster> want, got;
    add_clusters(whole, 0, 0, 0, want);
    // The pieces as they are drawn.
    size_t k = 0;
    ps::each_shown(whole, g, width, -1e9, -1e9, 1e9, 1e9, [&](PangoLayout* own, double x, double y) {
      add_clusters(own, static_cast<int>(p.pieces[k++].span.start), std::llround(x * PANGO_SCALE),
                   std::llround(y * PANGO_SCALE), got);
    });
    EXPECT_EQ(k, p.pieces.size());
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); i++)
      if (!(got[i] == want[i])) {
        ADD_FAILURE() << "cluster at byte " << want[i].index << ": (" << got[i].x << ", " << got[i].y
                      << ") in pieces, (" << want[i].x << ", " << want[i].y << ") whole";
        break;
      }
    g_object_unref(whole);
  }
}

TEST(Paragraphs, CountedAsPangoFindsThem) {
  const struct {
    const char* text;
    uint32_t count;
  } cases[] = {{"", 1}, {"a", 1}, {"a\n", 2}, {"a\r\nb", 2}, {"a\rb\nc", 3}, {"a\xE2\x80\xA9" "b", 2},
               {"a\xE2\x80\xA8" "b", 1}, {"\n\n\n", 4}, {"\xE2\x80", 1},
               {"\xE2\x80\xA6\r\xE2\x80\xA6\xE2\x80\xA9\xE2", 3}};
  for (const auto& c : cases) {
    EXPECT_EQ(ps::spans(c.text).size(), c.count) << c.text;
    EXPECT_EQ(ps::more_than(c.text, c.count - 1), true) << c.text;
    EXPECT_EQ(ps::more_than(c.text, c.count), false) << c.text;
  }
}

}  // namespace
}  // namespace zem::test
