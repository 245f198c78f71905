// event!: type words, flags, fields, make, and the datatype's handlers (see event.h).
#include "datatypes/event.h"

#include <array>
#include <cctype>

#include "datatypes/block.h"
#include "datatypes/char.h"
#include "datatypes/context.h"
#include "datatypes/integer.h"
#include "datatypes/pair.h"
#include "datatypes/scalar_path.h"
#include "datatypes/symbol.h"
#include "datatypes/unset_none_logic.h"
#include "datatypes/word.h"
#include "datatypes/stack.h"
#include "runtime/collector.h"
#include "runtime/error.h"

namespace zem::event {

// Supplies the fields of events built by the platform, which carry no kEventHasBlock. When read is
// unset, or declines a field, get_field answers none.
PlatformFields platform_fields;

namespace {

// Indexed by event code. Index 0 is empty, so code 0 has no type name and code_of searches from 1.
constexpr std::array<std::string_view, kEventCodeCount + 1> kTypeNames = {
    "",         "down",     "up",        "mid-down",  "mid-up",   "alt-down", "alt-up",
    "aux-down", "aux-up",   "click",     "dbl-click", "wheel",    "over",     "key",
    "key-down", "key-up",   "ime",       "focus",     "unfocus",  "enter",    "zoom",
    "pan",      "rotate",   "two-tap",   "press-tap", "select",   "change",   "menu",
    "close",    "move",     "resize",    "moving",    "resizing", "time",     "drawing",
    "scroll",   "minimize", "maximize",  "restore",
};

struct FlagName {
  std::string_view name;
  uint32_t bit;
};
// The order the flags field lists them in; `command` is accepted by make only.
constexpr FlagName kFlagNames[] = {
    {"away", FLAG_AWAY},         {"down", FLAG_DOWN},       {"mid-down", FLAG_MID_DOWN},
    {"alt-down", FLAG_ALT_DOWN}, {"aux-down", FLAG_AUX_DOWN}, {"control", FLAG_CONTROL},
    {"shift", FLAG_SHIFT},       {"alt", FLAG_ALT},         {"command", FLAG_COMMAND},
};
// Only the first eight entries of kFlagNames are listed by flags_block, which is why command never
// appears in a flags block.
constexpr size_t kListedFlags = 8;

// Indexed by field number. Index 0 is empty, so field_index searches from 1.
constexpr std::array<std::string_view, kFieldCount + 1> kFieldNames = {
    "",        "type",   "face",     "window",    "offset",    "key",   "picked",  "flags",
    "away?",   "down?",  "mid-down?", "alt-down?", "aux-down?", "ctrl?", "shift?",  "orientation",
};
// The bit each logic field tests (fields 8 to 14).
constexpr uint32_t kFieldBits[] = {FLAG_AWAY,     FLAG_DOWN,    FLAG_MID_DOWN, FLAG_ALT_DOWN,
                                   FLAG_AUX_DOWN, FLAG_CONTROL, FLAG_SHIFT};

// The block every read of the flags field answers (rooted).
NodeId shared_flags = 0;

// A collector root callback for the reused flags block.
void mark_shared_flags(void*) {
  if (shared_flags) gc::mark_block(shared_flags);
}

// Word, lit-word, get-word and set-word all count as names.
bool is_word_kind(const Cell& c) {
  return c.is(TYPE_WORD) || c.is(TYPE_LIT_WORD) || c.is(TYPE_GET_WORD) || c.is(TYPE_SET_WORD);
}

// The word's name equals `name`, ignoring ASCII case.
bool word_is(const Cell& word, std::string_view name) {
  // Only the word's characters are lowered, so name must already be lower case: Mid-Down matches
  // "mid-down".
  std::string_view w = symbol::name(word.word_symbol());
  if (w.size() != name.size()) return false;
  for (size_t i = 0; i < w.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(w[i])) != name[i]) return false;
  return true;
}

Cell global_word(std::string_view name) {
  return make_word_cell(symbol::intern(name), context::global());
}

// Made events: the cell of their block, or the default when they have none.
Cell made_field(const Cell& event, uint32_t slot) {
  if (event.event_block() != 0) return *block::cell_at_index(block::value_of(event.event_block()), slot);
  switch (slot) {
    case 2: return pair::make(0, 0);
    case 3: return make_integer(0);
    default: return make_none();
  }
}

// One static cell is reused, so each answer overwrites the previous one and its pointer is good
// only until the next call.
Cell* answer(const Cell& v) {
  static Cell out;
  out = v;
  return &out;
}

[[noreturn]] void cannot_use(const Cell& index, const Cell& event) {
  Cell i = index, e = event;
  fire(Err::script_cannot_use, &i, &e);
}

}  // namespace

// Codes past the table, and code 0, give an empty name.
std::string_view type_name(uint32_t code) { return code <= kEventCodeCount ? kTypeNames[code] : std::string_view(); }

