// What the controls modules share: the record each control widget carries, the row of operations
// of its type, and the helpers the types' files (types/) have in common.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "gui/backend/controls/controls.h"
#include "gui/backend/input/firewall.h"
#include "gui/face/face_type.h"
#include "gui/face/facet_access.h"
#include "gui/face/facets.h"
#include "gui/text/font.h"
#include "runtime/cell.h"

namespace zem::gui::backend::controls {

struct Control;

// The rows of a control that shows its data's items (text-list and the combos), 0-based.
struct Rows {
  GtkTreeModel* (*model)(const Control& c);
  void (*clear)(Control& c);
  void (*insert)(Control& c, int row, const std::string& text);
  void (*remove)(Control& c, int row);
};

// Where a control's colours go (set_color): the face's colour as background and the font's colour
// as text colour, each to the widgets its CSS selector names.
struct Colours {
  const char* background = "*";
  const char* ink = "*";
  bool on_inner = false;         // the provider goes on the inner widget, not the face widget
  bool inside = false;           // and on every widget inside the inner one (which the theme colours)
  bool text_background = false;  // the background colour also goes to the text node
  bool theme_unless_coloured = false;  // without a colour of its own, the theme's colours, ink too
};

// What one control type does at each step: its row of the control types' table (kControlTypes in
// controls.cpp), defined in the type's file under types/. A null step does nothing for the type.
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
  // After the widget took the face's new font.
  void (*font_changed)(GtkWidget* w, Control& c, const Cell& face) = nullptr;
  // A field's new flags.
  void (*set_flags)(Control& c, uint32_t flags) = nullptr;
  // The signals that make its events.
  void (*connect)(GtkWidget* w, Control& c) = nullptr;
  // Its state back into its face (read_value).
  void (*read_value)(GtkWidget* w, const Control& c) = nullptr;
  // Its button was clicked.
  void (*clicked)(GtkWidget* w, Control& c) = nullptr;
  // It took the keyboard focus, before its `focus` event.
  void (*focused)(Control& c, const Cell& face) = nullptr;
  // Gives it the keyboard focus (take_focus); null: its inner widget, when that can take it.
  void (*focus)(Control& c) = nullptr;
  // A typed character: its code (8 is Backspace) and its text ("\n" for 13 and 10, "\t" for 9,
  // empty for other control characters).
  void (*type_char)(Control& c, uint32_t code, const std::string& text) = nullptr;
  // The native text that face/text follows; null for a type without one.
  std::string (*native_text)(const Control& c) = nullptr;
  // The text of item `index` that a `select` event brings into face/text.
  std::string (*item_text)(const Control& c, int index) = nullptr;
  const Rows* rows = nullptr;
  Colours colours{};
  // It shows a line of text inside its frame: a face lower than the line keeps the frame and cuts
  // the text (least_size).
  bool text_line = false;
};

// Attached to the face widget; freed with it.
struct Control {
  explicit Control(const ControlOps& o) : ops(o) {}
  const ControlOps& ops;  // the row of the type make-view resolved (window::type_of)
  GtkWidget* inner = nullptr;    // the widget holding the value: button, entry, text view, tree
                                 // view, combo, range, calendar, label, group frame
  GtkWidget* label = nullptr;    // buttons, checks, radios and texts: their label
  GtkWidget* image = nullptr;    // buttons and toggles: the GtkImage beside the label
  GtkTextBuffer* buffer = nullptr;  // area
  GtkListStore* store = nullptr;    // text-list and combos: the rows (owned by the widget)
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
  int month = -1;         // calendar: the month shown, year * 12 + the month from 0
  bool past_years = false;  // calendar: the press or key under way went past its years
  int mark = 0;           // check and radio: the height of a mark fitted to a low face (0: the theme's)
  // Field, area and drop-down: the last edit, which Ctrl+Z takes back (edit_undo.cpp).
  struct Undo {
    bool kept = false;       // the control keeps its last edit
    bool held = false;       // there is an edit to take back
    bool undone = false;     // it was taken back: Ctrl+Z, Ctrl+Y or Ctrl+Shift+Z puts it again
    std::string text;        // the text on the other side of it
    int start = 0, end = 0;  // the selection there, in characters
    int run_end = -1;        // where typing continues the edit (-1: a new edit)
    uint64_t group = 0;      // the edit group it was taken in
  } undo;
  bool undoing = false;      // the text is being put back
};

