// The parse dialect engine: rules, repetition, captures and the parse stacks.
#include "evaluator/parse.h"

#include <utility>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/registry.h"
#include "datatypes/series.h"
#include "datatypes/string_storage.h"
#include "datatypes/symbol.h"
#include "datatypes/binary.h"
#include "datatypes/typeset.h"
#include "datatypes/word.h"
#include "datatypes/function.h"
#include "datatypes/integer.h"
#include "datatypes/dispatch.h"
#include "evaluator/interpreter.h"
#include "evaluator/parse_match.h"
#include "datatypes/stack.h"
#include "runtime/collector.h"
#include "runtime/error.h"
#include "datatypes/fixed_words.h"
#include "runtime/low_print.h"
#include "runtime/memory.h"
#include "runtime/platform.h"
#include "runtime/support.h"

namespace zem::parse {

// Shared by every parse that runs, nested ones included. The bases mark where the innermost
// running engine's part of each stack begins.
ParseState parse_state;

namespace {

// A collector root, registered in init, that keeps every cell on both parse stacks alive across
// collections.
void mark_stacks(void*) {
  for (const std::vector<Cell>* s : {&parse_state.input_stack, &parse_state.rule_stack})
    gc::mark_values(s->data(), s->data() + s->size());
}

// These helpers build cells by hand. The frame layout below reads back the three ints of a triple
// through triple_at.
Cell triple(int32_t a, int32_t b, int32_t c) {
  return Cell{TYPE_TRIPLE, uint32_t(a), uint32_t(b), uint32_t(c)};
}
Cell pair(int32_t a, int32_t b) { return Cell{TYPE_PAIR, 0, uint32_t(a), uint32_t(b)}; }
Cell logic(bool v) { return Cell{TYPE_LOGIC, v ? 1u : 0u, 0, 0}; }
Cell none_cell() { return Cell{TYPE_NONE, 0, 0, 0}; }
// A rule stack frame is three cells: the command's argument (a triple!: min, max and the pass
// count; to/thru keep in min the position a failed search goes back to, collect in max the
// target's position; copy/set keep the rule cell), the record (a triple!: the rule index, the
// input position and the input left) and the command (a pair!: code and modifier) or, for a
// nested rule block, the outer rules.
int32_t record_rule(const Cell& rec) { return rec.triple_at(0); }
uint32_t record_pos(const Cell& rec) { return uint32_t(rec.triple_at(1)); }
int32_t record_left(const Cell& rec) { return rec.triple_at(2); }
void set_record_pos(Cell& rec, uint32_t pos) { rec.set_triple_at(1, int32_t(pos)); }
int32_t command_code(const Cell& cmd) { return cmd.pair_x(); }
int32_t command_modifier(const Cell& cmd) { return cmd.pair_y(); }

uint32_t stack_len(const std::vector<Cell>& s) { return uint32_t(s.size()); }

// Owns the part of both stacks above the bases it found; gives it back on every exit.
class StackScope {
 public:
  // Saves the enclosing bases and moves them to the current lengths, so rs_len and is_len count
  // only the frames of the scope's owner.
  StackScope()
      : saved_input_(parse_state.input_base), saved_rule_(parse_state.rule_base) {
    parse_state.input_base = stack_len(parse_state.input_stack);
    parse_state.rule_base = stack_len(parse_state.rule_stack);
  }
  // The stacks are cut back to this scope's bases before the enclosing bases are restored. In the
  // other order, the stacks would be cut to the outer bases and frames of the enclosing parse
  // would be lost.
  ~StackScope() {
    parse_state.input_stack.resize(parse_state.input_base);
    parse_state.rule_stack.resize(parse_state.rule_base);
    parse_state.input_base = saved_input_;
    parse_state.rule_base = saved_rule_;
  }
  StackScope(const StackScope&) = delete;
  StackScope& operator=(const StackScope&) = delete;

 private:
  uint32_t saved_input_, saved_rule_;
};

// Image and vector count as series here; `into` and the collect targets exclude them separately.
bool is_series_value(TypeId t) {
  return block::is_block_kind(t) || str::is_text_type(t) || t == TYPE_BINARY ||
         t == TYPE_VECTOR || t == TYPE_IMAGE;
}

// Runs an action on a frame of the given cells; answers a copy of its result.
Cell call_action(ActionIndex a, std::initializer_list<Cell> args, const int32_t* refs) {
  // The arguments go into an anonymous frame. A nonzero status becomes an Unwind, so callers check
  // no status. The result is read from the frame's base before the frame is popped.
  stack::push_anon_frame(FRAME_NATIVE);
  for (const Cell& c : args) stack::push_value(c);
  if (uint32_t st = actions::call(a, refs)) throw Unwind{st};
  Cell result = *stack::base();
  stack::pop_frame_discard();
  return result;
}

// The keywords, as a word's symbol names them (case-insensitive; "|" only as itself).
enum Keyword : uint8_t {
  // Zero means "not a keyword", so the cache can store kw + 1 and keep 0 for "not looked up yet".
  KW_NOT_KEYWORD = 0,
  KW_BAR, KW_SKIP, KW_ANY, KW_SOME, KW_OPT, KW_WHILE, KW_TO, KW_THRU, KW_COPY, KW_SET, KW_REMOVE,
  KW_BREAK, KW_REJECT, KW_FAIL, KW_KEEP, KW_AHEAD, KW_NOT, KW_INTO, KW_INSERT, KW_CHANGE, KW_END,
  KW_IF, KW_QUOTE, KW_COLLECT, KW_CASE, KW_NONE,
};

// One look-up for any word of the rules, instead of comparing it with each keyword in turn: the
// answer is kept by the word's own symbol (symbols are never freed and keep their canonical form;
// `init` forgets them with the symbol table of a runtime before), so a word is resolved once.
std::vector<uint8_t> known_keywords;  // keyword + 1 by symbol id; 0: not looked up yet

// The word is resolved by its canonical id, so case variants share one keyword; `change` is taken
// from its fixed word's symbol. The cache is indexed by the original symbol id and grows as
// needed: a symbol resolving to KW_TO (7) stores 8.
[[gnu::noinline]] Keyword resolve_keyword(uint32_t symbol_id) {
  const auto& k = fixed.sym;
  const std::pair<uint32_t, Keyword> entries[] = {
      {k.skip, KW_SKIP}, {k.any, KW_ANY}, {k.some, KW_SOME}, {k.opt, KW_OPT},
      {k.while_, KW_WHILE}, {k.to, KW_TO}, {k.thru, KW_THRU}, {k.copy, KW_COPY}, {k.set, KW_SET},
      {k.remove, KW_REMOVE}, {k.break_, KW_BREAK}, {k.reject, KW_REJECT}, {k.fail, KW_FAIL},
      {k.keep, KW_KEEP}, {k.ahead, KW_AHEAD}, {k.not_, KW_NOT}, {k.into, KW_INTO},
      {k.insert, KW_INSERT}, {symbol::canonical_id(fixed.word.change.word_symbol()), KW_CHANGE},
      {k.end, KW_END}, {k.if_, KW_IF}, {k.quote, KW_QUOTE}, {k.collect, KW_COLLECT},
      {k.case_, KW_CASE}, {k.none, KW_NONE}};
  const uint32_t canonical = symbol::canonical_id(symbol_id);
  Keyword kw = KW_NOT_KEYWORD;
  // `|` is not in the table and resolves as no keyword here; keyword() and is_keyword test it by
  // exact symbol first.
  for (const auto& [id, k_of] : entries)
    if (id == canonical) kw = k_of;
  if (symbol_id >= known_keywords.size()) known_keywords.resize(symbol_id + 1, 0);
  known_keywords[symbol_id] = uint8_t(kw + 1);
  return kw;
}

// The fast path is one bounds check and one load; only a symbol not cached yet goes to
// resolve_keyword.
inline Keyword keyword_of(uint32_t symbol_id) {
  if (symbol_id < known_keywords.size() && known_keywords[symbol_id])
    return Keyword(known_keywords[symbol_id] - 1);
  return resolve_keyword(symbol_id);
}

// The callback answered false: the parse ends at once with the match flag of that moment.
struct StopParse {};

// Each state names the next step run's loop dispatches to. Every state method ends by choosing the
// following state.
enum State : int {
  S_ENTER = 0,
  S_LEAVE,
  S_OPEN,
  S_RESUME,
  S_STEP_DONE,
  S_BY_TYPE,
  S_ADVANCE,
  S_FETCH,
  S_LITERAL,
  S_ARGUMENT,
  S_FAIL,
  S_WORD,
  S_END,
  S_DONE,
};

// The matcher is an explicit state machine over two parse stacks rather than recursion, so nested
// rule blocks and commands use frames on rule_stack, and `into` pushes onto input_stack.
class Engine {
 public:
  // Input, rules, callback and scratch are pushed onto the evaluator stack so the collector sees
  // them. The callback and scratch are also kept by index because the stack may move. Cells pushed
  // above scratch later serve as collect targets, and the cell just above scratch receives an
  // outermost collect's result.
  Engine(const Cell& input, const Cell& rules, int32_t mode, int32_t limit, const Cell* callback)
      : mode_(mode), limit_(limit) {
    const Cell& fw_none = none_cell();
    in_ = stack::push_value(input);
    rules_ = stack::push_value(rules);
    cb_index_ = UINT32_MAX;
    if (callback) {
      cb_index_ = stack::cell_index(stack::push_value(*callback));
    }
    scratch_ = stack::push_value(fw_none);
    scratch_->set_header(TYPE_UNSET);
    scratch_index_ = stack::cell_index(scratch_);
  }

