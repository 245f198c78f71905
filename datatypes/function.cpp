// function! and routine!: spec checks, making functions, their locals, and their action handlers.
#include "datatypes/function.h"

#include <array>
#include <cstring>
#include <string_view>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/registry.h"
#include "datatypes/symbol.h"
#include "datatypes/unset_none_logic.h"
#include "evaluator/interpreter.h"
#include "datatypes/stack.h"
#include "runtime/boot_state.h"
#include "runtime/memory.h"

namespace zem::function {

namespace {

// Counts cells over the whole buffer, ignoring any head index.
inline uint32_t len_of(NodeId n) { return series_buffer(n)->used() / sizeof(Cell); }

uint32_t canonical(uint32_t sym) { return symbol::canonical_id(sym); }

// Lowercases only the ASCII letters of the symbol's text, so `name` must be given in lowercase:
// "LOCAL" matches "local".
bool name_is(uint32_t sym, std::string_view name) {
  std::string_view t = stack::symbol_text(sym);
  if (t.size() != name.size()) return false;
  for (size_t i = 0; i < t.size(); i++) {
    char a = t[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != name[i]) return false;
  }
  return true;
}

// Starts from a zeroed cell, so only the type and node are set; everything else, the position
// included, is zero.
Cell block_cell(NodeId node, TypeId t = TYPE_BLOCK) {
  Cell c{};
  c.set_header(t);
  c.set_node(node);
  return c;
}

// Treats every type from TYPE_PATH to TYPE_GET_PATH as a path. Hash is not included, so copy_deep
// leaves a nested hash shared.
bool block_kind(TypeId t) {
  return t == TYPE_BLOCK || t == TYPE_PAREN || (t >= TYPE_PATH && t <= TYPE_GET_PATH);
}

// A deep copy of a block-kind value from its position (nested blocks, parens and paths copied).
// The body of a function is copied only here, before anything can run.
Cell copy_deep(const Cell& v, uint32_t depth = 0) {
  // Nesting beyond kPointerStackSize raises too-deep. A head past the tail is clamped, giving an
  // empty copy. Each copy starts at position 0 and keeps the source cell's other bits.
  if (depth >= kPointerStackSize) fire(Err::internal_too_deep);
  uint32_t len = len_of(v.node());
  uint32_t from = std::min(v.head_index(), len);
  std::vector<Cell> cells(block_head(v.node()) + from, block_head(v.node()) + len);
  for (Cell& c : cells)
    if (block_kind(c.type())) c = copy_deep(c, depth + 1);
  // A copy of the system's code is the system's: the functions the library makes as it runs.
  const uint32_t system = series_buffer(v.node())->flags & kSeriesSystem;
  // At least one cell is requested even for an empty copy; the length set below stays 0.
  NodeId copy = alloc::make_cells(cells.empty() ? 1 : static_cast<int64_t>(cells.size()));
  SeriesBuffer* b = series_buffer(copy);
  b->flags |= system;
  for (size_t i = 0; i < cells.size(); i++) b->edit_cells()[i] = cells[i];
  b->set_length(static_cast<uint32_t>(cells.size()));
  Cell r = v;
  r.set_series(0, copy);
  return r;
}

// While set (spec_valid), a spec fault ends the check with SpecFault instead of raising: a caller
// that must report it its own way never sees the stacks unwound.
bool g_quiet_spec = false;
// Thrown only while g_quiet_spec is set, and caught by spec_valid.
struct SpecFault {};

// Raises with a copy of the offending value, or throws SpecFault during a quiet check.
[[noreturn]] void spec_fault(Err id, const Cell& arg) {
  if (g_quiet_spec) throw SpecFault{};
  Cell a = arg;
  fire(id, &a);
}

// Reports the whole spec rather than the element at fault.
[[noreturn]] void bad_def(const Cell& spec) { spec_fault(Err::script_bad_func_def, spec); }

bool word_like(TypeId t) { return t == TYPE_WORD || t == TYPE_GET_WORD || t == TYPE_LIT_WORD; }

// Each element from the head must be a datatype, typeset or word, or a word whose value is one of
// these. A word holding unset raises no-value, and a literal such as an integer raises
// invalid-type-spec.
void check_type_block(const Cell& types) {
  uint32_t n = len_of(types.node());
  for (uint32_t i = types.head_index(); i < n; i++) {
    Cell e = block_head(types.node())[i];
    // Reading a word of another context may raise: the quiet check takes global words only.
    if (g_quiet_spec && e.is(TYPE_WORD) && !context::is_global(e.word_context())) throw SpecFault{};
    Cell v = e.is(TYPE_WORD) ? *interp::word_value(e) : e;
    if (e.is(TYPE_WORD) && v.is(TYPE_UNSET)) spec_fault(Err::script_no_value, e);
    if (!v.is(TYPE_DATATYPE) && !v.is(TYPE_TYPESET) && !v.is(TYPE_WORD))
      spec_fault(Err::script_invalid_type_spec, v);
  }
}

// The argument must hold exactly two blocks from its head, [spec body]. check_spec raises on a bad
// spec before anything is built. build_value makes a fresh context, and the value it pushes on the
// data stack is dropped again here.
Cell* function_make(ActionCall& call) {
  Cell spec = call.arg(1);
  if (!spec.is(TYPE_BLOCK)) bad_def(spec);
  uint32_t n = len_of(spec.node());
  // Testing n < head first keeps the unsigned subtraction from wrapping when the position is past
  // the tail.
  if (n < spec.head_index() || n - spec.head_index() != 2) bad_def(spec);
  Cell s = block_head(spec.node())[spec.head_index()];
  Cell b = block_head(spec.node())[spec.head_index() + 1];
  if (!s.is(TYPE_BLOCK) || !b.is(TYPE_BLOCK)) bad_def(spec);
  uint32_t flags = check_spec(s);
  Cell v = build_value(s, b, 0, -1, 0, flags);
  stack::drop_values(1);
  call.result() = v;
  return &call.result();
}

// Answers the spec as a block at its start, the stored body copy (none for a routine), or a new
// block of the context's words typed as word!. Any other field raises not-done.
Cell* function_reflect(ActionCall& call) {
  Cell value = call.arg(0);
  Cell field = call.arg(1);
  if (field.is(TYPE_WORD) && name_is(field.word_symbol(), "spec")) {
    call.result() = block_cell(value.fn_spec());
  } else if (field.is(TYPE_WORD) && name_is(field.word_symbol(), "body")) {
    call.result() = block_head(value.fn_more())[MORE_BODY];
  } else if (field.is(TYPE_WORD) && name_is(field.word_symbol(), "words")) {
    // The table's words are bound to the function's context at their own positions already.
    NodeId ctx = value.fn_context();
    uint32_t n = context::word_count(ctx);
    Cell words = block::make(n);
    for (uint32_t i = 0; i < n; i++) {
      Cell w = *context::word_at(ctx, i);
      w.set_header(TYPE_WORD);
      block::append_cell(words, w);
    }
    call.result() = words;
  } else {
    fire(Err::internal_not_done, &field);
  }
  return &call.result();
}

// Returns whatever limit put_ascii leaves after the fixed text.
int32_t function_form(const Cell&, TextOut& out, const Cell*, int32_t limit) {
  return out.put_ascii("?function?", limit);
}
int32_t routine_form(const Cell&, TextOut& out, const Cell*, int32_t limit) {
  return out.put_ascii("?routine?", limit);
}

// Molds as the head text followed by the spec and body blocks.
int32_t function_mold(const Cell& v, TextOut& out, MoldFlags flags, const Cell* part,
                      int32_t limit, int32_t indent) {
  return mold_with_head(v, "func ", out, flags, part, limit, indent);
}
int32_t routine_mold(const Cell& v, TextOut& out, MoldFlags flags, const Cell* part,
                     int32_t limit, int32_t indent) {
  return mold_with_head(v, "routine ", out, flags, part, limit, indent);
}

// Functions are equal only when they share their `more` node. make_more allocates a new one for
// each function, so two functions built from the same source differ, and sorting orders them by
// node id. Different types and other ops cannot compare.
int32_t function_compare(const Cell& a, const Cell& b, CompareOp op) {
  if (a.type() != b.type()) return kCannotCompare;
  switch (op) {
    case COMP_EQUAL:
    case COMP_NOT_EQUAL:
    case COMP_STRICT_EQUAL:
    case COMP_SORT:
    case COMP_CASE_SORT:
    case COMP_SAME:
    case COMP_FIND:
      return a.fn_more() == b.fn_more() ? 0 : (a.fn_more() < b.fn_more() ? -1 : 1);
    default:
      return kCannotCompare;
  }
}

// Fills all five slots with unset first so unused ones read unset. The entry is stored only when
// non-negative and the object only when non-zero, both as integer! cells. make_routine later
// overwrites MORE_CONTEXT with the result type.
NodeId make_more(const Cell& body, int32_t entry, int32_t object) {
  NodeId more = alloc::make_cells(5);
  SeriesBuffer* b = series_buffer(more);
  Cell* m = b->edit_cells();
  for (int i = 0; i < 5; i++) m[i] = shared_cells.unset;
  m[MORE_BODY] = body;
  if (entry >= 0) {
    m[MORE_ENTRY].set_header(TYPE_INTEGER);
    m[MORE_ENTRY].set_int_value(entry);
  }
  if (object) {
    m[MORE_CONTEXT].set_header(TYPE_INTEGER);
    m[MORE_CONTEXT].set_int_value(object);
  }
  b->set_length(5);
  return more;
}

}  // namespace

// An optional leading block holds attribute words: trace and no-trace set flags, and other words
// are accepted without effect. The rest is walked once: arguments and refinements, at most one
// return: before /local, then only plain words. Strings may appear anywhere. A word followed by a
// string and then a block is rejected, so [a [integer!] "doc"] passes but [a "doc" [integer!]]
// does not. Returns the attribute flags.
uint32_t check_spec(const Cell& spec) {
  NodeId node = spec.node();
  uint32_t n = len_of(node);
  uint32_t i = spec.head_index();
  uint32_t flags = 0;
  auto cell = [&](uint32_t k) { return block_head(node)[k]; };
  if (i < n && cell(i).is(TYPE_BLOCK)) {
    Cell attrs = cell(i);
    for (uint32_t k = attrs.head_index(); k < len_of(attrs.node()); k++) {
      Cell a = block_head(attrs.node())[k];
      if (!a.is(TYPE_WORD)) bad_def(spec);
      if (name_is(a.word_symbol(), "trace")) flags |= kFunctionTrace;
      if (name_is(a.word_symbol(), "no-trace")) flags |= kFunctionNoTrace;
    }
    i++;
  }
  bool after_return = false, in_locals = false;
  for (; i < n; i++) {
    Cell v = cell(i);
    switch (v.type()) {
      case TYPE_WORD:
      case TYPE_GET_WORD:
      case TYPE_LIT_WORD:
        if (in_locals && !v.is(TYPE_WORD)) bad_def(spec);
        if (after_return && !in_locals) bad_def(spec);
        if (i + 2 < n && cell(i + 1).is(TYPE_STRING) && cell(i + 2).is(TYPE_BLOCK)) bad_def(spec);
        // The type block is checked and then stepped over, so it is not read as a spec item.
        if (i + 1 < n && cell(i + 1).is(TYPE_BLOCK)) {
          check_type_block(cell(i + 1));
          i++;
        }
        break;
      case TYPE_SET_WORD: {
        // return: may occur only once and only before /local. The item after its block must be a
        // refinement or a string, so no argument can follow it.
        if (!name_is(v.word_symbol(), "return") || after_return || in_locals) bad_def(spec);
        if (i + 1 >= n || !cell(i + 1).is(TYPE_BLOCK)) bad_def(spec);
        if (i + 2 < n && !cell(i + 2).is(TYPE_REFINEMENT) && !cell(i + 2).is(TYPE_STRING))
          bad_def(spec);
        after_return = true;
        i++;
        break;
      }
      case TYPE_REFINEMENT: {
        // After /local, only plain words and strings pass; any other refinement raises.
        if (name_is(v.word_symbol(), "local")) {
          in_locals = true;
          break;
        }
        // A refinement must be followed by an argument word, another refinement, a set-word or a
        // string.
        if (in_locals || after_return) bad_def(spec);
        if (i + 1 < n) {
          TypeId t = cell(i + 1).type();
          if (!word_like(t) && t != TYPE_REFINEMENT && t != TYPE_SET_WORD && t != TYPE_STRING)
            bad_def(spec);
        }
        break;
      }
      case TYPE_STRING:
        break;
      default:
        bad_def(spec);
    }
  }
  // Duplicates, case-insensitively.
  for (uint32_t a = spec.head_index(); a < n; a++) {
    // Words and refinements share one namespace, so [a /a] raises dup-vars on the second. The
    // pairwise scan starts at the head and skips the attribute block and the return: set-word.
    Cell x = cell(a);
    if (!word_like(x.type()) && !x.is(TYPE_REFINEMENT)) continue;
    for (uint32_t b = a + 1; b < n; b++) {
      Cell y = cell(b);
      if ((word_like(y.type()) || y.is(TYPE_REFINEMENT)) &&
          canonical(x.word_symbol()) == canonical(y.word_symbol()))
        spec_fault(Err::script_dup_vars, y);
    }
  }
  return flags;
}

// Runs check_spec with faults thrown as SpecFault and answers false instead of raising; the guard
// clears g_quiet_spec on both exits.
bool spec_valid(const Cell& spec, uint32_t& flags) {
  struct Quiet {
    Quiet() { g_quiet_spec = true; }
    ~Quiet() { g_quiet_spec = false; }
  } quiet;
  try {
    flags = check_spec(spec);
    return true;
  } catch (const SpecFault&) {
    return false;
  }
}

// Whether a word `return` or `exit` occurs anywhere in the block, nested blocks and paths included.
// (Symbols are looked up per call: a restarted runtime has a new symbol table.)
bool mentions_exit(const Cell& block, uint32_t ret, uint32_t ex) {
  NodeId node = block.node();
  for (uint32_t k = block.head_index(); k < len_of(node); k++) {
    Cell v = block_head(node)[k];
    TypeId t = v.type();
    // Every type from TYPE_WORD to TYPE_GET_WORD counts here, matched by canonical id, so `Return`
    // is found too.
    if (t >= TYPE_WORD && t <= TYPE_GET_WORD) {
      uint32_t c = canonical(v.word_symbol());
      if (c == ret || c == ex) return true;
    } else if (block_kind(t) && mentions_exit(v, ret, ex)) {
      return true;
    }
  }
  return false;
}

namespace {

// The functions whose body last passed the check, with what it read: the function and body cells
// and the write stamps of the body, its `[r]` block and the routine's spec. The same contents pass
// again, so a call costs a few compares instead of the walk; a stamp names one content of a series
// (a new buffer takes a new one), and the cells compared are read from the live function first.
struct RoadMemo {
  Cell fn{}, body{};
  uint32_t stamps[3] = {};
};
// Four slots, chosen by the low two bits of the function's more node; two functions sharing those
// bits evict each other.
std::array<RoadMemo, 4> road_memos;

// Compares every byte of the cells, so any difference in header, node or position is a miss.
bool same_bits(const Cell& a, const Cell& b) { return std::memcmp(&a, &b, sizeof(Cell)) == 0; }

// The stamps of what the check reads beyond the function cell; `b` is the body from its head.
void road_stamps(const Cell* b, const Cell& body, const Cell& routine, uint32_t n, uint32_t out[3]) {
  // out[1] stamps the one-word block that follows the routine's arguments (b[3 + n]), and out[2]
  // stamps the routine's spec.
  out[0] = series_buffer(body.node())->stamp;
  out[1] = series_buffer(b[3 + n].node())->stamp;
  out[2] = series_buffer(routine.fn_spec())->stamp;
}

const Cell* checked_road_routine(const Cell& fn);

}  // namespace

// On the hit path, the function and body cells must match bit for bit and the body must keep its
// stamp before b[2] is trusted to still be the routine; the other two stamps are then recomputed.
// On a miss the full check runs, and a pass refreshes the slot. A failing function leaves the slot
// untouched and is checked again on every call.
const Cell* road_routine(const Cell& fn) {
  const Cell& body = block_head(fn.fn_more())[MORE_BODY];
  RoadMemo& memo = road_memos[fn.fn_more() & 3];
  if (same_bits(fn, memo.fn) && same_bits(body, memo.body) &&
      series_buffer(body.node())->stamp == memo.stamps[0]) {
    const Cell* b = block_head(body.node()) + body.head_index();
    const Cell& routine = b[2];
    const uint32_t n = (routine.header & kRoutineWordsMask) >> kRoutineWordsShift;
    uint32_t stamps[3];
    road_stamps(b, body, routine, n, stamps);
    if (stamps[1] == memo.stamps[1] && stamps[2] == memo.stamps[2]) return &routine;
  }
  const Cell* routine = checked_road_routine(fn);
  if (routine) {
    const Cell* b = block_head(body.node()) + body.head_index();
    memo.fn = fn;
    memo.body = body;
    road_stamps(b, body, *routine, (routine->header & kRoutineWordsMask) >> kRoutineWordsShift, memo.stamps);
  }
  return routine;
}

namespace {

// Recognises a body of exactly 5 + n cells from its head, where n is the routine's word count. The
// cells are: a word; a set-word of a local; the routine, with the cell convention; n words or
// get-words bound to this context at indexes 0 to n-1; a block at its start holding only the
// set-word's local; and any other block. With n = 2 the body is 7 cells long.
const Cell* checked_road_routine(const Cell& fn) {
  const Cell& body = block_head(fn.fn_more())[MORE_BODY];
  if (!body.is(TYPE_BLOCK)) return nullptr;
  const SeriesBuffer* s = series_buffer(body.node());
  const uint32_t at = body.head_index(), len = s->used() / sizeof(Cell);
  if (len < at + 5) return nullptr;
  const Cell* b = s->cells_head() + at;
  const Cell& routine = b[2];
  if (!routine.is(TYPE_ROUTINE) || !routine.has_flag(kRoutineCellConvention)) return nullptr;
  const uint32_t n = (routine.header & kRoutineWordsMask) >> kRoutineWordsShift;
  if (len - at != 5 + n || !b[0].is(TYPE_WORD)) return nullptr;
  const NodeId ctx = fn.fn_context();
  auto local = [ctx](const Cell& w, TypeId t, uint32_t index) {
    return w.is(t) && w.word_resolved() && w.word_context() == ctx && w.word_index() == index;
  };
  const Cell& answer = b[1];
  if (!local(answer, TYPE_SET_WORD, answer.word_index())) return nullptr;
  // A get-word passes a function value without calling it
  for (uint32_t k = 0; k < n; k++)
    if (!local(b[3 + k], TYPE_WORD, k) && !local(b[3 + k], TYPE_GET_WORD, k)) return nullptr;
  const Cell &then = b[3 + n], &other = b[4 + n];
  if (!then.is(TYPE_BLOCK) || !other.is(TYPE_BLOCK) || then.head_index() != 0) return nullptr;
  const SeriesBuffer* t = series_buffer(then.node());
  // `then` must hold exactly one cell, whose used size is that of a single Cell.
  if (t->used() != sizeof(Cell) || !local(*t->cells_head(), TYPE_WORD, answer.word_index())) return nullptr;
  // The routine's arguments are untyped: nothing is checked on the way in.
  const SeriesBuffer* spec = series_buffer(routine.fn_spec());
  // A spec containing any block, paren or path, such as a type block, fails the pattern.
  for (const Cell* c = spec->cells_head(); c < spec->cells_tail(); c++)
    if (block_kind(c->type())) return nullptr;
  return &routine;
}

}  // namespace

// A spec not at its head is deep-copied so the function sees it from position 0; a spec at its
// head is shared. The body is deep-copied (none if not a block) and is bound only to a context
// made here. The function is stored and bound before the road check, because that check reads its
// more node and wants words bound to its context. The value is pushed on the data stack for the
// caller to drop.
Cell build_value(const Cell& spec_in, const Cell& body_in, NodeId context, int32_t entry,
                 NodeId object, uint32_t flags) {
  Cell spec = spec_in;
  if (spec.head_index() != 0) spec = copy_deep(spec);
  bool made = context == 0;
  if (made) context = context::make_from_spec(block::value_of(spec.node()), true, false, CONTEXT_FUNCTION);
  Cell body = body_in.is(TYPE_BLOCK) ? copy_deep(body_in) : shared_cells.none;
  Cell v{};
  v.set_header(TYPE_FUNCTION);
  // While the library loads, functions get the library flag, plus passes-exits when neither return
  // nor exit occurs anywhere in the body.
  if (boot_state.loading) {
    flags |= kFunctionLibrary;
    if (body.is(TYPE_BLOCK) && !mentions_exit(body, canonical(symbol::intern("return")),
                                               canonical(symbol::intern("exit"))))
      flags |= kFunctionPassesExits;
  }
  v.set_flag(flags, true);
  v.set_fn(context, spec.node(), make_more(body, entry, static_cast<int32_t>(object)));
  if (made && body.is(TYPE_BLOCK)) context::bind_block(body, context, false);
  if (boot_state.loading && road_routine(v)) v.set_flag(kFunctionRoad, true);
  // Slot 1 of a context longer than one cell is set to the function value itself.
  if (len_of(context) > 1) block_edit(context)[1] = v;
  stack::push_value(v);
  return v;
}

// Like build_value, but with no copying, binding, load-time flags or stack push. The context and
// spec node are used as given, and the entry and object slots stay unset.
Cell assemble(NodeId context, NodeId spec, const Cell& body, uint32_t flags) {
  Cell v{};
  v.set_header(TYPE_FUNCTION);
  v.set_flag(flags, true);
  v.set_fn(context, spec, make_more(body, -1, 0));
  if (len_of(context) > 1) block_edit(context)[1] = v;
  return v;
}

// The body is none, and MORE_CONTEXT always holds result_type, zero included. The plain words are
// counted over the whole spec from index 0, and that count becomes the routine's word count, which
// the road check reads back. The value is pushed on the data stack.
Cell make_routine(const Cell& spec, int32_t entry, int32_t result_type, bool cell_convention) {
  NodeId context = context::make_from_spec(block::value_of(spec.node()), true, false, CONTEXT_FUNCTION);
  Cell v{};
  v.set_header(TYPE_ROUTINE);
  v.set_flag(kRoutineCellConvention, cell_convention);
  v.set_fn(context, spec.node(), make_more(shared_cells.none, entry, 0));
  Cell* more = block_edit(v.fn_more());
  more[MORE_CONTEXT].set_header(TYPE_INTEGER);
  more[MORE_CONTEXT].set_int_value(result_type);
  uint32_t words = 0;
  for (uint32_t i = 0; i < len_of(spec.node()); i++)
    if (block_head(spec.node())[i].is(TYPE_WORD)) words++;
  v.set_routine_words(words);
  stack::push_value(v);
  return v;
}

namespace {

// Gathers candidate local words from a body: set-words anywhere, the word after repeat, and the
// word, or the words of a block, after foreach and remove-each. Blocks and parens are entered;
// paths are not.
struct LocalsWalk {
  std::vector<uint32_t> names;  // canonical ids to leave alone
  std::vector<Cell> found;      // words to add, in order of discovery