struct Quiet {
  Control& c;
  explicit Quiet(Control& control) : c(control) { ++c.quiet; }
  ~Quiet() { --c.quiet; }
  Quiet(const Quiet&) = delete;
  Quiet& operator=(const Quiet&) = delete;
};

// ---- controls.cpp: values and widgets ----------------------------------------------------------

Control* control_of(GtkWidget* w);
// A pair! or point2D! in device pixels; 0x0 for anything else.
struct Px {
  int width, height;
};
Px pixels_of(const Cell& v);
// The larger side of the face, device pixels: a slider's and a progress bar's range.
int length_of(const Cell& face);

// An integer!, float! or percent! clamped to 0..1; -1 for anything else.
double fraction_of(const Cell& v);
std::string text_of(const Cell& v);
// The item values of a data block, hash or map (string!, file!, url!, tag!, email!, ref!) with
// their buffer positions.
void for_each_item(const Cell& data, const std::function<void(const Cell& value, int32_t position)>& fn);
std::vector<std::string> items_of(const Cell& data);
// The key and value pairs of the face's options block.
void for_each_option(const Cell& face, const std::function<void(const Cell& key, const Cell& value)>& fn);

// A range's span: upper - page - lower is the last position, as the scroll bar counts.
inline double range_of(GtkAdjustment* adj) {
  return gtk_adjustment_get_upper(adj) - gtk_adjustment_get_page_size(adj) - gtk_adjustment_get_lower(adj);
}

// A scrolled window with the system's bars: shown only when the content does not fit.
GtkWidget* make_scrolled(uint32_t flags);
// A control's label keeps to one line per line of its text and ends in an ellipsis where its face
// is narrower: it asks no more width than that of the ellipsis.
void shrink_label(GtkWidget* label);
// A button's child: a GtkImage beside a label (c.image, c.label).
GtkWidget* add_label_box(GtkWidget* button, Control& c, const std::string& text);
void set_label_text(Control& c, const std::string& text);

// Check and radio: a GtkCheckButton with its label.
GtkWidget* make_check_button(Control& c, const std::string& text);
// A check box's or radio's mark keeps the theme's look: the colours go to the button and its label
// only.
inline constexpr Colours kMarkColours{.background = "checkbutton", .ink = "checkbutton, label"};
// Check, radio and toggle: the state the face's data gives (none is indeterminate when `tri`), and
// the state shown.
int check_state(const Cell& face, bool tri);
void show_check(Control& c, int state);
// `gui/get-check-state`: indeterminate gives none, else the logic of "checked".
void read_check(GtkWidget* w, const Control& c);
// A click on a check, radio or toggle: its state into the face, the face selected in its window,
// then the event `code`.
void report_check(GtkWidget* w, const Control& c, uint32_t code);

// Field and area: the 0-based span a selected pair! gives (1-based first and last character in
// either order; anything else the empty span at the start), and the span read back into the face
// (none when empty, else the 1-based first and last).
void selection_span(const Cell& face, int& start, int& end);
void store_selection(GtkWidget* w, bool any, int start, int end);
// Loads the widget's own style rules that fit its parts to its face (over the theme's, the compact
// rules and the font's); what the widget asks from then on follows them.
// With `parts`, the widgets inside w (a combo's button and arrow) follow them too.
void load_fitting(GtkWidget* w, const char* rules, bool parts = false);
// The theme's least height and border of a part of w's, named by its nodes below w's (a scale's
// "trough", "slider"), as the theme and the compact rules style it.
void theme_part(GtkWidget* w, std::initializer_list<const char*> nodes, int& least, GtkBorder& frame);
// Parts that GTK lays out at their least thickness across a bar (a progress bar's trough, a scroll
// bar's slider and arrows) take the face's thickness: `ask` loads the rules that make them ask px
// across; they ask the face's thickness less the frame the widget asks around them when they ask
// none. Answers what they ask.
int fit_across(GtkWidget* w, const Control& c, const Cell& face, const std::function<void(int px)>& ask);
// A field's or drop-down's entry asks no width for its text, which scrolls in any width.
void shrink_entry(GtkEntry* entry);
// A combo's item shows its start and ends in an ellipsis where the combo is narrower than it; in
// a drop-list's face, in any width that holds its frame and arrow.
void shrink_cells(GtkWidget* combo);
// A combo narrower or lower than the theme's holds its frames whole and a smaller arrow, down to
// a face of a few pixels; below that its frame cuts what is inside.
void fit_combo(GtkWidget* w, Control& c, const Cell& face);
// A check box's or radio's mark is no higher than its face, its frame whole (Control::mark).
void fit_mark(GtkWidget* w, Control& c, const Cell& face);
// The font a control draws its text in: the face's font!, else the default GUI font (the theme's),
// whatever the script set in system/view/fonts.
font::FontSpec control_font(const Cell& face);
// A field's or drop-down's entry: the character typed at the cursor (see ControlOps::type_char).
void type_into(GtkEditable* e, uint32_t code, const std::string& text);

