// block!: building and walking blocks, and the block kinds' action handlers (find, select, insert,
// change, sort, mold...).
#include "datatypes/block.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>

#include "datatypes/context.h"
#include "datatypes/function.h"
#include "datatypes/integer.h"
#include "datatypes/native.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/string_storage.h"
#include "datatypes/symbol.h"
#include "datatypes/hash.h"
#include "datatypes/map.h"
#include "datatypes/vector.h"
#include "datatypes/typeset.h"
#include "datatypes/unset_none_logic.h"
#include "evaluator/interpreter.h"
#include "evaluator/lexer.h"
#include "datatypes/stack.h"
#include "runtime/collector.h"
#include "runtime/error.h"
#include "runtime/hashtab.h"
#include "runtime/no_memory.h"
#include "runtime/ownership.h"
#include "runtime/sort.h"
#include "runtime/sort_algo.h"
#include "runtime/support.h"

#include <vector>

namespace zem::block {

namespace {

constexpr uint32_t kCell = sizeof(Cell);


}  // namespace

// ---- Construction ------------------------------------------------------------------------------

void init_empty(Cell& cell, uint32_t capacity, TypeId type) {
  cell = value_of(alloc::make_cells(std::max<uint32_t>(capacity, 1)), type);
}

Cell make(uint32_t capacity, TypeId type) {
  Cell c;
  init_empty(c, capacity, type);
  return c;
}

void init_empty_cells(Cell& cell, uint32_t capacity, bool big) {
  uint64_t cells = std::max<uint32_t>(capacity, 1);
  // A big series is any buffer of at least a frame's first size: asking for that much gives one.
  if (big) cells = std::max<uint64_t>(cells, kDefaultFrameSize / kCell);
  cell = value_of(alloc::make_cells(static_cast<int64_t>(cells)));
}

BlockState block_state;

namespace {
constexpr uint32_t kRootCells = 1024;
void mark_root(void*) { gc::mark_block(block_state.root); }

Cell* make_in(const Cell* parent, uint32_t capacity, bool big) {
  Cell made;
  init_empty_cells(made, capacity, big);
  if (parent) return append_cell(*parent, made);
  return append_cell(block_state.root, made);
}
}  // namespace

void init_root() {
  block_state.root = alloc::make_heap_series(kRootCells, kCell);
  gc::set_fixed_root(gc::RootSlot::root_block, &mark_root);
}

Cell* make_in_parent(const Cell* parent, uint32_t capacity) { return make_in(parent, capacity, false); }
Cell* make_big_in_parent(const Cell* parent, uint32_t capacity) { return make_in(parent, capacity, true); }

// ---- Reading -----------------------------------------------------------------------------------

uint32_t length(const Cell& block) {
  uint32_t len = series_buffer(block.node())->length();
  return block.head_index() >= len ? 0 : len - block.head_index();
}

const Cell* head(Cell& block) {
  SeriesBuffer* b = series_buffer(block.node());
  uint32_t len = b->length();
  if (block.head_index() > len) block.set_head_index(len);
  return b->cells_head() + block.head_index();
}

const Cell* head_of(const Cell& block) {
  SeriesBuffer* b = series_buffer(block.node());
  return b->cells_head() + std::min(block.head_index(), b->length());
}

const Cell* tail_cell(const Cell& block) { return series_buffer(block.node())->cells_tail(); }

bool at_tail(const Cell& block) { return block.head_index() >= series_buffer(block.node())->length(); }

bool step_head(Cell& block) {
  uint32_t len = series_buffer(block.node())->length();
  if (block.head_index() < len) block.set_head_index(block.head_index() + 1);
  return block.head_index() >= len;
}

// ---- Writing -----------------------------------------------------------------------------------

namespace {
// Twice the used bytes and the extra cells (or just that near the size limit).
int64_t grown_capacity(const SeriesBuffer* b, uint64_t extra) {
  uint64_t need = static_cast<uint64_t>(b->used()) + extra * kCell;
  uint64_t grown = need * 2;
  if (grown > static_cast<uint64_t>(kMaxSeriesBytes)) grown = need;  // alloc raises when too big
  return static_cast<int64_t>(grown);
}
}  // namespace

SeriesBuffer* reserve(NodeId node, uint64_t extra) {
  SeriesBuffer* b = series_buffer(node);
  if (extra * kCell <= b->room()) return b;
  b = alloc::expand_copy(node, grown_capacity(b, extra));
  alloc::expect_growth(node, 2 * uint64_t{b->capacity});  // the next doubling
  return b;
}

SeriesBuffer* grow(NodeId node, uint64_t extra) {
  SeriesBuffer* b = series_buffer(node);
  if (extra * kCell <= b->room()) return b;
  return alloc::expand_remap(node, grown_capacity(b, extra));
}

Cell* append_cell(NodeId node, const Cell& value) {
  SeriesBuffer* b = series_buffer(node);
  if (b->room() < kCell) {
    Cell copy = value;  // the value may live in the buffer that moves
    b = reserve(node, 1);
    Cell* slot = b->edit_cells_tail();
    *slot = copy;
    b->tail += kCell;
    return slot;
  }
  Cell* slot = b->edit_cells_tail();
  *slot = value;
  b->tail += kCell;
  return slot;
}

Cell* append_cell(const Cell& block, const Cell& value) {
  NodeId node = block.node();
  Cell* slot = append_cell(node, value);
  if (block.is(TYPE_HASH)) {
    uint32_t at = series_buffer(node)->length() - 1;
    hashes::inserted(block, at, 1);
    slot = series_buffer(node)->edit_cells() + at;
  }
  return slot;
}

void append_cells(const Cell& block, const Cell* first, uint32_t n) {
  if (n == 0) return;
  NodeId node = block.node();
  SeriesBuffer* b = series_buffer(node);
  // Offsets, not addresses: the source may lie in the buffer that grows.
  bool inside = first >= b->cells_head() && first < b->cells_end();
  uint32_t from = inside ? static_cast<uint32_t>(first - b->cells_head()) : 0;
  b = reserve(node, n);
  if (inside) first = b->cells_head() + from;
  uint32_t at = b->length();
  std::memmove(b->edit_cells_tail(), first, static_cast<size_t>(n) * kCell);
  b->tail += n * kCell;
  if (block.is(TYPE_HASH)) hashes::inserted(block, at, n);
}

void append_cells_from(const Cell& target, const Cell& source) {
  append_cells(target, head_of(source), length(source));
}

void insert_cell(const Cell& block, const Cell& value) {
  Cell copy = value;
  NodeId node = block.node();
  SeriesBuffer* b = reserve(node, 1);
  uint32_t len = b->length();
  uint32_t at = std::min(block.head_index(), len);
  Cell* p = b->edit_cells() + at;
  std::memmove(p + 1, p, static_cast<size_t>(len - at) * kCell);
  *p = copy;
  b->tail += kCell;
  if (block.is(TYPE_HASH)) hashes::inserted(block, at, 1);
}

void insert_cells(const Cell& target, const Cell* first, uint32_t n) {
  if (n == 0) return;
  NodeId node = target.node();
  // A big block grows by moving its pages, not by a copy into cleared ones that the move below
  // would then shift again.
  SeriesBuffer* b = grow(node, n);
  uint32_t len = b->length();
  uint32_t at = std::min(target.head_index(), len);
  Cell* p = b->edit_cells() + at;
  std::memmove(p + n, p, static_cast<size_t>(len - at) * kCell);
  std::memcpy(p, first, static_cast<size_t>(n) * kCell);
  b->tail += n * kCell;
  if (target.is(TYPE_HASH)) hashes::inserted(target, at, n);
}

void clear_at_head(const Cell& block) {
  SeriesBuffer* b = series_buffer(block.node());
  if (block.head_index() < b->length()) b->set_length(block.head_index());
}

void truncate_at(NodeId node, uint32_t index) {
  SeriesBuffer* b = series_buffer(node);
  if (index < b->length()) b->set_length(index);
}

// ---- The argument stack ----------------------------------------------------------------------

Cell* push_copy(const Cell& block) { return stack::push_value(block); }

Cell* push_only(uint32_t capacity) { return stack::push_value(make(capacity)); }

namespace {
// The value is copied out before the append: the stack cell it lies in is dropped.
void result_to_block(bool insert) {
  Cell value = *(stack::top() - 1);
  const Cell& target = *(stack::top() - 2);
  if (insert)
    insert_cell(target, value);
  else
    append_cell(target, value);
  stack::drop_values(1);
}
}  // namespace

void append_result_to_block() { result_to_block(false); }
void insert_result_to_block() { result_to_block(true); }

void append_next_to_result() { append_cell(*stack::arg(0), *stack::arg(1)); }

// ---- Searching ---------------------------------------------------------------------------------

int32_t cell_compare(const Cell& a, const Cell& b, CompareOp op) {
  CompareHandler h = compare_handler(a.type());
  return h ? h(a, b, op) : kCannotCompare;
}

namespace {

// How same? is decided for a type: from the cell alone for the kinds whose identity lies in it
// (series by type, buffer and head; objects by context; words by type, symbol and binding), else
// by the compare action (kinds whose same? looks across types, as integer and char or symbol and
// string, or at a payload of their own). Read from the installed compare actions, so a type keeps
// the answer of whichever action it uses.
enum class Identity : uint8_t { ask, series, context, word };

struct IdentityTable {
  std::array<Identity, kTypeCount> of{};
  IdentityTable() {
    CompareHandler series = compare_handler(TYPE_BLOCK), text = compare_handler(TYPE_STRING),
                   object = compare_handler(TYPE_OBJECT), word = compare_handler(TYPE_WORD);
    for (int t = 0; t < kTypeCount; t++) {
      CompareHandler h = compare_handler(static_cast<TypeId>(t));
      if (!h) continue;
      if (h == series || h == text) of[t] = Identity::series;
      else if (h == object) of[t] = Identity::context;
      else if (h == word) of[t] = Identity::word;
    }
  }
};

const IdentityTable& identities() {
  static const IdentityTable table;
  return table;
}

inline bool same_in_place(const IdentityTable& ids, const Cell& a, const Cell& b) {
  switch (ids.of[a.type()]) {
    case Identity::series:
      return a.type() == b.type() && a.node() == b.node() && a.head_index() == b.head_index();
    case Identity::context:
      return a.type() == b.type() && a.object_context() == b.object_context();
    case Identity::word:
      return a.type() == b.type() && a.word_symbol() == b.word_symbol() && a.word_context() == b.word_context();
    case Identity::ask:
      break;
  }
  return cell_compare(a, b, COMP_SAME) == 0;
}

}  // namespace

bool same_cells(const Cell& a, const Cell& b) { return same_in_place(identities(), a, b); }

const Cell* select_equal(const Cell& block, const Cell& value) {
  uint32_t n = length(block);
  for (uint32_t i = 0; i < n; i++) {
    const Cell* c = head_of(block) + i;
    if (find_equal(*c, value)) return i + 1 < n ? head_of(block) + i + 1 : &shared_cells.none;
  }
  return &shared_cells.none;
}

bool remove_equal(const Cell& block, const Cell& value, bool from_start) {
  SeriesBuffer* b = series_buffer(block.node());
  uint32_t len = b->length();
  uint32_t start = from_start ? 0 : std::min(block.head_index(), len);
  for (uint32_t i = start; i < len; i++) {
    if (!find_equal(b->cells_head()[i], value)) continue;
    b = series_buffer(block.node());
    Cell* p = b->edit_cells() + i;
    std::memmove(p, p + 1, static_cast<size_t>(len - i - 1) * kCell);
    b->tail -= kCell;
    if (block.is(TYPE_HASH)) hashes::removed(block, i, 1);
    return true;
  }
  return false;
}

const Cell* value_after_word(const Cell& block, const Cell& word) {
  Cell key = word;
  key.set_type(TYPE_WORD);
  uint32_t n = length(block);
  for (uint32_t i = 0; i < n; i++) {
    Cell c = head_of(block)[i];
    TypeId t = c.type();
    if (t != TYPE_WORD && t != TYPE_SET_WORD && t != TYPE_GET_WORD && t != TYPE_LIT_WORD) continue;
    c.set_type(TYPE_WORD);
    if (cell_compare(c, key, COMP_EQUAL) != 0) continue;
    return i + 1 < n ? head_of(block) + i + 1 : &shared_cells.none;
  }
  return &shared_cells.none;
}

}  // namespace zem::block