  bool known(uint32_t sym) const {
    uint32_t c = symbol::canonical_id(sym);
    for (uint32_t n : names)
      if (n == c) return true;
    return false;
  }
  // Each canonical name is added at most once, and it is stored as an unbound word! whatever its
  // original type.
  void add(const Cell& w) {
    if (known(w.word_symbol())) return;
    names.push_back(symbol::canonical_id(w.word_symbol()));
    Cell word = w;
    word.set_header(TYPE_WORD);
    word.set_word_context(0);
    word.set_word_index(0xFFFFFFFFu);
    found.push_back(word);
  }
  void walk(const Cell& block, uint32_t depth) {
    if (depth >= kPointerStackSize) fire(Err::internal_too_deep);
    NodeId node = block.node();
    for (uint32_t i = block.head_index(); i < len_of(node); i++) {
      Cell v = block_head(node)[i];
      if (v.is(TYPE_SET_WORD)) {
        add(v);
      } else if (v.is(TYPE_WORD) && i + 1 < len_of(node)) {
        Cell next = block_head(node)[i + 1];
        if (name_is(v.word_symbol(), "repeat") && next.is(TYPE_WORD)) {
          add(next);
        } else if (name_is(v.word_symbol(), "foreach") || name_is(v.word_symbol(), "remove-each")) {
          if (next.is(TYPE_WORD)) {
            add(next);
          } else if (next.is(TYPE_BLOCK)) {
            for (uint32_t k = next.head_index(); k < len_of(next.node()); k++) {
              Cell w = block_head(next.node())[k];
              if (w.is(TYPE_WORD)) add(w);
            }
          }
        }
      } else if (v.is(TYPE_BLOCK) || v.is(TYPE_PAREN)) {
        walk(v, depth + 1);
      }
    }
  }
};

}  // namespace

// Every word and refinement of the spec is recorded first, those after /extern included, so extern
// names are never made local. The spec is then cut at the first /extern. Found words named local
// are dropped, /local is appended when the kept spec has none, and the new words follow it. Any
// other value type in the spec raises bad-func-extern. For example, [a /extern b] with body [b: 1
// c: 2] becomes [a /local c].
void collect_locals(const Cell& spec, const Cell& body) {
  NodeId node = spec.node();
  LocalsWalk walk;
  uint32_t n = len_of(node);
  uint32_t cut = n;
  bool has_local = false;
  for (uint32_t i = spec.head_index(); i < n; i++) {
    Cell v = block_head(node)[i];
    switch (v.type()) {
      case TYPE_WORD:
      case TYPE_SET_WORD:
      case TYPE_LIT_WORD:
      case TYPE_GET_WORD:
      case TYPE_REFINEMENT:
        walk.names.push_back(symbol::canonical_id(v.word_symbol()));
        if (v.is(TYPE_REFINEMENT) && name_is(v.word_symbol(), "extern") && cut == n) cut = i;
        // has_local counts only a /local before the first /extern, since everything from /extern
        // on is cut away.
        if (v.is(TYPE_REFINEMENT) && name_is(v.word_symbol(), "local") && cut == n) has_local = true;
        break;
      case TYPE_BLOCK:
      case TYPE_STRING:
        break;
      default:
        fire(Err::script_bad_func_extern, &v);
    }
  }
  if (cut < n) block::truncate_at(node, cut);
  walk.walk(body, 0);
  std::vector<Cell> add;
  for (const Cell& w : walk.found)
    if (!name_is(w.word_symbol(), "local")) add.push_back(w);
  if (add.empty()) return;
  if (!has_local) {
    Cell local = make_word_cell(symbol::intern("local"), 0, TYPE_REFINEMENT);
    block::append_cell(spec, local);
  }
  for (const Cell& w : add) block::append_cell(spec, w);
}

// Counts the first /local from `start` itself plus every plain word after it to the end, so [a
// /local x y "doc"] gives 3. Without /local the answer is -1 when `require` is set, else 0.
int32_t count_locals(NodeId spec, uint32_t start, bool require) {
  uint32_t n = len_of(spec);
  for (uint32_t i = start; i < n; i++) {
    Cell v = block_head(spec)[i];
    if (v.is(TYPE_REFINEMENT) && name_is(v.word_symbol(), "local")) {
      int32_t count = 1;
      for (uint32_t k = i + 1; k < n; k++)
        if (block_head(spec)[k].is(TYPE_WORD)) count++;
      return count;
    }
  }
  return require ? -1 : 0;
}

// The only flag is cleared so it does not apply to the spec and body, and the spec is molded from
// its start. Without a block mold handler, only the head is written; a non-block body molds as "
// none".
int32_t mold_with_head(const Cell& v, std::string_view head, TextOut& out, MoldFlags flags,
                       const Cell* part, int32_t limit, int32_t indent) {
  limit = out.put_ascii(head, limit);
  MoldHandler h = mold_handler(TYPE_BLOCK);
  flags.only = false;
  if (h) limit = h(block_cell(v.fn_spec()), out, flags, part, limit, indent);
  Cell body = block_head(v.fn_more())[MORE_BODY];
  if (!body.is(TYPE_BLOCK)) return out.put_ascii(" none", limit);
  if (h) limit = h(body, out, flags, part, limit, indent);
  return limit;
}

// Pushes false for the refinement and none for each of its n - 1 arguments: n = 3 pushes false
// none none, and n = 0 still pushes false.
void push_unused_refinement(uint32_t n) {
  stack::push_value(shared_cells.false_value);
  for (uint32_t i = 1; i < n; i++) stack::push_value(shared_cells.none);
}

void register_function() {
  register_type(TYPE_FUNCTION, TYPE_CONTEXT, "function!",
                HandlerRow()
                    .set(ActionIndex::make, &function_make)
                    .set(ActionIndex::reflect, &function_reflect)
                    .set(ActionIndex::form, &function_form)
                    .set(ActionIndex::mold, &function_mold)
                    .set(ActionIndex::compare, &function_compare));
}

// routine! registers no make handler, and it shares reflect and compare with function!.
void register_routine() {
  register_type(TYPE_ROUTINE, TYPE_FUNCTION, "routine!",
                HandlerRow()
                    .set(ActionIndex::reflect, &function_reflect)
                    .set(ActionIndex::form, &routine_form)
                    .set(ActionIndex::mold, &routine_mold)
                    .set(ActionIndex::compare, &function_compare));
}

}  // namespace zem::function
