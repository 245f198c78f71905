// The road of system/reactivity/check: the relations of the changed reactor found through an index
// of the table by source object, the reaction queue kept and drained here, and the reactions run
// through system/reactivity's own eval-reaction, in check's order.
//
// An index keeps, in the record of each object (found from its context), the entry starts
// (0-based, multiples of four) that hold the object, in block order. The table's index is rebuilt
// when the table is another block, when it got shorter, or when the library removed entries
// (react-changed bumps the stamp); entries appended since the last look are added to it. The queue has one too, for the pending test:
// cuts at its tail move its indexed part back. Every hit is checked against the block with same?,
// so a stale position is passed over, never taken.
//
// Reactions run user code, which may change the table, the queue and the indexes themselves (a
// nested check): nothing read from them is kept across a run. The values still needed afterwards
// sit on the argument stack.
//
// The library's eval-reaction and its eval/safe run here too (react-eval), so a reaction costs one
// evaluation of its code under a try/all frame, with no Zem calls around it; a linked block that is
// one call of its function with its objects makes that call without evaluating the block. A change
// handler reaches the walk without calling check (react-field) when check is the library's own: its
// body is one call of react-check, whose words are read here as that call would read them; a field
// set reaches it without calling reactor!'s change handler at all (run_handler), unless a trace runs.
#include <algorithm>
#include <cstring>
#include <cstdint>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/native.h"
#include "datatypes/object.h"
#include "datatypes/registry.h"
#include "datatypes/unset_none_logic.h"
#include "datatypes/symbol.h"
#include "datatypes/typeset.h"
#include "datatypes/word.h"
#include "datatypes/dispatch.h"
#include "datatypes/function.h"
#include "evaluator/interpreter.h"
#include "evaluator/natives.h"
#include "evaluator/trace.h"
#include "library/reactivity.h"
#include "datatypes/stack.h"
#include "runtime/error.h"
#include "runtime/memory.h"
#include "runtime/node_frees.h"

