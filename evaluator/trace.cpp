// Tracing: the tracer's events during a traced evaluation and their calls to the user function.
#include "evaluator/trace.h"

#include <algorithm>
#include <array>
#include <bit>
#include <exception>
#include <string_view>
#include <vector>

#include "datatypes/integer.h"
#include "datatypes/pair.h"
#include "datatypes/symbol.h"
#include "datatypes/unset_none_logic.h"
#include "evaluator/interpreter.h"
#include "datatypes/stack.h"
#include "runtime/boot_state.h"
#include "runtime/collector.h"

namespace zem {

TraceState trace_state;

namespace trace {

namespace {

// The event words in bit order: init is bit 0x1, expr bit 0x8000.
constexpr std::array<std::string_view, 16> kEventNames = {
    "init",  "end",  "prolog", "epilog", "enter", "exit",  "open",  "return",
    "fetch", "push", "set",    "call",   "error", "throw", "catch", "expr"};

struct Engine {
  std::array<uint32_t, 16> event_symbols{};
  uint32_t frame_symbol = 0;  // <interp-callback>, the name of the tracer's frame
  Road (*find_road)(const Cell& tracer) = nullptr;
};
Engine engine;

void mark_roots(void*) {
  TraceState& t = trace_state;
  gc::mark_value(t.callback);
  for (Cell& a : t.kept.args) gc::mark_value(a);
  gc::mark_value(t.kept.value);
  gc::mark_value(t.kept.name);
}

void intern_symbols() {
  if (engine.frame_symbol) return;
  for (size_t i = 0; i < kEventNames.size(); i++)
    engine.event_symbols[i] = symbol::intern(kEventNames[i]);
  engine.frame_symbol = symbol::intern("<interp-callback>");
}

uint32_t event_symbol(uint32_t event) {
  return engine.event_symbols[static_cast<size_t>(std::countr_zero(event))];
}

Cell pair(uint32_t x, uint32_t y) { return pair::make(int32_t(x), int32_t(y)); }

// The name of a call for the tracer: its word, or the function itself when it has none.
Cell name_or_function(const Cell& name, const Cell& fn) {
  bool anonymous = !interp::word_kind(name.type()) || name.word_symbol() == stack_state.anon_symbol;
  return anonymous ? fn : name;
}

// The word of the running function's frame (the top frame while its body runs).
Cell frame_name(const Cell& fn) {
  if (stack::depth() == 0) return fn;
  const CallFrame& f = *stack::top_frame();
  return name_or_function(make_word_cell(f.symbol(), f.word_context), fn);
}

// An exit in progress while the tracer runs: set aside (rooted) and put back afterwards, so that
// exits inside the tracer cannot disturb it.
class KeepExit {
 public:
  KeepExit()
      : target_(stack_state.exit_target),
        throw_position_(stack_state.throw_position),
        raise_depth_(stack_state.raise_depth),
        raise_collections_(stack_state.raise_collections),
        depth_(stack::depth()) {
    trace_state.kept = pending_exit();
    clear_pending_exit();
    // The frames an error's stack trace still reads above the top (stack::trace_words) are
    // kept aside, and what they name kept alive, while the tracer's own frames go there.
    if (raise_depth_ > depth_ && raise_collections_ == gc::collector_state.series_cycles)
      frames_.assign(stack::frame_at(depth_), stack::frame_at(raise_depth_));
  }
  ~KeepExit() {
    // An exit the tracer raised goes on in place of the one kept.
    if (std::uncaught_exceptions() > exceptions_) {
      trace_state.kept = PendingExit{};
      return;
    }
    pending_exit() = trace_state.kept;
    trace_state.kept = PendingExit{};
    stack_state.exit_target = target_;
    stack_state.throw_position = throw_position_;
    stack_state.raise_depth = raise_depth_;
    // The frames kept aside stay readable after a collection the tracer made.
    stack_state.raise_collections =
        frames_.empty() ? raise_collections_ : gc::collector_state.series_cycles;
    std::copy(frames_.begin(), frames_.end(), stack::frame_at(depth_));
  }
  KeepExit(const KeepExit&) = delete;
  KeepExit& operator=(const KeepExit&) = delete;

 private:
  static void mark(void* self) {
    for (const CallFrame& f : static_cast<KeepExit*>(self)->frames_) stack::mark_frame(f);
  }

