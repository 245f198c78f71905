// What the window modules read of faces beyond the face link: text, and the engine's screen
// refresh.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/cell.h"

namespace zem::gui::backend::window::faces {

// The UTF-8 text of a string value.
std::string utf8_of(const Cell& text);

// Runs the engine's `system/view/platform/refresh-screens` under a guard: what it raises is
// printed and goes no further.
void refresh_screens();

}  // namespace zem::gui::backend::window::faces
