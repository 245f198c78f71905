// The requesters: the platform routines `request-file`, `request-dir` and `request-font` open
// GTK's modal file chooser (open, save, select folder) and font chooser inside the current event
// handler, owned by the active face window.
//
// Unattended runs: when the environment variable ZEM_REQUEST_REPLY names a file, no dialog opens;
// the requester reads its answer from that file at each call instead. The file holds "cancel"
// (or nothing) for a cancelled dialog, else one path a line (several for a multiple choice) or a
// font description ("DejaVu Sans Bold 14"). A relative path is taken in the folder the dialog
// would have opened in, as a name typed into the dialog is.
//
// GUI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/cell.h"

namespace zem::gui::backend::requesters {

// system/view/platform/request-file [title name filter save? multi?]: a file!, a block of files
// (multi?) or none when cancelled.
Cell request_file(const Cell* args);
// system/view/platform/request-dir [title dir filter keep? multi?]: a folder file! ending in "/",
// or none. With keep?, the dialog starts in the folder chosen by the last such call, or in `dir`
// when it is given or no folder was kept yet.
Cell request_dir(const Cell* args);
// system/view/platform/request-font [font selected mono?]: fills `font`'s name, size and style
// from the chosen font and answers it, or none when cancelled. The dialog starts at `selected`
// (a font!) or at Monospace 11; mono? offers monospaced families only.
Cell request_font(const Cell* args);

// dialogs/make-filter: the filter block's values as (name, patterns) pairs; raises `invalid-arg`
// for a value that is neither string! nor file!.
struct Filter {
  std::string name;
  std::string patterns;  // ";"-separated
};
std::vector<Filter> make_filter(const Cell& block);

}  // namespace zem::gui::backend::requesters
