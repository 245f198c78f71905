// Input translation: the pre-filter that sees every GDK event before GTK dispatches it, turns the
// mouse and key input of face windows into events, and swallows what a handler stopped.
//
// Rules for callers:
// - `install` runs once, after GTK started: from then on every GDK event passes `on_gdk_event`,
//   which calls gtk_main_do_event for what is not swallowed. Events of windows that carry no face
//   (GTK's own dialogs, menus, file choosers) pass through untouched.
// - A GDK event becomes one or more translated records (loop.h), each run through `pre_process`;
//   synthetic records of send-event-os take the same road.
// - Face widgets must ask for the input they translate: `add_face_events` sets the event mask a
//   face window needs (a face without a GdkWindow of its own needs an event box around it).
// - GUI thread only. The pre-filter is re-entered when a handler runs a nested loop.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <string>

#include "gui/backend/input/loop.h"

namespace zem::gui::backend::input {

// What the pre-filter asks of the event module, the face link, the menus and the controls: set
// once at start-up, before `install`. A table rather than calls by name, because the pre-filter's
// unit test (tests/unit/gui_input.cpp) and its benchmark (bench/gui_events.cpp) run it alone: plain
// GTK widgets stand for faces and a recorder for the event module, with no Zem runtime.
struct Entries {
  // The event entry: fills the event record from the record and calls awake; 0 when it answered
  // `stop`, 1 otherwise.
  int (*make_event)(loop::Message* msg, uint32_t argument, uint32_t code);
  // The current key the last key-down or key-up left: its virtual key, or -1 when it reports a
  // character.
  int32_t (*current_key)();
  void (*set_current_key)(int32_t key);
  // The key model: a key event's virtual key and the characters the key types (none for keys that
  // type nothing; control characters for Ctrl with a letter).
  uint32_t (*virtual_key)(const GdkEventKey& key);
  std::u32string (*characters)(const GdkEventKey& key);
  // The face link: whether a widget stands for a face, and the face's flags.
  bool (*is_face)(GtkWidget* widget);
  uint32_t (*face_flags)(GtkWidget* widget);
  // The menus: offers the context menu of the face of a right press; true when one opened.
  bool (*context_menu)(loop::Message& msg);
  // A posted character reaching the face window it was sent to: an edit control types it.
  void (*type_char)(GtkWidget* window, uint32_t c);
  // Around each event GTK handles: the edit controls' text changes in it make one `change` each.
  void (*begin_edit)();
  void (*end_edit)();
};
void set_entries(const Entries& entries);

void install();

// GDK's event handler (installed by `install`); exposed for the benchmark's peer.
void on_gdk_event(GdkEvent* event, gpointer data);

// Whether Tab is down as of the event being handled (not the keyboard now, which may be ahead of
// the events still queued). Only real key events count, not synthetic ones.
bool tab_down();

// A left press whose release never reached its face (see input.cpp) ends with an `up` at the
// pointer once the button is found up: pointer events of our windows show it; a timer tick, run
// while input is quiet, asks the server. Called before each tick's event.
void end_lost_press();

// Lets go of GTK's grab while the widget holding it is not mapped (a pop-up gone with its control):
// GTK sends every key and click to that widget, and no window of the program would take input.
void release_unmapped_grab();

// The input mask a face window needs.
void add_face_events(GtkWidget* widget);

// Turns one record into events (the table of the pre-filter). 1 or more: let the native control
// have the input; below 1: swallow it.
int pre_process(loop::Message& msg);

// `EventFlags` of a mouse message's MouseKeys.
uint32_t mouse_flags(uint32_t wparam);

// The pre-filter's state.
GtkWidget* pressed_window();   // the window of the left press being translated, else null
void menu_point(int* x, int* y);  // client point of the last right press
// Forgets the last move position, so that the next move is not taken for a repeat.
void reset_last_move();

// The mouse capture: the face window that keeps the pointer while left presses are held on it
// (the count of presses lives in its window slots). GTK's implicit grab covers one press; an
// explicit capture holds a seat grab so the pointer stays with the window after the buttons are up.
GtkWidget* capture_window();
void set_capture(GtkWidget* window);
void release_capture();
// A left press on `window` whose release will not come (a modal dialog took the pointer): it
// no longer counts for the capture.
void press_swallowed(GtkWidget* window);

// A made event replayed into a face window (send-event-os): its code, `EventFlags` data, offset
// in the window's client coordinates, picked value (wheel notches) and key character (a whole code
// point).
struct Synthetic {
  uint32_t code;
  uint32_t flags;
  int32_t x, y;
  double picked;
  uint32_t key;
};
// Codes 1-8 and 10-15 become the matching mouse or key record for the window: queued, it goes to
// the loop's queue; else it runs through the pre-filter at once. Key records carry the event's own
// modifier and button bits either way. A queued key-down of a key that types a character is
// followed by that character, and a queued character reaches the window's edit control.
// Window-state codes 36-38 are queued as a window-state request or applied at once. False for any
// other code (`click` among them).
bool send_event(GtkWidget* window, const Synthetic& event, bool queued);
// Minimizes (36), maximizes (37) or restores (otherwise) a window face's window, then presents it.
void activate_window(GtkWidget* window, uint32_t code);
// Binds the routine `send-event-os` [event queued?] as a global word: a made event whose face has
// a window goes through `send_event`; any other event gives false.
void register_routines();

// Input methods: a face that takes text input gets its own input-method context. While a
// composition runs, keys report no key word and the keys the input method consumes give no event.
void enable_text_input(GtkWidget* window);
// The input-method context enable_text_input gave the face widget, or null.
GtkIMContext* im_context(GtkWidget* window);
bool composing();
// The composition's text as the last `ime` event reported it (UTF-8).
const std::string& preedit();

}  // namespace zem::gui::backend::input
