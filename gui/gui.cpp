// The GUI stage of start-up (see gui.h).
#include "gui/gui.h"

#include <unistd.h>

#include <string>

#include "datatypes/context.h"
#include "datatypes/object.h"
#include "datatypes/symbol.h"
#include "datatypes/unset_none_logic.h"
#include "datatypes/stack.h"
#include "gui/backend/routines.h"
#include "gui/backend/gtk_thread.h"
#include "gui/engine/engine.h"
#include "gui/text/font.h"
#include "runtime/startup.h"

namespace zem::gui {

namespace {

// system/view/platform once the engine is loaded.
Cell platform_object() {
  const Cell* system = context::system_value_cell(symbol::intern("system"));
  if (!system || !system->is(TYPE_OBJECT)) return shared_cells.none;
  const Cell* view = object::find_field_value(*system, make_word_cell(symbol::intern("view"), 0));
  if (!view->is(TYPE_OBJECT)) return shared_cells.none;
  return *object::find_field_value(*view, make_word_cell(symbol::intern("platform"), 0));
}

}  // namespace

void prepare() {
  // GTK's start sets the locale and the environment first: before any other thread runs.
  backend::open_gtk_early();
  font::read_configuration_early();
}

void boot() {
  backend::routines::register_all();
  engine::load();
  if (std::string fault = backend::routines::check_platform(platform_object()); !fault.empty()) {
    fault = "*** GUI back end: " + fault + "\n";
    ssize_t ignored = ::write(2, fault.data(), fault.size());
    (void)ignored;
    runtime_exit(-2);
  }
}

}  // namespace zem::gui
