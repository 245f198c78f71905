// The interpreter: blocks evaluated expression by expression over the argument and call stacks.
//
// Every entry answers an exit status: EXIT_NONE when the code ended normally, else the code of a
// break, continue, return or exit in progress (the stacks already cut back to the frame that stops
// it, the payload in the pending-exit record; see datatypes/stack.h). Errors and throws arrive as
// the exception `Unwind`.
//
// A position in a block is (node, index): the interpreter never keeps a cell address across
// anything that can reach a safe point.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "datatypes/context.h"
#include "datatypes/function.h"
#include "datatypes/stack.h"
#include "runtime/cell.h"
#include "runtime/memory.h"

namespace zem {

// Fetch kinds of argument entries (Cell::fetch_kind of the argument cache's typesets).
enum FetchKind : uint32_t { FETCH_EVAL = 0, FETCH_GET = 1, FETCH_LIT = 2, FETCH_RETURN = 3 };

// The blocks being evaluated, innermost last, each with the call-stack depth at its entry: the
// frames from that depth up to the next block's were called by its code. Every block the
// interpreter enters passes here, so a push is a compare and two stores; growth is out of line.
class BlockStack {
 public:
  BlockStack() = default;
  BlockStack(const BlockStack&) = delete;
  BlockStack& operator=(const BlockStack&) = delete;
  ~BlockStack() {
    delete[] cells_;
    delete[] tops_;
  }
  void push_back(const Cell& block) {
    if (size_ == capacity_) grow();
    cells_[size_] = block;
    tops_[size_] = stack_state.call_top;
    ++size_;
  }
  void pop_back() { --size_; }
  void resize(size_t n) {  // only ever shrinks
    size_ = n;
  }
  void clear() { size_ = 0; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  Cell& back() { return cells_[size_ - 1]; }
  const Cell& back() const { return cells_[size_ - 1]; }
  Cell& operator[](size_t i) { return cells_[i]; }
  const Cell& operator[](size_t i) const { return cells_[i]; }
  const Cell* begin() const { return cells_; }
  const Cell* end() const { return cells_ + size_; }
  uint32_t depth_at(size_t i) const { return static_cast<uint32_t>(tops_[i] - stack_state.call_bottom); }

 private:
  void grow();
  Cell* cells_ = nullptr;
  const CallFrame** tops_ = nullptr;  // the call stack never moves: its top at each entry
  size_t size_ = 0;
  size_t capacity_ = 0;
};

struct InterpState {
  // The blocks being evaluated: errors read the position of the expression from them (a block's
  // index is kept at the expression being evaluated). Rooted.
  BlockStack blocks;
  // The paths being evaluated: the code that held one may drop it while its parens or the
  // arguments of a function it names are evaluated. Rooted.
  std::vector<Cell> paths;
  // Called values that no stack cell holds (an operator's function: its left operand takes the
  // holder's place). Rooted.
  std::vector<Cell> held;
};
extern InterpState interp_state;

namespace interp {

void init();
// What objects ask of the interpreter (the wiring table's `eval_object_block` and `run_handler`).
void eval_object_block(const Cell& block);
void run_handler(const Cell& fn, const Cell& name, const Cell* args, uint32_t count, uint32_t locals);
// Symbols the interpreter compares with: #system, #system-global, the set-path frame's name,
// /local and return:.
void set_fixed_symbols(uint32_t system, uint32_t system_global, uint32_t set_path,
                       uint32_t local, uint32_t return_word);

inline bool word_kind(TypeId t) { return t >= TYPE_WORD && t <= TYPE_ISSUE; }
inline bool any_function(TypeId t) {
  return t == TYPE_NATIVE || t == TYPE_ACTION || t == TYPE_FUNCTION || t == TYPE_ROUTINE;
}

// The values of the context whose words were read last, when they live in a series: reading a word
// of that context again costs no walk through the node table while no buffer has moved.
struct ValuesCache {
  NodeId context = 0;
  uint32_t length = 0;  // zeroed by the memory manager when buffers move (the cache is empty)
  bool object = false;  // an object's fields: set through change notification
  Cell* values = nullptr;
};
extern ValuesCache values_cache;
// The global context's values as flat code reads them: first, before the caches the other
// contexts' reads refill.
extern ValuesCache flat_globals;
// A global word's value cell through `flat_globals`; null when the cache does not hold it.
[[gnu::always_inline]] inline Cell* global_slot(const Cell& w) {
  const ValuesCache& g = flat_globals;
  if (w.word_context() == g.context && w.word_index() < g.length) [[likely]]
    return g.values + w.word_index();
  return nullptr;
}
// The context the values cache held before, when it was not an object's: code that reads an
// object's fields and the global words in turn (a method's body) finds both without a refill.
extern ValuesCache values_before;

// The running call of the function whose body ran last: its context and where its values are on
// the argument stack. Kept by the interpreter wherever a function context's values change.
struct CallValues {
  NodeId context = 0;
  uint32_t count = 0;
  Cell* values = nullptr;
};
extern CallValues call_values;

// The cached value cell of a word, or null.
[[gnu::always_inline]] inline Cell* cached_word_value(const Cell& word) {
  const CallValues& c = call_values;
  if (word.word_context() == c.context && word.word_index() < c.count)
    return c.values + word.word_index();
  const ValuesCache& v = values_cache;
  if (word.word_context() == v.context && word.word_index() < v.length)
    return v.values + word.word_index();
  const ValuesCache& w = values_before;
  if (word.word_context() == w.context && word.word_index() < w.length) [[likely]]
    return w.values + word.word_index();
  return nullptr;
}

// The value cell of a word bound to a context whose values are in a series (index checked), and
// remembers that context; null when the word needs the general read.
inline Cell* series_word_value(const Cell& word) {
  if (!word.word_resolved() || !word.word_context()) return nullptr;
  const Cell& ctx = *block_head(word.word_context());
  if (ctx.has_flag(kContextOnStack)) return nullptr;
  SeriesBuffer* b = series_buffer(ctx.context_values());
  uint32_t length = b->used() / sizeof(Cell);
  if (word.word_index() >= length) return nullptr;
  Cell* values = record_cells(ctx.context_values());
  if (!values_cache.object) values_before = values_cache;
  values_cache = ValuesCache{word.word_context(), length, ctx.context_kind() == CONTEXT_OBJECT, values};
  return values + word.word_index();
}

// The value cell of a bound word (reads the context directly when the word is resolved).
[[gnu::always_inline]] inline Cell* word_value(const Cell& word) {
  if (Cell* v = cached_word_value(word)) return v;
  if (word.word_resolved() && word.word_context()) {
    const Cell& ctx = *block_head(word.word_context());
    if (!ctx.has_flag(kContextOnStack)) {
      if (Cell* v = series_word_value(word)) return v;
      return record_cells(ctx.context_values()) + word.word_index();
    }
    if (ctx.context_values()) return stack::values_of_ref(ctx.context_values()) + word.word_index();
  }
  return context::word_value_cell(word);
}

// The value of a word when it can be read without raising, else null. A fresh global word (made
// by the lexer) is first given the slot its name has, so loaded code sees its operators and
// functions as bound code does; the word is always a cell of a block or of the stack.
[[gnu::always_inline]] inline const Cell* peek_word_value(const Cell& word) {
  if (const Cell* v = cached_word_value(word)) return v;
  if (!word.word_resolved() && !context::resolve_fresh_word(const_cast<Cell&>(word))) return nullptr;
  if (!word.word_context()) return nullptr;
  const Cell& ctx = *block_head(word.word_context());
  if (!ctx.has_flag(kContextOnStack)) return series_word_value(word);
  return ctx.context_values() ? stack::values_of_ref(ctx.context_values()) + word.word_index()
                              : nullptr;
}

// The value kinds that evaluate to something other than themselves.
constexpr std::array<bool, 256> kActiveTypes = [] {
  std::array<bool, 256> t{};
  for (TypeId id : {TYPE_PAREN, TYPE_WORD, TYPE_SET_WORD, TYPE_GET_WORD, TYPE_LIT_WORD,
                    TYPE_ISSUE, TYPE_PATH, TYPE_LIT_PATH, TYPE_SET_PATH, TYPE_GET_PATH, TYPE_OP,
                    TYPE_NATIVE, TYPE_ACTION, TYPE_FUNCTION, TYPE_ROUTINE})
    t[id] = true;
  return t;
}();

// Where a path's value was read without a path step: field `index` of the object context
// `context`, or (context 0) a cell of a block. `rest`, when not 0, is the index in the path's series
// of the element after a field that holds a function before the path's end: the path calls that
// function with the elements from there on as its refinements (kPathSite: a call site, below).
struct PathSlot {
  NodeId context = 0;
  uint32_t index = 0;
  uint32_t rest = 0;
};
// The cell a path selects when each element after its head word is a word naming a field of the
// object before it or an integer picking a cell of the block before it (the shared none for a last
// pick past either end), a field of a date its head word holds (a cell of its own, read before
// the next path), or the function a field holds before the end (`rest`); null where the
// path walk must run, and always while tracing. Valid as a word's value cell is: until the next
// safe point.
const Cell* path_cell(const Cell& path, PathSlot& slot);
// A PathSlot's `rest` for a path that calls the function its head word names, by the plan its
// call site recorded at the last call (`site_function` answers it).
constexpr uint32_t kPathSite = 0xFFFFFFFF;
// The value cell of the function a path's head word names when the path is a call site whose
// record still holds (the path unchanged, the word holding the same function), else null.
const Cell* site_function(const Cell& path);
// The path node of each call site's record (0: none), by the hash of the node: the one look most
// paths take.
constexpr uint32_t kCallSites = 256;
extern std::array<NodeId, kCallSites> call_site_paths;
inline uint32_t call_site_slot(NodeId path) { return (path * 0x9E3779B1u) >> 24; }
[[gnu::always_inline]] inline bool maybe_call_site(const Cell& path) {
  return call_site_paths[call_site_slot(path.node())] == path.node();
}
// Sets through such a path the field of an object that has no change handlers or the cell of a
// block that has no owner, picked within its length; false, with nothing done, where the path walk
// must run (an unset value included).
bool path_assign(const Cell& path, const Cell& value);
// A set-path whose holder is told of its changes, resolved once: for an object's field named by a
// word, the object and where the set goes; else (a block that has an owner, another element) the
// path walk sets it.
struct ToldSet {
  Cell holder{};
  uint32_t index = 0;
  uint32_t symbol = 0;
  bool field = false;
};
// Whether path_assign refuses the path only because its holder is told of its changes (an object
// with change handlers, a block that has an owner): the path walk's set then runs nothing else
// that can raise before the set. `told` then says how the set goes.
bool path_told(const Cell& path, ToldSet& told);
// Sets the field of a `told.field` set as the path walk's object step sets it (the handler called).
void set_told_field(const ToldSet& told, const Cell& value);

// What the next term of a block is, read without running anything.
enum class Term : uint8_t {
  value,  // its value needs no call: a value that evaluates to itself, or a word whose value is
          // neither unset, an operator nor a function
  call,   // a word whose value is a function
  other,  // anything else: the full evaluation of an expression
};

// What a word whose value is of each type is as a term: one load instead of a run of compares.
constexpr std::array<Term, 256> kWordTerms = [] {
  std::array<Term, 256> t{};
  t.fill(Term::value);
  for (TypeId id : {TYPE_NATIVE, TYPE_ACTION, TYPE_FUNCTION, TYPE_ROUTINE}) t[id] = Term::call;
  for (TypeId id : {TYPE_UNSET, TYPE_OP}) t[id] = Term::other;
  return t;
}();

// The one classification of a term; `value` is set for Term::value (the result) and Term::call
// (the function). A path that reads a field or a block's cell is a value as a word is; one that
// calls a function a field holds is a call only for a caller that takes the field's `slot`.
[[gnu::always_inline]] inline Term classify(const Cell& v, const Cell*& value,
                                            PathSlot* slot = nullptr) {
  TypeId t = v.type();
  if (t == TYPE_WORD) {
    const Cell* w = peek_word_value(v);
    if (!w) return Term::other;
    value = w;
    return kWordTerms[w->type()];
  }
  value = &v;
  if (!kActiveTypes[t]) return Term::value;
  if (t != TYPE_PATH) return Term::other;
  if (maybe_call_site(v)) {
    // A path that called from its site is most likely to call again: a caller that cannot take
    // the call answers it the general road without the site's checks.
    if (!slot) return Term::other;
    if (const Cell* fn = site_function(v)) {
      value = fn;
      *slot = PathSlot{0, 0, kPathSite};
      return Term::call;
    }
  }
  PathSlot s;
  const Cell* p = path_cell(v, s);
  if (!p) return Term::other;
  Term term = kWordTerms[p->type()];
  if (term == Term::call && (!slot || !s.context)) return Term::other;
  value = p;
  if (slot) *slot = s;
  return term;
}

// The value of a term that needs no call, or null.
[[gnu::always_inline]] inline const Cell* plain_term(const Cell& v) {
  const Cell* value;
  return classify(v, value) == Term::value ? value : nullptr;
}

// Sets a word; an unset! value raises `need-value` with the word.
void set_word(const Cell& word, const Cell& value);

// Where an evaluation leaves its result: in slot 0 of the current frame (the frame's result), or
// pushed as the frame's newest cell (an argument being collected).
enum class Dest : uint8_t { result, push };

// Evaluates the block from its index to its tail in a frame of its own: the result goes to the
// caller's slot 0 (keep) or becomes the caller's newest cell.
uint32_t eval_block(const Cell& block, bool keep);
// Evaluates a loop's body (or a loop's condition) from its index to its tail in the current frame,
// the loop's: what was pushed on it goes, and the result is its slot 0, where eval_block(body, true)
// would leave it. The body gets no frame of its own, so a loop turn costs no push and pop.
// The loop keeps its LoopBody across its turns: once the block is found not to decode, a turn
// goes to the walk with no look-up; while its flat code stands, a turn runs it with no look-up.
struct LoopBody;
void release_loop_body(LoopBody& body);
struct LoopBody {
  Cell block;
  bool walk = false;
  void* form = nullptr;  // the flat code held for the next turns
  ~LoopBody() {
    if (form) release_loop_body(*this);
  }
};
// A loop's step between two turns (advance, set its words, decide), asked by the body's flat code
// when a turn runs to its end, so that the next turn runs on in the same run of that code. Asked
// there (`step`), it does only what can neither raise nor run code, and declines otherwise (nothing
// done): the loop then takes its step itself once the turn has returned.
enum class TurnStep : uint8_t { again, stop, declined };
struct LoopTurns {
  TurnStep (*step)(void* loop);
  void* loop;
  // What `step` answered when the flat code returned after asking it: `stop`, or `again` when the
  // body's form no longer stands (the next turn goes by run_loop_body); declined when not asked.
  TurnStep taken = TurnStep::declined;
  // `while`'s condition: decoded after the body where it can be, and run there at a turn's end
  // (`in_tail` while it runs, so that an exit leaving it is told from the body's).
  const Cell* tail = nullptr;
  bool in_tail = false;
};
uint32_t run_loop_body(LoopBody& body, LoopTurns* turns = nullptr);
// Sets a global word through `flat_globals`; false, nothing done, when the cache does not hold it.
[[gnu::always_inline]] inline bool assign_cached_global(const Cell& w, const Cell& value) {
  Cell* v = global_slot(w);
  if (!v) [[unlikely]]
    return false;
  context::note_global_write(flat_globals.context, *v, value);
  *v = value;
  return true;
}
bool assign_quietly_rest(const Cell& word, const Cell& value);
Cell* bound_slot_rest(const Cell& word);
// Sets a word when that is a plain store (no change handler to notify); false, nothing done, else.
// A global word's is a store in line: the loops' steps set their words so at every turn.
[[gnu::always_inline]] inline bool assign_quietly(const Cell& word, const Cell& value) {
  return assign_cached_global(word, value) || assign_quietly_rest(word, value);
}
// The value cell of a bound word, read through the caches flat code reads; null when the word
// needs more (not bound, a context without values).
[[gnu::always_inline]] inline Cell* bound_slot(const Cell& word) {
  Cell* v = global_slot(word);
  return v ? v : bound_slot_rest(word);
}
// Evaluates one expression at `index`, in a frame of its own when its result goes to slot 0;
// `index` moves past it.
uint32_t eval_next(const Cell& block, uint32_t& index, Dest dest);
// The value of the expression at `index` when it needs no call: a plain term, perhaps joined to
// another by a quick operator, no operator after it; `index` moves past it. False, with only the
// expression's safe point run, when it needs more, and always in the traced loop.
bool read_plain(const Cell& block, uint32_t& index, Cell& value);
// `left op right` written over `left` when the op! `op` is one of the quick operators of numbers
// and these operands need no call, as the interpreter answers them; false, `left` untouched, when
// its function must be called. Nothing is allocated and nothing runs.
bool quick_infix(const Cell& op, Cell& left, const Cell& right);
// The rest of a `case` from the condition at `index`, in its anonymous frame above its own (whose
// slot 0 then holds the result); `all` runs every block whose condition is true.
uint32_t case_from(const Cell& cases, uint32_t index, bool all, int32_t check);
// `all`'s or `any`'s run over `block` from the value at `index`, in its frame: the result in slot 0.
uint32_t any_all_from(const Cell& block, uint32_t index, bool is_any);
// The index in `cases` of the block `switch` runs for `value` (the first block after the first cell
// equal to it), or kNoCase. Reads the cells where they stand: no code runs.
constexpr uint32_t kNoCase = ~0u;
uint32_t switch_find(const Cell& cases, const Cell& value);
// The expression at the block's index; the block's index moves past it. At the tail the result is
// unset and the index stays.
uint32_t eval_next_index(Cell& block);

// The cursor of an evaluation: the block's node, the index of the next value and the end.
struct Cursor {
  NodeId node;
  uint32_t index;
  uint32_t end;
};

// Calls a function value with arguments taken from the cursor (c may be null: no arguments
// there). `name` names the frame (null: <anon>); `path` gives refinements (elements from
// `path_index` on).
struct CallInfo {
  const Cell* name = nullptr;
  const Cell* path = nullptr;
  uint32_t path_index = 0;
  bool infix = false;
};
uint32_t call_function(const Cell& fn, Cursor* c, Dest dest, const CallInfo& info);

// Where a path evaluation given a resume record stopped: before the paren element at `element`,
// with the value reached so far held in a series, in an object's context or on the stack.
struct PathResume {
  enum class Holder : uint8_t {
    none,     // nothing stopped: the next call starts the path
    stack,    // the stop left the value as its result (where the destination puts it)
    series,   // cell `slot` of the series `node`
    context,  // value `slot` of the context `node`
  };
  Holder holder = Holder::none;
  NodeId node = 0;
  uint32_t slot = 0;     // stack: the cell's index from the stack's bottom
  uint32_t element = 0;  // index in the path's series of the paren element to go on at
};

// What a path evaluation does: call a function met on it (with the elements after it as its
// refinements and its arguments from the cursor), only read (functions are not called), or
// assign through it.
enum class PathMode : uint8_t { call, get, set };

// Evaluates a path; `set_value` is what a set assigns. With a resume record the evaluation stops
// before each paren element (answering EXIT_NONE with the record filled in); calling again with
// the same path, arguments and record goes on from there, and the record is emptied once the
// path is done.
uint32_t eval_path(const Cell& path, Cursor* c, PathMode mode, Dest dest,
                   const Cell* set_value = nullptr, PathResume* resume = nullptr);

// Runs a function! whose arguments are on the current frame.
uint32_t exec_function_body(const Cell& fn);
// Calls a routine! whose arguments are on the current frame.
uint32_t call_routine(const Cell& fn);

// The argument cache of a function value (made on first use).
NodeId arg_cache(const Cell& fn);

// ---- Calls from C++ -------------------------------------------------------------------------------
//
// C++ code calls a function value (function!, native!, action!, routine!, or an op! as the value
// it wraps) through `call`, whose frame is laid out as a call by a word lays it out: a function's
// or routine's arguments in spec order, then each refinement's flag with its arguments, then the
// /local flag and the locals; a native's or action's arguments only, no refinement used. The
// values given fill that frame from its first slot, as `Fill` says; every slot left gets what a
// call gives an unused one: none for an argument, false for a refinement's or /local's flag, none
// for the refinement's arguments and the locals.
enum class Fill : uint8_t {
  arguments,  // the values are the arguments before the first refinement; extra values are dropped
  slots,      // the values are the frame's slots in order (a refinement's flag and arguments too)
};

// Calls `fn` in a frame named by `name` (a word; anything else names it <anon>). Answers the exit
// status: with EXIT_NONE the result is in `result`, the stacks are back as they were, and
// `frame_out` (when given) holds the first `out_count` slots as the call left them (slot 0 is the
// result); any other status is an exit in progress, the stacks already cut back by its unwinder.
uint32_t call(const Cell& fn, const Cell& name, Fill fill, const Cell* values, uint32_t count,
              Cell& result, Cell* frame_out = nullptr, uint32_t out_count = 0);
// The same for callers that cannot pass an exit on: it goes on as the exception.
Cell call_or_raise(const Cell& fn, const Cell& name, Fill fill, const Cell* values,
                   uint32_t count);

// The parts of `call`, for callers that fill the frame their own way (apply): `open_call` pushes
// the function (which the caller reads back through the answer: the frame's holder) and its frame;
// `run_call` runs the filled frame (`refs`: a native's or action's refinement table, null when
// none is used); `close_call` pops the frame and the holder, answering the result.
Cell* open_call(const Cell& fn, const Cell& name);
uint32_t run_call(const Cell& fn, const int32_t* refs);
Cell close_call(Cell* holder);

// One refinement of a function: its number (from 1) and the index of its entry in the argument
// cache; number 0 when the function has none of that name.
struct Refinement {
  uint32_t number = 0;
  uint32_t entry = 0;
};
// The refinement that `element` (a word or refinement) names in the function whose argument cache
// is `cache`: by the same symbol first, then by the case-folded one; number 0 when there is none.
Refinement find_refinement(NodeId cache, const Cell& element);
// The same, checked for a call: raises `no-refine` (naming the call `name`) when there is none,
// and `dup-refine` (with `whole`) when `used` already holds its bit, which it then gets
// (refinements past the 32nd are not tracked: a call cannot use them).
Refinement resolve_refinement(NodeId cache, const Cell& element, const Cell& name,
                              const Cell& whole, uint32_t& used);
// Whether a path element naming a refinement uses it: a word does; a get-word when its value is
// true; anything else raises `bad-refine`.
bool refinement_used(const Cell& element);

// The block being evaluated (unset when none).
Cell current_block();

// An error's `near` and `where` as the user's code sees it (evaluator/error_site.cpp): the wiring
// table's `error_site`.
void error_site(Cell& near, Cell& where);

}  // namespace interp
}  // namespace zem
