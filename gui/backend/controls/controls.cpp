// Native controls: what every type shares (the record on the face widget, the types' table, the
// initial facets, the facet handlers, colours and fonts) and the helpers of families of types (see
// controls.h; each type's own steps are in its file under types/).
#include "gui/backend/controls/controls.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/pair.h"
#include "datatypes/percent.h"
#include "datatypes/string_storage.h"
#include "datatypes/unset_none_logic.h"
#include "gui/backend/controls/controls_internal.h"
#include "gui/backend/controls/label.h"
#include "gui/backend/controls/widget_text.h"
#include "gui/backend/init.h"
#include "gui/backend/window/window_faces.h"
#include "gui/backend/window/window_internal.h"
#include "gui/draw/device.h"
#include "gui/face/facets.h"
#include "gui/face/utils.h"
#include "gui/text/font.h"
#include "gui/text/para.h"
#include "gui/text/paragraphs.h"

namespace zem::gui::backend::controls {

namespace {

GQuark control_quark() {
  static const GQuark q = g_quark_from_static_string("zem-control");
  return q;
}

// Controls keep the face's rectangle whatever the theme asks: these rules let a 23 px button,
// field or combo show its text, as the layouts size them, a list of a few rows its bars, and a
// progress bar fill data x its own length (its trough asks no length; across, it takes the face's
// thickness: progress.cpp).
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
      " .zem-control scrollbar.vertical slider { min-height: 6px; }"
      " .zem-control scrollbar.horizontal slider { min-width: 6px; }"
      " checkbutton.radio check { border-radius: 100%; -gtk-icon-source: none; }"
      " checkbutton.radio check:checked { background-color: @theme_selected_bg_color;"
      " background-image: radial-gradient(circle, currentColor 28%, transparent 36%); }"
      " scale.zem-control { padding: 0; margin: 0; min-width: 0; min-height: 0; }"
      " scale.zem-control trough { margin: 0; min-width: 2px; min-height: 2px; }"
      " progressbar.zem-control trough, progressbar.zem-control progress { min-width: 0; min-height: 0; }"
      " progressbar.zem-control { -GtkProgressBar-min-horizontal-bar-width: 0;"
      " -GtkProgressBar-min-horizontal-bar-height: 0; -GtkProgressBar-min-vertical-bar-width: 0;"
      " -GtkProgressBar-min-vertical-bar-height: 0; }"
      " scrollbar.zem-control slider { min-width: 6px; min-height: 6px; }",
      -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(p),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(p);
}

// The item a drop-list shows in its face asks no width but its padding, so the face's rectangle
// holds the frame and the arrow, and the item ends in an ellipsis inside them; GTK's text cell
// asks three characters of the font, or the whole item. The rows of the open list are drawn by
// the same cell and keep their width.
struct ZemItemCell {
  GtkCellRendererText parent;
};
struct ZemItemCellClass {
  GtkCellRendererTextClass parent_class;
};
GType zem_item_cell_get_type();
G_DEFINE_TYPE(ZemItemCell, zem_item_cell, GTK_TYPE_CELL_RENDERER_TEXT)

void zem_item_cell_preferred_width(GtkCellRenderer* cell, GtkWidget* widget, int* minimum, int* natural) {
  GTK_CELL_RENDERER_CLASS(zem_item_cell_parent_class)->get_preferred_width(cell, widget, minimum, natural);
  if (minimum && widget && gtk_widget_get_ancestor(widget, GTK_TYPE_COMBO_BOX)) {
    int xpad = 0;
    gtk_cell_renderer_get_padding(cell, &xpad, nullptr);
    *minimum = std::min(*minimum, 2 * xpad);
  }
}

void zem_item_cell_init(ZemItemCell*) {}

void zem_item_cell_class_init(ZemItemCellClass* klass) {
  GTK_CELL_RENDERER_CLASS(klass)->get_preferred_width = zem_item_cell_preferred_width;
}

void free_control(gpointer p) {
  auto* c = static_cast<Control*>(p);
  if (c->sync_source) g_source_remove(c->sync_source);
  for (GdkPixbuf* image : c->images)
    if (image) g_object_unref(image);
  if (c->css) g_object_unref(c->css);
  delete c;
}

bool is_vertical(const Cell& face) {
  const Px px = pixels_of(facet(face, FaceFacet::size));
  return px.height > px.width;
}

// The colour of the face's font, when it has one.
const Cell* font_colour(const Cell& face) {
  const Cell& font = facet(face, FaceFacet::font);
  return font.is(TYPE_OBJECT) ? facet_slot(font, FontFacet::color) : nullptr;
}

// Every widget inside w (a combo's box, button, entry and arrow), deepest last.
void for_each_inside(GtkWidget* w, const std::function<void(GtkWidget*)>& fn) {
  if (!GTK_IS_CONTAINER(w)) return;
  gtk_container_forall(
      GTK_CONTAINER(w),
      [](GtkWidget* child, gpointer p) {
        const auto& f = *static_cast<const std::function<void(GtkWidget*)>*>(p);
        f(child);
        for_each_inside(child, f);
      },
      const_cast<std::function<void(GtkWidget*)>*>(&fn));
}

void add_provider_inside(GtkWidget* w, GtkCssProvider* css) {
  for_each_inside(w, [css](GtkWidget* child) {
    gtk_style_context_add_provider(gtk_widget_get_style_context(child), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 2);
  });
}

}  // namespace

