// The event layer of the back end (see events.h).
#include "gui/backend/input/events.h"

#include <cmath>
#include <string_view>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/char.h"
#include "datatypes/context.h"
#include "datatypes/event.h"
#include "datatypes/float.h"
#include "datatypes/function.h"
#include "datatypes/integer.h"
#include "datatypes/object.h"
#include "datatypes/pair.h"
#include "datatypes/percent.h"
#include "datatypes/point.h"
#include "datatypes/stack.h"
#include "datatypes/string_storage.h"
#include "datatypes/symbol.h"
#include "datatypes/unset_none_logic.h"
#include "evaluator/interpreter.h"
#include "evaluator/trace.h"
#include "gui/backend/controls/controls.h"
#include "gui/backend/input/firewall.h"
#include "gui/backend/input/input.h"
#include "gui/backend/input/keys.h"
#include "gui/backend/routine_binding.h"
#include "gui/backend/window/handles.h"
#include "gui/backend/window/menu.h"
#include "gui/backend/window/window.h"
#include "gui/backend/window/window_slots.h"
#include "runtime/error.h"

namespace zem::gui::backend::events {

namespace {

using loop::Message;
using namespace zem::event;

// Scroll-bar messages: the request code in wparam's low word.
constexpr uint32_t kHScroll = 0x114;
constexpr uint32_t kVScroll = 0x115;

// One translated message on the stack of those being handled.
struct Record {
  uint32_t serial;
  Message msg;
  uint32_t window;     // handle index of msg.window: a widget destroyed meanwhile reads as none
  uint32_t argument;   // make-event's argument (gestures, scroll positions)
  int32_t current_key;  // the current key when the event was made
  uint32_t frames;      // the call stack's depth when its handling began
};

struct State {
  std::vector<Record> records;
  uint32_t next_serial = 1;
  int32_t current_key = -1;
  uint32_t surrogate = 0;   // a pending high surrogate, or the code point the last pair made
  int32_t last_zoom = -1;   // the previous zoom argument of a gesture, -1 at its start
  bool aux_held = false;    // extra mouse buttons have no modifier mask: tracked by hand
} state;

const Record* record_of(uint32_t serial) {
  for (const Record& r : state.records)
    if (r.serial == serial) return &r;
  return nullptr;
}

// The modifier and button state for a message: its GDK event's, else the keyboard's and pointer's
// now. A modifier key's or mouse button's own press or release counts as done.
guint modifier_state(const Message* msg) {
  guint s = 0;
  GdkModifierType mods;
  if (msg && msg->gdk && gdk_event_get_state(msg->gdk, &mods)) {
    s = mods;
    if (msg->gdk->type == GDK_KEY_PRESS || msg->gdk->type == GDK_KEY_RELEASE) {
      guint own = 0;
      switch (msg->gdk->key.keyval) {
        case GDK_KEY_Shift_L: case GDK_KEY_Shift_R: own = GDK_SHIFT_MASK; break;
        case GDK_KEY_Control_L: case GDK_KEY_Control_R: own = GDK_CONTROL_MASK; break;
        case GDK_KEY_Alt_L: case GDK_KEY_Alt_R: own = GDK_MOD1_MASK; break;
        default: break;
      }
      s = msg->gdk->type == GDK_KEY_PRESS ? (s | own) : (s & ~own);
    } else if (msg->gdk->type == GDK_BUTTON_PRESS || msg->gdk->type == GDK_2BUTTON_PRESS ||
               msg->gdk->type == GDK_BUTTON_RELEASE) {
      // GDK's state is the one before the event: a release no longer holds its own button.
      guint own = 0;
      switch (msg->gdk->button.button) {
        case 1: own = GDK_BUTTON1_MASK; break;
        case 2: own = GDK_BUTTON2_MASK; break;
        case 3: own = GDK_BUTTON3_MASK; break;
        default: break;
      }
      s = msg->gdk->type == GDK_BUTTON_RELEASE ? (s & ~own) : (s | own);
    }
  } else if (GdkDisplay* d = gdk_display_get_default()) {
    s = gdk_keymap_get_modifier_state(gdk_keymap_get_for_display(d));
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(d));
    GdkModifierType buttons{};
    gdk_window_get_device_position(gdk_get_default_root_window(), pointer, nullptr, nullptr, &buttons);
    s |= buttons & (GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK);
  }
  return s;
}

uint32_t key_flags(const Message* msg, bool buttons) {
  const guint s = modifier_state(msg);
  uint32_t f = 0;
  if (s & GDK_CONTROL_MASK) f |= FLAG_CONTROL;
  if (s & GDK_SHIFT_MASK) f |= FLAG_SHIFT;
  if (s & GDK_MOD1_MASK) f |= FLAG_ALT;
  if (buttons) {
    if (s & GDK_BUTTON1_MASK) f |= FLAG_DOWN;
    if (s & GDK_BUTTON3_MASK) f |= FLAG_ALT_DOWN;
    if (s & GDK_BUTTON2_MASK) f |= FLAG_MID_DOWN;
    if (state.aux_held) f |= FLAG_AUX_DOWN;
  }
  return f;
}

// While a synthetic key event is replayed, its own bits stand for the keyboard's.
uint32_t current_key_flags(const Message* msg) {
  const int32_t forced = loop::forced_key_flags();
  return forced >= 0 ? static_cast<uint32_t>(forced) : key_flags(msg, true);
}

guint event_keyval(const Message* msg) {
  if (msg && msg->gdk && (msg->gdk->type == GDK_KEY_PRESS || msg->gdk->type == GDK_KEY_RELEASE))
    return msg->gdk->key.keyval;
  return 0;
}

bool is_tab_panel(GtkWidget* w) { return window::type_of(w) == FaceType::tab_panel; }

guint base_keyval(const GdkEventKey& k);

// The data word of an event (the table of make-event); false when the message makes no event.
bool fill_data(Message* msg, uint32_t argument, uint32_t code, uint32_t& data) {
  data = 0;
  switch (code) {
    case EVT_OVER: data = argument; return true;
    case EVT_KEY_DOWN:
    case EVT_KEY_UP: {
      uint32_t k = msg->wparam & 0xFFFF;
      if (code == EVT_KEY_DOWN && k == keys::VK_PROCESSKEY) {
        // The input method owns the key.
        state.current_key = -1;
        return false;
      }
      if ((code == EVT_KEY_DOWN && input::composing()) || keys::is_char_key(k))
        state.current_key = -1;
      else
        state.current_key = static_cast<int32_t>(keys::resolve_left_right(k, event_keyval(msg)));
      if (state.current_key == -1) {
        // The character of the key's first level (capital for letters), from the layout when the
        // US table has none.
        if (uint32_t c = keys::char_of_key(k)) {
          k = c;
        } else if (msg->character) {
          // A replayed key of a character no US key types: that character, in capitals.
          if (uint32_t u = gdk_keyval_to_unicode(gdk_keyval_to_upper(gdk_unicode_to_keyval(msg->character))))
            k = u & kCharMask;
        } else if (event_keyval(msg)) {
          const guint base = base_keyval(msg->gdk->key);
          if (uint32_t u = gdk_keyval_to_unicode(gdk_keyval_to_upper(base))) k = u & kCharMask;
        }
      }
      data = k | current_key_flags(msg);
      return true;
    }
    case EVT_KEY: {
      uint32_t c = msg->wparam;
      uint32_t f = current_key_flags(msg);
      if (c >= 0xD800 && c <= 0xDBFF) {
        state.surrogate = c;
        return false;
      }
      if (c >= 0xDC00 && c <= 0xDFFF) {
        c = 0x10000 + ((state.surrogate & 0x3FF) << 10) + (c & 0x3FF);
        state.surrogate = c;
        f = 0;
      } else {
        state.surrogate = 0;
      }
      // A replayed Ctrl with a letter types the control character a real key press gives (1-26).
      if ((f & FLAG_CONTROL) && c > 0x60 && c < 0x7B) {
        c -= 0x60;
        state.current_key = -1;
      }
      if ((input::composing() && (f & FLAG_SHIFT)) || state.current_key == keys::VK_LMENU ||
          state.current_key == keys::VK_RMENU)
        state.current_key = -1;
      data = (c & kCharMask) | f;
      return true;
    }
    case EVT_SELECT:
      // A drop-down's text becomes the chosen item's first.
      controls::read_text_for_event(msg->window, code, static_cast<int32_t>(argument));
      data = (argument + 1) & 0xFFFF;
      return true;
    case EVT_CHANGE:
      if (is_tab_panel(msg->window)) {
        data = argument & 0xFFFF;
        return true;
      }
      // An edit's text reaches the face first, unless its flags say `no-sync`.
      controls::read_text_for_event(msg->window, code, static_cast<int32_t>(argument));
      return true;
    case EVT_AUX_DOWN:
    case EVT_AUX_UP:
      state.aux_held = code == EVT_AUX_DOWN;
      data = argument | key_flags(msg, true);
      return true;
    case EVT_DOWN: case EVT_UP: case EVT_MID_DOWN: case EVT_MID_UP: case EVT_ALT_DOWN:
    case EVT_ALT_UP: case EVT_DBL_CLICK: case EVT_WHEEL:
      data = argument | key_flags(msg, true);
      return true;
    case EVT_CLICK: data = key_flags(msg, false); return true;
    // The whole symbol id of the chosen item (-1: none).
    case EVT_MENU: data = argument; return true;
    default: return true;
  }
}

Cell global_word(std::string_view name) { return make_word_cell(symbol::intern(name), context::global()); }

// system/view/awake, when the engine has made it.
const Cell* awake_function() {
  const Cell* system = context::system_value_cell(symbol::intern("system"));
  if (!system || !system->is(TYPE_OBJECT)) return nullptr;
  const Cell* view = object::find_field_value(*system, global_word("view"));
  if (!view->is(TYPE_OBJECT)) return nullptr;
  const Cell* awake = object::find_field_value(*view, global_word("awake"));
  return awake->is(TYPE_FUNCTION) ? awake : nullptr;
}

// Calls awake with the event under a try/all frame; answers awake's result (an error, throw or
// other exit answers none). Both stacks end as they were.
Cell call_awake(const Cell& event) {
  const Cell* found = awake_function();
  if (!found) return make_none();
  const Cell fn = *found;
  const stack::Mark mark = stack::mark();
  const uint32_t frame = stack::depth();
  Cell result = make_none();
  try {
    stack::push_anon_frame(FRAME_TRY_ALL);
    result = interp::call_or_raise(fn, global_word("awake"), interp::Fill::arguments, &event, 1);
  } catch (const Unwind&) {
    // Stopped at the try/all frame (or further down, which the restore below undoes): an error,
    // a throw, or break, return and exit turned into errors there. The event counts as handled.
    (void)frame;
  }
  clear_pending_exit();
  stack::restore(mark);
  return result;
}

int make_event_guarded(Message* msg, uint32_t argument, uint32_t code) {
  Message none_msg;
  if (!msg) msg = &none_msg;
  uint32_t data;
  if (!fill_data(msg, argument, code, data)) return 1;

  Record r{state.next_serial++, *msg, window_index(msg->window), argument, state.current_key, stack::depth()};
  if (state.next_serial == 0) state.next_serial = 1;
  state.records.push_back(r);
  GtkWidget* window = msg->window;
  const int32_t depth = loop::loop_depth();
  const bool traced = trace_state.active, tracing = trace_state.enabled;
  trace_state.active = trace_state.enabled = false;

  const Cell result = call_awake(make_platform(code, r.serial, data));

  trace_state.active = traced;
  trace_state.enabled = tracing;
  for (size_t i = state.records.size(); i-- > 0;) {
    if (state.records[i].serial != r.serial) continue;
    state.records.erase(state.records.begin() + static_cast<std::ptrdiff_t>(i));
    break;
  }
  msg->window = window;
  // A window that owned a blocking loop was closed while awake ran.
  if (loop::loop_depth() < depth) loop::post_quit();
  return is_word(result, "stop") ? 0 : 1;
}

// ---- Fields of platform events ------------------------------------------------------------------

// The first widget from `w` up that carries a face.
GtkWidget* bound_from(GtkWidget* w) {
  for (; w; w = gtk_widget_get_parent(w))
    if (has_face(w)) return w;
  return nullptr;
}

// The face window of our own windows under a screen point.
GtkWidget* window_under(int x_root, int y_root) {
  GList* tops = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* l = tops; l && !found; l = l->next) {
    GtkWidget* top = GTK_WIDGET(l->data);
    if (!gtk_widget_get_mapped(top)) continue;
    Point o = map_points(top);
    const int x = x_root - o.x, y = y_root - o.y;
    if (x < 0 || y < 0 || x >= gtk_widget_get_allocated_width(top) || y >= gtk_widget_get_allocated_height(top))
      continue;
    GtkWidget* w = top;
    for (GtkWidget* c = child_at_point(w, x, y); c != w; c = child_at_point(w, x, y)) {
      int cx = 0, cy = 0;
      gtk_widget_translate_coordinates(top, c, x, y, &cx, &cy);
      w = c;
    }
    found = bound_from(w);
  }
  g_list_free(tops);
  return found;
}