// ==== Actions ======================================================================================

namespace zem::block {

using ownership::Change;
using ownership::ChangeNotice;

int32_t call_function_comparator(const Cell& fn, const Cell& a, const Cell& b) {
  // The frame is exactly the function's context: the two arguments, then every further slot as an
  // unused refinement. A function that does not take exactly two arguments cannot be called so.
  // A sort calls with one function many times: its spec is checked again only when written.
  static NodeId checked_spec = 0;
  static uint32_t checked_stamp = 0;
  const NodeId spec = fn.fn_spec();
  const uint32_t stamp = series_buffer(spec)->stamp;
  if (spec != checked_spec || stamp != checked_stamp) {
    if (!native::op_spec_ok(spec)) fire(Err::script_invalid_arg, &fn);
    checked_spec = spec;
    checked_stamp = stamp;
  }
  const Cell args[2] = {b, a};
  Cell r = interp::call_or_raise(fn, shared_cells.none, interp::Fill::arguments, args, 2);
  // The function answers for (b, a), so that true, or a negative number, puts its first argument
  // first: read as "a sorts after b" when above 0.
  switch (r.type()) {
    case TYPE_LOGIC:
      return logic_flag(r) ? 1 : -1;
    case TYPE_INTEGER:
      return r.int_value() > 0 ? -1 : r.int_value() < 0 ? 1 : 0;
    case TYPE_FLOAT: {
      double d = r.float_value();
      return d > 0 ? -1 : d < 0 ? 1 : 0;
    }
    case TYPE_NONE:
      return -1;
    default:
      return 1;
  }
}

namespace {

// `to block! string`: the lexer's scan of the text.
void load_text(const Cell& text, Cell& result) {
  uint32_t consumed = 0;
  lexer::transcode_string(&result, text, -1, lexer::ScanMode{}, &consumed, nullptr, nullptr);
}

// `make block! object`: the body through the object's own reflection.
void object_body(const Cell& object, Cell& result) {
  ActionHandler reflect = action_handler(object.type(), ActionIndex::reflect);
  if (!reflect) fire_not_done(object.type());
  Cell frame[2] = {object, context::word_cell(TYPE_WORD, 0, symbol::intern("body"), -1)};
  ActionCall call;
  call.args = frame;
  call.arg_count = 2;
  call.action = ActionIndex::reflect;
  result = *handler_answer(reflect(call));
}

using series::answer;
using series::bad_refine_arg;

bool same_buffer(const Cell& a, const Cell& b) { return a.type() == b.type() && a.node() == b.node(); }

bool is_number(TypeId t) { return t == TYPE_INTEGER || t == TYPE_FLOAT || t == TYPE_PERCENT; }

// The series a deep copy copies too: one load per cell of the walk.
constexpr std::array<bool, 256> kNestedSeries = [] {
  std::array<bool, 256> t{};
  for (uint32_t i = 0; i < 256; i++) {
    TypeId id = static_cast<TypeId>(i);
    t[i] = is_block_kind(id) || str::is_text_type(id) || id == TYPE_BINARY || id == TYPE_VECTOR;
  }
  return t;
}();
inline bool is_nested_series(TypeId t) { return kNestedSeries[t]; }

// Counts 32-bit overflow of a cell count as the allocator's failure.
uint32_t checked_cells(uint64_t n) {
  if (n > static_cast<uint64_t>(kMaxSeriesBytes) / kCell) fire(Err::internal_no_memory);
  return static_cast<uint32_t>(n);
}

// Remembers the last code point written, for form's separator rule. Over a string! it passes
// the string on, so text goes straight in, and reads the last code point back from the buffer.
class TrackingOut final : public TextOut {
 public:
  explicit TrackingOut(TextOut& inner)
      : inner_(inner), node_(inner.string_node()), start_(node_ ? series_length(node_) : 0) {}
  void append_ascii(std::string_view text) override {
    if (!text.empty()) last_ = static_cast<uint8_t>(text.back());
    inner_.append_ascii(text);
  }
  void append_code_point(uint32_t cp) override {
    last_ = cp;
    inner_.append_code_point(cp);
  }
  NodeId string_node() const override { return node_; }
  uint32_t last() const {
    if (!node_) return last_;
    const uint32_t n = series_length(node_);
    if (n <= start_) return 0;
    Cell s{};
    s.set_header(TYPE_STRING);
    s.set_node(node_);
    return str::code_point_at(s, n - 1);
  }