// ---- Shared helpers -----------------------------------------------------------------------------

Px pixels_of(const Cell& v) {
  // Each side within 2^24 px either way, far past what a window shows: the fitting rules add and
  // take away frames and borders, which from a side near 2^31 would leave int.
  static constexpr int32_t kFar = 1 << 24;
  const auto held = [](float dip) { return std::clamp(init::dip_to_px(dip), -kFar, kFar); };
  if (v.is(TYPE_PAIR)) return {held(static_cast<float>(v.pair_x())), held(static_cast<float>(v.pair_y()))};
  if (v.is(TYPE_POINT2D)) return {held(v.point_x()), held(v.point_y())};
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

int length_of(const Cell& face) {
  const Px px = pixels_of(facet(face, FaceFacet::size));
  return std::max(std::max(px.width, px.height), 0);
}

void for_each_option(const Cell& face, const std::function<void(const Cell& key, const Cell& value)>& fn) {
  const Cell options = facet(face, FaceFacet::options);
  if (!options.is(TYPE_BLOCK)) return;
  const uint32_t n = block::length(options);
  for (uint32_t i = 0; i + 1 < n; i += 2)
    fn(*block::cell_at_index(options, options.head_index() + i), *block::cell_at_index(options, options.head_index() + i + 1));
}

GtkWidget* make_scrolled(uint32_t flags) {
  GtkWidget* w = gtk_scrolled_window_new(nullptr, nullptr);
  GtkScrolledWindow* sw = GTK_SCROLLED_WINDOW(w);
  // Classic bars, shown only when the content does not fit.
  gtk_scrolled_window_set_overlay_scrolling(sw, FALSE);
  gtk_scrolled_window_set_policy(sw, GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_shadow_type(sw, (flags & FACE_NO_BORDER) ? GTK_SHADOW_NONE : GTK_SHADOW_IN);
  return w;
}

void shrink_label(GtkWidget* label) {
  gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
  // GTK draws a label's whole line even where it is laid out lower: cut at its rectangle, the text
  // stays off the control's frame.
  g_signal_connect_after(label, "size-allocate", G_CALLBACK(+[](GtkWidget* l, GdkRectangle* r, gpointer) {
                           gtk_widget_set_clip(l, r);
                         }), nullptr);
}

GtkWidget* add_label_box(GtkWidget* button, Control& c, const std::string& text) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 2);
  c.image = gtk_image_new();
  c.label = label::make(text.c_str());
  shrink_label(c.label);
  gtk_label_set_justify(GTK_LABEL(c.label), GTK_JUSTIFY_CENTER);
  gtk_box_pack_start(GTK_BOX(box), c.image, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), c.label, TRUE, TRUE, 0);
  gtk_widget_set_halign(box, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(box, GTK_ALIGN_CENTER);
  gtk_widget_show(c.label);
  gtk_widget_show(box);
  gtk_container_add(GTK_CONTAINER(button), box);
  return button;
}

void set_label_text(Control& c, const std::string& text) {
  if (c.label) gtk_label_set_text(GTK_LABEL(c.label), text.c_str());
}

GtkWidget* make_check_button(Control& c, const std::string& text) {
  GtkWidget* w = c.inner = gtk_check_button_new();
  // As gtk_check_button_new_with_label sets its label, and the style class the theme spaces it by.
  gtk_style_context_add_class(gtk_widget_get_style_context(w), "text-button");
  c.label = label::make(text.c_str());
  gtk_label_set_xalign(GTK_LABEL(c.label), 0);
  gtk_widget_set_valign(c.label, GTK_ALIGN_BASELINE);
  gtk_widget_show(c.label);
  gtk_container_add(GTK_CONTAINER(w), c.label);
  shrink_label(c.label);
  return w;
}

