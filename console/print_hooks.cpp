// The console's print hooks (see print_hooks.h).
#include "console/print_hooks.h"

#include <cstring>

#include "datatypes/context.h"
#include "datatypes/function.h"
#include "datatypes/object.h"
#include "datatypes/string_storage.h"
#include "datatypes/symbol.h"
#include "datatypes/unset_none_logic.h"
#include "evaluator/interpreter.h"
#include "datatypes/stack.h"
#include "evaluator/trace.h"
#include "gui/backend/input/events.h"
#include "gui/backend/window/paint.h"
#include "gui/backend/window/window.h"
#include "gui/backend/window/window_slots.h"
#include "runtime/collector.h"
#include "runtime/hooks.h"
#include "runtime/unicode.h"
#include "services/output.h"

namespace zem::console {

namespace {

struct PrintHooksState {
  Cell buffer{};             // gui-console-buffer
  uint32_t bytes_depth = 0;  // byte hooks in progress: a nested one must not reuse the buffer
  uint32_t vprint_depth = 0;  // vprint calls in progress: the terminal is halfway through a change
  bool added = false;
  uint32_t console_ctx = 0, terminal = 0, vprint = 0, refresh = 0, redraw_cnt = 0, win = 0;  // symbols
};
PrintHooksState ps;

// What vprint added is painted this long after it came, at a safe point, when no loop turns and no
// line forced a paint meanwhile (microseconds).
constexpr int64_t kOutputShownWithin = 50'000;
// A paint that cannot run now (the terminal is changing) is tried again this much later.
constexpr int64_t kPaintRetry = 5'000;

void mark_buffer(void*) { gc::mark_value(ps.buffer); }

// gui-console-ctx, or null.
const Cell* find_console_ctx() {
  const Cell* ctx = context::system_value_cell(ps.console_ctx);
  return ctx && ctx->is(TYPE_OBJECT) ? ctx : nullptr;
}

// gui-console-ctx/terminal, looked up at every use: the terminal may be remade.
const Cell* find_terminal() {
  const Cell* ctx = find_console_ctx();
  if (!ctx) return nullptr;
  const Cell* terminal = object::find_field_value(*ctx, make_word_cell(ps.terminal, 0));
  return terminal->is(TYPE_OBJECT) ? terminal : nullptr;
}

// A field of the terminal (an unset cell when it has none).
const Cell* terminal_field(const Cell& terminal, uint32_t symbol) {
  return object::find_field_value(terminal, make_word_cell(symbol, 0));
}

const Cell* find_vprint() {
  const Cell* terminal = find_terminal();
  if (!terminal) return nullptr;
  const Cell* vprint = terminal_field(*terminal, ps.vprint);
  return vprint->is(TYPE_FUNCTION) ? vprint : nullptr;
}

bool stacks_short() {
  const StackState& s = stack_state;
  return s.call_limit - s.call_top <= static_cast<ptrdiff_t>(kPrintFramesNeeded) ||
         s.limit - s.top <= static_cast<ptrdiff_t>(kPrintCellsNeeded) ||
         reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < s.machine_limit + kPrintMachineBytesNeeded;
}

// Tracing is off while the terminal prints and comes back as it was on every way out.
class TracingOff {
 public:
  TracingOff() : saved_(trace_state.active) { trace_state.active = false; }
  ~TracingOff() { trace_state.active = saved_; }
  TracingOff(const TracingOff&) = delete;
  TracingOff& operator=(const TracingOff&) = delete;

 private:
  bool saved_;
};

// The argument stack goes back to where it was, whatever the call left there.
class KeepTop {
 public:
  KeepTop() : top_(stack_state.top) {}
  ~KeepTop() { stack_state.top = top_; }
  KeepTop(const KeepTop&) = delete;
  KeepTop& operator=(const KeepTop&) = delete;

