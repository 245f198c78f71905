// Decoding a body into flat form: what decodes, the stamps and word checks that keep a form valid,
// and the road sites of operators.
//
// A function body run often is decoded once into flat code (evaluator/interpreter.md): one array
// of instructions over registers, frame slots and literal cells, run by one loop in the body's
// own frame, making every frame, holder cell and block scope the walk makes, in the same order.
// What was decoded is checked where it is used: each word's value (a call's function and shape,
// an operator, `either`/`if`, a value that needs no call, a word after a term that must not have
// become an operator), and the blocks' write stamps once anything has run. When a check fails
// the walk takes over at a point where it stands exactly as the flat code does: a statement of a
// block from its start (nothing of it has happened yet), or an operator of a statement whose left
// operand is placed; it runs the rest of that block, and the flat code goes on after the block.
// Nothing is decoded whose checks could fail anywhere else: arguments and conditions are values
// read without a call. When every word a form checks is global, the checks are made once for each
// count of global_kind_writes (at body entry) and skipped at their uses while the count stands.
#include "datatypes/map.h"
#include "evaluator/interp_internal.h"

namespace zem::interp {

std::array<FlatForm*, kFlatSlots> g_flat{};

namespace {

// The site of the function `fn` with a two-argument call shape; false when its road is not taken.
bool road_site(const Cell& fn, RoadSite& s) {
  const Cell* routine = function::road_routine(fn);
  const Cell& holder = *cache_holder(fn);
  if (!routine || !holder.is(TYPE_BLOCK)) return false;
  const Cell& body = block_head(fn.fn_more())[MORE_BODY];
  const Cell* b = block_head(body.node()) + body.head_index();
  const Cell* either = peek_word_value(b[0]);
  if (!either || !either->is(TYPE_NATIVE) || either->fn_entry() != NATIVE_either - 1) return false;
  const uint32_t n = (routine->header & kRoutineWordsMask) >> kRoutineWordsShift;
  const uint32_t index = static_cast<uint32_t>(block_head(routine->fn_more())[MORE_ENTRY].int_value());
  const CallShape shape = call_shape_of(holder);
  if (n > 2 || index >= routine_registry.count || !routine_registry.entries[index] || !shape.usable() ||
      shape.args() != 2)
    return false;
  const Cell* entries = block_head(holder.node());
  for (uint32_t k = 0; k < 2; k++) {
    s.types[k] = 0;
    for (uint32_t t = 1; t < kTypeCount; t++) {
      // A word of the body would call a function value and refuse an unset one (road_answer).
      const bool refused = t == TYPE_UNSET || t == TYPE_FUNCTION || t == TYPE_NATIVE || t == TYPE_ACTION ||
                           t == TYPE_ROUTINE || t == TYPE_OP;
      if (!kActiveTypes[t] && (shape.untyped() || typeset_has(entries[2 * k], static_cast<TypeId>(t))) &&
          !(k < n && refused))
        s.types[k] |= 1ull << t;
    }
  }
  s.either_word = b[0];
  s.either = *either;
  s.nodes[0] = body.node(), s.nodes[1] = b[3 + n].node(), s.nodes[2] = routine->fn_spec();
  for (uint32_t k = 0; k < 3; k++) s.stamps[k] = series_buffer(s.nodes[k])->stamp;
  s.entry = routine_registry.entries[index];
  s.n = n;
  return true;
}

// Decodes a body into flat code; `ok` turns false at anything it does not know.
struct FlatDecoder {
  FlatForm& f;
  NodeId ctx;
  uint32_t nslots;
  bool exits = false;  // the function's frame stops `return` and `exit`: they end the flat code
  bool ok = true;
  uint16_t seq = 0;
  uint8_t depth = 0;
  uint8_t resume = 0;  // where a check emitted now hands over
  uint32_t at = 0;

  // Where the decoding stands, to go back to when a shape is tried before another.
  struct Mark {
    size_t code, stamps, seqs;
    uint16_t seq;
    uint8_t depth, resume;
    uint32_t at;
  };
  Mark mark() const { return {f.code.size(), f.stamps.size(), f.seqs.size(), seq, depth, resume, at}; }
  void back(const Mark& m) {
    f.code.resize(m.code);
    f.stamps.resize(m.stamps);
    f.seqs.resize(m.seqs);
    seq = m.seq, depth = m.depth, resume = m.resume, at = m.at;
    ok = true;
  }

  FI& emit(FO op) {
    f.code.push_back(FI{op});
    FI& i = f.code.back();
    i.seq = seq;
    i.resume = resume;
    i.at = at;
    return i;
  }
  void fail() { ok = false; }

