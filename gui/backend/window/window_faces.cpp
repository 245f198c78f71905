// Text and the engine's screen refresh for the window modules (see window_faces.h).
#include "gui/backend/window/window_faces.h"

#include <string_view>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/function.h"
#include "datatypes/object.h"
#include "datatypes/symbol.h"
#include "evaluator/interpreter.h"
#include "datatypes/stack.h"
#include "gui/backend/input/firewall.h"
#include "gui/text/text_layout_index.h"
#include "runtime/error.h"

namespace zem::gui::backend::window::faces {

namespace {

// Field names in the path below are looked up by word cells built from interned symbols.
Cell word(std::string_view name) { return make_word_cell(symbol::intern(name), 0); }

}  // namespace

std::string utf8_of(const Cell& text) { return display_utf8(text); }

void refresh_screens() {
  // Each step of system/view/platform/refresh-screens must be an object; a missing or wrongly
  // typed step makes the refresh do nothing.
  const Cell* system = context::system_value_cell(symbol::intern("system"));
  if (!system || !system->is(TYPE_OBJECT)) return;
  const Cell* view = object::find_field_value(*system, word("view"));
  const Cell* platform = view->is(TYPE_OBJECT) ? object::find_field_value(*view, word("platform")) : nullptr;
  const Cell* fn = platform && platform->is(TYPE_OBJECT) ? object::find_field_value(*platform, word("refresh-screens"))
                                                        : nullptr;
  if (!fn || !fn->is(TYPE_FUNCTION)) return;
  const Cell function = *fn;
  // Every path back out restores the stack to this mark, which also drops the frame pushed below.
  const stack::Mark mark = stack::mark();
  try {
    stack::push_anon_frame(FRAME_TRY_ALL);
    interp::call_or_raise(function, word("refresh-screens"), interp::Fill::arguments, nullptr, 0);
  } catch (const Unwind& u) {
    // The stack is restored before the report, so the report runs on the caller's stack.
    stack::restore(mark);
    report_escaped_exit(u.code);
  }
  // Reached both after a normal return and after a caught unwind.
  clear_pending_exit();
  stack::restore(mark);
}

}  // namespace zem::gui::backend::window::faces
