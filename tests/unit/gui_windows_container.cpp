// The face container under a real X server (an Xvfb of the test's own) and the stock Adwaita theme:
// children get exactly their rectangles, also below the theme's minimum; the z-order holds for
// drawing and hit tests alike, whether the children have GdkWindows of their own or not; the
// background colour is painted under the children.
#include "gui/backend/window/container.h"
#include "gui/backend/init.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/unit/gui_display.h"

namespace zem::gui::backend::container {
namespace {

test::PrivateDisplay g_display;
bool g_gtk = false;

class Container : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("GTK_THEME", "Adwaita", 1);
    g_gtk = g_display.start() && gtk_init_check(nullptr, nullptr);
  }
  void SetUp() override {
    if (!g_gtk) GTEST_SKIP() << "no X server (Xvfb) to run GTK on";
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    fixed_ = make(false);
    gtk_container_add(GTK_CONTAINER(window_), fixed_);
    set_natural_size(fixed_, 200, 150);
    set_background(fixed_, true, 0x00FF0000);  // blue
  }
  void TearDown() override {
    if (window_) gtk_widget_destroy(window_);
  }

  void show() {
    gtk_widget_show_all(window_);
    settle();
  }
  static void settle() {
    for (int i = 0; i < 50; ++i) {
      while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
      g_usleep(2000);
    }
  }

  // The window's picture as GTK draws it.
  cairo_surface_t* picture() {
    const int w = gtk_widget_get_allocated_width(window_), h = gtk_widget_get_allocated_height(window_);
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    gtk_widget_draw(window_, cr);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    return s;
  }
  // R, G, B of a pixel as 0xRRGGBB.
  static uint32_t pixel(cairo_surface_t* s, int x, int y) {
    const uint8_t* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
    const uint32_t argb = reinterpret_cast<const uint32_t*>(row)[x];
    return argb & 0xFFFFFF;
  }

  static GtkWidget* coloured_area(uint32_t rgb) {
    GtkWidget* area = gtk_drawing_area_new();
    g_signal_connect(area, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer data) -> gboolean {
      const uint32_t c = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
      cairo_set_source_rgb(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0);
      cairo_paint(cr);
      return TRUE;
    }), reinterpret_cast<gpointer>(static_cast<uintptr_t>(rgb)));
    return area;
  }

  GtkWidget* window_ = nullptr;
  GtkWidget* fixed_ = nullptr;
};

// A child sits at its rectangle's origin and gets that rectangle; below the least size it asks it
// gets that size instead (drawn clipped to its rectangle), so GTK can lay its parts out.
TEST_F(Container, ChildrenGetTheirRectanglesOrTheirLeastSize) {
  struct Case {
    const char* what;
    GtkWidget* widget;
    GdkRectangle rect;
  } cases[] = {
      {"button", gtk_button_new_with_label("OK"), {10, 20, 80, 15}},
      {"entry", gtk_entry_new(), {10, 40, 60, 12}},
      {"panel", make(true), {100, 5, 80, 15}},
      {"drawing area", gtk_drawing_area_new(), {-10, -5, 30, 20}},
      {"empty", gtk_drawing_area_new(), {50, 90, 0, 0}},
  };
  for (Case& c : cases) put(fixed_, c.widget, c.rect.x, c.rect.y, c.rect.width, c.rect.height);
  show();
  for (const Case& c : cases) {
    if (c.rect.width == 0) {
      EXPECT_FALSE(gtk_widget_get_mapped(c.widget)) << c.what << ": GTK has no 0x0 widget, it is unmapped";
      continue;
    }
    GtkRequisition minimum;
    gtk_widget_get_preferred_size(c.widget, &minimum, nullptr);
    GtkAllocation a;
    gtk_widget_get_allocation(c.widget, &a);
    EXPECT_EQ(a.x, c.rect.x) << c.what;
    EXPECT_EQ(a.y, c.rect.y) << c.what;
    EXPECT_EQ(a.width, std::max(c.rect.width, minimum.width)) << c.what;
    EXPECT_EQ(a.height, std::max(c.rect.height, minimum.height)) << c.what;
  }
  // The theme asks more than 15 px for a button: the rectangle was below the minimum indeed.
  GtkRequisition button_min;
  gtk_widget_get_preferred_size(cases[0].widget, &button_min, nullptr);
  EXPECT_GT(button_min.height, 15);

  // Moved and resized later: the new rectangle, in a panel's own coordinates too.
  place(fixed_, cases[0].widget, 5, 6, 40, 12);
  GtkWidget* inner = gtk_drawing_area_new();
  put(cases[2].widget, inner, 3, 4, 20, 9);
  gtk_widget_show(inner);
  settle();
  GtkAllocation a;
  gtk_widget_get_allocation(cases[0].widget, &a);
  EXPECT_EQ((std::vector<int>{a.x, a.y, a.width, a.height}), (std::vector<int>{5, 6, std::max(40, button_min.width), button_min.height}));
  gtk_widget_get_allocation(inner, &a);
  EXPECT_EQ((std::vector<int>{a.x, a.y, a.width, a.height}), (std::vector<int>{3, 4, 20, 9}));
}