  Cell run();

 private:
  // ---- Registers ----
  Cell* in_;       // the input, its index the position
  Cell* rules_;    // the current rules block
  Cell* scratch_;
  uint32_t scratch_index_;
  uint32_t cb_index_;
  // run starts the cursor one before the head, so the first fetch's increment lands on the first
  // rule.
  int64_t cur_ = 0;  // rule cursor: absolute cell index into the rules' buffer
  int32_t mode_;
  int32_t limit_;
  // break_ ends the current repeat; leave_ asks resume to drop the frame on top; kw_arg_ marks a
  // keyword reached as a command's argument.
  bool match_ = true, end_ = false, break_ = false, leave_ = false, kw_arg_ = false;
  bool left_at_tail_ = false;
  int32_t cmd_ = -1, min_ = -1, max_ = -1;
  int32_t modifier_ = 0;
  int32_t collect_depth_ = 0;
  bool collect_result_ = false;
  // complete_keep compares finished_len_ with the current stack length to tell whether a `copy`
  // ended right at this depth.
  int32_t finished_code_ = 0;  // code of the command frame dropped last, with the depth then
  uint32_t finished_len_ = 0;
  Cell finished_arg_{};
  Cell value_{};           // the rule value being matched
  bool value_at_cursor_ = false;  // value_ is the cell under the cursor, not a word's value
  bool arg_missing_ = false;      // the command's keyword was the last cell
  int state_ = S_ENTER;

  // ---- Stacks ----
  // Cells of either stack are addressed afresh after anything that may push: a parse run by user
  // code grows the same arrays.
  static std::vector<Cell>& rs() { return parse_state.rule_stack; }
  static std::vector<Cell>& is() { return parse_state.input_stack; }
  // Counts only this engine's frames; a nested parse inside user code moves the base above them.
  uint32_t rs_len() const { return stack_len(rs()) - parse_state.rule_base; }
  uint32_t is_len() const { return stack_len(is()) - parse_state.input_base; }
  // Each frame's last cell is on top, its record just below, and the command's argument below
  // that.
  Cell* top() const { return &rs().back(); }
  bool top_is_command() const { return rs_len() > 0 && top()->is(TYPE_PAIR); }
  Cell* top_record() const { return top() - 1; }
  Cell* top_arg() const { return top() - 2; }
  void push_frame(const Cell& a, const Cell& b, const Cell& c) {
    std::vector<Cell>& r = rs();
    r.push_back(a);
    r.push_back(b);
    r.push_back(c);
  }
  void drop_frame() { rs().resize(rs().size() - 3); }

  // ---- Rules ----
  int64_t rules_head() const { return rules_->head_index(); }
  // A rule buffer holds whole cells, so the byte span divided by the cell size is the cell count.
  static int64_t cells_in(const SeriesBuffer* b) { return (b->tail - b->head) / sizeof(Cell); }
  int64_t rules_tail() const { return cells_in(series_buffer(rules_->node())); }
  // User code may shorten the rules: a cursor past the tail reads none.
  const Cell* rule_at(int64_t i) const {
    static const Cell none{TYPE_NONE, 0, 0, 0};
    const SeriesBuffer* b = series_buffer(rules_->node());
    // An index outside the rules yields a static none cell instead of reading past the buffer.
    if (i < 0 || i >= cells_in(b)) return &none;
    return b->cells_head() + i;
  }
  bool has_next() const { return cur_ + 1 < rules_tail(); }
  const Cell* next_cell() const { return rule_at(cur_ + 1); }
  // The index is relative to the rules' head, clamped at 0 for the cursor's start position one
  // before the head.
  int32_t rule_index() const {
    int64_t d = cur_ - rules_head();
    return d < 0 ? 0 : int32_t(d);
  }

  // ---- Input ----
  uint32_t pos() const { return in_->head_index(); }
  void set_pos(uint32_t p) { in_->set_head_index(p); }
  // Units of block, text and binary inputs are powers of two: a shift, not a division.
  uint32_t tail() const {
    const SeriesBuffer* b = series_buffer(in_->node());
    // For example, a unit of 4 gives a shift of 2, so 40 bytes are 10 units.
    return (b->tail - b->head) >> __builtin_ctz(b->unit());
  }
  // Only the input that run pushed counts; inside `into`, is_len is above 1 and the limit no
  // longer applies.
  bool outermost_input() const { return is_len() <= 1; }
  bool limit_applies() const { return limit_ > 0 && outermost_input(); }
  int32_t remaining() const { return int32_t(tail()) - int32_t(pos()); }
  void recompute_end() {
    // The end is reached at the tail, or at the limit when the outermost input is being read.
    end_ = pos() >= tail() || (limit_applies() && pos() >= uint32_t(limit_));
  }
  void step_input() {
    series::advance_head(*in_, 1);
    recompute_end();
  }
  InputKind kind() const { return input_kind(in_->type()); }

  // ---- Errors and events ----
  [[noreturn]] static void error(Err e, const Cell* arg = nullptr) { fire(e, arg); }
  [[noreturn]] static void parse_end(const Cell& word) { error(Err::script_parse_end, &word); }
  void event(const Cell& word) {
    if (cb_index_ != UINT32_MAX) fire_event(word);
  }
  void fire_event(const Cell& word);
  // The extra 3 cells are for the frame about to be pushed.
  void check_stack_size() {
    if (stack_len(rs()) + 3 > kStackCellLimit || stack_len(is()) > kStackCellLimit)
      error(Err::script_parse_stack);
  }
  Cell eval_paren(const Cell& paren, bool drop);

