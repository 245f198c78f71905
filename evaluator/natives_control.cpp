// Conditional and loop natives. Loops run under a loop frame named <body>: break and continue
// stop there, every other exit passes on (as a status or as the exception it arrived as).
#include <cmath>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/map.h"
#include "datatypes/string.h"
#include "datatypes/unset_none_logic.h"
#include "datatypes/dispatch.h"
#include "evaluator/interpreter.h"
#include "datatypes/integer.h"
#include "evaluator/natives.h"
#include "datatypes/stack.h"
#include "runtime/collector.h"
#include "runtime/error.h"

namespace zem {

namespace {

enum class Step { next, continued, broke, passing };

// One run of the body under the loop frame pushed at depth `frame`: the body's value goes to the
// loop frame's slot 0. After a break the value of break/return (or unset) is there instead.
[[gnu::always_inline]] inline Step loop_step(interp::LoopBody& body, uint32_t frame, uint32_t& code,
                                             interp::LoopTurns* turns = nullptr) {
  gc::safe_point();
  uint32_t st;
  try {
    st = interp::run_loop_body(body, turns);
  } catch (const Unwind& u) {
    if ((u.code != EXIT_BREAK && u.code != EXIT_CONTINUE) || !stack::exit_stops_at(frame)) throw;
    st = u.code;
  }
  if (st == EXIT_NONE) return Step::next;
  if (stack::exit_stops_at(frame)) {
    if (st == EXIT_BREAK) {
      stack::take_exit_value();
      return Step::broke;
    }
    if (st == EXIT_CONTINUE) {
      clear_pending_exit();
      return Step::continued;
    }
  }
  code = st;
  return Step::passing;
}

// A loop's frame over its body, opened above what the loop keeps rooted on the stack. `turn` runs
// the body once and says whether the loop may go on: false after a break or an exit that passes on.
// `close` ends a loop whose last body value is its result, or answers the exit that passes on.
class BodyLoop {
 public:
  // `unset_first`: the result starts unset (a loop whose body may never run).
  BodyLoop(const Cell& body, bool unset_first) : body_{body}, frame_(stack::depth()) {
    stack::push_body_frame(FRAME_LOOP);
    if (unset_first) *stack::push_cell() = make_unset();
  }
  // `t`: the body's flat code may take the loop's step where a turn ends (see interp::LoopTurns).
  bool turn(interp::LoopTurns* t = nullptr) {
    step_ = loop_step(body_, frame_, code_, t);
    return step_ == Step::next || step_ == Step::continued;
  }
  // Turns until `step` (its loop's step between two turns, `here` when the body's flat code asks
  // it: see interp::LoopTurns) stops them, or a break or an exit that passes on ends the loop.
  template <class F>
  void turns(F& step) {
    turns(step, [](void* loop) { return (*static_cast<F*>(loop))(true); }, &step);
  }
  // The same with the step the flat code asks given apart (`here` over `state`): a function of its
  // own, with none of the native's own step's code and saved registers.
  template <class F>
  void turns(F& step, interp::TurnStep (*here)(void*), void* state) {
    interp::LoopTurns t{here, state};
    for (;;) {
      t.taken = interp::TurnStep::declined;
      step_ = loop_step(body_, frame_, code_, &t);
      if (step_ == Step::broke || step_ == Step::passing) return;
      if (step_ == Step::next && t.taken != interp::TurnStep::declined) {
        if (t.taken == interp::TurnStep::stop) return;
        continue;
      }
      if (step(false) == interp::TurnStep::stop) return;
    }
  }
  Step step() const { return step_; }
  uint32_t frame() const { return frame_; }
  bool passing() const { return step_ == Step::passing; }
  uint32_t code() const { return code_; }
  uint32_t close() {
    if (passing()) return code_;
    stack::pop_frame_keep_result();
    stack::keep_one_result();
    return EXIT_NONE;
  }

