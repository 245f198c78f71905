// The end of start-up: the system's own code (the library, the GUI engine, the console) keeps
// reading what its words hold now, whatever user code later assigns to those words.
//
// Every word of that code that is bound to the global context and holds a value (a function,
// `system`, `none`, `true`, `lf`, an object, a block...) is rebound, at the same index, to the
// global context's sealed twin (context::sealed), which holds the values of this moment. User code
// is bound to the global context itself, so `head: 5` or `system: "linux"` in a script changes its
// own word and not the library's. An object stays the same object: its fields stay live.
// What stays live:
// - words unset now (defined later, by the user) and the typeset words (their predicates follow
//   the user's redefinition);
// - words the system's own code sets after start-up (a set-word in a body, or `set 'word`): the
//   twin would miss those writes, so that code keeps reading the global word it writes;
// - set-words, lit-words, a map's keys and the argument words of specs, which name words rather
//   than read them (a spec's type blocks are read: they are rebound); in a path only the head is
//   rebound (the rest select by name).
// The boot image carries the library's words bound to the twin already (tools/zem-bootgen seals
// the environment it writes), so a start-up that runs no other code only fills the twin.
#include "library/seal.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/function.h"
#include "datatypes/symbol.h"
#include "runtime/collector.h"
#include "runtime/memory.h"

namespace zem::boot {

namespace {

// What the system's code reads through the twin: every value but an unset one (a word defined
// later, by the user) and a typeset (the typeset words stay live).
bool seals(const Cell& v) { return !v.is(TYPE_UNSET) && !v.is(TYPE_TYPESET); }

bool calls(const Cell& v) {
  switch (v.type()) {
    case TYPE_NATIVE:
    case TYPE_ACTION:
    case TYPE_OP:
    case TYPE_FUNCTION:
    case TYPE_ROUTINE:
      return true;
    default:
      return false;
  }
}

// Walks everything the global words reach and binds each word that calls to the twin, or back to
// the global context where the system's own code sets it. Nothing is allocated while it runs, so
// the cell addresses stay put.
class Sealer {
 public:
  Sealer()
      : global_(context::global()),
        sealed_(context::sealed()),
        values_(record_cells(context::values_block(global_))),
        count_(series_length(context::values_block(global_))),
        set_by_system_(count_, false) {}

  void walk() {
    visit(context::values_block(global_));
    drain();
  }

  // The specs of the natives and actions alone: C++ makes them at each start-up, so the boot
  // image does not carry them sealed.
  void walk_native_specs() {
    for (uint32_t i = 0; i < count_; ++i) {
      const Cell& v = values_[i];
      if (v.is(TYPE_NATIVE) || v.is(TYPE_ACTION) || (v.is(TYPE_OP) && v.op_source() != TYPE_FUNCTION)) body(v);
    }
    drain();
  }

  void drain() {
    while (!todo_.empty()) {
      const auto [node, keyed] = todo_.back();
      todo_.pop_back();
      const uint32_t n = series_length(node);
      // A map's keys are data: `a:` there names a key, it sets no word.
      for (uint32_t i = 0; i < n; ++i) {
        const Cell& v = block_head(node)[i];
        if (!keyed || i % 2 == 1 || !block::is_word_kind(v.type())) cell(node, i, v);
      }
    }
  }

  void rebind() const {
    for (const auto& [node, i] : sites_) {
      const Cell& w = block_head(node)[i];
      const NodeId to = set_by_system_[w.word_index()] ? global_ : sealed_;
      // Through the editing road: the block's new write stamp retires what was decoded from it.
      if (w.word_context() != to) block_edit(node)[i].set_word_context(to);
    }
    const uint32_t at = sealed_system_slot();
    for (const NodeId node : system_words_) {
      const Cell& w = block_head(node)[0];
      if (w.word_context() != sealed_ || w.word_index() != at) {
        Cell& edited = block_edit(node)[0];
        edited.set_word_context(sealed_);
        edited.set_word_index(at);
      }
    }
  }