// A popup window stands for the widget it is attached to (or its transient parent).
GtkWidget* owner_of_popup(GtkWidget* w) {
  GtkWidget* top = w ? gtk_widget_get_toplevel(w) : nullptr;
  if (!top || !GTK_IS_WINDOW(top)) return nullptr;
  if (GtkWidget* attached = gtk_window_get_attached_to(GTK_WINDOW(top))) return attached;
  GtkWindow* parent = gtk_window_get_transient_for(GTK_WINDOW(top));
  return parent ? GTK_WIDGET(parent) : nullptr;
}

// The face window of a message: its window or the nearest ancestor with a face; else the face
// window under the message's point; else, for a popup, the window it belongs to.
GtkWidget* face_window_at(const Record& r) {
  GtkWidget* w = widget_of(r.window);
  if (GtkWidget* b = bound_from(w)) return b;
  if (GtkWidget* b = window_under(r.msg.x_root, r.msg.y_root)) return b;
  return bound_from(owner_of_popup(w));
}

// The root owner: the top-level window, or for a popup the top-level of its owner.
GtkWidget* root_owner(GtkWidget* w) {
  for (int hops = 0; w && hops < 8; ++hops) {
    GtkWidget* top = gtk_widget_get_toplevel(w);
    GtkWidget* owner = owner_of_popup(top);
    if (!owner) return top;
    w = owner;
  }
  return w;
}

