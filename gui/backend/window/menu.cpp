// Menu bars and context menus (see menu.h).
#include "gui/backend/window/menu.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

#include "datatypes/block.h"
#include "datatypes/event.h"
#include "datatypes/symbol.h"
#include "gui/backend/input/events.h"
#include "gui/backend/window/handles.h"
#include "gui/backend/window/window.h"
#include "gui/backend/window/window_faces.h"
#include "gui/backend/window/window_slots.h"
#include "gui/face/facets.h"

namespace zem::gui::backend::menus {

namespace {

constexpr int32_t kNoWord = -1;

GQuark position_quark() {
  static const GQuark q = g_quark_from_static_string("zem-menu-position");
  return q;
}
GQuark symbol_quark() {
  static const GQuark q = g_quark_from_static_string("zem-menu-symbol");
  return q;
}
// On a menu bar or context menu: the handle index of the face window its choices go to.
GQuark owner_quark() {
  static const GQuark q = g_quark_from_static_string("zem-menu-owner");
  return q;
}

// A window that needs more width (a wider bar just set, or the bar shown again) is allocated at the
// width it has until the window manager grants the new one; GTK's menu bar cannot lay its items
// out in less than their least width and complains. The slot gives its bar at least that width
// meanwhile; what passes the window's edge is cut there.
struct ZemMenuSlot {
  GtkBox parent;
};
struct ZemMenuSlotClass {
  GtkBoxClass parent_class;
};
G_DEFINE_TYPE(ZemMenuSlot, zem_menu_slot, GTK_TYPE_BOX)

void zem_menu_slot_size_allocate(GtkWidget* widget, GtkAllocation* allocation) {
  int least = 0;
  gtk_widget_get_preferred_width(widget, &least, nullptr);
  GtkAllocation clamped = *allocation;
  clamped.width = std::max(clamped.width, least);
  GTK_WIDGET_CLASS(zem_menu_slot_parent_class)->size_allocate(widget, &clamped);
}

void zem_menu_slot_init(ZemMenuSlot*) {}

void zem_menu_slot_class_init(ZemMenuSlotClass* klass) {
  GTK_WIDGET_CLASS(klass)->size_allocate = zem_menu_slot_size_allocate;
}

// The open context menu (a weak reference); its owner window is kept on it.
GtkWidget* g_context_menu = nullptr;

// Only a plain word! names a menu entry kind.
bool is_plain_word(const Cell& c, std::string_view name) { return c.is(TYPE_WORD) && is_word(c, name); }

// The label's text: "&&" shows one "&", a lone "&" marks a mnemonic and is dropped.
std::string shown_label(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      out += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == '&') {
      out += '&';
      ++i;
    }
  }
  return out;
}

// "Ctrl+Shift+C", "Alt+F4", "Del": the key and modifiers, or false for text that names no key.
bool parse_accelerator(std::string_view text, guint* key, GdkModifierType* mods) {
  *key = 0;
  *mods = GdkModifierType(0);
  std::string_view rest = text;
  while (!rest.empty()) {
    size_t plus = rest.find('+', 1);  // "Ctrl++" names the plus key
    std::string_view part = rest.substr(0, plus);
    rest = plus == std::string_view::npos ? std::string_view() : rest.substr(plus + 1);
    std::string lower;
    for (char c : part) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!rest.empty()) {
      if (lower == "ctrl" || lower == "control") *mods = GdkModifierType(*mods | GDK_CONTROL_MASK);
      else if (lower == "shift") *mods = GdkModifierType(*mods | GDK_SHIFT_MASK);
      else if (lower == "alt") *mods = GdkModifierType(*mods | GDK_MOD1_MASK);
      else return false;
      continue;
    }
    if (part.size() == 1) {
      *key = gdk_unicode_to_keyval(static_cast<guint32>(std::tolower(static_cast<unsigned char>(part[0]))));
    } else {
      static constexpr std::pair<std::string_view, std::string_view> kAliases[] = {
          {"del", "Delete"}, {"esc", "Escape"}, {"ins", "Insert"}, {"enter", "Return"},
          {"pgup", "Page_Up"}, {"pgdn", "Page_Down"}, {"bksp", "BackSpace"}, {"backspace", "BackSpace"},
          {"space", "space"}, {"tab", "Tab"}};
      std::string name(part);
      for (const auto& [alias, gdk_name] : kAliases)
        if (lower == alias) name = gdk_name;
      *key = gdk_keyval_from_name(name.c_str());
    }
    return *key != 0 && *key != GDK_KEY_VoidSymbol;
  }
  return false;
}