 private:
  TextOut& inner_;
  NodeId node_;
  uint32_t start_;
  uint32_t last_ = 0;
};

}  // namespace

bool append_one(Cell& s, const Cell& value, bool only, bool grow) {
  // One cell at the tail of a block no object owns: nothing to notify, no index to keep. The
  // value lies on the argument stack, which never moves while the buffer grows.
  if (s.is(TYPE_HASH) || (!only && is_block_kind(value.type()))) return false;
  SeriesBuffer* b = series_buffer(s.node());
  if (b->flags & kSeriesOwned) return false;
  if (b->room() >= kCell) [[likely]] {  // room left: no size to check, nothing moves
    s.set_head_index(0);
    *b->edit_cells_tail() = value;
    b->tail += kCell;
    return true;
  }
  if (!grow) return false;
  s.set_head_index(0);
  checked_cells(static_cast<uint64_t>(b->length()) + 1);
  append_cell(s.node(), value);
  return true;
}

int32_t form_value(const Cell& value, TextOut& out, const Cell* part, int32_t limit) {
  FormHandler h = form_handler(value.type());
  if (!h) fire_not_done(value.type());
  return h(value, out, part, limit);
}

int32_t mold_value(const Cell& value, TextOut& out, MoldFlags flags, const Cell* part, int32_t limit,
                   int32_t indent) {
  MoldHandler h = mold_handler(value.type());
  if (!h) fire_not_done(value.type());
  return h(value, out, flags, part, limit, indent);
}

// ---- form, mold ----------------------------------------------------------------------------------

// No check of text known to be ASCII; the space rule is the one form of a block follows below.
int32_t form_simple(NodeId text, uint32_t start, const Cell& v, bool spaced) {
  SeriesBuffer* b = series_buffer(text);
  if (b->unit() != 1) return -1;
  char own[12];
  NodeId source = 0;
  uint32_t n = 0;
  switch (v.type()) {
    case TYPE_INTEGER:
      n = static_cast<uint32_t>(std::to_chars(own, own + sizeof own, v.int_value()).ptr - own);
      break;
    case TYPE_CHAR:
      if (v.char_value() >= 0x80) return -1;
      own[0] = static_cast<char>(v.char_value());
      n = 1;
      break;
    case TYPE_STRING:
      // The text itself is read after the space goes in: the handler's road.
      if (v.node() == text || series_buffer(v.node())->unit() != 1) return -1;
      source = v.node();
      n = str::count_from_head(v);
      break;
    default:
      return -1;
  }
  const uint32_t len = b->length();
  const uint8_t last = len > start ? b->head_ptr()[len - 1] : 0;
  const uint32_t space = spaced && last != '\t' && last != '\n' && last != '\r';
  b = str::reserve_bytes(text, n + space);
  uint8_t* p = b->edit_tail();
  if (space) *p++ = ' ';
  const uint8_t* from = reinterpret_cast<const uint8_t*>(own);
  if (source) from = series_buffer(source)->head_ptr() + v.head_index();
  if (n) std::memmove(p, from, n);
  b->tail += n + space;
  return static_cast<int32_t>(n + space);
}

namespace {

int32_t form_handler_fn(const Cell& value, TextOut& out, const Cell* part, int32_t limit) {
  if (mold_cycle_guard(value, out, limit, false)) return limit;
  PointerStackGuard guard(value.node());
  TrackingOut track(out);
  // Without a budget, simple values go straight into a string! target.
  const NodeId text = part ? 0 : out.string_node();
  const uint32_t start = text ? series_length(text) : 0;
  uint32_t n = length(value);
  for (uint32_t i = 0; i < n; i++) {
    if (text) {
      // form_simple writes only into the text: the block's cells stay where they are.
      const Cell* cells = head_of(value);
      int32_t written;
      while (i < n && (written = form_simple(text, start, cells[i], i > 0)) >= 0) {
        limit -= written;
        ++i;
      }
      if (i == n) break;
    }
    if (part && limit < 1) break;
    if (i > 0) {
      uint32_t last = track.last();
      if (last != '\t' && last != '\n' && last != '\r') {
        track.append_ascii(" ");
        limit--;
      }
    }
    Cell v = head_of(value)[i];
    limit = form_value(v, track, part, limit);
    n = std::min(n, length(value));  // a value's form may have run code that shortened the block
  }
  return limit;
}

}  // namespace

int32_t mold_body(const Cell& value, TextOut& out, MoldFlags flags, const Cell* part, int32_t limit,
                  int32_t indent) {
  PointerStackGuard guard(value.node());
  bool owed = false;
  uint32_t n = length(value);
  for (uint32_t i = 0; i < n && i < length(value); i++) {
    if (part && limit < 1) break;
    Cell v = head_of(value)[i];
    if (!flags.flat && v.new_line()) {
      if (!flags.only && i == 0) {
        indent++;
        owed = true;
      }
      if (!(flags.only && i == 0)) {
        out.append_ascii("\n");
        limit--;
      }
      limit = mold_indent(out, indent, limit);
    } else if (i > 0) {
      out.append_ascii(" ");
      limit--;
    }
    MoldFlags sub = flags;
    sub.only = false;
    limit = mold_value(v, out, sub, part, limit, indent);
  }
  if (owed) {
    indent--;
    out.append_ascii("\n");
    limit--;
    limit = mold_indent(out, indent, limit);
  }
  return limit;
}

namespace {

int32_t mold_handler_fn(const Cell& value, TextOut& out, MoldFlags flags, const Cell* part,
                        int32_t limit, int32_t indent) {
  if (mold_cycle_guard(value, out, limit, true)) return limit;
  if (!flags.only) {
    out.append_ascii("[");
    limit--;
  }
  limit = mold_body(value, out, flags, part, limit, indent);
  if (!flags.only) {
    out.append_ascii("]");
    limit--;
  }
  return limit;
}

// ---- compare -------------------------------------------------------------------------------------

int32_t compare_handler_fn(const Cell& a, const Cell& b, CompareOp op) {
  if (a.type() != b.type()) {
    bool paths = (a.is(TYPE_PATH) || a.is(TYPE_LIT_PATH)) && (b.is(TYPE_PATH) || b.is(TYPE_LIT_PATH));
    if (!(paths && (op == COMP_PARSE_CASE || op == COMP_PARSE))) return kCannotCompare;
  }
  bool same = a.node() == b.node() && a.head_index() == b.head_index();
  if (op == COMP_SAME) return same ? 0 : -1;
  if (same) return 0;
  if (ptrstack::contains(a.node())) return ptrstack::contains(b.node()) ? 0 : -1;
  uint32_t la = length(a), lb = length(b);
  if (la != lb && (is_equality_op(op))) return 1;
  PointerStackGuard guard(a.node());
  uint32_t n = std::min(la, lb);
  for (uint32_t i = 0; i < n && i < length(a) && i < length(b); i++) {
    Cell ca = head_of(a)[i];
    Cell cb = head_of(b)[i];
    TypeId ta = ca.type(), tb = cb.type();
    if (ta != tb && !(is_word_kind(ta) && is_word_kind(tb)) && !(is_number(ta) && is_number(tb)))
      return ta < tb ? -1 : 1;
    int32_t r = cell_compare(ca, cb, op);
    if (r != 0) return r;
  }
  return la == lb ? 0 : (la < lb ? -1 : 1);
}

// ---- find, select, put ---------------------------------------------------------------------------

struct FindSpec {
  const Cell* part = nullptr;
  bool only = false, last = false, reverse = false, tail = false, match = false;
  CompareOp op = COMP_FIND;
  int32_t skip = 1;
};

FindSpec find_spec(ActionCall& call, bool with_tail_match) {
  FindSpec f;
  f.part = call.refinement_arg(FIND_PART);
  f.only = call.has(FIND_ONLY);
  if (call.has(FIND_CASE)) f.op = COMP_STRICT_EQUAL;
  if (call.has(FIND_SAME)) f.op = COMP_SAME;
  if (const Cell* sk = call.refinement_arg(FIND_SKIP)) {
    if (!sk->is(TYPE_INTEGER)) bad_refine_arg(call, FIND_SKIP, *sk);
    if (sk->int_value() < 1) fire(Err::script_out_of_range, sk);
    f.skip = sk->int_value();
  }
  f.last = call.has(FIND_LAST);
  f.reverse = call.has(FIND_REVERSE);
  if (with_tail_match) {
    f.tail = call.has(FIND_TAIL);
    f.match = call.has(FIND_MATCH);
  }
  return f;
}

// Whether the cell at absolute index p of the series matches the value (a single cell).
bool cell_matches(const Cell& cell, const Cell& value, const FindSpec& f) {
  if (!f.only) {
    if (value.is(TYPE_DATATYPE)) return cell.type() == value.datatype_id();
    if (value.is(TYPE_TYPESET)) return typeset_has(value, cell.type());
  }
  return f.op == COMP_SAME ? same_cells(cell, value) : cell_compare(cell, value, f.op) == 0;
}

// find/same forwards over k cells (k > 1: the value's cells in a run): identities compared in
// place, the buffer read afresh at each cell since a compare action may allocate.
int64_t find_same_forward(const Cell& s, const Cell& value, bool run, uint32_t k, uint32_t h, uint32_t end,
                          int64_t step) {
  const IdentityTable& ids = identities();
  Cell first = run ? head_of(value)[0] : value;
  for (int64_t p = h; p + k <= end; p += step) {
    if (!same_in_place(ids, *cell_at_index(s, static_cast<uint32_t>(p)), first)) continue;
    uint32_t i = 1;
    while (i < k && same_in_place(ids, *cell_at_index(s, static_cast<uint32_t>(p + i)), head_of(value)[i])) i++;
    if (i == k) return p;
  }
  return -1;
}

// Finds the value in the series; answers the absolute position and the length of the match, or -1.
int64_t find_position(ActionCall& call, const Cell& s, const Cell& value, const FindSpec& f,
                      uint32_t* match_len) {
  uint32_t len = series_buffer(s.node())->length();
  uint32_t h = std::min(s.head_index(), len);
  if (!f.reverse && h >= len) return -1;
  uint32_t end = len;  // one past the last cell searched
  if (f.part) {
    if (f.part->is(TYPE_INTEGER)) {
      if (f.part->int_value() < 1) return -1;
      end = static_cast<uint32_t>(std::min<int64_t>(static_cast<int64_t>(h) + f.part->int_value(), len));
    } else if (same_buffer(*f.part, s)) {
      end = std::min(f.part->head_index(), len);
    } else {
      bad_refine_arg(call, FIND_PART, *f.part);
    }
  }
  bool run = !f.only && is_block_kind(value.type());
  uint32_t k = run ? length(value) : 1;
  if (run && k == 0) return -1;
  *match_len = k;

  // A hash! asked for one value forwards goes through its index.
  if (s.is(TYPE_HASH) && !run && !f.reverse && !f.last && !f.match && f.skip == 1 &&
      !value.is(TYPE_DATATYPE) && !value.is(TYPE_TYPESET) &&
      !(value.is(TYPE_OBJECT) && f.op != COMP_SAME)) {
    int32_t p = hashes::find(s, value, f.op);
    return p >= 0 && static_cast<uint32_t>(p) + k <= end ? p : -1;
  }

  if (f.op == COMP_SAME && !f.reverse && !f.last && !f.match &&
      (run || f.only || !(value.is(TYPE_DATATYPE) || value.is(TYPE_TYPESET))))
    return find_same_forward(s, value, run, k, h, end, f.skip);

  // An integer forwards: integer cells are compared in place (under find, /case and /same alike an
  // integer matches only an integer of its value); the cells of other types take the general
  // compare, after which the buffer is read again.
  if (value.is(TYPE_INTEGER) && !f.reverse && !f.last && !f.match) {
    const int32_t want = value.int_value();
    for (int64_t p = h; p < end;) {
      const Cell* cells = series_buffer(s.node())->cells_head();
      for (; p < end; p += f.skip) {
        const Cell& c = cells[p];
        if (!c.is(TYPE_INTEGER)) break;
        if (c.int_value() == want) return p;
      }
      if (p >= end) break;
      if (cell_matches(cells[p], value, f)) return p;
      p += f.skip;
    }
    return -1;
  }

  // A text forwards: cells of the value's own type compared in place by text_equal (lengths, then
  // units), the others by the general compare, after which the buffers are read again.
  if (str::is_text_type(value.type()) && (f.op == COMP_FIND || f.op == COMP_STRICT_EQUAL) && !f.reverse &&
      !f.last && !f.match && compare_handler(value.type()) == compare_handler(TYPE_STRING)) {
    const TypeId t = value.type();
    const bool exact = f.op == COMP_STRICT_EQUAL;
    for (int64_t p = h; p < end;) {
      const Cell* cells = series_buffer(s.node())->cells_head();
      const strings::TextRef want(value);
      for (; p < end; p += f.skip) {
        const Cell& c = cells[p];
        if (!c.is(t)) break;
        if (strings::text_equal(strings::TextRef(c), want, exact)) return p;
      }
      if (p >= end) break;
      if (cell_matches(cells[p], value, f)) return p;
      p += f.skip;
    }
    return -1;
  }

  auto matches_at = [&](uint32_t p) {
    if (static_cast<uint64_t>(p) + k > end) return false;
    if (!run) return cell_matches(*cell_at_index(s, p), value, f);
    for (uint32_t i = 0; i < k; i++) {
      Cell vi = head_of(value)[i];
      const Cell& ci = *cell_at_index(s, p + i);
      if (f.op == COMP_SAME ? !same_cells(ci, vi) : cell_compare(ci, vi, f.op) != 0) return false;
    }
    return true;
  };

  int64_t step = f.skip;
  if (f.reverse || f.last) {
    int64_t start = f.last ? static_cast<int64_t>(end) - k : static_cast<int64_t>(h) - (run ? k : 1);
    if (start < 0) return -1;
    for (int64_t p = start; p >= 0; p -= step) {
      if (matches_at(static_cast<uint32_t>(p))) return p;
      if (f.match) break;
    }
    return -1;
  }
  for (int64_t p = h; p < end; p += step) {
    if (matches_at(static_cast<uint32_t>(p))) return p;
    if (f.match) break;
  }
  return -1;
}

Cell* find_handler_fn(ActionCall& call) {
  Cell s = call.result();
  FindSpec f = find_spec(call, true);
  uint32_t k = 1;
  int64_t p = find_position(call, s, call.arg(1), f, &k);
  if (p < 0) return answer(call, shared_cells.none);
  s.set_head_index(static_cast<uint32_t>(p + ((f.tail || f.match) ? k : 0)));
  return answer(call, s);
}

Cell* select_handler_fn(ActionCall& call) {
  Cell s = call.result();
  FindSpec f = find_spec(call, false);
  uint32_t k = 1;
  int64_t p = find_position(call, s, call.arg(1), f, &k);
  if (p < 0 || p + k >= series_buffer(s.node())->length()) return answer(call, shared_cells.none);
  return answer(call, *cell_at_index(s, static_cast<uint32_t>(p + k)));
}

Cell* put_handler_fn(ActionCall& call) {
  Cell s = call.result();
  Cell key = call.arg(1);
  Cell value = call.arg(2);
  FindSpec f;
  f.only = true;
  if (call.has(PUT_CASE)) f.op = COMP_STRICT_EQUAL;
  uint32_t k = 1;
  int64_t p = find_position(call, s, key, f, &k);
  ChangeNotice notice(s, Change::put, &value, static_cast<int32_t>(p), 1);
  uint32_t len = series_buffer(s.node())->length();
  if (p < 0 || p >= len) {
    append_cell(s, key);
    append_cell(s, value);
  } else if (p + 1 < len) {
    Cell* after = cell_edit_at_index(s, static_cast<uint32_t>(p + 1));
    if (cell_compare(*after, value, COMP_FIND) != 0) {
      *after = value;
      if (s.is(TYPE_HASH)) hashes::changed(s, static_cast<uint32_t>(p + 1), 1);
    }
  } else {
    append_cell(s, value);
  }
  notice.done(s, &value, static_cast<int32_t>(p), 1);
  return answer(call, value);
}

// ---- eval-path -----------------------------------------------------------------------------------

Cell* eval_path_fn(PathStep& step) {
  Cell& blk = *step.value;
  const Cell& el = *step.element;
  uint32_t len = series_buffer(blk.node())->length();
  if (el.is(TYPE_INTEGER)) {
    int32_t n = el.int_value();
    int64_t p = n == 0 ? -1 : static_cast<int64_t>(blk.head_index()) + (n > 0 ? n - 1 : n);
    bool inside = p >= 0 && p < len;
    if (!step.set_value) return inside ? cell_edit_at_index(blk, static_cast<uint32_t>(p)) : &shared_cells.none;
    if (!inside) fire(Err::script_out_of_range, &el);
    Cell value = *step.set_value;
    ChangeNotice notice(blk, Change::poke, &value, static_cast<int32_t>(p), 1);
    if (p < series_buffer(blk.node())->length()) *cell_edit_at_index(blk, static_cast<uint32_t>(p)) = value;
    if (blk.is(TYPE_HASH)) hashes::changed(blk, static_cast<uint32_t>(p), 1);
    notice.done(blk, &value, static_cast<int32_t>(p), 1);
    return const_cast<Cell*>(step.set_value);
  }
  if (!step.set_value) {
    if (el.is(TYPE_WORD) && !blk.is(TYPE_HASH)) {
      // Writable: a later step may set a field of the value in place.
      const Cell* v = value_after_word(blk, el);
      if (v == &shared_cells.none) return &shared_cells.none;
      return cell_edit_at_index(blk, static_cast<uint32_t>(v - block_head(blk.node())));
    }
    FindSpec f;
    f.only = true;
    uint32_t k = 1;
    ActionCall none{};
    int64_t p = find_position(none, blk, el, f, &k);
    if (p < 0 || p + 1 >= series_buffer(blk.node())->length()) return &shared_cells.none;
    return cell_edit_at_index(blk, static_cast<uint32_t>(p + 1));
  }
  FindSpec f;
  f.only = true;
  uint32_t k = 1;
  ActionCall none{};
  int64_t p = find_position(none, blk, el, f, &k);
  if (p < 0) fire(Err::script_bad_path_set, step.path, &el);
  if (p + 1 >= len) {
    Cell idx = make_integer(static_cast<int32_t>(p + 2 - blk.head_index()));
    fire(Err::script_out_of_range, &idx);
  }
  Cell value = *step.set_value;
  ChangeNotice notice(blk, Change::poke, &value, static_cast<int32_t>(p + 1), 1);
  if (p + 1 < series_buffer(blk.node())->length()) *cell_edit_at_index(blk, static_cast<uint32_t>(p + 1)) = value;
  if (blk.is(TYPE_HASH)) hashes::changed(blk, static_cast<uint32_t>(p + 1), 1);
  notice.done(blk, &value, static_cast<int32_t>(p + 1), 1);
  return const_cast<Cell*>(step.set_value);
}

// ---- append, insert, change ----------------------------------------------------------------------

// The cells a value contributes: its cells from its head (a block kind without /only) or itself.
// The cells a value contributes, copied out (the value may lie in the target): a block kind's cells
// from its head unless `only`, else the value itself, held without an allocation.
class Contributed {
 public:
  Contributed(const Cell& value, bool only) { read(value, only); }
  Contributed(const Contributed&) = delete;
  Contributed& operator=(const Contributed&) = delete;
  void read(const Cell& value, bool only) {
    if (!only && is_block_kind(value.type())) {
      many_.assign(head_of(value), head_of(value) + length(value));
      data_ = many_.data();
      size_ = many_.size();
    } else {
      one_ = value;
      data_ = &one_;
      size_ = 1;
    }
  }
  const Cell* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void shrink_to(size_t n) { size_ = std::min(size_, n); }