bool face_cell(GtkWidget* w, Cell& out) {
  const Cell* face = face_of_window(w);
  if (!face) return false;
  out = *face;
  return true;
}

bool offset_of(const Cell& ev, const Record& r, Cell& out) {
  GtkWidget* w = widget_of(r.window);
  const uint32_t code = ev.event_code();
  int x = r.msg.x, y = r.msg.y;
  if ((code >= EVT_DOWN && code <= EVT_OVER) || (code >= EVT_MOVE && code <= EVT_RESIZING)) {
    if (ev.event_data() & FLAG_AWAY) {
      Point o = w ? map_points(gtk_widget_get_toplevel(w)) : Point{0, 0};
      if (w && !gtk_widget_is_toplevel(w)) {
        int wx = 0, wy = 0;
        gtk_widget_translate_coordinates(w, gtk_widget_get_toplevel(w), 0, 0, &wx, &wy);
        o.x += wx;
        o.y += wy;
      }
      x = r.msg.x_root - o.x;
      y = r.msg.y_root - o.y;
    }
    const WindowSlots* s = find_slots(w);
    if ((code == EVT_RESIZE || code == EVT_RESIZING) && s && (s->state & STATE_PAIR_SIZE)) {
      out = pair::make(x, y);
      return true;
    }
  } else if (code == EVT_KEY || code == EVT_KEY_DOWN || code == EVT_KEY_UP) {
    // Where the pointer is, in the window's client coordinates.
    GdkWindow* gw = w ? gtk_widget_get_window(w) : nullptr;
    if (!gw) return false;
    GdkDisplay* d = gdk_window_get_display(gw);
    gdk_window_get_device_position(gw, gdk_seat_get_pointer(gdk_display_get_default_seat(d)), &x, &y, nullptr);
    if (!gtk_widget_get_has_window(w)) {
      GtkAllocation a;
      gtk_widget_get_allocation(w, &a);
      x -= a.x;
      y -= a.y;
    }
  } else if (code >= EVT_ZOOM && code <= EVT_PRESS_TAP) {
    x = r.msg.x_root;
    y = r.msg.y_root;
  } else if (code == EVT_MENU) {
    input::menu_point(&x, &y);
  } else {
    return false;
  }
  out = point::make2(static_cast<float>(x), static_cast<float>(y));
  return true;
}

