// The GUI engine: Zem source embedded at build time and loaded by the GUI stage of start-up, after
// the back end has registered its routines.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "runtime/cell.h"

namespace zem::gui::engine {

// Evaluates the engine's sources in their fixed order: the prototypes (whose field order is
// checked against gui/face/facets.h), the utilities and words of the GUI with `system/view` and
// its platform object, whose `init` runs once they are all loaded. The back end has registered
// every platform routine before (gui/backend/routines.h). A fault ends start-up with its message
// on stderr.
void load();

// Scans the engine's sources ahead of load (see boot::prescan).
void prescan();

// Evaluates one engine source as load does: an error, throw or syntax fault in it ends the process
// with its message and the source's name on stderr.
void evaluate_source(std::string_view name, std::string_view text);

// Empty when the fields of `object` are `names`, in that order and no more; else a message that
// names the prototype and the first field out of place.
std::string field_order_fault(const Cell& object, std::string_view prototype,
                              std::span<const std::string_view> names);

}  // namespace zem::gui::engine