  uint32_t target_;
  int64_t throw_position_;
  uint32_t raise_depth_, raise_collections_, depth_;
  std::vector<CallFrame> frames_;
  gc::ScopedRoot root_{&KeepExit::mark, this};
  int exceptions_ = std::uncaught_exceptions();
};

struct InTracer {
  InTracer() { trace_state.in_tracer = true; }
  ~InTracer() { trace_state.in_tracer = false; }
};

// Calls the tracer above the current top with its six arguments, tracing off while it runs. The
// stacks are put back afterwards; an exit or error raised by the tracer goes on from here, with
// tracing left off.
[[gnu::noinline]] void run(const Event& e) {
  TraceState& t = trace_state;
  stack::check_machine_stack();
  Cell args[6];
  e.args(args);
  InTracer in_tracer;
  t.active = false;
  stack::Mark m{e.base, e.top, stack::depth()};
  // The call holds the tracer on the stack: it stays alive if the tracer replaces it.
  interp::call_or_raise(t.callback, make_word_cell(engine.frame_symbol, 0), interp::Fill::arguments, args, 6);
  t.active = t.enabled;
  stack::restore(m);
}

// Each event site's own copy: an event passes one call on its way to a road.
[[gnu::always_inline]] inline void emit(uint32_t event, TypeId type, NodeId node, uint32_t index,
                                        const Cell& value, const Cell* ref) {
  TraceState& t = trace_state;
  if (t.paused && !(event & (TRACE_INIT | TRACE_END))) return;
  // The event sites tested the mask; a road stands for a library tracer, which is a function.
  if (!t.road && (!(t.mask & event) || !t.callback.is(TYPE_FUNCTION))) return;
  constexpr uint32_t kWithRef = TRACE_PROLOG | TRACE_EPILOG | TRACE_SET | TRACE_RETURN | TRACE_CALL;
  const StackState& s = stack_state;
  Event e{event, type, node, index, &value, (event & kWithRef) ? ref : nullptr,
          stack::cell_index(s.base), stack::cell_index(s.top)};
  if (t.road) {
    // A road takes the event as it is; it holds what it needs before it runs Zem code.
    InTracer in_tracer;
    t.active = false;
    const bool done = t.road(e);
    if (e.held) e.release();
    t.active = t.enabled;
    if (done) return;
  }
  run(e);
}

}  // namespace

int32_t Event::offset() const {
  return node && index <= series_length(node) ? static_cast<int32_t>(index) : -1;
}

Cell Event::frame() const { return pair(base, top); }

void Event::args(Cell out[6]) const {
  out[0] = make_word_cell(event_symbol(bit), 0);
  out[1] = code();
  out[2] = make_integer(offset());
  out[3] = *value;
  out[4] = ref_or_none();
  out[5] = frame();
}

void Event::hold() {
  if (held) return;
  Cell* at = stack::push_value(*value);
  stack::push_value(ref_or_none());
  value = at;
  ref = ref ? at + 1 : nullptr;
  if (node) stack::push_value(code());
  held = true;
}

void Event::release() {
  if (!held) return;
  stack_state.top = stack::cell_at(top);
  held = false;
}

void init() {
  // Once only, also when start-up runs again after the collector's roots were reset.
  gc::remove_root(mark_roots);
  gc::add_root(mark_roots);
  engine.frame_symbol = 0;
  engine.find_road = nullptr;
  trace_state = TraceState{};
}

uint32_t mask_of(const Cell& tracer) {
  Cell body = block_head(tracer.fn_more())[MORE_BODY];
  if (!body.is(TYPE_BLOCK) || body.head_index() >= series_length(body.node()))
    return kTraceAllEvents;
  Cell first = block_head(body.node())[body.head_index()];
  if (!first.is(TYPE_BLOCK) || first.head_index() >= series_length(first.node()))
    return kTraceAllEvents;
  uint32_t mask = 0;
  for (uint32_t i = first.head_index(); i < series_length(first.node()); i++) {
    const Cell& w = block_head(first.node())[i];
    if (!w.is(TYPE_WORD)) continue;
    uint32_t c = symbol::canonical_id(w.word_symbol());
    for (size_t k = 0; k < kEventNames.size(); k++)
      if (symbol::canonical_id(engine.event_symbols[k]) == c) mask |= 1u << k;
  }
  return mask;
}

void set_road_finder(Road (*finder)(const Cell& tracer)) { engine.find_road = finder; }

bool start(const Cell& tracer) {
  TraceState& t = trace_state;
  if (t.enabled) return false;
  intern_symbols();
  t.mask = mask_of(tracer);
  t.callback = tracer;
  t.road = engine.find_road ? engine.find_road(tracer) : nullptr;
  t.enabled = t.active = true;
  t.paused = false;
  return true;
}

void stop() {
  TraceState& t = trace_state;
  // The run ends also when its end event raises: the next `do/trace` must be able to start.
  struct Uninstall {
    ~Uninstall() {
      TraceState& t = trace_state;
      t.callback = shared_cells.none;
      t.road = nullptr;
      t.enabled = t.active = false;
      t.paused = false;
      t.mask = kTraceAllEvents;
    }
  } uninstall;
  if (t.road) {
    KeepExit keep;
    Event e{0, TYPE_NONE, 0, 0, &shared_cells.none, nullptr, stack::cell_index(stack_state.base),
            stack::cell_index(stack_state.top)};
    t.road(e);
    e.release();
  }
  if (t.active) {
    KeepExit keep;
    fire(TRACE_END, 0, 0, shared_cells.none);
  }
}

// A switch, not a change of `active`: a function body's scope puts `active` back when it ends,
// and `trace` itself is such a function.
void set_switch(bool on) { trace_state.paused = !on; }

namespace detail {

void fire(uint32_t event, NodeId node, uint32_t index, const Cell& value, const Cell* ref) {
  const BlockStack& blocks = interp_state.blocks;
  TypeId type = !blocks.empty() && blocks.back().node() == node ? blocks.back().type() : TYPE_BLOCK;
  emit(event, type, node, index, value, ref);
}

void fire_here(uint32_t event, const Cell& value, const Cell* ref) {
  const BlockStack& blocks = interp_state.blocks;
  if (blocks.empty()) {
    emit(event, TYPE_BLOCK, 0, 0, value, ref);
    return;
  }
  const Cell b = blocks.back();
  emit(event, b.type(), b.node(), b.head_index(), value, ref);
}

void fire_in(uint32_t event, const Cell& code, const Cell& value) {
  emit(event, code.type(), code.node(), code.head_index(), value, nullptr);
}

void call(const Cell& fn, const Cell& name) {
  Cell ref = name_or_function(name, fn);
  fire_here(TRACE_CALL, fn, &ref);
}

void returned(const Cell& result, const Cell& name) {
  Cell v = result, ref = name;
  fire_here(TRACE_RETURN, v, &ref);
}

}  // namespace detail

void BodyScope::begin(const Cell& fn) {
  if (trace_state.in_tracer) return;
  TraceState& t = trace_state;
  saved_ = t.active;
  switched_ = true;
  if (fn.header & (kFunctionLibrary | kFunctionNoTrace))
    t.active = false;
  else if (fn.header & kFunctionTrace)
    t.active = t.enabled;
  name_ = frame_name(fn);
  if (t.active) {
    Cell ref = name_;
    fire_here(TRACE_PROLOG, fn, &ref);
  }
}

void BodyScope::end(const Cell& fn, const Cell& result) {
  Cell v = result, ref = frame_name(fn);
  fire_here(TRACE_EPILOG, v, &ref);
}

// Nothing has run since the frame went, so the word's context is still there: once passed to
// the tracer the word is rooted by its frame. `fn` may lie where the tracer's frame goes.
void BodyScope::end_exit(const Cell& fn) {
  Cell ref = name_or_function(name_, fn);
  KeepExit keep;
  // The stacks are already cut back to where the passing exit stops, so an exit of the tracer's
  // own could not find its catcher: it ends at a try/all frame here and the passing one goes on.
  stack::Mark m = stack::mark();
  uint32_t frame = stack::depth();
  stack::push_try_all_frame(make_word_cell(stack_state.body_symbol, 0));
  try {
    fire_here(TRACE_EPILOG, shared_cells.none, &ref);
  } catch (const Unwind&) {
    if (!stack::exit_stops_at(frame)) throw;
    // As after any error in the tracer, tracing is off until a body scope puts back what its
    // caller had: this body's, right after this.
    trace_state.active = false;
  }
  stack::restore(m);
}

void error_raised(PendingExit& p) {
  if (p.error == Err::internal_stack_overflow || stack_state.raising_overflow) return;
  if (!(trace_state.mask & TRACE_ERROR)) return;
  KeepExit keep;
  Cell error = trace_state.kept.value;
  fire_here(TRACE_ERROR, error);
}

}  // namespace trace
}  // namespace zem
