// The GUI's small shared pieces: face flags, the "com-object" resource class and the font link.
#include <gtest/gtest.h>

#include <cairo.h>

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

// Fixture that starts the runtime once for the whole suite and turns source text into cells for
// the tests.
class GuiUtils : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Static so the program name and argv array stay valid after runtime_init returns.
    static char prog[] = "zem";
    static char* argv[] = {prog, nullptr};
    runtime_init(1, argv);
  }
  // Returns the cell even when evaluation failed, after recording a non-fatal failure that names
  // the source text.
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
  // Unknown words such as "bogus" add no bits, a lit-word like 'popup counts as its word, and
  // non-block values give 0.
  for (const auto& c : cases) EXPECT_EQ(get_flags(eval(c.source)), c.bits) << c.source;
}

TEST_F(GuiUtils, ComObjectsReleasedByKind) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4);
  cairo_surface_reference(s);  // the test's own reference
  // Created at count 1 and referenced to 2; registering leaves it at 2, so the entry takes over
  // the create's reference.
  const int32_t entry = add_com_object(ComKind::cairo_surface, s);
  EXPECT_EQ(cairo_surface_get_reference_count(s), 2u);
  // Removing the entry drops that reference (2 to 1), leaving only the test's own for
  // cairo_surface_destroy.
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
  // Linking face a twice must not add it twice: three calls leave two parents, a and b.
  link_font_parent(font, a);
  link_font_parent(font, a);
  link_font_parent(font, b);
  const Cell parents = gui::facet(font, FontFacet::parent);
  ASSERT_TRUE(parents.is(TYPE_BLOCK));
  EXPECT_EQ(block::length(parents), 2u);
}

}  // namespace
}  // namespace zem::gui::backend