 private:
  interp::LoopBody body_;
  uint32_t frame_;
  uint32_t code_ = EXIT_NONE;
  Step step_ = Step::next;
};

uint32_t answer(const Cell& v) {
  stack::set_single_result(v);
  return EXIT_NONE;
}

// Evaluates a whole block into slot 0 of the current frame.
uint32_t eval_into_result(const Cell& block) {
  Cell b = block;
  if (uint32_t st = interp::eval_block(b, true)) return st;
  stack::keep_one_result();
  return EXIT_NONE;
}

// Loop counts: a float! is truncated; outside the 32-bit range it cannot count.
int32_t loop_count(const Cell& c) {
  if (c.is(TYPE_INTEGER)) return c.int_value();
  double d = std::trunc(c.float_value());
  if (!(d >= -2147483648.0 && d <= 2147483647.0)) {
    Cell type = datatype_cell(TYPE_INTEGER);
    fire(Err::script_type_limit, &type);
  }
  return static_cast<int32_t>(d);
}

// The checked truth test of either, while, until and case: an unset condition raises `no-value`
// named by the native when the interpreter called it, `no-return` when compiled code did
// (`check` set).
[[gnu::noinline]] bool checked_condition_rest(const Cell& c, uint32_t native, int32_t check) {
  if (check) return result_is_true_checked(c);
  Cell word = natives::word_cell(native);  // interned only for the error
  return cell_is_true(c, true, &word);
}
inline bool checked_condition(const Cell& c, uint32_t native, int32_t check) {
  if (!check && !c.is(TYPE_UNSET)) return is_true(c);
  return checked_condition_rest(c, native, check);
}

}  // namespace

uint32_t native_if(int32_t check, const int32_t* r) {
  if (check) natives::check_args(NATIVE_if, r);
  if (!is_true(*stack::arg(0))) return answer(make_none());
  return eval_into_result(*stack::arg(1));
}

uint32_t native_unless(int32_t check, const int32_t* r) {
  if (check) natives::check_args(NATIVE_unless, r);
  if (is_true(*stack::arg(0))) return answer(make_none());
  return eval_into_result(*stack::arg(1));
}

uint32_t native_either(int32_t check, const int32_t* r) {
  if (check) natives::check_args(NATIVE_either, r);
  bool yes = checked_condition(*stack::arg(0), NATIVE_either, check);
  return eval_into_result(*stack::arg(yes ? 1 : 2));
}

uint32_t interp::any_all_from(const Cell& conds, uint32_t index, bool is_any) {
  const Cell block = conds;
  while (index < series_length(block.node())) {
    stack::keep_one_result();
    if (uint32_t st = interp::eval_next(block, index, interp::Dest::result)) return st;
    bool truth = is_true(*stack::arg(0));
    if (is_any && truth) return answer(*stack::arg(0));
    if (!is_any && !truth) return answer(make_none());
  }
  if (is_any) *stack::arg(0) = make_none();
  stack::keep_one_result();
  return EXIT_NONE;
}

namespace {
uint32_t any_all(bool is_any) {
  const Cell block = *stack::arg(0);
  *stack::arg(0) = make_none();
  return interp::any_all_from(block, block.head_index(), is_any);
}
}  // namespace

uint32_t native_any(int32_t check, const int32_t* r) {
  if (check) natives::check_args(NATIVE_any, r);
  return any_all(true);
}

uint32_t native_all(int32_t check, const int32_t* r) {
  if (check) natives::check_args(NATIVE_all, r);
  return any_all(false);
}

uint32_t native_switch(int32_t check, const int32_t* r) {
  if (check) natives::check_args(NATIVE_switch, r);
  const Cell cases = *stack::arg(1);
  const uint32_t chosen = interp::switch_find(cases, *stack::arg(0));
  if (chosen != interp::kNoCase) return eval_into_result(*block::cell_at_index(cases, chosen));
  if (r[SWITCH_DEFAULT] >= 0) return eval_into_result(*stack::arg(static_cast<uint32_t>(r[SWITCH_DEFAULT])));
  return answer(make_none());
}

namespace {
// The first case from `cases`'s head that `equal` finds equal to the key: the index of the block after
// it, or kNoCase.
template <class Equal>
[[gnu::always_inline]] inline uint32_t switch_scan(const Cell* cells, uint32_t from, uint32_t end, Equal equal) {
  for (uint32_t i = from; i < end; ++i) {
    if (!equal(cells[i])) continue;
    for (uint32_t j = i + 1; j < end; ++j)
      if (cells[j].is(TYPE_BLOCK)) return j;
    break;
  }
  return interp::kNoCase;
}
}  // namespace

uint32_t interp::switch_find(const Cell& cases, const Cell& value) {
  // Comparing runs no code: the cells are read where they stand.
  const SeriesBuffer* b = series_buffer(cases.node());
  const Cell* cells = b->cells_head();
  // A block value finds nothing: the cases' own bodies are blocks.
  const uint32_t end = value.is(TYPE_BLOCK) ? 0 : b->used() / sizeof(Cell);
  if (!value.is(TYPE_STRING))
    return switch_scan(cells, cases.head_index(), end, [&](const Cell& c) { return block::find_equal(c, value); });
  // A string! key against string! cases, equal as their compare action finds them: its text read once.
  const strings::TextRef key(value);
  return switch_scan(cells, cases.head_index(), end, [&](const Cell& c) {
    if (!c.is(TYPE_STRING)) return block::find_equal(c, value);
    return (c.node() == value.node() && c.head_index() == value.head_index()) ||
           strings::text_equal(strings::TextRef(c), key, false);
  });
}

namespace {
// The native's loop from the condition at `index`, in its anonymous frame: inline in the native,
// which the walk calls at every case.
[[gnu::always_inline]] inline uint32_t case_loop(const Cell& block, uint32_t index, bool all, int32_t check) {
  const Cell cases = block;
  // The block's length is read again after each evaluation: nothing else can change it.
  uint32_t end = series_length(cases.node());
  bool kept = false;
  while (index < end) {
    kept = false;
    stack::keep_one_result();
    if (!interp::read_plain(cases, index, *stack::base())) {
      if (uint32_t st = interp::eval_next(cases, index, interp::Dest::result)) return st;
      end = series_length(cases.node());
    }
    if (index >= end) {
      Cell word = natives::word_cell(NATIVE_case);
      fire(Err::script_need_value, &word);
    }
    if (!checked_condition(*stack::base(), NATIVE_case, check)) {
      ++index;
      continue;
    }
    const Cell next = *block::cell_at_index(cases, index);
    uint32_t st;
    if (next.is(TYPE_BLOCK)) {
      ++index;
      st = interp::eval_block(next, true);
    } else {
      st = interp::eval_next(cases, index, interp::Dest::result);
    }
    if (st) return st;
    end = series_length(cases.node());
    kept = true;
    if (!all) break;
  }
  if (!kept) *stack::base() = make_none();
  stack::pop_frame_keep_result();
  stack::keep_one_result();
  return EXIT_NONE;
}
}  // namespace

uint32_t native_case(int32_t check, const int32_t* r) {
  if (check) natives::check_args(NATIVE_case, r);
  Cell cases = *stack::arg(0);
  uint32_t index = cases.head_index();
  if (index >= series_length(cases.node())) return answer(make_none());
  stack::push_anon_frame(FRAME_NATIVE);
  stack::push_value(make_none());
  return case_loop(cases, index, r[CASE_ALL] >= 0, check);
}

uint32_t interp::case_from(const Cell& cases, uint32_t index, bool all, int32_t check) {
  return case_loop(cases, index, all, check);
}

namespace {
// `while`'s condition, run in the loop's frame; a break or continue stopping at that frame comes
// back as a status whatever road it took.
struct WhileCondition {
  interp::LoopBody block;
  uint32_t frame;
  uint32_t code = EXIT_NONE;  // the status the condition ended with where the body's code ran it

