// Native controls: the GTK widgets of the face types that are neither windows nor drawn faces,
// their initial facets, their facet handlers and the events their signals make.
//
// Each control type is one file under types/ (button.cpp, text_list.cpp, ...): its widgets, its
// facets and the events its signals make, gathered in the row of operations it defines
// (ControlOps, controls_internal.h). The face widget is bound to the face and placed in the
// parent's canvas at the face's rectangle. A new control type is its word in gui/face/face_type.h
// (with its para family in gui/text/para.cpp, whose switch the compiler checks), one file under
// types/ defining its row, and that row named in kControlTypes (controls.cpp). What several types
// share (events, check states, edit selections, the rows of lists and combos) is declared in
// controls_internal.h.
//
// Programmatic changes make no events: GTK emits "changed", "value-changed", "day-selected" and
// "toggled" for them where the user's controls of the system stay silent, so every handler here
// ignores its signal while a facet is being applied.
//
// GUI thread only. Handlers that make events run user code: they keep faces in cells, never
// pointers into a face's context.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <string>

#include "gui/face/face_type.h"
#include "runtime/cell.h"

namespace zem::gui::backend::window {
struct View;
}

namespace zem::gui::backend::controls {

// make-view's maker of every control type (window.cpp): the face widget of a new control of the
// type the view holds, made by the type's row (controls_internal.h); a group-box sets the view's
// canvas. The face is not bound yet.
GtkWidget* make_control(const Cell& face, window::View& view);

// The initial facets, once the widget is bound and placed: items, check state, range and
// position, text, hint, selection, date, image.
void init_control(GtkWidget* w, const Cell& face);

// The least size the container lays the control out in: GTK's minimum without the line of text a
// control shows in its frame (its height, and across a button's ellipsis), so that a face lower
// than that keeps its frame and marks whole and cuts its text inside. Nothing changes for other
// widgets.
void least_size(GtkWidget* w, GtkRequisition& least);

// The widget is a control made here.
bool is_control(GtkWidget* w);
// make_control makes faces of the type.
bool is_control_type(FaceType type);

// Facet handlers (facet_handlers.cpp and update.cpp call them for controls).
void set_text(GtkWidget* w, const Cell& face);
void set_data(GtkWidget* w, const Cell& face);
void set_selected(GtkWidget* w, const Cell& face);
void set_color(GtkWidget* w, const Cell& face);
// The font and, with it, the font's colour.
void set_font(GtkWidget* w, const Cell& face);
// The widget that takes the face's font: the face widget, but for a group-box, whose face widget
// holds the child faces, its frame (and so its title): the children keep their own fonts.
GtkWidget* font_widget(GtkWidget* w);
void set_image(GtkWidget* w, const Cell& face);
void resized(GtkWidget* w, const Cell& face);
// A field's new flags: the password character with `password`, else the plain text; the field
// takes the focus. Nothing for other widgets.
void set_flags(GtkWidget* w, uint32_t flags);

// The control shows its data's items as rows (text-list, drop-down, drop-list): a change of its
// data goes to update_list_data.
bool shows_rows(GtkWidget* w);
// One series change of a list's or combo's data (the engine reports it twice: `action` names the
// change before it is made, its past form after).
void update_list_data(const Cell& face, const Cell& data, const Cell& action, const Cell& added, int32_t index,
                      int32_t part);

// Reads the control's state back into its face (`get-slider-pos`, `get-scroller-pos`, the check
// state, the calendar's date, the edit selection), as a user's change does.
void read_value(GtkWidget* w);

// Before a `change` (argument non-zero) or `select` event: the native text of a field, area or
// combo (the list item `index`, or the edit text for -1) goes into face/text, unless the face's
// flags have `no-sync` (change only).
void read_text_for_event(GtkWidget* w, uint32_t code, int32_t index);

// `update-text`: the native text of a field, area or drop-down into face/text; nothing for other
// widgets.
void read_text(GtkWidget* w);

// Gives a control the keyboard focus in the widget that takes its keys: the text view of an area,
// the list of a text-list (choosing no row), the entry of a drop-down, the button of a drop-list,
// else the control's own widget. False when w is no control.
bool take_focus(GtkWidget* w);

// Scrolls the view of a control that scrolls its content (an area, a text-list), vertically or
// horizontally, to `fraction` of its way: 0 the start, 1 the end. False when w scrolls no view.
bool scroll_view(GtkWidget* w, bool vertical, double fraction);
// Shows or hides that scroll bar; the view still scrolls without it.
void show_view_bar(GtkWidget* w, bool vertical, bool shown);

// Focus events of a face widget that is no control (a tab panel): `focus` and `unfocus`, the
// window's `selected` following.
void connect_face_focus(GtkWidget* w);

// A character that reaches the control as typed text: a field, an area or a drop-down's entry
// types it over the selection at the cursor (Backspace deletes; an area takes Enter and Tab, a
// field neither). Other controls ignore it.
void type_char(GtkWidget* w, uint32_t c);

// One user edit (a GDK event GTK handles, a character typed by type_char) may change an edit
// control's text in steps: the selection deleted, then the new text inserted. While an edit group
// is open the steps make no event; when it closes, each control whose text changed in it makes one
// `change`. Groups nest (a handler may run a nested loop): a change counts in the innermost one.
// A change outside every group (an input method committing from its own source) makes its
// `change` once the loop turns, one for all the steps until then.
void begin_edit();
void end_edit();
struct EditGroup {
  EditGroup() { begin_edit(); }
  ~EditGroup() { end_edit(); }
  EditGroup(const EditGroup&) = delete;
  EditGroup& operator=(const EditGroup&) = delete;
};

// The text and its extent as the control's own font draws it (tabs expanded, width unbounded);
// false when the widget is no control.
bool text_size(GtkWidget* w, const std::string& text, int* width, int* height);

// The extent of the text in the font a control not made yet will draw it with (the face's font,
// else the default GUI font, at the screen's resolution and font options, as GTK lays labels out):
// how the layout sizes a control for its text. False when the face's type is no control or GTK is
// not up.
bool face_text_size(const Cell& face, const std::string& text, int* width, int* height);

// What the widget of a control type draws around its text, in device pixels: the width it asks
// beyond its text's (a check box's indicator and spacing, a button's border and padding, a
// combo's button, an entry's frame) and the height beyond a line of its font. The layout's
// paddings hold at least this (gui/init raises them).
struct TextFrame {
  int width = 0, height = 0;
};
TextFrame text_frame(FaceType type);

// The 0-based row of a text-list under the point x, y of the face widget (device pixels); -1 when
// no row is there or the widget is no text-list.
int list_row_at(GtkWidget* w, int x, int y);
// The text of list row `row` (test and event use); empty when there is none.
std::string row_text(GtkWidget* w, int row);
int row_count(GtkWidget* w);

}  // namespace zem::gui::backend::controls