bool key_of(const Cell& ev, const Record& r, Cell& out) {
  const uint32_t code = ev.event_code(), data = ev.event_data();
  switch (code) {
    case EVT_KEY: case EVT_KEY_DOWN: case EVT_KEY_UP: {
      if (r.current_key == -1) {
        out = make_char(data & kCharMask);
        return true;
      }
      std::string_view word = keys::key_word(static_cast<uint32_t>(r.current_key));
      if (!word.empty()) {
        out = global_word(word);
        return true;
      }
      if (code == EVT_KEY) return false;
      // Escape, Tab, BackSpace and Enter: key codes that are their characters.
      out = make_char(data & 0xFFFF);
      return true;
    }
    case EVT_SCROLL: {
      static constexpr std::string_view kVertical[] = {"up", "down", "page-up", "page-down"};
      static constexpr std::string_view kHorizontal[] = {"left", "right", "page-left", "page-right"};
      const uint32_t request = r.msg.wparam & 0xFFFF;
      const bool vertical = r.msg.message == kVScroll;
      out = global_word(request < 4 ? (vertical ? kVertical : kHorizontal)[request]
                                    : request == 5 ? "track" : "end");
      return true;
    }
    case EVT_WHEEL: out = global_word("wheel"); return true;
    default: return false;
  }
}