// Progress and slider: the data's fraction of the length, in whole device pixels.
double range_position(const Control& c, const Cell& data);

// ---- controls_events.cpp: events ---------------------------------------------------------------

// A signal of the control whose face widget is `widget`: body(face widget, control), unless a facet
// is being applied (Quiet).
template <class F>
void guard(gpointer widget, F&& body) {
  GtkWidget* w = GTK_WIDGET(widget);
  Control* c = control_of(w);
  if (!c || c->quiet) return;
  firewall([&] { body(w, *c); });
}

// A zero range gives 0: never Inf or NaN in data.
inline double ratio(double part, double whole) { return whole > 0 ? part / whole : 0.0; }

// The event `code` of the face widget w; 1 when its face is gone.
int emit(GtkWidget* w, uint32_t code, uint32_t argument = 0);
// The window face's `selected` becomes the control's face.
void select_in_window(GtkWidget* w);
void store(GtkWidget* w, FaceFacet f, const Cell& value);
// Focus and unfocus events of target for the face widget w; with swallow_tab, Tab is the engine's.
void connect_focus(GtkWidget* target, GtkWidget* w, bool swallow_tab = true);
// Button, toggle, check and radio: click, focus and keys.
void connect_button(GtkWidget* w, Control& c);
// Field and area: `changes` emits "changed" for the text; takes_tab: Tab is typed, not the engine's.
void connect_edit(GtkWidget* w, Control& c, gpointer changes, bool takes_tab);
// The edit group open now (controls.h), 0 outside every group.
uint64_t edit_group();

// ---- edit_undo.cpp: Ctrl+Z in a field, an area or a drop-down ----------------------------------

// The platform's edit controls keep one edit to take back: Ctrl+Z takes it back, and again puts it
// back (as do Ctrl+Y and Ctrl+Shift+Z). Typing at the caret is one edit until the caret moves or
// anything else changes the text; a text set by the script leaves nothing to take back. Taking back
// is an edit of its own: one `change`.
void connect_undo(GtkWidget* w, Control& c);
// A typed Ctrl+Z (26) or Ctrl+Y (25) in a control that takes edits back: done; false otherwise.
bool take_back_key(Control& c, uint32_t code);
// The script set the control's text.
void forget_edits(Control& c);

// Text-list, drop-down and drop-list: the selection changed to row (`select`, then `change`).
void selection_changed(GtkWidget* w, int row);
// The button inside a combo that pops its list up.
GtkWidget* combo_button(GtkWidget* combo);
// A combo's signals; its focus in its entry, else in its button.
void connect_combo(GtkWidget* w, Control& c, bool entry);

// ---- controls_list.cpp: the rows of lists and combos, button images ----------------------------

// The rows of a control's store, one text column.
extern const Rows kStoreRows;
// A combo's rows (its store), and its pop-up made ready for many.
void combo_rows(Control& c);
// A combo's text lies in its inner button and entry, which the theme colours on their own.
inline constexpr Colours kComboColours{.inside = true};
void fill_rows(Control& c, const Cell& data);
// `gui/set-combo-items` (drop-down and drop-list; `entry`: a drop-down, which shows face/text).
void set_combo_items(Control& c, const Cell& face, bool entry);
void set_combo_selected(GtkWidget* w, Control& c, const Cell& face);
// The text of row `row`; empty when there is none.
std::string item_of(const Control& c, int row);
// The 0-based row a `selected` value names: i - 1 for an integer i > 0, else -1.
int row_of_selected(const Cell& selected);

}  // namespace zem::gui::backend::controls
