// The datatype registry: type names, the handler table filled at registration, and the registration
// of every built datatype in parent order.
#include "datatypes/registry.h"

#include "datatypes/function.h"
#include "datatypes/handle.h"
#include "datatypes/image.h"
#include "datatypes/native.h"
#include "datatypes/paren.h"
#include "datatypes/path.h"
#include "datatypes/money.h"
#include "datatypes/percent.h"
#include "datatypes/triple.h"

#include <cstring>

#include "datatypes/binary.h"
#include "datatypes/bitset.h"
#include "datatypes/block.h"
#include "datatypes/char.h"
#include "datatypes/context.h"
#include "datatypes/date.h"
#include "datatypes/error_value.h"
#include "datatypes/float.h"
#include "datatypes/hash.h"
#include "datatypes/integer.h"
#include "datatypes/map.h"
#include "datatypes/object.h"
#include "datatypes/pair.h"
#include "datatypes/point.h"
#include "datatypes/port.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/time.h"
#include "datatypes/symbol.h"
#include "datatypes/text_kinds.h"
#include "datatypes/tuple.h"
#include "datatypes/typeset.h"
#include "datatypes/url.h"
#include "datatypes/vector.h"
#include "datatypes/unset_none_logic.h"
#include "datatypes/word.h"
#include "datatypes/dispatch.h"
#include "datatypes/stack.h"
#include "runtime/collector.h"
#include "runtime/error.h"
#include "runtime/low_print.h"
#include "runtime/startup.h"