GtkWidget* make_item(std::string_view text) {
  const size_t tab = text.find('\t');
  const std::string label = shown_label(text.substr(0, tab));
  if (tab == std::string_view::npos) return gtk_menu_item_new_with_label(label.c_str());
  const std::string_view accel = text.substr(tab + 1);
  guint key;
  GdkModifierType mods;
  GtkWidget* item = gtk_menu_item_new_with_label(label.c_str());
  if (parse_accelerator(accel, &key, &mods)) {
    // The menu item's own child is a GtkAccelLabel: it shows the keys at the right edge.
    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(item))), key, mods);
    return item;
  }
  // Text that names no key is shown as it is, where the keys would be.
  gtk_container_remove(GTK_CONTAINER(item), gtk_bin_get_child(GTK_BIN(item)));
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  GtkWidget* left = gtk_label_new(label.c_str());
  GtkWidget* right = gtk_label_new(std::string(accel).c_str());
  gtk_style_context_add_class(gtk_widget_get_style_context(right), "accelerator");
  gtk_label_set_xalign(GTK_LABEL(left), 0);
  gtk_box_pack_start(GTK_BOX(box), left, TRUE, TRUE, 0);
  gtk_box_pack_end(GTK_BOX(box), right, FALSE, FALSE, 0);
  gtk_widget_show_all(box);
  gtk_container_add(GTK_CONTAINER(item), box);
  return item;
}

void set_item_data(GtkWidget* item, int32_t position, int32_t symbol) {
  g_object_set_qdata(G_OBJECT(item), position_quark(), GINT_TO_POINTER(position + 1));
  g_object_set_qdata(G_OBJECT(item), symbol_quark(), GINT_TO_POINTER(symbol));
}

// The menu bar or context menu an item belongs to: up through the submenus' items.
GtkWidget* root_shell(GtkWidget* item) {
  GtkWidget* shell = gtk_widget_get_parent(item);
  while (shell && GTK_IS_MENU(shell)) {
    GtkWidget* attached = gtk_menu_get_attach_widget(GTK_MENU(shell));
    if (!attached || !GTK_IS_MENU_ITEM(attached)) break;
    shell = gtk_widget_get_parent(attached);
  }
  return shell;
}

void on_activate(GtkMenuItem* item, gpointer) {
  // An item that opens a submenu is activated when the submenu opens: no choice yet.
  if (gtk_menu_item_get_submenu(item)) return;
  int32_t position, symbol;
  if (!item_info(GTK_WIDGET(item), &position, &symbol)) return;
  GtkWidget* shell = root_shell(GTK_WIDGET(item));
  const uint32_t owner =
      shell ? static_cast<uint32_t>(GPOINTER_TO_UINT(g_object_get_qdata(G_OBJECT(shell), owner_quark()))) : 0;
  GtkWidget* window = widget_of(owner);
  if (!window) return;
  loop::Message msg;
  msg.window = window;
    events::make_event(&msg, static_cast<uint32_t>(symbol), event::EVT_MENU);
}

}  // namespace

GtkWidget* build_menu(const Cell& block_in, GtkWidget* shell) {
  const Cell block = block_in;
  const uint32_t n = block::length(block);
  int32_t position = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const Cell v = *block::cell_at_index(block, block.head_index() + i);
    if (is_plain_word(v, "---")) {
      GtkWidget* sep = gtk_separator_menu_item_new();
      set_item_data(sep, position++, kNoWord);
      gtk_widget_show(sep);
      gtk_menu_shell_append(GTK_MENU_SHELL(shell), sep);
      continue;
    }
    if (!v.is(TYPE_STRING)) continue;
    GtkWidget* item = make_item(window::faces::utf8_of(v));
    int32_t symbol = kNoWord;
    if (i + 1 < n) {
      const Cell next = *block::cell_at_index(block, block.head_index() + i + 1);
      if (next.is(TYPE_BLOCK)) {
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), build_menu(next, gtk_menu_new()));
        ++i;
      } else if (next.is(TYPE_WORD)) {
        symbol = static_cast<int32_t>(next.word_symbol());
        ++i;
      }
    }
    set_item_data(item, position++, symbol);
    g_signal_connect(item, "activate", G_CALLBACK(on_activate), nullptr);
    gtk_widget_show(item);
    gtk_menu_shell_append(GTK_MENU_SHELL(shell), item);
  }
  return shell;
}

