// The field: a single-line GtkEntry; its `hint` option is the placeholder of an empty field, and a
// `password` field shows a dot for each character.
#include "gui/backend/controls/controls_internal.h"
#include "gui/face/utils.h"

namespace zem::gui::backend::controls {

namespace {

// Clearing FACE_PASSWORD makes the text visible again, so set_field_flags can switch either way.
// The invisible character is set only when hiding.
void set_password(GtkEntry* entry, uint32_t flags) {
  const bool hidden = (flags & FACE_PASSWORD) != 0;
  gtk_entry_set_visibility(entry, hidden ? FALSE : TRUE);
  if (hidden) gtk_entry_set_invisible_char(entry, 0x25CF);
}

// The initial text is written at creation. FACE_NO_BORDER is read only here, to drop the entry's
// frame.
GtkWidget* make_field(Control& c, const Cell&, const std::string& text, uint32_t flags, window::View&) {
  GtkWidget* w = c.inner = gtk_entry_new();
  GtkEntry* entry = GTK_ENTRY(w);
  // GTK's emoji picker (Ctrl+period, the context menu) lays out every emoji it knows, some
  // 30 MB per text widget that opened it, kept until the widget goes.
  gtk_entry_set_input_hints(entry, GTK_INPUT_HINT_NO_EMOJI);
  gtk_entry_set_text(entry, text.c_str());
  shrink_entry(entry);
  set_password(entry, flags);
  gtk_entry_set_has_frame(entry, (flags & FACE_NO_BORDER) ? FALSE : TRUE);
  return w;
}

void init_field(GtkWidget* w, Control& c, const Cell& face) {
  // Only a string! `hint` sets the placeholder; when several are given, the last one wins.
  for_each_option(face, [&](const Cell& key, const Cell& value) {
    if (is_key(key, "hint") && value.is(TYPE_STRING))
      gtk_entry_set_placeholder_text(GTK_ENTRY(c.inner), text_of(value).c_str());
  });
  // A `none` selection leaves the entry's own caret as GTK placed it.
  if (!facet(face, FaceFacet::selected).is(TYPE_NONE)) set_selected(w, face);
}

void set_field_text(Control& c, const std::string& text) {
  // The entry is written only when its text differs, so an equal text sets nothing.
  if (text != gtk_entry_get_text(GTK_ENTRY(c.inner))) gtk_entry_set_text(GTK_ENTRY(c.inner), text.c_str());
}

// `gui/set-edit-selection`.
void select_field(Control& c, const Cell& face) {
  Quiet quiet(c);
  int start = 0, end = 0;
  selection_span(face, start, end);
  gtk_editable_select_region(GTK_EDITABLE(c.inner), start, end);
}

void set_field_selected(GtkWidget*, Control& c, const Cell& face) { select_field(c, face); }

// `gui/get-edit-selection`.
void read_field_selection(GtkWidget* w, const Control& c) {
  int start = 0, end = 0;
  // `any` is false when nothing is selected; start and end come back ordered.
  const bool any = gtk_editable_get_selection_bounds(GTK_EDITABLE(c.inner), &start, &end);
  store_selection(w, any, start, end);
}

// Only the password flag is applied again here, and the entry then takes the keyboard focus.
void set_field_flags(Control& c, uint32_t flags) {
  set_password(GTK_ENTRY(c.inner), flags);
  gtk_widget_grab_focus(c.inner);
}

void connect_field(GtkWidget* w, Control& c) { connect_edit(w, c, c.inner, false); }

// The same typing routine serves the drop-down's entry.
void type_in_field(Control& c, uint32_t code, const std::string& text) { type_into(GTK_EDITABLE(c.inner), code, text); }

std::string field_text(const Control& c) { return gtk_entry_get_text(GTK_ENTRY(c.inner)); }

}  // namespace

// `focused` is select_field, so each focus applies the face's selection again.
extern const ControlOps kField = {.type = FaceType::field, .make = make_field, .init = init_field,
                                  .set_text = set_field_text, .set_selected = set_field_selected,
                                  .set_flags = set_field_flags, .connect = connect_field,
                                  .read_value = read_field_selection, .focused = select_field,
                                  .type_char = type_in_field, .native_text = field_text,
                                  .text_line = true};

}  // namespace zem::gui::backend::controls
