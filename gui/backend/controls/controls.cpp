// Native controls: constructors, initial facets, facet handlers and events (see controls.h).
#include "gui/backend/controls/controls.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/date.h"
#include "datatypes/float.h"
#include "datatypes/integer.h"
#include "datatypes/pair.h"
#include "datatypes/percent.h"
#include "datatypes/point.h"
#include "datatypes/string_storage.h"
#include "datatypes/unset_none_logic.h"
#include "gui/backend/controls/controls_internal.h"
#include "gui/backend/controls/widget_text.h"
#include "gui/backend/init.h"
#include "gui/backend/input/input.h"
#include "gui/backend/window/container.h"
#include "gui/backend/window/window_faces.h"
#include "gui/backend/window/window_internal.h"
#include "gui/backend/window/window_slots.h"
#include "gui/draw/device.h"
#include "gui/face/facets.h"
#include "gui/face/utils.h"
#include "gui/text/font.h"
#include "gui/text/para.h"
#include "runtime/unicode.h"

namespace zem::gui::backend::controls {

namespace {

GQuark control_quark() {
  static const GQuark q = g_quark_from_static_string("zem-control");
  return q;
}

// Controls keep the face's rectangle whatever the theme asks: these rules let a 23 px button,
// field or combo show its text, as the layouts size them.
void install_compact_css() {
  static bool done = false;
  if (done) return;
  done = true;
  GtkCssProvider* p = gtk_css_provider_new();
  gtk_css_provider_load_from_data(
      p,
      ".zem-control, .zem-control button, .zem-control entry { min-height: 0; min-width: 0; }"
      " button.zem-control, .zem-control button { padding: 0 4px; }"
      " entry.zem-control, .zem-control entry { padding-top: 0; padding-bottom: 0; }"
      " checkbutton.zem-control { padding: 0; }"
      " checkbutton.radio check { border-radius: 100%; -gtk-icon-source: none; }"
      " checkbutton.radio check:checked { background-color: @theme_selected_bg_color;"
      " background-image: radial-gradient(circle, currentColor 28%, transparent 36%); }"
      " scale.zem-control { padding: 0; margin: 0; min-width: 0; min-height: 0; }"
      " scale.zem-control trough { margin: 0; min-width: 2px; min-height: 2px; }"
      " scale.zem-control slider { margin: -7px; }"
      " .zem-control progressbar trough, progressbar.zem-control trough { min-width: 0; min-height: 0; }"
      " .zem-control progress, progressbar.zem-control progress { min-width: 0; min-height: 0; }",
      -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(p),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(p);
}

void free_control(gpointer p) {
  auto* c = static_cast<Control*>(p);
  if (c->sync_source) g_source_remove(c->sync_source);
  for (GdkPixbuf* image : c->images)
    if (image) g_object_unref(image);
  if (c->css) g_object_unref(c->css);
  delete c;
}

GtkWidget* add_label_box(GtkWidget* button, Control& c, const std::string& text, bool wrap) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 2);
  c.image = gtk_image_new();
  c.label = gtk_label_new(text.c_str());
  if (wrap) {
    gtk_label_set_line_wrap(GTK_LABEL(c.label), TRUE);
    gtk_label_set_justify(GTK_LABEL(c.label), GTK_JUSTIFY_CENTER);
  }
  gtk_box_pack_start(GTK_BOX(box), c.image, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), c.label, TRUE, TRUE, 0);
  gtk_widget_set_halign(box, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(box, GTK_ALIGN_CENTER);
  gtk_widget_show(c.label);
  gtk_widget_show(box);
  gtk_container_add(GTK_CONTAINER(button), box);
  return button;
}

bool is_vertical(const Cell& face) {
  const Px px = pixels_of(facet(face, FaceFacet::size));
  return px.height > px.width;
}

// The larger side of the face, device pixels: a slider's and a progress bar's range.
int length_of(const Cell& face) {
  const Px px = pixels_of(facet(face, FaceFacet::size));
  return std::max(std::max(px.width, px.height), 0);
}

// The colour of the face's font, when it has one.
const Cell* font_colour(const Cell& face) {
  const Cell& font = facet(face, FaceFacet::font);
  return font.is(TYPE_OBJECT) ? facet_slot(font, FontFacet::color) : nullptr;
}

void set_password(GtkEntry* entry, uint32_t flags) {
  const bool hidden = (flags & FACE_PASSWORD) != 0;
  gtk_entry_set_visibility(entry, hidden ? FALSE : TRUE);
  if (hidden) gtk_entry_set_invisible_char(entry, 0x25CF);
}

// GTK's calendar names the weekdays with the locale's abbreviations ("Wed") and gives each of its
// seven columns no more than the face's width allows: a calendar narrower than the names need
// gets a font small enough for them to stand apart.
void fit_calendar(GtkWidget* w, const Cell& face) {
  const Px px = pixels_of(facet(face, FaceFacet::size));
  const font::FontSpec spec = font::make_spec(facet(face, FaceFacet::font));
  PangoLayout* layout = gtk_widget_create_pango_layout(w, nullptr);
  pango_layout_set_font_description(layout, spec.description.get());
  int widest = 1;
  for (int day = 0; day < 7; day++) {
    char name[64] = "";
    const time_t t = static_cast<time_t>(day + 3) * 86400;
    struct tm tm {};
    gmtime_r(&t, &tm);
    std::strftime(name, sizeof name, "%a", &tm);
    int width = 0;
    pango_layout_set_text(layout, name, -1);
    pango_layout_get_pixel_size(layout, &width, nullptr);
    widest = std::max(widest, width);
  }
  g_object_unref(layout);
  constexpr int kColumnPadding = 8;  // the calendar's own margins and the space between names
  const double scale = (px.width / 7.0 - kColumnPadding) / widest;
  std::string css;
  if (scale < 1) {
    char size[48];
    std::snprintf(size, sizeof size, "calendar { font-size: %.1fpt; }", std::max(spec.points * scale, 5.0));
    css = size;
  }
  auto* fit = static_cast<GtkCssProvider*>(g_object_get_data(G_OBJECT(w), "zem-calendar-fit"));
  if (!fit) {
    if (css.empty()) return;
    fit = gtk_css_provider_new();
    g_object_set_data_full(G_OBJECT(w), "zem-calendar-fit", fit, g_object_unref);
    gtk_style_context_add_provider(gtk_widget_get_style_context(w), GTK_STYLE_PROVIDER(fit),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
  }
  gtk_css_provider_load_from_data(fit, css.c_str(), -1, nullptr);
}

void add_provider_inside(GtkWidget* w, GtkCssProvider* css) {
  if (!GTK_IS_CONTAINER(w)) return;
  gtk_container_forall(
      GTK_CONTAINER(w),
      [](GtkWidget* child, gpointer p) {
        auto* provider = static_cast<GtkCssProvider*>(p);
        gtk_style_context_add_provider(gtk_widget_get_style_context(child), GTK_STYLE_PROVIDER(provider),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 2);
        add_provider_inside(child, provider);
      },
      css);
}

}  // namespace

// ---- Shared helpers -----------------------------------------------------------------------------


Px pixels_of(const Cell& v) {
  if (v.is(TYPE_PAIR))
    return {init::dip_to_px(static_cast<float>(v.pair_x())), init::dip_to_px(static_cast<float>(v.pair_y()))};
  if (v.is(TYPE_POINT2D)) return {init::dip_to_px(v.point_x()), init::dip_to_px(v.point_y())};
  return {0, 0};
}

Control* control_of(GtkWidget* w) {
  if (!w) return nullptr;
  return static_cast<Control*>(g_object_get_qdata(G_OBJECT(w), control_quark()));
}

double fraction_of(const Cell& v) {
  if (v.is(TYPE_INTEGER)) return std::clamp(static_cast<double>(v.int_value()), 0.0, 1.0);
  if (v.is(TYPE_FLOAT)) return std::clamp(v.float_value(), 0.0, 1.0);
  if (v.is(TYPE_PERCENT)) return std::clamp(percent::get_float(v), 0.0, 1.0);
  return -1;
}

std::string text_of(const Cell& v) {
  return str::is_text_type(v.type()) ? window::faces::utf8_of(v) : std::string();
}

void for_each_item(const Cell& data, const std::function<void(const Cell& value, int32_t position)>& fn) {
  if (!data.is(TYPE_BLOCK) && !data.is(TYPE_HASH) && !data.is(TYPE_MAP)) return;
  const uint32_t n = block::buffer_length(data.node());
  // A map's items are its values; a block's and a hash's, all its values from its head.
  const bool map = data.is(TYPE_MAP);
  const uint32_t first = map ? 1 : data.head_index(), step = map ? 2 : 1;
  for (uint32_t i = first; i < n; i += step) {
    const Cell& v = *block::cell_at_index(data, i);
    if (str::is_text_type(v.type())) fn(v, static_cast<int32_t>(i));
  }
}

std::vector<std::string> items_of(const Cell& data) {
  std::vector<std::string> items;
  for_each_item(data, [&](const Cell& v, int32_t) { items.push_back(text_of(v)); });
  return items;
}

// ---- The control types ---------------------------------------------------------------------------

namespace {

// Shared by the rows of several types.

GtkWidget* make_scrolled(uint32_t flags) {
  GtkWidget* w = gtk_scrolled_window_new(nullptr, nullptr);
  GtkScrolledWindow* sw = GTK_SCROLLED_WINDOW(w);
  // Classic bars, shown only when the content does not fit.
  gtk_scrolled_window_set_overlay_scrolling(sw, FALSE);
  gtk_scrolled_window_set_policy(sw, GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_shadow_type(sw, (flags & FACE_NO_BORDER) ? GTK_SHADOW_NONE : GTK_SHADOW_IN);
  return w;
}

void set_label_text(Control& c, const std::string& text) {
  if (c.label) gtk_label_set_text(GTK_LABEL(c.label), text.c_str());
}

void set_check_data(GtkWidget*, Control& c, const Cell& face) {
  const Cell& data = facet(face, FaceFacet::data);
  const bool tri = c.type() == FaceType::check && c.tri_state;
  const int state = data.is(TYPE_NONE) ? (tri ? 2 : 0) : data.is(TYPE_LOGIC) ? (data.logic_value() ? 1 : 0) : 1;
  show_check(c, state);
}

void init_check(GtkWidget* w, Control& c, const Cell& face) { set_check_data(w, c, face); }

void set_edit_selected(GtkWidget*, Control& c, const Cell& face) { set_edit_selection(c, face); }

void init_edit_selected(GtkWidget* w, const Cell& face) {
  if (!facet(face, FaceFacet::selected).is(TYPE_NONE)) set_selected(w, face);
}

// button, toggle

GtkWidget* make_button(Control& c, const Cell&, const std::string& text, uint32_t, window::View&) {
  return c.inner = add_label_box(gtk_button_new(), c, text, true);
}

GtkWidget* make_toggle(Control& c, const Cell&, const std::string& text, uint32_t, window::View&) {
  return c.inner = add_label_box(gtk_toggle_button_new(), c, text, false);
}

void init_button(GtkWidget* w, Control&, const Cell& face) { set_image(w, face); }

void init_toggle(GtkWidget* w, Control&, const Cell& face) {
  set_image(w, face);
  set_data(w, face);
}

// check, radio

GtkWidget* make_check(Control& c, const Cell&, const std::string& text, uint32_t, window::View&) {
  GtkWidget* w = c.inner = gtk_check_button_new_with_label(text.c_str());
  c.label = gtk_bin_get_child(GTK_BIN(w));
  if (c.type() == FaceType::radio) gtk_style_context_add_class(gtk_widget_get_style_context(w), "radio");
  return w;
}

// field

GtkWidget* make_field(Control& c, const Cell&, const std::string& text, uint32_t flags, window::View&) {
  GtkWidget* w = c.inner = gtk_entry_new();
  GtkEntry* entry = GTK_ENTRY(w);
  // GTK's emoji picker (Ctrl+period, the context menu) lays out every emoji it knows, some
  // 30 MB per text widget that opened it, kept until the widget goes.
  gtk_entry_set_input_hints(entry, GTK_INPUT_HINT_NO_EMOJI);
  gtk_entry_set_text(entry, text.c_str());
  set_password(entry, flags);
  gtk_entry_set_has_frame(entry, (flags & FACE_NO_BORDER) ? FALSE : TRUE);
  return w;
}

void init_field(GtkWidget* w, Control&, const Cell& face) {
  set_options(w, face);
  init_edit_selected(w, face);
}

void set_field_text(Control& c, const std::string& text) {
  if (text != gtk_entry_get_text(GTK_ENTRY(c.inner))) gtk_entry_set_text(GTK_ENTRY(c.inner), text.c_str());
}

// area

GtkWidget* make_area(Control& c, const Cell&, const std::string&, uint32_t flags, window::View&) {
  GtkWidget* w = make_scrolled(flags);
  c.inner = gtk_text_view_new();
  gtk_text_view_set_input_hints(GTK_TEXT_VIEW(c.inner), GTK_INPUT_HINT_NO_EMOJI);  // as a field's
  c.buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(c.inner));
  gtk_container_add(GTK_CONTAINER(w), c.inner);
  gtk_widget_show(c.inner);
  return w;
}

void init_area(GtkWidget* w, Control&, const Cell& face) {
  set_options(w, face);
  set_text(w, face);
  init_edit_selected(w, face);
}

void set_area_text(Control& c, const std::string& text) {
  gtk_text_buffer_set_text(c.buffer, text.data(), static_cast<int>(text.size()));
  widget_text::rewrap_area(GTK_TEXT_VIEW(c.inner));
}

// text

GtkWidget* make_text(Control& c, const Cell& face, const std::string& text, uint32_t, window::View& view) {
  GtkWidget* w = gtk_event_box_new();
  c.label = c.inner = gtk_label_new(text.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(c.label), TRUE);
  gtk_label_set_xalign(GTK_LABEL(c.label), 0);
  gtk_label_set_yalign(GTK_LABEL(c.label), 0);
  gtk_widget_set_halign(c.label, GTK_ALIGN_FILL);
  gtk_widget_set_valign(c.label, GTK_ALIGN_FILL);
  widget_text::apply_para(c.label, view.type, para::flags(view.type, facet(face, FaceFacet::para)));
  gtk_container_add(GTK_CONTAINER(w), c.label);
  gtk_widget_show(c.label);
  input::add_face_events(w);
  return w;
}

// text-list

GtkWidget* make_text_list(Control& c, const Cell&, const std::string&, uint32_t flags, window::View&) {
  GtkWidget* w = make_scrolled(flags);
  c.store = gtk_list_store_new(1, G_TYPE_STRING);
  c.inner = gtk_tree_view_new_with_model(GTK_TREE_MODEL(c.store));
  g_object_unref(c.store);
  GtkTreeView* tv = GTK_TREE_VIEW(c.inner);
  gtk_tree_view_set_headers_visible(tv, FALSE);
  gtk_tree_view_set_enable_search(tv, FALSE);
  gtk_tree_view_insert_column_with_attributes(tv, -1, "", gtk_cell_renderer_text_new(), "text", 0, nullptr);
  gtk_tree_selection_set_mode(gtk_tree_view_get_selection(tv), GTK_SELECTION_SINGLE);
  // GTK selects the cursor row of a list that takes the focus: a list with no selection keeps
  // none until the user picks a row.
  gtk_tree_selection_set_select_function(
      gtk_tree_view_get_selection(tv),
      [](GtkTreeSelection*, GtkTreeModel*, GtkTreePath*, gboolean selected, gpointer p) -> gboolean {
        return selected || !static_cast<Control*>(p)->focusing;
      },
      &c, nullptr);
  g_signal_connect(c.inner, "grab-focus",
                   G_CALLBACK(+[](GtkWidget*, gpointer p) { static_cast<Control*>(p)->focusing = true; }), &c);
  g_signal_connect_after(c.inner, "grab-focus",
                         G_CALLBACK(+[](GtkWidget*, gpointer p) { static_cast<Control*>(p)->focusing = false; }), &c);
  gtk_container_add(GTK_CONTAINER(w), c.inner);
  gtk_widget_show(c.inner);
  return w;
}

void init_text_list(GtkWidget* w, Control&, const Cell& face) { set_list_items(w, face); }

void set_text_list_data(GtkWidget* w, Control&, const Cell& face) {
  if (facet(face, FaceFacet::data).is(TYPE_BLOCK)) set_list_items(w, face);
}

void set_text_list_selected(GtkWidget*, Control& c, const Cell& face) {
  const Cell& value = facet(face, FaceFacet::selected);
  select_row(c, value.is(TYPE_INTEGER) ? value.int_value() - 1 : -1);
}

// drop-down, drop-list

GtkWidget* make_drop_down(Control& c, const Cell&, const std::string&, uint32_t, window::View&) {
  GtkWidget* w = c.inner = gtk_combo_box_text_new_with_entry();
  gtk_entry_set_input_hints(GTK_ENTRY(gtk_bin_get_child(GTK_BIN(w))), GTK_INPUT_HINT_NO_EMOJI);  // as a field's
  return w;
}

GtkWidget* make_drop_list(Control& c, const Cell&, const std::string&, uint32_t, window::View&) {
  return c.inner = gtk_combo_box_text_new();
}

void set_combo_data(GtkWidget* w, Control&, const Cell& face) { set_combo_items(w, face); }

void init_combo(GtkWidget* w, Control& c, const Cell& face) { set_combo_data(w, c, face); }

void set_drop_down_text(Control& c, const std::string& text) {
  gtk_entry_set_text(GTK_ENTRY(gtk_bin_get_child(GTK_BIN(c.inner))), text.c_str());
}

void set_combo_selected(GtkWidget*, Control& c, const Cell& face) {
  const Cell& value = facet(face, FaceFacet::selected);
  gtk_combo_box_set_active(GTK_COMBO_BOX(c.inner), value.is(TYPE_INTEGER) ? std::max(value.int_value() - 1, -1) : -1);
}

// progress, slider

GtkWidget* make_progress(Control& c, const Cell&, const std::string&, uint32_t, window::View&) {
  GtkWidget* w = c.inner = gtk_progress_bar_new();
  gtk_orientable_set_orientation(GTK_ORIENTABLE(w), c.vertical ? GTK_ORIENTATION_VERTICAL : GTK_ORIENTATION_HORIZONTAL);
  gtk_progress_bar_set_inverted(GTK_PROGRESS_BAR(w), c.vertical ? TRUE : FALSE);
  return w;
}

GtkWidget* make_slider(Control& c, const Cell&, const std::string&, uint32_t, window::View&) {
  GtkWidget* w = c.inner = gtk_scale_new(c.vertical ? GTK_ORIENTATION_VERTICAL : GTK_ORIENTATION_HORIZONTAL,
                                         gtk_adjustment_new(0, 0, 1, 1, 10, 0));
  gtk_scale_set_draw_value(GTK_SCALE(w), FALSE);
  // Vertical positions count from the bottom.
  gtk_range_set_inverted(GTK_RANGE(w), c.vertical ? TRUE : FALSE);
  return w;
}

void init_range(GtkWidget* w, Control&, const Cell& face) { resized(w, face); }

// The data's fraction of the length, in whole device pixels.
double range_position(const Control& c, const Cell& data) {
  if (!data.is(TYPE_FLOAT) && !data.is(TYPE_PERCENT)) return 0;
  return std::trunc((data.is(TYPE_FLOAT) ? data.float_value() : percent::get_float(data)) * c.length);
}

void set_progress_data(GtkWidget* w, Control& c, const Cell& face) {
  const double v = range_position(c, facet(face, FaceFacet::data));
  gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(w), c.length > 0 ? std::clamp(v / c.length, 0.0, 1.0) : 0);
}

void set_slider_data(GtkWidget* w, Control& c, const Cell& face) {
  gtk_range_set_value(GTK_RANGE(w), range_position(c, facet(face, FaceFacet::data)));
}

void resized_progress(GtkWidget* w, Control& c, const Cell& face) {
  c.length = length_of(face);
  set_data(w, face);
}

void resized_slider(GtkWidget* w, Control& c, const Cell& face) {
  c.length = length_of(face);
  gtk_range_set_range(GTK_RANGE(w), 0, std::max(c.length, 1));
  set_data(w, face);
}

// scroller

GtkWidget* make_scroller(Control& c, const Cell&, const std::string&, uint32_t, window::View& view) {
  GtkWidget* w = c.inner = gtk_scrollbar_new(c.vertical ? GTK_ORIENTATION_VERTICAL : GTK_ORIENTATION_HORIZONTAL,
                                             gtk_adjustment_new(0, 0, 100, 1, 10, 10));
  // The face's own bar: scroller! objects whose parent it is reach it, and it steps and pages
  // as the system's bars do.
  (c.vertical ? view.vbar : view.hbar) = w;
  return w;
}

void init_scroller(GtkWidget* w, Control&, const Cell& face) {
  double page = fraction_of(facet(face, FaceFacet::selected));
  if (page < 0) {
    page = 0.1;
    Cell ten{};
    percent::set_float(ten, 0.1);
    *facet_slot(face, FaceFacet::selected) = ten;
  }
  const double p = std::round(page * 100);
  gtk_adjustment_configure(gtk_range_get_adjustment(GTK_RANGE(w)), 0, 0, 100 + p, 1, std::max(p, 1.0), p);
  *facet_slot(face, FaceFacet::data) = make_float(0.0);
}

void set_scroller_data(GtkWidget* w, Control&, const Cell& face) {
  const Cell& data = facet(face, FaceFacet::data);
  if (!data.is(TYPE_FLOAT)) return;
  GtkAdjustment* adj = gtk_range_get_adjustment(GTK_RANGE(w));
  const double lower = gtk_adjustment_get_lower(adj), range = range_of(adj);
  gtk_adjustment_set_value(adj, lower + std::trunc(std::clamp(data.float_value(), 0.0, 1.0) * range));
}

void set_scroller_selected(GtkWidget* w, Control&, const Cell& face) {
  const double f = fraction_of(facet(face, FaceFacet::selected));
  if (f < 0) return;
  GtkAdjustment* adj = gtk_range_get_adjustment(GTK_RANGE(w));
  const double range = range_of(adj), page = std::round(range * f);
  gtk_adjustment_set_page_size(adj, page);
  gtk_adjustment_set_upper(adj, gtk_adjustment_get_lower(adj) + range + page);
}

// calendar

GtkWidget* make_calendar(Control& c, const Cell&, const std::string&, uint32_t, window::View&) {
  return c.inner = gtk_calendar_new();
}

void init_calendar_face(GtkWidget* w, Control&, const Cell& face) {
  init_calendar(w, face);
  fit_calendar(w, face);
}

void set_calendar_data(GtkWidget*, Control& c, const Cell& face) {
  const Cell& data = facet(face, FaceFacet::data);
  if (data.is(TYPE_DATE)) set_calendar_date(c, data);
}

void resized_calendar(GtkWidget* w, Control&, const Cell& face) { fit_calendar(w, face); }

// group-box

GtkWidget* make_group_box(Control& c, const Cell& face, const std::string& text, uint32_t, window::View& view) {
  // The frame lies under the children, at the face's whole rectangle, as the system's group
  // box window lies in its panel: children keep their offsets from the face's corner.
  GtkWidget* w = view.canvas = container::make(true);
  input::add_face_events(w);
  c.inner = gtk_frame_new(text.empty() ? nullptr : text.c_str());
  const Px px = pixels_of(facet(face, FaceFacet::size));
  container::put(w, c.inner, 0, 0, px.width, px.height);
  gtk_widget_show(c.inner);
  return w;
}

void set_group_box_text(Control& c, const std::string& text) {
  gtk_frame_set_label(GTK_FRAME(c.inner), text.empty() ? nullptr : text.c_str());
}

void resized_group_box(GtkWidget* w, Control& c, const Cell& face) {
  const Px px = pixels_of(facet(face, FaceFacet::size));
  container::place(w, c.inner, 0, 0, px.width, px.height);
}

constexpr ControlOps kControlTypes[] = {
    {.type = FaceType::button, .make = make_button, .init = init_button, .set_text = set_label_text,
     .connect = connect_button, .clicked = click_button},
    {.type = FaceType::toggle, .make = make_toggle, .init = init_toggle, .set_text = set_label_text,
     .set_data = set_check_data, .connect = connect_button, .read_value = read_check, .clicked = click_toggle},
    {.type = FaceType::check, .make = make_check, .init = init_check, .set_text = set_label_text,
     .set_data = set_check_data, .connect = connect_button, .read_value = read_check, .clicked = click_check},
    {.type = FaceType::radio, .make = make_check, .init = init_check, .set_text = set_label_text,
     .set_data = set_check_data, .connect = connect_radio, .read_value = read_check, .clicked = click_radio},
    {.type = FaceType::field, .make = make_field, .init = init_field, .set_text = set_field_text,
     .set_selected = set_edit_selected, .connect = connect_edit, .read_value = read_edit_selection},
    {.type = FaceType::area, .make = make_area, .init = init_area, .set_text = set_area_text,
     .set_selected = set_edit_selected, .connect = connect_edit, .read_value = read_edit_selection},
    {.type = FaceType::text, .make = make_text, .set_text = set_label_text},
    {.type = FaceType::text_list, .make = make_text_list, .init = init_text_list,
     .set_data = set_text_list_data, .set_selected = set_text_list_selected, .connect = connect_list},
    {.type = FaceType::drop_down, .make = make_drop_down, .init = init_combo, .set_text = set_drop_down_text,
     .set_data = set_combo_data, .set_selected = set_combo_selected, .connect = connect_combo},
    {.type = FaceType::drop_list, .make = make_drop_list, .init = init_combo,
     .set_data = set_combo_data, .set_selected = set_combo_selected, .connect = connect_combo},
    {.type = FaceType::progress, .make = make_progress, .init = init_range,
     .set_data = set_progress_data, .resized = resized_progress},
    {.type = FaceType::slider, .make = make_slider, .init = init_range,
     .set_data = set_slider_data, .resized = resized_slider, .connect = connect_slider, .read_value = read_slider},
    {.type = FaceType::scroller, .make = make_scroller, .init = init_scroller,
     .set_data = set_scroller_data, .set_selected = set_scroller_selected, .connect = connect_scroller,
     .read_value = read_scroller},
    {.type = FaceType::calendar, .make = make_calendar, .init = init_calendar_face,
     .set_data = set_calendar_data, .resized = resized_calendar, .connect = connect_calendar,
     .read_value = read_calendar},
    {.type = FaceType::group_box, .make = make_group_box, .set_text = set_group_box_text,
     .resized = resized_group_box},
};

// The row of a control type; null for a type that is no control.
const ControlOps* ops_of(FaceType type) {
  for (const ControlOps& ops : kControlTypes)
    if (ops.type == type) return &ops;
  return nullptr;
}

}  // namespace

