// The area: a GtkTextView in a scrolled window; it types Enter and Tab, and its `tabs` option sets
// the tab stops every n average characters (4 without it).
#include "gui/backend/controls/controls_internal.h"
#include "gui/backend/controls/widget_text.h"

namespace zem::gui::backend::controls {

namespace {

// Builds the outer scrolled window from the face flags and puts a GtkTextView in it. The view goes
// in c.inner and its buffer in c.buffer, and every other area routine works through those two; the
// returned scrolled window is only the outer widget.
GtkWidget* make_area(Control& c, const Cell&, const std::string&, uint32_t flags, window::View&) {
  GtkWidget* w = make_scrolled(flags);
  c.inner = gtk_text_view_new();
  gtk_text_view_set_input_hints(GTK_TEXT_VIEW(c.inner), GTK_INPUT_HINT_NO_EMOJI);  // as a field's
  c.buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(c.inner));
  gtk_container_add(GTK_CONTAINER(w), c.inner);
  gtk_widget_show(c.inner);
  return w;
}

// The tab width is the font's approximate character width times `tabs`, in Pango units: 7168 units
// (7 px) with no option gives one stop at 28672 units (28 px). A `tabs` that is not a positive
// integer is ignored and 4 stays; when several are given, the last one wins.
void set_tabs(Control& c, const Cell& face) {
  int tabs = 4;
  for_each_option(face, [&](const Cell& key, const Cell& value) {
    if (is_key(key, "tabs") && value.is(TYPE_INTEGER) && value.int_value() > 0) tabs = value.int_value();
  });
  PangoContext* context = gtk_widget_get_pango_context(c.inner);
  PangoFontMetrics* metrics = pango_context_get_metrics(context, nullptr, nullptr);
  const int width = pango_font_metrics_get_approximate_char_width(metrics);
  pango_font_metrics_unref(metrics);
  PangoTabArray* array = pango_tab_array_new(1, FALSE);
  pango_tab_array_set_tab(array, 0, PANGO_TAB_LEFT, width * tabs);
  gtk_text_view_set_tabs(GTK_TEXT_VIEW(c.inner), array);
  pango_tab_array_free(array);
}

// The selection is applied after the text, because its offsets index the text just set; a `none`
// selection leaves GTK's own caret as it is.
void init_area(GtkWidget* w, Control& c, const Cell& face) {
  set_tabs(c, face);
  set_text(w, face);
  if (!facet(face, FaceFacet::selected).is(TYPE_NONE)) set_selected(w, face);
}

// Replaces the whole buffer. The length is passed in bytes, as GTK takes UTF-8 byte counts.
void set_area_text(Control& c, const std::string& text) {
  gtk_text_buffer_set_text(c.buffer, text.data(), static_cast<int>(text.size()));
  widget_text::rewrap_area(GTK_TEXT_VIEW(c.inner));
}

// `gui/set-edit-selection`, in characters: GTK counts a line break as one, as faces do.
void select_area(Control& c, const Cell& face) {
  Quiet quiet(c);
  // An offset past the buffer's end gives the end iterator. Because the range is set with b first,
  // the caret lands at the span's end: a span of 2..5 selects characters 2 to 4 with the caret at
  // 5.
  int start = 0, end = 0;
  selection_span(face, start, end);
  GtkTextIter a, b;
  gtk_text_buffer_get_iter_at_offset(c.buffer, &a, start);
  gtk_text_buffer_get_iter_at_offset(c.buffer, &b, end);
  gtk_text_buffer_select_range(c.buffer, &b, &a);
}

void set_area_selected(GtkWidget*, Control& c, const Cell& face) { select_area(c, face); }

// The focus applies the face's selection and brings the caret into view: a log focused at its
// end shows its last line.
void focus_area(Control& c, const Cell& face) {
  // The selection comes first so that the insert mark already sits at the span's end when the view
  // scrolls to it.
  select_area(c, face);
  gtk_text_view_scroll_mark_onscreen(GTK_TEXT_VIEW(c.inner), gtk_text_buffer_get_insert(c.buffer));
}

// `gui/get-edit-selection`.
void read_area_selection(GtkWidget* w, const Control& c) {
  GtkTextIter a, b;
  // The bounds come back ordered, so a is the lower offset whichever end holds the caret. `any` is
  // false when nothing is selected.
  const bool any = gtk_text_buffer_get_selection_bounds(c.buffer, &a, &b);
  store_selection(w, any, gtk_text_iter_get_offset(&a), gtk_text_iter_get_offset(&b));
}

void connect_area(GtkWidget* w, Control& c) { connect_edit(w, c, c.buffer, true); }

// Code 8 (backspace) removes the selection if there is one, and otherwise the character before the
// caret. Any other code with text replaces the selection with the text. A code other than 8 with
// empty text does nothing. All edits are interactive, so a read-only view is left alone.
void type_in_area(Control& c, uint32_t code, const std::string& text) {
  GtkTextBuffer* b = c.buffer;
  if (code == 8) {
    if (!gtk_text_buffer_delete_selection(b, TRUE, TRUE)) {
      GtkTextIter at;
      gtk_text_buffer_get_iter_at_mark(b, &at, gtk_text_buffer_get_insert(b));
      gtk_text_buffer_backspace(b, &at, TRUE, TRUE);
    }
  } else if (!text.empty()) {
    gtk_text_buffer_delete_selection(b, TRUE, TRUE);
    gtk_text_buffer_insert_interactive_at_cursor(b, text.data(), static_cast<gint>(text.size()), TRUE);
  }
}

std::string area_text(const Control& c) {
  GtkTextIter a, b;
  gtk_text_buffer_get_bounds(c.buffer, &a, &b);
  // GTK hands back a newly allocated copy, including hidden characters. It is copied into the
  // std::string and then freed.
  gchar* all = gtk_text_buffer_get_text(c.buffer, &a, &b, TRUE);
  std::string text = all;
  g_free(all);
  return text;
}

}  // namespace

// The area has no set_data; its content arrives through set_text. read_value reports the selection
// rather than the text.
extern const ControlOps kArea = {.type = FaceType::area, .make = make_area, .init = init_area,
                                 .set_text = set_area_text, .set_selected = set_area_selected,
                                 .connect = connect_area, .read_value = read_area_selection,
                                 .focused = focus_area, .type_char = type_in_area, .native_text = area_text,
                                 .colours = {.on_inner = true, .text_background = true}};

}  // namespace zem::gui::backend::controls