namespace zem::library {

const Cell* react_check(Cell*, uint32_t);
const Cell* react_eval(Cell*, uint32_t);
const Cell* react_field(Cell*, uint32_t);

namespace {

constexpr uint32_t kEntry = 4;  // source, field, reaction, target
constexpr uint32_t kShortQueue = 16 * kEntry;

// A reactor's record: the entry starts (in block order) that hold it in the table and in the
// queue, found from the object through the number its context keeps, with no hashing. A record
// names its context: a number that another context kept (a copy of a reactor, a context in a node
// used again) fails that check and the object gets a record of its own.
struct Record {
  NodeId ctx = 0;
  uint32_t gen[2] = {0, 0};  // an index's list is good while the index has this generation
  std::vector<uint32_t> starts[2];
};
std::vector<Record> records(1);  // 0: no record

// Entry starts of one block (the table or the queue), kept in the records of their objects.
struct SourceIndex {
  uint32_t which = 0;  // the list of a record this index keeps
  NodeId block = 0;
  uint32_t cells = 0;  // the part of the block indexed: the entry starts below it
  uint64_t stamp = 0;  // bumped where entries leave the table
  uint64_t built = ~uint64_t(0);
  uint32_t gen = 1;    // bumped to empty every record's list at once
};
SourceIndex table_ix{0}, queue_ix{1};

Record* record_of(NodeId ctx) {
  uint32_t id = context::cell(ctx).context_mark();
  return id < records.size() && records[id].ctx == ctx ? &records[id] : nullptr;
}

// The object's list in the index, made empty when it is from an earlier generation.
std::vector<uint32_t>& list_of(SourceIndex& ix, NodeId ctx) {
  Record* r = record_of(ctx);
  if (!r) {
    context::cell(ctx).set_context_mark(static_cast<uint32_t>(records.size()));
    r = &records.emplace_back();
    r->ctx = ctx;
  }
  if (r->gen[ix.which] != ix.gen) {
    r->gen[ix.which] = ix.gen;
    r->starts[ix.which].clear();
  }
  return r->starts[ix.which];
}

// Adds an entry start past the indexed part of the block. Starts at or past it are left from
// before a cut: it is their place now.
void add_start(SourceIndex& ix, NodeId ctx, uint32_t p) {
  std::vector<uint32_t>& v = list_of(ix, ctx);
  while (!v.empty() && v.back() >= p) v.pop_back();
  v.push_back(p);
}

// Both indexes empty give back every record: the marks left on contexts then name records of
// other contexts, or none, and fail the check.
void empty_index(SourceIndex& ix) {
  ix.cells = 0;
  ix.gen++;
  if (table_ix.cells == 0 && queue_ix.cells == 0) records.resize(1);
}

Cell pick(NodeId node, uint32_t i) {
  SeriesBuffer* b = series_buffer(node);
  return i < b->length() ? b->cells_head()[i] : shared_cells.none;
}

// The four values of the entry at `p`; none past the block's tail.
void read_entry(NodeId node, uint32_t p, Cell* e) {
  const SeriesBuffer* b = series_buffer(node);
  if (p + kEntry <= b->length()) {
    std::memcpy(static_cast<void*>(e), b->cells_head() + p, kEntry * sizeof(Cell));
  } else {
    for (uint32_t i = 0; i < kEntry; i++) e[i] = p + i < b->length() ? b->cells_head()[p + i] : shared_cells.none;
  }
}

bool same_object(const Cell& a, const Cell& object) {
  return a.is(TYPE_OBJECT) && a.object_context() == object.object_context();
}

// Brings the index up to the block: afresh when the block is another one, got shorter or lost
// entries; else the entries appended since the last look are added.
[[gnu::noinline]] void update_index(SourceIndex& ix, NodeId block, uint32_t len) {
  if (block != ix.block || ix.built != ix.stamp || len < ix.cells) {
    empty_index(ix);
    ix.block = block;
    ix.built = ix.stamp;
  }
  if (len > ix.cells) {
    const Cell* cells = series_buffer(block)->cells_head();
    for (uint32_t p = ix.cells; p < len; p += kEntry)
      if (cells[p].is(TYPE_OBJECT)) {
        add_start(ix, cells[p].object_context(), p);
      }
    ix.cells = (len + kEntry - 1) / kEntry * kEntry;
  }
}

// The entry starts of `object` in the block, or null; brought up to date first.
const std::vector<uint32_t>* starts_of(SourceIndex& ix, NodeId block, const Cell& object) {
  uint32_t len = block::buffer_length(block);
  if (block != ix.block || ix.built != ix.stamp || len != ix.cells) update_index(ix, block, len);
  const Record* r = record_of(object.object_context());
  return r && r->gen[ix.which] == ix.gen ? &r->starts[ix.which] : nullptr;
}

// The first start of the list at or after `from` that still holds the reactor, or -1.
int64_t first_holding(NodeId table, const std::vector<uint32_t>& v, uint32_t from, const Cell& reactor) {
  const SeriesBuffer* b = series_buffer(table);
  const uint32_t len = b->length();
  for (auto p = std::lower_bound(v.begin(), v.end(), from); p != v.end(); ++p)
    if (*p < len && same_object(b->cells_head()[*p], reactor)) return *p;
  return -1;
}

// The first entry start at or after `from` (stepping by four from it) whose source is the reactor,
// or -1: find/same/skip from that position.
int64_t next_source(NodeId table, uint32_t from, const Cell& reactor) {
  if (from % kEntry != 0) {  // a table not seen from an entry start: no index for that alignment
    uint32_t len = block::buffer_length(table);
    for (uint32_t p = from; p < len; p += kEntry)
      if (same_object(pick(table, p), reactor)) return p;
    return -1;
  }
  const std::vector<uint32_t>* v = starts_of(table_ix, table, reactor);
  return v ? first_holding(table, *v, from, reactor) : -1;
}

// The reactor's entry after the one at `pos`, when no code ran and only the queue (another block)
// changed since next_source found it: its list is as it was.
int64_t next_in_list(NodeId table, uint32_t pos, const Cell& reactor) {
  const Record* r = record_of(reactor.object_context());
  if (pos % kEntry != 0 || table != table_ix.block || !r || r->gen[table_ix.which] != table_ix.gen)
    return next_source(table, pos + kEntry, reactor);
  return first_holding(table, r->starts[table_ix.which], pos + kEntry, reactor);
}

// Whether the queue, from its position, holds an entry of this reactor and reaction.
bool pending(const Cell& queue, const Cell& reactor, const Cell& reaction) {
  NodeId node = queue.node();
  uint32_t len = block::buffer_length(node), from = queue.head_index();
  auto holds = [&](uint32_t p) {
    return p + 2 <= len && same_object(pick(node, p), reactor) && block::same_cells(pick(node, p + 1), reaction);
  };
  // A run's queue is mostly a few entries: a scan costs less than keeping an index of them.
  if (from % kEntry != 0 || len - std::min(len, from) <= kShortQueue) {
    for (uint32_t p = from; p + 2 <= len; p += kEntry)
      if (holds(p)) return true;
    return false;
  }
  const std::vector<uint32_t>* v = starts_of(queue_ix, node, reactor);
  if (!v) return false;
  for (auto p = std::lower_bound(v->begin(), v->end(), from); p != v->end(); ++p)
    if (holds(*p)) return true;
  return false;
}

// Entries leave the queue's tail: the index goes on from the cut. Starts it still lists past the
// cut are stale; the same? check of every hit passes over them. An emptied queue (the end of every
// run) empties the index at once; the records keep their lists' room for the next run.
void cut_queue(NodeId node, uint32_t at) {
  block::truncate_at(node, at);
  if (queue_ix.block != node) return;
  queue_ix.cells = std::min(queue_ix.cells, at - at % kEntry);
  if (queue_ix.cells == 0) empty_index(queue_ix);
}

// Appends an entry to the queue. Its index takes the entry when pending next looks at a long
// queue: most runs keep the queue short and never index it.
void queue_entry(const Cell& queue, const Cell* entry) { block::append_cells(queue, entry, kEntry); }

[[noreturn]] void expect_arg(const char* fn, const Cell& value, const char* arg) {
  Cell name = make_word_cell(symbol::intern(fn), 0), type = datatype_cell(value.type()),
       word = make_word_cell(symbol::intern(arg), 0);
  fire(Err::script_expect_arg, &name, &type, &word);
}

bool same_bits(const Cell& a, const Cell& b) { return std::memcmp(&a, &b, sizeof(Cell)) == 0; }

// Whether the value is the routine of `entry`.
bool is_routine(const Cell* v, RoutineEntry entry) {
  if (!v || !v->is(TYPE_ROUTINE)) return false;
  int32_t index = block_head(v->fn_more())[MORE_ENTRY].int_value();
  return index >= 0 && static_cast<uint32_t>(index) < routine_registry.count &&
         routine_registry.entries[index] == entry;
}

// Where a value lives in a context off the stack: its values series and index. Good while no node
// is freed: such a context keeps its values series, and its words their places.
struct Place {
  NodeId values = 0;
  uint32_t at = 0;
  const Cell& value() const { return block_head(values)[at]; }
};

// The place of the value of a word (or get-word) bound to a context off the stack; else none.
Place place_of(const Cell& word) {
  if (!word.is(TYPE_WORD) && !word.is(TYPE_GET_WORD)) return {};
  const Cell* v = interp::peek_word_value(word);
  NodeId ctx = word.word_context();
  if (!v || !ctx || context::on_stack(ctx) || context::word_index(word) < 0) return {};
  Place p{context::cell(ctx).context_values(), word.word_index()};
  return &p.value() == v ? p : Place{};
}

// A road's function as met last: its value, its body, the body's write stamp, the routine its first
// word had and the places of its words' values. Each change asks for the same roads: while no node
// was freed and the function, its body and the routine read the same, the places stand and the
// body's shape is not checked again.
struct Road {
  static constexpr uint32_t kWords = 8;
  uint64_t frees = ~uint64_t(0);
  Cell fn{};
  Cell body{};
  uint32_t stamp = 0;
  Cell routine{};
  Place places[kWords];
};

uint32_t body_stamp(const Cell& body) { return series_buffer(body.node())->stamp; }

// Whether `fn` is a function whose body is `length` values starting with a word whose value is the
// routine `entry`, the words at the positions of `needed` (a bit a position) having places: one of
// this file's roads, called as the library wrote it. `road` then holds the places.
bool road_ready(const Cell& fn, RoutineEntry entry, uint32_t length, uint32_t needed, Road& road) {
  if (road.frees == node_frees && same_bits(fn, road.fn)) {
    const Cell& body = block_head(fn.fn_more())[MORE_BODY];
    if (same_bits(body, road.body) && body_stamp(body) == road.stamp &&
        same_bits(road.places[0].value(), road.routine))
      return true;
  }
  road.frees = ~uint64_t(0);
  if (!fn.is(TYPE_FUNCTION)) return false;
  const Cell body = block_head(fn.fn_more())[MORE_BODY];
  if (!body.is(TYPE_BLOCK) || block::length(body) != length) return false;
  const Cell* cells = block::cell_at_index(body, body.head_index());
  if (!cells[0].is(TYPE_WORD)) return false;
  for (uint32_t i = 0; i < length; i++) {
    road.places[i] = place_of(cells[i]);
    if (((needed | 1u) >> i & 1u) && !road.places[i].values) return false;
  }
  if (!is_routine(&road.places[0].value(), entry)) return false;
  road.fn = fn;
  road.body = body;
  road.stamp = body_stamp(body);
  road.routine = road.places[0].value();
  road.frees = node_frees;
  return true;
}

// The number of objects of a linked block [function object ...], copied with the function to
// `linked`, when evaluating the block is exactly one call of its function with them: as many
// objects as arguments before the first refinement, each argument taking an object! as it is; else
// 0. A traced run evaluates the block, so the trace sees what it ran.
constexpr uint32_t kLinkedMost = 8;
uint32_t linked_call(const Cell& code, Cell* linked) {
  if (tracing()) return 0;
  uint32_t len = block::buffer_length(code.node()), head = code.head_index();
  if (head >= len || len - head < 2 || len - head - 1 > kLinkedMost) return 0;
  const uint32_t n = len - head - 1;
  const Cell* cells = block::cell_at_index(code, head);
  for (uint32_t i = 0; i <= n; i++) linked[i] = cells[i];  // the argument cache may be made below
  if (!linked[0].is(TYPE_FUNCTION)) return 0;
  for (uint32_t i = 1; i <= n; i++)
    if (!linked[i].is(TYPE_OBJECT)) return 0;
  NodeId cache = interp::arg_cache(linked[0]);
  const Cell* entries = block_head(cache);
  const uint32_t count = series_length(cache);
  uint32_t args = 0;
  for (uint32_t i = 0; i < count; i++) {
    const Cell& e = entries[i];
    if (!e.is(TYPE_TYPESET)) break;  // a refinement or the locals
    i++;
    if (e.fetch_kind() == FETCH_RETURN) continue;
    if (args == n || !typeset_has(e, TYPE_OBJECT)) return 0;
    args++;
  }
  return args == n ? n : 0;
}

// eval/safe: the code under a try/all frame; an error is handed to `trapped` (which prints it
// with the code) and gives none. `held` holds the code and `trapped` on the stack, and gets the
// result in its cell 3.
void eval_safe(Cell* held) {
  stack::Mark m = stack::mark();
  uint32_t frame = stack::depth();
  static const uint32_t try_symbol = symbol::intern("try");
  stack::push_try_all_frame(make_word_cell(try_symbol, 0));
  Cell linked[1 + kLinkedMost];
  uint32_t n = linked_call(held[0], linked);
  uint32_t st;
  try {
    st = n ? interp::call(linked[0], shared_cells.none, interp::Fill::arguments, linked + 1, n, held[3])
           : interp::eval_block(held[0], true);
  } catch (const Unwind& u) {
    if (u.code != EXIT_ERROR || !stack::exit_stops_at(frame)) throw;
    st = u.code;
  }
  if (st == EXIT_ERROR && stack::exit_stops_at(frame)) {
    Cell error = pending_exit().value;
    clear_pending_exit();
    stack::restore(m);
    held[3] = error;  // rooted while `trapped` is called
    static const uint32_t name = symbol::intern("trapped");
    Cell values[2] = {error, held[0]};
    held[3] = interp::call_or_raise(held[1], make_word_cell(name, 0), interp::Fill::arguments, values, 2);
    return;
  }
  if (st) stack::raise_status(st);
  if (!n) held[3] = *stack::base();
  stack::restore(m);
}

// eval-reaction's work: with `mark` the pair enters the queue as running; the reaction (or, for a
// function, the linked block that calls it) runs as eval/safe runs it; a set-word target gets the
// result.
Cell eval_reaction(const Cell& queue, const Cell& reactor, const Cell& reaction, const Cell& target,
                   bool mark, const Cell& trapped) {
  if (!reactor.is(TYPE_OBJECT)) expect_arg("eval-reaction", reactor, "reactor");
  if (!reaction.is(TYPE_BLOCK) && !reaction.is(TYPE_FUNCTION)) expect_arg("eval-reaction", reaction, "reaction");
  if (mark) {
    Cell entry[4] = {reactor, reaction, target, make_logic(true)};
    queue_entry(queue, entry);
  }
  const Cell& code = target.is(TYPE_SET_WORD) || reaction.is(TYPE_BLOCK) ? reaction : target;
  if (!code.is(TYPE_BLOCK)) expect_arg("eval", code, "code");
  Cell* held = stack::top();
  stack::push_value(code);
  stack::push_value(trapped);
  stack::push_value(target);
  stack::push_value(shared_cells.none);
  eval_safe(held);
  if (held[2].is(TYPE_SET_WORD)) context::set_word_value(held[2], held[3]);
  Cell result = held[3];
  stack_state.top = held;
  return result;
}

// The cells check's walk works with, kept on the argument stack.
enum Walk : uint32_t { W_RELATIONS, W_QUEUE, W_REACTOR, W_ONLY, W_FIELD, W_HANDLER, W_MUTED, W_COUNT };

// eval-reaction reactor reaction target, with /mark when `mark`: done here when the handler is
// the library's eval-reaction, else called.
void run_reaction(const Cell* w, const Cell& reactor, const Cell& reaction, const Cell& target, bool mark) {
  // eval-reaction's body: run-reaction queue reactor :reaction :target mark :trapped
  static Road road;
  if (road_ready(w[W_HANDLER], &react_eval, 7, 1u << 6, road)) {
    const Cell trapped = road.places[6].value();
    if (trapped.is(TYPE_FUNCTION)) {
      eval_reaction(w[W_QUEUE], reactor, reaction, target, mark, trapped);
      return;
    }
  }
  if (!reactor.is(TYPE_OBJECT)) expect_arg("eval-reaction", reactor, "reactor");
  if (!reaction.is(TYPE_BLOCK) && !reaction.is(TYPE_FUNCTION)) expect_arg("eval-reaction", reaction, "reaction");
  static const uint32_t name = symbol::intern("eval-reaction");
  // The fourth slot is the /mark refinement's flag.
  Cell slots[4] = {reactor, reaction, target, make_logic(mark)};
  interp::call_or_raise(w[W_HANDLER], make_word_cell(name, 0), interp::Fill::slots, slots, 4);
}

// Runs what the first reaction set off, newest first, until the queue is back at its head.
void drain(const Cell* w) {
  const Cell& queue = w[W_QUEUE];
  NodeId node = queue.node();
  uint32_t q = block::buffer_length(node);
  while (q != 0) {
    uint32_t mark = q;
    q = q >= kEntry ? q - kEntry : 0;
    Cell e[kEntry];
    read_entry(node, q, e);
    if (is_true(e[3])) {
      cut_queue(node, q);
      continue;
    }
    run_reaction(w, e[0], e[1], e[2], false);
    uint32_t len = block::buffer_length(node);
    if (mark >= len) {
      cut_queue(node, q);
    } else {
      block::cell_edit_at_index(queue, q + 3)[0] = make_logic(true);
      q = len;
    }
  }
}

// Where the search goes on after the entry that ran: after it when it still stands where it was,
// else after its first place in the table, else (it is gone) at the entry start at or before `pos`,
// where the next entry has moved.
uint32_t after_entry(NodeId table, uint32_t pos, const Cell* entry, uint32_t k) {
  uint32_t len = block::buffer_length(table);
  auto matches_at = [&](uint32_t p) {
    if (p + k > len) return false;
    for (uint32_t i = 0; i < k; i++)
      if (!block::same_cells(pick(table, p + i), entry[i])) return false;
    return true;
  };
  if (matches_at(pos)) return pos + kEntry;
  for (uint32_t p = 0; p + k <= len; p += kEntry)
    if (matches_at(p)) return p + kEntry;
  return pos - pos % kEntry;
}

// Whether the changed field equals (=) an entry's field: words of one symbol are, without the
// compare action's dispatch.
bool same_field(const Cell& changed, const Cell& field) {
  TypeId a = changed.type(), b = field.type();
  if (word::is_any_word(a) && word::is_any_word(b) && a != TYPE_ISSUE && b != TYPE_ISSUE &&
      changed.word_symbol() == field.word_symbol())
    return true;
  return actions::compare(changed, field, COMP_EQUAL);
}

// check's walk over the relations of the reactor (with `only`, those of the field), queueing or
// running them; nothing while muted (no-react bodies running) or when the table stands at its tail.
void walk(const Cell* w) {
  if (w[W_MUTED].int_value() > 0 || block::at_tail(w[W_RELATIONS])) return;
  const Cell& relations = w[W_RELATIONS];
  const Cell& queue = w[W_QUEUE];
  const Cell& reactor = w[W_REACTOR];
  bool only = is_true(w[W_ONLY]);
  const Cell& handler = w[W_HANDLER];
  if (!handler.is(TYPE_FUNCTION) || context::word_count(handler.fn_context()) != 4)
    fire(Err::script_invalid_arg, &handler);
  NodeId table = relations.node();
  uint32_t pos = relations.head_index();
  int64_t found = next_source(table, pos, reactor);
  while (found >= 0) {
    pos = static_cast<uint32_t>(found);
    Cell e[kEntry];
    read_entry(table, pos, e);
    bool idle = block::at_tail(queue);
    bool skip = (only && !same_field(w[W_FIELD], e[1])) || (!idle && pending(queue, reactor, e[2]));
    if (skip || !idle) {
      if (!skip) {
        Cell queued[4] = {reactor, e[2], e[3], make_logic(false)};
        bool same_block = queue.node() == table;
        queue_entry(queue, queued);
        if (same_block) {
          found = next_source(table, pos + kEntry, reactor);
          continue;
        }
      }
      // No code ran and the table did not change: the reactor's next entry is the next start of
      // its list that still holds it.
      found = next_in_list(table, pos, reactor);
      continue;
    }
    // The outermost change: run, then drain what the run set off.
    Cell* top = stack::top();
    uint32_t k = std::min(kEntry, block::buffer_length(table) - pos);
    Cell* entry = top;
    for (uint32_t i = 0; i < k; i++) stack::push_value(e[i]);
    run_reaction(w, reactor, e[2], e[3], true);
    drain(w);
    cut_queue(queue.node(), queue.head_index());
    pos = after_entry(table, pos, entry, k);
    stack_state.top = top;
    found = next_source(table, pos, reactor);
  }
}

}  // namespace

// react-check relations queue reactor only field handler muted: check's walk.
const Cell* react_check(Cell* args, uint32_t) {
  walk(args);
  return &shared_cells.none;
}

namespace {

// check/only reactor field without calling check, when the library's own check stands in
// system/reactivity and no trace is asked for; false (nothing done) when the handler must run its
// Zem definition.
bool field_walk(const Cell& reactor, const Cell& changed) {
  // Where system, system/reactivity, its debug? and its check live, and what system and
  // system/reactivity were when found: good while no node is freed and they read the same.
  struct Reactivity {
    uint64_t frees = ~uint64_t(0);
    Cell system{}, reactivity{};
    Place system_at, reactivity_at, debug_at, check_at;
  };
  static Reactivity r;
  if (r.frees != node_frees || !same_bits(r.system_at.value(), r.system) ||
      !same_bits(r.reactivity_at.value(), r.reactivity)) {
    static const uint32_t system = symbol::intern("system"), reactivity = symbol::intern("reactivity"),
                          debug = symbol::intern("debug?"), check = symbol::intern("check");
    r.frees = ~uint64_t(0);
    auto field = [](const Cell& object, uint32_t sym, Place& at) {
      if (!object.is(TYPE_OBJECT)) return false;
      int32_t i = object::field_index(object, sym);
      if (i < 0) return false;
      at = {context::cell(object.object_context()).context_values(), static_cast<uint32_t>(i)};
      return true;
    };
    NodeId global = context::global();
    const Cell* v = context::symbol_value_cell(system, global);
    if (!v || context::on_stack(global)) return false;
    r.system_at = {context::cell(global).context_values(), static_cast<uint32_t>(v - context::values(global))};
    r.system = r.system_at.value();
    if (!field(r.system, reactivity, r.reactivity_at)) return false;
    r.reactivity = r.reactivity_at.value();
    if (!field(r.reactivity, debug, r.debug_at) || !field(r.reactivity, check, r.check_at)) return false;
    r.frees = node_frees;
  }
  if (is_true(r.debug_at.value())) return false;
  // check's body: walk-relations relations queue reactor only :field :eval-reaction muted
  static Road road;
  if (!road_ready(r.check_at.value(), &react_check, 8, 1u << 1 | 1u << 2 | 1u << 6 | 1u << 7, road)) return false;
  Cell* w = stack::top();
  stack::push_value(road.places[1].value());
  stack::push_value(road.places[2].value());
  stack::push_value(reactor);
  stack::push_value(shared_cells.true_value);
  stack::push_value(changed);
  stack::push_value(road.places[6].value());
  stack::push_value(road.places[7].value());
  if (!w[W_RELATIONS].is(TYPE_BLOCK) || !w[W_QUEUE].is(TYPE_BLOCK) || !w[W_MUTED].is(TYPE_INTEGER)) {
    stack_state.top = w;
    return false;
  }
  walk(w);
  stack_state.top = w;
  return true;
}

// The word's value when it is a word that has one, else null.
const Cell* value_of(const Cell& word) {
  return word.is(TYPE_WORD) ? interp::peek_word_value(word) : nullptr;
}

// Whether `fn` is reactor!'s change handler as the library wrote it, `unless changed self word
// [...]`, with `unless` and `changed` still the native and routine it was written with; answers
// the object `self` stands for.
const Cell* reactor_handler_self(const Cell& fn) {
  if (!fn.is(TYPE_FUNCTION)) return nullptr;
  const Cell body = block_head(fn.fn_more())[MORE_BODY];
  if (!body.is(TYPE_BLOCK) || block::length(body) != 5) return nullptr;
  const Cell* cells = block::cell_at_index(body, body.head_index());
  // Every reactor's handler is its own copy, with the same words: `unless` and `changed` are
  // checked again only when they are other words or their values changed.
  struct Words {
    uint64_t frees = ~uint64_t(0);
    Cell unless_word{}, changed_word{}, unless{}, changed{};
    Place unless_at, changed_at;
  };
  static Words m;
  if (m.frees != node_frees || !same_bits(cells[0], m.unless_word) || !same_bits(cells[1], m.changed_word) ||
      !same_bits(m.unless_at.value(), m.unless) || !same_bits(m.changed_at.value(), m.changed)) {
    m.frees = ~uint64_t(0);
    const Cell* unless = value_of(cells[0]);
    if (!unless || !unless->is(TYPE_NATIVE) || unless->fn_entry() + 1 != NATIVE_unless) return nullptr;
    if (!is_routine(value_of(cells[1]), &react_field)) return nullptr;
    m.unless_at = place_of(cells[0]);
    m.changed_at = place_of(cells[1]);
    if (m.unless_at.values && m.changed_at.values) {
      m = Words{node_frees, cells[0], cells[1], m.unless_at.value(), m.changed_at.value(), m.unless_at, m.changed_at};
    }
  }
  // `word`: the handler's first argument
  if (!cells[3].is(TYPE_WORD) || cells[3].word_context() != fn.fn_context() || cells[3].word_index() != 0 ||
      !cells[4].is(TYPE_BLOCK))
    return nullptr;
  // `self`: bound to the object's context with no slot, it stands for the context's owner
  static const uint32_t self_symbol = symbol::intern("self");
  const Cell& self = cells[2];
  if (!self.is(TYPE_WORD) || self.word_symbol() != self_symbol || self.word_context() == 0 ||
      context::word_index(self) >= 0)
    return nullptr;
  const Cell* owner = &context::owner(self.word_context());
  return owner->is(TYPE_OBJECT) ? owner : nullptr;
}

}  // namespace

// react-field reactor field: check/only reactor field done here (see field_walk); false when the
// change handler must run its own definition.
const Cell* react_field(Cell* args, uint32_t) {
  return field_walk(args[0], args[1]) ? &shared_cells.true_value : &shared_cells.false_value;
}

// A change handler called from C++: reactor!'s own does its work here without a call, unless a
// trace runs (it sees the call) or the walk has to run the handler's Zem definition.
void run_handler(const Cell& fn, const Cell& name, const Cell* args, uint32_t count, uint32_t locals) {
  if (count == 3 && !tracing()) {
    if (const Cell* self = reactor_handler_self(fn)) {
      Cell reactor = *self;
      if (field_walk(reactor, args[0])) return;
    }
  }
  interp::run_handler(fn, name, args, count, locals);
}

// react-eval queue reactor reaction target mark trapped: eval-reaction's work.
const Cell* react_eval(Cell* args, uint32_t) {
  args[0] = eval_reaction(args[0], args[1], args[2], args[3], is_true(args[4]), args[5]);
  return &args[0];
}

// react-changed: the library removed entries from the table; the index is built afresh.
const Cell* react_changed(Cell*, uint32_t) {
  table_ix.stamp++;
  return &shared_cells.none;
}

}  // namespace zem::library
