// The collector: roots, marking, weak passes and compaction of series at safe points.
#include "runtime/collector.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "runtime/error.h"
#include "runtime/memory.h"
#include "runtime/resources.h"
#include "runtime/wiring.h"

namespace zem::gc {

CollectorState collector_state;

namespace {

CollectorState& S = collector_state;
size_t first_free = 0;  // see add_root

// Less than this carved since the last collection is not worth a collection when the program waits.
constexpr uint64_t kIdleCollectBytes = 256u << 10;

void reset_countdown() {
  if (S.requested && S.enabled) {
    S.countdown = 1;
  } else {
    S.countdown = S.stress != 0 ? S.stress : INT64_MAX;
  }
  if (S.paint_at != 0) S.countdown = std::min(S.countdown, kPaintCheckEvery);
}

// The window's paint rate holds nothing back before a call that blocks, so a loop of short calls
// would paint at every turn: such paints take at most this share of the time, after an allowance
// that lets the first ones (a program that says what it is about to do) paint at once.
constexpr int64_t kBlockingPaintShare = 10;          // one part in ten
constexpr int64_t kBlockingPaintAllowance = 20'000;  // microseconds of painting
int64_t blocking_credit = kBlockingPaintAllowance;
int64_t blocking_credit_at = 0;

// A paint reached from inside the paint (its drawing code has safe points) waits for the next check.
void run_paint(bool before_blocking) {
  if (S.painting) return;
  S.paint_at = 0;
  if (wiring.paint_pending == nullptr) return;
  S.painting = true;
  struct Done {
    ~Done() {
      S.painting = false;
      reset_countdown();
    }
  } done;
  wiring.paint_pending(before_blocking);
}

void paint_if_due() {
  if (monotonic_us() >= S.paint_at) run_paint(false);
}

void scan_cells(NodeId node) {
  SeriesBuffer* b = series_buffer(node);
  mark_values(b->cells_head(), b->cells_tail());
}

void mark_context_value(const Cell& c);

void scan_context(NodeId node) {
  SeriesBuffer* b = series_buffer(node);
  const Cell* cell = b->cells_head();
  const Cell* tail = b->cells_tail();
  if (cell >= tail) return;
  mark_context_value(*cell);
  if (cell + 1 < tail) mark_value(cell[1]);
}

// ---- Default mark handlers: the cell layouts shared by the series, word and object types.
// A datatype module replaces its entry when its layout needs more.

void mark_any_block(const Cell& c) {
  if (c.node() != 0) mark_block(c.node());
}
void mark_any_string(const Cell& c) {
  mark_node(c.node());
  mark_node(c.text_cache());  // cached converted text, 0 when none
}
void mark_symbol(const Cell& c) {
  mark_node(c.symbol_utf8());
  mark_node(c.symbol_string());
}
void mark_any_word(const Cell& c) {
  if (c.word_context() != 0) mark_context(c.word_context());
}
void mark_context_value(const Cell& c) {
  if (c.has_flag(kContextBareWords))
    mark_block(c.context_words());
  else
    mark_hashtab(c.context_words());
  if (!c.has_flag(kContextOnStack)) mark_block(c.context_values());
}
void mark_native(const Cell& c) {
  mark_block(c.fn_spec());
  mark_block(c.fn_more());
  if (c.is(TYPE_OP)) {
    TypeId kind = c.op_source();
    if (kind == TYPE_FUNCTION || kind == TYPE_ROUTINE) mark_context(c.fn_context());
  }
}
void mark_function(const Cell& c) {
  mark_context(c.fn_context());
  mark_block(c.fn_spec());
  mark_block(c.fn_more());
}
void mark_plain_series(const Cell& c) { mark_node(c.node()); }
void mark_object(const Cell& c) {
  mark_context(c.object_context());
  mark_block(c.object_record());  // change-notification record, 0 when none
}
void mark_hash_map(const Cell& c) {
  mark_block(c.node());
  mark_hashtab(c.hash_table());
}
void mark_handle(const Cell& c) {
  if (c.handle_resource() >= 0) resources::mark(c.handle_resource(), nullptr);
}
void mark_event(const Cell& c) {
  if (c.has_flag(kEventHasBlock) && c.event_block() != 0) mark_block(c.event_block());
}

void fill_default_mark_table() {
  std::fill(std::begin(S.mark_table), std::end(S.mark_table), nullptr);
  for (TypeId t : {TYPE_BLOCK, TYPE_PAREN, TYPE_PATH, TYPE_LIT_PATH, TYPE_SET_PATH, TYPE_GET_PATH})
    S.mark_table[t] = mark_any_block;
  for (TypeId t : {TYPE_STRING, TYPE_FILE, TYPE_URL, TYPE_TAG, TYPE_EMAIL, TYPE_REF})
    S.mark_table[t] = mark_any_string;
  for (TypeId t : {TYPE_WORD, TYPE_SET_WORD, TYPE_LIT_WORD, TYPE_GET_WORD, TYPE_REFINEMENT})
    S.mark_table[t] = mark_any_word;
  for (TypeId t : {TYPE_NATIVE, TYPE_ACTION, TYPE_OP}) S.mark_table[t] = mark_native;
  for (TypeId t : {TYPE_FUNCTION, TYPE_ROUTINE}) S.mark_table[t] = mark_function;
  // image! holds an image-table id, not a node: the image module installs its handler.
  for (TypeId t : {TYPE_BITSET, TYPE_VECTOR, TYPE_BINARY}) S.mark_table[t] = mark_plain_series;
  for (TypeId t : {TYPE_OBJECT, TYPE_ERROR, TYPE_PORT}) S.mark_table[t] = mark_object;
  for (TypeId t : {TYPE_HASH, TYPE_MAP}) S.mark_table[t] = mark_hash_map;
  S.mark_table[TYPE_SYMBOL] = mark_symbol;
  S.mark_table[TYPE_CONTEXT] = mark_context_value;
  S.mark_table[TYPE_HANDLE] = mark_handle;
  S.mark_table[TYPE_EVENT] = mark_event;
}

uint32_t env_number(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return 0;
  char* end = nullptr;
  unsigned long n = std::strtoul(text, &end, 10);
  if (*end != '\0' || n > 0xFFFFFFFFul) return 0;
  return static_cast<uint32_t>(n);
}

void mark_pending(void*) {
  mark_pending_exit([](Cell& cell, void*) { mark_value(cell); }, nullptr);
}

#if defined(ZEM_SANITIZE)
[[noreturn]] void dead_node(NodeId node) {
  std::fprintf(stderr, "*** collector: reference to node %u, which is not live\n", node);
  std::abort();
}
#endif

}  // namespace

void init() {
  S = CollectorState{};
  first_free = 0;
  S.stress = env_number("ZEM_GC_STRESS");
  S.stress_boot = S.stress != 0 && env_number("ZEM_GC_STRESS_BOOT") == 1;
  S.enabled = S.stress_boot;
  S.mark_stack.reserve(1024);
  fill_default_mark_table();
  set_fixed_root(RootSlot::pending_exit, mark_pending);
  reset_countdown();
}

void safe_point_slow() {
  bool run = S.enabled && (S.stress != 0 || S.requested);
  reset_countdown();
  if (run) collect();
  if (S.paint_at != 0) paint_if_due();
}

int64_t monotonic_us() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

void paint_by(int64_t when) {
  if (S.paint_at != 0 && S.paint_at <= when) return;
  S.paint_at = when > 0 ? when : 1;
  S.countdown = std::min(S.countdown, kPaintCheckEvery);
}

void paint_before_blocking_slow() {
  if (S.painting) return;
  const int64_t now = monotonic_us();
  blocking_credit = std::min(kBlockingPaintAllowance,
                             blocking_credit + (now - blocking_credit_at) / kBlockingPaintShare);
  blocking_credit_at = now;
  // Without credit the paint waits for its deadline, which a loop of short calls soon reaches.
  if (blocking_credit <= 0) return;
  run_paint(true);
  blocking_credit_at = monotonic_us();
  blocking_credit -= blocking_credit_at - now;
}

void request() {
  S.requested = true;
  if (S.enabled) S.countdown = 1;
}

void set_enabled(bool on) {
  S.enabled = on;
  reset_countdown();
}

bool idle_collection_due() {
  return S.enabled && !S.collecting && memory_state.bytes_since_collect >= kIdleCollectBytes;
}

void set_stress(uint32_t n) {
  S.stress = n;
  reset_countdown();
}

void collect() {
  if (S.collecting) return;
  S.collecting = true;
  // What a collection makes (a release callback's series) takes the general road, which marks it.
  alloc::point_short_road();
  S.mark_stack.clear();
  for (int i = 0; i < static_cast<int>(RootSlot::count); ++i) {
    if (S.fixed_roots[i] != nullptr) {
      S.fixed_roots[i](S.fixed_contexts[i]);
      drain();
    }
  }
  // Indexing, not iterators: a callback may register another root.
  for (size_t i = 0; i < S.roots.size(); ++i) {
    if (S.roots[i].fn != nullptr) {
      S.roots[i].fn(S.roots[i].context);
      drain();
    }
  }
  for (size_t i = 0; i < S.weak_passes.size(); ++i) {
    S.weak_passes[i]();
    drain();
  }
  resources::sweep();
  alloc::reclaim(S.stress != 0);
  ++S.series_cycles;
  S.requested = false;
  S.collecting = false;
  alloc::point_short_road();
  reset_countdown();
}

// ---- Roots -------------------------------------------------------------------------------------

void set_fixed_root(RootSlot slot, RootFn fn, void* context) {
  S.fixed_roots[static_cast<int>(slot)] = fn;
  S.fixed_contexts[static_cast<int>(slot)] = context;
}

// Scoped roots come and go last in, first out above the ones kept for the whole run: the search
// for a free entry starts past those, and a removal looks from the newest entry down. No entry of
// S.roots below first_free is free.
void add_root(RootFn fn, void* context) {
  for (size_t i = first_free; i < S.roots.size(); ++i) {
    if (S.roots[i].fn == nullptr) {
      S.roots[i] = {fn, context};
      first_free = i + 1;
      return;
    }
  }
  S.roots.push_back({fn, context});
  first_free = S.roots.size();
}

void remove_root(RootFn fn, void* context) {
  for (size_t i = S.roots.size(); i-- > 0;) {
    if (S.roots[i].fn == fn && S.roots[i].context == context) {
      S.roots[i] = {nullptr, nullptr};
      first_free = std::min(first_free, i);
      return;
    }
  }
}

void add_weak_pass(WeakFn fn) { S.weak_passes.push_back(fn); }

void remove_weak_pass(WeakFn fn) {
  auto at = std::find(S.weak_passes.begin(), S.weak_passes.end(), fn);
  if (at != S.weak_passes.end()) S.weak_passes.erase(at);
}

// ---- Marking -----------------------------------------------------------------------------------

void set_mark_handler(TypeId type, MarkFn fn) { S.mark_table[type] = fn; }
MarkFn mark_handler(TypeId type) { return S.mark_table[type]; }
void set_hashtab_scan(ScanFn fn) { S.hashtab_scan = fn; }

bool mark_node(NodeId node) {
  if (node == 0) return false;
#if defined(ZEM_SANITIZE)
  if (!node_live(node)) dead_node(node);
#endif
  SeriesBuffer* b = series_buffer(node);
  if (b->flags & kSeriesMark) return false;
  b->flags |= kSeriesMark;
  return true;
}

void unmark_node(NodeId node) {
  if (node != 0) series_buffer(node)->flags &= ~kSeriesMark;
}

bool mark_with(NodeId node, ScanFn scan) {
  if (!mark_node(node)) return false;
  S.mark_stack.push_back({node, scan});
  return true;
}

void mark_block(NodeId node) { mark_with(node, scan_cells); }
void mark_context(NodeId node) { mark_with(node, scan_context); }

void mark_hashtab(NodeId node) {
  if (S.hashtab_scan != nullptr) {
    mark_with(node, S.hashtab_scan);
  } else {
    mark_node(node);
  }
}

void mark_value(const Cell& cell) {
  MarkFn fn = S.mark_table[cell.type()];
  if (fn != nullptr) fn(cell);
}

void mark_values(const Cell* first, const Cell* end) {
  const MarkFn* table = S.mark_table;
  // Words are most of the cells of code, and the words of a block name few contexts (the global
  // one above all): a context marked already costs a compare or a flag test, not a call.
  NodeId last_context = 0;
  for (const Cell* c = first; c < end; ++c) {
    const MarkFn fn = table[c->type()];
    if (fn == nullptr) continue;  // scalars first: a block of data is mostly those
    if (fn == mark_any_word) {
      const NodeId context = c->word_context();
      if (context == last_context || context == 0) continue;
      last_context = context;
#if defined(ZEM_SANITIZE)
      mark_context(context);  // checks that the node is live
#else
      if (!(series_buffer(context)->flags & kSeriesMark)) mark_context(context);
#endif
      continue;
    }
    fn(*c);
  }
}

void drain() {
  while (!S.mark_stack.empty()) {
    CollectorState::Work w = S.mark_stack.back();
    S.mark_stack.pop_back();
    w.scan(w.node);
  }
}

bool is_marked(NodeId node) { return node != 0 && (series_buffer(node)->flags & kSeriesMark) != 0; }

}  // namespace zem::gc