  // The value of the word cell at `i` (resolving a fresh word in place, as the walk does), or null.
  static const Cell* value_at(NodeId node, uint32_t i) {
    const Cell& w = block_head(node)[i];
    return w.is(TYPE_WORD) ? peek_word_value(w) : nullptr;
  }
  bool is_word(NodeId node, uint32_t i, uint32_t end) { return i < end && block_head(node)[i].is(TYPE_WORD); }
  // An operator at `i` (any), as the walk's infix look sees it.
  bool op_at_(NodeId node, uint32_t i, uint32_t end) {
    if (!is_word(node, i, end)) return false;
    const Cell* v = value_at(node, i);
    return v && v->is(TYPE_OP);
  }
  // A value that needs no call: a literal, or a word whose value is one.
  bool pure(NodeId node, uint32_t i, uint32_t end) {
    if (i >= end) return false;
    const Cell& v = block_head(node)[i];
    if (!kActiveTypes[v.type()] || v.is(TYPE_LIT_WORD)) return true;
    if (v.is(TYPE_GET_WORD) && is_local(v)) {
      const Cell* w = peek_word_value(v);
      return w && kWordTerms[w->type()] == Term::value;
    }
    if (!v.is(TYPE_WORD)) return false;
    const Cell* w = value_at(node, i);
    if (!w || kWordTerms[w->type()] != Term::value) return false;
    return !(v.word_context() == ctx && v.word_index() >= nslots);
  }
  bool is_local(const Cell& w) { return w.word_context() == ctx && w.word_index() < nslots; }
  // A literal that no quick operation takes: the operation would be refused at every run.
  static bool never_quick(const Cell& v) {
    return !v.is(TYPE_WORD) && !v.is(TYPE_PATH) && !v.is(TYPE_INTEGER) && !v.is(TYPE_FLOAT);
  }
  // A literal that the quick operation `q` refuses: numbers take them all, string! the comparisons.
  static bool refuses(Quick q, const Cell& v) {
    return never_quick(v) && !(v.is(TYPE_STRING) && q >= Quick::equal && q <= Quick::greater_equal);
  }
  static bool held_never_quick(const Cell& v) {
    switch (v.type()) {
      case TYPE_DATE: case TYPE_TIME: case TYPE_MONEY: case TYPE_PAIR: case TYPE_TUPLE:
        return true;
      default:
        return false;
    }
  }
  static bool held_never_quick_at(NodeId node, uint32_t i) {
    const Cell* held = value_at(node, i);
    return held && held_never_quick(*held);
  }
  Cell r0_lit{};        // the literal (or a word's value) register 0 holds, when `r0_is_lit`
  bool r0_is_lit = false;
  bool r0_refuses(Quick q) const { return r0_is_lit && refuses(q, r0_lit); }
  uint32_t spills = 0;          // spill registers in use (parens as operands being decoded)
  static constexpr uint8_t kInRegister = 0xFF;  // an `all_any` whose value stays in register 0
  void load(NodeId node, uint32_t i, uint8_t r) {
    Cell v = block_head(node)[i];
    // A local's get-word reads what its word reads wherever that is a value needing no call (the
    // load checks it at each run).
    if (v.is(TYPE_GET_WORD) && is_local(v)) v.set_type(TYPE_WORD);
    FO op = !v.is(TYPE_WORD) ? FO::load_lit : is_local(v) ? FO::load_local : FO::load_global;
    if (r == 0) {
      r0_lit = v, r0_is_lit = true;
      // A word holding a date, a time, money, a pair or a tuple keeps such values from run to
      // run: its operators take the framed road at once, not a refused quick step and the walk.
      if (held_never_quick_at(node, i)) r0_lit = *value_at(node, i);
    }
    if (v.is(TYPE_LIT_WORD)) v.set_type(TYPE_WORD);  // its word, as the walk makes it
    FI& in = emit(op);
    in.r = r;
    in.a = v;
    if (op == FO::load_local) in.x = v.word_index();
  }
  // The quick operator standing at `i` (its word's value an op! of a native or action with a quick
  // form and a two-argument call shape): its word, value and function; false when none.
  bool quick_op(NodeId node, uint32_t i, Cell& word, Cell& value, Cell& fn, Quick& q) {
    const Cell* v = value_at(node, i);
    if (!v || !v->is(TYPE_OP)) return false;
    value = *v;
    word = block_head(node)[i];
    q = quick_for(native::op_source_type(value), value);
    if (native::op_source_type(value) == TYPE_FUNCTION && value.has_flag(kFunctionRoad)) q = Quick::road;
    if (q == Quick::none) return false;
    fn = value;
    fn.set_type(native::op_source_type(value));
    // A routine's operator is answered by its quick operation or by the walk's call, never by a
    // frame of the flat code's (see placed_chain).
    if (fn.is(TYPE_ROUTINE)) return true;
    arg_cache(fn);  // the walk builds it at the operator's first call: its shape decides the frame
    CallShape shape = call_shape_of(*cache_holder(fn));
    return shape.usable() && shape.args() == 2;
  }
  // Register 0 op a term read without a call at `i + 1`.
  void quick_reg(NodeId node, uint32_t i, const Cell& word, const Cell& value, Quick q, bool left) {
    const Cell& r = block_head(node)[i + 1];
    const bool conds = r.is(TYPE_WORD) && any_operand(node, i + 1, length_of(node));
    if (r.is(TYPE_PAREN) || conds) {
      // A paren's value, or an `all`/`any` over terms, made in register 0, the left operand kept
      // meanwhile in a spill register (placed on the stack, it needs none); then moved to register
      // 1 and the left one brought back. A check failing in it hands over where the operator's would.
      if ((!left && r0_refuses(q)) || spills >= kFlatSpills) return fail();
      const Cell p = r;
      if (!left) emit(FO::spill).x = spills;
      spills++;
      if (conds)
        all_any(node, i + 1, length_of(node), kInRegister, native_at(node, i + 1, length_of(node), NATIVE_any));
      else
        paren_value(p);
      spills--;
      FI& u = emit(FO::unspill);
      u.x = spills, u.r = !left;
      r0_is_lit = false;
      FI& in = emit(left ? FO::quick_left : FO::quick);
      in.a = word, in.b = value, in.q = q, in.x = depth;
      if (q == Quick::road) road(in, value);
      return;
    }
    if ((!left && r0_refuses(q)) || refuses(q, r)) return fail();
    r0_is_lit = false;
    if (!r.is(TYPE_WORD) && !r.is(TYPE_PATH)) {
      FI& in = emit(left ? FO::quick_left_lit : FO::quick_lit);
      in.a = word, in.b = value, in.c = r, in.q = q, in.x = depth;
      if (in.c.is(TYPE_LIT_WORD)) in.c.set_type(TYPE_WORD);
      if (q == Quick::road) road(in, value);
      return;
    }
    load_term(node, i + 1, 1);
    FI& in = emit(left ? FO::quick_left : FO::quick);
    in.a = word, in.b = value, in.q = q, in.x = depth;
    if (q == Quick::road) road(in, value);
  }
  // The site of the road operator `value` resolved for `in`.
  void road(FI& in, const Cell& value) {
    RoadSite s;
    Cell fn = value;
    fn.set_type(TYPE_FUNCTION);
    if (f.roads.size() > UINT16_MAX || !road_site(fn, s)) return fail();
    in.n = static_cast<uint16_t>(f.roads.size());
    f.roads.push_back(s);
  }
  // A local alone, or a local and a quick operator with a literal on its right, at `i` and ending
  // there: its parts (op word unset: none), for the instructions that take it whole.
  bool local_lit(NodeId node, uint32_t i, uint32_t end, uint32_t& slot, Cell& word, Cell& value, Quick& q,
                 Cell& lit) {
    if (i >= end || !pure(node, i, end)) return false;
    Cell v = block_head(node)[i];
    if (!v.is(TYPE_WORD) || !is_local(v)) return false;
    slot = v.word_index();
    word = Cell{};
    if (!op_at_(node, i + 1, end)) return true;
    Cell f2;
    // A road operator's answer is asked where the quick one refuses: not in these fused forms.
    if (!quick_op(node, i + 1, word, value, f2, q) || q == Quick::road || i + 2 >= end) return false;
    lit = block_head(node)[i + 2];
    if (kActiveTypes[lit.type()] || never_quick(lit) || op_at_(node, i + 3, end)) return false;
    return true;
  }
  // A series step at `i` read in place, as the action would answer it for a block (FO::load_pick):
  // `pick` and the actions that move or test a position, or a boot-library function whose body is
  // `pick s N` (`first` ... `fifth`, its body in `twin`); its arguments values that need no call,
  // the series a word (or a block under `pick`), the integer a word or a literal, no operator after
  // either. `select` of a map is one too (FO::load_select), its key a word or a literal key that is
  // not a word kind (those are read as other values). The cells it takes; 0 when it is none.
  uint32_t step_term(NodeId node, uint32_t i, uint32_t end, SeriesMove* move = nullptr,
                     const Cell** twin = nullptr) {
    if (!is_word(node, i, end)) return 0;
    const Cell* v = value_at(node, i);
    if (!v) return 0;
    SeriesMove m;
    const Cell* body = nullptr;
    if (v->is(TYPE_ACTION)) {
      switch (static_cast<ActionIndex>(v->fn_entry() + 1)) {
        case ActionIndex::pick: m = SeriesMove::pick; break;
        case ActionIndex::at: m = SeriesMove::at; break;
        case ActionIndex::skip: m = SeriesMove::skip; break;
        case ActionIndex::back: m = SeriesMove::back; break;
        case ActionIndex::next: m = SeriesMove::next; break;
        case ActionIndex::head: m = SeriesMove::head; break;
        case ActionIndex::tail: m = SeriesMove::tail; break;
        case ActionIndex::head_q: m = SeriesMove::head_q; break;
        case ActionIndex::tail_q: m = SeriesMove::tail_q; break;
        case ActionIndex::length_q: m = SeriesMove::length_q; break;
        case ActionIndex::select: m = SeriesMove::select; break;
        default: return 0;
      }
    } else if (v->is(TYPE_FUNCTION) && v->has_flag(kFunctionLibrary) && (body = pick_twin_body(*v))) {
      m = SeriesMove::pick;
    } else {
      return 0;
    }
    const bool select = m == SeriesMove::select;
    const uint32_t args = body || !(series_move_takes_integer(m) || select) ? 1 : 2;
    if (!pure(node, i + 1, end) || op_at_(node, i + 2, end)) return 0;
    const Cell& s = block_head(node)[i + 1];
    if (!s.is(TYPE_WORD) && !(s.is(TYPE_BLOCK) && m == SeriesMove::pick && !body)) return 0;
    // A word holding another series now (text, binary) would send every run to the walk: the call
    // road takes it.
    const TypeId series_type = select ? TYPE_MAP : TYPE_BLOCK;
    if (const Cell* sv = s.is(TYPE_WORD) ? value_at(node, i + 1) : nullptr;
        sv && !sv->is(series_type) && !(m == SeriesMove::length_q && sv->is(TYPE_STRING)))
      return 0;
    if (args == 2) {
      if (!pure(node, i + 2, end) || op_at_(node, i + 3, end)) return 0;
      const Cell& n = block_head(node)[i + 2];
      // A literal of another type would send every run to the walk.
      const bool literal = select ? map::valid_key(n.type()) && !block::is_word_kind(n.type()) : n.is(TYPE_INTEGER);
      if (!n.is(TYPE_WORD) && !literal) return 0;
    }
    if (move) *move = m;
    if (twin) *twin = body;
    return 1 + args;
  }
  // The cells a term read without a call takes at `i`: 1 a value that needs no call, 2 or 3 a
  // series step read in place; 0 neither.
  uint32_t term_width(NodeId node, uint32_t i, uint32_t end) {
    if (pure(node, i, end)) return 1;
    if (const uint32_t w = step_term(node, i, end)) return w;
    if (field_term(node, i, end) || path_term(node, i, end)) return 1;
    return not_term(node, i, end);
  }
  // `not` of a term with no operator after it (`not tail? p`): the native's answer for any value,
  // which raises nothing. The cells it takes; 0 when it is none.
  uint32_t not_term(NodeId node, uint32_t i, uint32_t end) {
    if (!native_at(node, i, end, NATIVE_not)) return 0;
    const uint32_t w = term_width(node, i + 1, end);
    return w && !op_at_(node, i + 1 + w, end) ? 1 + w : 0;
  }
  // A path `word/field` at `i` reading a field of the object its word holds, a value that needs no
  // call: the field's word bound to that object at its place into `field`.
  bool field_term(NodeId node, uint32_t i, uint32_t end, Cell* field = nullptr) {
    if (i >= end || !block_head(node)[i].is(TYPE_PATH)) return false;
    const Cell path = block_head(node)[i];
    const NodeId pn = path.node();
    const uint32_t h = path.head_index();
    if (length_of(pn) != h + 2) return false;
    const Cell* cells = block_head(pn) + h;
    if (!cells[0].is(TYPE_WORD) || !cells[1].is(TYPE_WORD)) return false;
    const Cell* o = peek_word_value(cells[0]);
    PathSlot slot;
    const Cell* v = path_cell(path, slot);
    if (!o || !o->is(TYPE_OBJECT) || !v || slot.rest || slot.context != o->object_context() ||
        kWordTerms[v->type()] != Term::value)
      return false;
    const NodeId words = context::words_block(slot.context);
    if (slot.index >= length_of(words) || block_head(words)[slot.index].word_symbol() != cells[1].word_symbol())
      return false;
    if (field) {
      *field = cells[1];
      field->set_word_context(slot.context);
      field->set_word_index(slot.index);
    }
    return true;
  }
  // Any other path read as the walk reads a term (`path_cell`: a map's key, a block's cell, a field
  // past the first step), its elements words, get-words and integers, a value there now.
  bool path_term(NodeId node, uint32_t i, uint32_t end) {
    if (i >= end || !block_head(node)[i].is(TYPE_PATH)) return false;
    const Cell path = block_head(node)[i];
    const NodeId pn = path.node();
    const uint32_t h = path.head_index(), len = length_of(pn);
    if (len < h + 2 || !block_head(pn)[h].is(TYPE_WORD)) return false;
    for (uint32_t k = h + 1; k < len; k++) {
      const Cell& e = block_head(pn)[k];
      if (!e.is(TYPE_WORD) && !e.is(TYPE_GET_WORD) && !e.is(TYPE_INTEGER)) return false;
    }
    PathSlot slot;
    if (const Cell* v = path_cell(path, slot)) return kWordTerms[v->type()] == Term::value;
    // A local the body sets later holds none when the body is decoded, at its entry.
    const Cell& head = block_head(pn)[h];
    const Cell* hv = peek_word_value(head);
    return is_local(head) && (!hv || hv->is(TYPE_NONE));
  }
  // The term at `i` (of `term_width`) into register `r`.
  void load_term(NodeId node, uint32_t i, uint8_t r) {
    if (block_head(node)[i].is(TYPE_PATH)) {
      const Cell path = block_head(node)[i];
      Cell field;
      if (!field_term(node, i, i + 1, &field)) {
        if (!path_term(node, i, i + 1)) return fail();
        if (r == 0) r0_is_lit = false;
        FI& in = emit(FO::load_path);
        in.r = r, in.a = path;
        f.stamps.push_back({path.node(), series_buffer(path.node())->stamp});
        return;
      }
      const Cell head = block_head(path.node())[path.head_index()];
      if (r == 0) r0_is_lit = false;
      FI& in = emit(FO::load_field);
      in.r = r;
      in.a = head, in.b = field;
      if (is_local(head)) in.x = head.word_index() + 1;
      f.stamps.push_back({path.node(), series_buffer(path.node())->stamp});
      return;
    }
    if (!block_head(node)[i].is(TYPE_WORD) || kWordTerms[value_at(node, i)->type()] == Term::value)
      return load(node, i, r);
    if (native_at(node, i, length_of(node), NATIVE_not)) {
      load_term(node, i + 1, r);
      FI& in = emit(FO::negate);
      in.r = r;
      in.a = block_head(node)[i], in.b = *value_at(node, i);
      if (r == 0) r0_is_lit = false;
      return;
    }
    SeriesMove move{};
    const Cell* twin = nullptr;
    const uint32_t w = step_term(node, i, length_of(node), &move, &twin);
    if (!w) return fail();
    if (twin) {
      // The twin's body is read at every run: its `pick` checked, its block stamped.
      const Cell* b = block_head(twin->node()) + twin->head_index();
      FI& g = emit(FO::guard);
      g.a = b[0], g.b = *peek_word_value(b[0]);
      f.stamps.push_back({twin->node(), series_buffer(twin->node())->stamp});
    }
    if (r == 0) r0_is_lit = false;
    FI& in = emit(move == SeriesMove::select ? FO::load_select : FO::load_pick);
    in.r = r;
    in.a = block_head(node)[i], in.b = *value_at(node, i);
    in.c = block_head(node)[i + 1];
    in.d = twin ? block_head(twin->node())[twin->head_index() + 2] : w == 3 ? block_head(node)[i + 2] : Cell{};
    uint32_t slot = 0;
    if (in.c.is(TYPE_WORD) && is_local(in.c)) slot = in.c.word_index() + 1;
    if (slot >= kStepSlots) return fail();
    in.x = slot | static_cast<uint32_t>(move) << 24;
    if (in.d.is(TYPE_WORD) && is_local(in.d)) {
      if (in.d.word_index() >= 0xFFFF) return fail();
      in.n = uint16_t(in.d.word_index() + 1);
    }
  }
  // A value that needs no call placed where `dest` says.
  void place_term(NodeId node, uint32_t i, uint8_t dest) {
    Cell v = block_head(node)[i];
    if (v.is(TYPE_PATH)) {
      load_term(node, i, 0);
      emit(FO::place).r = dest;
      return;
    }
    if (v.is(TYPE_WORD) && is_local(v)) {
      FI& in = emit(FO::place_local);
      in.x = v.word_index(), in.r = dest;
      return;
    }
    load(node, i, 0);
    emit(FO::place).r = dest;
  }
  // A paren holding one value read without a call (a term and the quick operators over such terms
  // after it), to its end: the index of its last term, or 0 when it is not one.
  // `nest`: the parens standing around it as operands.
  uint32_t pure_paren(NodeId node, uint32_t i, uint32_t end, uint32_t nest = 0) {
    if (i >= end || !block_head(node)[i].is(TYPE_PAREN)) return 0;
    const Cell& p = block_head(node)[i];
    const NodeId pn = p.node();
    const uint32_t pend = length_of(pn);
    uint32_t k = p.head_index();
    uint32_t w = term_width(pn, k, pend);
    if (!w) return 0;
    // Operators after a word holding a date (a time...) take the operator's frame, so the paren's
    // block scope too.
    if (k + w < pend && held_never_quick_at(pn, k)) return 0;
    for (k += w; k < pend; k += 1 + w) {
      Cell word, value, fn;
      Quick q;
      if (!quick_op(pn, k, word, value, fn, q) || !(w = operand_width(pn, k + 1, pend, nest))) return 0;
    }
    return k == pend ? pend : 0;
  }
  // The cells a quick operator's right operand takes at `i`: a term read without a call, or a
  // paren of one such value (its operators' operands such too, at most kFlatSpills parens deep).
  uint32_t operand_width(NodeId node, uint32_t i, uint32_t end, uint32_t nest = 0) {
    if (const uint32_t w = term_width(node, i, end)) return w;
    if (nest >= kFlatSpills) return 0;
    return pure_paren(node, i, end, nest + 1) ? 1 : any_operand(node, i, end) ? 2 : 0;
  }
  // `all` or `any` at `i` over a literal block of values that are each a term read without a call
  // and at most 8 quick operators over such terms, no operator after the block: an operand made in
  // register 0 with no frame (`all_any` into a register), nothing in it can raise or run.
  bool any_operand(NodeId node, uint32_t i, uint32_t end) {
    if (!(native_at(node, i, end, NATIVE_any) || native_at(node, i, end, NATIVE_all)) || i + 1 >= end ||
        !block_head(node)[i + 1].is(TYPE_BLOCK) || op_at_(node, i + 2, end))
      return false;
    const Cell& b = block_head(node)[i + 1];
    const NodeId cn = b.node();
    const uint32_t cend = length_of(cn);
    for (uint32_t k = b.head_index(); k < cend;) {
      const Cell& first = block_head(cn)[k];
      const uint32_t w = first.is(TYPE_UNSET) ? 0 : term_width(cn, k, cend);
      if (!w) return false;
      k += w;
      for (uint32_t n = 0; op_at_(cn, k, cend); n++) {
        Cell word, value, fn;
        Quick q;
        const uint32_t rw = term_width(cn, k + 1, cend);
        if (n == 8 || !quick_op(cn, k, word, value, fn, q) || q == Quick::road || !rw ||
            (rw == 1 && refuses(q, block_head(cn)[k + 1])) || (!n && w == 1 && refuses(q, first)))
          return false;
        k += 1 + rw;
      }
    }
    return true;
  }
  // The value of the paren `p` (a `pure_paren`) made in register 0, read in place.
  void paren_value(const Cell& p) {
    const NodeId pn = p.node();
    const uint32_t pend = length_of(pn);
    f.stamps.push_back({pn, series_buffer(pn)->stamp});
    uint32_t k = p.head_index();
    load_term(pn, k, 0);
    for (k += term_width(pn, k, pend); ok && k < pend; k += 1 + operand_width(pn, k + 1, pend)) {
      Cell word, value, fn;
      Quick q{};
      quick_op(pn, k, word, value, fn, q);
      quick_reg(pn, k, word, value, q, false);
    }
  }
  // The first term of a value read without a call, in register 0: a value that needs no call, or a
  // paren of one, read in place (nothing of it can raise or run; its cells are the form's, so its
  // block is stamped). The cells it takes; 0, nothing emitted, when it is neither.
  uint32_t first_term(NodeId node, uint32_t i, uint32_t end) {
    if (const uint32_t w = term_width(node, i, end)) {
      load_term(node, i, 0);
      return w;
    }
    if (!pure_paren(node, i, end)) return 0;
    paren_value(block_head(node)[i]);
    return 1;
  }
  // `return` or `exit` at `i` in a function whose frame stops them: the flat code ends there, its
  // frames dropped. A value read without a call needs no frame; any other (`calls`) is made in
  // `return`'s frame as its call makes it. The index after it.
  uint32_t exit_here(NodeId node, uint32_t i, uint32_t end, bool with_value, bool calls = true) {
    const Cell word = block_head(node)[i];
    const Mark m = mark();
    FI& g = emit(FO::guard);
    g.a = word, g.b = *value_at(node, i);
    uint32_t k = i + 1;
    if (with_value) {
      k = pure_chain(node, k, end, 8);
      if (!ok) {
        if (!calls) return end;
        back(m);
        const Cell fn = *value_at(node, i);
        arg_cache(fn);
        const CallShape shape = call_shape_of(*cache_holder(fn));
        if (!shape.usable() || shape.args() != 1) return fail(), end;
        const uint32_t open = uint32_t(f.code.size());
        k = open_call(node, i, end, 1, word, fn, shape);
        if (!ok) return end;
        // In place of the native's run: the argument made is the body's value. The walk makes
        // `return`'s frame with no holder below it: so does its `open` (`r` 2).
        f.code[open].r = 2;
        f.code.back().op = FO::ret;
        f.code.back().r = 2;
        return k;
      }
      not_op(node, k, end);
    }
    emit(FO::ret).r = with_value;
    return k;
  }
  // The native `return` or `exit` when the word at `i` holds it and the flat code may take it; 0: not one.
  int exit_kind(NodeId node, uint32_t i, uint32_t end) {
    if (!exits || !is_word(node, i, end)) return 0;
    const Cell* w = value_at(node, i);
    if (!w || !w->is(TYPE_NATIVE)) return 0;
    return w->fn_entry() + 1 == NATIVE_return ? 1 : w->fn_entry() + 1 == NATIVE_exit ? 2 : 0;
  }
  // A value read without a call (an argument, a condition): a term and the quick operators over
  // such terms after it, in register 0; the index after it, where no operator stands.
  uint32_t pure_chain(NodeId node, uint32_t i, uint32_t end, uint32_t max_ops) {
    const uint32_t w = first_term(node, i, end);
    if (!w) return fail(), end;
    i += w;
    for (uint32_t k = 0; ok && op_at_(node, i, end); k++) {
      Cell word, value, fn;
      Quick q;
      const uint32_t rw = operand_width(node, i + 1, end);
      if (k == max_ops || !quick_op(node, i, word, value, fn, q) || !rw) return fail(), end;
      quick_reg(node, i, word, value, q, false);
      i += 1 + rw;
    }
    return i;
  }
  // After a value the walk looks for an operator: a word there must not have become one. A word
  // that is not global (a local, a field) is checked at every use.
  void not_op(NodeId node, uint32_t i, uint32_t end) {
    if (!is_word(node, i, end)) return;
    if (op_at_(node, i, end)) return fail();
    const Cell& w = block_head(node)[i];
    FI& in = emit(context::is_global(w.word_context()) ? FO::not_op : FO::not_op_any);
    in.a = w;
  }
  // A function's call by its word at `i` with its arguments; the arguments' checks emitted first,
  // then the call, which checks its word before anything happens; the index after it. With
  // `open_ok`, a native's or action's arguments that need calls are made in its open frame.
  uint32_t call(NodeId node, uint32_t i, uint32_t end, uint8_t dest, bool open_ok = false) {
    Cell word = block_head(node)[i], object_word, object;
    const Cell path = word;
    const bool by_path = word.is(TYPE_PATH);
    RefinedCall refined;
    const Cell* v = by_path ? method_at(word, object_word, object) : value_at(node, i);
    if (!v && by_path) v = refined_at(word, refined);
    const bool is_method = by_path && !refined.count;
    if (!v || kWordTerms[v->type()] != Term::call) return fail(), end;
    Cell fn = *v;
    if (fn.is(TYPE_NATIVE) && (fn.fn_entry() + 1 == NATIVE_return || fn.fn_entry() + 1 == NATIVE_if ||
                               fn.fn_entry() + 1 == NATIVE_either))
      return fail(), end;
    arg_cache(fn);
    CallShape shape = call_shape_of(*cache_holder(fn));
    const bool lit_first = shape.lit_first() && !by_path;
    if ((!shape.usable() && !lit_first) || shape.args() + refined.args > kFlatArgs) return fail(), end;
    if (lit_first && !taken_as_is(node, i + 1, end, fn)) return fail(), end;
    // A method is checked before its arguments: their type checks read the function's spec, and a
    // function no longer in its field may have been collected.
    const size_t method = f.code.size();
    if (is_method) {
      FI& m = emit(FO::method);
      m.a = word, m.b = fn, m.x = shape.bits(), m.c = object_word, m.d = object;
    }
    const Mark m = mark();
    if (lit_first) {
      FI& in = emit(FO::load_lit);
      in.r = 2, in.a = block_head(node)[i + 1];
    }
    const uint32_t k = plain_args(node, i + 1 + lit_first, end, word, fn, shape, refined, lit_first);
    if (ok) {
      // A method's call is found from its `method` (another object of the same shape calls its own).
      if (is_method && f.code.size() > 0xFFFF) return fail(), end;
      if (is_method) f.code[method].n = uint16_t(f.code.size());
      if (refined.count) {
        // Checked with the arguments made, just before the call it shapes.
        FI& r = emit(FO::refine);
        r.a = word, r.b = fn, r.x = shape.bits();
        r.c = make_integer(int32_t(refined.where)), r.n = uint16_t(refined.count | refined.takes << 4);
      }
      FI& in = emit(FO::call);
      in.a = word, in.b = fn, in.x = shape.bits(), in.r = dest;
      // A method's call may be made with another object's value, a refined one by its plan.
      if (!by_path) in.q = flat_handler_mark(fn);
      return k;
    }
    // A method, or a function with refinements, is called only with arguments read without a call.
    if (!open_ok || is_method || (by_path && fn.is(TYPE_FUNCTION))) return end;
    back(m);
    return open_call(node, i, end, dest, word, fn, shape, by_path ? &path : nullptr, &refined);
  }
  // A routine! standing in the block itself (a library body made by `compose`), called as the walk
  // calls a value with no word: its frame named `<anon>`, its arguments read without a call. The
  // block's stamp is its only check. The index after it.
  uint32_t literal_call(NodeId node, uint32_t i, uint32_t end, uint8_t dest, const Cell& fn) {
    arg_cache(fn);
    const CallShape shape = call_shape_of(*cache_holder(fn));
    if (!shape.usable() || shape.args() > kFlatArgs) return fail(), end;
    const uint32_t k = plain_args(node, i + 1, end, shared_cells.none, fn, shape, RefinedCall{});
    if (!ok) return end;
    FI& in = emit(FO::call_lit);
    in.a = make_word_cell(stack_state.anon_symbol, 0), in.b = fn, in.x = shape.bits(), in.r = dest;
    return k;
  }
  // The first argument of a native whose call shape is `lit_first`, at `i`: a cell the walk's call
  // takes as it stands (not a paren, get-word or get-path, which it evaluates) and its type takes.
  bool taken_as_is(NodeId node, uint32_t i, uint32_t end, const Cell& fn) {
    if (i >= end) return false;
    const TypeId t = block_head(node)[i].type();
    return t != TYPE_PAREN && t != TYPE_GET_WORD && t != TYPE_GET_PATH && typeset_has(block_head(arg_cache(fn))[0], t);
  }
  // A call's arguments read without a call, stashed, from the argument `from`; the index after them.
  // A refinement's argument follows the mandatory ones, typed by its own entry.
  uint32_t plain_args(NodeId node, uint32_t i, uint32_t end, const Cell& word, const Cell& fn,
                      CallShape shape, const RefinedCall& refined, uint32_t from = 0) {
    for (uint32_t k = from; ok && k < shape.args() + refined.args; k++) {
      const uint32_t entry = k < shape.args() ? 2 * k : refined.arg_entry[k - shape.args()];
      const bool untyped = k < shape.args() ? shape.untyped() : refined.untyped >> (k - shape.args()) & 1;
      uint32_t slot;
      Cell ow, ov, lit;
      Quick q = Quick::none;
      if (untyped && local_lit(node, i, end, slot, ow, ov, q, lit)) {
        FI& in = emit(FO::stash_local);
        in.x = slot, in.n = uint16_t(k), in.a = ow, in.b = ov, in.c = lit, in.q = q;
        i += ow.is(TYPE_WORD) ? 3 : 1;
        not_op(node, i, end);
        continue;
      }
      // A term alone is read straight into its argument's register; anything longer is made in
      // register 0 and stashed.
      const uint32_t w = term_width(node, i, end);
      const uint8_t r = w && !op_at_(node, i + w, end) ? uint8_t(2 + k) : 0;
      if (r) {
        load_term(node, i, r);
        i += w;
      } else {
        i = pure_chain(node, i, end, 8);
        if (!ok) return end;
      }
      not_op(node, i, end);
      if (!untyped) {
        FI& t = emit(FO::arg_type);
        t.a = word, t.b = fn, t.x = entry, t.r = r;
      }
      if (!r) emit(FO::stash).x = k;
    }
    return i;
  }
  // A native's or action's call by `word` at `i` whose arguments are any expressions: its frame
  // opened once its word is checked, each argument made into it and its type checked, then its
  // entry run. A check failing inside hands the rest of the arguments and the call to the walk.
  // Through a `path` naming refinements (`refined`), each one's argument follows the mandatory ones
  // in the path's order, checked against its own entry, and the entry is run by the plan.
  uint32_t open_call(NodeId node, uint32_t i, uint32_t end, uint8_t dest, const Cell& word, const Cell& fn,
                     CallShape shape, const Cell* path = nullptr, const RefinedCall* refined = nullptr) {
    if (depth + 1u >= kFlatDepth || f.seqs.size() >= 0xFFFF) return fail(), end;
    const uint32_t open = uint32_t(f.code.size());
    FI& o = emit(FO::open);
    o.a = word, o.b = fn, o.x = shape.bits(), o.r = dest, o.n = depth + 1u;
    // The plan, which the walk reads when it finishes the call.
    if (path) o.c = make_integer(int32_t(refined->where)), o.d = make_integer(refined->count | refined->takes << 4);
    const Mark outer = mark();
    seq = uint16_t(f.seqs.size());
    depth++;
    f.seqs.push_back(FSeq{node, i, end, 0, depth, 1, false, FSeq::call, outer.seq, open});
    i++;
    // `return` in a function's argument would stop at that function's frame, not the body's.
    struct KeepExits {
      bool& exits;
      const bool was;
      ~KeepExits() { exits = was; }
    } keep{exits, exits};
    if (fn.is(TYPE_FUNCTION)) exits = false;
    uint32_t k = 0;
    if (shape.lit_first()) {
      // Taken as it stands: nothing of it can fail, so the walk never resumes before it.
      FI& in = emit(FO::load_lit);
      in.a = block_head(node)[i++];
      emit(FO::place).r = 1;
      FI& t = emit(FO::arg_check);
      t.b = fn, t.n = depth;
      k = 1, at = i;
    }
    for (; k < shape.args(); k++) {
      if (i >= end) return fail(), end;
      i = statement(node, i, end, 1, true, true);
      if (!ok) return end;
      resume = 0, at = i;
      FI& t = emit(FO::arg_check);
      t.b = fn, t.x = 2 * k, t.r = shape.untyped(), t.n = depth;
    }
    const uint32_t refined_args = path ? refined->args : 0;
    for (uint32_t k = 0; k < refined_args; k++) {
      if (i >= end) return fail(), end;
      i = statement(node, i, end, 1, true, true);
      if (!ok) return end;
      resume = 0, at = i;
      FI& t = emit(FO::arg_check);
      t.b = fn, t.x = refined->arg_entry[k], t.r = refined->untyped >> k & 1, t.n = depth;
    }
    seq = outer.seq, depth = outer.depth, resume = outer.resume, at = outer.at;
    FI& r = emit(FO::run);
    r.x = shape.bits(), r.r = dest, r.n = fn.is(TYPE_FUNCTION);
    if (path) r.c = f.code[open].c, r.d = f.code[open].d;
    return i;
  }
  // A path `word/refinement...` whose word holds a function! and whose elements each name one of its
  // refinements once, each taking no argument or one evaluated argument: the function's value cell;
  // `path` turned to the head word, which names the call as the walk names it; `r` the plan; the
  // path's series stamped. Null for any other path: the walk raises the errors of a wrong one.
  const Cell* refined_at(Cell& path, RefinedCall& r) {
    const NodeId pn = path.node();
    const uint32_t h = path.head_index(), len = length_of(pn);
    if (len < h + 2 || len - h - 1 > kRecordRefinements || !block_head(pn)[h].is(TYPE_WORD)) return nullptr;
    const Cell head = block_head(pn)[h];
    const Cell* fn = peek_word_value(head);
    if (!fn || !(fn->is(TYPE_FUNCTION) || fn->is(TYPE_NATIVE) || fn->is(TYPE_ACTION))) return nullptr;
    const Cell fv = *fn;
    const NodeId cache = arg_cache(fv);  // made now when new: read nothing across it
    const CallShape shape = call_shape_of(*cache_holder(fv));
    if (!shape.usable()) return nullptr;
    const Cell* entries = block_head(cache);
    const uint32_t n = length_of(cache);
    const Cell all = typeset_all();
    RefinedCall p;
    uint32_t used = 0, number[kRecordRefinements];
    for (uint32_t k = 0; k < len - h - 1; k++) {
      const Cell el = block_head(pn)[h + 1 + k];
      if (!el.is(TYPE_WORD)) return nullptr;
      const Refinement ref = find_refinement(cache, el);
      if (!ref.number || ref.number > 32 || (used >> (ref.number - 1) & 1)) return nullptr;
      used |= 1u << (ref.number - 1);
      number[k] = ref.number;
      if (ref.entry + 1 < n && entries[ref.entry + 1].is(TYPE_TYPESET)) {
        const Cell& t = entries[ref.entry + 1];
        if (t.fetch_kind() != FETCH_EVAL || (ref.entry + 3 < n && entries[ref.entry + 3].is(TYPE_TYPESET)))
          return nullptr;
        if (t.same_payload(all)) p.untyped |= uint8_t(1u << p.args);
        p.takes |= uint8_t(1u << k);
        p.arg_entry[p.args++] = uint16_t(ref.entry + 1);
      }
    }
    p.count = uint8_t(len - h - 1);
    if (fv.is(TYPE_FUNCTION)) {
      uint32_t slots = 0;
      extra_slots(entries, 2 * shape.args(), n, [&](const Cell&, uint32_t ref) {
        for (uint32_t k = 0; k < p.count; k++)
          if (ref && ref == number[k]) p.where |= (slots & 0xFF) << (8 * k);
        slots++;
      });
      if (slots > 255) return nullptr;
    } else {
      // A native's or action's refinement is its entry in the table of refinements the entry reads.
      for (uint32_t k = 0; k < p.count; k++) p.where |= (number[k] - 1) << (8 * k);
    }
    r = p;
    path = head;
    f.stamps.push_back({pn, series_buffer(pn)->stamp});
    return peek_word_value(head);
  }
  // A path `object/field` whose field holds a function, as the walk calls it: the function's
  // value cell; `path` turned to the field's word bound to the object, which names the call as the
  // walk names it; the object's word and value; the path's series stamped. Null for any other path.
  const Cell* method_at(Cell& path, Cell& object_word, Cell& object) {
    const NodeId pn = path.node();
    const uint32_t h = path.head_index();
    if (length_of(pn) != h + 2) return nullptr;
    const Cell* cells = block_head(pn) + h;
    if (!cells[0].is(TYPE_WORD) || !cells[1].is(TYPE_WORD)) return nullptr;
    const Cell* o = peek_word_value(cells[0]);
    PathSlot slot;
    const Cell* fn = path_cell(path, slot);
    if (!o || !o->is(TYPE_OBJECT) || !fn || !fn->is(TYPE_FUNCTION) || slot.rest || !slot.context) return nullptr;
    object_word = cells[0];
    object = *o;
    path = cells[1];
    path.set_word_context(slot.context);
    path.set_word_index(slot.index);
    f.stamps.push_back({pn, series_buffer(pn)->stamp});
    return fn;
  }
  // After the statement's left operand is placed (and perhaps code ran): its operators from `i`.
  // `slow_left`: the placed left operand is a literal no quick operation takes.
  uint32_t placed_chain(NodeId node, uint32_t i, uint32_t end, uint8_t dest, bool ran, bool slow_left = false) {
    resume = 1;
    at = i;
    // Past the block's end the walk reads nothing more of it.
    if (ran && i < end) emit(FO::clock);
    while (ok && op_at_(node, i, end)) {
      Cell word, value, fn;
      Quick q;
      if (!quick_op(node, i, word, value, fn, q) || i + 1 >= end) return fail(), end;
      at = i;
      const Cell right = block_head(node)[i + 1];
      const uint32_t rw = operand_width(node, i + 1, end);
      // A road's frame would run a function's body, a routine's call its entry.
      const bool framed = q != Quick::road && !fn.is(TYPE_ROUTINE);
      if (framed && rw == 1 && !right.is(TYPE_PAREN) && (slow_left || refuses(q, right))) {
        // An operation its quick form refuses at every run (text, blocks...): the right term read
        // first (its check before the frame), then the operator's frame over both and its entry.
        slow_left = false;
        load_term(node, i + 1, 0);
        FI& o = emit(FO::infix_open);
        o.c = word, o.d = value, o.q = q, o.r = dest, o.n = depth;
        emit(FO::place).r = 1;
        FI& c = emit(FO::infix_close);
        c.c = word, c.d = value, c.q = q, c.r = dest;
        i += 2;
        at = i;
        if (i < end) emit(FO::clock);
        continue;
      }
      // An `all`/`any` or paren operand under a left operand no quick operation takes: the frame below.
      const bool slow_conds = slow_left && rw == 2 && any_operand(node, i + 1, end);
      const bool slow_paren = slow_left && right.is(TYPE_PAREN);
      slow_left = false;
      if (rw && !slow_conds && !slow_paren) {
        quick_reg(node, i, word, value, q, true);
        f.code.back().r = dest;
        i += 1 + rw;
        continue;
      }
      if (!framed) return fail(), end;
      if (right.is(TYPE_PAREN)) {
        // The operator's frame over the left operand, the paren's values made as its right one.
        if (depth + 1u >= kFlatDepth) return fail(), end;
        FI& o = emit(FO::infix_open);
        o.c = word, o.d = value, o.q = q, o.r = dest, o.n = depth;
        FI& e = emit(FO::enter_paren);
        e.a = right, e.x = depth + 1u;
        sequence(right, 1, false);
        if (!ok) return end;
        emit(FO::end_paren);
        FI& c = emit(FO::infix_close);
        c.c = word, c.d = value, c.q = q, c.r = dest;
        i += 2;
        at = i;
        if (i < end) emit(FO::clock);
        continue;
      }
      const Mark before = mark();
      if (native_at(node, i + 1, end, NATIVE_any) || native_at(node, i + 1, end, NATIVE_all)) {
        // Its values made in flat code, not by the native's run.
        i = infix_open_call(node, i, end, dest, word, value, q);
        if (ok) continue;
        back(before);
      }
      uint32_t next = call(node, i + 1, end, 1);
      if (!ok) {
        back(before);
        i = infix_open_call(node, i, end, dest, word, value, q);
        if (!ok) return end;
        continue;
      }
      // The operator and its right-hand call as one instruction: both words checked, then the
      // operator's frame, the call, the operation.
      FI& c = f.code.back();
      c.op = FO::infix_call;
      c.c = word, c.d = value, c.q = q, c.r = dest, c.n = depth;
      i = next;
      at = i;
      if (i < end) emit(FO::clock);
    }
    at = i;
    not_op(node, i, end);
    return i;
  }
  // The operator at `i` whose right operand is a call by a word with arguments that need calls:
  // the operator's frame over the left operand, the call opened in it and its arguments made into
  // its own frame, then the operation. The call stands in a sequence of its own that ends after it
  // (`FSeq::block`, one level deeper): a check failing in it hands the rest of the call to the
  // walk, which stops at the call's end, and the flat code closes the operator. The index after it.
  uint32_t infix_open_call(NodeId node, uint32_t i, uint32_t end, uint8_t dest, const Cell& word,
                           const Cell& value, Quick q) {
    const uint32_t ci = i + 1;
    const Cell* v = value_at(node, ci);
    if (!v || kWordTerms[v->type()] != Term::call || depth + 2u >= kFlatDepth ||
        f.seqs.size() >= 0xFFFF)
      return fail(), end;
    const Cell fn = *v;
    if (fn.is(TYPE_NATIVE) && (fn.fn_entry() + 1 == NATIVE_return || fn.fn_entry() + 1 == NATIVE_if ||
                               fn.fn_entry() + 1 == NATIVE_either || fn.fn_entry() + 1 == NATIVE_exit))
      return fail(), end;
    const bool conds = fn.is(TYPE_NATIVE) && (fn.fn_entry() + 1 == NATIVE_any || fn.fn_entry() + 1 == NATIVE_all);
    arg_cache(fn);
    const CallShape shape = call_shape_of(*cache_holder(fn));
    if (!shape.usable() || !shape.args()) return fail(), end;
    FI& o = emit(FO::infix_open);
    o.c = word, o.d = value, o.q = q, o.r = dest, o.n = depth, o.x = depth + 1u;
    const Mark outer = mark();
    const uint16_t own = uint16_t(f.seqs.size());
    f.seqs.push_back(FSeq{node, ci, end, 0, uint8_t(depth + 1u), 1, false, FSeq::block, outer.seq});
    seq = own, resume = 0, at = ci;
    depth++;
    uint32_t k;
    if (conds) {
      // Values read without a call need no frame of the native's.
      const Mark pure = mark();
      k = all_any(node, ci, end, 1, fn.fn_entry() + 1 == NATIVE_any);
      if (!ok) {
        back(pure);
        k = any_frame(node, ci, end, 1, fn.fn_entry() + 1 == NATIVE_any);
      }
    } else {
      k = open_call(node, ci, end, 1, block_head(node)[ci], fn, shape);
    }
    depth--;
    seq = outer.seq, resume = outer.resume, at = outer.at;
    if (!ok) return end;
    f.seqs[own].end = k;
    f.seqs[own].end_pc = uint32_t(f.code.size());
    FI& c = emit(FO::infix_close);
    c.c = word, c.d = value, c.q = q, c.r = dest;
    at = k;
    if (k < end) emit(FO::clock);
    return k;
  }
  // One branch of `either`/`if` (the block `b`): empty, one value or one set-word of a value are
  // taken without a frame, as the walk takes them; anything else runs in the native's frame.
  void branch(const Cell& b, const Cell& word, const Cell& fn, uint8_t dest, NodeId node, uint32_t after,
              uint32_t end) {
    NodeId bn = b.node();
    uint32_t first = b.head_index(), bend = length_of(bn);
    uint32_t len = bend > first ? bend - first : 0;
    const Cell* h = block_head(bn) + first;
    if (int kind = exit_kind(bn, first, bend)) {
      // `return` of a value read without a call, or `exit`: nothing can raise or run while the
      // native's and the exit's frames would stand, so none is made. `return` of a call runs in
      // them, in a framed branch below.
      const Mark m = mark();
      f.stamps.push_back({bn, series_buffer(bn)->stamp});
      if (exit_here(bn, first, bend, kind == 1, false) == bend && ok) return;
      back(m);
    }
    // A word calling a function (`[f]`) is a framed branch below, as the walk frames it.
    const Cell* one = len == 1 ? value_at(bn, first) : nullptr;
    const bool call_one = one && kWordTerms[one->type()] == Term::call;
    if ((len <= 1 && !call_one) || (h[0].is(TYPE_SET_WORD) && (len == 2 || len == 4)))
      // Taken without a frame below: its cells are read now, so its writes must be seen as a
      // framed branch's are (its sequence stamps it).
      f.stamps.push_back({bn, series_buffer(bn)->stamp});
    if (len == 0) {
      emit(FO::place_unset).r = dest;
      return;
    }
    if (len == 1 && !call_one) {
      // The walk takes it without a frame when it needs no call: so must this.
      if (!pure(bn, first, bend)) return fail();
      place_term(bn, first, dest);
      return;
    }
    if (h[0].is(TYPE_SET_WORD) && (len == 2 || len == 4)) {
      Cell sw = h[0], w2, v2, f2;
      Quick q{};  // set by quick_op whenever len == 4; gcc cannot see it
      if (!pure(bn, first + 1, bend)) return fail();
      if (len == 4 && !(quick_op(bn, first + 2, w2, v2, f2, q) && pure(bn, first + 3, bend))) return fail();
      load(bn, first + 1, 0);
      if (len == 4) quick_reg(bn, first + 2, w2, v2, q, false);
      emit_set(sw, dest);
      return;
    }
    // A framed branch: its statements are a block of their own.
    if (depth + 1u >= kFlatDepth) return fail();
    FI& e = emit(FO::enter_cond);
    e.a = word, e.b = fn, e.c = b, e.x = depth + 1u;
    sequence(b, 0, false);
    if (!ok) return;
    emit(FO::end_cond).r = dest;
    resume = 1;
    at = after;
    if (after < end) emit(FO::clock);
    not_op(node, after, end);
  }
  // `either`/`if` at `i` over a condition read without a call and branches standing as blocks,
  // nothing infix after them: as the walk takes it without its native's entry.
  uint32_t conditional(NodeId node, uint32_t i, uint32_t end, uint8_t dest, bool is_either) {
    Cell word = block_head(node)[i], fn = *value_at(node, i);
    FI& g = emit(FO::guard);
    g.a = word, g.b = fn;
    uint32_t k = i + 1;
    uint32_t slot;
    Cell ow, ov, lit;
    Quick lq = Quick::none;
    const bool fused = local_lit(node, k, end, slot, ow, ov, lq, lit);
    if (fused) {
      k += ow.is(TYPE_WORD) ? 3 : 1;
    } else if (!term_op(node, k, end)) {
      return fail(), end;
    }
    uint32_t nb = is_either ? 2 : 1;
    if (k + nb > end) return fail(), end;
    Cell b1 = block_head(node)[k], b2 = nb == 2 ? block_head(node)[k + 1] : Cell{};
    if (!b1.is(TYPE_BLOCK) || (nb == 2 && !b2.is(TYPE_BLOCK))) return fail(), end;
    uint32_t after = k + nb;
    if (op_at_(node, after, end)) return fail(), end;
    not_op(node, after, end);
    uint32_t bf = uint32_t(f.code.size());
    if (fused) {
      FI& in = emit(FO::branch_local);
      in.x = slot, in.a = ow, in.b = ov, in.c = lit, in.q = lq;
    } else {
      emit(FO::branch_false);
    }
    const uint8_t r0 = resume;
    const uint32_t a0 = at;
    branch(b1, word, fn, dest, node, after, end);
    if (!ok) return end;
    uint32_t j = uint32_t(f.code.size());
    emit(FO::jump);
    if (f.code.size() > 0xFFFF) return fail(), end;
    if (f.code[bf].op == FO::branch_local)
      f.code[bf].n = uint16_t(f.code.size());
    else
      f.code[bf].x = uint32_t(f.code.size());
    resume = r0, at = a0;
    if (nb == 2)
      branch(b2, word, fn, dest, node, after, end);
    else
      emit(FO::place_none).r = dest;
    f.code[j].x = uint32_t(f.code.size());
    return after;
  }
  // `either`/`if` at `i` over a condition that needs a call and branches standing as blocks,
  // nothing infix after them: the native's frame made as the walk's call makes it, the condition
  // made into it, the branch picked run in it. A check failing in the condition hands the rest of
  // it and of the call to the walk (`FSeq::cond_frame`).
  uint32_t conditional_framed(NodeId node, uint32_t i, uint32_t end, uint8_t dest, bool is_either) {
    if (depth + 1u >= kFlatDepth || f.seqs.size() >= 0xFFFF) return fail(), end;
    const Cell word = block_head(node)[i], fn = *value_at(node, i);
    FI& g = emit(FO::guard);
    g.a = word, g.b = fn;
    const uint32_t open = uint32_t(f.code.size());
    FI& o = emit(FO::cond_open);
    o.a = word, o.b = fn, o.x = depth + 1u, o.r = dest;
    const Mark outer = mark();
    seq = uint16_t(f.seqs.size());
    depth++;
    f.seqs.push_back(FSeq{node, i + 1, end, 0, depth, 1, false, FSeq::cond_frame, outer.seq, open});
    uint32_t k = statement(node, i + 1, end, 1, true, true);
    depth--;
    if (!ok) return end;
    const uint32_t nb = is_either ? 2 : 1;
    if (k + nb > end || !block_head(node)[k].is(TYPE_BLOCK) || (nb == 2 && !block_head(node)[k + 1].is(TYPE_BLOCK)) ||
        op_at_(node, k + nb, end))
      return fail(), end;
    const Cell b1 = block_head(node)[k], b2 = nb == 2 ? block_head(node)[k + 1] : Cell{};
    const uint32_t after = k + nb;
    resume = 1, at = k;
    // The condition ran code: the branches are read from the block as it is now.
    emit(FO::clock);
    not_op(node, after, end);
    const uint32_t test = uint32_t(f.code.size());
    emit(FO::cond_test).r = is_either;
    seq = outer.seq, resume = outer.resume, at = outer.at;
    std::vector<uint32_t> jumps;
    for (uint32_t n = 0; n < nb; n++) {
      const Cell& b = n ? b2 : b1;
      FI& e = emit(FO::cond_block);
      e.a = b, e.x = depth + 1u;
      sequence(b, 0, false);
      if (!ok) return end;
      FI& c = emit(FO::cond_close);
      c.a = word, c.n = 1, c.r = dest;
      jumps.push_back(uint32_t(f.code.size()));
      emit(FO::jump);
      if (!n) f.code[test].x = uint32_t(f.code.size());
    }
    if (!is_either) {
      emit(FO::place_none).r = 0;
      FI& c = emit(FO::cond_close);
      c.a = word, c.r = dest;
    }
    for (uint32_t j : jumps) f.code[j].x = uint32_t(f.code.size());
    resume = 1, at = after;
    if (after < end) emit(FO::clock);
    return after;
  }
  // A pure term at `k` loaded into register 0, perhaps joined to the pure terms after it by up to
  // `max_ops` quick operators; moves `k` past them. False when the expression is not of that shape.
  bool term_op(NodeId node, uint32_t& k, uint32_t end, uint32_t max_ops = 1) {
    const uint32_t w = first_term(node, k, end);
    if (!w) return false;
    k += w;
    for (uint32_t n = 0; n < max_ops && op_at_(node, k, end); n++) {
      Cell w2, v2, f2;
      Quick q;
      const uint32_t rw = operand_width(node, k + 1, end);
      if (!quick_op(node, k, w2, v2, f2, q) || !rw) return false;
      quick_reg(node, k, w2, v2, q, false);
      if (!ok) return false;
      k += 1 + rw;
    }
    return true;
  }
  // The native `n` called by the word at `i`.
  bool native_at(NodeId node, uint32_t i, uint32_t end, uint32_t n) {
    if (!is_word(node, i, end)) return false;
    const Cell* w = value_at(node, i);
    return w && w->is(TYPE_NATIVE) && w->fn_entry() + 1 == n;
  }
  // `all` or `any` at `i` over a block of values read without a call, nothing infix after them:
  // each value tested as the native tests it, the first false one (`all`) or true one (`any`)
  // ending the run, with no frame (nothing can raise or run before the result is known). A check
  // failing hands the native's run from that value on to the walk.
  // `dest` kInRegister: the value left in register 0 (an `any_operand`), every check failing where
  // the instructions around it do (nothing of it was made: the walk makes it again).
  uint32_t all_any(NodeId node, uint32_t i, uint32_t end, uint8_t dest, bool is_any) {
    if (i + 1 >= end || !block_head(node)[i + 1].is(TYPE_BLOCK) || op_at_(node, i + 2, end) ||
        f.seqs.size() >= 0xFFFF)
      return fail(), end;
    const Cell conds = block_head(node)[i + 1];
    const NodeId cn = conds.node();
    const uint32_t first = conds.head_index(), cend = length_of(cn);
    const uint32_t open = uint32_t(f.code.size());
    const bool reg = dest == kInRegister;
    FI& o = emit(FO::case_open);
    o.a = block_head(node)[i], o.b = *value_at(node, i), o.c = conds, o.x = i + 2, o.r = dest;
    f.stamps.push_back({cn, series_buffer(cn)->stamp});
    const Mark outer = mark();
    if (!reg) {
      seq = uint16_t(f.seqs.size());
      f.seqs.push_back(FSeq{cn, first, cend, 0, depth, dest, false, FSeq::conds, outer.seq, open});
    }
    std::vector<uint32_t> tests;  // each value's test, to the instructions after the rest
    for (uint32_t k = first; k < cend;) {
      if (!reg) resume = 0, at = k;
      // The walk reads an unset value by a call, which refuses it.
      if (block_head(cn)[k].is(TYPE_UNSET)) return fail(), end;
      k = pure_chain(cn, k, cend, 8);
      if (!ok) return end;
      not_op(cn, k, cend);
      tests.push_back(uint32_t(f.code.size()));
      emit(is_any ? FO::branch_true : FO::branch_false);
    }
    if (reg) {
      // Register 0 holds the value tested last: `any`'s first true one, `all`'s last one.
      if (is_any || tests.empty()) emit(FO::load_lit).a = shared_cells.none;
      if (is_any) {
        for (uint32_t t : tests) f.code[t].x = uint32_t(f.code.size());
      } else if (!tests.empty()) {
        const uint32_t j = uint32_t(f.code.size());
        emit(FO::jump);
        for (uint32_t t : tests) f.code[t].x = uint32_t(f.code.size());
        emit(FO::load_lit).a = shared_cells.none;
        f.code[j].x = uint32_t(f.code.size());
      }
      return i + 2;
    }
    // Past every value: `all`'s last one (none when there is none), `any`'s none.
    emit(FO::place_none).r = dest;
    if (!is_any && !tests.empty()) f.code.back().op = FO::place;
    const uint32_t j = uint32_t(f.code.size());
    emit(FO::jump);
    for (uint32_t t : tests) f.code[t].x = uint32_t(f.code.size());
    if (!tests.empty()) emit(is_any ? FO::place : FO::place_none).r = dest;
    f.code[j].x = uint32_t(f.code.size());
    seq = outer.seq, resume = outer.resume, at = outer.at;
    return i + 2;
  }
  // `all` or `any` at `i` over a block of any values, nothing infix after it (the walk takes an
  // operator there into the native's argument), as the native runs it: its frame made, each
  // value made in a frame of its own and tested, the first false one (`all`) or true one (`any`)
  // ending the run. A check failing in a value hands the native's run from that value on to the
  // walk (`FSeq::framed_conds`), and the flat code closes the native's frame. The index after it.
  uint32_t any_frame(NodeId node, uint32_t i, uint32_t end, uint8_t dest, bool is_any) {
    if (i + 1 >= end || !block_head(node)[i + 1].is(TYPE_BLOCK) || op_at_(node, i + 2, end) ||
        depth + 1u >= kFlatDepth || f.seqs.size() >= 0xFFFF)
      return fail(), end;
    const Cell conds = block_head(node)[i + 1];
    const NodeId cn = conds.node();
    const uint32_t first = conds.head_index(), cend = length_of(cn);
    const uint32_t open = uint32_t(f.code.size());
    FI& o = emit(FO::any_open);
    o.a = block_head(node)[i], o.b = *value_at(node, i), o.c = conds;
    f.stamps.push_back({cn, series_buffer(cn)->stamp});
    const Mark outer = mark();
    const uint16_t own = uint16_t(f.seqs.size());
    seq = own;
    depth++;
    f.seqs.push_back(FSeq{cn, first, cend, 0, depth, 0, false, FSeq::framed_conds, outer.seq, open});
    // `return` in a value would leave the native's frames to the walk's unwinding.
    struct KeepExitsAny {
      bool& exits;
      const bool was;
      ~KeepExitsAny() { exits = was; }
    } keep{exits, exits};
    exits = false;
    std::vector<uint32_t> tests;  // each value's test, to the native's end
    for (uint32_t k = first; ok && k < cend;) {
      resume = 0, at = k;
      FI& v = emit(FO::any_value);
      v.x = depth;
      k = statement(cn, k, cend, 0, true, true);
      if (!ok) break;
      tests.push_back(uint32_t(f.code.size()));
      emit(FO::any_test).r = is_any;
    }
    seq = outer.seq, depth = outer.depth, resume = outer.resume, at = outer.at;
    if (!ok) return end;
    // Past every value: `all`'s last one (none when there is none), `any`'s none.
    if (is_any) emit(FO::place_none).r = 0;
    for (uint32_t t : tests) f.code[t].x = uint32_t(f.code.size());
    f.seqs[own].end_pc = uint32_t(f.code.size());
    emit(FO::any_close).r = dest;
    return i + 2;
  }
  // `reduce` or `compose` called by its word (no refinement) at `i` over a literal block, nothing
  // infix after it: reduce's values, or compose's parens, each a value read without a call (one
  // such value in a paren). The new block is made first (`made_open`) and each value or kept cell
  // is written at its tail; nothing in them can raise or run, so the native's frame is not made,
  // and every instruction of it fails to the statement's start at `from`, where the walk makes it
  // all again. The block ends in register 0 (`made_close`); the index after it.
  // `rejoin` (`joined`) takes the same road, its values kept aside (at most kFlatJoined) and joined
  // by `rejoin_close` when they are all formed plainly (see flat_rejoin).
  uint32_t made_of(NodeId node, uint32_t i, uint32_t end, uint32_t from, bool compose, bool joined = false) {
    if (i + 1 >= end || !block_head(node)[i + 1].is(TYPE_BLOCK) || op_at_(node, i + 2, end)) return fail(), end;
    const Cell b = block_head(node)[i + 1];
    const NodeId bn = b.node();
    const uint32_t first = b.head_index(), bend = length_of(bn);
    const Mark outer = mark();
    FI& o = emit(joined ? FO::rejoin_open : FO::made_open);
    o.a = block_head(node)[i], o.b = *value_at(node, i), o.x = bend > first ? bend - first : 0;
    if (joined) o.c = *routine_twin_of(o.b);
    f.stamps.push_back({bn, series_buffer(bn)->stamp});
    not_op(node, i + 2, end);
    uint32_t values = 0;
    for (uint32_t k = first; ok && k < bend;) {
      const Cell v = block_head(bn)[k];
      if (!compose) {
        // The walk reads an unset value by a call, which refuses it.
        if (v.is(TYPE_UNSET) || (joined && ++values > kFlatJoined)) return fail(), end;
        k = pure_chain(bn, k, bend, 8);
        if (!ok) return end;
        not_op(bn, k, bend);
        emit(joined ? FO::rejoin_add : FO::made_add);
        continue;
      }
      k++;
      if (!v.is(TYPE_PAREN)) {
        emit(FO::made_lit).a = v;
        continue;
      }
      const NodeId pn = v.node();
      const uint32_t pfirst = v.head_index(), pend = length_of(pn);
      if (pfirst >= pend) continue;  // an empty paren adds nothing
      f.stamps.push_back({pn, series_buffer(pn)->stamp});
      if (block_head(pn)[pfirst].is(TYPE_UNSET)) return fail(), end;
      const uint32_t pk = pure_chain(pn, pfirst, pend, 8);
      if (!ok || pk != pend) return fail(), end;
      emit(FO::made_splice);
    }
    if (!ok) return end;
    emit(joined ? FO::rejoin_close : FO::made_close);
    for (size_t k = outer.code; k < f.code.size(); k++) {
      FI& in = f.code[k];
      in.seq = outer.seq, in.resume = 0, in.at = from;
    }
    seq = outer.seq, resume = outer.resume, at = outer.at;
    return i + 2;
  }
  // Which of those `made_of` takes at `i`: 1 reduce, 2 compose, 3 rejoin (the boot library's, whose
  // body is its routine's call), 0 none.
  int made_kind(NodeId node, uint32_t i, uint32_t end) {
    if (!is_word(node, i, end)) return 0;
    const Cell* w = value_at(node, i);
    if (!w) return 0;
    if (w->is(TYPE_NATIVE)) {
      const uint32_t n = w->fn_entry() + 1;
      return n == NATIVE_reduce ? 1 : n == NATIVE_compose ? 2 : 0;
    }
    if (!w->is(TYPE_FUNCTION) || !w->has_flag(kFunctionLibrary)) return 0;
    const Cell* r = routine_twin_of(*w);
    if (!r) return 0;
    const uint32_t index = uint32_t(block_head(r->fn_more())[MORE_ENTRY].int_value());
    const char* name = index < RoutineRegistry::kCapacity ? routine_registry.names[index] : nullptr;
    return name && std::strcmp(name, "rejoin-road") == 0 ? 3 : 0;
  }
  // A statement at `i`; the index after it. A block's first statement needs no head index (the
  // block's own) and no stack cut: the block's entry takes its safe point.
  // An argument (`arg`) is an expression as a statement is, but neither a set-word nor an exit.
  uint32_t statement(NodeId node, uint32_t i, uint32_t end, uint8_t dest, bool first, bool arg = false) {
    resume = 0;
    at = i;
    if (!first) emit(FO::stmt).x = depth;
    Cell v = block_head(node)[i];
    if (v.is(TYPE_SET_WORD)) {
      if (arg) return fail(), end;
      const Mark m = mark();
      if (native_at(node, i + 1, end, NATIVE_all) || native_at(node, i + 1, end, NATIVE_any)) {
        // Its value made in the set-word's frame (all_any).
      } else if (const int kind = made_kind(node, i + 1, end)) {
        // The block made with no frame, then set: a failing set makes the statement the walk's.
        const uint32_t k = made_of(node, i + 1, end, i, kind == 2, kind == 3);
        if (ok) {
          FI& in = emit_set(v, dest);
          in.resume = 0, in.at = i;
          return k;
        }
        back(m);
        return set_value(node, i, end, dest);
      } else if (i + 1 < end && ((block_head(node)[i + 1].is(TYPE_PATH) && !field_term(node, i + 1, end) &&
                                  !path_term(node, i + 1, end)) ||
                                 (is_word(node, i + 1, end) && !term_width(node, i + 1, end)))) {
        const uint32_t k = set_call(node, i, end, dest);
        if (ok) return k;
      } else {
        // Set without the set-word's frame when its value is read without a call (terms and the
        // quick operators over them): nothing in it can raise or run, so no frame is seen.
        uint32_t k = i + 1;
        if (term_op(node, k, end, 8) && !op_at_(node, k, end)) {
          not_op(node, k, end);
          emit_set(v, dest);
          return k;
        }
      }
      back(m);
      return set_value(node, i, end, dest);
    }
    if (v.is(TYPE_SET_PATH)) {
      // A value read without a call, set through the path where the walk's quick set takes it
      // (an object's field, a block's cell, a map's key), or through the path walk where the holder
      // is told of its changes; refused otherwise, the walk sets it from the start.
      if (arg) return fail(), end;
      const Mark m = mark();
      uint32_t k = i + 1;
      if (term_op(node, k, end, 8) && !op_at_(node, k, end)) {
        not_op(node, k, end);
        FI& in = emit(FO::set_path);
        in.a = v, in.r = dest, in.x = k;  // `x`: where the walk goes on after the set
        return k;
      }
      // Any other value is made in the path's frame (the path in slot 0), then set through it.
      back(m);
      return set_value(node, i, end, dest);
    }
    const bool field = field_term(node, i, end);
    if ((field || pure(node, i, end)) && !op_at_(node, i + 1, end)) {
      not_op(node, i + 1, end);
      place_term(node, i, dest);
      return i + 1;
    }
    if (const uint32_t w = term_width(node, i, end)) {
      uint32_t k = i + w;
      load_term(node, i, 0);
      while (ok && op_at_(node, k, end)) {
        Cell word, value, fn;
        Quick q;
        if (!quick_op(node, k, word, value, fn, q) || k + 1 >= end) return fail(), end;
        const uint32_t rw = operand_width(node, k + 1, end);
        const Cell& right = block_head(node)[k + 1];
        const bool refused = (rw == 1 && !right.is(TYPE_PAREN) && (r0_refuses(q) || refuses(q, right))) ||
                             (r0_refuses(q) && (right.is(TYPE_PAREN) || any_operand(node, k + 1, end)));
        if (!rw || (refused && q != Quick::road && !fn.is(TYPE_ROUTINE))) {
          emit(FO::place).r = dest;
          return placed_chain(node, k, end, dest, false, r0_refuses(q));
        }
        quick_reg(node, k, word, value, q, false);
        k += 1 + rw;
      }
      not_op(node, k, end);
      emit(FO::place).r = dest;
      return k;
    }
    if (v.is(TYPE_PAREN)) {
      if (depth + 1u >= kFlatDepth) return fail(), end;
      FI& e = emit(FO::enter_paren);
      e.a = v, e.x = depth + 1u;
      sequence(v, dest, false);
      if (!ok) return end;
      emit(FO::end_paren);
      return placed_chain(node, i + 1, end, dest, true);
    }
    if (v.is(TYPE_ROUTINE)) {
      const uint32_t k = literal_call(node, i, end, dest, v);
      if (!ok) return end;
      return placed_chain(node, k, end, dest, true);
    }
    if (!v.is(TYPE_WORD) && !v.is(TYPE_PATH)) return fail(), end;
    if (int kind = exit_kind(node, i, end)) return arg ? (fail(), end) : exit_here(node, i, end, kind == 1);
    const Cell* w = value_at(node, i);
    if (w && w->is(TYPE_NATIVE) && (w->fn_entry() + 1 == NATIVE_either || w->fn_entry() + 1 == NATIVE_if))
    {
      const Mark m = mark();
      const uint32_t k = conditional(node, i, end, dest, w->fn_entry() + 1 == NATIVE_either);
      if (ok) return k;
      back(m);
      return conditional_framed(node, i, end, dest, w->fn_entry() + 1 == NATIVE_either);
    }
    if (w && w->is(TYPE_NATIVE) && (w->fn_entry() + 1 == NATIVE_all || w->fn_entry() + 1 == NATIVE_any)) {
      const Mark m = mark();
      const uint32_t k = all_any(node, i, end, dest, w->fn_entry() + 1 == NATIVE_any);
      if (ok) return placed_chain(node, k, end, dest, false);
      back(m);
      const uint32_t kf = any_frame(node, i, end, dest, w->fn_entry() + 1 == NATIVE_any);
      if (ok) return placed_chain(node, kf, end, dest, true);
      back(m);
    }
    if (const int kind = made_kind(node, i, end)) {
      const Mark m = mark();
      const uint32_t k = made_of(node, i, end, i, kind == 2, kind == 3);
      if (ok) {
        emit(FO::place).r = dest;
        return k;
      }
      back(m);
    }
    if (w && w->is(TYPE_NATIVE) && w->fn_entry() + 1 == NATIVE_case) {
      const Mark m = mark();
      const uint32_t k = case_of(node, i, end, dest);
      if (ok) return placed_chain(node, k, end, dest, true);
      back(m);
    }
    if (w && w->is(TYPE_NATIVE) && (w->fn_entry() + 1 == NATIVE_switch || w->fn_entry() + 1 == NATIVE_unless)) {
      const Mark m = mark();
      const uint32_t k = w->fn_entry() + 1 == NATIVE_switch ? switch_of(node, i, end, dest) : unless_of(node, i, end, dest);
      if (ok) return placed_chain(node, k, end, dest, true);
      back(m);
    }
    if (w && w->is(TYPE_NATIVE) && w->fn_entry() + 1 == NATIVE_try) {
      const Mark m = mark();
      const uint32_t k = try_of(node, i, end, dest);
      if (ok) return placed_chain(node, k, end, dest, true);
      back(m);
    }
    uint32_t k = call(node, i, end, dest, true);
    if (!ok) return end;
    return placed_chain(node, k, end, dest, true);
  }
  // `try` at `i` of a literal block, nothing infix after it: the block decoded as a loop's body is,
  // from depth 0 and with no exits of its own, ended by `end`; `try_open` runs it in a run of its
  // own that catches its error (flat_try) and goes on after that `end`.
  uint32_t try_of(NodeId node, uint32_t i, uint32_t end, uint8_t dest) {
    if (i + 1 >= end || !block_head(node)[i + 1].is(TYPE_BLOCK) || op_at_(node, i + 2, end)) return fail(), end;
    const Cell b = block_head(node)[i + 1];
    const uint32_t open = uint32_t(f.code.size());
    FI& o = emit(FO::try_open);
    o.a = block_head(node)[i], o.b = *value_at(node, i), o.c = b, o.r = dest;
    const Mark outer = mark();
    const bool had_exits = exits;
    exits = false;
    depth = 0;
    const size_t s = f.seqs.size();
    sequence(b, 0, true);
    exits = had_exits;
    seq = outer.seq, depth = outer.depth, resume = outer.resume, at = outer.at;
    if (!ok) return end;
    f.seqs[s].in_body = false;
    emit(FO::end);
    f.code[open].x = uint32_t(f.code.size());
    return i + 2;
  }
  // A set-word at `i` whose value starts with a call: the set-word's frame, the call and the
  // operators after it pushed into it, then the set, as the walk sets it. The call's checks come
  // before the frame; what fails after the call hands the rest of the value, the set and the rest
  // of the block to the walk.
  uint32_t set_call(NodeId node, uint32_t i, uint32_t end, uint8_t dest) {
    if (depth + 1u >= kFlatDepth || f.seqs.size() >= 0xFFFF) return fail(), end;
    uint32_t k = call(node, i + 1, end, 1);
    if (!ok) return end;
    FI& c = f.code.back();
    c.op = FO::set_call;
    c.c = block_head(node)[i];
    c.n = depth + 1u;
    const uint16_t outer = seq;
    seq = uint16_t(f.seqs.size());
    depth++;
    f.seqs.push_back(FSeq{node, i, end, 0, depth, 1, false, FSeq::set, outer});
    k = placed_chain(node, k, end, 1, true);
    depth--;
    seq = outer;
    if (!ok) return end;
    set_close(block_head(node)[i], dest);
    return k;
  }
  // The set of the value in register 0 into `word`; a local's straight into its frame slot.
  FI& emit_set(const Cell& word, uint8_t dest) {
    const bool local = is_local(word);
    FI& in = emit(local ? FO::set_local : FO::set);
    in.a = word, in.r = dest;
    if (local) in.x = word.word_index();
    return in;
  }
  // The set closing a set-word's frame; a local's names its frame slot (`x`, plus one), any other
  // set-word stands in `a` (set through the globals' cache when it is global).
  void set_close(const Cell& word, uint8_t dest) {
    FI& c = emit(FO::set_close);
    c.r = dest;
    if (word.is(TYPE_SET_WORD)) {
      if (is_local(word))
        c.x = word.word_index() + 1;
      else
        c.a = word;
    }
  }
  // A set-word at `i` whose value is any other expression: the set-word's frame, the value made
  // into it, the set. A check failing inside hands the rest of the value, the set and the rest of
  // the block to the walk.
  uint32_t set_value(NodeId node, uint32_t i, uint32_t end, uint8_t dest) {
    if (i + 1 >= end || depth + 1u >= kFlatDepth || f.seqs.size() >= 0xFFFF) return fail(), end;
    FI& o = emit(FO::set_open);
    o.a = block_head(node)[i], o.x = depth + 1u;
    const Mark outer = mark();
    seq = uint16_t(f.seqs.size());
    depth++;
    f.seqs.push_back(FSeq{node, i, end, 0, depth, 1, false, FSeq::set, outer.seq});
    const uint32_t k = statement(node, i + 1, end, 1, true, true);
    seq = outer.seq, depth = outer.depth, resume = outer.resume, at = outer.at;
    if (!ok) return end;
    set_close(block_head(node)[i], dest);
    return k;
  }
  // `case` at `i` over a block of conditions read without a call, each before a block: the
  // conditions tested in turn, the chosen block run as a sequence in the native's frames made as
  // it makes them. Until a block runs nothing can raise or run, so a chosen block of one value read
  // without a call, or none chosen, needs no frame. A check failing before a block runs hands the
  // native's run from that condition to the walk.
  uint32_t case_of(NodeId node, uint32_t i, uint32_t end, uint8_t dest) {
    // An operator after the block takes the block as its left operand, not case's result.
    if (i + 1 >= end || !block_head(node)[i + 1].is(TYPE_BLOCK) || op_at_(node, i + 2, end)) return fail(), end;
    const Cell cases = block_head(node)[i + 1];
    const NodeId cn = cases.node();
    const uint32_t first = cases.head_index(), cend = length_of(cn);
    if (first >= cend || depth + 1u >= kFlatDepth || f.seqs.size() >= 0xFFFF) return fail(), end;
    const uint32_t open = uint32_t(f.code.size());
    if (open > 0xFFFF) return fail(), end;  // the blocks name it in 16 bits
    FI& o = emit(FO::case_open);
    o.a = block_head(node)[i], o.b = *value_at(node, i), o.c = cases, o.x = i + 2, o.r = dest;
    f.stamps.push_back({cn, series_buffer(cn)->stamp});
    const Mark outer = mark();
    seq = uint16_t(f.seqs.size());
    f.seqs.push_back(FSeq{cn, first, cend, 0, depth, dest, false, FSeq::cases, outer.seq, open});
    std::vector<uint32_t> chosen;  // each chosen block's jump past the rest
    for (uint32_t k = first; k < cend;) {
      resume = 0, at = k;
      // The walk reads a condition that is an unset value by a call, which refuses it.
      if (block_head(cn)[k].is(TYPE_UNSET) || !term_op(cn, k, cend) || k >= cend ||
          !block_head(cn)[k].is(TYPE_BLOCK))
        return fail(), end;
      const uint32_t test = uint32_t(f.code.size());
      emit(FO::case_test);
      const Cell b = block_head(cn)[k];
      const NodeId bn = b.node();
      if (length_of(bn) == b.head_index() + 1 && pure(bn, b.head_index(), length_of(bn))) {
        f.stamps.push_back({bn, series_buffer(bn)->stamp});
        place_term(bn, b.head_index(), dest);
        chosen.push_back(uint32_t(f.code.size()));
        emit(FO::jump);
        f.code[test].x = uint32_t(f.code.size());
        k++;
        continue;
      }
      FI& e = emit(FO::case_block);
      e.a = b, e.x = depth + 1u, e.n = uint16_t(open);
      sequence(b, 0, false);
      if (!ok) return end;
      emit(FO::case_close).r = dest;
      chosen.push_back(uint32_t(f.code.size()));
      emit(FO::jump);
      f.code[test].x = uint32_t(f.code.size());
      k++;
    }
    emit(FO::place_none).r = dest;
    for (uint32_t j : chosen) f.code[j].x = uint32_t(f.code.size());
    seq = outer.seq, resume = outer.resume, at = outer.at;
    return i + 2;
  }
  // `switch` at `i` over a value read without a call and a block of cases: the block to run found
  // as the native finds it, then run as a sequence in the native's frames made as it makes them.
  // Until a block runs nothing can raise or run, so a block of one value read without a call, or
  // none found, needs no frame.
  uint32_t switch_of(NodeId node, uint32_t i, uint32_t end, uint8_t dest) {
    const Cell word = block_head(node)[i], fn = *value_at(node, i);
    FI& g = emit(FO::guard);
    g.a = word, g.b = fn;
    const uint32_t k = pure_chain(node, i + 1, end, 8);
    // The cases block, no operator after it (it would take the block as its left operand).
    if (!ok || k >= end || !block_head(node)[k].is(TYPE_BLOCK) || op_at_(node, k + 1, end)) return fail(), end;
    const Cell cases = block_head(node)[k];
    const NodeId cn = cases.node();
    const uint32_t cend = length_of(cn);
    if (depth + 1u >= kFlatDepth) return fail(), end;
    f.stamps.push_back({cn, series_buffer(cn)->stamp});
    emit(FO::switch_pick).a = cases;
    std::vector<uint32_t> chosen;  // each block's jump past the rest
    for (uint32_t p = cases.head_index(); p < cend; p++) {
      const Cell b = block_head(cn)[p];
      if (!b.is(TYPE_BLOCK)) continue;
      const uint32_t test = uint32_t(f.code.size());
      emit(FO::switch_is).c = make_integer(int32_t(p));
      native_block(b, word, fn, cases, dest);
      if (!ok) return end;
      chosen.push_back(uint32_t(f.code.size()));
      emit(FO::jump);
      f.code[test].x = uint32_t(f.code.size());
    }
    emit(FO::place_none).r = dest;
    for (uint32_t j : chosen) f.code[j].x = uint32_t(f.code.size());
    return k + 1;
  }
  // The block `b` run by the native `fn` (called by `word`, its first argument in R[0], its second
  // `arg`) as the native runs it; one value read without a call is placed with no frame.
  void native_block(const Cell& b, const Cell& word, const Cell& fn, const Cell& arg, uint8_t dest) {
    const NodeId bn = b.node();
    if (length_of(bn) == b.head_index() + 1 && pure(bn, b.head_index(), length_of(bn))) {
      f.stamps.push_back({bn, series_buffer(bn)->stamp});
      place_term(bn, b.head_index(), dest);
      return;
    }
    FI& e = emit(FO::block_open);
    e.a = b, e.b = fn, e.c = word, e.d = arg, e.x = depth + 1u;
    sequence(b, 0, false);
    if (ok) emit(FO::block_close).r = dest;
  }
  // `unless` at `i` over a condition read without a call and a block: none when the condition is
  // true, else the block run as the native runs it.
  uint32_t unless_of(NodeId node, uint32_t i, uint32_t end, uint8_t dest) {
    const Cell word = block_head(node)[i], fn = *value_at(node, i);
    FI& g = emit(FO::guard);
    g.a = word, g.b = fn;
    uint32_t k = i + 1;
    // An operator after the block would take the block as its left operand.
    if (!term_op(node, k, end) || k >= end || !block_head(node)[k].is(TYPE_BLOCK) || op_at_(node, k + 1, end) ||
        depth + 1u >= kFlatDepth)
      return fail(), end;
    const Cell b = block_head(node)[k];
    const uint32_t bf = uint32_t(f.code.size());
    emit(FO::branch_false);
    emit(FO::place_none).r = dest;
    const uint32_t j = uint32_t(f.code.size());
    emit(FO::jump);
    f.code[bf].x = uint32_t(f.code.size());
    native_block(b, word, fn, b, dest);
    f.code[j].x = uint32_t(f.code.size());
    return k + 1;
  }
  // A block's statements, one level deeper than the code around it.
  void sequence(const Cell& block, uint8_t dest, bool in_body) {
    NodeId node = block.node();
    f.stamps.push_back({node, series_buffer(node)->stamp});
    const uint16_t outer = seq;
    const uint8_t r0 = resume;
    const uint32_t a0 = at;
    if (f.seqs.size() >= 0xFFFF) return fail();
    seq = uint16_t(f.seqs.size());
    if (!in_body) depth++;
    uint32_t first = block.head_index(), end = length_of(node);
    f.seqs.push_back(FSeq{node, first, end, 0, depth, dest, in_body});
    if (first >= end) emit(FO::place_unset).r = dest;
    for (uint32_t i = first; ok && i < end;) i = statement(node, i, end, dest, i == first);
    f.seqs[seq].end_pc = uint32_t(f.code.size());
    if (!in_body) depth--;
    seq = outer, resume = r0, at = a0;
  }
};

}  // namespace

// `flat_globals` filled from the global context.
[[gnu::noinline]] void fill_flat_globals() {
  const NodeId g = context_state.global;
  const Cell& ctx = *block_head(g);
  if (ctx.has_flag(kContextOnStack) || !ctx.context_values()) return;
  const NodeId values = ctx.context_values();
  flat_globals = ValuesCache{g, uint32_t(series_buffer(values)->used() / sizeof(Cell)), false, record_cells(values)};
}

// Whether every check of a word's value in the form holds now (with `global_only`, false as soon
// as one checks a word that is not global: its value changes without a write the count sees).
// `slots_of`: the form whose kind_slots get each checked word's slot.
[[gnu::noinline]] bool checks_hold(const FlatForm& f, bool global_only, FlatForm* slots_of) {
  auto note_slot = [&](const Cell& word) {
    if (!slots_of) return;
    if (!context::is_global(word.word_context()) || word.word_index() == 0xFFFFFFFFu)
      slots_of->slots_known = false;
    else
      slots_of->kind_slots.push_back(uint16_t(word.word_index() % kKindSlots));
  };
  auto same = [&](const Cell& word, const Cell& value) {
    note_slot(word);
    if (global_only && !context::is_global(word.word_context())) return false;
    const Cell* v = peek_word_value(word);
    return v && same_cell(*v, value);
  };
  // A method call's words are checked at every use (the `method` before it), never by the count.
  bool method = false;
  for (const FI& i : f.code) {
    const bool by_method = method;
    method = false;
    switch (i.op) {
      case FO::method:
        method = true;
        break;
      case FO::guard:
      case FO::quick:
      case FO::quick_lit:
      case FO::quick_left:
      case FO::quick_left_lit:
      case FO::refine:
      case FO::call:
      case FO::set_call:
      case FO::open:
      case FO::case_open:
      case FO::try_open:
      case FO::made_open:
      case FO::rejoin_open:
      case FO::load_pick:
      case FO::load_select:
      case FO::negate:
        if (!by_method && !same(i.a, i.b)) return false;
        break;
      case FO::infix_call:
        if ((!by_method && !same(i.a, i.b)) || !same(i.c, i.d)) return false;
        break;
      case FO::infix_open:
        if (!same(i.c, i.d)) return false;
        break;
      case FO::stash_local:
      case FO::branch_local:
        if (i.q != Quick::none && !same(i.a, i.b)) return false;
        break;
      case FO::not_op: {
        note_slot(i.a);
        if (global_only && !context::is_global(i.a.word_context())) return false;
        const Cell* v = peek_word_value(i.a);
        if (v && v->is(TYPE_OP)) return false;
        break;
      }
      default:
        break;
    }
  }
  return true;
}

// The form's checks seen to hold at this count of kind changes: skipped at their uses until it moves.
// A form whose checks keep failing here (a word that holds a new closure at each turn of a loop)
// stops being counted: its checks are then made at their uses, with no pass over the form first.
[[gnu::noinline]] void recount_kinds(FlatForm& f) {
  // None of the slots its checks read written since: they hold with no pass over the form.
  if (f.slots_known && kind_any_writes <= f.kinds) {
    bool moved = false;
    for (const uint16_t s : f.kind_slots) moved |= kind_slot_writes[s] > f.kinds;
    if (!moved) {
      f.kinds = global_kind_writes;
      f.recounts = 0;
      return;
    }
  }
  if (checks_hold(f, false)) {
    f.kinds = global_kind_writes;
    f.recounts = 0;
  } else if (++f.recounts == kFlatMisses) {
    f.counted = false;
    f.kinds = 0;
  }
}

// The body's flat code, or null when the walk runs it: decoded at its second run.
// `fn` null: a loop's body, run in the loop's frame (its results go to slot 0, where the walk's
// `return` does not end it; no word is a local).
[[gnu::noinline]] FlatForm* flat_decode(const Cell* fn, const Cell& body, FlatForm*& slot, const Cell* tail) {
  FlatForm* f = slot;
  const NodeId ctx = fn ? fn->fn_context() : 0;
  const bool same = f && f->body == body.node() && f->ctx == ctx && f->head == body.head_index() &&
                    f->tail == flat_tail_key(tail);
  if (!same || f->users) {
    if (f) {
      if (f->users)
        f->retired = true;
      else
        delete f;
    }
    f = slot = new FlatForm;
    f->body = body.node();
    f->ctx = ctx;
    f->head = body.head_index();
    f->tail = flat_tail_key(tail);
    f->seen = true;
    f->stamps.push_back({body.node(), series_buffer(body.node())->stamp});
    f->clock = series_clock;
    return nullptr;
  }
  f->stamps.clear();
  f->code.clear();
  f->seqs.clear();
  f->walk = true;
  FlatDecoder d{*f, ctx, fn ? static_cast<uint32_t>(stack::top() - stack::base()) : 0};
  d.exits = fn && !fn->has_flag(kFunctionPassesExits);
  d.sequence(body, fn ? 1 : 0, true);
  f->tail_code = false;
  if (d.ok && tail) {
    // `while`'s condition after the body, its value in slot 0 tested at its end. A condition that
    // does not decode is left to the loop's step, the body's code kept.
    const auto m = d.mark();
    d.emit(FO::while_open).a = *tail;
    const size_t s = f->seqs.size();
    d.sequence(*tail, 0, true);
    if (d.ok) f->seqs[s].in_body = false;  // the walk's `return` there is not the body's end
    d.emit(FO::while_test).a = body;
    f->tail_code = d.ok;
    if (!d.ok) d.back(m);
  }
  d.emit(FO::end);
  if (d.ok) {
    f->walk = false;
    // The decoder read each word's value as it checks it: they hold now.
    f->kind_slots.clear();
    f->slots_known = true;
    f->counted = checks_hold(*f, true, f);
    f->slots_known = f->slots_known && f->counted;
    f->kinds = f->counted ? global_kind_writes : 0;
  } else {
    f->code.clear();
    f->seqs.clear();
    f->stamps.resize(1);
    f->stamps[0] = {body.node(), series_buffer(body.node())->stamp};
  }
  f->clock = series_clock;
  f->seen = false;
  f->misses = 0;
  f->recounts = 0;
  return f->walk ? nullptr : f;
}

}  // namespace zem::interp
