// Native controls: constructors, initial facets, facet handlers and events (see controls.h).
#include "gui/backend/controls/controls.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cmath>
#include <ctime>
#include <string_view>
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
#include "gui/backend/window/container.h"
#include "gui/backend/controls/controls_internal.h"
#include "gui/backend/controls/widget_text.h"
#include "gui/draw/device.h"
#include "gui/face/facets.h"
#include "gui/text/font.h"
#include "gui/backend/init.h"
#include "gui/backend/input/input.h"
#include "gui/text/para.h"
#include "gui/face/utils.h"
#include "gui/backend/window/window_faces.h"
#include "gui/backend/window/window_internal.h"
#include "gui/backend/window/window_slots.h"
#include "runtime/unicode.h"

namespace zem::gui::backend::controls {

namespace {

constexpr struct {
  std::string_view name;
  Type type;
} kTypes[] = {
    {"button", Type::button},       {"toggle", Type::toggle},       {"check", Type::check},
    {"radio", Type::radio},         {"field", Type::field},         {"area", Type::area},
    {"text", Type::text},           {"text-list", Type::text_list}, {"drop-down", Type::drop_down},
    {"drop-list", Type::drop_list}, {"progress", Type::progress},   {"slider", Type::slider},
    {"scroller", Type::scroller},   {"calendar", Type::calendar},   {"group-box", Type::group_box},
};

GQuark control_quark() {
  static const GQuark q = g_quark_from_static_string("zem-control");
  return q;
}

Type type_of_face(const Cell& face) {
  const Cell& type = facet(face, FaceFacet::type);
  for (const auto& t : kTypes)
    if (is_word(type, t.name)) return t.type;
  return Type::button;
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

// ---- Constructors -------------------------------------------------------------------------------

GtkWidget* make_control(const Cell& face, window::View& view) {
  install_compact_css();
  auto* c = new Control;
  c->type = type_of_face(face);
  const uint32_t flags = get_flags(facet(face, FaceFacet::flags));
  c->tri_state = (flags & FACE_TRI_STATE) != 0;
  c->vertical = is_vertical(face);
  const Cell& text_cell = facet(face, FaceFacet::text);
  const std::string text = text_cell.is(TYPE_STRING) ? window::faces::utf8_of(text_cell) : std::string();
  GtkWidget* w = nullptr;
  switch (c->type) {
    case Type::button:
      c->inner = w = add_label_box(gtk_button_new(), *c, text, true);
      break;
    case Type::toggle:
      c->inner = w = add_label_box(gtk_toggle_button_new(), *c, text, false);
      break;
    case Type::check:
    case Type::radio:
      c->inner = w = gtk_check_button_new_with_label(text.c_str());
      c->label = gtk_bin_get_child(GTK_BIN(w));
      if (c->type == Type::radio) gtk_style_context_add_class(gtk_widget_get_style_context(w), "radio");
      break;
    case Type::field: {
      c->inner = w = gtk_entry_new();
      GtkEntry* entry = GTK_ENTRY(w);
      // GTK's emoji picker (Ctrl+period, the context menu) lays out every emoji it knows, some
      // 30 MB per text widget that opened it, kept until the widget goes.
      gtk_entry_set_input_hints(entry, GTK_INPUT_HINT_NO_EMOJI);
      gtk_entry_set_text(entry, text.c_str());
      set_password(entry, flags);
      gtk_entry_set_has_frame(entry, (flags & FACE_NO_BORDER) ? FALSE : TRUE);
      break;
    }
    case Type::area: {
      w = gtk_scrolled_window_new(nullptr, nullptr);
      GtkScrolledWindow* sw = GTK_SCROLLED_WINDOW(w);
      // Classic bars, shown only when the text does not fit.
      gtk_scrolled_window_set_overlay_scrolling(sw, FALSE);
      gtk_scrolled_window_set_policy(sw, GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
      gtk_scrolled_window_set_shadow_type(sw, (flags & FACE_NO_BORDER) ? GTK_SHADOW_NONE : GTK_SHADOW_IN);
      c->inner = gtk_text_view_new();
      gtk_text_view_set_input_hints(GTK_TEXT_VIEW(c->inner), GTK_INPUT_HINT_NO_EMOJI);  // as a field's
      c->buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(c->inner));
      gtk_container_add(GTK_CONTAINER(w), c->inner);
      gtk_widget_show(c->inner);
      break;
    }
    case Type::text:
      w = gtk_event_box_new();
      c->label = c->inner = gtk_label_new(text.c_str());
      gtk_label_set_line_wrap(GTK_LABEL(c->label), TRUE);
      gtk_label_set_xalign(GTK_LABEL(c->label), 0);
      gtk_label_set_yalign(GTK_LABEL(c->label), 0);
      gtk_widget_set_halign(c->label, GTK_ALIGN_FILL);
      gtk_widget_set_valign(c->label, GTK_ALIGN_FILL);
      widget_text::apply_para(c->label, facet(face, FaceFacet::type), para::flags(facet(face, FaceFacet::type), facet(face, FaceFacet::para)));
      gtk_container_add(GTK_CONTAINER(w), c->label);
      gtk_widget_show(c->label);
      input::add_face_events(w);
      break;
    case Type::text_list: {
      w = gtk_scrolled_window_new(nullptr, nullptr);
      GtkScrolledWindow* sw = GTK_SCROLLED_WINDOW(w);
      gtk_scrolled_window_set_overlay_scrolling(sw, FALSE);
      gtk_scrolled_window_set_policy(sw, GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
      gtk_scrolled_window_set_shadow_type(sw, (flags & FACE_NO_BORDER) ? GTK_SHADOW_NONE : GTK_SHADOW_IN);
      c->store = gtk_list_store_new(1, G_TYPE_STRING);
      c->inner = gtk_tree_view_new_with_model(GTK_TREE_MODEL(c->store));
      g_object_unref(c->store);
      GtkTreeView* tv = GTK_TREE_VIEW(c->inner);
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
          c, nullptr);
      g_signal_connect(c->inner, "grab-focus",
                       G_CALLBACK(+[](GtkWidget*, gpointer p) { static_cast<Control*>(p)->focusing = true; }), c);
      g_signal_connect_after(c->inner, "grab-focus",
                             G_CALLBACK(+[](GtkWidget*, gpointer p) { static_cast<Control*>(p)->focusing = false; }), c);
      gtk_container_add(GTK_CONTAINER(w), c->inner);
      gtk_widget_show(c->inner);
      break;
    }
    case Type::drop_down:
    case Type::drop_list:
      c->inner = w = c->type == Type::drop_down ? gtk_combo_box_text_new_with_entry() : gtk_combo_box_text_new();
      if (c->type == Type::drop_down)  // as a field's
        gtk_entry_set_input_hints(GTK_ENTRY(gtk_bin_get_child(GTK_BIN(w))), GTK_INPUT_HINT_NO_EMOJI);
      break;
    case Type::progress:
      c->inner = w = gtk_progress_bar_new();
      gtk_orientable_set_orientation(GTK_ORIENTABLE(w),
                                     c->vertical ? GTK_ORIENTATION_VERTICAL : GTK_ORIENTATION_HORIZONTAL);
      gtk_progress_bar_set_inverted(GTK_PROGRESS_BAR(w), c->vertical ? TRUE : FALSE);
      break;
    case Type::slider:
      c->inner = w = gtk_scale_new(c->vertical ? GTK_ORIENTATION_VERTICAL : GTK_ORIENTATION_HORIZONTAL,
                                   gtk_adjustment_new(0, 0, 1, 1, 10, 0));
      gtk_scale_set_draw_value(GTK_SCALE(w), FALSE);
      // Vertical positions count from the bottom.
      gtk_range_set_inverted(GTK_RANGE(w), c->vertical ? TRUE : FALSE);
      break;
    case Type::scroller:
      c->inner = w = gtk_scrollbar_new(c->vertical ? GTK_ORIENTATION_VERTICAL : GTK_ORIENTATION_HORIZONTAL,
                                       gtk_adjustment_new(0, 0, 100, 1, 10, 10));
      // The face's own bar: scroller! objects whose parent it is reach it, and it steps and pages
      // as the system's bars do.
      (c->vertical ? view.vbar : view.hbar) = w;
      break;
    case Type::calendar:
      c->inner = w = gtk_calendar_new();
      break;
    case Type::group_box: {
      // The frame lies under the children, at the face's whole rectangle, as the system's group
      // box window lies in its panel: children keep their offsets from the face's corner.
      view.kind = window::Kind::kPanel;
      view.canvas = w = container::make(true);
      input::add_face_events(w);
      c->inner = gtk_frame_new(text.empty() ? nullptr : text.c_str());
      const Px px = pixels_of(facet(face, FaceFacet::size));
      container::put(w, c->inner, 0, 0, px.width, px.height);
      gtk_widget_show(c->inner);
      break;
    }
  }
  gtk_style_context_add_class(gtk_widget_get_style_context(w), "zem-control");
  g_object_set_qdata_full(G_OBJECT(w), control_quark(), c, free_control);
  connect_signals(w, *c);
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
    widget_text::apply_para(w, facet(face, FaceFacet::type), para::flags(facet(face, FaceFacet::type), facet(face, FaceFacet::para)));
  switch (c->type) {
    case Type::button:
    case Type::toggle:
      set_image(w, face);
      if (c->type == Type::toggle) set_data(w, face);
      break;
    case Type::check:
    case Type::radio:
      set_data(w, face);
      break;
    case Type::text_list:
      set_list_items(w, face);
      break;
    case Type::drop_down:
    case Type::drop_list:
      set_combo_items(w, face);
      break;
    case Type::slider:
    case Type::progress:
      resized(w, face);
      break;
    case Type::scroller: {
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
      break;
    }
    case Type::field:
      set_options(w, face);
      if (!facet(face, FaceFacet::selected).is(TYPE_NONE)) set_selected(w, face);
      break;
    case Type::area:
      set_options(w, face);
      set_text(w, face);
      if (!facet(face, FaceFacet::selected).is(TYPE_NONE)) set_selected(w, face);
      break;
    case Type::calendar:
      init_calendar(w, face);
      fit_calendar(w, face);
      break;
    case Type::text:
    case Type::group_box:
      break;
  }
  const Cell* ink = font_colour(face);
  if (!facet(face, FaceFacet::color).is(TYPE_NONE) || (ink && !ink->is(TYPE_NONE)) || c->type == Type::calendar)
    set_color(w, face);
}

// ---- Facet handlers -----------------------------------------------------------------------------

void set_text(GtkWidget* w, const Cell& face) {
  Control* c = control_of(w);
  if (!c) return;
  Quiet quiet(*c);
  const Cell& value = facet(face, FaceFacet::text);
  const std::string text = value.is(TYPE_STRING) ? window::faces::utf8_of(value) : std::string();
  switch (c->type) {
    case Type::field:
      if (text != gtk_entry_get_text(GTK_ENTRY(c->inner))) gtk_entry_set_text(GTK_ENTRY(c->inner), text.c_str());
      break;
    case Type::area:
      gtk_text_buffer_set_text(c->buffer, text.data(), static_cast<int>(text.size()));
      break;
    case Type::drop_down:
      gtk_entry_set_text(GTK_ENTRY(gtk_bin_get_child(GTK_BIN(c->inner))), text.c_str());
      break;
    case Type::group_box:
      gtk_frame_set_label(GTK_FRAME(c->inner), text.empty() ? nullptr : text.c_str());
      break;
    case Type::button:
    case Type::toggle:
    case Type::check:
    case Type::radio:
    case Type::text:
    case Type::text_list:
    case Type::drop_list:
    case Type::progress:
    case Type::slider:
    case Type::scroller:
    case Type::calendar:
      if (c->label) gtk_label_set_text(GTK_LABEL(c->label), text.c_str());
      break;
  }
}

void set_data(GtkWidget* w, const Cell& face) {
  Control* c = control_of(w);
  if (!c) return;
  Quiet quiet(*c);
  const Cell& data = facet(face, FaceFacet::data);
  switch (c->type) {
    case Type::check:
    case Type::radio:
    case Type::toggle: {
      const bool tri = c->type == Type::check && c->tri_state;
      const int state = data.is(TYPE_NONE) ? (tri ? 2 : 0) : data.is(TYPE_LOGIC) ? (data.logic_value() ? 1 : 0) : 1;
      show_check(*c, state);
      break;
    }
    case Type::slider:
    case Type::progress: {
      double v = 0;
      if (data.is(TYPE_FLOAT) || data.is(TYPE_PERCENT))
        v = std::trunc((data.is(TYPE_FLOAT) ? data.float_value() : percent::get_float(data)) * c->length);
      if (c->type == Type::slider)
        gtk_range_set_value(GTK_RANGE(w), v);
      else
        gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(w), c->length > 0 ? std::clamp(v / c->length, 0.0, 1.0) : 0);
      break;
    }
    case Type::scroller:
      if (data.is(TYPE_FLOAT)) {
        GtkAdjustment* adj = gtk_range_get_adjustment(GTK_RANGE(w));
        const double lower = gtk_adjustment_get_lower(adj), range = range_of(adj);
        gtk_adjustment_set_value(adj, lower + std::trunc(std::clamp(data.float_value(), 0.0, 1.0) * range));
      }
      break;
    case Type::calendar:
      if (data.is(TYPE_DATE)) set_calendar_date(*c, data);
      break;
    case Type::text_list:
      if (data.is(TYPE_BLOCK)) set_list_items(w, face);
      break;
    case Type::drop_down:
    case Type::drop_list:
      set_combo_items(w, face);
      break;
    case Type::button:
    case Type::field:
    case Type::area:
    case Type::text:
    case Type::group_box:
      break;
  }
}

void set_selected(GtkWidget* w, const Cell& face) {
  Control* c = control_of(w);
  if (!c) return;
  Quiet quiet(*c);
  const Cell& value = facet(face, FaceFacet::selected);
  switch (c->type) {
    case Type::scroller: {
      const double f = fraction_of(value);
      if (f < 0) break;
      GtkAdjustment* adj = gtk_range_get_adjustment(GTK_RANGE(w));
      const double range = range_of(adj), page = std::round(range * f);
      gtk_adjustment_set_page_size(adj, page);
      gtk_adjustment_set_upper(adj, gtk_adjustment_get_lower(adj) + range + page);
      break;
    }
    case Type::text_list:
      select_row(*c, value.is(TYPE_INTEGER) ? value.int_value() - 1 : -1);
      break;
    case Type::drop_down:
    case Type::drop_list:
      gtk_combo_box_set_active(GTK_COMBO_BOX(c->inner), value.is(TYPE_INTEGER) ? std::max(value.int_value() - 1, -1) : -1);
      break;
    case Type::field:
    case Type::area:
      set_edit_selection(*c, face);
      break;
    case Type::button:
    case Type::toggle:
    case Type::check:
    case Type::radio:
    case Type::text:
    case Type::progress:
    case Type::slider:
    case Type::calendar:
    case Type::group_box:
      break;
  }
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
  const bool marked = c->type == Type::check || c->type == Type::radio;
  if (has) css += std::string(marked ? "checkbutton" : "*") + " { background-color: " + rgb(colour) + "; background-image: none; }";
  if (has_ink) css += std::string(marked ? "checkbutton, label" : "*") + " { color: " + rgb(ink) + "; }";
  GtkWidget* target = c->type == Type::area || c->type == Type::text_list ? c->inner : w;
  if (!c->css) {
    c->css = gtk_css_provider_new();
    gtk_style_context_add_provider(gtk_widget_get_style_context(target), GTK_STYLE_PROVIDER(c->css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 2);
    if (c->label && c->label != target)
      gtk_style_context_add_provider(gtk_widget_get_style_context(c->label), GTK_STYLE_PROVIDER(c->css),
                                     GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 2);
    // A combo's text lies in its inner button and entry, which the theme colours on their own.
    if (c->type == Type::drop_down || c->type == Type::drop_list) add_provider_inside(c->inner, c->css);
  }
  if (c->type == Type::area && has) css += " text { background-color: " + rgb(colour) + "; }";
  if (c->type == Type::calendar && !has) css = "";  // the theme's own colours
  gtk_css_provider_load_from_data(c->css, css.c_str(), -1, nullptr);
}

// The font's colour is part of the control's colours: a new font, or a font whose colour changed,
// brings it along.
void set_font(GtkWidget* w, const Cell& face) {
  widget_text::set_font(w, face);
  set_color(w, face);
  if (const Control* c = control_of(w); c && c->type == Type::calendar) fit_calendar(w, face);
}

void resized(GtkWidget* w, const Cell& face) {
  Control* c = control_of(w);
  if (!c) return;
  Quiet quiet(*c);
  switch (c->type) {
    case Type::slider:
    case Type::progress:
      c->length = length_of(face);
      if (c->type == Type::slider) gtk_range_set_range(GTK_RANGE(w), 0, std::max(c->length, 1));
      set_data(w, face);
      break;
    case Type::group_box: {
      const Px px = pixels_of(facet(face, FaceFacet::size));
      container::place(w, c->inner, 0, 0, px.width, px.height);
      break;
    }
    case Type::calendar:
      fit_calendar(w, face);
      break;
    case Type::button:
    case Type::toggle:
    case Type::check:
    case Type::radio:
    case Type::field:
    case Type::area:
    case Type::text:
    case Type::text_list:
    case Type::drop_down:
    case Type::drop_list:
    case Type::scroller:
      break;
  }
}

void set_flags(GtkWidget* w, uint32_t flags) {
  Control* c = control_of(w);
  if (!c || c->type != Type::field) return;
  set_password(GTK_ENTRY(c->inner), flags);
  gtk_widget_grab_focus(c->inner);
}

}  // namespace zem::gui::backend::controls
