// update-view (see update.h).
#include "gui/backend/update.h"

#include <exception>

#include "datatypes/block.h"
#include "datatypes/integer.h"
#include "datatypes/registry.h"
#include "datatypes/unset_none_logic.h"
#include "gui/backend/controls/controls.h"
#include "gui/backend/init.h"
#include "gui/backend/window/menu.h"
#include "gui/backend/window/paint.h"
#include "gui/backend/window/tab_panel.h"
#include "gui/backend/window/window.h"
#include "gui/backend/window/window_slots.h"
#include "gui/face/facets.h"
#include "runtime/error.h"

namespace zem::gui::backend::update {

namespace {

constexpr uint32_t bit(FaceFacet f) { return change_bit(f); }

// face/state/2 when face/state is a block of two or more values; else null.
Cell* bits_cell(const Cell& face) {
  const Cell* state = facet_slot(face, FaceFacet::state);
  if (!state || !state->is(TYPE_BLOCK) || block::length(*state) < 2) return nullptr;
  // head_index() + 1 is the second value of the state block, the change bits.
  return block::cell_edit_at_index(*state, state->head_index() + 1);
}

uint32_t bits_of(const Cell* cell) {
  // A missing or non-integer cell reads as 0, that is, no pending changes.
  return cell && cell->is(TYPE_INTEGER) ? static_cast<uint32_t>(cell->int_value()) : 0u;
}

// Puts the bits not yet applied back into face/state/2 when a handler raised.
struct KeepUnapplied {
  Cell face;
  uint32_t remaining;
  // Counting the exceptions in flight at construction lets the destructor tell a handler's throw
  // from a normal return.
  int uncaught = std::uncaught_exceptions();
  ~KeepUnapplied() {
    if (std::uncaught_exceptions() == uncaught || remaining == 0) return;
    // OR-ing with the current value keeps any bits set in face/state/2 while the handlers ran.
    if (Cell* cell = bits_cell(face))
      *cell = make_integer(static_cast<int32_t>(bits_of(cell) | remaining));
  }
};

[[noreturn]] void invalid_type(const Cell& value) {
  // The error carries the datatype of the offending value.
  Cell type = datatype_cell(value.type());
  fire(Err::script_invalid_type, &type);
}

}  // namespace

void apply_changes(const Cell& face_in, uint32_t keep) {
  // Copied so the face stays the same even if a handler rewrites the cell face_in refers to.
  const Cell face = face_in;
  if (face_type_of(face) == FaceType::rich_text) {
    // The text layout is built again at its next use.
    const Cell* handles = facet_slot(face, FaceFacet::handles);
    // The flag is the last value of face/handles, set to true.
    if (handles && handles->is(TYPE_BLOCK) && block::length(*handles) > 0)
      *block::cell_edit_at_index(*handles, handles->head_index() + block::length(*handles) - 1) = make_logic(true);
  }
  Cell* cell = bits_cell(face);
  // Without a bits cell or a live widget, nothing is done and the bits stay as they were.
  if (!cell) return;
  GtkWidget* w = face_handle(face);
  if (!w) return;
  const FaceType type = window::type_of(w);
  const uint32_t bits = bits_of(cell);
  const uint32_t todo = bits & ~keep;
  *cell = make_integer(static_cast<int32_t>(bits & keep));
  KeepUnapplied guard{face, todo};
  // Each step runs its handler, then counts its bit as applied.
  auto step = [&](FaceFacet f, auto&& handler) {
    // Steps run in the order written below, whatever order the bits were set in.
    if (!(todo & bit(f))) return;
    handler();
    guard.remaining &= ~bit(f);
  };
  step(FaceFacet::offset, [&] { facets::offset(w, face); });
  step(FaceFacet::size, [&] { facets::size(w, face); });
  step(FaceFacet::text, [&] { facets::text(w, face); });
  step(FaceFacet::data, [&] {
    // Rich text is rendered before its data is set.
    if (type == FaceType::rich_text) paint::render(w);
    controls::set_data(w, face);
    if (type == FaceType::tab_panel) tab_panel::set_items(w, face);
  });
  step(FaceFacet::enabled, [&] { facets::enabled(w, face); });
  step(FaceFacet::visible, [&] { facets::visible(w, face); });
  step(FaceFacet::selected, [&] { facets::selected(w, face); });
  step(FaceFacet::flags, [&] { facets::flags(w, face); });
  step(FaceFacet::draw, [&] { facets::redraw(w, face); });
  step(FaceFacet::color, [&] { facets::color(w, face); });
  step(FaceFacet::pane, [&] {
    // The pane handler is skipped for tab panels.
    if (type != FaceType::tab_panel) facets::pane(w, face);
  });
  step(FaceFacet::rate, [&] { facets::rate(w, face); });
  step(FaceFacet::font, [&] { facets::font(w, face); });
  step(FaceFacet::para, [&] { facets::para(w, face); });
  step(FaceFacet::menu, [&] { menus::set_menu_bar(w, face); });
  step(FaceFacet::image, [&] { facets::image(w, face); });
  step(FaceFacet::options, [&] { facets::set_cursor(w, face); });
}

void update_view_face(const Cell& face, uint32_t keep) {
  struct Dpi {
    int32_t saved;
    ~Dpi() { init::set_dpi_from_active(saved); }
  } dpi{init::set_dpi_from_window(face_handle(face))};
  apply_changes(face, keep);
}

// A keep of 0 applies and clears every pending bit.
void update_view(const Cell& face) { update_view_face(face, 0); }

void update_views(const Cell& faces_in) {
  const Cell faces = faces_in;
  // The length is read at every step: a face's actor may change the block.
  for (uint32_t i = 0; i < block::length(faces); ++i) {
    // The face is copied out before updating, because its actor may change the block and move the
    // cell.
    const Cell face = *block::cell_edit_at_index(faces, faces.head_index() + i);
    if (face.is(TYPE_OBJECT)) update_view_face(face, 0);
  }
}

void update_facet(const Cell& owner_in, const Cell& word, const Cell& value, const Cell& action, const Cell& added,
                  int32_t index, int32_t part) {
  const Cell owner = owner_in;
  GtkWidget* owner_widget = face_handle(owner);
  if (!owner_widget) return;
  if (!is_word(word, "pane")) {
    // Data of row-showing controls and of tab panels changes incrementally; any other non-pane
    // facet gets a full update of the owner.
    if (is_word(word, "data") && controls::shows_rows(owner_widget)) {
      controls::update_list_data(owner, value, action, added, index, part);
      return;
    }
    if (is_word(word, "data") && window::type_of(owner_widget) == FaceType::tab_panel) {
      tab_panel::update_items(owner, value, action, index, part);
      return;
    }
    update_view(owner);
    return;
  }
  // An action matching neither list leaves the pane untouched.
  const bool out = is_word(action, "remove") || is_word(action, "take") || is_word(action, "clear");
  const bool in = is_word(action, "inserted") || is_word(action, "poke") || is_word(action, "put") ||
                  is_word(action, "moved") || is_word(action, "changed");
  if (!out && !in) return;
  // The faces concerned: `part` values of what was given, or of the pane from `index`.
  Cell faces = added;
  int32_t from = 0;
  // With no added value and a block value, the faces are taken from value starting at index. For
  // example, index 2 and part 3 give value's cells at head + 2, head + 3 and head + 4.
  if (faces.is(TYPE_NONE) && value.is(TYPE_BLOCK)) {
    faces = value;
    from = index;
  }
  // Inserted faces take the owner as parent, and removed faces get none.
  const Cell target = in ? owner : shared_cells.none;
  if (faces.is(TYPE_OBJECT)) {
    facets::change_parent(faces, target);
  } else if (faces.is(TYPE_BLOCK)) {
    for (int32_t i = 0; i < part; ++i) {
      const uint32_t at = faces.head_index() + static_cast<uint32_t>(from + i);
      // The stop is the end of the block buffer, not of the series.
      if (at >= block::buffer_length(faces.node())) break;
      const Cell face = *block::cell_edit_at_index(faces, at);
      if (face.is(TYPE_OBJECT)) facets::change_parent(face, target);
    }
  }
  // The widget is looked up again and the pane laid out anew only after insertions.
  if (in)
    if (GtkWidget* w = face_handle(owner)) facets::pane(w, owner);
}

const Cell* update_view_routine(Cell* args, uint32_t) {
  const Cell v = args[0];
  if (v.is(TYPE_BLOCK)) {
    // Every item is checked before any face is updated, so one bad item raises with nothing
    // changed.
    for (uint32_t i = 0; i < block::length(v); ++i) {
      const Cell& item = *block::cell_edit_at_index(v, v.head_index() + i);
      if (!item.is(TYPE_OBJECT)) invalid_type(item);
    }
    update_views(v);
  } else if (v.is(TYPE_OBJECT)) {
    // Screen faces are not updated.
    if (face_type_of(v) != FaceType::screen) update_view(v);
  } else {
    invalid_type(v);
  }
  return &shared_cells.none;
}

const Cell* on_change_facet_routine(Cell* args, uint32_t) {
  // The arguments are owner, word, value, action, added, index and part, in update_facet's order.
  update_facet(args[0], args[1], args[2], args[3], args[4], args[5].int_value(), args[6].int_value());
  return &shared_cells.none;
}

const Cell* update_scroller_routine(Cell* args, uint32_t) {
  facets::update_scroller(args[0], args[1].int_value());
  return &shared_cells.none;
}

}  // namespace zem::gui::backend::update
