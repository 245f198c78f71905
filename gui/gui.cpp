// The GUI stage of start-up (see gui.h).
#include "gui/gui.h"

#include "gui/backend/draw.h"
#include "gui/backend/events.h"
#include "gui/backend/window_slots.h"
#include "gui/engine/engine.h"

namespace zem::gui {

void boot() {
  backend::events::install();
  backend::register_routines();
  draw::register_routines();
  engine::load();
}

}  // namespace zem::gui
