// The drawing routines in the routine registry, as the GUI stage binds them to the platform object:
// `draw-image` renders into an image and throws its errors; `toggle-GPU` releases every window's
// surface.
#include <string_view>

#include "datatypes/native.h"
#include "gui/backend/routines.h"
#include "gui/draw/device.h"
#include "tests/unit/gui_draw_fixture.h"

namespace zem::test {
namespace {

class DrawRoutine : public DrawTest {
 protected:
  static RoutineEntry entry(std::string_view name) {
    gui::backend::routines::register_all();
    gui::backend::routines::register_all();  // once only, however often the GUI stage starts
    RoutineEntry found = nullptr;
    int seen = 0;
    for (uint32_t i = 0; i < routine_registry.count; i++)
      if (routine_registry.names[i] && name == routine_registry.names[i]) {
        found = routine_registry.entries[i];
        seen++;
      }
    EXPECT_EQ(seen, 1) << name;
    return found;
  }
};

TEST_F(DrawRoutine, DrawImageRendersAndThrows) {
  RoutineEntry draw_image = entry("draw-image");
  ASSERT_NE(draw_image, nullptr);
  zem("img: make image! [20x10 255.255.255] cmds: [pen off fill-pen red box 0x0 10x10] "
      "none-img: make image! 0x5");
  Cell args[2] = {global("img"), global("cmds")};
  draw_image(args, 2);
  EXPECT_EQ(pixels_of("img").rgb(5, 5), 0xFF0000u);
  EXPECT_EQ(pixels_of("img").rgb(15, 5), 0xFFFFFFu);
  args[0] = global("none-img");
  draw_image(args, 2);  // nothing to draw on: nothing happens
  zem("cmds: [fill-pen red bogus]");
  args[0] = global("img");
  args[1] = global("cmds");
  Err raised{};
  try {
    draw_image(args, 2);
  } catch (const Unwind&) {
    raised = pending_exit().error;
    clear_pending_exit();
    stack::reset();
  }
  EXPECT_EQ(raised, Err::script_draw_invalid);
}

TEST_F(DrawRoutine, ToggleGpuReleasesTheWindowTargets) {
  RoutineEntry toggle = entry("toggle-GPU");
  ASSERT_NE(toggle, nullptr);
  gui::device::WindowTarget* one = nullptr;
  gui::device::WindowTarget* two = nullptr;
  gui::device::window_target(one, 10, 10);
  gui::device::window_target(two, 5, 5);
  toggle(nullptr, 0);
  EXPECT_FALSE(gui::device::usable(one));
  EXPECT_FALSE(gui::device::usable(two));
  gui::device::release_target(one);
  gui::device::release_target(two);
}

}  // namespace
}  // namespace zem::test