 private:
  Cell one_{};
  std::vector<Cell> many_;
  const Cell* data_ = &one_;
  size_t size_ = 0;
};

// The /part count of append, insert and change: an integer!, or a position in the value itself.
int64_t insert_part(ActionCall& call, const Cell& value, const Cell& part) {
  if (part.is(TYPE_INTEGER)) return part.int_value();
  if (!is_nested_series(value.type())) fire(Err::script_invalid_part, &part);
  if (!same_buffer(part, value)) bad_refine_arg(call, INSERT_PART, part);
  return static_cast<int64_t>(std::min(part.head_index(), buffer_length(value.node()))) -
         std::min(value.head_index(), buffer_length(value.node()));
}

Cell* insert_common(ActionCall& call, bool append) {
  Cell& s = call.result();
  const Cell& arg = call.arg(1);
  bool only = call.has(INSERT_ONLY);
  if (append && (only || !is_block_kind(arg.type())) && !call.has(INSERT_PART) && !call.has(INSERT_DUP) &&
      append_one(s, arg, only))
    return &s;
  head(s);  // a head beyond the tail is set to the tail first
  Cell value = arg;
  int64_t dup = 1;
  if (const Cell* d = call.refinement_arg(INSERT_DUP)) {
    if (!d->is(TYPE_INTEGER)) bad_refine_arg(call, INSERT_DUP, *d);
    dup = d->int_value();
  }
  Contributed cells(value, only);
  if (const Cell* part = call.refinement_arg(INSERT_PART)) {
    int64_t n = insert_part(call, value, *part);
    if (n == 0) return &s;
    if (n > 0) cells.shrink_to(static_cast<size_t>(n));
  }
  if (dup < 1 || cells.empty()) {
    if (append) s.set_head_index(0);
    return &s;
  }
  uint32_t total = checked_cells(static_cast<uint64_t>(cells.size()) * static_cast<uint64_t>(dup));
  Cell target = s;
  ChangeNotice notice(target, append ? Change::append : Change::insert, &value,
                      static_cast<int32_t>(append ? buffer_length(target.node()) : target.head_index()),
                      static_cast<int32_t>(total));
  if (notice.reached()) {
    // The handler ran code: the cells are read again from the value, which the stack keeps alive.
    size_t keep = cells.size();
    cells.read(value, only);
    cells.shrink_to(keep);
    if (cells.empty()) return &s;
    total = checked_cells(static_cast<uint64_t>(cells.size()) * static_cast<uint64_t>(dup));
  }
  NodeId node = target.node();
  SeriesBuffer* b = series_buffer(node);
  checked_cells(static_cast<uint64_t>(b->length()) + total);
  if (b->room() < static_cast<uint64_t>(total) * kCell) {
    uint64_t need = static_cast<uint64_t>(b->length()) + total;
    b = alloc::expand_copy(node, static_cast<int64_t>((dup < 5 ? need * 2 : need) * kCell));
  }
  uint32_t len = b->length();
  uint32_t at = append ? len : std::min(target.head_index(), len);
  Cell* p = b->edit_cells() + at;
  std::memmove(p + total, p, static_cast<size_t>(len - at) * kCell);
  std::memcpy(p, cells.data(), cells.size() * kCell);
  if (dup > 1)
    replicate_bytes(reinterpret_cast<uint8_t*>(p), static_cast<uint32_t>(cells.size() * kCell),
                    static_cast<uint32_t>(dup));
  b->tail += total * kCell;
  if (target.is(TYPE_HASH)) hashes::inserted(target, at, total);
  notice.done(target, &value, static_cast<int32_t>(at), static_cast<int32_t>(total));
  s.set_head_index(append ? 0 : std::min(at + total, buffer_length(node)));
  return &s;
}

Cell* append_handler_fn(ActionCall& call) { return insert_common(call, true); }
Cell* insert_handler_fn(ActionCall& call) { return insert_common(call, false); }

Cell* change_handler_fn(ActionCall& call) {
  Cell& s = call.result();
  head(s);
  Cell value = call.arg(1);
  bool only = call.has(INSERT_ONLY);
  int64_t dup = 1;
  if (const Cell* d = call.refinement_arg(INSERT_DUP)) {
    if (!d->is(TYPE_INTEGER)) bad_refine_arg(call, INSERT_DUP, *d);
    dup = std::max<int64_t>(d->int_value(), 0);
  }
  Contributed cells(value, only);  // read before the move: a copy of its own cells
  uint32_t written = checked_cells(static_cast<uint64_t>(cells.size()) * static_cast<uint64_t>(dup));
  uint32_t from_head = length(s);
  int64_t replaced = written;
  if (const Cell* part = call.refinement_arg(INSERT_PART)) {
    if (part->is(TYPE_INTEGER))
      replaced = part->int_value();
    else if (same_buffer(*part, s))
      replaced = static_cast<int64_t>(std::min(part->head_index(), buffer_length(s.node()))) - s.head_index();
    else
      bad_refine_arg(call, INSERT_PART, *part);
  }
  replaced = std::clamp<int64_t>(replaced, 0, from_head);
  Cell target = s;
  ChangeNotice notice(target, Change::change, &value, static_cast<int32_t>(target.head_index()),
                      static_cast<int32_t>(replaced));
  if (notice.reached()) {  // the handler ran code: read the cells again (see insert)
    cells.read(value, only);
    written = checked_cells(static_cast<uint64_t>(cells.size()) * static_cast<uint64_t>(dup));
  }
  NodeId node = target.node();
  SeriesBuffer* b = series_buffer(node);
  uint32_t len = b->length();
  uint32_t at = std::min(target.head_index(), len);
  replaced = std::min<int64_t>(replaced, len - at);
  uint32_t new_len = checked_cells(static_cast<uint64_t>(len) + written - static_cast<uint64_t>(replaced));
  if (new_len > len && b->room() < static_cast<uint64_t>(new_len - len) * kCell)
    b = reserve(node, new_len - len);
  Cell* p = b->edit_cells() + at;
  std::memmove(p + written, p + replaced, static_cast<size_t>(len - at - replaced) * kCell);
  if (!cells.empty() && written > 0) {
    std::memcpy(p, cells.data(), cells.size() * kCell);
    replicate_bytes(reinterpret_cast<uint8_t*>(p), static_cast<uint32_t>(cells.size() * kCell),
                    static_cast<uint32_t>(dup));
  }
  b->set_length(new_len);
  if (target.is(TYPE_HASH)) hashes::spliced(target, at, static_cast<uint32_t>(replaced), written);
  notice.done(target, &value, static_cast<int32_t>(at), static_cast<int32_t>(replaced));
  s.set_head_index(std::min(at + written, buffer_length(node)));
  return &s;
}

// ---- copy, take, swap, trim ----------------------------------------------------------------------

bool type_selected(const Cell* types, TypeId t) {
  if (!types) return true;
  if (types->is(TYPE_DATATYPE)) return types->datatype_id() == t;
  if (types->is(TYPE_TYPESET)) return typeset_has(*types, t);
  return true;
}

Cell copy_deep(const Cell& source, uint32_t start, uint32_t count, const Cell* types) {
  if (ptrstack::contains(source.node())) {
    ptrstack::reset();
    fire(Err::internal_no_cycle, &source);
  }
  PointerStackGuard guard(source.node());
  Cell out = series::copy_range(source, start, count);
  for (uint32_t i = 0; i < count; i++) {
    Cell c = *cell_at_index(out, i);
    TypeId t = c.type();
    if (!is_nested_series(t) || !type_selected(types, t)) continue;
    uint32_t len = series_buffer(c.node())->length();
    uint32_t h = std::min(c.head_index(), len);
    Cell copy = is_block_kind(t) ? copy_deep(c, h, len - h, types) : series::copy_range(c, h, len - h);
    copy.header = c.header;
    *cell_edit_at_index(out, i) = copy;
  }
  return out;
}

}  // namespace

Cell copy_cells(const Cell& block, bool deep, const Cell* types) {
  uint32_t len = series_buffer(block.node())->length();
  uint32_t h = std::min(block.head_index(), len);
  if (!deep) return series::copy_range(block, h, len - h);
  ptrstack::reset();
  return copy_deep(block, h, len - h, types);
}

void deep_copy_nested(const Cell& block, const Cell* types) {
  PointerStackGuard guard(block.node());
  uint32_t len = series_buffer(block.node())->length();
  for (uint32_t i = std::min(block.head_index(), len); i < len; i++) {
    Cell c = *cell_at_index(block, i);
    TypeId t = c.type();
    if (!is_nested_series(t) || !type_selected(types, t)) continue;
    uint32_t clen = series_buffer(c.node())->length();
    uint32_t h = std::min(c.head_index(), clen);
    Cell copy = is_block_kind(t) ? copy_deep(c, h, clen - h, types) : series::copy_range(c, h, clen - h);
    copy.header = c.header;
    *cell_edit_at_index(block, i) = copy;
  }
}

namespace {

Cell* copy_handler_fn(ActionCall& call) {
  const Cell* types = call.refinement_arg(COPY_TYPES);
  if (types && !types->is(TYPE_DATATYPE) && !types->is(TYPE_TYPESET)) fire_expect_arg(call, call.refinements[COPY_TYPES]);
  if (!call.has(COPY_DEEP)) return series::copy_handler(call);
  Cell s = call.result();
  uint32_t len = series_buffer(s.node())->length();
  series::Span span{std::min(s.head_index(), len), len - std::min(s.head_index(), len)};
  if (const Cell* part = call.refinement_arg(COPY_PART)) span = series::part_span(call, s, *part, COPY_PART);
  ptrstack::reset();
  return answer(call, copy_deep(s, span.start, span.count, types));
}

Cell take_one_cell(const Cell& s, uint32_t at) { return *cell_at_index(s, at); }

}  // namespace

bool take_one_in_place(const Cell& s, bool last, Cell& taken) {
  SeriesBuffer* b = series_buffer(s.node());
  if (s.is(TYPE_HASH) || (b->flags & kSeriesOwned)) return false;
  // One value out of a block nobody watches: no notice to send, no index to keep, no new series.
  const uint32_t len = b->length();
  const uint32_t h = s.head_index();
  if (h >= len) {
    taken = shared_cells.none;
    return true;
  }
  const uint32_t at = last ? len - 1 : h;
  Cell* cells = b->edit_cells();
  taken = cells[at];
  // take/last moves nothing: no call for an empty move
  if (at + 1 < len) std::memmove(cells + at, cells + at + 1, static_cast<size_t>(len - at - 1) * kCell);
  b->tail -= kCell;
  return true;
}

namespace {

Cell* take_handler_fn(ActionCall& call) {
  bool deep = call.has(TAKE_DEEP);
  bool counted = call.has(TAKE_PART);
  Cell& s = call.result();
  Cell taken;
  if (!deep && !counted && take_one_in_place(s, call.has(TAKE_LAST), taken)) return answer(call, taken);
  // Without /part or /deep the core answers the value itself.
  taken = series::take_core(call, deep ? nullptr : &take_one_cell);
  if (taken.is(TYPE_NONE) || (!deep && !counted)) return answer(call, taken);
  if (deep) {
    ptrstack::reset();
    deep_copy_nested(taken, nullptr);
  }
  if (!counted && length(taken) == 1) return answer(call, *head_of(taken));
  return answer(call, taken);
}

Cell* swap_handler_fn(ActionCall& call) {
  Cell a = call.result();
  Cell b = call.arg(1);
  if (!is_block_kind(b.type())) fire(Err::script_invalid_arg, &b);
  if (at_tail(a) || at_tail(b)) return &call.result();
  ChangeNotice na(a, Change::swap, &b, static_cast<int32_t>(a.head_index()), 1);
  ChangeNotice nb(b, Change::swap, &a, static_cast<int32_t>(b.head_index()), 1);
  if (at_tail(a) || at_tail(b)) return &call.result();
  std::swap(*block::cell_edit_at_index(a, a.head_index()), *block::cell_edit_at_index(b, b.head_index()));
  if (a.is(TYPE_HASH) && b.is(TYPE_HASH) && a.node() == b.node()) {
    // Both cells of one index: reported as one change, so that neither is indexed while the
    // other still stands under its old value.
    uint32_t lo = std::min(a.head_index(), b.head_index()), hi = std::max(a.head_index(), b.head_index());
    hashes::changed(a, lo, hi - lo + 1);
  } else {
    if (a.is(TYPE_HASH)) hashes::changed(a, a.head_index(), 1);
    if (b.is(TYPE_HASH)) hashes::changed(b, b.head_index(), 1);
  }
  na.done(a, &b, static_cast<int32_t>(a.head_index()), 1);
  nb.done(b, &a, static_cast<int32_t>(b.head_index()), 1);
  return &call.result();
}

Cell* trim_handler_fn(ActionCall& call) {
  Cell s = call.result();
  ChangeNotice notice(s, Change::trim, nullptr, static_cast<int32_t>(s.head_index()), -1);
  SeriesBuffer* b = series_buffer(s.node());
  uint32_t len = b->length();
  uint32_t h = std::min(s.head_index(), len);
  Cell* cells = b->edit_cells();
  uint32_t w = h;
  for (uint32_t r = h; r < len; r++)
    if (!cells[r].is(TYPE_NONE)) cells[w++] = cells[r];
  if (w < len) {
    b->set_length(w);
    if (s.is(TYPE_HASH)) hashes::changed(s, h, len - h);
  }
  notice.done(s, nullptr, static_cast<int32_t>(s.head_index()), -1);
  return &call.result();
}

// ---- make, to ------------------------------------------------------------------------------------

TypeId target_type(const Cell& proto) {
  return proto.is(TYPE_DATATYPE) ? proto.datatype_id() : proto.type();
}

Cell typeset_block(const Cell& ts) {
  Cell out = make(8);
  for (uint32_t t = 1; t <= highest_type_id(); t++)
    if (typeset_has(ts, static_cast<TypeId>(t))) append_cell(out, datatype_cell(static_cast<TypeId>(t)));
  return out;
}

Cell* make_handler_fn(ActionCall& call) {
  TypeId t = target_type(call.result());
  const Cell spec = call.arg(1);
  Cell out;
  uint32_t room = 0;
  if (is_block_kind(spec.type())) {
    out = copy_cells(spec, false);
  } else if (spec.is(TYPE_INTEGER) || spec.is(TYPE_FLOAT)) {
    int32_t n = float_to_int_checked(spec);
    room = static_cast<uint32_t>(std::max(n, 1));
    out = make(room);
  } else if (spec.is(TYPE_OBJECT)) {
    object_body(spec, out);
  } else if (spec.is(TYPE_MAP)) {
    map::body(spec, out);
  } else if (spec.is(TYPE_VECTOR)) {
    vector::to_block(spec, out);
  } else {
    Cell dt = datatype_cell(t);
    fire(Err::script_bad_make_arg, &dt, &spec);
  }
  out.set_header(t);
  out.set_hash_table(0);  // a new hash! gets its index below
  // The room asked for is the index's too, as make map! sizes its table: filling it then
  // rebuilds the index no more than filling the block moves the cells
  if (t == TYPE_HASH) hashes::new_index(out, room);
  return answer(call, out);
}

Cell* to_handler_fn(ActionCall& call) {
  TypeId t = target_type(call.result());
  const Cell value = call.arg(1);
  Cell out;
  if (value.is(TYPE_OBJECT)) {
    object_body(value, out);
  } else if (value.is(TYPE_MAP)) {
    map::body(value, out);
  } else if (value.is(TYPE_VECTOR)) {
    vector::to_block(value, out);
  } else if (value.is(TYPE_STRING)) {
    load_text(value, out);
  } else if (value.is(TYPE_TYPESET)) {
    out = typeset_block(value);
  } else if (is_block_kind(value.type())) {
    out = copy_cells(value, false);
  } else {
    out = make(1);
    Cell v = value;
    v.set_new_line(false);
    append_cell(out, v);
  }
  out.set_header(t);
  out.set_hash_table(0);  // a new hash! gets its index below
  if (t == TYPE_HASH) hashes::new_index(out);
  return answer(call, out);
}

// ---- sort ----------------------------------------------------------------------------------------

struct SortOptions {
  CompareOp op;
  uint32_t column;  // 0-based cell of the record compared first
  uint32_t cells;   // cells compared from the column (1, or the rest of the record with /all)
  bool reverse;
};

int32_t default_record_compare(const Cell* a, const Cell* b, const SortOptions& o) {
  if (o.reverse) std::swap(a, b);
  for (uint32_t i = o.column; i < o.column + o.cells; i++) {
    int32_t r = cell_compare(a[i], b[i], o.op);
    if (r == kCannotCompare) r = static_cast<int32_t>(a[i].type()) - static_cast<int32_t>(b[i].type());
    if (r != 0) return r;
  }
  return 0;
}

int32_t sort_callback(const uint8_t* a, const uint8_t* b, void* user1, intptr_t) {
  return default_record_compare(reinterpret_cast<const Cell*>(a), reinterpret_cast<const Cell*>(b),
                                *static_cast<const SortOptions*>(user1));
}

// Records whose compared cells are all text of one type, or all integer!, sort on keys read once
// from the cells: the same algorithm and the same answers as the compare action's, so the same
// order, without the action's dispatch (and, for text, a look-up of each buffer) per comparison.

struct KeyOrder {
  bool exact;
  bool reverse;
};

// Scratch for n values of a sort, value-initialised: on the stack up to N of them, so that a sort
// of a few values makes no heap allocation.
template <typename T, size_t N>
class SortScratch {
 public:
  explicit SortScratch(size_t n) : heap_(n > N ? n : 0), data_(n > N ? heap_.data() : local_), size_(n) {
    if (n <= N) std::fill_n(local_, n, T{});
  }
  SortScratch(const SortScratch&) = delete;
  SortScratch& operator=(const SortScratch&) = delete;
  T* data() { return data_; }
  size_t size() const { return size_; }
  T& operator[](size_t i) { return data_[i]; }