bool picked_of(const Cell& ev, const Record& r, Cell& out) {
  const uint32_t code = ev.event_code(), data = ev.event_data();
  switch (code) {
    case EVT_DOWN: case EVT_MID_DOWN: case EVT_ALT_DOWN: case EVT_AUX_DOWN: case EVT_DBL_CLICK: {
      // The 1-based item of a text-list under the press; none elsewhere.
      const int row = controls::list_row_at(r.msg.window, r.msg.x, r.msg.y);
      if (row < 0) return false;
      out = make_integer(row + 1);
      return true;
    }
    case EVT_WHEEL: {
      int32_t delta = static_cast<int16_t>(r.msg.wparam >> 16);
      if (delta < -24000) delta += 30720;
      if (delta > 24000) delta -= 30720;
      out = make_float(delta / 120.0);
      return true;
    }
    case EVT_ZOOM: {
      const int32_t arg = static_cast<int32_t>(r.argument);
      const int32_t last = state.last_zoom;
      state.last_zoom = arg;
      if (last <= 0) return false;
      out = Cell{};
      percent::set_float(out, static_cast<double>(arg - last) / last + 1.0);
      return true;
    }
    case EVT_PAN: case EVT_ROTATE: case EVT_TWO_TAP: case EVT_PRESS_TAP: case EVT_SCROLL:
      out = make_integer(static_cast<int32_t>(r.argument));
      return true;
    case EVT_MENU:
      // The whole symbol id: ids past 65535 name their own words.
      if (data == 0xFFFFFFFFu || data == 0 || data > symbol::count()) return false;
      out = make_word_cell(data, context::global());
      return true;
    case EVT_SELECT: case EVT_CHANGE:
      out = make_integer(static_cast<int32_t>(data));
      return true;
    case EVT_IME: out = str::make_from_utf8(input::preedit()); return true;
    default:
      out = make_integer(static_cast<int16_t>(data & 0xFFFF));
      return true;
  }
}