int check_state(const Cell& face, bool tri) {
  const Cell& data = facet(face, FaceFacet::data);
  return data.is(TYPE_NONE) ? (tri ? 2 : 0) : data.is(TYPE_LOGIC) ? (data.logic_value() ? 1 : 0) : 1;
}

void show_check(Control& c, int state) {
  Quiet quiet(c);
  c.check = state;
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(c.inner), state == 1 ? TRUE : FALSE);
  // Only a check box is ever indeterminate: for the others this stays off.
  gtk_toggle_button_set_inconsistent(GTK_TOGGLE_BUTTON(c.inner), state == 2 ? TRUE : FALSE);
}

void read_check(GtkWidget* w, const Control& c) {
  store(w, FaceFacet::data, c.check == 2 ? make_none() : make_logic(c.check == 1));
}

void report_check(GtkWidget* w, const Control& c, uint32_t code) {
  read_check(w, c);
  select_in_window(w);
  emit(w, code);
}

void selection_span(const Cell& face, int& start, int& end) {
  const Cell& v = facet(face, FaceFacet::selected);
  start = end = 0;
  if (v.is(TYPE_PAIR)) {
    start = std::max(std::min(v.pair_x(), v.pair_y()) - 1, 0);
    end = std::max(std::max(v.pair_x(), v.pair_y()), 0);
  }
}

void store_selection(GtkWidget* w, bool any, int start, int end) {
  if (!any || start == end)
    store(w, FaceFacet::selected, make_none());
  else
    store(w, FaceFacet::selected, pair::make(std::min(start, end) + 1, std::max(start, end)));
}

void load_fitting(GtkWidget* w, const char* rules, bool parts) {
  auto* css = static_cast<GtkCssProvider*>(g_object_get_data(G_OBJECT(w), "zem-fit"));
  if (!css) {
    css = gtk_css_provider_new();
    gtk_style_context_add_provider(gtk_widget_get_style_context(w), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 2);
    if (parts) add_provider_inside(w, css);
    g_object_set_data_full(G_OBJECT(w), "zem-fit", css, g_object_unref);
  }
  gtk_css_provider_load_from_data(css, rules, -1, nullptr);
  // GTK restyles a widget on its next frame unless told to now.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_style_context_invalidate(gtk_widget_get_style_context(w));
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (parts) for_each_inside(w, [](GtkWidget* part) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_style_context_invalidate(gtk_widget_get_style_context(part));
    G_GNUC_END_IGNORE_DEPRECATIONS
  });
}

void theme_part(GtkWidget* w, std::initializer_list<const char*> nodes, int& least, GtkBorder& frame) {
  GtkWidgetPath* path = gtk_widget_path_copy(gtk_style_context_get_path(gtk_widget_get_style_context(w)));
  for (const char* node : nodes) {
    gtk_widget_path_append_type(path, G_TYPE_NONE);
    gtk_widget_path_iter_set_object_name(path, -1, node);
  }
  GtkStyleContext* style = gtk_style_context_new();
  gtk_style_context_set_screen(style, gtk_widget_get_screen(w));
  gtk_style_context_set_path(style, path);
  gtk_widget_path_unref(path);
  least = 0;
  gtk_style_context_get(style, GTK_STATE_FLAG_NORMAL, "min-height", &least, nullptr);
  gtk_style_context_get_border(style, GTK_STATE_FLAG_NORMAL, &frame);
  g_object_unref(style);
}

int fit_across(GtkWidget* w, const Control& c, const Cell& face, const std::function<void(int px)>& ask) {
  ask(0);
  int frame = 0;
  if (c.vertical)
    gtk_widget_get_preferred_width(w, &frame, nullptr);
  else
    gtk_widget_get_preferred_height(w, &frame, nullptr);
  const Px px = pixels_of(facet(face, FaceFacet::size));
  const int inside = std::max((c.vertical ? px.width : px.height) - frame, 0);
  ask(inside);
  return inside;
}

void shrink_entry(GtkEntry* entry) { gtk_entry_set_width_chars(entry, 0); }