  uint32_t run() {
    try {
      return interp::run_loop_body(block);
    } catch (const Unwind& u) {
      if ((u.code != EXIT_BREAK && u.code != EXIT_CONTINUE) || !stack::exit_stops_at(frame)) throw;
      return u.code;
    }
  }
  // The step between two turns, taken by the body's flat code at its end: the condition run there,
  // so that a true one runs the next turn on in the same run of the body's code. Anything else
  // stops the turns with the condition's value in slot 0 (or its status in `code`), and the native
  // tests it as before, where its error names the same block and call.
  static interp::TurnStep here(void* p) {
    WhileCondition& w = *static_cast<WhileCondition*>(p);
    if (uint32_t st = w.run()) {
      w.code = st;
      return interp::TurnStep::stop;
    }
    const Cell& c = *stack::base();
    return !c.is(TYPE_UNSET) && is_true(c) ? interp::TurnStep::again : interp::TurnStep::stop;
  }
  // The condition's exit: a break or continue stopping at the loop is an error.
  uint32_t exit(uint32_t st) const {
    if ((st == EXIT_BREAK || st == EXIT_CONTINUE) && stack::exit_stops_at(frame)) {
      clear_pending_exit();
      fire(Err::throw_while_cond);
    }
    return st;
  }
};
}  // namespace

uint32_t native_while(int32_t check, const int32_t* r) {
  if (check) natives::check_args(NATIVE_while, r);
  Cell cond = *stack::arg(0);
  Cell body = *stack::arg(1);
  BodyLoop loop(body, false);
  WhileCondition w{{cond}, loop.frame()};
  interp::LoopTurns t{&WhileCondition::here, &w};
  t.tail = &cond;
  bool known = false;  // the body's code ran the condition and found it true
  for (;;) {
    if (!known) {
      if (uint32_t st = w.run()) return w.exit(st);
      if (!checked_condition(*stack::base(), NATIVE_while, check)) break;
    }
    t.taken = interp::TurnStep::declined;
    const bool went = loop.turn(&t);
    // The condition, run by the body's code after it, left by a break or continue.
    if (t.in_tail && (loop.step() == Step::broke || loop.step() == Step::continued)) fire(Err::throw_while_cond);
    t.in_tail = false;
    if (!went) break;
    if (w.code) return w.exit(w.code);
    known = loop.step() == Step::next && t.taken == interp::TurnStep::again;
    // Stopped by the condition run at the turn's end: false, or unset (raised here).
    if (loop.step() == Step::next && t.taken == interp::TurnStep::stop &&
        !checked_condition(*stack::base(), NATIVE_while, check))
      break;
  }
  if (loop.passing()) return loop.code();
  stack::pop_frame();
  return answer(make_unset());
}

uint32_t native_until(int32_t check, const int32_t* r) {
  if (check) natives::check_args(NATIVE_until, r);
  Cell body = *stack::arg(0);
  BodyLoop loop(body, false);
  while (loop.turn())
    if (loop.step() == Step::next && checked_condition(*stack::base(), NATIVE_until, check)) break;
  return loop.close();
}

uint32_t native_loop(int32_t check, const int32_t* r) {
  if (check) natives::check_args(NATIVE_loop, r);
  int32_t count = loop_count(*stack::arg(0));
  Cell body = *stack::arg(1);
  if (count <= 0) return answer(make_none());
  BodyLoop loop(body, false);
  int32_t done = 1;  // turns run, the one running included
  auto step = [&](bool) {
    if (done >= count) return interp::TurnStep::stop;
    ++done;
    return interp::TurnStep::again;
  };
  loop.turns(step);
  return loop.close();
}

uint32_t native_repeat(int32_t check, const int32_t* r) {
  if (check) natives::check_args(NATIVE_repeat, r);
  Cell word = *stack::arg(0);
  int32_t count = loop_count(*stack::arg(1));
  Cell body = *stack::arg(2);
  if (count <= 0) return answer(make_none());
  BodyLoop loop(body, false);
  int32_t i = 1;
  interp::set_word(word, make_integer(i));
  auto step = [&](bool here) {
    if (i >= count) return interp::TurnStep::stop;
    const Cell next = make_integer(i + 1);
    if (!here)
      interp::set_word(word, next);
    else if (!interp::assign_quietly(word, next))
      return interp::TurnStep::declined;
    ++i;
    return interp::TurnStep::again;
  };
  loop.turns(step);
  return loop.close();
}

uint32_t native_forever(int32_t check, const int32_t* r) {
  if (check) natives::check_args(NATIVE_forever, r);
  Cell body = *stack::arg(0);
  BodyLoop loop(body, false);
  auto step = [](bool) { return interp::TurnStep::again; };
  loop.turns(step);
  return loop.close();
}

namespace {

// Sets the loop words from the series at `pos`: word i gets the value at pos + i (none past the
// tail).
void set_loop_words(const Cell& words, const Cell& series, uint32_t pos) {
  if (words.is(TYPE_WORD)) {
    natives::set_word_any(words, natives::pick_at(series, pos));
    return;
  }
  uint32_t n = block::length(words);
  for (uint32_t i = 0; i < n; ++i) {
    Cell w = *block::cell_at_index(words, words.head_index() + i);
    Cell v = natives::pick_at(series, pos + i);
    natives::set_word_any(w, v);
  }
}

// set_loop_words as a plain store into each word's value cell, which can neither raise nor run
// code: false, nothing set, when a word needs more (not bound, a context without values).
bool quiet_loop_words(const Cell& words, const Cell& series, uint32_t pos) {
  if (words.is(TYPE_WORD)) {
    // The common turn: one word, most often a global one.
    const Cell v = block::is_block_kind(series.type()) ? *block::cell_at_index(series, pos)
                                                       : natives::pick_at(series, pos);
    if (interp::assign_cached_global(words, v)) return true;
    Cell* slot = interp::bound_slot(words);
    if (!slot) return false;
    context::note_write(words.word_context(), *slot, v);
    *slot = v;
    return true;
  }
  constexpr uint32_t kMost = 4;
  Cell* slots[kMost];
  if (!words.is(TYPE_BLOCK)) return false;
  const uint32_t n = block::length(words);
  if (n > kMost) return false;
  for (uint32_t i = 0; i < n; ++i) {
    slots[i] = interp::bound_slot(*block::cell_at_index(words, words.head_index() + i));
    if (!slots[i]) return false;
  }
  for (uint32_t i = 0; i < n; ++i) {
    const Cell& w = *block::cell_at_index(words, words.head_index() + i);
    const Cell v = natives::pick_at(series, pos + i);
    context::note_write(w.word_context(), *slots[i], v);
    *slots[i] = v;
  }
  return true;
}

// The number of loop words: 1 for a word, the block's length (checked) for a block.
uint32_t loop_word_count(const Cell& words) {
  if (!words.is(TYPE_BLOCK)) return 1;
  uint32_t n = block::length(words);
  if (n == 0) fire(Err::script_invalid_arg, &words);
  for (uint32_t i = 0; i < n; ++i) {
    const Cell& w = *block::cell_at_index(words, words.head_index() + i);
    if (!(w.is(TYPE_WORD) || w.is(TYPE_SET_WORD) || w.is(TYPE_GET_WORD) || w.is(TYPE_LIT_WORD)))
      fire(Err::script_invalid_arg, &w);
  }
  return n;
}

// foreach over a map!, the step asked by the body's flat code: a plain store into both words'
// value cells; declined when a word needs more or the words' block no longer holds two.
struct MapTurn {
  const Cell& words;
  Cell& walk;
  static interp::TurnStep here(void* p) {
    MapTurn& m = *static_cast<MapTurn*>(p);
    const SeriesBuffer* wb = series_buffer(m.words.node());
    const uint32_t head = m.words.head_index();
    if (head + 2 > wb->used() / sizeof(Cell)) return interp::TurnStep::declined;
    const Cell* w = wb->cells_head() + head;
    Cell* k = interp::bound_slot(w[0]);
    Cell* v = interp::bound_slot(w[1]);
    if (!k || !v) return interp::TurnStep::declined;
    Cell key, value;
    if (!map::next_entry(m.walk, key, value)) return interp::TurnStep::stop;
    context::note_write(w[0].word_context(), *k, key);
    *k = key;
    context::note_write(w[1].word_context(), *v, value);
    *v = value;
    return interp::TurnStep::again;
  }
};

// foreach over a map!: a block of two words takes each live entry's key and value.
uint32_t foreach_map(const Cell& words, const Cell& map, const Cell& body) {
  if (!words.is(TYPE_BLOCK) || block::length(words) != 2) fire(Err::script_invalid_arg, &words);
  loop_word_count(words);
  Cell* walk = stack::push_value(map);
  walk->set_head_index(0);
  stack::push_value(words);
  BodyLoop loop(body, true);
  auto step = [&](bool) {
    return map::foreach_step(words, *walk, 2) ? interp::TurnStep::again : interp::TurnStep::stop;
  };
  MapTurn here{words, *walk};
  if (step(false) == interp::TurnStep::again) loop.turns(step, &MapTurn::here, &here);
  return loop.close();
}

}  // namespace

uint32_t native_foreach(int32_t check, const int32_t* r) {
  if (check) natives::check_args(NATIVE_foreach, r);
  Cell words = *stack::arg(0);
  Cell series = *stack::arg(1);
  Cell body = *stack::arg(2);
  if (series.is(TYPE_MAP)) return foreach_map(words, series, body);
  uint32_t n = loop_word_count(words);
  // The series and the words stay rooted on the stack below the loop frame.
  stack::push_value(series);
  stack::push_value(words);
  BodyLoop loop(body, true);
  uint32_t pos = series.head_index();
  const bool cells = block::is_block_kind(series.type());
  // The common turn, one word over a block, asked by the body's flat code: the tail and the value
  // read from the buffer in one look-up, the value stored into the word's cell.
  const bool one_cell = cells && words.is(TYPE_WORD);
  auto step = [&](bool here) {
    if (here && one_cell) {
      const SeriesBuffer* b = series_buffer(series.node());
      if (pos >= b->used() / sizeof(Cell)) return interp::TurnStep::stop;
      Cell* slot = interp::bound_slot(words);
      if (!slot) return interp::TurnStep::declined;
      const Cell v = b->cells_head()[pos];
      context::note_write(words.word_context(), *slot, v);
      *slot = v;
      pos += 1;
      return interp::TurnStep::again;
    }
    if (pos >= (cells ? series_length(series.node()) : natives::series_tail(series))) return interp::TurnStep::stop;
    if (!here)
      set_loop_words(words, series, pos);
    else if (!quiet_loop_words(words, series, pos))
      return interp::TurnStep::declined;
    pos += n;
    return interp::TurnStep::again;
  };
  if (step(false) == interp::TurnStep::again) loop.turns(step);
  return loop.close();
}

uint32_t native_forall(int32_t check, const int32_t* r) {
  if (check) natives::check_args(NATIVE_forall, r);
  Cell word = *stack::arg(0);
  Cell body = *stack::arg(1);
  Cell start = *interp::word_value(word);
  if (!natives::is_series(start.type())) natives::fire_expect_arg(NATIVE_forall, 0, 0);
  stack::push_value(start);
  BodyLoop loop(body, true);
  while (interp::word_value(word)->head_index() < natives::series_tail(start)) {
    if (!loop.turn()) break;
    Cell* now = interp::word_value(word);
    if (now->type() != start.type() || now->node() != start.node())
      fire(Err::script_bad_loop_series, now);
    now->set_head_index(now->head_index() + 1);
    if (now->head_index() >= natives::series_tail(start)) break;
  }
  if (loop.passing()) return loop.code();
  if (loop.step() != Step::broke) interp::set_word(word, start);
  return loop.close();
}

uint32_t native_remove_each(int32_t check, const int32_t* r) {
  if (check) natives::check_args(NATIVE_remove_each, r);
  Cell words = *stack::arg(0);
  Cell data = *stack::arg(1);
  Cell body = *stack::arg(2);
  uint32_t n = loop_word_count(words);
  stack::push_value(data);
  stack::push_value(words);
  BodyLoop loop(body, true);
  uint32_t pos = data.head_index();
  while (pos < natives::series_tail(data)) {
    set_loop_words(words, data, pos);
    if (!loop.turn()) break;
    if (loop.step() == Step::next && is_true(*stack::base())) {
      natives::remove_at(data, pos, n);
    } else {
      pos += n;
    }
  }
  if (loop.passing()) return loop.code();
  stack::pop_frame();
  return answer(data);
}

}  // namespace zem
