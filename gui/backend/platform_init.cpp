// gui/init: the back end's start-up in its fixed order, and what it publishes to the engine (see
// init.h).
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <string_view>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/stack.h"
#include "datatypes/integer.h"
#include "datatypes/map.h"
#include "datatypes/pair.h"
#include "datatypes/string_storage.h"
#include "datatypes/symbol.h"
#include "datatypes/tuple.h"
#include "gui/backend/controls/controls.h"
#include "gui/backend/init.h"
#include "gui/backend/input/loop.h"
#include "gui/backend/gtk_thread.h"
#include "gui/face/utils.h"
#include "gui/backend/window/window.h"
#include "runtime/wiring.h"

namespace zem::gui::backend::init {

namespace {

// Compact widgets: the layouts size buttons and fields 23-24 px high and check boxes by their text,
// where the stock theme asks 34 px. Loaded over the theme, under the user's own CSS. A widget takes
// a new font, colour or state at once, never through the theme's transitions: what it shows, and
// what `size-text` and `to image!` read, is the state the last facet change left.
constexpr std::string_view kCompactTheme = R"css(
* {
  transition: none;
}
button, combobox button, spinbutton button {
  min-height: 0; min-width: 0; padding: 2px 6px;
}
entry, spinbutton, spinbutton entry {
  min-height: 0; padding: 2px 4px;
}
checkbutton, radiobutton {
  min-height: 0; padding: 0;
}
check, radio {
  min-height: 13px; min-width: 13px; margin: 0 4px 0 0;
}
notebook > header tab {
  min-height: 0; padding: 2px 8px;
}
menubar > menuitem {
  min-height: 0; padding: 2px 6px;
}
progressbar trough, progressbar progress {
  min-height: 4px; min-width: 4px;
}
)css";

struct StartState {
  bool started = false;
  bool composited = false;
};
StartState g_start;

Cell word(std::string_view name) { return make_word_cell(symbol::intern(name), 0); }

// The value cell of an object's field, or null when the value is no object or lacks the field.
Cell* field(const Cell& object, std::string_view name) {
  if (!object.is(TYPE_OBJECT)) return nullptr;
  return context::symbol_value_cell(symbol::intern(name), object.object_context());
}

Cell global(std::string_view name) {
  const Cell* v = context::system_value_cell(symbol::intern(name));
  return v ? *v : Cell{};
}

Cell rgb_tuple(const GdkRGBA& c) {
  const auto byte = [](double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
  const auto [r, g, b, alpha] = c;
  (void)alpha;
  const uint8_t bytes[3] = {byte(r), byte(g), byte(b)};
  return tuple::make(3, bytes);
}

// The theme's colours as a top-level window's style context resolves them.
void put_colours(const Cell& colours) {
  if (!colours.is(TYPE_MAP)) return;
  GtkWidget* probe = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkStyleContext* style = gtk_widget_get_style_context(probe);
  const struct {
    const char* key;
    const char* colour;
  } kColours[] = {{"text", "theme_fg_color"}, {"window", "theme_base_color"}, {"panel", "theme_bg_color"}};
  for (const auto& c : kColours) {
    GdkRGBA rgba{};
    if (!gtk_style_context_lookup_color(style, c.colour, &rgba)) continue;
    map::put(colours, word(c.key), rgb_tuple(rgba), false);
  }
  gtk_widget_destroy(probe);
}

// A vertical scroll bar's width and a horizontal one's height, as the theme sizes them (a widget
// takes its style only inside a window, and measures only when visible).
Cell scroller_metric() {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* v = gtk_scrollbar_new(GTK_ORIENTATION_VERTICAL, nullptr);
  GtkWidget* h = gtk_scrollbar_new(GTK_ORIENTATION_HORIZONTAL, nullptr);
  gtk_container_add(GTK_CONTAINER(box), v);
  gtk_container_add(GTK_CONTAINER(box), h);
  gtk_container_add(GTK_CONTAINER(window), box);
  gtk_widget_show_all(box);  // a hidden widget measures 0
  int width = 0, height = 0;
  gtk_widget_get_preferred_width(v, nullptr, &width);
  gtk_widget_get_preferred_height(h, nullptr, &height);
  gtk_widget_destroy(window);
  return pair::make(width, height);
}

void publish_version(const Cell& platform) {
  const uint8_t version[3] = {kVersionMajor, kVersionMinor, 0};
  if (Cell* v = field(platform, "version")) *v = tuple::make(3, version);
  const int32_t build = static_cast<int32_t>(gtk_get_major_version() * 10000 + gtk_get_minor_version() * 100 +
                                             gtk_get_micro_version());
  if (Cell* b = field(platform, "build")) *b = make_integer(build);
  if (Cell* p = field(platform, "product")) *p = make_integer(kProduct);
}

// The layout gives a control its text's size, its paddings and its margins (inside its face), and
// a list or combo the scroll bar's width besides (calc-size): a paddings entry [left x right
// top x bottom] grows where that is less than what this theme's widget draws around its text, on
// the side of a check box's indicator, the right of the others, and below.
void raise_paddings(const Cell& metrics, const Cell& scroller) {
  const Cell* p = field(metrics, "paddings");
  const Cell* m = field(metrics, "margins");
  if (!p || !p->is(TYPE_MAP) || !m || !m->is(TYPE_MAP)) return;
  const Cell paddings = *p, margins = *m;
  const auto sides = [](const Cell* entry, int i) {
    if (!entry || !entry->is(TYPE_BLOCK) || block::length(*entry) < 2) return pair::make(0, 0);
    const Cell v = *block::cell_at_index(*entry, entry->head_index() + i);
    return v.is(TYPE_PAIR) ? v : pair::make(0, 0);
  };
  constexpr struct {
    const char* name;
    FaceType type;
  } kTypes[] = {{"button", FaceType::button},       {"toggle", FaceType::toggle},
                {"check", FaceType::check},         {"radio", FaceType::radio},
                {"field", FaceType::field},         {"drop-down", FaceType::drop_down},
                {"drop-list", FaceType::drop_list}};
  for (const auto& t : kTypes) {
    const controls::TextFrame frame = controls::text_frame(t.type);
    const Cell key = word(t.name);
    const Cell* entry = map::select(paddings, key, false);
    const Cell* margin = map::select(margins, key, false);
    Cell across = sides(entry, 0), down = sides(entry, 1);
    const Cell m_across = sides(margin, 0), m_down = sides(margin, 1);
    const bool listed = t.type == FaceType::drop_down || t.type == FaceType::drop_list;
    const int bar = listed && scroller.is(TYPE_PAIR) ? scroller.pair_x() : 0;
    const int wide = static_cast<int>(std::ceil(px_to_dip(static_cast<float>(frame.width)))) -
                     (across.pair_x() + across.pair_y() + m_across.pair_x() + m_across.pair_y() + bar);
    const int high = static_cast<int>(std::ceil(px_to_dip(static_cast<float>(frame.height)))) -
                     (down.pair_x() + down.pair_y() + m_down.pair_x() + m_down.pair_y());
    if (wide <= 0 && high <= 0) continue;
    const bool indicator = t.type == FaceType::check || t.type == FaceType::radio;
    if (wide > 0)
      across = indicator ? pair::make(across.pair_x() + wide, across.pair_y()) : pair::make(across.pair_x(), across.pair_y() + wide);
    if (high > 0) down = pair::make(down.pair_x(), down.pair_y() + high);
    // A new block: the one there may be the engine's own literal.
    const Cell raised = block::make(2);
    block::append_cell(raised, across);
    block::append_cell(raised, down);
    map::put(paddings, key, raised, false);
  }
}

void publish_metrics() {
  const Cell* v = field(global("system"), "view");
  if (!v) return;
  const Cell view = *v;
  if (const Cell* m = field(view, "metrics")) {
    const Cell metrics = *m;
    if (Cell* d = field(metrics, "dpi")) *d = make_integer(dpi());
    Cell scroller = scroller_metric();
    if (const Cell* misc = field(metrics, "misc"); misc && misc->is(TYPE_MAP)) {
      const Cell misc_map = *misc;
      map::put(misc_map, word("scroller"), scroller, false);
    }
    raise_paddings(metrics, scroller);
    if (const Cell* colours = field(metrics, "colors")) put_colours(Cell(*colours));
  }
}

}  // namespace

void load_compact_theme() {
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, kCompactTheme.data(), static_cast<gssize>(kCompactTheme.size()), nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  // A widget takes a new state at once, not through GTK's animations either: a list scrolled to its
  // picked row shows it in the next frame and in `to image!`.
  if (GtkSettings* settings = gtk_settings_get_default())
    g_object_set(settings, "gtk-enable-animations", FALSE, nullptr);
}

void publish_fonts() {
  const Cell* v = field(global("system"), "view");
  if (!v) return;
  const Cell view = *v;
  if (const Cell* f = field(view, "fonts")) {
    const Cell fonts = *f;
    const DefaultFont font = default_font();
    const Cell family = str::make_from_utf8(font.family);
    if (Cell* s = field(fonts, "system")) *s = family;
    if (Cell* size = field(fonts, "size")) *size = make_integer(font.points);
  }
}

PangoFontDescription* default_font_description(double* points) {
  gchar* name = nullptr;
  if (GtkSettings* settings = gtk_settings_get_default()) g_object_get(settings, "gtk-font-name", &name, nullptr);
  PangoFontDescription* desc = pango_font_description_from_string(name ? name : "Sans 10");
  g_free(name);
  const double size = pango_font_description_get_size(desc) / static_cast<double>(PANGO_SCALE);
  // An absolute size is in device pixels: points at the current DPI.
  *points = pango_font_description_get_size_is_absolute(desc) ? size * 72.0 / dpi() : size;
  return desc;
}

DefaultFont default_font() {
  double points = 0;
  PangoFontDescription* desc = default_font_description(&points);
  DefaultFont f;
  const char* family = pango_font_description_get_family(desc);
  f.family = family && *family ? family : "Sans";
  f.points = points > 0 ? static_cast<int32_t>(points) : 10;
  pango_font_description_free(desc);
  return f;
}

bool start(const Cell& platform) {
  if (!g_start.started) {
    if (!start_gtk()) return false;
    g_start.composited = gdk_screen_is_composited(gdk_screen_get_default());
    init_dpi();
    load_compact_theme();
    note_dark_mode_at_start();
    window::register_classes();
    com_object_class();
    wiring.handle_pending_messages = &loop::handle_pending;
    wiring.paint_pending = &window::paint_pending;
    g_start.started = true;
  }
  // `view` runs the engine's init again when the screens were dropped: publish again.
  publish_version(platform);
  publish_metrics();
  publish_fonts();
  return true;
}

bool started() { return g_start.started; }

bool composited() { return g_start.composited; }

}  // namespace zem::gui::backend::init
