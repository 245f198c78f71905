// The terminal's painting loop over its buffer lines, as a routine of gui-console-ctx.
#pragma once

#include <cstdint>

#include "runtime/cell.h"

namespace zem::console {

// The routine `gui-console-ctx/paint-lines`: the per-line body of the terminal's `paint` for lines
// without colours or a selection (console/paint_lines.cpp says what it answers).
const Cell* paint_lines(Cell* args, uint32_t count);

}  // namespace zem::console