void shrink_cells(GtkWidget* combo) {
  if (!gtk_combo_box_get_has_entry(GTK_COMBO_BOX(combo))) {
    gtk_cell_layout_clear(GTK_CELL_LAYOUT(combo));
    auto* cell = GTK_CELL_RENDERER(g_object_new(zem_item_cell_get_type(), nullptr));
    gtk_cell_layout_pack_start(GTK_CELL_LAYOUT(combo), cell, TRUE);
    gtk_cell_layout_set_attributes(GTK_CELL_LAYOUT(combo), cell, "text", 0, nullptr);
  }
  GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(combo));
  // No room above and below the item beyond the entry's: a drop-list is as high as a drop-down.
  for (GList* l = cells; l; l = l->next)
    if (GTK_IS_CELL_RENDERER_TEXT(l->data))
      g_object_set(l->data, "ellipsize", PANGO_ELLIPSIZE_END, "ypad", 0, nullptr);
  g_list_free(cells);
}

void fit_combo(GtkWidget* w, Control&, const Cell& face) {
  GtkWidget* button = combo_button(w);
  GtkWidget* arrow = nullptr;
  if (button)
    for_each_inside(button, [&](GtkWidget* part) {
      if (!g_strcmp0(gtk_widget_path_iter_get_object_name(gtk_widget_get_path(part), -1), "arrow")) arrow = part;
    });
  load_fitting(w, "", true);
  if (!arrow) return;
  const Px px = pixels_of(facet(face, FaceFacet::size));
  int least = 0, theirs = 0;
  gtk_widget_get_preferred_width(w, &least, nullptr);
  gtk_widget_get_preferred_width(arrow, &theirs, nullptr);
  GtkBorder border{}, padding{};
  GtkStyleContext* style = gtk_widget_get_style_context(button);
  gtk_style_context_get_border(style, gtk_style_context_get_state(style), &border);
  gtk_style_context_get_padding(style, gtk_style_context_get_state(style), &padding);
  const int high = theirs + border.top + border.bottom + padding.top + padding.bottom;  // a square arrow
  if (least <= px.width && high <= px.height) return;
  // Narrower or lower than the theme's: the button and the entry give up their paddings, and the
  // arrow takes what the frames leave, square.
  const auto fit = [&](int side) {
    char rule[192];
    std::snprintf(rule, sizeof rule,
                  "arrow { min-width: %dpx; min-height: %dpx; } button.combo { padding: 0; }"
                  " entry.combo { padding-left: 1px; padding-right: 1px; }",
                  side, side);
    load_fitting(w, rule, true);
  };
  fit(0);
  gtk_widget_get_preferred_width(w, &least, nullptr);
  fit(std::clamp(std::min(px.width - least, px.height - border.top - border.bottom), 0, theirs));
}

void fit_mark(GtkWidget* w, Control& c, const Cell& face) {
  int least = 0;
  GtkBorder border{};
  theme_part(w, {"check"}, least, border);
  const int frame = border.top + border.bottom;
  const int high = pixels_of(facet(face, FaceFacet::size)).height;
  c.mark = 0;
  if (least + frame <= high) {
    load_fitting(w, "");
    return;
  }
  const int inside = std::max(high - frame, 0);
  char rule[96];
  std::snprintf(rule, sizeof rule, "check { min-width: %dpx; min-height: %dpx; }", inside, inside);
  load_fitting(w, rule);
  c.mark = inside + frame;
}

void type_into(GtkEditable* e, uint32_t code, const std::string& text) {
  if (code == 8) {
    int start = 0, end = 0;
    if (gtk_editable_get_selection_bounds(e, &start, &end)) {
      gtk_editable_delete_selection(e);
    } else if (const int at = gtk_editable_get_position(e); at > 0) {
      gtk_editable_delete_text(e, at - 1, at);
    }
    return;
  }
  // A single line takes neither Enter nor Tab.
  if (code == 13 || code == 10 || code == 9 || text.empty()) return;
  gtk_editable_delete_selection(e);
  int at = gtk_editable_get_position(e);
  gtk_editable_insert_text(e, text.data(), static_cast<gint>(text.size()), &at);
  gtk_editable_set_position(e, at);
}

double range_position(const Control& c, const Cell& data) {
  if (!data.is(TYPE_FLOAT) && !data.is(TYPE_PERCENT)) return 0;
  return std::trunc((data.is(TYPE_FLOAT) ? data.float_value() : percent::get_float(data)) * c.length);
}

// ---- The control types ---------------------------------------------------------------------------

// Each type's row, defined in its file under types/.
extern const ControlOps kButton, kToggle, kCheck, kRadio, kField, kArea, kText, kTextList, kDropDown, kDropList,
    kProgress, kSlider, kScroller, kCalendar, kGroupBox;