// A case-insensitive linear search. A non-word or an unknown name gives 0, which set_type refuses.
uint32_t code_of(const Cell& word) {
  if (!is_word_kind(word)) return 0;
  for (uint32_t c = 1; c <= kEventCodeCount; ++c)
    if (word_is(word, kTypeNames[c])) return c;
  return 0;
}

// Includes command. An unknown word gives 0, so OR-ing the result adds nothing.
uint32_t flags_to_bits(const Cell& word) {
  if (!is_word_kind(word)) return 0;
  for (const FlagName& f : kFlagNames)
    if (word_is(word, f.name)) return f.bit;
  return 0;
}

int32_t field_index(const Cell& element) {
  if (!is_word_kind(element)) return -1;
  for (int32_t n = 1; n <= kFieldCount; ++n)
    if (word_is(element, kFieldNames[n])) return n;
  return -1;
}

Cell make_platform(uint32_t code, uint32_t message, uint32_t data) {
  Cell c{};
  c.set_header(TYPE_EVENT);
  c.set_event_code(code);
  c.set_event_message(message);
  c.set_event_data(data);
  return c;
}

// The same rooted block is truncated and refilled on every call, so a flags block read earlier
// changes when flags are read again. Data with the down and shift bits gives [down shift].
Cell flags_block(uint32_t data) {
  if (!shared_flags) shared_flags = block::make(kListedFlags).node();
  Cell b = block::value_of(shared_flags);
  block::truncate_at(shared_flags, 0);
  for (size_t i = 0; i < kListedFlags; ++i)
    if (data & kFlagNames[i].bit) block::append_cell(shared_flags, global_word(kFlagNames[i].name));
  return b;
}

// Type, flags and the logic fields come from the cell's code and data bits for any event. The
// other fields depend on whether make built the event or the platform did.
Cell get_field(const Cell& event, int32_t n) {
  const uint32_t data = event.event_data();
  const bool made = event.has_flag(kEventHasBlock);
  switch (n) {
    case F_TYPE: {
      std::string_view name = type_name(event.event_code());
      return name.empty() ? make_none() : global_word(name);
    }
    case F_FLAGS: return flags_block(data);
    case F_AWAY: case F_DOWN: case F_MID_DOWN: case F_ALT_DOWN: case F_AUX_DOWN: case F_CTRL:
    case F_SHIFT:
      // away? maps to index 0 of kFieldBits, and shift? to index 6.
      return make_logic((data & kFieldBits[n - F_AWAY]) != 0);
    default: break;
  }
  if (made) {
    switch (n) {
      case F_FACE: return made_field(event, 0);
      case F_WINDOW: return made_field(event, 1);
      case F_OFFSET: return made_field(event, 2);
      case F_PICKED: return made_field(event, 3);
      // A key of 0 in the character bits reads as none.
      case F_KEY: return (data & kCharMask) ? make_char(data & kCharMask) : make_none();
      default: return make_none();  // orientation
    }
  }
  Cell out = make_none();
  if (platform_fields.read && platform_fields.read(event, n, out)) return out;
  return make_none();
}

// Only the event code changes. A word naming no event type raises not-event-type.
void set_type(Cell& event, const Cell& word) {
  uint32_t code = code_of(word);
  if (code == 0) {
    Cell w = word;
    fire(Err::script_not_event_type, &w);
  }
  event.set_event_code(code);
}