bool is_control_type(FaceType type) { return ops_of(type) != nullptr; }

// ---- Constructors -------------------------------------------------------------------------------

GtkWidget* make_control(const Cell& face, window::View& view) {
  install_compact_css();
  auto* c = new Control(*ops_of(view.type));
  const uint32_t flags = get_flags(facet(face, FaceFacet::flags));
  c->tri_state = (flags & FACE_TRI_STATE) != 0;
  c->vertical = is_vertical(face);
  const Cell& text_cell = facet(face, FaceFacet::text);
  const std::string text = text_cell.is(TYPE_STRING) ? window::faces::utf8_of(text_cell) : std::string();
  GtkWidget* w = c->ops.make(*c, face, text, flags, view);
  gtk_style_context_add_class(gtk_widget_get_style_context(w), "zem-control");
  g_object_set_qdata_full(G_OBJECT(w), control_quark(), c, free_control);
  if (c->ops.connect) c->ops.connect(w, *c);
  return w;
}

bool is_control(GtkWidget* w) { return control_of(w) != nullptr; }

// ---- Initial facets -----------------------------------------------------------------------------

void init_control(GtkWidget* w, const Cell& face_in) {
  Control* c = control_of(w);
  if (!c) return;
  const Cell face = face_in;
  Quiet quiet(*c);
  if (font::is_font_object(facet(face, FaceFacet::font))) widget_text::set_font(w, face);
  // Without a para! a control keeps its class's own alignment, and an area scrolls sideways.
  if (facet(face, FaceFacet::para).is(TYPE_OBJECT))
    widget_text::apply_para(w, c->type(), para::flags(c->type(), facet(face, FaceFacet::para)));
  if (c->ops.init) c->ops.init(w, *c, face);
  const Cell* ink = font_colour(face);
  if (!facet(face, FaceFacet::color).is(TYPE_NONE) || (ink && !ink->is(TYPE_NONE)) || c->type() == FaceType::calendar)
    set_color(w, face);
}