 private:
  Cell* top_;
};

// Calls vprint with the text and the flag; true when the terminal took the text (it answers false
// when the console has no native view to show it in).
bool call_vprint(const Cell& fn_in, const Cell& text, bool line_feed) {
  const Cell args[2] = {text, make_logic(line_feed)};
  Cell result = interp::call_or_raise(fn_in, make_word_cell(ps.vprint, 0), interp::Fill::arguments,
                                      args, 2);
  return !(result.is(TYPE_LOGIC) && !logic_flag(result));
}

void write_to_stdout(const Cell& text, bool line_feed) {
  Cell s = text;
  uint32_t count = str::count_from_head(s);
  uint32_t unit = series_buffer(s.node())->unit();
  const uint8_t* bytes = count ? str::head_address(s) : nullptr;
  stdio::write_quiet(bytes, static_cast<size_t>(count) * unit, static_cast<int>(unit), line_feed);
}

void decode_into(Cell& s, const char* text, size_t n) {
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  const uint8_t* end = p + n;
  while (p < end) {
    int32_t cp = *p < 0x80 ? *p++ : unicode::fast_decode_utf8_char(p, end);
    str::append_code_point(s.node(), cp < 0 ? 0xFFFDu : static_cast<uint32_t>(cp));
  }
}

// The text to the terminal; what it cannot show goes to the standard output, unless the
// low-level writer has sent it there already.
void deliver(const Cell& value, bool line_feed, bool on_stdout) {
  if (stacks_short()) {
    // The overflow being raised may print on its way; it must not raise again.
    if (stack_state.raising_overflow) {
      if (!on_stdout) write_to_stdout(value, line_feed);
      return;
    }
    stack::overflow();
  }
  KeepTop keep;
  Cell* text = stack::push_value(value);  // rooted: the call may collect
  const Cell* vprint = find_vprint();
  bool shown = false;
  if (vprint) {
    TracingOff off;
    struct Depth {
      Depth() { ++ps.vprint_depth; }
      ~Depth() { --ps.vprint_depth; }
    } depth;
    shown = call_vprint(*vprint, *text, line_feed);
  }
  // vprint only counted the redraw: it is painted at a safe point soon, whatever the code does next.
  if (shown && !gc::paint_requested()) gc::paint_by(gc::monotonic_us() + kOutputShownWithin);
  if (!shown && !on_stdout) write_to_stdout(*text, line_feed);
}

// The window's own code is changing the terminal: no paint may read it halfway. Code below the
// event being handled waits in a loop whose turns let the console's timer paint the terminal as it
// stands (the terminal's ask among it): only the code above that event counts.
bool terminal_busy(const Cell& terminal) {
  if (ps.vprint_depth > 0 || gui::backend::paint::under_way()) return true;
  const gui::backend::events::Handling handled = gui::backend::events::innermost_handling();
  // A method of the terminal is running (code that calls one, the REPL's own or a program's): its
  // words are bound to the terminal, so any frame named by one of them means a change is under way.
  const NodeId own = terminal.object_context();
  for (const CallFrame* f = stack_state.call_bottom + handled.frames; f < stack_state.call_top; ++f)
    if (f->word_context == own) return true;
  if (!handled.top) return false;
  const Cell* ctx = find_console_ctx();
  const Cell* win = ctx ? object::find_field_value(*ctx, make_word_cell(ps.win, 0)) : nullptr;
  GtkWidget* top = win ? gui::backend::face_handle(*win) : nullptr;
  return top && gtk_widget_get_toplevel(top) == handled.top;
}

// The deferred painter: the redraws the terminal counted are done now (refresh/force), as the
// console's timer does them when its loop turns.
void paint_counted() {
  const Cell* terminal = find_terminal();
  if (!terminal) return;
  const Cell* count = terminal_field(*terminal, ps.redraw_cnt);
  if (!count->is(TYPE_INTEGER) || count->int_value() == 0) return;
  if (terminal_busy(*terminal) || stacks_short()) {
    gc::paint_by(gc::monotonic_us() + kPaintRetry);
    return;
  }
  const Cell* refresh = terminal_field(*terminal, ps.refresh);
  if (!refresh->is(TYPE_FUNCTION)) return;
  const Cell fn = *refresh;
  const Cell force = make_logic(true);
  TracingOff off;
  const stack::Mark mark = stack::mark();
  try {
    stack::push_anon_frame(FRAME_TRY_ALL);
    interp::call_or_raise(fn, make_word_cell(ps.refresh, 0), interp::Fill::slots, &force, 1);
  } catch (const Unwind&) {
    // The drawing reports its own faults; whatever else went wrong stays here, not in the code
    // that was running.
  }
  clear_pending_exit();
  stack::restore(mark);
}

}  // namespace

const Cell& console_buffer() { return ps.buffer; }

const Cell* add_gui_print(Cell*, uint32_t) {
  if (ps.added) return nullptr;
  ps.added = true;
  ps.console_ctx = symbol::intern("gui-console-ctx");
  ps.terminal = symbol::intern("terminal");
  ps.vprint = symbol::intern("vprint");
  ps.refresh = symbol::intern("refresh");
  ps.redraw_cnt = symbol::intern("redraw-cnt");
  ps.win = symbol::intern("win");
  gui::backend::window::set_deferred_painter(paint_counted);
  ps.buffer = shared_cells.unset;
  gc::add_root(mark_buffer);
  hooks::add(print_value, print_bytes);
  return nullptr;
}

void print_value(const Cell* value, int32_t line_feed) { deliver(*value, line_feed != 0, false); }

void print_bytes(const char* text, int32_t length, int32_t line_feed) {
  size_t n = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
  struct Depth {
    Depth() { ++ps.bytes_depth; }
    ~Depth() { --ps.bytes_depth; }
  } depth;
  if (ps.bytes_depth > 1) {
    // A message printed while the terminal is still working on the buffer's text (from its
    // painting, say) gets a string of its own.
    KeepTop keep;
    Cell* s = stack::push_value(str::make_string(static_cast<uint32_t>(n)));
    decode_into(*s, text, n);
    return deliver(*s, line_feed != 0, true);
  }
  if (ps.buffer.is(TYPE_STRING)) {
    str::reset_empty(ps.buffer);
  } else {
    ps.buffer = shared_cells.unset;
    ps.buffer = str::make_string(static_cast<uint32_t>(n));
  }
  decode_into(ps.buffer, text, n);
  deliver(ps.buffer, line_feed != 0, true);
}

}  // namespace zem::console