namespace {

constexpr const ControlOps* kControlTypes[] = {&kButton,   &kToggle,   &kCheck,    &kRadio,    &kField,
                                               &kArea,     &kText,     &kTextList, &kDropDown, &kDropList,
                                               &kProgress, &kSlider,   &kScroller, &kCalendar, &kGroupBox};

// The row of a control type; null for a type that is no control.
const ControlOps* ops_of(FaceType type) {
  for (const ControlOps* ops : kControlTypes)
    if (ops->type == type) return ops;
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
    widget_text::apply_para(w, c->ops.type, para::flags(c->ops.type, facet(face, FaceFacet::para)));
  if (c->ops.init) c->ops.init(w, *c, face);
  // Then fitted to its face's size, as on every later change of it.
  if (c->ops.resized) c->ops.resized(w, *c, face);
  const Cell* ink = font_colour(face);
  if (!facet(face, FaceFacet::color).is(TYPE_NONE) || (ink && !ink->is(TYPE_NONE))) set_color(w, face);
}

// ---- Facet handlers -----------------------------------------------------------------------------

namespace {

// Applies a facet of the script's: a text it changes leaves no edit to take back.
template <class F>
void by_script(Control& c, F&& apply) {
  Quiet quiet(c);
  const std::string before = c.undo.held ? c.ops.native_text(c) : std::string();
  apply();
  if (c.undo.held && c.ops.native_text(c) != before) forget_edits(c);
}

}  // namespace

void set_text(GtkWidget* w, const Cell& face) {
  Control* c = control_of(w);
  if (!c || !c->ops.set_text) return;
  const Cell& value = facet(face, FaceFacet::text);
  by_script(*c, [&] { c->ops.set_text(*c, value.is(TYPE_STRING) ? window::faces::utf8_of(value) : std::string()); });
}

void set_data(GtkWidget* w, const Cell& face) {
  Control* c = control_of(w);
  if (!c || !c->ops.set_data) return;
  by_script(*c, [&] { c->ops.set_data(w, *c, face); });
}

void set_selected(GtkWidget* w, const Cell& face) {
  Control* c = control_of(w);
  if (!c || !c->ops.set_selected) return;
  by_script(*c, [&] { c->ops.set_selected(w, *c, face); });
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
  const Colours& rules = c->ops.colours;
  if (has) css += std::string(rules.background) + " { background-color: " + rgb(colour) + "; background-image: none; }";
  if (has_ink) css += std::string(rules.ink) + " { color: " + rgb(ink) + "; }";
  GtkWidget* target = rules.on_inner ? c->inner : w;
  if (!c->css) {
    c->css = gtk_css_provider_new();
    gtk_style_context_add_provider(gtk_widget_get_style_context(target), GTK_STYLE_PROVIDER(c->css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 2);
    if (c->label && c->label != target)
      gtk_style_context_add_provider(gtk_widget_get_style_context(c->label), GTK_STYLE_PROVIDER(c->css),
                                     GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 2);
    if (rules.inside) add_provider_inside(c->inner, c->css);
  }
  if (rules.text_background && has) css += " text { background-color: " + rgb(colour) + "; }";
  if (rules.theme_unless_coloured && !has) css = "";
  gtk_css_provider_load_from_data(c->css, css.c_str(), -1, nullptr);
}

// The font's colour is part of the control's colours: a new font, or a font whose colour changed,
// brings it along.
void set_font(GtkWidget* w, const Cell& face) {
  widget_text::set_font(w, face);
  set_color(w, face);
  if (Control* c = control_of(w); c && c->ops.font_changed) c->ops.font_changed(w, *c, face);
}

GtkWidget* font_widget(GtkWidget* w) {
  const Control* c = control_of(w);
  return c && window::holds_faces(w) ? c->inner : w;
}

void resized(GtkWidget* w, const Cell& face) {
  Control* c = control_of(w);
  if (!c || !c->ops.resized) return;
  Quiet quiet(*c);
  c->ops.resized(w, *c, face);
}

void set_flags(GtkWidget* w, uint32_t flags) {
  Control* c = control_of(w);
  if (c && c->ops.set_flags) c->ops.set_flags(*c, flags);
}

font::FontSpec control_font(const Cell& face) {
  const Cell font = facet(face, FaceFacet::font);
  if (font::is_font_object(font)) return font::make_spec(font);
  font::FontSpec spec;
  spec.description.reset(init::default_font_description(&spec.points));
  return spec;
}

bool face_text_size(const Cell& face, const std::string& text, int* width, int* height) {
  if (!init::started() || !is_control_type(face_type_of(face))) return false;
  const font::FontSpec spec = control_font(face);
  PangoContext* context = gdk_pango_context_get();
  PangoLayout* layout = pango_layout_new(context);
  pango_layout_set_font_description(layout, spec.description.get());
  pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
  paragraphs::pixel_size(layout, width, height);
  g_object_unref(layout);
  g_object_unref(context);
  return true;
}

namespace {

// Runs measure(widget, control) on a shown control of the type with an empty text, in a window of
// its own: a widget takes its style only inside a window, and measures only when shown.
template <class F>
void measure_type(const ControlOps& ops, F&& measure) {
  install_compact_css();
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  Control c(ops);
  window::View view;
  view.type = ops.type;
  GtkWidget* w = ops.make(c, Cell{}, "", 0, view);
  if (ops.rows && GTK_IS_COMBO_BOX(c.inner)) {
    ops.rows->insert(c, 0, "");
    gtk_combo_box_set_active(GTK_COMBO_BOX(c.inner), 0);
  }
  gtk_style_context_add_class(gtk_widget_get_style_context(w), "zem-control");
  gtk_container_add(GTK_CONTAINER(window), w);
  gtk_widget_show(w);  // its parts as make-view shows them
  measure(w, c);
  gtk_widget_destroy(window);
}

// The least height of a control of the type without its label: a check box's or radio's mark.
int least_without_label(const ControlOps& ops) {
  static std::vector<std::pair<const ControlOps*, int>> known;
  for (const auto& [o, height] : known)
    if (o == &ops) return height;
  int height = 0;
  measure_type(ops, [&](GtkWidget* w, Control& c) {
    if (c.label) gtk_widget_hide(c.label);
    GtkRequisition least;
    gtk_widget_get_preferred_size(w, &least, nullptr);
    height = c.label ? least.height : 0;
  });
  known.emplace_back(&ops, height);
  return height;
}

}  // namespace

void least_size(GtkWidget* w, GtkRequisition& least) {
  const Control* c = control_of(w);
  if (!c || !c->ops.text_line) return;
  PangoFontMetrics* m = pango_context_get_metrics(gtk_widget_get_pango_context(w), nullptr, nullptr);
  const int line = PANGO_PIXELS(pango_font_metrics_get_ascent(m) + pango_font_metrics_get_descent(m));
  pango_font_metrics_unref(m);
  // Only the height the text takes comes off: an empty combo's item asks none, and its frame stays.
  int text = line;
  GtkWidget* shown = c->label ? c->label : GTK_IS_COMBO_BOX(c->inner) ? gtk_bin_get_child(GTK_BIN(c->inner)) : nullptr;
  if (shown) {
    int asked = 0;
    gtk_widget_get_preferred_height(shown, &asked, nullptr);
    text = std::min(text, asked);
  }
  least.height = std::max({least.height - text, c->mark ? c->mark : least_without_label(c->ops), 0});
  // Across, a button's label asks what it shows where it is shortest (an ellipsis): the face cuts
  // that too. A check box lays its mark and label out in no less than both; a combo's button moves
  // out of its frame.
  if (c->label && GTK_IS_BUTTON(c->inner) && !GTK_IS_CHECK_BUTTON(c->inner)) {
    int text_width = 0;
    gtk_widget_get_preferred_width(c->label, &text_width, nullptr);
    least.width = std::max(least.width - text_width, 0);
  }
}

TextFrame text_frame(FaceType type) {
  const ControlOps* ops = ops_of(type);
  if (!ops || !ops->make) return {};
  TextFrame frame;
  measure_type(*ops, [&](GtkWidget* w, Control& c) {
    GtkRequisition natural;
    gtk_widget_get_preferred_size(w, nullptr, &natural);
    // An empty text takes no width and the height of a line.
    PangoLayout* line = gtk_widget_create_pango_layout(c.label ? c.label : c.inner, "");
    int line_height = 0;
    pango_layout_get_pixel_size(line, nullptr, &line_height);
    g_object_unref(line);
    frame = {std::max(natural.width, 0), std::max(natural.height - line_height, 0)};
  });
  return frame;
}

bool shows_rows(GtkWidget* w) {
  const Control* c = control_of(w);
  return c && c->ops.rows;
}

}  // namespace zem::gui::backend::controls
