// The back end's small shared pieces: face flags, colour words, pair/point conversions, the
// stopwatch across long gaps, the 64-pair table, the "com-object" resource class and the font link.
#include <gtest/gtest.h>

#include <cairo.h>

#include <chrono>
#include <string>

#include "datatypes/block.h"
#include "datatypes/stack.h"
#include "gui/face/facet_access.h"
#include "gui/face/utils.h"
#include "runtime/resources.h"
#include "runtime/startup.h"
#include "tests/unit/support_values.h"

namespace zem::gui::backend {
namespace {

class GuiUtils : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    static char prog[] = "zem";
    static char* argv[] = {prog, nullptr};
    runtime_init(1, argv);
  }
  Cell eval(const std::string& text) {
    bool failed = false;
    Cell v = test::eval_text(text, &failed);
    EXPECT_FALSE(failed) << text;
    return v;
  }
};

TEST_F(GuiUtils, FlagsFromWordsAndBlocks) {
  const struct {
    const char* source;
    uint32_t bits;
  } cases[] = {
      {"[resize no-min]", 0x24000000},
      {"'popup", 0x1000000},
      {"12", 0},
      {"[]", 0},
      {"\"modal\"", 0},
      {"[all-over bogus FOCUSABLE 'modal]", 0x2000003},
      {"[all-over focusable tri-state scrollable password no-sync fullscreen popup modal resize "
       "no-buttons no-max no-min no-title no-border]",
       0xFF3E0003},
  };
  for (const auto& c : cases) EXPECT_EQ(get_flags(eval(c.source)), c.bits) << c.source;
}

TEST_F(GuiUtils, ColourWords) {
  const struct {
    uint32_t colour, argb, gdiplus;
  } cases[] = {
      {0x00112233, 0xFF332211, 0xFE332211},  // opaque: alpha FF, the other road FE
      {0x80112233, 0x7F332211, 0x7F332211},  // half transparent: both alike
      {0xFF000000, 0x00000000, 0x00000000},  // invisible
      {0x00FF0000, 0xFF0000FF, 0xFE0000FF},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_argb(c.colour), c.argb) << std::hex << c.colour;
    EXPECT_EQ(to_gdiplus_color(c.colour), c.gdiplus) << std::hex << c.colour;
  }
  EXPECT_EQ(tuple_to_color(eval("1.2.3")), 0x030201u);
  EXPECT_EQ(tuple_to_color(eval("1.2.3.4")), 0x04030201u);
  EXPECT_EQ(tuple_to_color(eval("255.0.128.255.7")), 0xFF8000FFu);
}

TEST_F(GuiUtils, PairsAndPointsInPlace) {
  Cell c = eval("3x-4");
  pair_to_point2d(c);
  ASSERT_TRUE(c.is(TYPE_POINT2D));
  EXPECT_EQ(c.point_x(), 3.0f);
  EXPECT_EQ(c.point_y(), -4.0f);
  const struct {
    const char* source;
    int32_t x, y;
  } cases[] = {{"(2.9, -2.9)", 2, -2}, {"(1e20, -1e20)", 2147483647, -2147483647 - 1}, {"(0.5, 7)", 0, 7}};
  for (const auto& k : cases) {
    Cell p = eval(k.source);
    point2d_to_pair(p);
    ASSERT_TRUE(p.is(TYPE_PAIR)) << k.source;
    EXPECT_EQ(p.pair_x(), k.x) << k.source;
    EXPECT_EQ(p.pair_y(), k.y) << k.source;
  }
}

// A 32-bit counter difference wraps after a few minutes of a fast counter: after idling, the next
// reading would look recent and a due paint would be skipped.
TEST_F(GuiUtils, StopwatchReadsLongGapsWhole) {
  using namespace std::chrono;
  const Clock::time_point t0 = Clock::now();
  const struct {
    nanoseconds gap;
    double ms;
  } cases[] = {
      {seconds(300), 300000.0},
      {nanoseconds((1LL << 32) + 5'000'000), 4294.967296 + 5.0},
      {hours(30), 30 * 3600e3},
      {milliseconds(16), 16.0},
  };
  for (const auto& c : cases) {
    int64_t slot = 0;
    counter_start(slot, t0);
    EXPECT_DOUBLE_EQ(counter_elapsed(slot, t0 + c.gap), c.ms);
  }
  // A start after now (a slot from another clock) restarts the slot and reads as long ago.
  int64_t slot = 0;
  counter_start(slot, t0 + seconds(10));
  EXPECT_GE(counter_elapsed(slot, t0), 1e9);
  EXPECT_DOUBLE_EQ(counter_elapsed(slot, t0 + seconds(1)), 1000.0);
}

TEST_F(GuiUtils, SmallTableHoldsSixtyFourPairs) {
  SmallTable t;
  EXPECT_EQ(table_find(t, 7), 0u);
  for (uint32_t k = 1; k <= 65; ++k) table_push(t, k, k * 10);
  EXPECT_EQ(t.count, 64u);
  EXPECT_EQ(table_find(t, 1), 10u);
  EXPECT_EQ(table_find(t, 64), 640u);
  EXPECT_EQ(table_find(t, 65), 0u);  // the 65th push was ignored
  SmallTable u;
  table_push(u, 5, 1);
  table_push(u, 5, 2);
  EXPECT_EQ(table_find(u, 5), 1u);  // the first pair with the key
}

TEST_F(GuiUtils, ComObjectsReleasedByKind) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4);
  cairo_surface_reference(s);  // the test's own reference
  const int32_t entry = add_com_object(ComKind::cairo_surface, s);
  EXPECT_EQ(cairo_surface_get_reference_count(s), 2u);
  resources::remove(entry, true);
  EXPECT_EQ(cairo_surface_get_reference_count(s), 1u);
  cairo_surface_destroy(s);
  EXPECT_EQ(com_object_class(), com_object_class());  // registered once
}

TEST_F(GuiUtils, FontParentLinksEachFaceOnce) {
  // One evaluation makes all three: nothing collects after it, so the cells stay valid.
  const Cell made = eval(
      "reduce [make object! [name: size: style: angle: color: anti-alias?: shadow: state: parent: none]"
      " make object! [id: 1] make object! [id: 2]]");
  const Cell font = *block::cell_at_index(made, 0), a = *block::cell_at_index(made, 1),
             b = *block::cell_at_index(made, 2);
  link_font_parent(font, a);
  link_font_parent(font, a);
  link_font_parent(font, b);
  const Cell parents = gui::facet(font, FontFacet::parent);
  ASSERT_TRUE(parents.is(TYPE_BLOCK));
  EXPECT_EQ(block::length(parents), 2u);
}

}  // namespace
}  // namespace zem::gui::backend