 private:
  bool seen(NodeId node) {
    if (node >= seen_.size()) seen_.resize(node + node / 2 + 1024, false);
    if (seen_[node]) return true;
    seen_[node] = true;
    return false;
  }
  void visit(NodeId node, bool keyed = false) {
    if (node != 0 && !seen(node)) todo_.emplace_back(node, keyed);
  }

  // The global slot a word of either global context names, or -1.
  int32_t slot(const Cell& w) const {
    if (!context::is_global(w.word_context()) || !w.word_resolved() || w.word_index() >= count_) return -1;
    return static_cast<int32_t>(w.word_index());
  }
  bool names(const Cell& w, uint32_t canonical) const {
    return w.is(TYPE_WORD) && symbol::canonical_id(w.word_symbol()) == canonical;
  }
  // `set` or `unset` (or `set/any`), which set the word named next.
  bool sets(const Cell& v) const {
    const Cell* w = &v;
    if (v.is(TYPE_PATH)) {
      if (v.node() == 0 || series_length(v.node()) == 0) return false;
      w = block_head(v.node());
    }
    return (names(*w, set_) || names(*w, unset_)) && slot(*w) >= 0;
  }

  // The object a word is bound to is code too: a function exported from an anonymous object
  // calls the object's other functions through such words.
  void context_of(const Cell& w) {
    const NodeId ctx = w.word_context();
    if (ctx != 0 && !context::is_global(ctx) && !context::on_stack(ctx)) visit(context::values_block(ctx));
  }

  void cell(NodeId node, uint32_t i, const Cell& v) {
    switch (v.type()) {
      case TYPE_WORD:
      case TYPE_GET_WORD:
        if (int32_t s = slot(v); s >= 0) {
          if (seals(values_[s])) sites_.emplace_back(node, i);
        } else {
          context_of(v);
        }
        break;
      case TYPE_SET_WORD:
        if (int32_t s = slot(v); s >= 0)
          set_by_system_[static_cast<uint32_t>(s)] = true;
        else
          context_of(v);
        break;
      case TYPE_LIT_WORD:
        if (int32_t s = slot(v); s >= 0) {
          if (i > 0 && sets(block_head(node)[i - 1])) set_by_system_[static_cast<uint32_t>(s)] = true;
        } else {
          context_of(v);
        }
        break;
      case TYPE_REFINEMENT:
        context_of(v);
        break;
      case TYPE_PATH:
      case TYPE_GET_PATH:
      case TYPE_SET_PATH:
      case TYPE_LIT_PATH:
        path(v);
        break;
      case TYPE_BLOCK:
      case TYPE_PAREN:
      case TYPE_HASH:
        visit(v.node());
        break;
      case TYPE_MAP:
        visit(v.node(), true);
        break;
      case TYPE_OBJECT:
      case TYPE_ERROR:
      case TYPE_PORT:
        if (!context::on_stack(v.object_context())) visit(context::values_block(v.object_context()));
        break;
      case TYPE_FUNCTION:
      case TYPE_ROUTINE:
      case TYPE_NATIVE:
      case TYPE_ACTION:
        body(v);
        break;
      case TYPE_OP:
        body(v);
        break;
      default:
        break;
    }
  }

  // A path's head word is read (`copy/part`, `system/script: obj`); its other words select by
  // name; its parens run. `system/words/all` is how a body whose local hides a function reaches
  // it: its head reads the twin's copy of `system` whose `words` is the twin (seal_system_words).
  void path(const Cell& p) {
    const NodeId node = p.node();
    if (node == 0 || seen(node)) return;
    const uint32_t n = series_length(node);
    const Cell* e = block_head(node);
    const bool calling = p.is(TYPE_PATH) || p.is(TYPE_GET_PATH);
    const bool reads_head = calling || p.is(TYPE_SET_PATH);
    if (calling && n >= 3 && names(e[0], system_) && names(e[1], words_) && e[2].is(TYPE_WORD) &&
        slot(e[0]) >= 0) {
      // The name selects: the word itself is often bound to the very local that hides it.
      const int32_t s = context::slot_of_symbol(global_, e[2].word_symbol());
      if (s >= 0 && static_cast<uint32_t>(s) < count_ && calls(values_[s])) system_words_.push_back(node);
    }
    const bool own_head = !system_words_.empty() && system_words_.back() == node;
    for (uint32_t i = own_head ? 1 : 0; i < n; ++i) {
      if (!block::is_word_kind(e[i].type()) || (i == 0 && reads_head && e[i].is(TYPE_WORD)))
        cell(node, i, e[i]);
      else if (e[i].type() != TYPE_ISSUE)
        context_of(e[i]);
    }
  }