bool menu_bar_p(const Cell& menu, FaceType type) {
  if (!menu.is(TYPE_BLOCK) || block::length(menu) == 0 || type != FaceType::window) return false;
  return !is_plain_word(*block::cell_at_index(menu, menu.head_index()), "popup");
}

GtkWidget* menu_bar_of(GtkWidget* face_widget) {
  GtkWidget* slot = window::menu_slot_of(face_widget);
  if (!slot) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(slot));
  GtkWidget* bar = children ? GTK_WIDGET(children->data) : nullptr;
  g_list_free(children);
  return bar;
}

GtkWidget* make_slot() {
  return GTK_WIDGET(g_object_new(zem_menu_slot_get_type(), "orientation", GTK_ORIENTATION_VERTICAL, nullptr));
}

void set_menu_bar(GtkWidget* face_widget, const Cell& face) {
  GtkWidget* slot = window::menu_slot_of(face_widget);
  if (!slot) return;
  const int before = window::menu_height(face_widget);
  if (GtkWidget* old = menu_bar_of(face_widget)) gtk_widget_destroy(old);
  const Cell menu = *facet_slot(face, FaceFacet::menu);
  if (menu_bar_p(menu, window::type_of(face_widget))) {
    GtkWidget* bar = build_menu(menu, gtk_menu_bar_new());
    g_object_set_qdata(G_OBJECT(bar), owner_quark(), GUINT_TO_POINTER(window_index(face_widget)));
    gtk_box_pack_start(GTK_BOX(slot), bar, FALSE, FALSE, 0);
    gtk_widget_show(bar);
  }
  window::keep_client_size(face_widget, before);
}

bool show_context_menu(loop::Message& msg) {
  GtkWidget* w = msg.window;
  for (; w && !has_face(w); w = gtk_widget_get_parent(w)) {
  }
  if (!w) return false;
  const Cell* face = face_of_window(w);
  if (!face) return false;
  const Cell menu = *facet_slot(*face, FaceFacet::menu);
  if (!menu.is(TYPE_BLOCK) || menu_bar_p(menu, window::type_of(w)))
    return false;
  if (g_context_menu) gtk_widget_destroy(g_context_menu);
  GtkWidget* popup = gtk_menu_new();
  build_menu(menu, popup);
  g_object_set_qdata(G_OBJECT(popup), owner_quark(), GUINT_TO_POINTER(window_index(msg.window)));
  gtk_menu_attach_to_widget(GTK_MENU(popup), gtk_widget_get_toplevel(msg.window), nullptr);
  g_context_menu = popup;
  g_object_add_weak_pointer(G_OBJECT(popup), reinterpret_cast<gpointer*>(&g_context_menu));
  // The choice's `activate` comes after the menu closed: the menu goes when GTK is idle again.
  g_signal_connect(popup, "deactivate", G_CALLBACK(+[](GtkMenuShell* shell, gpointer) {
    g_idle_add(+[](gpointer p) -> gboolean {
      gtk_widget_destroy(GTK_WIDGET(p));
      g_object_unref(p);
      return G_SOURCE_REMOVE;
    }, g_object_ref(shell));
  }), nullptr);
  gtk_menu_popup_at_pointer(GTK_MENU(popup), msg.gdk);
  return true;
}

bool item_info(GtkWidget* item, int32_t* position, int32_t* symbol) {
  const gpointer p = g_object_get_qdata(G_OBJECT(item), position_quark());
  if (!p) return false;
  *position = GPOINTER_TO_INT(p) - 1;
  *symbol = GPOINTER_TO_INT(g_object_get_qdata(G_OBJECT(item), symbol_quark()));
  return true;
}

GtkWidget* context_menu() { return g_context_menu; }

}  // namespace zem::gui::backend::menus
