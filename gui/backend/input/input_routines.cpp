// send-event-os: a made event replayed into its face's window (see input.h).
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

#include "datatypes/event.h"
#include "datatypes/unset_none_logic.h"
#include "gui/backend/input/input.h"
#include "gui/backend/routine_binding.h"
#include "gui/backend/window/window.h"
#include "gui/backend/window/window_slots.h"
#include "gui/face/utils.h"
#include "runtime/layout.h"

namespace zem::gui::backend::input {

namespace {

int32_t rounded(double v) {
  return static_cast<int32_t>(std::lround(std::clamp(v, -2147483648.0, 2147483647.0)));
}

// The event's offset as whole client pixels: a pair!, or a point2D! rounded.
void offset_of(const Cell& offset, int32_t* x, int32_t* y) {
  *x = *y = 0;
  if (offset.is(TYPE_PAIR)) {
    *x = offset.pair_x();
    *y = offset.pair_y();
  } else if (offset.is(TYPE_POINT2D)) {
    *x = rounded(offset.point_x());
    *y = rounded(offset.point_y());
  }
}

double number_of(const Cell& v) {
  if (v.is(TYPE_INTEGER)) return v.int_value();
  if (v.is(TYPE_FLOAT) || v.is(TYPE_PERCENT)) return v.float_value();
  return 0;
}

bool send(const Cell& ev, bool queued) {
  // Only made events name their face; an event handed to awake names none it could be sent to.
  if (!ev.is(TYPE_EVENT) || !ev.has_flag(kEventHasBlock)) return false;
  GtkWidget* w = face_handle(event::get_field(ev, event::F_FACE));
  if (w == nullptr) return false;
  const uint32_t code = ev.event_code(), data = ev.event_data();
  if (code >= event::EVT_MINIMIZE && code <= event::EVT_RESTORE) {
    // Window faces only, and only what their frame offers.
    if (window::type_of(w) != FaceType::window) return false;
    const uint32_t flags = face_flags_of_window(w);
    if (code == event::EVT_MINIMIZE && (flags & FACE_NO_MIN)) return false;
    if (code == event::EVT_MAXIMIZE && (flags & FACE_NO_MAX)) return false;
  }
  Synthetic s{};
  s.code = code;
  s.flags = data & event::kFlagBits;
  s.key = data & event::kCharMask;
  offset_of(event::get_field(ev, event::F_OFFSET), &s.x, &s.y);
  s.picked = number_of(event::get_field(ev, event::F_PICKED));
  return send_event(w, s, queued);
}

const Cell* send_event_os(Cell* args, uint32_t) {
  return send(args[0], is_true(args[1])) ? &shared_cells.true_value : &shared_cells.false_value;
}

const RoutineDef kRoutines[] = {
    {"send-event-os", "event [event!] queued? [logic!] return: [logic!]", &send_event_os},
};

}  // namespace

void register_routines() { bind_global_routines(kRoutines); }

}  // namespace zem::gui::backend::input
