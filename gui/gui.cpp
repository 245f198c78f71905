// The GUI stage of start-up (see gui.h).
#include "gui/gui.h"

namespace zem::gui {

void boot() {}

}  // namespace zem::gui