 private:
  T local_[N];
  std::vector<T> heap_;
  T* data_;
  size_t size_;
};

// Sorts the keys (each naming its record by number: `index_of(key)`) and moves the records into
// their order in place, one cycle of the permutation at a time with one record set aside.
template <typename Keys, typename Cmp, typename Index>
void sort_records_by(Cell* first, Keys& keys, uint32_t skip, bool stable, Cmp compare, Index index_of) {
  auto n = static_cast<uint32_t>(keys.size());
  if (stable)
    sort::merge_sort_records(keys.data(), n, compare);
  else
    sort::quick_sort_records(keys.data(), n, compare);
  const size_t bytes = size_t{skip} * kCell;
  auto record = [&](uint32_t i) { return first + static_cast<size_t>(i) * skip; };
  SortScratch<Cell, 4> aside(skip);
  SortScratch<uint8_t, 64> placed(n);
  // Records of one cell move as values, past memcpy's call for a size it must read.
  const auto move_record = [&](Cell* to, const Cell* from) {
    if (skip == 1)
      *to = *from;
    else
      std::memcpy(to, from, bytes);
  };
  for (uint32_t i = 0; i < n; i++) {
    if (placed[i]) continue;
    move_record(aside.data(), record(i));
    for (uint32_t j = i;;) {
      placed[j] = true;
      const uint32_t from = index_of(keys[j]);
      if (from == i) {
        move_record(record(j), aside.data());
        break;
      }
      move_record(record(j), record(from));
      j = from;
    }
  }
}

bool sort_texts(Cell* first, uint32_t records, uint32_t skip, bool stable, const SortOptions& o) {
  TypeId type = first[o.column].type();
  if (!str::is_text_type(type)) return false;
  // A key is 96 bits: a flag (the prefix is not all ASCII), the first characters of the text (folded
  // unless exact), big-endian and zero-padded, and below them the record's number in as few bits as
  // the count needs. A character is its rank among those the prefixes hold (0 past the text's end),
  // in as few bits as their number needs: a million texts written with 19 characters keep 15 of
  // them. Two keys whose prefixes differ are ordered by them without reading the texts, which lie
  // scattered in memory; equal prefixes leave it to the rest of the texts, found through the
  // record's cell. 12 bytes a key keep a big sort's keys small.
  const uint32_t index_bits = static_cast<uint32_t>(std::bit_width(records - 1));
  const uint32_t room = 95 - index_bits;  // bits for the characters
  const uint32_t index_mask = static_cast<uint32_t>((uint64_t{1} << index_bits) - 1);
  constexpr uint64_t kOther = uint64_t{1} << 63;
  struct [[gnu::packed]] Key {
    uint64_t high;  // the flag and the first characters
    uint32_t low;   // the last characters and the record's number
  };
  static_assert(sizeof(Key) == 12);
  struct Text {
    const uint8_t* p;
    uint32_t n;
    uint32_t unit;
  };
  const uint32_t column = o.column;
  auto text_of = [first, skip, column](uint32_t record) {
    const Cell& c = first[static_cast<size_t>(record) * skip + column];
    const SeriesBuffer* b = series_buffer(c.node());
    uint32_t unit = b->unit();
    uint32_t len = b->length();
    uint32_t h = std::min(c.head_index(), len);
    return Text{b->head_ptr() + static_cast<size_t>(h) * unit, len - h, unit};
  };
  const bool exact = o.op == COMP_CASE_SORT;
  // The ASCII prefix of a text as a key reads it, up to `most` characters: calls `each(j, code)`,
  // answers whether a character outside ASCII ended it.
  auto prefix_of = [exact](const Text& t, uint32_t most, auto each) {
    for (uint32_t j = 0; j < most && j < t.n; j++) {
      uint32_t cp = str::get_char(t.p + static_cast<size_t>(j) * t.unit, t.unit);
      if (!exact) cp = strings::fold(cp);
      if (cp >= 0x80) return true;
      each(j, cp);
    }
    return false;
  };
  // Which characters the prefixes hold, as far as keys of 4 bits a character reach.
  const uint32_t scanned = room / 4;
  std::array<uint8_t, 128> rank{};
  for (uint32_t i = 0; i < records; i++) {
    if (first[static_cast<size_t>(i) * skip + column].type() != type) return false;
    prefix_of(text_of(i), scanned, [&rank](uint32_t, uint32_t cp) { rank[cp] = 1; });
  }
  uint32_t ranks = 0;
  for (uint8_t& r : rank)
    if (r) r = static_cast<uint8_t>(++ranks);
  const uint32_t width = std::max(1u, static_cast<uint32_t>(std::bit_width(ranks)));
  const uint32_t prefix_chars = std::min(scanned, room / width);
  SortScratch<Key, 64> keys(records);
  for (uint32_t i = 0; i < records; i++) {
    unsigned __int128 prefix = 0;
    bool other = prefix_of(text_of(i), prefix_chars, [&](uint32_t j, uint32_t cp) {
      prefix |= static_cast<unsigned __int128>(rank[cp]) << (95 - width * (j + 1));
    });
    if (other) prefix = static_cast<unsigned __int128>(kOther) << 32;
    keys[i] = {static_cast<uint64_t>(prefix >> 32), static_cast<uint32_t>(prefix) | i};
  }
  KeyOrder ord{exact, o.reverse};
  auto compare = [ord, &text_of, index_bits, index_mask, prefix_chars](const Key& x, const Key& y) -> int32_t {
    const Key* a = &x;
    const Key* b = &y;
    if (ord.reverse) std::swap(a, b);
    const bool both_ascii = ((a->high | b->high) & kOther) == 0;
    if (both_ascii) {
      if (a->high != b->high) return a->high < b->high ? -1 : 1;
      const uint64_t la = uint64_t{a->low} >> index_bits, lb = uint64_t{b->low} >> index_bits;
      if (la != lb) return la < lb ? -1 : 1;
    }
    const Text ta = text_of(a->low & index_mask), tb = text_of(b->low & index_mask);
    const uint32_t from = both_ascii && ta.n >= prefix_chars && tb.n >= prefix_chars ? prefix_chars : 0;
    const size_t at_a = size_t{from} * ta.unit, at_b = size_t{from} * tb.unit;
    if (int32_t d = strings::first_difference(ta.p + at_a, ta.unit, tb.p + at_b, tb.unit,
                                              std::min(ta.n, tb.n) - from, ord.exact))
      return d;
    return ta.n == tb.n ? 0 : ta.n < tb.n ? -1 : 1;
  };
  sort_records_by(first, keys, skip, stable, compare, [index_mask](const Key& k) { return k.low & index_mask; });
  return true;
}

bool sort_integers(Cell* first, uint32_t records, uint32_t skip, bool stable, const SortOptions& o) {
  struct Key {
    int32_t v;
    uint32_t record;
  };
  SortScratch<Key, 64> keys(records);
  for (uint32_t i = 0; i < records; i++) {
    const Cell& c = first[static_cast<size_t>(i) * skip + o.column];
    if (!c.is(TYPE_INTEGER)) return false;
    keys[i] = {c.int_value(), i};
  }
  // The direction chosen once, not at each comparison.
  const auto record_of = [](const Key& k) { return k.record; };
  if (o.reverse)
    sort_records_by(first, keys, skip, stable,
                    [](const Key& a, const Key& b) -> int32_t { return (b.v > a.v) - (b.v < a.v); }, record_of);
  else
    sort_records_by(first, keys, skip, stable,
                    [](const Key& a, const Key& b) -> int32_t { return (a.v > b.v) - (a.v < b.v); }, record_of);
  return true;
}

bool sort_by_keys(NodeId node, uint32_t start, uint32_t records, uint32_t skip, bool stable,
                  const SortOptions& o) {
  if (o.cells != 1) return false;
  Cell* first = series_buffer(node)->edit_cells() + start;
  return sort_texts(first, records, skip, stable, o) || sort_integers(first, records, skip, stable, o);
}

Cell* sort_handler_fn(ActionCall& call) {
  Cell s = call.result();
  uint32_t len = series_buffer(s.node())->length();
  uint32_t h = std::min(s.head_index(), len);
  int64_t start = h, count = len - h;
  if (const Cell* part = call.refinement_arg(SORT_PART)) {
    int64_t n;
    if (part->is(TYPE_INTEGER))
      n = part->int_value();
    else if (same_buffer(*part, s))
      n = static_cast<int64_t>(std::min(part->head_index(), len)) - h;
    else
      bad_refine_arg(call, SORT_PART, *part);
    if (n < 0) {
      start = std::max<int64_t>(0, h + n);
      count = h - start;
    } else {
      count = std::min<int64_t>(n, count);
    }
  }
  if (count <= 0) return &call.result();
  uint32_t skip = 1;
  if (const Cell* sk = call.refinement_arg(SORT_SKIP)) {
    if (!sk->is(TYPE_INTEGER) || sk->int_value() < 1 || sk->int_value() > count ||
        count % sk->int_value() != 0)
      bad_refine_arg(call, SORT_SKIP, *sk);
    skip = static_cast<uint32_t>(sk->int_value());
  }
  bool all = call.has(SORT_ALL);
  SortOptions o{call.has(SORT_CASE) ? COMP_CASE_SORT : COMP_SORT, 0, all ? skip : 1,
                call.has(SORT_REVERSE)};
  const Cell* fn = nullptr;
  if (const Cell* cmp = call.refinement_arg(SORT_COMPARE)) {
    if (cmp->is(TYPE_INTEGER)) {
      if (!call.has(SORT_SKIP) || all) fire(Err::script_bad_refines);
      int32_t col = cmp->int_value();
      if (col < 1 || static_cast<uint32_t>(col) > skip) fire(Err::script_out_of_range, cmp);
      o.column = static_cast<uint32_t>(col - 1);
      o.cells = 1;
    } else if (cmp->is(TYPE_FUNCTION)) {
      fn = cmp;
    } else {
      bad_refine_arg(call, SORT_COMPARE, *cmp);
    }
  }
  bool stable = call.has(SORT_STABLE);
  uint32_t records = static_cast<uint32_t>(count / skip);
  ChangeNotice notice(s, Change::sort, nullptr, static_cast<int32_t>(start), static_cast<int32_t>(count));
  if (static_cast<uint64_t>(start + count) > series_buffer(s.node())->length())
    return &call.result();  // the handler shortened the series
  if (fn) {
    Cell function = *fn;
    bool reverse = o.reverse;
    bool records_as_blocks = all && skip > 1;
    sort::sort_cells_rooted(s.node(), static_cast<uint32_t>(start), records, skip, stable,
                            [&](const Cell* a, const Cell* b) -> int32_t {
                              if (reverse) std::swap(a, b);
                              if (!records_as_blocks) return call_function_comparator(function, *a, *b);
                              Cell ba = make(skip), bb = make(skip);
                              append_cells(ba, a, skip);
                              append_cells(bb, b, skip);
                              return call_function_comparator(function, ba, bb);
                            });
  } else {
    // The keys and the merge's scratch are taken before any record moves.
    or_no_memory([&] {
      if (sort_by_keys(s.node(), static_cast<uint32_t>(start), records, skip, stable, o)) return;
      uint8_t* base = reinterpret_cast<uint8_t*>(cell_edit_at_index(s, static_cast<uint32_t>(start)));
      if (stable)
        sort::merge_sort(base, records, skip * kCell, &o, 0, &sort_callback);
      else
        sort::quick_sort(base, records, skip * kCell, &o, 0, &sort_callback);
    });
  }
  if (s.is(TYPE_HASH))
    hashes::changed(s, static_cast<uint32_t>(start), static_cast<uint32_t>(count));
  notice.done(s, nullptr, static_cast<int32_t>(start), static_cast<int32_t>(count));
  return &call.result();
}

}  // namespace

// ---- Set operations ------------------------------------------------------------------------------

namespace {

// A hash of a block-kind value's cells that equal blocks share under find's equality (and /case):
// the length and, for its first cells, what that equality keeps apart (word kinds by canonical
// symbol, integers by value, texts by folded content, other cells by type). Floats and percents
// match numbers nearly equal to them, which no hash can follow: a block holding one among its first
// cells answers `loose` and is compared with every other block instead.
uint32_t block_content_hash(const Cell& b, bool case_sensitive, bool& loose) {
  const uint32_t n = length(b);
  uint32_t h = hashtab::hash_u32(n);
  loose = false;
  for (uint32_t i = 0; i < n && i < 8; i++) {
    const Cell& c = head_of(b)[i];
    const TypeId t = c.type();
    uint32_t k = uint32_t(t) << 8;
    if (is_word_kind(t)) k = hashtab::hash_value(c);
    else if (t == TYPE_INTEGER) k = uint32_t(c.int_value());
    else if (is_number(t)) loose = true;
    else if (str::is_text_type(t)) k = hashtab::hash_string(c, case_sensitive) ^ k;
    h = hashtab::hash_u32(h * 31 + k);
  }
  return h;
}

// Membership over a run of cells. Each value is kept once, so a lookup walks only the distinct
// values of its hash however many equal values were added. Open addressing over indexes into the
// values: no allocation per value, and room made at once for the values expected (up to a bound:
// a long run may hold few distinct values).
class MemberSet {
 public:
  // The values and hashes take room for every value at once: a reservation touches no page, and
  // growing by steps would copy them into fresh pages again and again. The slots are written
  // whole, so they start small and grow with the values actually added.
  MemberSet(bool case_sensitive, size_t expected) : case_(case_sensitive) {
    values_.reserve(expected);
    hashes_.reserve(expected);
    expected = std::min<size_t>(expected, 4096);
    size_t room = 8;
    while (room < expected * 2) room *= 2;
    resize(room);
  }
  // Adds the value unless an equal one is there; answers whether it was added.
  bool add(const Cell& c) {
    bool loose = false;
    const uint32_t h = hash_of(c, loose);
    if (find(c, h, loose)) return false;
    if (is_block_kind(c.type())) (loose ? loose_ : blocks_).push_back(values_.size());
    values_.push_back(c);
    hashes_.push_back(h);
    if (values_.size() * 2 > slots_.size()) {
      resize(slots_.size() * 2);
      for (size_t i = 0; i < values_.size(); ++i) place(i);
    } else {
      place(values_.size() - 1);
    }
    return true;
  }
  bool contains(const Cell& c) const {
    bool loose = false;
    const uint32_t h = hash_of(c, loose);
    return find(c, h, loose);
  }