// ---- Facet handlers -----------------------------------------------------------------------------

void set_text(GtkWidget* w, const Cell& face) {
  Control* c = control_of(w);
  if (!c || !c->ops.set_text) return;
  Quiet quiet(*c);
  const Cell& value = facet(face, FaceFacet::text);
  c->ops.set_text(*c, value.is(TYPE_STRING) ? window::faces::utf8_of(value) : std::string());
}

void set_data(GtkWidget* w, const Cell& face) {
  Control* c = control_of(w);
  if (!c || !c->ops.set_data) return;
  Quiet quiet(*c);
  c->ops.set_data(w, *c, face);
}

void set_selected(GtkWidget* w, const Cell& face) {
  Control* c = control_of(w);
  if (!c || !c->ops.set_selected) return;
  Quiet quiet(*c);
  c->ops.set_selected(w, *c, face);
}

void set_color(GtkWidget* w, const Cell& face) {
  Control* c = control_of(w);
  if (!c) return;
  uint32_t colour = 0;
  const bool has = device::colour_of(facet(face, FaceFacet::color), colour);
  std::string css;
  auto rgb = [](uint32_t v) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "rgba(%u,%u,%u,%.3f)", v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF,
                  (255 - (v >> 24)) / 255.0);
    return std::string(buf);
  };
  const Cell* ink_cell = font_colour(face);
  uint32_t ink = 0;
  const bool has_ink = ink_cell && device::colour_of(*ink_cell, ink);
  // A check box's or radio's mark keeps the theme's look: the colours go to the button and its
  // label only.
  const bool marked = c->type() == FaceType::check || c->type() == FaceType::radio;
  if (has) css += std::string(marked ? "checkbutton" : "*") + " { background-color: " + rgb(colour) + "; background-image: none; }";
  if (has_ink) css += std::string(marked ? "checkbutton, label" : "*") + " { color: " + rgb(ink) + "; }";
  GtkWidget* target = c->type() == FaceType::area || c->type() == FaceType::text_list ? c->inner : w;
  if (!c->css) {
    c->css = gtk_css_provider_new();
    gtk_style_context_add_provider(gtk_widget_get_style_context(target), GTK_STYLE_PROVIDER(c->css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 2);
    if (c->label && c->label != target)
      gtk_style_context_add_provider(gtk_widget_get_style_context(c->label), GTK_STYLE_PROVIDER(c->css),
                                     GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 2);
    // A combo's text lies in its inner button and entry, which the theme colours on their own.
    if (c->type() == FaceType::drop_down || c->type() == FaceType::drop_list) add_provider_inside(c->inner, c->css);
  }
  if (c->type() == FaceType::area && has) css += " text { background-color: " + rgb(colour) + "; }";
  if (c->type() == FaceType::calendar && !has) css = "";  // the theme's own colours
  gtk_css_provider_load_from_data(c->css, css.c_str(), -1, nullptr);
}

// The font's colour is part of the control's colours: a new font, or a font whose colour changed,
// brings it along.
void set_font(GtkWidget* w, const Cell& face) {
  widget_text::set_font(w, face);
  set_color(w, face);
  if (const Control* c = control_of(w); c && c->type() == FaceType::calendar) fit_calendar(w, face);
}

void resized(GtkWidget* w, const Cell& face) {
  Control* c = control_of(w);
  if (!c || !c->ops.resized) return;
  Quiet quiet(*c);
  c->ops.resized(w, *c, face);
}

void set_flags(GtkWidget* w, uint32_t flags) {
  Control* c = control_of(w);
  if (!c || c->type() != FaceType::field) return;
  set_password(GTK_ENTRY(c->inner), flags);
  gtk_widget_grab_focus(c->inner);
}

}  // namespace zem::gui::backend::controls
