// Twin of console/terminal.zem's `paint`, its line loop: each buffer line from the view's top laid
// out in the text box, drawn, and its visual line count and height stored, without a round of the
// interpreter per line.
#include "console/paint_lines.h"

#include <glib.h>

#include <memory>
#include <string>

#include "datatypes/block.h"
#include "datatypes/integer.h"
#include "datatypes/string_storage.h"
#include "datatypes/unset_none_logic.h"
#include "datatypes/vector.h"
#include "gui/face/facets.h"
#include "gui/backend/window/paint.h"
#include "gui/text/text_layout.h"
#include "gui/backend/window/window_slots.h"

namespace zem::console {

namespace {

Cell g_result;

// Element n (from 1) of a vector from its position, or null past its tail.
uint8_t* element_at(const Cell& v, int32_t n) {
  if (!v.is(TYPE_VECTOR) || n < 1 || static_cast<uint32_t>(n) > vector::count_from_head(v)) return nullptr;
  SeriesBuffer* b = series_buffer(v.node());
  return b->edit_head() + (static_cast<uint64_t>(v.head_index()) + n - 1) * b->unit();
}

bool int_element(const Cell& v, const uint8_t* p, int32_t& out) {
  const Cell e = vector::element(v, p);
  if (!e.is(TYPE_INTEGER)) return false;
  out = e.int_value();
  return true;
}

// The first `shown` characters of a line and one "*" for each further one: hidden input.
Cell masked(const Cell& line, int32_t shown) {
  const uint32_t length = str::count_from_head(line);
  std::string text;
  char utf8[6];
  for (uint32_t i = 0; i < length; i++) {
    const uint32_t cp = i < static_cast<uint32_t>(shown) ? str::code_point_at(line, i) : '*';
    text.append(utf8, static_cast<size_t>(g_unichar_to_utf8(cp, utf8)));
  }
  return str::make_from_utf8(text);
}

}  // namespace

// paint-lines face cmds lines flags nlines heights n y end pad line-h dry
// From buffer line n at y: sets the text box (cmds/5) to the line (masked when its flag is not 0),
// draws it unless dry with cmds at (pad, y), and stores its visual line count and height; stops
// after the line whose bottom passes `end` (done) or before one it cannot take (the caller's loop
// goes on from there). Answers [n y h count-change done?], h none when no line was taken.
const Cell* paint_lines(Cell* args, uint32_t) {
  const Cell face = args[0], cmds = args[1], lines = args[2], flags = args[3], nlines = args[4],
             heights = args[5];
  int32_t n = args[6].is(TYPE_INTEGER) ? args[6].int_value() : 0;
  int32_t y = args[7].is(TYPE_INTEGER) ? args[7].int_value() : 0;
  Cell h = make_none();
  int32_t change = 0;
  bool done = false;
  const bool go = args[6].is(TYPE_INTEGER) && args[7].is(TYPE_INTEGER) && args[8].is(TYPE_INTEGER) &&
                  args[9].is(TYPE_INTEGER) && args[10].is(TYPE_INTEGER) && cmds.is(TYPE_BLOCK) &&
                  block::length(cmds) >= 5 && lines.is(TYPE_BLOCK);
  const Cell box = go ? *block::cell_at_index(cmds, cmds.head_index() + 4) : make_none();
  if (go && box.is(TYPE_OBJECT) && gui::facet_slot(box, gui::FaceFacet::type)) {
    const int32_t end = args[8].int_value(), pad = args[9].int_value(), line_h = args[10].int_value();
    const bool dry = is_true(args[11]);
    GtkWidget* widget = dry ? nullptr : gui::backend::face_handle(face);
    while (n >= 1 && static_cast<uint32_t>(n) <= block::length(lines)) {
      Cell line = *block::cell_at_index(lines, lines.head_index() + n - 1);
      const uint8_t* flag_at = element_at(flags, n);
      const uint8_t* count_at = element_at(nlines, n);
      int32_t flag = 0, old_count = 0;
      if (!line.is(TYPE_STRING) || !flag_at || !count_at || !element_at(heights, n) ||
          !int_element(flags, flag_at, flag) || flag < 0 || !int_element(nlines, count_at, old_count))
        break;
      line.set_head_index(0);
      // The box has no window: its text is set quietly and its layout marked stale.
      const Cell shown = flag != 0 ? masked(line, flag) : line;
      *gui::facet_slot(box, gui::FaceFacet::text) = shown;
      const Cell handles = gui::facet(box, gui::FaceFacet::handles);
      if (handles.is(TYPE_BLOCK) && block::length(handles) > 0) *block::cell_edit_at_index(handles, series_length(handles.node()) - 1) = make_logic(true);
      if (!dry) {
        Cell at{};
        at.set_header(TYPE_PAIR);
        at.set_pair_xy(pad, y);
        *block::cell_edit_at_index(cmds, cmds.head_index() + 3) = at;
        gui::backend::paint::draw_face(widget, cmds);
      }
      std::unique_ptr<gui::text_layout::TextBox> scratch;
      const int32_t count = static_cast<int32_t>(gui::text_layout::current(box, scratch)->lines().size());
      change += count - old_count;
      h = make_integer(count * line_h);
      // Nothing above evaluates code, so nothing moved; the addresses are taken again all the same.
      vector::set_element(heights, element_at(heights, n), h);
      vector::set_element(nlines, element_at(nlines, n), make_integer(count));
      n++;
      y += count * line_h;
      if (y > end) {
        done = true;
        break;
      }
    }
  }
  g_result = block::make(5);
  block::append_cell(g_result, make_integer(n));
  block::append_cell(g_result, make_integer(y));
  block::append_cell(g_result, h);
  block::append_cell(g_result, make_integer(change));
  block::append_cell(g_result, make_logic(done));
  return &g_result;
}

}  // namespace zem::console
