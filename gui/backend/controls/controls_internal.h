// What the controls modules share: the record each control widget carries, and the helpers of its
// facets and events.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gui/backend/controls/controls.h"
#include "gui/face/face_type.h"
#include "gui/face/facets.h"
#include "runtime/cell.h"

namespace zem::gui::backend::controls {

struct Control;

// What one control type does at each step: its row of the control types' table (kControlTypes in
// controls.cpp). A null step does nothing for the type. A new control type is one row, and the
// functions it names.
struct ControlOps {
  FaceType type = FaceType::unknown;
  // The face widget, with the parts the record keeps; `text` and `flags` are the face's.
  GtkWidget* (*make)(Control& c, const Cell& face, const std::string& text, uint32_t flags,
                     window::View& view) = nullptr;
  // The type's own initial facets (font, para and colours are every control's).
  void (*init)(GtkWidget* w, Control& c, const Cell& face) = nullptr;
  void (*set_text)(Control& c, const std::string& text) = nullptr;
  void (*set_data)(GtkWidget* w, Control& c, const Cell& face) = nullptr;
  void (*set_selected)(GtkWidget* w, Control& c, const Cell& face) = nullptr;
  void (*resized)(GtkWidget* w, Control& c, const Cell& face) = nullptr;
  // The signals that make its events.
  void (*connect)(GtkWidget* w, Control& c) = nullptr;
  // Its state back into its face (read_value).
  void (*read_value)(GtkWidget* w, const Control& c) = nullptr;
  // Its button was clicked.
  void (*clicked)(GtkWidget* w, Control& c) = nullptr;
};

// Attached to the face widget; freed with it.
struct Control {
  explicit Control(const ControlOps& o) : ops(o) {}
  const ControlOps& ops;  // the row of the type make-view resolved (window::type_of)
  FaceType type() const { return ops.type; }
  GtkWidget* inner = nullptr;    // the widget holding the value: button, entry, text view, tree
                                 // view, combo, range, calendar, label, group frame
  GtkWidget* label = nullptr;    // buttons, checks, radios and texts: their label
  GtkWidget* image = nullptr;    // buttons and toggles: the GtkImage beside the label
  GtkTextBuffer* buffer = nullptr;  // area
  GtkListStore* store = nullptr;    // text-list (owned by the tree view)
  int quiet = 0;        // > 0 while a facet is applied: signals make no events
  int check = 0;        // check, radio, toggle: 0 unchecked, 1 checked, 2 indeterminate
  bool tri_state = false;
  bool vertical = false;
  int length = 0;       // slider and progress: the range, the larger side in device pixels
  std::vector<GdkPixbuf*> images;  // button images by state: normal, hot, pressed, disabled,
                                   // defaulted, focused-hot (empty: none)
  GtkCssProvider* css = nullptr;   // colours
  guint sync_source = 0;  // lists and combos: the idle that brings the rows in line with data
  bool focusing = false;  // text-list: taking the focus, which selects no row
};

struct Quiet {
  Control& c;
  explicit Quiet(Control& control) : c(control) { ++c.quiet; }
  ~Quiet() { --c.quiet; }
  Quiet(const Quiet&) = delete;
  Quiet& operator=(const Quiet&) = delete;
};

Control* control_of(GtkWidget* w);
// A pair! or point2D! in device pixels; 0x0 for anything else.
struct Px {
  int width, height;
};
Px pixels_of(const Cell& v);

// An integer!, float! or percent! clamped to 0..1; -1 for anything else.
double fraction_of(const Cell& v);
std::string text_of(const Cell& v);
// The item values of a data block, hash or map (string!, file!, url!, tag!, email!, ref!) with
// their buffer positions.
void for_each_item(const Cell& data, const std::function<void(const Cell& value, int32_t position)>& fn);
std::vector<std::string> items_of(const Cell& data);

// A range's span: upper - page - lower is the last position, as the scroll bar counts.
inline double range_of(GtkAdjustment* adj) {
  return gtk_adjustment_get_upper(adj) - gtk_adjustment_get_page_size(adj) - gtk_adjustment_get_lower(adj);
}

// controls_events.cpp: the steps of the types' rows that read values, answer clicks and connect
// signals
void read_check(GtkWidget* w, const Control& c);
void read_slider(GtkWidget* w, const Control& c);
void read_scroller(GtkWidget* w, const Control& c);
void read_calendar(GtkWidget* w, const Control& c);
void read_edit_selection(GtkWidget* w, const Control& c);
void click_button(GtkWidget* w, Control& c);
void click_toggle(GtkWidget* w, Control& c);
void click_check(GtkWidget* w, Control& c);
void click_radio(GtkWidget* w, Control& c);
void connect_button(GtkWidget* w, Control& c);
void connect_radio(GtkWidget* w, Control& c);
void connect_edit(GtkWidget* w, Control& c);
void connect_list(GtkWidget* w, Control& c);
void connect_combo(GtkWidget* w, Control& c);
void connect_slider(GtkWidget* w, Control& c);
void connect_scroller(GtkWidget* w, Control& c);
void connect_calendar(GtkWidget* w, Control& c);
// controls_events.cpp: what the facet handlers share
void show_check(Control& c, int state);
void set_edit_selection(Control& c, const Cell& face);
void set_options(GtkWidget* w, const Cell& face);

// controls_list.cpp
void set_list_items(GtkWidget* w, const Cell& face);
void set_combo_items(GtkWidget* w, const Cell& face);
void select_row(Control& c, int row);
void sync_rows(GtkWidget* w, Control& c);
void init_calendar(GtkWidget* w, const Cell& face);
void set_calendar_date(Control& c, const Cell& date);

}  // namespace zem::gui::backend::controls