 private:
  uint32_t hash_of(const Cell& c, bool& loose) const {
    return is_block_kind(c.type()) ? block_content_hash(c, case_, loose) : hashtab::hash_value(c, case_);
  }
  bool equal(size_t i, const Cell& c) const {
    const Cell& v = values_[i];
    return v.type() == c.type() && cell_compare(v, c, case_ ? COMP_STRICT_EQUAL : COMP_FIND) == 0;
  }
  void resize(size_t room) {
    slots_.assign(room, 0);
    shift_ = 32 - std::countr_zero(room);
  }
  // A hash's first slot, from its top bits once mixed: the hashes of integers keep runs of
  // consecutive values side by side, which linear probing would walk along.
  size_t slot_of(uint32_t h) const { return (h * 0x9E3779B1u) >> shift_; }
  void place(size_t i) {
    const size_t mask = slots_.size() - 1;
    size_t at = slot_of(hashes_[i]);
    while (slots_[at]) at = (at + 1) & mask;
    slots_[at] = static_cast<uint32_t>(i + 1);
  }
  bool find(const Cell& c, uint32_t h, bool loose) const {
    if (loose) {  // a loose block may equal any block
      for (size_t i : blocks_)
        if (equal(i, c)) return true;
    } else {
      const size_t mask = slots_.size() - 1;
      for (size_t at = slot_of(h); slots_[at]; at = (at + 1) & mask) {
        size_t i = slots_[at] - 1;
        if (hashes_[i] == h && equal(i, c)) return true;
      }
    }
    if (is_block_kind(c.type()))
      for (size_t i : loose_)
        if (equal(i, c)) return true;
    return false;
  }
  bool case_;
  uint32_t shift_ = 29;
  std::vector<uint32_t> slots_;  // 0: empty; else an index into values_ plus one
  std::vector<Cell> values_;
  std::vector<uint32_t> hashes_;  // each value's hash
  std::vector<size_t> blocks_, loose_;  // the block-kind values, hashed tightly or loosely
};

// A block's values from its head, read where they lie (no copy into fresh pages): taken once the
// result is made, after which nothing allocates from the collector's memory.
struct HeadCells {
  const Cell* cells = nullptr;
  size_t n = 0;
  HeadCells() = default;
  explicit HeadCells(const Cell& b) : cells(head_of(b)), n(length(b)) {}
  size_t size() const { return n; }
  const Cell& operator[](size_t i) const { return cells[i]; }
};

}  // namespace

Cell set_operation(MathOp op, const Cell& a, const Cell* b, bool case_sensitive, const Cell* skip) {
  uint32_t step = 1;
  if (skip) {
    if (!skip->is(TYPE_INTEGER)) fire(Err::script_invalid_refine_arg, nullptr, skip);
    if (skip->int_value() < 1) fire(Err::script_invalid_refine_arg, nullptr, skip);
    step = static_cast<uint32_t>(skip->int_value());
  }
  bool membership = op == OP_INTERSECT || op == OP_EXCLUDE || op == OP_DIFFERENCE;
  uint32_t capacity = length(a) + (op == OP_UNION && b ? length(*b) : 0);
  Cell out = make(capacity, a.type() == TYPE_HASH ? TYPE_BLOCK : a.type());
  const HeadCells first(a);
  const HeadCells second = b ? HeadCells(*b) : HeadCells{};
  MemberSet other_a(case_sensitive, op == OP_DIFFERENCE ? first.size() / step : 0);
  MemberSet other_b(case_sensitive, membership ? second.size() / step : 0);
  MemberSet seen(case_sensitive, capacity / step);
  if (membership) {
    for (size_t i = 0; i < second.size(); i += step) other_b.add(second[i]);
    if (op == OP_DIFFERENCE)
      for (size_t i = 0; i < first.size(); i += step) other_a.add(first[i]);
  }
  auto take = [&](const HeadCells& src, const MemberSet* other, bool keep_found) {
    for (size_t i = 0; i < src.size(); i += step) {
      const Cell& key = src[i];
      if (other && other->contains(key) != keep_found) continue;
      if (!seen.add(key)) continue;
      size_t n = std::min<size_t>(step, src.size() - i);
      append_cells(out, &src[i], static_cast<uint32_t>(n));
    }
  };
  switch (op) {
    case OP_UNIQUE:
      take(first, nullptr, true);
      break;
    case OP_UNION:
      take(first, nullptr, true);
      take(second, nullptr, true);
      break;
    case OP_INTERSECT:
      take(first, &other_b, true);
      break;
    case OP_EXCLUDE:
      take(first, &other_b, false);
      break;
    case OP_DIFFERENCE:
      take(first, &other_b, false);
      take(second, &other_a, false);
      break;
    default:
      fire(Err::script_invalid_arg);
  }
  if (a.is(TYPE_HASH)) {
    out.set_type(TYPE_HASH);
    hashes::new_index(out);
  }
  return out;
}

void register_block_type() {
  HandlerRow row(kInherit);
  row.set(ActionIndex::make, make_handler_fn)
      .set(ActionIndex::to, to_handler_fn)
      .set(ActionIndex::form, form_handler_fn)
      .set(ActionIndex::mold, mold_handler_fn)
      .set(ActionIndex::compare, compare_handler_fn)
      .set(ActionIndex::eval_path, eval_path_fn)
      .set(ActionIndex::find, find_handler_fn)
      .set(ActionIndex::select, select_handler_fn)
      .set(ActionIndex::put, put_handler_fn)
      .set(ActionIndex::sort, sort_handler_fn)
      .set(ActionIndex::append, append_handler_fn)
      .set(ActionIndex::insert, insert_handler_fn)
      .set(ActionIndex::change, change_handler_fn)
      .set(ActionIndex::take, take_handler_fn)
      .set(ActionIndex::swap, swap_handler_fn)
      .set(ActionIndex::trim, trim_handler_fn)
      .set(ActionIndex::copy, copy_handler_fn);
  register_type(TYPE_BLOCK, TYPE_SERIES, "block!", row);
}

}  // namespace zem::block
