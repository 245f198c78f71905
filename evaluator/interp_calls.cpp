// Calls, arguments and frames: each function value's argument cache and call shape, the errors of
// arguments, the entries of natives, actions and routines, the records of calls through paths
// that name refinements, and calls made from C++.
#include <algorithm>
#include <array>

#include "datatypes/string.h"
#include "evaluator/interp_internal.h"

namespace zem::interp {

bool quick_float_compare(Quick q, Cell& left, const Cell& right) {
  const bool li = left.is(TYPE_INTEGER), ri = right.is(TYPE_INTEGER);
  const double a = li ? double(left.int_value()) : left.float_value();
  const double b = ri ? double(right.int_value()) : right.float_value();
  switch (q) {
    case Quick::lesser: left = make_logic(a < b); return true;
    case Quick::greater: left = make_logic(a > b); return true;
    case Quick::lesser_equal: left = make_logic(a <= b); return true;
    case Quick::greater_equal: left = make_logic(a >= b); return true;
    case Quick::equal: left = make_logic(float_nearly_equal(a, b)); return true;
    case Quick::not_equal: left = make_logic(!float_nearly_equal(a, b)); return true;
    case Quick::strict_equal: left = make_logic(li == ri && a == b); return true;
    default: return false;
  }
}

bool quick_text_compare(Quick q, Cell& left, const Cell& right) {
  CompareOp op;
  switch (q) {
    case Quick::equal: op = COMP_EQUAL; break;
    case Quick::strict_equal: op = COMP_STRICT_EQUAL; break;
    case Quick::not_equal: op = COMP_NOT_EQUAL; break;
    case Quick::lesser: op = COMP_LESSER; break;
    case Quick::greater: op = COMP_GREATER; break;
    case Quick::lesser_equal: op = COMP_LESSER_EQUAL; break;
    case Quick::greater_equal: op = COMP_GREATER_EQUAL; break;
    default: return false;
  }
  // Two string! values: their compare handler's answer, with no dispatch by type
  left = make_logic(actions::compare_holds(strings::compare_values(left, right, op), op));
  return true;
}

namespace {

// ---- Argument cache ---------------------------------------------------------------------------
//
// One block per function value, in spec order:
//   argument: a typeset! (fetch kind in header bits 20-21) followed by the argument's word;
//   refinement: the refinement! with its 1-based number (`/local` excepted);
//   function! or routine! with /local: an integer!, the slots from /local to the end;
//   native!, action!, op!: a final integer!, the number of refinements.
// The block! cell holding it keeps the value's call shape (CallShape).

// The mandatory arguments at the start of the entries: their count, or -1 when one is not
// evaluated; `untyped` is cleared when one has a type block. `i` ends at the first other entry
// (`return:` ends the arguments only when no argument follows it). The entries before `from` are
// counted as arguments unread.
int32_t shaped_arguments(const std::vector<Cell>& entries, size_t& i, bool& untyped, size_t from = 0) {
  const Cell all = typeset_all();
  int32_t args = int32_t(from / 2);
  for (i = from; i < entries.size() && entries[i].is(TYPE_TYPESET); i += 2) {
    const Cell& e = entries[i];
    uint32_t kind = e.fetch_kind();
    if (kind == FETCH_RETURN) {
      for (size_t k = i; k < entries.size() && entries[k].is(TYPE_TYPESET); k += 2)
        if (entries[k].fetch_kind() != FETCH_RETURN) return -1;
      break;
    }
    if (kind != FETCH_EVAL) return -1;
    if (!e.same_payload(all)) untyped = false;
    args++;
  }
  return args;
}

CallShape call_shape(const std::vector<Cell>& entries) {
  uint32_t extra = 0, falses = 0;
  bool untyped = true;
  size_t i;
  int32_t args = shaped_arguments(entries, i, untyped);
  auto add = [&](bool is_false) {
    if (is_false && extra < CallShape::kMaxExtra) falses |= 1u << extra;
    extra++;
  };
  for (; i < entries.size(); i++) {
    const Cell& e = entries[i];
    if (e.is(TYPE_TYPESET)) {
      if (e.fetch_kind() != FETCH_RETURN) add(false);
      i++;
    } else if (e.is(TYPE_REFINEMENT)) {
      add(true);
    } else if (e.is(TYPE_INTEGER)) {
      add(true);
      for (int32_t k = 1; k < e.int_value(); k++) add(false);
    }
  }
  if (args < 0 || args > int32_t(CallShape::kMaxArgs) || extra > CallShape::kMaxExtra) return {};
  return CallShape::make(static_cast<uint32_t>(args), extra, falses, untyped);
}

// The call shape of a native! or action!: its extra slots are the refinements.
CallShape table_shape(const std::vector<Cell>& entries) {
  uint32_t refinements = 0;
  bool untyped = true;
  size_t i;
  int32_t args = shaped_arguments(entries, i, untyped);
  if (!entries.empty() && entries.back().is(TYPE_INTEGER))
    refinements = static_cast<uint32_t>(entries.back().int_value());
  if (args < 0 && entries.size() >= 2 && entries[0].is(TYPE_TYPESET) && entries[0].fetch_kind() == FETCH_LIT) {
    // `repeat`, `foreach`...: the word taken as it stands, the others evaluated.
    args = shaped_arguments(entries, i, untyped, 2);
    if (args < 1 || args > int32_t(CallShape::kMaxArgs) || refinements > 31) return {};
    return CallShape::make_lit_first(static_cast<uint32_t>(args), refinements);
  }
  if (args < 0 || args > int32_t(CallShape::kMaxArgs) || refinements > 31) return {};
  return CallShape::make(static_cast<uint32_t>(args), refinements, 0, untyped);
}

// The call shape of a routine!: its entry is handed the mandatory arguments alone, so a call with
// no refinement has no extra slots.
CallShape routine_shape(const std::vector<Cell>& entries) {
  bool untyped = true;
  size_t i;
  const int32_t args = shaped_arguments(entries, i, untyped);
  if (args < 0 || args > int32_t(CallShape::kMaxArgs)) return {};
  return CallShape::make(static_cast<uint32_t>(args), 0, 0, untyped);
}

NodeId build_arg_cache(const Cell& fn) {
  NodeId spec = fn.fn_spec();
  bool is_function = fn.is(TYPE_FUNCTION) || fn.is(TYPE_ROUTINE);
  std::vector<Cell> out;
  uint32_t refinements = 0;
  bool in_locals = false;
  uint32_t locals = 0;
  // A native's own spec names its types by words; they are checked with the typesets built from
  // its list entry, whatever those words hold now.
  const NativeSpec* native_spec = natives::spec_of_value(fn);
  uint32_t args = 0;
  uint32_t n = length_of(spec);
  for (uint32_t i = 0; i < n; i++) {
    Cell v = block_head(spec)[i];
    if (in_locals) {
      if (v.is(TYPE_WORD)) locals++;
      continue;
    }
    switch (v.type()) {
      case TYPE_WORD:
      case TYPE_GET_WORD:
      case TYPE_LIT_WORD:
      case TYPE_SET_WORD: {
        uint32_t kind = v.is(TYPE_WORD)       ? FETCH_EVAL
                        : v.is(TYPE_GET_WORD) ? FETCH_GET
                        : v.is(TYPE_LIT_WORD) ? FETCH_LIT
                                              : FETCH_RETURN;
        if (v.is(TYPE_SET_WORD) && canonical(v.word_symbol()) != canonical(g_symbols.return_word))
          fire(Err::script_bad_func_def, &v);
        Cell ts = typeset_all();
        if (native_spec && args < native_spec->args.size()) {
          ts = native_spec->args[args].types;
          if (i + 1 < n && block_head(spec)[i + 1].is(TYPE_BLOCK)) i++;
        } else if (i + 1 < n && block_head(spec)[i + 1].is(TYPE_BLOCK)) {
          Cell types = block_head(spec)[i + 1];
          uint32_t len = length_of(types.node());
          if (len > types.head_index()) {
            std::vector<Cell> elements(block_head(types.node()) + types.head_index(),
                                       block_head(types.node()) + len);
            ts = typeset_from_spec(elements);
          }
          i++;
        }
        args++;
        ts.set_fetch_kind(kind);
        out.push_back(ts);
        out.push_back(v);
        break;
      }
      case TYPE_REFINEMENT: {
        if (canonical(v.word_symbol()) == canonical(g_symbols.local) && g_symbols.local) {
          in_locals = true;
          locals = 1;
          break;
        }
        Cell r = v;
        r.set_refinement_number(++refinements);
        out.push_back(r);
        break;
      }
      default:
        break;  // attribute block, doc strings
    }
  }
  if (is_function && in_locals) out.push_back(make_integer(static_cast<int32_t>(locals)));
  if (!is_function && refinements) out.push_back(make_integer(static_cast<int32_t>(refinements)));
  NodeId cache = alloc::make_cells(static_cast<int64_t>(out.size() ? out.size() : 1));
  SeriesBuffer* b = series_buffer(cache);
  for (size_t k = 0; k < out.size(); k++) b->edit_cells()[k] = out[k];
  b->set_length(static_cast<uint32_t>(out.size()));
  Cell blk{};
  blk.set_header(TYPE_BLOCK);
  blk.set_node(cache);
  if (fn.is(TYPE_FUNCTION)) set_call_shape(blk, call_shape(out));
  if (fn.is(TYPE_NATIVE) || fn.is(TYPE_ACTION)) set_call_shape(blk, table_shape(out));
  if (fn.is(TYPE_ROUTINE)) set_call_shape(blk, routine_shape(out));
  record_cells(fn.fn_more())[1] = blk;
  return cache;
}

}  // namespace

Cell name_of(const CallContext& cc) {
  return cc.fn_name ? *cc.fn_name : make_word_cell(stack_state.anon_symbol, 0);
}

// The call as errors name it: a value called without a word by its datatype (as the user knows
// it, not by the frame's internal name).
Cell error_name_of(const CallContext& cc) {
  if (cc.fn_name) return *cc.fn_name;
  std::string_view type = cc.fn_type != TYPE_NONE_ID ? type_name(cc.fn_type) : "??";
  return make_word_cell(symbol::intern(type), 0);
}


namespace {

// The argument's word from the cache entry at `at` (a typeset; its word follows it) as the user
// names it: without the quote or colon of its fetch kind.
Cell param_word(NodeId cache, uint32_t at) {
  Cell w = block_head(cache)[at + 1];
  if (w.is(TYPE_LIT_WORD) || w.is(TYPE_GET_WORD)) w.set_type(TYPE_WORD);
  return w;
}

}  // namespace

uint32_t no_arg_status(const CallContext& cc, NodeId cache, uint32_t at) {
  Cell name = error_name_of(cc), w = param_word(cache, at);
  return error_status(Err::script_no_arg, &name, &w);
}

uint32_t expect_arg_status(const CallContext& cc, NodeId cache, uint32_t at, TypeId got) {
  Cell name = error_name_of(cc), type = datatype_cell(got), w = param_word(cache, at);
  return error_status(Err::script_expect_arg, &name, &type, &w);
}

// Calls a native's or action's entry on the arguments of the current frame; two numbers that a
// quick operator answers are computed in place instead.
uint32_t run_table_entry(const Cell& fn, const int32_t* refs) {
  Quick q = quick_of(fn);
  if (q != Quick::none && quick(q, stack::base()[0], stack::base()[1])) {
    stack::keep_one_result();
    return EXIT_NONE;
  }
  // An exit raised in the entry's C++ code becomes its status here, nearest the raise: the
  // unwinder's cost grows with every frame it passes, and the evaluator passes statuses on.
  try {
    if (fn.is(TYPE_NATIVE)) {
      NativeEntry entry = fn.fn_entry() < kNativeSlots ? natives_table.entries[fn.fn_entry()] : nullptr;
      if (!entry) fire(Err::internal_not_done);
      return entry(0, refs);
    }
    ActionEntry entry = actions::entry(fn.fn_entry() + 1);
    if (!entry) fire(Err::internal_not_done);
    return entry(refs);
  } catch (const Unwind& u) {
    if (u.code < EXIT_THROW) throw;  // the local exits of the memory manager and the lexer
    return u.code;
  }
}

uint32_t run_unrefined_entry(const Cell& fn) {
  Cell* base = stack::base();
  const uint32_t slot = fn.fn_entry();
  if (fn.is(TYPE_ACTION)) {
    // The handler of the first argument's type, called with the frame as it stands: what
    // `actions::call` does for a call with no refinement, without its checks of refinements.
    uint32_t count;
    if (ActionHandler h = actions::unrefined_handler(slot, base[0], count)) {
      const Quick q = slot < kActionCount ? kQuick.actions[slot] : Quick::none;
      if (q != Quick::none && quick(q, base[0], base[1])) {
        stack::keep_one_result();
        return EXIT_NONE;
      }
      try {
        return actions::call_handler(h, static_cast<ActionIndex>(slot + 1), count, base,
                                     static_cast<uint32_t>(stack::top() - base));
      } catch (const Unwind& u) {
        if (u.code < EXIT_THROW) throw;
        return u.code;
      }
    }
  }
  if (fn.is(TYPE_ROUTINE)) {
    // As run_table_entry: an exit raised in the routine's C++ code becomes its status here.
    try {
      return call_routine(fn);
    } catch (const Unwind& u) {
      if (u.code < EXIT_THROW) throw;
      return u.code;
    }
  }
  return run_table_entry(fn, kNoTableRefinements.data());
}

namespace {

// The answer of a boot-library function whose body is `either r: ROUTINE a b [r] [...]`
// (function::road_routine, checked again: the body may have been changed) to its leading
// arguments `args` (`count` of them): the routine's answer, of which a true one is the function's;
// null when the body must run from its start. `routine` is set to the routine.
[[gnu::always_inline]] inline const Cell* road_answer(const Cell& fn, Cell* args, uint32_t count,
                                                     const Cell*& routine) {
  routine = function::road_routine(fn);
  if (!routine) return nullptr;
  const Cell& body = block_head(fn.fn_more())[MORE_BODY];
  const Cell* either = peek_word_value(block_head(body.node())[body.head_index()]);
  if (!either || !either->is(TYPE_NATIVE) || either->fn_entry() != NATIVE_either - 1) return nullptr;
  const uint32_t n = (routine->header & kRoutineWordsMask) >> kRoutineWordsShift;
  if (n > count) return nullptr;
  // A word of the body would call a function value and refuse an unset one.
  for (uint32_t k = 0; k < n; k++)
    switch (args[k].type()) {
      case TYPE_UNSET:
      case TYPE_FUNCTION:
      case TYPE_NATIVE:
      case TYPE_ACTION:
      case TYPE_ROUTINE:
      case TYPE_OP: return nullptr;
      default: break;
    }
  const uint32_t index = static_cast<uint32_t>(block_head(routine->fn_more())[MORE_ENTRY].int_value());
  RoutineEntry entry = index < routine_registry.count ? routine_registry.entries[index] : nullptr;
  return entry ? entry(args, n) : nullptr;
}

// Such a function called with its arguments on its frame calls the routine there: a true answer

}  // namespace

// is the function's (true); otherwise it is set to `r` and `body` becomes the other branch (false).
[[gnu::noinline]] bool take_road(const Cell& fn, Cell& body) {
  Cell* args = stack::base();
  const Cell* routine;
  const Cell* r = road_answer(fn, args, static_cast<uint32_t>(stack::top() - args), routine);
  if (!r) return false;
  if (is_true(*r)) {
    args[0] = *r;
    return true;
  }
  const uint32_t n = (routine->header & kRoutineWordsMask) >> kRoutineWordsShift;
  const Cell* b = block_head(body.node()) + body.head_index();
  args[b[1].word_index()] = *r;
  body = b[4 + n];
  return false;
}

// An operator made from such a function, its two operands values that need no evaluation: the
// routine's true answer written over `left`, with the operands checked as the call checks them;
// false (left untouched) when the call is needed.
[[gnu::noinline]] bool road_operator(const Cell& op, Cell& left, const Cell& right) {
  Cell fn = op;
  fn.set_type(TYPE_FUNCTION);
  const Cell& holder = *cache_holder(fn);
  if (!holder.is(TYPE_BLOCK)) return false;
  CallShape shape = call_shape_of(holder);
  if (!shape.usable() || shape.args() != 2 || kActiveTypes[left.type()] || kActiveTypes[right.type()])
    return false;
  const Cell* entries = block_head(holder.node());
  if (!shape.untyped() && !(typeset_has(entries[0], left.type()) && typeset_has(entries[2], right.type())))
    return false;
  Cell args[2] = {left, right};
  const Cell* routine;
  const Cell* r = road_answer(fn, args, 2, routine);
  if (!r || !is_true(*r)) return false;
  left = *r;
  return true;
}

uint32_t call_routine(const Cell& fn) {
  const Cell* more = block_head(fn.fn_more());
  uint32_t index = static_cast<uint32_t>(more[MORE_ENTRY].int_value());
  RoutineEntry entry = index < routine_registry.count ? routine_registry.entries[index] : nullptr;
  if (!entry) fire(Err::internal_not_done);
  int32_t result_type = more[MORE_CONTEXT].int_value();
  Cell* args = stack::base();
  uint32_t count = static_cast<uint32_t>(stack::top() - args);
  const Cell* r = entry(args, count);
  if (fn.has_flag(kRoutineCellConvention)) {
    stack::set_single_result(r ? *r : shared_cells.unset);
    return EXIT_NONE;
  }
  switch (result_type) {
    case TYPE_LOGIC: stack::set_single_result(make_logic(r && is_true(*r) &&
                                                         !(r->is(TYPE_INTEGER) && r->int_value() == 0)));
      break;
    case TYPE_INTEGER:
    case TYPE_FLOAT:
      stack::set_single_result(r ? *r : shared_cells.unset);
      break;
    default:
      stack::set_single_result(shared_cells.unset);
  }
  return EXIT_NONE;
}

NodeId arg_cache(const Cell& fn) {
  const Cell* holder = cache_holder(fn);
  if (holder->is(TYPE_BLOCK)) return holder->node();
  return build_arg_cache(fn);
}

// ---- Call records -------------------------------------------------------------------------------
//
// A call through a path naming refinements (`f/twice/plus`) resolves them against the function's
// argument cache; its record keeps that resolution for the next call from the same path. A record
// serves while the path's elements and the called value are the very cells it was made from
// (compared on each use, so no write to the path can leave it stale) and no node has been freed
// since (so the same cells still name the same spec and argument cache). A record made for a call
// by the path's head word is also that path's call site: the next call from it is made by the
// record once the path's write stamp and the word's value are seen to be the same, with no read of
// the path's cells at all.

CallRecords call_records;
RoutineQuick routine_quick;

void fill_routine_quick() {
  static constexpr std::pair<const char*, Quick> kShifts[] = {
      {"shift-right", Quick::shift_right}, {"shift-left", Quick::shift_left}, {"shift-logical", Quick::shift_logical}};
  RoutineQuick& t = routine_quick;
  t.table.fill(Quick::none);
  for (uint32_t i = 0; i < routine_registry.count && i < RoutineRegistry::kCapacity; i++)
    for (const auto& [name, q] : kShifts)
      if (routine_registry.names[i] && std::strcmp(routine_registry.names[i], name) == 0) t.table[i] = q;
  t.filled = routine_registry.count;
}

namespace {

// Registered before anything runs, like the values cache.
[[maybe_unused]] const bool call_records_watched = (watch_frees(&call_records.unfreed), true);

// The plan for calling `fn` (whose argument cache is `cache`, its mandatory entries ending at `i`)
// with the refinements named by `path` from element `first` on; false when the call needs the
// general walk: an element other than a plain word, a refinement that is missing or named twice
// (the walk raises the error), more of them or of the slots than a plan holds.
bool make_plan(const Cell& fn, NodeId path, uint32_t first, uint32_t count, NodeId cache,
               uint32_t i, CallPlan& plan) {
  if (!count || count > kRecordRefinements || fn.is(TYPE_ROUTINE)) return false;
  uint32_t used = 0;
  uint32_t number[kRecordRefinements];
  for (uint32_t k = 0; k < count; k++) {
    const Cell& el = block_head(path)[first + k];
    if (!el.is(TYPE_WORD)) return false;
    Refinement r = find_refinement(cache, el);
    if (!r.number || r.number > kMaxTableRefinements || (used >> (r.number - 1)) & 1) return false;
    used |= 1u << (r.number - 1);
    plan.entry[k] = static_cast<uint16_t>(r.entry);
    number[k] = r.number;
    plan.where[k] = static_cast<uint8_t>(r.number);
    const uint32_t n = length_of(cache);
    const Cell* entries = block_head(cache);
    if (r.entry + 1 < n && entries[r.entry + 1].is(TYPE_TYPESET)) {
      plan.takes |= 1u << k;
      if (entries[r.entry + 1].fetch_kind() == FETCH_EVAL &&
          (r.entry + 3 >= n || !entries[r.entry + 3].is(TYPE_TYPESET)))
        plan.single |= 1u << k;
    }
  }
  plan.refinements = static_cast<uint8_t>(count);
  if (!fn.is(TYPE_FUNCTION)) return true;
  uint32_t slots = 0;
  extra_slots(block_head(cache), i, length_of(cache), [&](const Cell& v, uint32_t ref) {
    if (slots < kRecordSlots && v.is(TYPE_LOGIC)) plan.falses |= 1u << slots;
    for (uint32_t k = 0; k < count; k++)
      if (ref && ref == number[k]) plan.where[k] = static_cast<uint8_t>(slots);
    slots++;
  });
  if (slots > kRecordSlots) return false;
  plan.slots = static_cast<uint8_t>(slots);
  return true;
}

}  // namespace

// The recorded plan of this call, made now when there is none; null when the call needs the
// general walk. `site` is the path's head word when it names `fn`: the record then serves the
// next call from this path by its write stamp alone (call_site).
const CallPlan* call_plan(const Cell& fn, const Cell& path, uint32_t first, NodeId cache,
                          uint32_t i, const Cell* site) {
  CallRecords& records = call_records;
  if (!records.unfreed) {
    records.generation++;
    records.unfreed = 1;
  }
  NodeId node = path.node();
  SeriesBuffer* b = series_buffer(node);
  uint32_t length = b->used() / sizeof(Cell);
  if (first >= length) return nullptr;
  uint32_t count = length - first;
  CallRecord& rec = records.table[call_site_slot(node)];
  const Cell* elements = b->cells_head() + first;
  if (rec.path == node && rec.first == first && rec.count == count &&
      rec.generation == records.generation && same_cell(rec.fn, fn)) {
    uint32_t k = 0;
    while (k < count && same_cell(elements[k], rec.elements[k])) k++;
    if (k == count) {
      if (site && !rec.word.is(TYPE_WORD)) {
        rec.word = *site;
        rec.stamp = b->stamp;
        call_site_paths[call_site_slot(node)] = node;
      }
      return &rec.plan;
    }
  }
  CallPlan plan;
  if (!make_plan(fn, node, first, count, cache, i, plan)) return nullptr;
  rec.path = node;
  rec.first = first;
  rec.count = count;
  rec.generation = records.generation;
  rec.fn = fn;
  std::copy_n(elements, count, rec.elements);
  rec.plan = plan;
  rec.word = site ? *site : Cell{};
  rec.stamp = b->stamp;
  call_site_paths[call_site_slot(node)] = site ? node : 0;
  return &rec.plan;
}

std::array<NodeId, kCallSites> call_site_paths{};

const Cell* site_function(const Cell& path) {
  const Cell* fn;
  return call_site(path, fn) ? fn : nullptr;
}

// ---- Calls from C++ -------------------------------------------------------------------------------

Refinement find_refinement(NodeId cache, const Cell& element) {
  Refinement r;
  const uint32_t n = length_of(cache);
  for (int folded = 0; folded < 2 && !r.number; folded++) {
    const Cell* entries = block_head(cache);
    uint32_t want = folded ? canonical(element.word_symbol()) : element.word_symbol();
    for (uint32_t k = 0; k < n; k++) {
      const Cell& e = entries[k];
      if (e.is(TYPE_TYPESET)) {
        k++;
        continue;
      }
      if (e.is(TYPE_REFINEMENT) && (folded ? canonical(e.word_symbol()) : e.word_symbol()) == want) {
        r = Refinement{e.refinement_number(), k};
        break;
      }
    }
  }
  return r;
}

Refinement resolve_refinement(NodeId cache, const Cell& element, const Cell& name,
                              const Cell& whole, uint32_t& used) {
  Refinement r = find_refinement(cache, element);
  if (!r.number) {
    Cell fn_name = name, el = element;
    fire(Err::script_no_refine, &fn_name, &el);
  }
  if (r.number <= 32) {
    if (used & (1u << (r.number - 1))) {
      Cell w = whole;
      fire(Err::script_dup_refine, &w);
    }
    used |= 1u << (r.number - 1);
  }
  return r;
}

bool refinement_used(const Cell& element) {
  if (element.is(TYPE_WORD)) return true;
  if (element.is(TYPE_GET_WORD)) return is_true(*word_value(element));
  Cell el = element;
  fire(Err::script_bad_refine, &el);
}

Cell* open_call(const Cell& fn, const Cell& name) {
  stack::check_machine_stack();
  Cell* holder = stack::push_value(fn);
  uint32_t kind;
  switch (fn.type()) {
    case TYPE_FUNCTION:
      kind = kInterpFunctionFrame;
      break;
    case TYPE_NATIVE:
    case TYPE_ACTION:
    case TYPE_ROUTINE:
      kind = kInterpNativeFrame;
      break;
    default:
      crash_report(CRASH_NO_SWITCH_MATCH, 0);
  }
  if (word_kind(name.type()))
    stack::push_frame_sym(kind, name.word_symbol(), name.word_context());
  else
    stack::push_frame_sym(kind, stack_state.anon_symbol, 0);
  return holder;
}

uint32_t run_call(const Cell& fn, const int32_t* refs) {
  switch (fn.type()) {
    case TYPE_FUNCTION:
      return exec_function_body(fn);
    case TYPE_ROUTINE:
      return call_routine(fn);
    default: {
      int32_t none[kMaxTableRefinements];
      if (!refs) {
        std::fill(std::begin(none), std::end(none), -1);
        refs = none;
      }
      return run_table_entry(fn, refs);
    }
  }
}

namespace {
[[gnu::always_inline]] inline Cell close_here(Cell* holder) {
  Cell result = *stack::base();
  drop_frame();
  stack_state.top = holder;
  return result;
}
}  // namespace

Cell close_call(Cell* holder) { return close_here(holder); }

namespace {

// The frame of a call from C++ (see Fill), pushed slot by slot.
void fill_frame(const Cell& fn, Fill fill, const Cell* values, uint32_t count) {
  const NodeId cache = arg_cache(fn);
  const bool table = fn.is(TYPE_NATIVE) || fn.is(TYPE_ACTION);
  const Cell* entries = block_head(cache);  // pushes move no buffer
  const uint32_t n = length_of(cache);
  uint32_t taken = 0;
  bool arguments = true;  // before the first refinement
  auto slot = [&](const Cell& unused) {
    bool given = taken < count && (fill == Fill::slots || arguments);
    stack::push_value(given ? values[taken++] : unused);
  };
  for (uint32_t i = 0; i < n; i++) {
    const Cell& e = entries[i];
    if (e.is(TYPE_TYPESET)) {
      i++;
      if (e.fetch_kind() == FETCH_RETURN || (table && !arguments)) continue;
      slot(shared_cells.none);
    } else if (e.is(TYPE_REFINEMENT)) {
      arguments = false;
      if (!table) slot(shared_cells.false_value);
    } else if (e.is(TYPE_INTEGER) && !table) {
      arguments = false;
      slot(shared_cells.false_value);
      for (int32_t k = 1; k < e.int_value(); k++) slot(shared_cells.none);
    }
  }
}

// A function! of a usable call shape, called untraced: its frame is laid out from the shape (the
// slots fill_frame would push, in one store each) and its body run without the general call's
// layers. False, having pushed nothing, when the shape is not usable.
[[gnu::always_inline]] inline bool call_by_shape(const Cell& fn, const Cell& name, Fill fill, const Cell* values, uint32_t count,
                   Cell& result, Cell* frame_out, uint32_t out_count, uint32_t& st) {
  arg_cache(fn);
  const CallShape shape = call_shape_of(*cache_holder(fn));
  if (!shape.usable()) return false;
  stack::check_machine_stack();
  Cell* holder = stack::push_value(fn);
  if (word_kind(name.type()))
    stack::push_frame_sym(kInterpFunctionFrame, name.word_symbol(), name.word_context());
  else
    stack::push_frame_sym(kInterpFunctionFrame, stack_state.anon_symbol, 0);
  const uint32_t args = shape.args(), total = args + shape.extra(), falses = shape.falses();
  const uint32_t given = std::min(count, fill == Fill::arguments ? args : total);
  StackState& s = stack_state;
  if (s.top + total >= s.limit) stack::overflow();
  Cell* p = s.top;
  s.top += total;
  for (uint32_t k = 0; k < given; k++) p[k] = values[k];
  for (uint32_t k = given; k < total; k++)
    p[k] = k >= args && ((falses >> (k - args)) & 1) ? shared_cells.false_value : shared_cells.none;
  out_count = std::min(out_count, total);
  st = Loop<false>::run_function_body<true>(*holder);
  if (st) return true;
  for (uint32_t i = 0; i < out_count; i++) frame_out[i] = stack::base()[i];
  result = close_here(holder);
  return true;
}

// Anything call_by_shape does not take: natives, operators, traced calls, unusual shapes.
[[gnu::noinline]] uint32_t call_general(const Cell& fn_in, const Cell& name, Fill fill, const Cell* values,
                                        uint32_t count, Cell& result, Cell* frame_out, uint32_t out_count) {
  Cell fn = fn_in;
  if (fn.is(TYPE_OP)) fn.set_type(native::op_source_type(fn));
  if (!any_function(fn.type())) fire(Err::script_invalid_arg, &fn);
  Cell* holder = open_call(fn, name);
  fill_frame(*holder, fill, values, count);
  // The slots stay where they are when the result leaves only slot 0 in the frame.
  out_count = std::min(out_count, static_cast<uint32_t>(stack::top() - stack::base()));
  if (uint32_t st = run_call(*holder, nullptr)) return st;
  for (uint32_t i = 0; i < out_count; i++) frame_out[i] = stack::base()[i];
  result = close_call(holder);
  return EXIT_NONE;
}

// Both entries below take call_by_shape inline, so a callback pays one C++ frame.
[[gnu::always_inline]] inline uint32_t call_inline(const Cell& fn, const Cell& name, Fill fill, const Cell* values,
                                                   uint32_t count, Cell& result, Cell* frame_out, uint32_t out_count) {
  if (fn.is(TYPE_FUNCTION) && !traced_loop())
    if (uint32_t st; call_by_shape(fn, name, fill, values, count, result, frame_out, out_count, st)) return st;
  return call_general(fn, name, fill, values, count, result, frame_out, out_count);
}

}  // namespace

uint32_t call(const Cell& fn, const Cell& name, Fill fill, const Cell* values, uint32_t count,
              Cell& result, Cell* frame_out, uint32_t out_count) {
  return call_inline(fn, name, fill, values, count, result, frame_out, out_count);
}

Cell call_or_raise(const Cell& fn, const Cell& name, Fill fill, const Cell* values,
                   uint32_t count) {
  Cell result;
  if (uint32_t st = call_inline(fn, name, fill, values, count, result, nullptr, 0)) stack::raise_status(st);
  return result;
}


}  // namespace zem::interp