TEST_F(Container, ZOrderHoldsForDrawingAndHitTests) {
  // Overlapping children: red and green drawing areas with GdkWindows of their own, and a yellow
  // container that draws into its parent's window.
  GtkWidget* red = coloured_area(0xFF0000);
  GtkWidget* green = coloured_area(0x00FF00);
  GtkWidget* panel = make(false);
  set_background(panel, true, 0x0000FFFF);  // yellow
  put(fixed_, red, 20, 20, 60, 60);
  put(fixed_, green, 40, 40, 60, 60);
  put(fixed_, panel, 60, 60, 60, 60);
  show();
  struct Step {
    const char* what;
    void (*change)(GtkWidget* fixed, GtkWidget* red, GtkWidget* green, GtkWidget* panel);
    std::vector<GtkWidget*> order;  // bottom first
    uint32_t at_50, at_70;          // pixels where two and three children overlap
  };
  Step steps[] = {
      {"as put", [](GtkWidget*, GtkWidget*, GtkWidget*, GtkWidget*) {}, {red, green, panel}, 0x00FF00, 0xFFFF00},
      {"red raised", [](GtkWidget* f, GtkWidget* r, GtkWidget*, GtkWidget*) { raise(f, r); },
       {green, panel, red}, 0xFF0000, 0xFF0000},
      {"red lowered", [](GtkWidget* f, GtkWidget* r, GtkWidget*, GtkWidget*) { lower(f, r); },
       {red, green, panel}, 0x00FF00, 0xFFFF00},
      {"panel to 0", [](GtkWidget* f, GtkWidget*, GtkWidget*, GtkWidget* p) { reorder(f, p, 0); },
       {panel, red, green}, 0x00FF00, 0x00FF00},
      {"green to 1", [](GtkWidget* f, GtkWidget*, GtkWidget* g, GtkWidget*) { reorder(f, g, 1); },
       {panel, green, red}, 0xFF0000, 0xFF0000},
      {"far position clamps", [](GtkWidget* f, GtkWidget*, GtkWidget*, GtkWidget* p) { reorder(f, p, 99); },
       {green, red, panel}, 0xFF0000, 0xFFFF00},
  };
  for (const Step& s : steps) {
    s.change(fixed_, red, green, panel);
    settle();
    EXPECT_EQ(children(fixed_), s.order) << s.what;
    cairo_surface_t* pic = picture();
    EXPECT_EQ(pixel(pic, 50, 50), s.at_50) << s.what;
    EXPECT_EQ(pixel(pic, 70, 70), s.at_70) << s.what;
    cairo_surface_destroy(pic);
    EXPECT_EQ(child_at(fixed_, 70, 70), s.order.back()) << s.what;
  }
  EXPECT_EQ(child_at(fixed_, 25, 25), red);
  EXPECT_EQ(child_at(fixed_, 5, 5), nullptr);
  EXPECT_EQ(child_at(fixed_, 80, 80), panel) << "right and bottom edges are outside";
  gtk_widget_hide(panel);
  EXPECT_EQ(child_at(fixed_, 110, 110), nullptr) << "hidden children are not hit";
  EXPECT_EQ(child_at(fixed_, 70, 70), red);
}