namespace zem {

namespace {

// One word per action, in the order of actions.def, so that action_word finds slot s at index s -
// 1; slots without an action word hold an empty view.
constexpr std::string_view kActionWords[kActionCount] = {
#define ZEM_ACTION(slot, name, word, spec) word,
#include "datatypes/actions.def"
#undef ZEM_ACTION
};

// The list's slots run 1, 2, 3... in order, so that a slot is its place in the list.
static_assert([] {
  // Walks the same list at compile time and fails the build if any slot skips or repeats a number,
  // since both this word table and every handler row are indexed by slot - 1 and a gap would shift
  // every later entry by one.
  int expected = 1;
#define ZEM_ACTION(slot, name, word, spec) \
  if (slot != expected++) return false;
#include "datatypes/actions.def"
#undef ZEM_ACTION
  return true;
}(), "actions.def numbers the actions 1, 2, 3... in order");

// Registry state kept next to the handler table: one name record per type id, the highest id
// registered, and whether each id was registered by its own module.
struct RegistryState {
  std::array<TypeNameRecord, kTypeCount> names{};
  TypeId highest = TYPE_NONE_ID;
  // Set true by register_type and put back to false by register_default straight after, so only a
  // module's own registration leaves it true.
  std::array<bool, kTypeCount> built{};
};
RegistryState g_registry;

// Printed through the low-level printer: this runs while the runtime is being set up. The status is
// not 0, so a broken build never reads as a successful run.
[[noreturn]] void malformed_registration(TypeId id, uint32_t found) {
  // Three lines: the type id, the handler count the spec carried, and kActionCount.
  print::list_line({"*** Datatype Error: invalid actions count for type: ", static_cast<int32_t>(id)});
  print::list_line({"*** Found: ", static_cast<int32_t>(found)});
  print::list_line({"*** Expected: ", static_cast<int32_t>(kActionCount)});
  runtime_exit(1);
}

// The slot is reported 1-based, as register_type passes i + 1.
[[noreturn]] void misplaced_handler(TypeId id, int slot) {
  print::list_line({"*** Datatype Error: handler of the wrong kind for action ",
                    static_cast<int32_t>(slot), " of type: ", static_cast<int32_t>(id)});
  runtime_exit(1);
}

}  // namespace

// Indexed [type id][slot - 1]; after registration no entry is of kind inherit, so the typed
// readers only see empty or a handler of the slot's own kind.
ActionHandlerTable handler_rows{};

// Kinds are compared first, and the pointer only for the union member that kind uses; two empty or
// two inherit entries are equal whatever the union holds.
bool HandlerEntry::operator==(const HandlerEntry& o) const {
  if (kind != o.kind) return false;
  switch (kind) {
    case Kind::action:
      return action == o.action;
    case Kind::form:
      return form == o.form;
    case Kind::mold:
      return mold == o.mold;
    case Kind::path:
      return path == o.path;
    case Kind::compare:
      return compare == o.compare;
    default:
      return true;
  }
}

// A root type gets an all-empty row; a child gets all-inherit, which register_type resolves into a
// copy of the parent's current row.
void register_default(TypeId id, TypeId parent, const char* name) {
  register_type(id, parent, name, HandlerRow(parent == TYPE_NONE_ID ? kEmpty : kInherit));
  g_registry.built[id] = false;
}

// Ids past the table answer false instead of reading beyond the array.
bool type_built(TypeId t) { return t < kTypeCount && g_registry.built[t]; }

// No range check: the slot must be 1..kActionCount, e.g. slot 1 reads index 0.
std::string_view action_word(ActionIndex a) { return kActionWords[static_cast<int>(a) - 1]; }

Cell call_word(const ActionCall& call) { return call.word ? *call.word : stack::current_call_word(); }

// The set-path slot expects the empty kind, so the check in register_type rejects any handler
// placed there; only empty or inherit pass.
HandlerEntry::Kind slot_kind(ActionIndex a) {
  switch (a) {
    case ActionIndex::form:
      return HandlerEntry::Kind::form;
    case ActionIndex::mold:
      return HandlerEntry::Kind::mold;
    case ActionIndex::eval_path:
      return HandlerEntry::Kind::path;
    case ActionIndex::set_path:
      return HandlerEntry::Kind::empty;
    case ActionIndex::compare:
      return HandlerEntry::Kind::compare;
    default:
      return HandlerEntry::Kind::action;
  }
}

// The name record and the built flag are written before the spec is checked; a failing check ends
// the process, so a half-recorded type is never used.
void register_type(const DatatypeSpec& spec) {
  if (spec.id > g_registry.highest) g_registry.highest = spec.id;
  g_registry.built[spec.id] = true;
  TypeNameRecord& rec = g_registry.names[spec.id];
  rec.name = spec.name;
  // The length leaves out the trailing "!": "integer!" has strlen 8, giving 7. The name must hold
  // at least that "!", or the length becomes -1.
  rec.length = static_cast<int32_t>(std::strlen(spec.name)) - 1;
  rec.parent = spec.parent;

  // Checked before either loop, so neither loop reads past the end of a shorter handlers array.
  if (spec.handler_count != kActionCount) malformed_registration(spec.id, spec.handler_count);
  // A handler in a slot of another kind would be called with the wrong arguments.
  for (int i = 0; i < kActionCount; i++) {
    // Empty and inherit fit any slot; any other kind must match slot_kind, so a MoldHandler put in
    // the form slot ends start-up rather than being called with the wrong arguments.
    HandlerEntry::Kind k = spec.handlers[i].kind;
    if (k != HandlerEntry::Kind::empty && k != HandlerEntry::Kind::inherit &&
        k != slot_kind(static_cast<ActionIndex>(i + 1)))
      misplaced_handler(spec.id, i + 1);
  }

  // Inheritance copies the parent's row as it stands now: a parent registered later would leave
  // this type with whatever the parent's row held at this moment, which after registry_init is all
  // empty.
  auto& row = handler_rows[spec.id];
  const auto& parent_row = handler_rows[spec.parent];
  for (int i = 0; i < kActionCount; i++) {
    const HandlerEntry& e = spec.handlers[i];
    // With no parent an inherit entry becomes empty, so no inherit marker is ever stored in the
    // table.
    if (e.kind == HandlerEntry::Kind::inherit)
      row[i] = spec.parent != TYPE_NONE_ID ? parent_row[i] : kEmpty;
    else
      row[i] = e;
  }
}

namespace {

// The registration order: each parent before its children. A type whose module is not built yet
// registers with no handlers of its own and its parent's through inheritance; its module replaces
// the null with its registration function.
struct OrderEntry {
  TypeId id;
  TypeId parent;
  const char* name;
  // Null falls back to register_default with this entry's id, parent and name.
  void (*register_fn)();
};
// Parents come before children: series, string, then binary; string, url, then file; integer
// before char and handle. Moving a child above its parent leaves its inherited slots empty.
constexpr OrderEntry kOrder[] = {
    {TYPE_DATATYPE, TYPE_NONE_ID, "datatype!", &register_datatype_type},
    {TYPE_UNSET, TYPE_NONE_ID, "unset!", &register_unset},
    {TYPE_NONE, TYPE_NONE_ID, "none!", &register_none},
    {TYPE_LOGIC, TYPE_NONE_ID, "logic!", &register_logic},
    {TYPE_SERIES, TYPE_NONE_ID, "series!", &series::register_series_type},
    {TYPE_BLOCK, TYPE_SERIES, "block!", &block::register_block_type},
    {TYPE_STRING, TYPE_SERIES, "string!", &strings::register_string_type},
    {TYPE_BINARY, TYPE_STRING, "binary!", &binary::register_binary_type},
    {TYPE_INTEGER, TYPE_NONE_ID, "integer!", &register_integer},
    {TYPE_SYMBOL, TYPE_NONE_ID, "symbol!", &symbol::register_symbol_type},
    {TYPE_CONTEXT, TYPE_NONE_ID, "context!", &register_context_type},
    {TYPE_WORD, TYPE_SYMBOL, "word!", &register_word},
    {TYPE_LIT_WORD, TYPE_WORD, "lit-word!", &register_lit_word},
    {TYPE_SET_WORD, TYPE_WORD, "set-word!", &register_set_word},
    {TYPE_GET_WORD, TYPE_WORD, "get-word!", &register_get_word},
    {TYPE_REFINEMENT, TYPE_WORD, "refinement!", &register_refinement},
    {TYPE_CHAR, TYPE_INTEGER, "char!", &register_char},
    {TYPE_NATIVE, TYPE_NONE_ID, "native!", &native::register_native},
    {TYPE_ACTION, TYPE_NATIVE, "action!", &native::register_action},
    {TYPE_OP, TYPE_NATIVE, "op!", &native::register_op},
    {TYPE_PATH, TYPE_BLOCK, "path!", &path::register_path},
    {TYPE_LIT_PATH, TYPE_PATH, "lit-path!", &path::register_lit_path},
    {TYPE_SET_PATH, TYPE_PATH, "set-path!", &path::register_set_path},
    {TYPE_GET_PATH, TYPE_PATH, "get-path!", &path::register_get_path},
    {TYPE_FUNCTION, TYPE_CONTEXT, "function!", &function::register_function},
    {TYPE_ROUTINE, TYPE_FUNCTION, "routine!", &function::register_routine},
    {TYPE_PAREN, TYPE_BLOCK, "paren!", &paren::register_paren},
    {TYPE_ISSUE, TYPE_WORD, "issue!", &register_issue_type},
    {TYPE_URL, TYPE_STRING, "url!", &url::register_url_type},
    {TYPE_FILE, TYPE_URL, "file!", &url::register_file_type},
    {TYPE_OBJECT, TYPE_NONE_ID, "object!", &register_object_type},
    {TYPE_BITSET, TYPE_NONE_ID, "bitset!", &register_bitset},
    {TYPE_TRIPLE, TYPE_NONE_ID, "triple!", &triple::register_type},
    {TYPE_FLOAT, TYPE_NONE_ID, "float!", &register_float},
    {TYPE_TYPESET, TYPE_NONE_ID, "typeset!", &register_typeset},
    {TYPE_ERROR, TYPE_OBJECT, "error!", &register_error_type},
    {TYPE_VECTOR, TYPE_STRING, "vector!", &vector::register_vector_type},
    {TYPE_MAP, TYPE_NONE_ID, "map!", &map::register_type},
    {TYPE_HASH, TYPE_BLOCK, "hash!", &hashes::register_type},
    {TYPE_PAIR, TYPE_NONE_ID, "pair!", &pair::register_type},
    {TYPE_PERCENT, TYPE_FLOAT, "percent!", &percent::register_type},
    {TYPE_TUPLE, TYPE_NONE_ID, "tuple!", &tuple::register_type},
    {TYPE_TIME, TYPE_FLOAT, "time!", &times::register_time},
    {TYPE_TAG, TYPE_STRING, "tag!", &text_kinds::register_tag_type},
    {TYPE_EMAIL, TYPE_STRING, "email!", &text_kinds::register_email_type},
    {TYPE_HANDLE, TYPE_INTEGER, "handle!", &handle::register_type},
    {TYPE_DATE, TYPE_NONE_ID, "date!", &dates::register_date},
    {TYPE_PORT, TYPE_OBJECT, "port!", &port::register_type},
    {TYPE_MONEY, TYPE_NONE_ID, "money!", &money::register_type},
    {TYPE_REF, TYPE_STRING, "ref!", &text_kinds::register_ref_type},
    {TYPE_POINT2D, TYPE_NONE_ID, "point2D!", &point::register_2d},
    {TYPE_POINT3D, TYPE_NONE_ID, "point3D!", &point::register_3d},
    {TYPE_IMAGE, TYPE_SERIES, "image!", &image::register_image_type},
};

}  // namespace

// Built once from kOrder; the span points into that static array and stays valid for the life of
// the process.
std::span<const TypeId> registration_order() {
  static const auto ids = [] {
    std::array<TypeId, std::size(kOrder)> a{};
    for (size_t i = 0; i < std::size(kOrder); i++) a[i] = kOrder[i].id;
    return a;
  }();
  return ids;
}

// Runs the entries strictly in kOrder order, which is what makes the copying inheritance in
// register_type see finished parent rows.
void register_all_types() {
  for (const OrderEntry& e : kOrder) {
    if (e.register_fn)
      e.register_fn();
    else
      register_default(e.id, e.parent, e.name);
  }
}

// A type id read from a damaged cell can lie beyond the table: it names no type and has no handlers.
const TypeNameRecord& type_record(TypeId t) {
  // A default record: null name, length 0, parent TYPE_NONE_ID.
  static const TypeNameRecord kNoType;
  return t < kTypeCount ? g_registry.names[t] : kNoType;
}

// An in-range id that was never registered still holds a default record with a null name, so it
// too answers an empty view.
std::string_view type_name(TypeId t) {
  const char* n = type_record(t).name;
  return n ? std::string_view(n) : std::string_view();
}

// Drops the last character, the "!": "integer!" gives "integer"; an empty name stays empty.
std::string_view type_name_bare(TypeId t) {
  std::string_view n = type_name(t);
  return n.empty() ? n : n.substr(0, n.size() - 1);
}

TypeId highest_type_id() { return g_registry.highest; }

// No range check: t must be below kTypeCount.
void set_type_name_word(TypeId t, const Cell& word) { g_registry.names[t].word = word; }

void mark_type_name_words(void (*mark)(Cell&, void*), void* user) {
  // A record whose word still has type TYPE_NONE_ID has had no word set and is skipped.
  for (TypeNameRecord& rec : g_registry.names)
    if (rec.word.type() != TYPE_NONE_ID) mark(rec.word, user);
}

// Like the other typed readers below, answers null for an empty slot or an id past the table.
FormHandler form_handler(TypeId t) {
  const HandlerEntry& e = handler_entry(t, ActionIndex::form);
  return e.kind == HandlerEntry::Kind::form ? e.form : nullptr;
}

MoldHandler mold_handler(TypeId t) {
  const HandlerEntry& e = handler_entry(t, ActionIndex::mold);
  return e.kind == HandlerEntry::Kind::mold ? e.mold : nullptr;
}

CompareHandler compare_handler(TypeId t) {
  const HandlerEntry& e = handler_entry(t, ActionIndex::compare);
  return e.kind == HandlerEntry::Kind::compare ? e.compare : nullptr;
}

PathHandler path_handler(TypeId t) {
  const HandlerEntry& e = handler_entry(t, ActionIndex::eval_path);
  return e.kind == HandlerEntry::Kind::path ? e.path : nullptr;
}

// A call with no word goes to actions::fire_expect_arg with the argument index and its type;
// otherwise the error names the call's word, the argument's datatype and, when the call carries
// parameter words covering this index, that parameter's word.
void fire_expect_arg(const ActionCall& call, uint32_t arg) {
  if (!call.word) actions::fire_expect_arg(arg, call.args[arg].type());
  Cell type = datatype_cell(call.args[arg].type());
  const Cell* param = call.param_words && arg < call.param_count ? &call.param_words[arg] : nullptr;
  fire(Err::script_expect_arg, call.word, &type, param);
}

void fire_not_done(TypeId t) {
  Cell type = datatype_cell(t);
  fire(Err::internal_not_done, &type);
}

// With `first` the error carries (first, datatype); the second call is the form without `first`.
void fire_with_type(Err e, const Cell* first, TypeId t) {
  Cell type = datatype_cell(t);
  if (first) fire(e, first, &type);
  fire(e, &type);
}

namespace {
// Adapts the generic walk to the collector: each type-name word set so far is marked on every
// collection.
void mark_type_name_words_root(void*) {
  mark_type_name_words([](Cell& word, void*) { gc::mark_value(word); }, nullptr);
}
}  // namespace

// The root is removed before it is added, so calling registry_init again does not register the
// same root twice.
void registry_init() {
  gc::remove_root(&mark_type_name_words_root);
  gc::add_root(&mark_type_name_words_root);
  // Every table is cleared before registering, so a type id not in kOrder keeps no name, no built
  // flag and an all-empty row.
  g_registry.names.fill(TypeNameRecord{});
  g_registry.built.fill(false);
  for (auto& row : handler_rows) row.fill(kEmpty);
  g_registry.highest = TYPE_NONE_ID;
  register_all_types();
}

}  // namespace zem
