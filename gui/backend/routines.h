// The fields of system/view/platform, the engine's one way into the back end, and the routines
// the back end gives them.
//
// The table lists every field in the platform object's order, each routine field with its entry.
// Routine fields are bound by name: the engine's source binds each field to the routine registry
// entry of the field's name, so `register_all` must have added every entry before the engine
// loads. After the engine has loaded, `check_platform` verifies that the object has exactly the
// table's fields in its order and that each routine field names its own entry.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "datatypes/native.h"
#include "runtime/cell.h"

namespace zem::gui::backend::routines {

enum class FieldKind : uint8_t { function, routine, value };

struct Field {
  std::string_view name;
  FieldKind kind;
  RoutineEntry entry;  // the routine of a routine field; null for the others
};

// The fields of system/view/platform, in order.
std::span<const Field> platform_fields();

// The back end's own start-up, which the engine's `init` calls with the platform object (not a
// field): `gui-init`.
inline constexpr std::string_view kInitRoutine = "gui-init";

// Everything the back end gives the runtime before the engine loads: the platform seams of events,
// the clipboard and captured faces, the draw engine's text module, the global routines of input,
// and the table's routines with `gui-init` in the routine registry (a name already there is left
// alone, so a second start adds nothing).
void register_all();

// Empty when `platform` has the table's fields in order and each routine field holds the routine
// registered under its name; else what is out of place.
std::string check_platform(const Cell& platform);

}  // namespace zem::gui::backend::routines
