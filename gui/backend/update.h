// update-view: the changes the engine recorded as bits in a face's state (face/state/2) reach the
// face's widgets, in a fixed order, and series changes of panes and data one at a time.
//
// Rules for callers:
// - A face is updated only when face/state is a block whose first value names a live widget;
//   anything else is no error and does nothing.
// - A handler that raises (the rate handler on a bad rate) leaves the bits it and the handlers
//   after it did not apply in face/state/2, and the error goes on to the caller: no change is lost.
// - GTK applies geometry at its next layout, so there are no batches of window moves: a block of
//   faces is updated face by face.
// GUI thread only.
#pragma once

#include <cstdint>

#include "gui/backend/facet_handlers.h"
#include "runtime/cell.h"

namespace zem::gui::backend::update {

// `gui/apply-changes`: the handlers of the face's change bits that are not in `keep`; those bits
// are cleared from face/state/2.
void apply_changes(const Cell& face, uint32_t keep);
// `gui/update-view-face`: apply_changes at the face window's DPI; on an error the bits not applied
// are put back before the error goes on.
void update_view_face(const Cell& face, uint32_t keep);
// `gui/OS-update-view` and `gui/OS-update-views` (a block of faces).
void update_view(const Cell& face);
void update_views(const Cell& faces);
// `gui/OS-update-facet`: a change of a series facet (pane or data) of `owner`.
void update_facet(const Cell& owner, const Cell& word, const Cell& value, const Cell& action, const Cell& added,
                  int32_t index, int32_t part);

// The routines `update-view`, `on-change-facet` and `update-scroller`.
const Cell* update_view_routine(Cell* args, uint32_t);
const Cell* on_change_facet_routine(Cell* args, uint32_t);
const Cell* update_scroller_routine(Cell* args, uint32_t);

}  // namespace zem::gui::backend::update