  // A function's body, and the type blocks of any spec (read when a call's types are made, and
  // by `help`).
  void body(const Cell& fn) {
    if (fn.is(TYPE_FUNCTION) || (fn.is(TYPE_OP) && fn.op_source() == TYPE_FUNCTION)) {
      const Cell& b = block_head(fn.fn_more())[MORE_BODY];
      if (b.is(TYPE_BLOCK)) visit(b.node());
    }
    if (const NodeId spec = fn.fn_spec(); spec != 0 && !seen(spec)) {
      const uint32_t n = series_length(spec);
      for (uint32_t i = 0; i < n; ++i)
        if (block_head(spec)[i].is(TYPE_BLOCK)) visit(block_head(spec)[i].node());
    }
  }

  NodeId global_;
  NodeId sealed_;
  uint32_t system_ = symbol::canonical_id(symbol::intern("system"));
  uint32_t words_ = symbol::canonical_id(symbol::intern("words"));
  uint32_t set_ = symbol::canonical_id(symbol::intern("set"));
  uint32_t unset_ = symbol::canonical_id(symbol::intern("unset"));
  const Cell* values_;
  uint32_t count_;
  std::vector<bool> set_by_system_;
  std::vector<bool> seen_;
  std::vector<std::pair<NodeId, bool>> todo_;  // a node, and whether it holds a map's pairs
  std::vector<std::pair<NodeId, uint32_t>> sites_;
  std::vector<NodeId> system_words_;  // paths `system/words/name` whose name calls
};

// The twin's slot of `sealed-system`: a copy of the system object whose `words` is the twin, read
// by the heads of `system/words/name` paths. The twin's `system` stays the system object itself,
// so the system's code sees the fields set later (`system/script`).
void seal_system_words() {
  const NodeId sealed = context::sealed();
  const int32_t at = context::slot_of_symbol(sealed, symbol::intern("system"));
  if (at < 0) return;
  const Cell system = context::values(sealed)[at];
  if (!system.is(TYPE_OBJECT) || context::on_stack(system.object_context())) return;
  const NodeId from = system.object_context();
  const int32_t words = context::slot_of_symbol(from, symbol::intern("words"));
  if (words < 0) return;
  const uint32_t n = series_length(context::values_block(from));
  const NodeId copy = context::allocate(n, false, context::has_self(from), from, CONTEXT_OBJECT);
  SeriesBuffer* values = series_buffer(context::values_block(copy));
  std::copy_n(context::values(from), n, values->edit_cells());
  values->set_length(n);
  Cell twin = context::owner(sealed);
  if (twin.is(TYPE_OBJECT)) twin.set_object_context(sealed);
  context::values(copy)[words] = twin;
  Cell copied = system;
  copied.set_object_context(copy);
  context::owner(copy) = copied;
  context::values(sealed)[sealed_system_slot()] = copied;
}

}  // namespace

uint32_t sealed_system_slot() {
  return static_cast<uint32_t>(context::add_symbol(context::global(), symbol::intern("sealed-system")));
}

void fill_twin() {
  const bool was = gc::enabled();
  gc::set_enabled(false);
  sealed_system_slot();
  context::fill_sealed();
  seal_system_words();
  gc::set_enabled(was);
}

void seal_code(bool natives_only) {
  const bool was = gc::enabled();
  gc::set_enabled(false);
  Sealer sealer;
  if (natives_only)
    sealer.walk_native_specs();
  else
    sealer.walk();
  sealer.rebind();
  gc::set_enabled(was);
}

}  // namespace zem::boot
