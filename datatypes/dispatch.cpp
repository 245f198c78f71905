// Action dispatch: the action entries, the handler lookup by type and the typed calls of handlers.
#include "datatypes/dispatch.h"

#include <array>
#include <charconv>
#include <string>
#include <utility>

#include "datatypes/binary.h"
#include "datatypes/block.h"
#include "datatypes/integer.h"
#include "datatypes/string.h"
#include "datatypes/series.h"
#include "datatypes/unset_none_logic.h"
#include "datatypes/word.h"
#include "datatypes/stack.h"
#include "datatypes/string_storage.h"
#include "runtime/memory.h"
#include "runtime/ownership.h"
#include "runtime/platform.h"

namespace zem {

ActionEntryTable action_entry_table;

namespace actions {

namespace {

using A = ActionIndex;

struct DispatchState {
  bool (*port_actor)(const Cell&, ActionIndex, ActionHandler&) = nullptr;
};
DispatchState g_dispatch;

// Refinement names per action, in spec order.
struct RefinementRow {
  ActionIndex action;
  std::initializer_list<std::string_view> names;
};
// clang-format off
const std::string_view kRandom[] = {"seed", "secure", "only"};
const std::string_view kForm[] = {"part"};
const std::string_view kMold[] = {"only", "all", "flat", "part"};
const std::string_view kRound[] = {"to", "even", "down", "half-down", "floor", "ceiling", "half-ceiling"};
const std::string_view kAppend[] = {"part", "only", "dup"};
const std::string_view kCopy[] = {"part", "deep", "types"};
const std::string_view kFind[] = {"part", "only", "case", "same", "any", "with", "skip", "last", "reverse", "tail", "match"};
const std::string_view kPart[] = {"part"};
const std::string_view kCase[] = {"case"};
const std::string_view kRemove[] = {"part", "key"};
const std::string_view kReverse[] = {"part", "skip"};
const std::string_view kSelect[] = {"part", "only", "case", "same", "any", "with", "skip", "last", "reverse"};
const std::string_view kSort[] = {"case", "skip", "compare", "part", "all", "reverse", "stable"};
const std::string_view kTake[] = {"part", "deep", "last"};
const std::string_view kTrim[] = {"head", "tail", "auto", "lines", "all", "with"};
const std::string_view kOpen[] = {"new", "read", "write", "seek", "allow"};
const std::string_view kRead[] = {"part", "seek", "binary", "lines", "info", "as"};
const std::string_view kWrite[] = {"binary", "lines", "info", "append", "part", "seek", "allow", "as"};
// clang-format on

std::span<const std::string_view> names_of(ActionIndex a) {
  switch (a) {
    case A::random: return kRandom;
    case A::form: return kForm;
    case A::mold: return kMold;
    case A::round: return kRound;
    case A::append:
    case A::change:
    case A::insert: return kAppend;
    case A::copy: return kCopy;
    case A::find: return kFind;
    case A::move: return kPart;
    case A::put:
    case A::modify: return kCase;
    case A::remove: return kRemove;
    case A::reverse: return kReverse;
    case A::select: return kSelect;
    case A::sort: return kSort;
    case A::take: return kTake;
    case A::trim: return kTrim;
    case A::open: return kOpen;
    case A::read: return kRead;
    case A::write: return kWrite;
    default: return {};
  }
}

bool is_series_type(TypeId t) {
  switch (t) {
    case TYPE_BLOCK: case TYPE_PAREN: case TYPE_STRING: case TYPE_FILE: case TYPE_URL:
    case TYPE_PATH: case TYPE_LIT_PATH: case TYPE_SET_PATH: case TYPE_GET_PATH:
    case TYPE_VECTOR: case TYPE_HASH: case TYPE_BINARY: case TYPE_TAG: case TYPE_EMAIL:
    case TYPE_REF: case TYPE_IMAGE:
      return true;
    default:
      return false;
  }
}

// The n-th argument word (word!, lit-word! or get-word!) of a spec block, or null.
const Cell* nth_param(NodeId spec, uint32_t n) {
  if (!spec) return nullptr;
  for (Cell* c = block_edit(spec); c < block_tail(spec); c++)
    if ((c->is(TYPE_WORD) || c->is(TYPE_LIT_WORD) || c->is(TYPE_GET_WORD)) && n-- == 0) return c;
  return nullptr;
}

const Cell* first_param(NodeId spec) { return nth_param(spec, 0); }

// The spec of the action that the current call's word names (its op! too), or 0: called through
// the entry table, the handler has no spec at hand.
NodeId spec_of_call(const Cell& word) {
  if (!word.word_context() || word.word_symbol() == stack_state.not_found_symbol) return 0;
  Cell fn = word::get_any(word::value_or_global(word.word_context(), word.word_symbol()));
  bool action = fn.is(TYPE_ACTION) || (fn.is(TYPE_OP) && fn.op_source() == TYPE_ACTION);
  return action ? fn.fn_spec() : 0;
}

int32_t part_count(const Cell& part) {
  if (part.is(TYPE_INTEGER)) return part.int_value();
  if (part.is(TYPE_FLOAT) || part.is(TYPE_PERCENT)) return float_to_int_checked(part);
  return kNoLimit;
}

static_assert(APPEND_PART == INSERT_PART && APPEND_PART == CHANGE_PART && APPEND_DUP == INSERT_DUP &&
              APPEND_DUP == CHANGE_DUP);

// append, insert and change: a series /part argument becomes the count up to it.
void check_part_argument(const int32_t* refs) {
  Cell* base = stack::base();
  if (refs[APPEND_PART] < 0) return;
  Cell& value = base[1];
  Cell& part = base[refs[APPEND_PART]];
  if (!is_series_type(part.type())) return;
  if (!is_series_type(value.type())) fire(Err::script_invalid_part, &part);
  if (!base[0].is(TYPE_PORT) && (part.type() != value.type() || part.node() != value.node())) {
    Cell w = make_word_cell(stack_state.part_symbol, 0);
    fire(Err::script_invalid_refine_arg, &w, &part);
  }
  uint32_t len = series_buffer(value.node())->tail / series_buffer(value.node())->unit();
  int64_t from = std::min<int64_t>(value.head_index(), len);
  int64_t to = std::min<int64_t>(part.head_index(), len);
  int64_t count = to - from;
  if (count < 0) {
    value.set_head_index(static_cast<uint32_t>(std::max<int64_t>(0, from + count)));
    count = from - value.head_index();
  }
  part = make_integer(static_cast<int32_t>(count));
}

uint32_t form_stack(const int32_t* refs) {
  Cell* base = stack::base();
  int32_t part = refs[FORM_PART] >= 0 ? part_count(base[refs[FORM_PART]]) : -1;
  Cell result = refs[FORM_PART] >= 0 && part < 1 ? str::make_string() : form_value(base[0], part);
  stack::set_single_result(result);
  return EXIT_NONE;
}

uint32_t mold_stack(const int32_t* refs) {
  Cell* base = stack::base();
  MoldFlags flags{refs[MOLD_ONLY] >= 0, refs[MOLD_ALL] >= 0, refs[MOLD_FLAT] >= 0};
  int32_t part = refs[MOLD_PART] >= 0 ? part_count(base[refs[MOLD_PART]]) : -1;
  Cell result =
      refs[MOLD_PART] >= 0 && part < 1 ? str::make_string() : mold_value(base[0], flags, part);
  stack::set_single_result(result);
  return EXIT_NONE;
}

// append of one value without /part or /dup, the most frequent call: a block, a binary or a string
// takes its own quick road when it has one, past the general call's checks.
uint32_t append_stack(const int32_t* refs) {
  if (refs[APPEND_PART] < 0 && refs[APPEND_DUP] < 0) {
    Cell* base = stack::base();
    bool done = false;
    const bool only = refs[APPEND_ONLY] >= 0;
    if (base[0].is(TYPE_BLOCK) && (only || !block::is_block_kind(base[1].type()))) {
      done = block::append_one(base[0], base[1], only);
    } else if (base[0].is(TYPE_BINARY) && base[1].is(TYPE_INTEGER)) {
      done = binary::append_byte(base[0], base[1]);
    } else if (base[0].is(TYPE_STRING)) {
      done = strings::append_one(base[0], base[1]);
    }
    if (done) {
      stack::keep_one_result();
      return EXIT_NONE;
    }
  }
  return call(A::append, refs);
}

// pick and poke of a block by an integer: the cell read or written where it stands, past the general
// call (a hash!, an owned block's poke and every other case take that).
uint32_t pick_stack(const int32_t* refs) {
  Cell* base = stack::base();
  if (base[0].is(TYPE_BLOCK) && base[1].is(TYPE_INTEGER)) {
    const int64_t p = series::pick_position(base[0], base[1].int_value());
    base[0] = p < 0 ? shared_cells.none : *block::cell_at_index(base[0], static_cast<uint32_t>(p));
    stack::keep_one_result();
    return EXIT_NONE;
  }
  return call(A::pick, refs);
}

uint32_t poke_stack(const int32_t* refs) {
  Cell* base = stack::base();
  if (base[0].is(TYPE_BLOCK) && base[1].is(TYPE_INTEGER) && !ownership::is_owned(base[0])) {
    const int64_t p = series::pick_position(base[0], base[1].int_value());
    if (p >= 0) {
      *block::cell_edit_at_index(base[0], static_cast<uint32_t>(p)) = base[2];
      base[0] = base[2];
      stack::keep_one_result();
      return EXIT_NONE;
    }
  }
  return call(A::poke, refs);
}

template <ActionIndex X>
uint32_t stack_form(const int32_t* refs) {
  return call(X, refs);
}

template <std::size_t... I>
constexpr std::array<ActionEntry, kActionCount> make_entries(std::index_sequence<I...>) {
  return {&stack_form<static_cast<ActionIndex>(I + 1)>...};
}

}  // namespace

uint8_t unrefined_slots[kActionCount] = {};

namespace {
// Per action slot: its count of refinements (names_of's size), read by every call.
uint8_t g_refinement_counts[kActionCount] = {};
}  // namespace

void init() {
  static constexpr auto entries = make_entries(std::make_index_sequence<kActionCount>{});
  for (int i = 0; i < kActionCount; i++) action_entry_table.entries[i] = entries[i];
  action_entry_table.entries[static_cast<int>(A::form) - 1] = form_stack;
  action_entry_table.entries[static_cast<int>(A::mold) - 1] = mold_stack;
  action_entry_table.entries[static_cast<int>(A::append) - 1] = append_stack;
  action_entry_table.entries[static_cast<int>(A::pick) - 1] = pick_stack;
  action_entry_table.entries[static_cast<int>(A::poke) - 1] = poke_stack;
  action_entry_table.entries[static_cast<int>(A::set_path) - 1] = nullptr;
  for (int i = 0; i < kActionCount; i++) {
    g_refinement_counts[i] = static_cast<uint8_t>(names_of(static_cast<A>(i + 1)).size());
    const bool plain = action_entry_table.entries[i] == entries[i] || i + 1 == static_cast<int>(A::pick) ||
                       i + 1 == static_cast<int>(A::poke);
    unrefined_slots[i] = plain ? static_cast<uint8_t>(names_of(static_cast<A>(i + 1)).size() + 1) : 0;
  }
}

ActionEntry entry(uint32_t slot) {
  return slot >= 1 && slot <= kActionCount ? action_entry_table.entries[slot - 1] : nullptr;
}

std::span<const std::string_view> refinement_names(ActionIndex a) { return names_of(a); }

void set_port_actor_lookup(bool (*fn)(const Cell&, ActionIndex, ActionHandler&)) {
  g_dispatch.port_actor = fn;
}

ActionHandler handler_of_value(TypeId t, const Cell& value, ActionIndex a, const Cell* param) {
  if (t == TYPE_PORT && a >= A::append && g_dispatch.port_actor) {
    ActionHandler h = nullptr;
    if (g_dispatch.port_actor(value, a, h)) {
      if (!h) fire(Err::access_no_port_action);
      return h;
    }
  }
  if (ActionHandler h = action_handler(t, a)) return h;
  Cell word = stack::current_call_word();
  Cell type = datatype_cell(t);
  if (!param) param = first_param(spec_of_call(word));
  fire(Err::script_expect_arg, &word, &type, param);
}

void fire_expect_arg(uint32_t arg, TypeId t) {
  Cell word = stack::current_call_word();
  Cell type = datatype_cell(t);
  fire(Err::script_expect_arg, &word, &type, nth_param(spec_of_call(word), arg));
}

PathHandler handler_by_type(const Cell& value, const Cell* path, const Cell& element,
                            int32_t depth) {
  if (PathHandler h = path_handler(value.type())) return h;
  Cell type = datatype_cell(value.type());
  if (path) {
    // The path up to the failing element.
    Cell so_far = *path;
    NodeId copy = alloc::make_cells(depth > 0 ? depth : 1);
    SeriesBuffer* src = series_buffer(path->node());
    uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(std::max(depth, 0)),
                                    (src->tail / 16) - std::min(path->head_index(), src->tail / 16));
    Cell* from = src->edit_cells() + path->head_index();
    Cell* to = block_edit(copy);
    for (uint32_t i = 0; i < n; i++) to[i] = from[i];
    series_buffer(copy)->set_length(n);
    so_far.set_series(0, copy);
    fire(Err::script_bad_path_type, &so_far, &type, &element);
  }
  fire(Err::script_bad_path_type2, &element, &type);
}

int32_t refinement_int() {
  const Cell& c = stack::base()[1];
  switch (c.type()) {
    case TYPE_INTEGER:
    case TYPE_CHAR: return c.int_value();
    case TYPE_LOGIC: return logic_flag(c) ? 1 : 2;
    default: return 0;
  }
}

namespace {

// The type action `a` dispatches on for `v`: make and to name their target by a datatype! (or a
// prototype value), and dispatch on it.
TypeId dispatch_type(ActionIndex a, const Cell& v) {
  const TypeId t = v.type();
  if (t == TYPE_DATATYPE && (a == A::make || a == A::to) && v.datatype_id() < kTypeCount &&
      v.datatype_id() != TYPE_NONE_ID)
    return v.datatype_id();
  return t;
}

}  // namespace

uint32_t call(ActionIndex a, const int32_t* refs, NodeId spec) {
  Cell* base = stack::base();
  const TypeId t = dispatch_type(a, base[0]);
  // A port may answer through its actor; every other type has its handler in the table, and the
  // spec's first parameter is looked up only for the error of an empty slot.
  ActionHandler h = t == TYPE_PORT ? nullptr : action_handler(t, a);
  if (!h) h = handler_of_value(t, base[0], a, first_param(spec));
  const uint32_t count = g_refinement_counts[static_cast<uint32_t>(a) - 1];
  switch (a) {
    case A::append:
    case A::insert:
    case A::change: {
      check_part_argument(refs);
      // Nothing to add: the series itself is the result.
      if ((refs[APPEND_DUP] >= 0 && part_count(base[refs[APPEND_DUP]]) < 1) ||
          (refs[APPEND_PART] >= 0 && base[refs[APPEND_PART]].is(TYPE_INTEGER) &&
           base[refs[APPEND_PART]].int_value() == 0)) {
        stack::keep_one_result();
        return EXIT_NONE;
      }
      break;
    }
    case A::copy:
      if (refs[COPY_TYPES] >= 0) {
        const Cell& types = base[refs[COPY_TYPES]];
        if (!types.is(TYPE_DATATYPE) && !types.is(TYPE_TYPESET)) {
          Cell word = stack::current_call_word();
          Cell type = datatype_cell(types.type());
          fire(Err::script_expect_arg, &word, &type, &types);
        }
      }
      break;
    default:
      break;
  }
  ActionCall call;
  call.args = base;
  call.arg_count = static_cast<uint32_t>(stack::top() - base);
  call.refinements = refs;
  call.refinement_count = count;
  call.action = a;
  Cell* result = h(call);
  if (!result) return EXIT_ERROR;
  base = stack::base();
  if (result != base) *base = *result;
  return EXIT_NONE;
}

static_assert(std::size(kNoRefinements) >= std::size(kFind));

int32_t compare_raw(const Cell& a, const Cell& b, CompareOp op) {
  CompareHandler h = compare_handler(a.type());
  if (!h) return kCannotCompare;
  return h(a, b, op);
}

bool compare(const Cell& a, const Cell& b, CompareOp op) {
  int32_t r = compare_raw(a, b, op);
  if (r == kCannotCompare) {
    if (op >= COMP_LESSER && op <= COMP_GREATER_EQUAL) {
      Cell x = a, y = b;
      fire(Err::script_invalid_compare, &x, &y);
    }
    return op == COMP_NOT_EQUAL;
  }
  return compare_holds(r, op);
}

bool compare_holds(int32_t r, CompareOp op) {
  switch (op) {
    case COMP_EQUAL:
    case COMP_STRICT_EQUAL:
    case COMP_SAME:
    case COMP_PARSE_CASE:
    case COMP_PARSE:
    case COMP_FIND: return r == 0;
    case COMP_NOT_EQUAL: return r != 0;
    case COMP_LESSER: return r < 0;
    case COMP_LESSER_EQUAL: return r <= 0;
    case COMP_GREATER: return r > 0;
    case COMP_GREATER_EQUAL: return r >= 0;
    default: break;
  }
  crash_report(CRASH_NO_SWITCH_MATCH, 0);
}

void compare_to_logic(CompareOp op) {
  Cell* base = stack::base();
  bool r = compare(base[0], base[1], op);
  stack::set_single_result(make_logic(r));
}

std::string form_text(const Cell& value) {
  FormHandler h = form_handler(value.type());
  if (!h) return {};
  StdStringOut out;
  h(value, out, nullptr, kNoLimit);
  return out.text();
}

std::string mold_text(const Cell& value, MoldFlags flags) {
  MoldHandler h = mold_handler(value.type());
  if (!h) return {};
  StdStringOut out;
  h(value, out, flags, nullptr, kNoLimit, 0);
  return out.text();
}

namespace {

// The text a form or mold handler writes (`write(out, part cell or null, budget)`), straight into a
// new string held on the stack meanwhile; with a budget (`part` >= 0) the first `part` characters,
// since a handler stops near its budget rather than on it. The room the text did not fill goes back:
// a formed number or word lives on as a short string (a map key, a block's element).
template <class Write>
Cell written_text(int32_t part, Write&& write) {
  Cell* s = stack::push_value(str::make_string(32));
  str::StringOut out(s->node());
  Cell p = make_integer(part);
  write(out, part >= 0 ? &p : nullptr, part >= 0 ? part : kNoLimit);
  Cell result = *s;
  stack::drop_values(1);
  SeriesBuffer* b = series_buffer(result.node());
  if (part >= 0 && b->length() > static_cast<uint32_t>(part)) b->set_length(static_cast<uint32_t>(part));
  alloc::fit_last(result.node());
  return result;
}

// An integer's digits fill a string of their own size: no handler, no room to give back.
Cell integer_text(int32_t v) {
  char digits[12];
  const char* end = std::to_chars(digits, digits + sizeof digits, v).ptr;
  return str::make_from_ascii(std::string_view(digits, static_cast<size_t>(end - digits)));
}

}  // namespace

Cell form_value(const Cell& value, int32_t part) {
  if (part < 0 && value.is(TYPE_INTEGER)) return integer_text(value.int_value());
  FormHandler h = form_handler(value.type());
  return written_text(part, [&](TextOut& out, const Cell* p, int32_t limit) {
    if (h) h(value, out, p, limit);
  });
}

Cell mold_value(const Cell& value, MoldFlags flags, int32_t part) {
  if (part < 0 && value.is(TYPE_INTEGER)) return integer_text(value.int_value());
  if (part < 0 && value.is(TYPE_STRING)) {
    Cell quoted;
    if (strings::mold_plain_string(value, quoted)) return quoted;
  }
  MoldHandler h = mold_handler(value.type());
  return written_text(part, [&](TextOut& out, const Cell* p, int32_t limit) {
    if (h) h(value, out, flags, p, limit, 0);
  });
}

}  // namespace actions
}  // namespace zem