TEST_F(Container, BackgroundUnderChildrenAndRemoval) {
  GtkWidget* red = coloured_area(0xFF0000);
  put(fixed_, red, 10, 10, 20, 20);
  show();
  cairo_surface_t* pic = picture();
  EXPECT_EQ(pixel(pic, 5, 5), 0x0000FFu) << "the face's colour, blue";
  EXPECT_EQ(pixel(pic, 15, 15), 0xFF0000u);
  cairo_surface_destroy(pic);

  // A painter draws between the background and the children.
  set_painter(fixed_, +[](GtkWidget*, cairo_t* cr, void*) {
    cairo_set_source_rgb(cr, 0, 1, 0);
    cairo_rectangle(cr, 0, 0, 20, 20);
    cairo_fill(cr);
  }, nullptr);
  settle();
  pic = picture();
  EXPECT_EQ(pixel(pic, 5, 5), 0x00FF00u) << "the painter over the background";
  EXPECT_EQ(pixel(pic, 15, 15), 0xFF0000u) << "the child over the painter";
  EXPECT_EQ(pixel(pic, 35, 35), 0x0000FFu);
  cairo_surface_destroy(pic);
  set_painter(fixed_, nullptr, nullptr);

  // A child removed from the container is gone from the z-order and the picture.
  g_object_ref(red);
  gtk_container_remove(GTK_CONTAINER(fixed_), red);
  settle();
  EXPECT_TRUE(children(fixed_).empty());
  pic = picture();
  EXPECT_EQ(pixel(pic, 15, 15), 0x0000FFu);
  cairo_surface_destroy(pic);
  g_object_unref(red);

  // Without a colour the theme paints the background.
  set_background(fixed_, false, 0);
  settle();
  pic = picture();
  EXPECT_NE(pixel(pic, 5, 5), 0x0000FFu);
  cairo_surface_destroy(pic);
}

TEST_F(Container, WindowTakesTheNaturalSizeAndShrinksBelowIt) {
  GtkWidget* child = gtk_button_new_with_label("a wide button label");
  put(fixed_, child, 0, 0, 300, 300);
  show();
  int w = 0, h = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
  EXPECT_EQ(w, 200);
  EXPECT_EQ(h, 150);
  gtk_window_resize(GTK_WINDOW(window_), 50, 40);
  settle();
  GtkAllocation a;
  gtk_widget_get_allocation(fixed_, &a);
  EXPECT_EQ(a.width, 50);
  EXPECT_EQ(a.height, 40);
}

// The compact theme makes buttons and fields as high as the layouts place them (23-24 px with the
// default font), where the stock theme asks 34.
TEST_F(Container, CompactThemeFitsTheLayoutsHeights) {
  GtkWidget* button = gtk_button_new_with_label("OK");
  GtkWidget* entry = gtk_entry_new();
  put(fixed_, button, 0, 0, 80, 23);
  put(fixed_, entry, 0, 30, 80, 24);
  show();
  auto min_height = [](GtkWidget* w) {
    int minimum = 0;
    gtk_widget_get_preferred_height(w, &minimum, nullptr);
    return minimum;
  };
  const int stock_button = min_height(button), stock_entry = min_height(entry);
  EXPECT_GT(stock_button, 24);
  EXPECT_GT(stock_entry, 24);
  init::load_compact_theme();
  settle();
  EXPECT_LE(min_height(button), 23) << "stock " << stock_button;
  EXPECT_LE(min_height(entry), 24) << "stock " << stock_entry;
  EXPECT_GE(min_height(button), 16) << "the text still fits";
}

}  // namespace
}  // namespace zem::gui::backend::container
