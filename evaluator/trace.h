// Tracing: an evaluation reports its steps to a user function, the tracer, installed by
// `do/trace` for the duration of that evaluation.
//
// The tracer takes six arguments: the event word, the code series (none when there is none), the
// 0-based offset of the position in it (-1 when there is none), the value the event concerns, the
// reference (the word, path or set-word naming the call or assignment for prolog, epilog, set,
// return and call; none otherwise) and a pair! of the current frame's base and the argument
// stack's top, counted in cells from its bottom. When its body begins with a block of event
// words, only those events reach it.
//
// The interpreter's event sites test `trace_state.active` and call here only when it is set; the
// tracer itself runs with it cleared, so it is never re-entered. Functions made by the boot
// library are traced like natives: their calls and returns show, their bodies do not.
#pragma once

#include <cstdint>

#include "datatypes/unset_none_logic.h"
#include "runtime/cell.h"
#include "runtime/error.h"
#include "runtime/memory.h"

namespace zem {

enum TraceEvent : uint32_t {
  TRACE_INIT = 0x1,
  TRACE_END = 0x2,
  TRACE_PROLOG = 0x4,
  TRACE_EPILOG = 0x8,
  TRACE_ENTER = 0x10,
  TRACE_EXIT = 0x20,
  TRACE_OPEN = 0x40,
  TRACE_RETURN = 0x80,
  TRACE_FETCH = 0x100,
  TRACE_PUSH = 0x200,
  TRACE_SET = 0x400,
  TRACE_CALL = 0x800,
  TRACE_ERROR = 0x1000,
  TRACE_THROW = 0x2000,
  TRACE_CATCH = 0x4000,
  TRACE_EXPR = 0x8000,
};
constexpr uint32_t kTraceAllEvents = 0x0001FFFF;

namespace trace {
// An event as the interpreter has it: what the tracer's six arguments are made from, made only
// where a road needs them. `value` and `ref` point at the interpreter's cells: a road that runs
// Zem code first holds them on the argument stack (`hold`).
struct Event {
  Event(uint32_t bit, TypeId type, NodeId node, uint32_t index, const Cell* value, const Cell* ref, uint32_t base,
        uint32_t top)
      : bit(bit), type(type), node(node), index(index), value(value), ref(ref), base(base), top(top) {}
  uint32_t bit;  // 0: the run ends
  TypeId type;
  NodeId node;  // the code; 0: none
  uint32_t index;
  const Cell* value;
  const Cell* ref;  // null: none
  uint32_t base, top;  // the frame's base and the argument stack's top