namespace {

// make event! spec: set-words each take the value after them.
Cell* ev_make(ActionCall& call) {
  const Cell spec = call.arg(1);
  // Starts as a made event with message 0, so an event with no parts reads its defaults through
  // made_field. A spec that is not a block answers it as is.
  Cell made(TYPE_EVENT | kEventHasBlock, 0, 0, 0);
  if (!spec.is(TYPE_BLOCK)) return answer(made);
  // face, window, offset, picked: the cells of the block, once any was given.
  Cell parts[4] = {make_none(), make_none(), pair::make(0, 0), make_integer(0)};
  bool any_part = false;
  uint32_t data = 0;
  const uint32_t tail = block::buffer_length(spec.node());
  for (uint32_t i = spec.head_index(); i < tail; ++i) {
    const Cell key = *block::cell_at_index(spec, i);
    // A set-word with no value after it, and any item that is not a set-word, are skipped one cell
    // at a time.
    if (!key.is(TYPE_SET_WORD) || i + 1 >= tail) continue;
    Cell value = *block::cell_at_index(spec, ++i);
    // A word that refers to a value stands for it; one without a value stays a word. A
    // function's word reads the running call (not-in-context when the function is not running).
    if ((value.is(TYPE_WORD) || value.is(TYPE_GET_WORD)) && value.word_context() != 0) {
      const Cell* v = context::on_stack(value.word_context())
                          ? context::word_value_cell(value)
                          : context::symbol_value_cell(value.word_symbol(), value.word_context());
      if (v && !v->is(TYPE_UNSET)) value = *v;
    }
    if (word_is(key, "type")) {
      // A type value that is neither word nor lit-word is ignored. An unknown word raises through
      // set_type.
      if (value.is(TYPE_WORD) || value.is(TYPE_LIT_WORD)) set_type(made, value);
    } else if (word_is(key, "key")) {
      // The whole code point: an astral character keeps every bit.
      if (value.is(TYPE_CHAR)) data |= value.char_value() & kCharMask;
    } else if (word_is(key, "flags")) {
      if (!value.is(TYPE_BLOCK)) continue;
      const uint32_t n = block::buffer_length(value.node());
      // Only plain words in the flags block count; other values and unknown names add nothing.
      for (uint32_t k = value.head_index(); k < n; ++k) {
        const Cell f = *block::cell_at_index(value, k);
        if (f.is(TYPE_WORD)) data |= flags_to_bits(f);
      }
    } else if (word_is(key, "face") || word_is(key, "window")) {
      if (!value.is(TYPE_OBJECT)) continue;
      parts[word_is(key, "face") ? 0 : 1] = value;
      any_part = true;
    } else if (word_is(key, "offset")) {
      if (!value.is(TYPE_PAIR) && !value.is(TYPE_POINT2D)) continue;
      parts[2] = value;
      any_part = true;
    } else if (word_is(key, "picked")) {
      if (!value.is(TYPE_INTEGER)) continue;
      parts[3] = value;
      any_part = true;
    }
  }
  made.set_event_data(data);
  // The block's node goes into the message slot only when some part was given. For example,
  // [offset: 10x20] stores [none none 10x20 0].
  if (any_part) {
    Cell b = block::make(4);
    for (const Cell& p : parts) block::append_cell(b, p);
    made.set_event_message(b.node());
  }
  return answer(made);
}

// 5 is the length of "event".
int32_t ev_form(const Cell&, TextOut& out, const Cell*, int32_t limit) {
  out.append_ascii("event");
  return limit - 5;
}

int32_t ev_mold(const Cell& value, TextOut& out, MoldFlags, const Cell* part, int32_t limit, int32_t) {
  return ev_form(value, out, part, limit);
}

Cell* ev_eval_path(PathStep& step) {
  Cell& ev = *step.value;
  const Cell element = *step.element;
  const Cell path = step.path ? *step.path : ev;
  const int32_t n = field_index(element);
  // A read needs a known field name; otherwise it raises invalid-path.
  if (!step.set_value) {
    if (n < 0) fire(Err::script_invalid_path, &path, &element);
    return answer(get_field(ev, n));
  }
  const Cell value = *step.set_value;
  // Only type can be set, and only to a word. write_back_scalar then stores the changed event back
  // through the path step.
  if (n != F_TYPE) fire(Err::script_bad_path_set, &path, &element);
  if (!value.is(TYPE_WORD)) fire(Err::script_bad_path_set, &path, &value);
  set_type(ev, value);
  write_back_scalar(step);
  return answer(value);
}

int32_t ev_compare(const Cell&, const Cell& other, CompareOp op) {
  // Values of other types answer kCannotCompare, as do ordering operators for events.
  if (!other.is(TYPE_EVENT)) return kCannotCompare;
  // Every event equals every other; events have no order.
  switch (op) {
    case COMP_EQUAL: case COMP_NOT_EQUAL: case COMP_STRICT_EQUAL: case COMP_SORT:
    case COMP_CASE_SORT: case COMP_SAME: case COMP_FIND:
      return 0;
    default:
      return kCannotCompare;
  }
}

Cell* ev_pick(ActionCall& call) {
  const Cell ev = call.result();
  const Cell index = call.arg(1);
  int32_t n;
  // An integer must be 1 to kFieldCount. A word must name a field, else cannot-use is raised with
  // the index and the event.
  if (index.is(TYPE_INTEGER)) {
    n = index.int_value();
    if (n < 1 || n > kFieldCount) fire(Err::script_out_of_range, &index);
  } else {
    n = field_index(index);
    if (n < 0) cannot_use(index, ev);
  }
  call.result() = get_field(ev, n);
  return &call.result();
}

}  // namespace

void register_type() {
  // Cleared so that a new registration builds a fresh flags block. Removing the root before adding
  // it keeps the marker from being registered twice.
  shared_flags = 0;
  gc::remove_root(mark_shared_flags);
  gc::add_root(mark_shared_flags);
  zem::register_type(TYPE_EVENT, TYPE_NONE_ID, "event!",
                     HandlerRow()
                         .set(ActionIndex::make, &ev_make)
                         .set(ActionIndex::form, &ev_form)
                         .set(ActionIndex::mold, &ev_mold)
                         .set(ActionIndex::eval_path, &ev_eval_path)
                         .set(ActionIndex::compare, &ev_compare)
                         .set(ActionIndex::pick, &ev_pick));
  // The symbol table is up by now (types registered with the others get their word with them).
  set_type_name_word(TYPE_EVENT, word::make_from_c_name("event!"));
}

}  // namespace zem::event