bool read_field(const Cell& ev, int32_t field, Cell& out) {
  const Record* r = record_of(ev.event_message());
  if (!r) return false;  // the event was handled: its message is gone
  switch (field) {
    case F_FACE: return face_cell(face_window_at(*r), out);
    case F_WINDOW: return face_cell(bound_from(root_owner(face_window_at(*r))), out);
    case F_OFFSET: return offset_of(ev, *r, out);
    case F_KEY: return key_of(ev, *r, out);
    case F_PICKED: return picked_of(ev, *r, out);
    case F_ORIENTATION:
      if (ev.event_code() != EVT_SCROLL) return false;
      out = global_word(r->msg.message == kVScroll ? "vertical" : "horizontal");
      return true;
    default: return false;
  }
}

// ---- Routines -----------------------------------------------------------------------------------

const Cell* event_q(Cell* args, uint32_t) {
  return args[0].is(TYPE_EVENT) ? &shared_cells.true_value : &shared_cells.false_value;
}

bool same_word(const Cell& a, const Cell& b) {
  return symbol::canonical_id(a.word_symbol()) == symbol::canonical_id(b.word_symbol());
}

// find-flag? facet flag: the facet is the flag word, or a block holding it (as a word or lit-word).
const Cell* find_flag_q(Cell* args, uint32_t) {
  const Cell facet = args[0], flag = args[1];
  auto word_kind = [](const Cell& c) { return c.is(TYPE_WORD) || c.is(TYPE_LIT_WORD); };
  bool found = false;
  if (word_kind(flag) || flag.is(TYPE_GET_WORD) || flag.is(TYPE_SET_WORD)) {
    if (facet.is(TYPE_WORD)) {
      found = same_word(facet, flag);
    } else if (facet.is(TYPE_BLOCK)) {
      const uint32_t n = block::length(facet);
      for (uint32_t i = 0; i < n && !found; ++i) {
        const Cell& c = *block::cell_at_index(facet, facet.head_index() + i);
        found = word_kind(c) && same_word(c, flag);
      }
    }
  }
  return found ? &shared_cells.true_value : &shared_cells.false_value;
}

const RoutineDef kRoutines[] = {
    {"event?", "\"Returns true if the value is an event\" value [any-type!] return: [logic!]", &event_q},
    {"find-flag?", "facet [any-type!] flag [any-word!] return: [logic!]", &find_flag_q},
};

guint base_keyval(const GdkEventKey& k) {
  GdkDisplay* d = gdk_display_get_default();
  guint base = 0;
  if (d && gdk_keymap_translate_keyboard_state(gdk_keymap_get_for_display(d), k.hardware_keycode,
                                               GdkModifierType(0), k.group, &base, nullptr, nullptr,
                                               nullptr))
    return base;
  return k.keyval;
}

}  // namespace

int make_event(Message* msg, uint32_t argument, uint32_t code) {
  return firewall([&] { return make_event_guarded(msg, argument, code); }, 1);
}

Handling innermost_handling() {
  if (state.records.empty()) return {nullptr, 0};
  const Record& r = state.records.back();
  GtkWidget* w = widget_of(r.window);
  return {w ? gtk_widget_get_toplevel(w) : nullptr, r.frames};
}

int32_t current_key() { return state.current_key; }
void set_current_key(int32_t key) { state.current_key = key; }

uint32_t virtual_key(const GdkEventKey& key) { return keys::virtual_key(key.keyval, base_keyval(key)); }

std::u32string characters(const GdkEventKey& key) {
  return keys::characters(key.keyval, base_keyval(key), key.state);
}

void install() {
  input::Entries e{};
  e.make_event = &make_event;
  e.current_key = &current_key;
  e.set_current_key = &set_current_key;
  e.virtual_key = &virtual_key;
  e.characters = &characters;
  e.is_face = &has_face;
  e.face_flags = &face_flags_of_window;
  e.context_menu = &menus::show_context_menu;
  e.type_char = &controls::type_char;
  e.begin_edit = &controls::begin_edit;
  e.end_edit = &controls::end_edit;
  input::set_entries(e);
  zem::event::platform_fields.read = &read_field;
  bind_global_routines(kRoutines);
}

}  // namespace zem::gui::backend::events