  Cell code() const { return node ? Cell{type, 0, node, 0} : shared_cells.none; }
  bool code_is(TypeId t) const { return node && type == t; }
  const Cell& ref_or_none() const { return ref ? *ref : shared_cells.none; }
  int32_t offset() const;
  Cell frame() const;
  // The tracer's six arguments.
  void args(Cell out[6]) const;
  // Copies the value, the ref and the code onto the argument stack and points the event at them,
  // so that they outlive Zem code the road runs; `release` drops them.
  void hold();
  void release();
  bool held = false;
};

// A C++ road for one of the library's own tracers: does that tracer's work for one event and
// answers true; or answers false, having changed nothing, when the tracer must be called instead.
// When the run ends, before its end event, the road is called once more with event 0, whatever
// the tracer's mask: a road that kept its work in C++ writes it back then where Zem code reads it.
using Road = bool (*)(Event& event);
}  // namespace trace

struct TraceState {
  bool active = false;   // events fire: a run is in progress and the tracer is not running
  bool enabled = false;  // a `do/trace` run is in progress
  bool paused = false;   // `trace false`: the run's events stay silent (init and end still fire)
  bool in_tracer = false;  // the tracer (or a function it calls) is running: no event can fire
  uint32_t mask = kTraceAllEvents;
  Cell callback{};       // the tracer (rooted)
  trace::Road road = nullptr;  // the callback's C++ road, when it is a library tracer that has one
  Cell code{};           // the code series of the event being fired (rooted while it fires)
  PendingExit kept{};    // an exit in progress, kept aside while the tracer runs (rooted)
};
extern TraceState trace_state;

namespace trace {

void init();

// The event mask of a tracer: the bits of the event words in the block its body begins with,
// or every event when the body does not begin with a non-empty block.
uint32_t mask_of(const Cell& tracer);

// The library's answer to which tracers have a C++ road (null: none has).
void set_road_finder(Road (*finder)(const Cell& tracer));

// Installs the tracer; false (nothing installed) when a run is in progress. The caller fires init
// and calls `stop` on every way out.
bool start(const Cell& tracer);
// Ends the run: fires end with any exit in progress kept aside, then uninstalls the tracer.
void stop();
// `trace` of a logic: pauses (false) or resumes (true) the events of the run in progress. Outside
// a run it changes nothing that lasts: the next run starts unpaused.
void set_switch(bool on);

namespace detail {
[[gnu::cold]] void fire(uint32_t event, NodeId node, uint32_t index, const Cell& value, const Cell* ref);
[[gnu::cold]] void fire_here(uint32_t event, const Cell& value, const Cell* ref);
[[gnu::cold]] void fire_in(uint32_t event, const Cell& code, const Cell& value);
[[gnu::cold]] void call(const Cell& fn, const Cell& name);
[[gnu::cold]] void returned(const Cell& result, const Cell& name);
}  // namespace detail

// The event sites test the tracer's mask before they call out: most events of a run reach no
// tracer.
inline bool wanted(uint32_t event) { return trace_state.mask & event; }

// Fires an event. `node` and `index` give the code and the position (node 0: none; the code is
// the series from its first value, of the type of the block being evaluated when it is that
// block); `ref` may be null.
inline void fire(uint32_t event, NodeId node, uint32_t index, const Cell& value, const Cell* ref = nullptr) {
  if (wanted(event)) detail::fire(event, node, index, value, ref);
}
// The same with the position of the expression being evaluated.
inline void fire_here(uint32_t event, const Cell& value, const Cell* ref = nullptr) {
  if (wanted(event)) detail::fire_here(event, value, ref);
}
// The same with a code value of its own (a path) at its head.
inline void fire_in(uint32_t event, const Cell& code, const Cell& value) {
  if (wanted(event)) detail::fire_in(event, code, value);
}

// A function call: open before its arguments, call once they are collected (ref: the name, or
// the function when the call has none), return after it.
inline void open(const Cell& fn) { fire_here(TRACE_OPEN, fn); }
inline void call(const Cell& fn, const Cell& name) {
  if (wanted(TRACE_CALL)) detail::call(fn, name);
}
inline void returned(const Cell& result, const Cell& name) {
  if (wanted(TRACE_RETURN)) detail::returned(result, name);
}

// A function body: the tracing switch follows the function's attributes (a boot-library function
// and a no-trace one run untraced, a trace one traced) until the scope ends; prolog fires when
// the body is traced, and `epilog` when it ends normally.
class BodyScope {
 public:
  explicit BodyScope(const Cell& fn) {
    if (trace_state.enabled) [[unlikely]]
      begin(fn);
  }
  ~BodyScope() {
    if (switched_) [[unlikely]]
      trace_state.active = saved_;
  }
  BodyScope(const BodyScope&) = delete;
  BodyScope& operator=(const BodyScope&) = delete;
  // The body ended with `result` in its frame's slot 0.
  void epilog(const Cell& fn, const Cell& result) {
    if (switched_ && trace_state.active) [[unlikely]]
      end(fn, result);
  }
  // The body was left by an exit or error that goes on past the function (its frame is gone):
  // the epilog with no value, the exit set aside while the tracer runs.
  void epilog_exit(const Cell& fn) {
    if (switched_ && trace_state.active) [[unlikely]]
      end_exit(fn);
  }

 private:
  [[gnu::cold]] void begin(const Cell& fn);
  [[gnu::cold]] void end(const Cell& fn, const Cell& result);
  [[gnu::cold]] void end_exit(const Cell& fn);
  bool switched_ = false;
  bool saved_ = false;
  Cell name_{};  // the function's frame's word, taken while the frame was there
};

// An error being raised, its value made (stack-overflow is never reported).
[[gnu::cold]] void error_raised(PendingExit& p);

}  // namespace trace

// The test every event site makes.
inline bool tracing() { return trace_state.active; }

// Whether a run starting now takes the traced loop: a tracer is installed and is not the one
// running. The tracer's own code can fire no event, so it runs as fast as untraced code.
inline bool traced_loop() { return trace_state.enabled && !trace_state.in_tracer; }

}  // namespace zem
