// The natives' table: the list's specs parsed at start-up, argument checks and the native words.
#include "evaluator/natives.h"

#include <array>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/registry.h"
#include "datatypes/string_storage.h"
#include "datatypes/symbol.h"
#include "datatypes/typeset.h"
#include "evaluator/interpreter.h"
#include "datatypes/stack.h"
#include "evaluator/trace.h"
#include "runtime/collector.h"
#include "runtime/error.h"

namespace zem {

namespace {

// The file's single shared record. init resets the fill counter, the action spec blocks and the
// print scratch. define_words and action_spec_block fill the spec-block arrays. mark_scratch marks
// every block held here, so the collector keeps them while no value refers to them.
struct NativesState {
  std::array<NativeSpec, kNativeCount + 1> specs{};  // by index; 0 unused
  // The spec block define_words made for each native (kept alive here, so that no other block
  // takes its node): a native! holding it takes its argument types from `specs`.
  std::array<NodeId, kNativeCount + 1> spec_blocks{};
  // Spec blocks of the actions built from the action list on demand, by slot (kept alive here),
  // and the spec records they were built from.
  std::array<NodeId, kActionCount + 1> action_spec_blocks{};
  // Filled together with action_spec_blocks by action_spec_block, at the same slot. spec_of_value
  // hands out a pointer here only when the two slots agree.
  std::array<NativeSpec, kActionCount + 1> action_specs{};
  Cell print_scratch{};
  // register_table advances this by one per entry, so a later register_table call continues after
  // the natives' slots.
  uint32_t fill = 1;  // the next free slot
  // Guards gc::add_root, so repeated init calls register mark_scratch only once.
  bool ready = false;
};
NativesState state;

// One row per ZEM_NATIVE line of the list: its index, its word, its spec text and its entry
// function.
struct ListEntry {
  uint32_t index;
  std::string_view word;
  std::string_view spec;
  NativeEntry entry;
};

constexpr ListEntry kList[] = {
#define ZEM_NATIVE(index, name, word, spec) {index, word, spec, &native_##name},
#include "evaluator/natives_list.def"
#undef ZEM_NATIVE
};
// These checks let init put kList[i] in slot i + 1, and let find return a row's index directly.
static_assert(std::size(kList) == kNativeCount);
static_assert([] {
  for (uint32_t i = 0; i < kNativeCount; ++i)
    if (kList[i].index != i + 1) return false;
  return true;
}(), "natives_list.def numbers the natives 1, 2, 3... in order");

Cell types_of(std::initializer_list<TypeId> ids) {
  Cell ts = make_typeset();
  for (TypeId t : ids) typeset_set_bit(ts, t);
  return ts;
}

// ORs the three typeset words of each set into a fresh typeset, so order and repeats make no
// difference.
Cell merge(std::initializer_list<Cell> sets) {
  Cell ts = make_typeset();
  for (const Cell& s : sets) {
    ts.set_typeset_words(ts.typeset_word(0) | s.typeset_word(0), ts.typeset_word(1) | s.typeset_word(1),
                         ts.typeset_word(2) | s.typeset_word(2));
  }
  return ts;
}

struct Named {
  std::string_view name;
  Cell set;
};

// Families are built from smaller ones. For example, any-block! is any-list! plus any-path!, and
// series! adds the strings, binary, image and vector. TYPE_DATE sits in both scalar! and
// immediate!, which the OR makes harmless. None of these sets names unset, so default! excludes
// it.
std::array<Named, 14> families() {
  const Cell number = types_of({TYPE_INTEGER, TYPE_FLOAT, TYPE_PERCENT});
  const Cell any_point = types_of({TYPE_POINT2D, TYPE_POINT3D});
  const Cell scalar = merge({number, any_point,
                             types_of({TYPE_MONEY, TYPE_CHAR, TYPE_PAIR, TYPE_TUPLE, TYPE_TIME,
                                       TYPE_DATE})});
  const Cell any_word = types_of({TYPE_WORD, TYPE_SET_WORD, TYPE_LIT_WORD, TYPE_GET_WORD});
  const Cell all_word = merge({any_word, types_of({TYPE_REFINEMENT, TYPE_ISSUE})});
  const Cell any_list = types_of({TYPE_BLOCK, TYPE_PAREN, TYPE_HASH});
  const Cell any_path = types_of({TYPE_PATH, TYPE_LIT_PATH, TYPE_SET_PATH, TYPE_GET_PATH});
  const Cell any_block = merge({any_list, any_path});
  const Cell any_function =
      types_of({TYPE_NATIVE, TYPE_ACTION, TYPE_OP, TYPE_FUNCTION, TYPE_ROUTINE});
  const Cell any_object = types_of({TYPE_OBJECT, TYPE_ERROR, TYPE_PORT});
  const Cell any_string =
      types_of({TYPE_STRING, TYPE_FILE, TYPE_URL, TYPE_TAG, TYPE_EMAIL, TYPE_REF});
  const Cell series =
      merge({any_block, any_string, types_of({TYPE_BINARY, TYPE_IMAGE, TYPE_VECTOR})});
  const Cell immediate = merge({scalar, all_word,
                                types_of({TYPE_NONE, TYPE_LOGIC, TYPE_DATATYPE, TYPE_TYPESET,
                                          TYPE_HANDLE, TYPE_DATE})});
  const Cell default_types = merge({series, immediate, any_object, types_of({TYPE_EVENT}),
                                    any_function, types_of({TYPE_MAP, TYPE_BITSET})});
  return {{
      {"number!", number},         {"any-point!", any_point},   {"scalar!", scalar},
      {"any-word!", any_word},     {"all-word!", all_word},     {"any-list!", any_list},
      {"any-path!", any_path},     {"any-block!", any_block},   {"any-function!", any_function},
      {"any-object!", any_object}, {"any-string!", any_string}, {"series!", series},
      {"immediate!", immediate},   {"default!", default_types},
  }};
}

// The typeset words of the boot environment that the natives' specs use: built once, as a spec
// names a family for most of its arguments.
bool family_named(std::string_view name, Cell& out) {
  static const std::array<Named, 14> named = families();
  for (const Named& n : named) {
    if (n.name == name) {
      out = n.set;
      return true;
    }
  }
  // any-type! is not a family in the table: it is typeset_all with the unset bit set as well.
  if (name == "any-type!") {
    out = typeset_all();
    typeset_set_bit(out, TYPE_UNSET);
    return true;
  }
  // An unknown name leaves `out` untouched.
  return false;
}

// Reads "a [t1! t2!] 'b [t!] /ref c [t!] /flag" into the spec record. An untyped argument takes
// default! (a native's entry checks its arguments against these), or with `all_untyped` every type
// but unset, as an untyped argument of any function spec does (an action's dispatch checks them).
NativeSpec read_spec(std::string_view word, std::string_view text, bool all_untyped = false) {
  NativeSpec spec;
  spec.word = word;
  spec.text = text;
  size_t pos = 0;
  auto skip_spaces = [&] {
    while (pos < text.size() && text[pos] == ' ') ++pos;
  };
  // A token stops at a space or at ']', so "t!]" yields "t!" and leaves the bracket for the loop
  // to see.
  auto token = [&] {
    size_t start = pos;
    while (pos < text.size() && text[pos] != ' ' && text[pos] != ']') ++pos;
    return text.substr(start, pos - start);
  };
  Cell default_types = typeset_all();
  if (!all_untyped) family_named("default!", default_types);
  for (skip_spaces(); pos < text.size(); skip_spaces()) {
    std::string_view name = token();
    // A refinement records its name without the slash and starts at the current argument count;
    // the arguments that follow raise its arg_count. For example, "a [t!] /ref c /flag" gives
    // plain_args 1, ref {first 1, count 1} and flag {first 2, count 0}.
    if (name.front() == '/') {
      spec.refinements.push_back({name.substr(1), static_cast<uint32_t>(spec.args.size()), 0});
      continue;
    }
    NativeArg arg;
    arg.literal = name.front() == '\'';
    arg.name = arg.literal ? name.substr(1) : name;
    arg.types = default_types;
    skip_spaces();
    // A type block keeps its raw text for the spec block and starts from an empty typeset, merging
    // each named type or family into it. Without a closing bracket, type_text is empty.
    if (pos < text.size() && text[pos] == '[') {
      ++pos;
      size_t close = text.find(']', pos);
      arg.type_text = text.substr(pos, close == std::string_view::npos ? 0 : close - pos);
      arg.typed = true;
      arg.types = make_typeset();
      for (skip_spaces(); pos < text.size() && text[pos] != ']'; skip_spaces()) {
        std::string_view type = token();
        Cell family{};
        if (!natives::typeset_named(type, family)) {
          // An unknown type name aborts start-up with the native's word in the message.
          std::string msg = "natives: unknown type in the spec of ";
          msg += word;
          throw std::logic_error(msg);
        }
        arg.types = merge({arg.types, family});
      }
      // The inner loop stops at ']' or at the end; this steps past the bracket.
      ++pos;  // ']'
    }
    spec.args.push_back(arg);
    // Arguments before the first refinement are plain; later ones belong to the most recent
    // refinement.
    if (spec.refinements.empty()) {
      ++spec.plain_args;
    } else {
      ++spec.refinements.back().arg_count;
    }
  }
  return spec;
}

// The collector root callback. It marks the print scratch and every non-zero native and action
// spec block.
void mark_scratch(void*) {
  if (state.print_scratch.node() != 0) gc::mark_block(state.print_scratch.node());
  for (NodeId spec : state.spec_blocks)
    if (spec) gc::mark_block(spec);
  for (NodeId spec : state.action_spec_blocks)
    if (spec) gc::mark_block(spec);
}

// The types of a spec as written: each name ("any-type!", "block!") a word of the global context.
Cell type_words(std::string_view text) {
  Cell types = block::make(2);
  // symbol::intern and add_global_word may allocate, so the block stays on the stack until it is
  // complete.
  stack::push_value(types);  // rooted while it is built
  for (size_t pos = 0; pos < text.size();) {
    size_t end = text.find(' ', pos);
    if (end == std::string_view::npos) end = text.size();
    // Consecutive spaces produce empty pieces, which are skipped. For example, "integer!  float!"
    // still yields two words.
    if (end > pos) {
      Cell w = context::add_global_word(symbol::intern(text.substr(pos, end - pos)));
      block::append_cell(types, w);
    }
    // Steps past the space; at the last piece this passes text.size() and ends the loop.
    pos = end + 1;
  }
  stack::drop_values(1);
  return types;
}

Cell word_of(std::string_view name) { return make_word_cell(symbol::intern(name), 0); }

// One row per ZEM_DOC line; its items are "name: text" strings that doc_item splits.
constexpr DocEntry kDocs[] = {
#define ZEM_DOC(word, text, ...) {word, text, {__VA_ARGS__}},
#include "evaluator/natives_docs.def"
#undef ZEM_DOC
};

// The spec block of a spec record: the argument words unbound, each type block as written, and
// the doc strings of the table. An argument the list leaves untyped takes any value but unset, as
// the type block [default!] says, so help shows that type for it.
NodeId build_spec_block(const NativeSpec& s) {
  const DocEntry* doc = natives::doc_of(s.word);
  // Room for a word, a type block and a doc string per argument, a word and a doc string per
  // refinement, and the native's own doc string. For example, 2 arguments and 1 refinement give
  // 2*3 + 1*2 + 1 = 9.
  Cell spec = block::make(static_cast<uint32_t>(s.args.size() * 3 + s.refinements.size() * 2 + 1));
  stack::push_value(spec);  // rooted while it is built
  auto add_text = [&](std::string_view text) {
    if (!text.empty()) block::append_cell(spec, str::make_from_utf8(text));
  };
  if (doc) add_text(doc->text);
  auto add_args = [&](uint32_t from, uint32_t count) {
    for (uint32_t i = from; i < from + count; ++i) {
      const NativeArg& a = s.args[i];
      block::append_cell(spec, make_word_cell(symbol::intern(a.name), 0,
                                              a.literal ? TYPE_LIT_WORD : TYPE_WORD));
      // An untyped argument shows the type block [default!].
      block::append_cell(spec, type_words(a.typed ? a.type_text : "default!"));
      add_text(natives::doc_item(doc, a.name));
    }
  };
  add_args(0, s.plain_args);
  for (const NativeRefinement& r : s.refinements) {
    block::append_cell(spec, make_word_cell(symbol::intern(r.name), 0, TYPE_REFINEMENT));
    // A refinement's doc item is keyed by its name with the slash.
    add_text(natives::doc_item(doc, "/" + std::string(r.name)));
    add_args(r.first_arg, r.arg_count);
  }
  // Only the node is returned once the block is off the stack. Both callers store it in state,
  // where mark_scratch keeps it.
  stack::drop_values(1);
  return spec.node();
}

// action_spec_block reads the spec of slot s at position s - 1.
constexpr std::string_view kActionSpecs[] = {
#define ZEM_ACTION(slot, name, word, spec) spec,
#include "datatypes/actions.def"
#undef ZEM_ACTION
};

}  // namespace

namespace natives {

void register_table(uint32_t count, const NativeEntry* entries) {
  for (uint32_t i = 0; i < count; ++i) native::set_entry(state.fill++, entries[i]);
}

// Specs are re-read on every call, and the print scratch is remade. The entries are registered
// only after the table and fill have been reset, so the natives take slots 1 to kNativeCount.
void init() {
  natives_table = NativesTable{};
  state.fill = 1;
  state.action_spec_blocks = {};
  NativeEntry entries[kNativeCount];
  for (uint32_t i = 0; i < kNativeCount; ++i) {
    entries[i] = kList[i].entry;
    state.specs[i + 1] = read_spec(kList[i].word, kList[i].spec);
  }
  if (!state.ready) gc::add_root(mark_scratch);
  state.ready = true;
  state.print_scratch = block::make(32);
  register_table(kNativeCount, entries);
  trace::init();
}

// Indices are 1-based over the 0-based entries; anything outside 1..kNativesCapacity answers null.
NativeEntry entry(uint32_t index) {
  if (index < 1 || index > kNativesCapacity) return nullptr;
  return natives_table.entries[index - 1];
}

// This needs init first, since it reads state.specs. Each spec block is pushed while the function
// context and the native value are made. It is then recorded in spec_blocks, so it stays marked
// after the drop. The native value takes the 0-based index - 1.
void define_words() {
  for (uint32_t index = 1; index <= kNativeCount; ++index) {
    const NativeSpec& s = state.specs[index];
    Cell spec = block::value_of(build_spec_block(s));
    stack::push_value(spec);
    state.spec_blocks[index] = spec.node();
    NodeId ctx = context::make_from_spec(block::value_of(spec.node()), true, false, CONTEXT_FUNCTION);
    Cell value = native::make_value(TYPE_NATIVE, index - 1, spec.node(), ctx);
    context::set_or_add_word(context::global(), word_of(s.word), value);
    stack::drop_values(1);
  }
}

// emplace keeps the first row of a word, so a repeated word in the docs resolves to its first
// entry.
const DocEntry* doc_of(std::string_view word) {
  // Built once: start-up asks for every native's and action's entry.
  static const std::unordered_map<std::string_view, const DocEntry*> index = [] {
    std::unordered_map<std::string_view, const DocEntry*> m;
    for (const DocEntry& d : kDocs) m.emplace(d.word, &d);  // the first entry of a word
    return m;
  }();
  const auto it = index.find(word);
  return it == index.end() ? nullptr : it->second;
}

// For example, the item "value: the series" with name "value" gives "the series". A missing doc or
// item gives an empty view, which build_spec_block's add_text skips.
std::string_view doc_item(const DocEntry* doc, std::string_view name) {
  if (!doc) return {};
  for (std::string_view item : doc->items) {
    const size_t colon = item.find(": ");
    if (colon != std::string_view::npos && item.substr(0, colon) == name) return item.substr(colon + 2);
  }
  return {};
}

std::vector<std::string_view> doc_words() {
  std::vector<std::string_view> words;
  for (const DocEntry& d : kDocs) words.push_back(d.word);
  return words;
}

uint32_t fill_index() { return state.fill; }

// Answers 0 outside 1..kNativeCount, and before define_words has filled the slot.
NodeId spec_block(uint32_t index) {
  return index >= 1 && index <= kNativeCount ? state.spec_blocks[index] : 0;
}

// Built lazily and cached: the first call parses the action's spec with all_untyped and builds its
// block. Slots out of range, or slots without a word, answer 0.
NodeId action_spec_block(uint32_t slot) {
  if (slot < 1 || slot > static_cast<uint32_t>(kActionCount)) return 0;
  const std::string_view word = action_word(static_cast<ActionIndex>(slot));
  if (word.empty()) return 0;
  NodeId& spec = state.action_spec_blocks[slot];
  if (!spec) {
    state.action_specs[slot] = read_spec(word, kActionSpecs[slot - 1], true);
    spec = build_spec_block(state.action_specs[slot]);
  }
  return spec;
}

const NativeSpec& spec(uint32_t index) { return state.specs[index]; }

// fn_entry is 0-based. A spec is answered only when the value's spec block is the very block
// recorded here, so a function with any other spec block gets null. An action also gets null until
// action_spec_block has built its block. An op counts through its source type.
const NativeSpec* spec_of_value(const Cell& fn) {
  const uint32_t index = fn.fn_entry() + 1;
  if (fn.is(TYPE_ACTION) || (fn.is(TYPE_OP) && fn.op_source() == TYPE_ACTION)) {
    if (index > static_cast<uint32_t>(kActionCount) || !state.action_spec_blocks[index] ||
        state.action_spec_blocks[index] != fn.fn_spec())
      return nullptr;
    return &state.action_specs[index];
  }
  bool native = fn.is(TYPE_NATIVE) || (fn.is(TYPE_OP) && fn.op_source() == TYPE_NATIVE);
  if (!native || index > kNativeCount || state.spec_blocks[index] != fn.fn_spec()) return nullptr;
  return &state.specs[index];
}

// A linear search; 0 means not found, since indices start at 1.
uint32_t find(std::string_view word) {
  for (const ListEntry& e : kList)
    if (e.word == word) return e.index;
  return 0;
}

// Families win over single datatypes. Otherwise the name is matched against the datatype names
// 1..TYPE_EVENT, keeping the first id of a name.
bool typeset_named(std::string_view name, Cell& out) {
  if (family_named(name, out)) return true;
  // Built once: start-up reads a few hundred type names in the natives' specs.
  static const std::unordered_map<std::string_view, TypeId> types = [] {
    std::unordered_map<std::string_view, TypeId> m;
    for (uint32_t t = 1; t <= TYPE_EVENT; ++t)
      m.emplace(type_name(static_cast<TypeId>(t)), static_cast<TypeId>(t));  // the first id of a name
    return m;
  }();
  const auto it = types.find(name);
  if (it == types.end()) return false;
  out = types_of({it->second});
  return true;
}

// Plain arguments sit in stack slots 0..plain_args-1. Refinement r's arguments start at slot
// refinements[r], and a negative value means the refinement is unused. For example, {-1, 3} skips
// the first refinement and checks the second's arguments from slot 3.
void check_args(uint32_t index, const int32_t* refinements) {
  const NativeSpec& s = state.specs[index];
  auto check_one = [&](uint32_t arg, uint32_t slot) {
    if (!typeset_has(s.args[arg].types, stack::arg(slot)->type()))
      fire_expect_arg(index, arg, slot);
  };
  for (uint32_t i = 0; i < s.plain_args; ++i) check_one(i, i);
  for (size_t r = 0; r < s.refinements.size(); ++r) {
    if (refinements[r] < 0) continue;
    const NativeRefinement& ref = s.refinements[r];
    for (uint32_t i = 0; i < ref.arg_count; ++i)
      check_one(ref.first_arg + i, static_cast<uint32_t>(refinements[r]) + i);
  }
}

// The error names the native, the datatype actually passed in that slot, and the argument it was
// meant for.
void fire_expect_arg(uint32_t index, uint32_t arg, uint32_t slot) {
  Cell native_word = word_of(state.specs[index].word);
  Cell type = datatype_cell(stack::arg(slot)->type());
  Cell arg_word = word_of(state.specs[index].args[arg].name);
  fire(Err::script_expect_arg, &native_word, &type, &arg_word);
}

Cell& print_scratch() { return state.print_scratch; }

Cell word_cell(uint32_t index) { return word_of(state.specs[index].word); }

[[noreturn]] void fire_not_done(uint32_t index) {
  Cell word = word_of(state.specs[index].word);
  fire(Err::internal_not_done, &word);
}

}  // namespace natives
}  // namespace zem