  // ---- States ----
  void enter_block();
  void leave_block();
  void open_command();
  void step_done();
  void fetch();
  void resume();
  void by_type();
  void literal();
  void argument();
  void failure();
  void keyword();
  void finish();
  void after_user_code();

  // ---- Keywords and commands ----
  const Cell* command_word(int32_t code) const;
  bool next_is_word(uint32_t sym) const;
  bool is_keyword(const Cell& word) const;
  void open(int32_t code, int32_t mn, int32_t mx);
  void complete_command(int32_t code);
  void complete_repeat(bool guarded);
  void complete_search(int32_t code);
  void complete_into();
  void again(int32_t rule_index);
  void complete_collect();
  void complete_keep(int32_t code, uint32_t start);
  void repeat_count();
  void kw_remove();
  void kw_into();
  void kw_insert();
  void kw_change();
  void kw_collect();
  void check_target(const Cell& target) const;
  void remove_units(uint32_t count);
  Cell change_at(uint32_t start, uint32_t count, const Cell& value, bool only);
  bool position_word(const Cell& c, Cell& position) const;
  Cell take_value(const Cell& c);
  void keep_value(const Cell& value);
  Cell unit_value(uint32_t index) const;
};

// The callback receives five arguments: the event word, the match flag, the rules at the current
// rule, the input, and a copy of this engine's frames. An answer of none or false stops the whole
// parse through StopParse, and run then answers match_ as it stands.
void Engine::fire_event(const Cell& word) {
  const Cell callback = *stack::cell_at(cb_index_);
  Cell args[5];
  args[0] = word;
  args[1] = logic(match_);
  args[2] = *rules_;
  args[2].set_head_index(uint32_t(rules_head() + rule_index()));
  args[3] = *in_;
  // A copy: the engine reads its own stack's frames by position after the callback returns.
  const uint32_t frames = rs_len();
  args[4] = block::make(frames);
  block::append_cells(args[4], rs().data() + parse_state.rule_base, frames);
  Cell answer;
  uint32_t code;
  {
    // The scope is closed before the status is looked at, so the nested bases are restored even
    // when the callback ends by an unwind.
    StackScope nested;  // a parse inside the callback works above this one
    code = interp::call(callback, fixed.word.m_parse_callback, interp::Fill::arguments, args, 5, answer);
  }
  if (code != EXIT_NONE) stack::raise_status(code);
  after_user_code();
  if (answer.is(TYPE_NONE) || (answer.is(TYPE_LOGIC) && !answer.logic_value())) {
    state_ = S_DONE;
    throw StopParse{};
  }
}


// With drop set, the stack top goes back to where it was before the paren, discarding what the
// paren left; the value is copied out first. Without drop, the result stays pushed, which insert
// and change rely on until they reset the top themselves.
Cell Engine::eval_paren(const Cell& paren, bool drop) {
  Cell* mark = stack::top();
  uint32_t code;
  {
    StackScope nested;  // a parse inside the paren works above this one
    code = interp::eval_block(paren, false);
  }
  if (code != EXIT_NONE) stack::raise_status(code);
  Cell value = *stack::last_value();
  if (drop) stack_state.top = mark;
  after_user_code();
  return value;
}

// Clamping to the tail keeps later unit reads inside the input.
void Engine::after_user_code() {
  // User code may have shortened the input or the rules.
  if (pos() > tail()) set_pos(tail());
  recompute_end();
}

// A block input yields its cell, a text input a char! of the unit, and a binary input an integer!
// of the byte.
Cell Engine::unit_value(uint32_t index) const {
  switch (kind()) {
    case InputKind::block:
      return *block::cell_at_index(*in_, index);
    case InputKind::text:
      return Cell{TYPE_CHAR, 0, unit_at(*in_, index), 0};
    case InputKind::binary:
      return make_integer(int32_t(unit_at(*in_, index)));
  }
  return none_cell();
}

// ---- States ----------------------------------------------------------------------------------------

void Engine::enter_block() {
  // The frame holds none as its argument, a record of the block cell's rule index, the position
  // and the input left, and the outer rules in the command slot, so that leave_block can return to
  // where the block was met.
  check_stack_size();
  push_frame(none_cell(), triple(int32_t(cur_ - rules_head()), int32_t(pos()), remaining()), *rules_);
  *rules_ = value_;
  cur_ = rules_head() - 1;
  match_ = true;
  // This keeps a keep inside the block from taking a copy that finished outside it.
  finished_len_ = 0;
  recompute_end();
  event(fixed.word.push);
  state_ = S_FETCH;
}

void Engine::leave_block() {
  // complete_into needs this: an `into` matches only if its block's rules ran to their tail.
  left_at_tail_ = cur_ >= rules_tail();
  // The outermost frame is the one run's first enter_block pushed, so leaving it ends the parse.
  if (rs_len() == 3) {
    event(fixed.word.pop);
    state_ = S_END;
    return;
  }
  cur_ = rules_head();
  event(fixed.word.pop);
  // The record holds the index of the block cell itself, so the next fetch moves past it in the
  // outer rules.
  const int32_t index = record_rule(*top_record());
  *rules_ = *top();
  cur_ = rules_head() + index;
  drop_frame();
  // A command waiting beneath the block is completed first; otherwise the outer rules continue on
  // a match or look for the next alternative on a failure.
  state_ = top_is_command() ? S_RESUME : match_ ? S_FETCH : S_FAIL;
}

void Engine::open_command() {
  check_stack_size();
  // For copy and set, keyword() has already moved the cursor onto the target word, and that cell
  // becomes the argument. Every other command keeps min, max and a pass count of 1.
  Cell arg = (cmd_ == CMD_COPY || cmd_ == CMD_SET) ? *rule_at(cur_) : triple(min_, max_, 1);
  if (cmd_ == CMD_TO || cmd_ == CMD_THRU) arg.set_triple_at(0, int32_t(pos()));  // where a failed search goes back to
  // The record's rule index is the cell just before the argument; again() uses it to run the
  // argument for each pass.
  push_frame(arg, triple(rule_index(), int32_t(pos()), remaining()), pair(cmd_, modifier_));
  modifier_ = 0;
  min_ = max_ = -1;
  finished_len_ = 0;
  if (cur_ < rules_tail()) cur_++;
  event(fixed.word.push);
  // A keyword in the last cell has no argument; argument() reports it for the commands that have a
  // word to name.
  arg_missing_ = cur_ >= rules_tail();
  if (!arg_missing_) {
    value_ = *rule_at(cur_);
    value_at_cursor_ = true;
  }
  state_ = S_ARGUMENT;
}

void Engine::step_done() {
  state_ = top_is_command() ? S_RESUME : match_ ? S_FETCH : S_FAIL;
}

// The fetch event may run a callback that shortens the rules, which is why the cursor is checked
// against the tail again after it.
void Engine::fetch() {
  if (cur_ + 1 < rules_tail()) {
    cur_++;
    event(fixed.word.fetch);
    if (cur_ < rules_tail()) {
      value_ = *rule_at(cur_);
      value_at_cursor_ = true;
      state_ = S_BY_TYPE;
      return;
    }
  }
  // Running off the rules completes a command waiting for its argument, or leaves the block.
  cur_ = rules_tail();
  state_ = top_is_command() ? S_RESUME : S_LEAVE;
}

void Engine::by_type() {
  switch (value_.type()) {
    case TYPE_WORD:
      // A word reached through another word's value is refused when the cell under the cursor is
      // itself a word.
      if (!value_at_cursor_ && rule_at(cur_)->is(TYPE_WORD)) error(Err::script_parse_rule, &value_);
      state_ = S_WORD;
      return;
    case TYPE_BLOCK:
      state_ = S_ENTER;
      return;
    case TYPE_DATATYPE:
    case TYPE_TYPESET: {
      // Datatype and typeset rules test one cell's type, so only a block input can take them; at
      // the end they fail.
      if (kind() != InputKind::block) error(Err::script_parse_unsupported);
      bool ok = false;
      if (!end_) {
        TypeId t = block::cell_at_index(*in_, pos())->type();
        ok = value_.is(TYPE_DATATYPE) ? value_.datatype_id() == t : typeset_has(value_, t);
      }
      match_ = ok;
      event(fixed.word.match);
      state_ = ok ? S_ADVANCE : S_STEP_DONE;
      return;
    }
    // A set-word stores the input at its current position and leaves the match flag and the
    // position as they are.
    case TYPE_SET_WORD: {
      Cell w = value_;
      const Cell here = *in_;
      context::set_word_value(w, here);
      state_ = S_FETCH;
      return;
    }
    case TYPE_GET_WORD: {
      Cell v = word::get_any(value_);
      // A get-word may only move within the input being parsed; the position it holds is clamped
      // to the tail.
      if (v.type() != in_->type() || v.node() != in_->node())
        error(Err::script_parse_invalid_ref, &value_);
      set_pos(std::min(v.head_index(), tail()));
      recompute_end();
      match_ = true;
      state_ = S_STEP_DONE;
      return;
    }
    case TYPE_INTEGER:
      repeat_count();
      return;
    case TYPE_PAREN:
      // Only under `keep (paren)` is the paren's result kept, in scratch, where complete_keep
      // reads it.
      if (top_is_command() && command_code(*top()) == CMD_KEEP_PAREN) {
        *scratch_ = eval_paren(value_, true);
      } else {
        eval_paren(value_, true);
      }
      event(fixed.word.paren);
      // User code may have shortened the rules; the cursor is pulled back onto the last rule so
      // fetch can still step on.
      if (cur_ >= rules_tail()) cur_ = rules_tail() - 1;
      state_ = S_STEP_DONE;
      return;
    case TYPE_PATH:
      error(Err::script_parse_rule, &value_);
    default:
      state_ = S_LITERAL;
      return;
  }
}

// At the end, only an empty string!, file! or url! matches a text input. On a block the value must
// equal one cell; on text, match_text_at gives the units matched, or a negative number for no
// match.
void Engine::literal() {
  bool ok = false;
  if (end_) {
    ok = kind() == InputKind::text && (value_.is(TYPE_STRING) || value_.is(TYPE_FILE) ||
                                       value_.is(TYPE_URL)) &&
         [&] {
           Cell v = value_;
           return str::count_from_head(v) == 0;
         }();
  } else if (kind() == InputKind::block) {
    ok = compare_values(*block::cell_at_index(*in_, pos()), value_, mode_);
    if (ok) set_pos(pos() + 1);
  } else {
    int32_t n = match_text_at(*in_, value_, mode_);
    // A match that would run past the limit fails: with a limit of 5 at position 3, a three-unit
    // match would reach 6 and is refused.
    ok = n >= 0 && !(limit_applies() && pos() + uint32_t(n) > uint32_t(limit_));
    if (ok) set_pos(std::min(pos() + uint32_t(n), tail()));
  }
  match_ = ok;
  recompute_end();
  event(fixed.word.match);
  state_ = S_STEP_DONE;
}

void Engine::argument() {
  const int32_t code = command_code(*top());
  // A missing argument is an error for the commands command_word can name; the others end here as
  // a match.
  if (arg_missing_) {
    arg_missing_ = false;
    if (const Cell* w = command_word(code)) parse_end(*w);
    match_ = true;
    state_ = S_STEP_DONE;
    return;
  }
  switch (value_.type()) {
    case TYPE_BLOCK:
      state_ = S_ENTER;
      break;
    case TYPE_WORD:
      // Under collect and keep, a word is matched as a rule. Other commands mark it as an
      // argument, so keyword() treats its value as the argument rather than as a rule.
      if (code == CMD_COLLECT || code == CMD_KEEP || code == CMD_KEEP_PAREN) {
        state_ = S_BY_TYPE;
      } else {
        kw_arg_ = true;
        state_ = S_WORD;
      }
      break;
    case TYPE_INTEGER:
    case TYPE_PAREN:
    case TYPE_TYPESET:
    case TYPE_DATATYPE:
      state_ = S_BY_TYPE;
      break;
    default:
      // A literal argument to a repeat or while is matched in one call by match_repeat. A failure
      // with a minimum of 0 still counts as a match, while any other failure goes back to where
      // the repeat began.
      if (code == CMD_REPEAT || code == CMD_WHILE) {
        Cell* arg = top_arg();
        const int32_t mn = arg->triple_at(0), mx = arg->triple_at(1);
        const uint32_t start = pos();
        int32_t count = 0;
        bool ok = match_repeat(*in_, value_, mn, mx, count, mode_, limit_applies() ? limit_ : 0);
        if (!ok && mn == 0) {
          ok = true;
        } else if (!ok) {
          set_pos(start);
        }
        match_ = ok;
        recompute_end();
        event(fixed.word.match);
        event(fixed.word.pop);
        drop_frame();
        state_ = S_STEP_DONE;
      } else if (code == CMD_TO || code == CMD_THRU) {
        Found f{};
        const int32_t lim = limit_applies() ? limit_ : 0;
        if (search_value(*in_, value_, mode_, lim, f)) {
          // The record keeps where the found value starts, so complete_search can move `to` back
          // there; `to` stops at the start and `thru` after the value.
          set_record_pos(*top_record(), f.at);
          set_pos(code == CMD_TO ? f.at : f.at + f.length);
          match_ = true;
        } else {
          // When nothing is found, the command matches only if the limit applies and the position
          // is already past it.
          match_ = limit_applies() && pos() > uint32_t(limit_);
        }
        recompute_end();
        event(fixed.word.match);
        event(fixed.word.pop);
        drop_frame();
        state_ = S_STEP_DONE;
      } else {
        state_ = S_BY_TYPE;
      }
      break;
  }
  recompute_end();
}

// The input returns to the position recorded in the top frame. The rules are then searched from
// the cursor for a `|`: finding one starts the next alternative with a fresh match, and finding
// none fails the whole block.
void Engine::failure() {
  set_pos(std::min(record_pos(*top_record()), tail()));
  recompute_end();
  const int64_t end = rules_tail();
  for (int64_t i = std::max(cur_, rules_head()); i < end; i++) {
    const Cell* c = rule_at(i);
    if (c->is(TYPE_WORD) && c->word_symbol() == fixed.sym.bar) {
      cur_ = i;
      match_ = true;
      state_ = S_FETCH;
      return;
    }
  }
  state_ = S_LEAVE;
}

void Engine::finish() {
  // The parse fails when a match left rules unread.
  if (match_ && cur_ < rules_tail()) match_ = false;
  int32_t rest = remaining();
  // With a limit, what is left is counted up to the limit rather than the tail: at limit 5 and
  // position 5, nothing is left.
  if (limit_ > 0 && rest >= 1) rest = limit_ - int32_t(pos());
  // Input left over fails the match only when the outermost input is current.
  if (rest >= 1 && is_len() == 1) match_ = false;
  event(fixed.global.end);
  state_ = S_DONE;
}

// ---- Keywords --------------------------------------------------------------------------------------

const Cell* Engine::command_word(int32_t code) const {
  // Each command that reports a missing argument has a word to name; the others answer null.
  switch (code) {
    case CMD_TO: return &fixed.global.to;
    case CMD_THRU: return &fixed.global.thru;
    case CMD_NOT: return &fixed.global.not_;
    case CMD_REMOVE: return &fixed.global.remove;
    case CMD_WHILE: return &fixed.global.while_;
    case CMD_COLLECT: return &fixed.global.collect;
    case CMD_KEEP:
    case CMD_KEEP_PAREN: return &fixed.global.keep;
    case CMD_AHEAD: return &fixed.global.ahead;
    default: return nullptr;
  }
}

bool Engine::next_is_word(uint32_t sym) const {
  if (!has_next()) return false;
  const Cell* c = next_cell();
  return c->is(TYPE_WORD) && symbol::canonical_id(c->word_symbol()) == sym;
}

// The command is not pushed here; open_command pushes it in the next state.
void Engine::open(int32_t code, int32_t mn, int32_t mx) {
  cmd_ = code;
  min_ = mn;
  max_ = mx;
  state_ = S_OPEN;
}

void Engine::keyword() {
  const bool as_argument = kw_arg_;
  kw_arg_ = false;
  const auto& k = fixed.sym;
  const bool last = !has_next();
  // `|` is tested by its exact symbol before the cache is consulted.
  const Keyword kw = value_.word_symbol() == k.bar ? KW_BAR : keyword_of(value_.word_symbol());
  switch (kw) {
    case KW_BAR:
      // Reaching `|` after a successful alternative ends the block as matched, because the cursor
      // jumps to the tail.
      cur_ = rules_tail();
      state_ = top_is_command() ? S_RESUME : S_LEAVE;
      return;
    case KW_SKIP:
      if (end_) {
        match_ = false;
        state_ = S_STEP_DONE;
      } else {
        match_ = true;
        state_ = S_ADVANCE;
      }
      event(fixed.word.match);
      return;
    case KW_ANY:
    case KW_SOME:
    case KW_OPT:
      if (last) parse_end(kw == KW_ANY ? fixed.global.any : kw == KW_SOME ? fixed.global.some : fixed.global.opt);
      // These become repeats: any is 0 to unbounded (-1), some is 1 to unbounded, and opt is 0 to
      // 1.
      open(CMD_REPEAT, kw == KW_SOME ? 1 : 0, kw == KW_OPT ? 1 : -1);
      return;
    case KW_WHILE:
      open(CMD_WHILE, 0, -1);
      return;
    case KW_TO:
    case KW_THRU:
      // `to end` and `thru end` match at once and move the position to the tail, or to the limit
      // if it comes first.
      if (next_is_word(k.end)) {
        match_ = true;
        event(fixed.word.match);
        cur_++;
        uint32_t p = tail();
        if (limit_applies() && uint32_t(limit_) < p) p = uint32_t(limit_);
        set_pos(p);
        end_ = true;
        state_ = S_STEP_DONE;
      } else {
        open(kw == KW_TO ? CMD_TO : CMD_THRU, -1, -1);
      }
      return;
    case KW_COPY:
    case KW_SET:
      // copy and set need a word to assign, followed by at least one rule cell after it.
      if (last || !next_cell()->is(TYPE_WORD) || cur_ + 2 >= rules_tail())
        parse_end(kw == KW_COPY ? fixed.global.copy : fixed.global.set);
      cur_++;
      open(kw == KW_COPY ? CMD_COPY : CMD_SET, -1, -1);
      return;
    case KW_REMOVE:
      kw_remove();
      return;
    case KW_BREAK:
      match_ = true;
      // break and reject both end the innermost repeat through resume; reject also fails it.
      break_ = leave_ = true;
      if (cur_ < rules_tail()) cur_++;
      event(fixed.word.match);
      state_ = S_RESUME;
      return;
    case KW_REJECT:
      match_ = false;
      break_ = leave_ = true;
      event(fixed.word.match);
      state_ = S_RESUME;
      return;
    case KW_FAIL:
      match_ = false;
      event(fixed.word.match);
      state_ = S_STEP_DONE;  // fails here: the next alternative, or the block fails
      return;
    case KW_KEEP: {
      if (collect_depth_ == 0) error(Err::script_parse_keep, &fixed.global.keep);
      int32_t code = CMD_KEEP;
      // `keep pick` needs one more cell after pick, and it stores the modifier that complete_keep
      // reads.
      if (next_is_word(k.pick) && cur_ + 2 < rules_tail()) {
        modifier_ = 1;
        cur_++;
      }
      // A paren right after keep turns it into CMD_KEEP_PAREN, whose paren result is kept instead
      // of the input it matched.
      if (has_next() && next_cell()->is(TYPE_PAREN)) code = CMD_KEEP_PAREN;
      open(code, -1, -1);
      return;
    }
    case KW_AHEAD:
      open(CMD_AHEAD, -1, -1);
      return;
    case KW_NOT:
      open(CMD_NOT, -1, -1);
      return;
    case KW_INTO:
      kw_into();
      return;
    case KW_INSERT:
      kw_insert();
      return;
    case KW_CHANGE:
      kw_change();
      return;
    case KW_END:
      recompute_end();
      match_ = end_;
      event(fixed.word.match);
      state_ = S_STEP_DONE;
      return;
    case KW_IF: {
      if (last || !next_cell()->is(TYPE_PAREN)) parse_end(fixed.global.if_);
      cur_++;
      Cell v = eval_paren(*rule_at(cur_), true);
      if (cur_ >= rules_tail()) cur_ = rules_tail() - 1;
      match_ = !(v.is(TYPE_NONE) || (v.is(TYPE_LOGIC) && !v.logic_value()));
      event(fixed.word.match);
      state_ = S_STEP_DONE;
      return;
    }
    case KW_QUOTE:
      if (last) parse_end(fixed.global.quote);
      cur_++;
      value_ = *rule_at(cur_);
      value_at_cursor_ = true;
      state_ = S_LITERAL;
      return;
    case KW_COLLECT:
      kw_collect();
      return;
    case KW_CASE: {
      if (last || !next_cell()->is(TYPE_WORD)) parse_end(fixed.global.case_);
      cur_++;
      Cell v = word::get_any(*rule_at(cur_));
      const int32_t old = mode_;
      // A false or none word switches to mode 0, anything else to strict comparison. The old mode
      // rides in the frame's max, and complete_command restores it.
      mode_ = (v.is(TYPE_NONE) || (v.is(TYPE_LOGIC) && !v.logic_value())) ? 0 : COMP_STRICT_EQUAL;
      open(CMD_CASE, -1, old);
      return;
    }
    case KW_NONE:
      match_ = true;
      event(fixed.word.match);
      state_ = S_STEP_DONE;
      return;
    case KW_NOT_KEYWORD:
      break;
  }
  // A word that is no keyword stands for its value; an unset or unbound word is an error.
  const Cell* slot = context::word_value_cell(value_);
  if (!slot || slot->is(TYPE_UNSET)) error(Err::script_parse_rule, &value_);
  value_ = *slot;
  value_at_cursor_ = false;
  if (!as_argument) {
    state_ = S_BY_TYPE;
  } else {
    // When the word was a command's argument, a word value is matched as a literal, and any other
    // value goes back to argument handling.
    state_ = value_.is(TYPE_WORD) ? S_LITERAL : S_ARGUMENT;
  }
}

// An integer gives a count, optionally followed by a second integer, written directly or held by a
// non-keyword word, which sets the maximum: `2 4 "a"` opens a repeat of 2 to 4 passes. A rule must
// follow the counts, and the maximum may not be below the minimum.
void Engine::repeat_count() {
  const Cell first = value_;
  const int32_t n = first.int_value();
  if (n < 0) error(Err::script_out_of_range, &first);
  int32_t second = -1;
  bool has_second = false;
  if (has_next()) {
    Cell c = *next_cell();
    if (c.is(TYPE_WORD) && !is_keyword(c)) {
      const Cell* slot = context::word_value_cell(c);
      if (slot) c = *slot;
    }
    if (c.is(TYPE_INTEGER)) {
      has_second = true;
      second = c.int_value();
    }
  }
  const int64_t rule_at_index = cur_ + (has_second ? 2 : 1);
  if (rule_at_index >= rules_tail() || (has_second && second < n)) error(Err::script_parse_rule, &first);
  if (has_second && second < 0) {
    Cell c = make_integer(second);
    error(Err::script_out_of_range, &c);
  }
  // `0 rule` and `0 0 rule` skip the rule without trying it, and the step counts as matched.
  if (n == 0 && (!has_second || second == 0)) {
    cur_ = rule_at_index;  // the rule is skipped
    state_ = S_STEP_DONE;
    return;
  }
  if (has_second) cur_++;
  open(CMD_REPEAT, n, has_second ? second : n);
}

bool Engine::is_keyword(const Cell& word) const {
  return word.word_symbol() == fixed.sym.bar || keyword_of(word.word_symbol()) != KW_NOT_KEYWORD;
}

// The word must hold the very series being parsed; only then is its position taken.
bool Engine::position_word(const Cell& c, Cell& position) const {
  if (!c.is(TYPE_WORD) && !c.is(TYPE_GET_WORD)) return false;
  const Cell* slot = context::word_value_cell(c);
  if (!slot || slot->type() != in_->type() || slot->node() != in_->node()) return false;
  position = *slot;
  return true;
}

// A paren's result stays pushed (drop is false) until the caller resets the stack top.
Cell Engine::take_value(const Cell& c) {
  switch (c.type()) {
    case TYPE_PATH:
      error(Err::script_parse_rule, &c);
    case TYPE_PAREN: {
      Cell v = eval_paren(c, false);
      event(fixed.word.paren);
      return v;
    }
    case TYPE_WORD: {
      const Cell* slot = context::word_value_cell(c);
      if (!slot || slot->is(TYPE_UNSET)) error(Err::script_no_value, &c);
      return *slot;
    }
    default:
      return c;
  }
}

void Engine::kw_remove() {
  if (has_next()) {
    const Cell n = *next_cell();
    if (n.is(TYPE_PATH)) error(Err::script_parse_rule, &value_);
    Cell ref;
    // `remove word` removes the units between the current position and the word's position, in
    // either order: at position 5 with the word at 2, three units go and the position becomes 2.
    if (position_word(n, ref)) {
      const uint32_t here = pos(), there = std::min(ref.head_index(), tail());
      const uint32_t lo = std::min(here, there), count = std::max(here, there) - lo;
      set_pos(lo);
      remove_units(count);
      cur_++;
      match_ = true;
      state_ = S_STEP_DONE;
      return;
    }
  }
  open(CMD_REMOVE, -1, -1);
}

// The count goes into scratch so that it is held on the stack. refs gives the action's first
// refinement, with its value in argument 1.
void Engine::remove_units(uint32_t count) {
  *scratch_ = make_integer(int32_t(count));
  if (count == 0) return;
  const int32_t refs[2] = {1, -1};
  StackScope protect;
  call_action(ActionIndex::remove, {*in_, *scratch_}, refs);
  after_user_code();
}

void Engine::kw_into() {
  // `into` descends only into block inputs, and only into an element that is a block-kind, text or
  // binary series.
  if (kind() != InputKind::block) error(Err::script_parse_block, in_);
  if (!has_next()) parse_end(fixed.global.into);
  Cell arg = *next_cell();
  if (arg.is(TYPE_WORD)) {
    const Cell* slot = context::word_value_cell(arg);
    if (slot) arg = *slot;
  }
  if (!arg.is(TYPE_BLOCK)) parse_end(fixed.global.into);
  if (end_) {
    match_ = false;
    state_ = S_STEP_DONE;
    return;
  }
  const Cell element = *block::cell_at_index(*in_, pos());
  const TypeId t = element.type();
  if (!is_series_value(t) || t == TYPE_IMAGE || t == TYPE_VECTOR) {
    match_ = false;
    event(fixed.word.match);
    state_ = S_STEP_DONE;
    return;
  }
  // The outer entry keeps the current position, so complete_into can continue from it after the
  // element.
  is().back().set_head_index(pos());
  is().push_back(element);
  *in_ = element;
  recompute_end();
  open(CMD_INTO, -1, -1);
}

// Syntax: insert [only] [position-word] value. The position moves by the units added when the
// insert lands at or before it: at position 4, three units inserted at 2 move it to 7.
void Engine::kw_insert() {
  bool only = false;
  cur_++;
  if (cur_ < rules_tail() && rule_at(cur_)->is(TYPE_WORD) &&
      symbol::canonical_id(rule_at(cur_)->word_symbol()) == fixed.sym.only) {
    only = true;
    cur_++;
  }
  if (cur_ >= rules_tail()) parse_end(fixed.global.insert);
  Cell ref;
  const bool at_ref = position_word(*rule_at(cur_), ref);
  if (at_ref) {
    cur_++;
    if (cur_ >= rules_tail()) error(Err::script_parse_rule, &fixed.global.insert);
  }
  Cell* mark = stack::top();
  const Cell value = take_value(*rule_at(cur_));
  const uint32_t where = at_ref ? std::min(ref.head_index(), tail()) : pos();
  Cell target = *in_;
  target.set_head_index(where);
  const uint32_t before = tail();
  const int32_t refs[3] = {-1, only ? 0 : -1, -1};
  {
    StackScope protect;
    call_action(ActionIndex::insert, {target, value}, refs);
  }
  const uint32_t added = tail() > before ? tail() - before : 0;
  if (where <= pos()) set_pos(pos() + added);
  stack_state.top = mark;
  after_user_code();
  state_ = S_FETCH;
}

// The range from start is replaced by value. If the action answers a position in the input,
// parsing continues from there.
Cell Engine::change_at(uint32_t start, uint32_t count, const Cell& value, bool only) {
  set_pos(start);
  Cell target = *in_;
  Cell part = make_integer(int32_t(count));
  const int32_t refs[3] = {2, only ? 0 : -1, -1};
  Cell result;
  {
    StackScope protect;
    result = call_action(ActionIndex::change, {target, value, part}, refs);
  }
  if (result.node() == in_->node()) set_pos(result.head_index());
  after_user_code();
  return result;
}

void Engine::kw_change() {
  bool only = false;
  if (next_is_word(fixed.sym.only)) {
    only = true;
    cur_++;
  }
  // change with a position word replaces the range between here and that word at once; otherwise a
  // command is opened, and its rule's match decides the range.
  if (!has_next()) error(Err::script_parse_rule, &fixed.word.change);
  Cell ref;
  if (position_word(*next_cell(), ref)) {
    cur_++;
    if (!has_next()) error(Err::script_parse_rule, &fixed.word.change);
    cur_++;
    Cell* mark = stack::top();
    const Cell value = take_value(*rule_at(cur_));
    const uint32_t here = pos(), there = std::min(ref.head_index(), tail());
    const uint32_t lo = std::min(here, there);
    change_at(lo, std::max(here, there) - lo, value, only);
    stack_state.top = mark;
    match_ = true;
    state_ = S_STEP_DONE;
    return;
  }
  open(only ? CMD_CHANGE_ONLY : CMD_CHANGE, -1, -1);
}

// The targets go onto the evaluator stack above scratch. `set` pushes its word and a fresh block.
// `into` and `after` push the target word, retyped to a get-word or refinement, and carry the
// target's head index in the frame's max. A plain collect pushes only a fresh block.
void Engine::kw_collect() {
  collect_depth_++;
  int32_t kept_index = -1;
  const auto& k = fixed.sym;
  if (next_is_word(k.into) || next_is_word(k.after) || next_is_word(k.set)) {
    const uint32_t how = symbol::canonical_id(next_cell()->word_symbol());
    if (cur_ + 2 >= rules_tail() || !rule_at(cur_ + 2)->is(TYPE_WORD)) parse_end(fixed.global.collect);
    const Cell w = *rule_at(cur_ + 2);
    if (how == k.set) {
      stack::push_value(word::retyped(w, TYPE_WORD));
      stack::push_value(block::make(8));
    } else {
      const Cell target = word::get_any(w);
      check_target(target);
      // Collecting into the series being parsed is refused.
      if (target.node() == in_->node()) error(Err::script_parse_into_bad);
      kept_index = int32_t(target.head_index());
      stack::push_value(word::retyped(w, how == k.into ? TYPE_GET_WORD : TYPE_REFINEMENT));
    }
    cur_ += 2;
  } else {
    stack::push_value(block::make(8));
  }
  open(CMD_COLLECT, -1, kept_index);
}

// A binary target takes only binary input. A block-kind target takes any input, and a text target
// takes any input that is not a block.
void Engine::check_target(const Cell& target) const {
  const TypeId t = target.type(), it = in_->type();
  bool ok = is_series_value(t) && t != TYPE_IMAGE && t != TYPE_VECTOR;
  if (ok) {
    if (t == TYPE_BINARY) ok = it == TYPE_BINARY;
    else ok = t == it || block::is_block_kind(t) || (str::is_text_type(t) && !block::is_block_kind(it));
  }
  if (!ok) error(Err::script_parse_into_type);
}

// ---- Commands end ----------------------------------------------------------------------------------

void Engine::resume() {
  // With no command on top, a pending leave (from break or reject inside a block) leaves the
  // block.
  if (!top_is_command()) {
    if (leave_) {
      leave_ = false;
      state_ = S_LEAVE;
    } else {
      state_ = S_FETCH;
    }
    return;
  }
  // leave_ is preset, so the frame is dropped unless the completion loops again through again(),
  // which clears it.
  leave_ = true;
  const int32_t code = command_code(*top());
  complete_command(code);
  if (!leave_) return;
  leave_ = false;
  event(fixed.word.pop);
  finished_arg_ = *top_arg();
  drop_frame();
  finished_code_ = code;
  finished_len_ = stack_len(rs());
  state_ = S_STEP_DONE;
}

void Engine::complete_command(int32_t code) {
  // start is where the command's current pass began, clamped in case user code shortened the
  // input.
  const uint32_t start = std::min(record_pos(*top_record()), tail());
  switch (code) {
    case CMD_REPEAT:
    case CMD_WHILE:
      complete_repeat(code == CMD_REPEAT);
      return;
    case CMD_TO:
    case CMD_THRU:
      complete_search(code);
      return;
    case CMD_COPY:
      if (match_) {
        Cell w = *top_arg();
        const uint32_t p = pos();
        const Cell v = series::copy_range(*in_, start, p > start ? p - start : 0);
        context::set_word_value(w, v);
      }
      return;
    case CMD_SET:
      if (match_) {
        Cell w = *top_arg();
        // set takes only the first unit matched, or none when nothing was consumed.
        const Cell v = pos() > start ? unit_value(start) : none_cell();
        context::set_word_value(w, v);
      }
      return;
    case CMD_NOT:
      match_ = !match_;
      return;
    case CMD_INTO:
      complete_into();
      return;
    case CMD_REMOVE:
      if (match_) {
        const uint32_t p = pos();
        set_pos(start);
        remove_units(p > start ? p - start : 0);
      }
      return;
    case CMD_COLLECT:
      complete_collect();
      return;
    case CMD_KEEP:
    case CMD_KEEP_PAREN:
      if (match_) complete_keep(code, start);
      return;
    case CMD_AHEAD:
      // ahead looks without moving: the position returns to where the rule began, and the match
      // flag stands.
      set_pos(start);
      recompute_end();
      return;
    case CMD_CHANGE:
    case CMD_CHANGE_ONLY: {
      // The cell after change's rule is the replacement value; it is skipped even when the rule
      // failed.
      cur_++;
      if (cur_ >= rules_tail()) parse_end(fixed.word.change);
      if (match_) {
        Cell* mark = stack::top();
        const Cell value = take_value(*rule_at(cur_));
        const uint32_t p = pos();
        change_at(start, p > start ? p - start : 0, value, code == CMD_CHANGE_ONLY);
        stack_state.top = mark;
      }
      return;
    }
    case CMD_CASE:
      mode_ = top_arg()->triple_at(1);
      return;
    default:
      // The frame holds a command code this switch does not know.
      crash_report(101, 0);
  }
}

void Engine::complete_repeat(bool guarded) {
  Cell* arg = top_arg();
  Cell* rec = top_record();
  const int32_t count = arg->triple_at(2), mn = arg->triple_at(0), mx = arg->triple_at(1);
  // count is the number of passes so far. A pass that matched runs again until the maximum is
  // reached, and -1 means no maximum.
  bool iterate = match_ && (mx == -1 || count < mx);
  // A pass that consumed nothing and did not shorten the input would repeat for ever. `while` is
  // exempt: its passes may work through side effects (parens, `if`) and end on their own.
  if (iterate && guarded && pos() == record_pos(*rec) && remaining() >= record_left(*rec)) {
    iterate = false;
    break_ = false;
  }
  if (break_) {
    iterate = false;
    break_ = false;
  }
  if (iterate) {
    set_record_pos(*rec, pos());
    rec->set_triple_at(2, remaining());
    arg->set_triple_at(2, count + 1);
    const int32_t index = record_rule(*rec);  // the stacks may move from here on
    leave_ = false;
    event(fixed.word.iterate);
    gc::safe_point();
    again(index);
    return;
  }
  if (!match_) set_pos(std::min(record_pos(*rec), tail()));  // also after a `reject` left the pass
  // A failed pass is discarded. For `some "a"` on "aaab", the fourth pass fails with a count of 4,
  // so 3 passes succeeded, which meets the minimum of 1, and the repeat matches.
  match_ = match_ ? count >= mn : (count - 1 >= mn || mn == 0);
}

// A failed search moves one unit on and runs the argument again there. Once past the tail or the
// limit, the position goes back to where the command began and the command fails.
void Engine::complete_search(int32_t code) {
  Cell* rec = top_record();
  if (!match_) {
    const uint32_t next = record_pos(*rec) + 1;
    if (next > tail() || (limit_applies() && next > uint32_t(limit_))) {
      set_pos(std::min(uint32_t(top_arg()->triple_at(0)), tail()));
      recompute_end();
      return;  // the command fails
    }
    set_pos(next);
    recompute_end();
    set_record_pos(*rec, next);
    const int32_t index = record_rule(*rec);  // the stacks may move from here on
    leave_ = false;
    match_ = true;
    event(fixed.word.pop);
    event(fixed.word.iterate);
    gc::safe_point();
    again(index);
    return;
  }
  // The record holds the position of the pass that matched, so `to` ends at the start of the match
  // while `thru` keeps the position past it.
  if (code == CMD_TO) set_pos(std::min(record_pos(*rec), tail()));
  recompute_end();
}

// Runs the command's argument again: the cursor goes back onto the cell before it (read again:
// user code may have changed the rules) and the argument is taken as at the first pass, so a word
// argument stays an argument.
void Engine::again(int32_t rule_index) {
  cur_ = rules_head() + rule_index;
  if (cur_ + 1 >= rules_tail()) {
    cur_ = rules_tail();
    arg_missing_ = true;
  } else {
    cur_++;
    arg_missing_ = false;
    value_ = *rule_at(cur_);
    value_at_cursor_ = true;
  }
  state_ = S_ARGUMENT;
}

void Engine::complete_into() {
  // The element matches only if its rules matched, ran to their tail and consumed all of the
  // element. The outer input then resumes at its saved position and steps past the element.
  const bool ok = match_ && left_at_tail_ && pos() >= tail();
  is().pop_back();
  *in_ = is().back();
  match_ = ok;
  if (ok) set_pos(pos() + 1);
  after_user_code();
}

void Engine::complete_collect() {
  collect_depth_--;
  const Cell value = *stack::last_value();
  // Counts the cells pushed above scratch, the collect targets among them.
  const uint32_t above = stack::cell_index(stack::top()) - scratch_index_ - 1;
  if (value.is(TYPE_GET_WORD) || value.is(TYPE_REFINEMENT)) {
    // collect into / after: the target goes back to where it was.
    Cell w = value;
    Cell target = word::get_any(w);
    target.set_head_index(uint32_t(top_arg()->triple_at(1)));
    w.set_type(TYPE_WORD);
    context::set_word_value(w, target);
    stack::drop_values(1);
    return;
  }
  // A word with a block above it is a `collect set` pair: the word takes the block, and both leave
  // the stack.
  if (above >= 2 && stack::top()[-2].is(TYPE_WORD)) {
    Cell w = stack::top()[-2];
    context::set_word_value(w, value);
    stack::drop_values(2);
    return;
  }
  // A nested plain collect keeps its block in the collect around it.
  if (collect_depth_ > 0) {
    stack::drop_values(1);
    keep_value(value);
    return;
  }
  // The outermost plain collect: its block is the parse's answer.
  *stack::cell_at(scratch_index_ + 1) = value;
  stack_state.top = stack::cell_at(scratch_index_ + 2);
  collect_result_ = true;
}

// The target is the last value on the stack. A block gets the value appended. A word target gets
// an insert that advances the word past the new value, or, for `after`, an append that leaves the
// word as it is.
void Engine::keep_value(const Cell& value) {
  const Cell target_cell = *stack::last_value();
  if (target_cell.is(TYPE_BLOCK)) {
    block::append_cell(target_cell, value);
    return;
  }
  Cell w = target_cell;
  const Cell target = word::get_any(w);
  const TypeId t = target.type();
  if (!is_series_value(t) || t == TYPE_IMAGE || t == TYPE_VECTOR) error(Err::script_parse_into_type);
  const bool after = target_cell.is(TYPE_REFINEMENT);
  Cell* mark = stack::push_value(value);  // rooted while the action runs
  if (t == TYPE_BINARY) {
    Cell b = target;
    binary::append_value(b, *mark, -1, true, 1, after);
    if (!after) {  // the word follows the position past the inserted bytes
      w.set_type(TYPE_WORD);
      context::set_word_value(w, b);
    }
  } else {
    const int32_t refs[3] = {-1, 0, -1};
    Cell result = call_action(after ? ActionIndex::append : ActionIndex::insert, {target, *mark}, refs);
    if (!after) {
      w.set_type(TYPE_WORD);
      context::set_word_value(w, result);
    }
  }
  stack_state.top = mark;
}

// A paren's result is kept from scratch, as a whole or, with pick, cell by cell. A `copy` that has
// just ended at this depth gives its copied value. Otherwise the matched range is kept: each unit
// with pick, a single unit as itself, and a longer range as a copy.
void Engine::complete_keep(int32_t code, uint32_t start) {
  const bool pick = command_modifier(*top()) != 0;
  const uint32_t p = pos();
  if (code == CMD_KEEP_PAREN) {
    const Cell v = *scratch_;
    if (pick && block::is_block_kind(v.type())) {
      // Each keep may run an owner's handler that shortens the block: read up to its tail now.
      for (uint32_t i = v.head_index(); i < block::buffer_length(v.node()); i++)
        keep_value(*block::cell_at_index(v, i));
    } else {
      keep_value(v);
    }
    return;
  }
  // An equal stack length means the copy frame was dropped right beneath this keep, so that copy
  // was the keep's own argument.
  if (finished_code_ == CMD_COPY && finished_len_ == stack_len(rs())) {
    keep_value(word::get_any(finished_arg_));
    return;
  }
  if (p <= start) return;
  if (pick) {
    for (uint32_t i = start; i < p && i < tail(); i++) keep_value(unit_value(i));
  } else if (p - start == 1) {
    keep_value(unit_value(start));
  } else {
    keep_value(series::copy_range(*in_, start, p - start));
  }
}

// ---- The loop --------------------------------------------------------------------------------------

Cell Engine::run() {
  // The whole rules block is entered like a nested block, and the input becomes the first entry of
  // the input stack.
  StackScope scope;
  is().push_back(*in_);
  value_ = *rules_;
  cur_ = rules_head() - 1;
  state_ = S_ENTER;
  try {
    for (;;) {
      switch (state_) {
        case S_ENTER: enter_block(); break;
        case S_LEAVE: leave_block(); break;
        case S_OPEN: open_command(); break;
        case S_RESUME: resume(); break;
        case S_STEP_DONE: step_done(); break;
        case S_BY_TYPE: by_type(); break;
        case S_ADVANCE:
          step_input();
          state_ = S_STEP_DONE;
          break;
        case S_FETCH: fetch(); break;
        case S_LITERAL: literal(); break;
        case S_ARGUMENT: argument(); break;
        case S_FAIL: failure(); break;
        case S_WORD: keyword(); break;
        case S_END: finish(); break;
        // The goto leaves both the switch and the endless loop; a StopParse from the callback
        // lands at the same point.
        case S_DONE: goto done;
      }
    }
  } catch (const StopParse&) {
  }
done:
  // An outermost plain collect answers its block; every other parse answers its match flag.
  if (collect_result_) return *stack::cell_at(scratch_index_ + 1);
  return logic(match_);
}

}  // namespace

void init() {
  // Symbol ids belong to a runtime's symbol table, so the cached keywords and both stacks start
  // empty.
  known_keywords.clear();  // a new runtime has a new symbol table
  parse_state.input_stack.clear();
  parse_state.rule_stack.clear();
  parse_state.input_stack.reserve(8);
  parse_state.rule_stack.reserve(100);
  parse_state.input_base = parse_state.rule_base = 0;
  gc::add_root(&mark_stacks);
}

// Depths exclude frames owned by enclosing parses.
uint32_t input_depth() { return uint32_t(parse_state.input_stack.size()) - parse_state.input_base; }
uint32_t rule_depth() { return uint32_t(parse_state.rule_stack.size()) - parse_state.rule_base; }

Cell run(const Cell& input, const Cell& rules, int32_t mode, int32_t part_limit,
         const Cell* callback) {
  // The engine lives only for this call; its stack frames are released by the StackScope in run.
  Engine engine(input, rules, mode, part_limit, callback);
  return engine.run();
}

}  // namespace zem::parse
