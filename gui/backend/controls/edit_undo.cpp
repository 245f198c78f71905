// Ctrl+Z in a field, an area or a drop-down's entry (see controls_internal.h): the text on the
// other side of the last edit, taken when the edit starts, from the signals GTK sends before it
// changes the text.
#include "gui/backend/controls/controls_internal.h"

namespace zem::gui::backend::controls {

namespace {

bool is_area(const Control& c) { return c.buffer != nullptr; }

// A field's entry, or the entry inside a drop-down's combo.
GtkWidget* edit_entry_of(const Control& c) {
  return GTK_IS_COMBO_BOX(c.inner) ? gtk_bin_get_child(GTK_BIN(c.inner)) : c.inner;
}

void selection_of(const Control& c, int& start, int& end) {
  if (is_area(c)) {
    GtkTextIter a, b;
    gtk_text_buffer_get_selection_bounds(c.buffer, &a, &b);
    start = gtk_text_iter_get_offset(&a);
    end = gtk_text_iter_get_offset(&b);
  } else {
    gtk_editable_get_selection_bounds(GTK_EDITABLE(edit_entry_of(c)), &start, &end);
  }
}

void select(Control& c, int start, int end) {
  if (is_area(c)) {
    GtkTextIter a, b;
    gtk_text_buffer_get_iter_at_offset(c.buffer, &a, start);
    gtk_text_buffer_get_iter_at_offset(c.buffer, &b, end);
    gtk_text_buffer_select_range(c.buffer, &b, &a);
  } else {
    gtk_editable_select_region(GTK_EDITABLE(edit_entry_of(c)), start, end);
  }
}

// The text is about to change: an insertion of n characters at `at`, or a deletion (at -1).
void before_edit(Control& c, int at, int n) {
  if (c.quiet || c.undoing || !c.ops.native_text) return;
  Control::Undo& u = c.undo;
  const uint64_t group = edit_group();
  const bool same = group != 0 && group == u.group;
  const bool continues = at >= 0 && u.held && !u.undone && u.run_end == at;
  if (!same && !continues) {
    u.held = true;
    u.undone = false;
    u.text = c.ops.native_text(c);
    selection_of(c, u.start, u.end);
  }
  u.group = group;
  u.run_end = at >= 0 ? at + n : -1;
}

void before(gpointer w, int at, int n) {
  if (Control* c = control_of(GTK_WIDGET(w))) before_edit(*c, at, n);
}

void on_entry_insert(GtkEditable*, gchar* text, gint length, gint* position, gpointer w) {
  before(w, *position, static_cast<int>(g_utf8_strlen(text, length)));
}

void on_entry_delete(GtkEditable*, gint, gint, gpointer w) { before(w, -1, 0); }

void on_buffer_insert(GtkTextBuffer*, GtkTextIter* at, gchar* text, gint length, gpointer w) {
  before(w, gtk_text_iter_get_offset(at), static_cast<int>(g_utf8_strlen(text, length)));
}

void on_buffer_delete(GtkTextBuffer*, GtkTextIter*, GtkTextIter*, gpointer w) { before(w, -1, 0); }

// Undo and redo alike: the text and selection on the other side of the edit come back, and the
// ones left go into the record.
void take_back(Control& c) {
  Control::Undo& u = c.undo;
  std::string text = c.ops.native_text(c);
  int start = 0, end = 0;
  selection_of(c, start, end);
  c.undoing = true;
  struct Done {
    Control& c;
    ~Done() { c.undoing = false; }
  } done{c};
  c.ops.set_text(c, u.text);
  select(c, u.start, u.end);
  u.text = std::move(text);
  u.start = start;
  u.end = end;
  u.undone = !u.undone;
  u.run_end = -1;
  u.group = edit_group();
}

// 26 (Ctrl+Z) takes back or puts back; 25 (Ctrl+Y) puts back only.
bool take_back_code(Control& c, uint32_t code) {
  if (code != 26 && code != 25) return false;
  if (c.undo.held && (code == 26 || c.undo.undone)) take_back(c);
  return true;
}

gboolean on_key(GtkWidget*, GdkEventKey* e, gpointer w) {
  const auto mods = e->state & (GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK);
  const guint key = gdk_keyval_to_lower(e->keyval);
  uint32_t code = 0;
  if (mods == GDK_CONTROL_MASK && key == GDK_KEY_z) code = 26;
  else if ((mods == GDK_CONTROL_MASK && key == GDK_KEY_y) || (mods == (GDK_CONTROL_MASK | GDK_SHIFT_MASK) && key == GDK_KEY_z))
    code = 25;
  if (code == 0) return FALSE;
  guard(w, [code](GtkWidget*, Control& c) { take_back_code(c, code); });
  return TRUE;
}

}  // namespace

void connect_undo(GtkWidget* w, Control& c) {
  GtkWidget* keys = c.inner;
  if (is_area(c)) {
    g_signal_connect(c.buffer, "insert-text", G_CALLBACK(on_buffer_insert), w);
    g_signal_connect(c.buffer, "delete-range", G_CALLBACK(on_buffer_delete), w);
  } else {
    keys = edit_entry_of(c);
    g_signal_connect(keys, "insert-text", G_CALLBACK(on_entry_insert), w);
    g_signal_connect(keys, "delete-text", G_CALLBACK(on_entry_delete), w);
  }
  g_signal_connect(keys, "key-press-event", G_CALLBACK(on_key), w);
  c.undo.kept = true;
}

bool take_back_key(Control& c, uint32_t code) { return c.undo.kept && take_back_code(c, code); }

void forget_edits(Control& c) {
  const bool kept = c.undo.kept;
  c.undo = Control::Undo{};
  c.undo.kept = kept;
}

}  // namespace zem::gui::backend::controls
