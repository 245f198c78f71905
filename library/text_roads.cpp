// The one-pass roads of split, replace and pad on text, and rejoin in one step: the same
// searches, changes and appends as their Zem definitions, without an evaluator step per piece.
//
// No evaluation happens in split's, replace's and pad's roads, so no collection: the values made
// stay where they are until the result is handed back, and buffer addresses are re-read through
// their nodes after each write. Rejoin's reduce is the one evaluation: what it makes sits in the
// scratch block.
//
// replace and split are natives: a Zem function's call (its frame of arguments, refinements and
// locals) cost more than the replacing itself, and as much as splitting short text. Each takes its
// road where the road answers and calls its Zem definition, kept from the library, for the rest.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "datatypes/binary.h"
#include "datatypes/char.h"
#include "datatypes/dispatch.h"
#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/native.h"
#include "datatypes/symbol.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/string_storage.h"
#include "datatypes/stack.h"
#include "datatypes/unset_none_logic.h"
#include "evaluator/natives.h"
#include "evaluator/parse_match.h"
#include "runtime/collector.h"
#include "runtime/memory.h"
#include "runtime/ownership.h"
#include "runtime/series_run.h"

namespace zem::library {

namespace {

// Where split_text's pieces begin and end in the input, the first few without a heap block: the
// bounds are found first, then the block made at their count and the pieces copied into it.
struct SplitBounds {
  static constexpr uint32_t kFew = 16;
  explicit SplitBounds(uint32_t from) : pos(from) {}
  uint32_t pos;  // where the piece being scanned begins
  uint32_t count = 0;
  uint32_t few[2 * kFew];
  std::vector<uint32_t> many;
  void add(uint32_t end) {
    if (count < std::size(few) / 2) [[likely]] {
      few[2 * count] = pos;
      few[2 * count + 1] = end;
      count++;
      return;
    }
    add_past_few(end);
  }
  [[gnu::noinline]] void add_past_few(uint32_t end) {
    if (many.empty()) many.assign(few, few + 2 * count);
    many.push_back(pos);
    many.push_back(end);
    count++;
  }
  const uint32_t* bounds() const { return count <= std::size(few) / 2 ? few : many.data(); }
};

}  // namespace

// split-text series dlm: the pieces of the text between the delimiters, as parse finds them with
// `to dlm` (any character of a bitset, the character or the whole string; case folded), the rest
// after the last one, an empty piece when the text ends with a delimiter. None for an empty
// delimiter, which the Zem definition refuses.
const Cell* split_text(Cell* args, uint32_t) {
  static Cell result;
  const Cell input = args[0];
  const Cell dlm = args[1];
  // An ASCII delimiter other than a letter matches its one byte alone in 1-byte text: found with
  // no scan set up
  uint32_t c = UINT32_MAX;
  if (dlm.is(TYPE_CHAR)) {
    c = dlm.char_value();
  } else if (str::is_text_type(dlm.type())) {
    const uint32_t n = str::count_from_head(dlm);
    if (n == 0) return &shared_cells.none;
    if (n == 1) c = str::code_point_at(dlm, 0);
  }
  const uint32_t tail = parse::input_tail(input);
  SplitBounds cut(std::min(input.head_index(), tail));
  const SeriesBuffer* in = series_buffer(input.node());
  if (c < 0x80 && !((c | 0x20) >= 'a' && (c | 0x20) <= 'z') && in->unit() == 1) {
    const uint8_t* base = in->head_ptr();
    // Short text read eight bytes a step (a call of memchr per piece costs more than that), the
    // last word read whole where the buffer holds eight bytes from there, its bytes past the tail
    // left out
    if (tail - cut.pos < 64) {
      const uint64_t pattern = str::kByteOnes * c;
      const bool whole_last = size_t{in->head} + tail + 8 <= in->capacity;
      for (uint32_t at = cut.pos; at < tail; at += 8) {
        const uint32_t left = tail - at;
        if (left < 8 && !whole_last) {
          for (; at < tail; at++)
            if (base[at] == c) {
              cut.add(at);
              cut.pos = at + 1;
            }
          break;
        }
        uint64_t w;
        std::memcpy(&w, base + at, 8);
        uint64_t hits = str::zero_bytes(w ^ pattern);
        if (left < 8) hits &= ~uint64_t{0} >> (8 * (8 - left));
        for (; hits; hits &= hits - 1) {
          const uint32_t hit = at + (static_cast<uint32_t>(std::countr_zero(hits)) >> 3);
          cut.add(hit);
          cut.pos = hit + 1;
        }
      }
    } else {
      while (cut.pos < tail) {
        const void* hit = std::memchr(base + cut.pos, static_cast<int>(c), tail - cut.pos);
        if (!hit) break;
        const uint32_t at = static_cast<uint32_t>(static_cast<const uint8_t*>(hit) - base);
        cut.add(at);
        cut.pos = at + 1;
      }
    }
  } else {
    Cell from = input;
    from.set_head_index(cut.pos);
    parse::search_each(from, dlm, COMP_EQUAL, [](void* with, parse::Found found) {
      SplitBounds& b = *static_cast<SplitBounds*>(with);
      b.add(found.at);
      b.pos = found.at + found.length;
    }, &cut);
  }
  cut.add(tail);
  // The block filled in place: each piece made at its size and written to its cell (as copy_range
  // makes it), with no growth check per append; a few pieces made in one pass
  const Cell pieces = block::make(cut.count);
  const uint32_t* bounds = cut.bounds();
  const NodeId from = input.node();
  const uint32_t unit = series_buffer(from)->unit();
  const uint32_t flags = series_buffer(from)->flags & ~(kSeriesPlacementBits | kSeriesOwned | kSeriesLive);
  NodeId made[SplitBounds::kFew];
  // No collection runs while the pieces are made: the buffers stay where they are
  const uint8_t* source = series_buffer(from)->head_ptr();
  const uint8_t* source_end = series_buffer(from)->end_ptr();
  const bool run = cut.count <= SplitBounds::kFew &&
                   alloc::make_series_run(bounds, cut.count, unit, flags, source, source_end, made);
  Cell* cells = series_buffer(pieces.node())->edit_cells();
  Cell piece{};
  piece.set_header(input.type());
  piece.set_new_line(input.new_line());
  for (uint32_t i = 0; i < cut.count; i++) {
    if (run) {
      piece.set_series(0, made[i]);
      cells[i] = piece;
      continue;
    }
    const uint32_t bytes = (bounds[2 * i + 1] - bounds[2 * i]) * unit;
    const NodeId node = alloc::make_series(std::max<uint32_t>(bytes / unit, 1), unit);
    SeriesBuffer* nb = series_buffer(node);
    nb->flags |= flags;
    std::memcpy(nb->edit_head(), source + size_t{bounds[2 * i]} * unit, bytes);
    nb->tail = nb->head + bytes;
    piece.set_series(0, node);
    cells[i] = piece;
  }
  series_buffer(pieces.node())->tail += cut.count * uint32_t{sizeof(Cell)};
  result = pieces;
  return &result;
}

namespace {

// The values the Zem definitions call rather than take as they are.
bool road_callable(TypeId t) {
  return t == TYPE_NATIVE || t == TYPE_ACTION || t == TYPE_FUNCTION || t == TYPE_ROUTINE || t == TYPE_OP;
}

// The text kinds replace's roads take (a ref! is left to the Zem definition).
bool replace_text_kind(TypeId t) {
  return t == TYPE_STRING || t == TYPE_FILE || t == TYPE_URL || t == TYPE_TAG || t == TYPE_EMAIL;
}

// Appends to `out` the series from its position with every match of `find` (`find/case` when
// `exact`) changed, `size` units long, into what appending the value gives. False for a series or
// value it leaves to the Zem loop.
bool replace_all_into(Cell out, Cell series, const Cell& pattern, const Cell& value, int64_t size,
                      bool exact) {
  const TypeId t = series.type();
  const bool binary = t == TYPE_BINARY;
  if (!(binary || replace_text_kind(t)) || out.type() != t || size < 1) return false;
  // Appending to text takes any value; bytes are taken only from values that always give them, so
  // an error is raised by the loop's own append, as the loop raises it.
  if (binary && !(value.is(TYPE_BINARY) || value.is(TYPE_CHAR) || str::is_text_type(value.type())))
    return false;

  // Appends units [from, to) of `source`'s buffer to out as bytes when both hold units of one
  // width (and they are not one buffer); false when the general append must do it.
  auto append_units = [&](NodeId source, uint32_t from, uint32_t to) {
    NodeId target = out.node();
    uint32_t unit = series_buffer(source)->unit();
    if (source == target || series_buffer(target)->unit() != unit) return false;
    uint64_t bytes = uint64_t(to - from) * unit;
    SeriesBuffer* b = str::grow_bytes(target, bytes);
    std::memcpy(b->edit_tail(), series_buffer(source)->head_ptr() + uint64_t(from) * unit, bytes);
    b->tail += static_cast<uint32_t>(bytes);
    return true;
  };
  // Appends units [from, to) of the series' buffer to out.
  auto append_range = [&](uint32_t from, uint32_t to) {
    if (to <= from) return;
    if (!binary && append_units(series.node(), from, to)) return;
    if (binary) {
      binary::append_bytes(out, series_buffer(series.node())->head_ptr() + from, to - from);
    } else {
      Cell part = series;
      part.set_head_index(from);
      str::concatenate(out, part, static_cast<int32_t>(to - from), 0, true, str::ConcatMode::append);
    }
  };
  // What each match becomes: the value appended once to an empty series of out's kind, then copied.
  Cell piece{};
  auto append_piece = [&]() {
    if (piece.header == 0) {
      piece = series::copy_range(out, 0, 0);
      if (binary)
        binary::append_value(piece, value, -1, false, 1, true);
      else
        strings::append_text(piece, value, -1, 1);
    }
    if (binary) {
      SeriesBuffer* b = series_buffer(piece.node());
      binary::append_bytes(out, b->head_ptr(), b->length());
    } else if (!append_units(piece.node(), 0, series_buffer(piece.node())->length())) {
      str::concatenate(out, piece, -1, 0, true, str::ConcatMode::append);
    }
  };

  const uint32_t tail_units = series::units_in_buffer(series.node());
  uint32_t pos = std::min(series.head_index(), tail_units);
  // Room for as much as the text holds, in one piece: a large result then takes the block an
  // earlier result left rather than growing through fresh pages.
  str::grow_bytes(out.node(), uint64_t(tail_units - pos) * series_buffer(series.node())->unit());
  // Plain text appends as its units from its head: read where it lies, with no piece made
  const bool direct = !binary && str::is_text_type(value.type()) && !value.is(TYPE_TAG);
  strings::find_each(series, pattern, exact, [&](uint32_t at) {
    // The common case: text and piece in units of out's width, both copied after one growth.
    if ((direct || piece.header != 0) && at >= pos && !binary && series.node() != out.node()) {
      const SeriesBuffer* from = series_buffer(series.node());
      const NodeId made_node = direct ? value.node() : piece.node();
      const SeriesBuffer* made = series_buffer(made_node);
      const uint32_t made_from = direct ? std::min(value.head_index(), made->length()) : 0;
      const uint32_t unit = from->unit();
      if (made->unit() == unit && series_buffer(out.node())->unit() == unit) {
        const uint64_t gap = uint64_t(at - pos) * unit, bytes = uint64_t(made->length() - made_from) * unit;
        SeriesBuffer* b = str::grow_bytes(out.node(), gap + bytes);
        uint8_t* tail = b->edit_tail();
        std::memcpy(tail, series_buffer(series.node())->head_ptr() + uint64_t(pos) * unit, gap);
        std::memcpy(tail + gap, series_buffer(made_node)->head_ptr() + uint64_t(made_from) * unit, bytes);
        b->tail += static_cast<uint32_t>(gap + bytes);
        pos = static_cast<uint32_t>(std::min<int64_t>(int64_t(at) + size, tail_units));
        return pos;
      }
    }
    append_range(pos, at);
    append_piece();
    pos = static_cast<uint32_t>(std::min<int64_t>(int64_t(at) + size, tail_units));
    return pos;
  });
  append_range(pos, tail_units);
  return true;
}

// The bytes `value` gives when appended to 1-byte text that keeps its unit: 1-byte text (not a
// tag, which gains its brackets, nor a ref!) from its position, or an ASCII char. False for the rest.
[[gnu::always_inline]] inline bool replace_value_bytes(const Cell& value, const uint8_t*& bytes, uint32_t& n,
                                                      uint8_t& one) {
  const TypeId t = value.type();
  if (t == TYPE_CHAR) {
    if (value.char_value() >= 0x80) return false;
    one = static_cast<uint8_t>(value.char_value());
    bytes = &one;
    n = 1;
    return true;
  }
  if (!str::is_text_type(t) || t == TYPE_TAG || t == TYPE_REF) return false;
  const SeriesBuffer* b = series_buffer(value.node());
  if (b->unit() != 1) return false;
  const uint32_t head = std::min(value.head_index(), b->length());
  bytes = b->head_ptr() + head;
  n = b->length() - head;
  return true;
}

// Replace (every match with `all`) in 1-byte text by a 1-byte pattern and value, none of them
// sharing the series' buffer: the text changed where it lies, a match overwritten when the value is
// as long, else the rest moved once (one match) or the text from the first match rebuilt once
// (all). False, with nothing changed, when it is not that case.
bool replace_bytes(const Cell& series, const Cell& pattern, const Cell& value, bool all, bool exact) {
  const NodeId node = series.node();
  SeriesBuffer* b = series_buffer(node);
  const SeriesBuffer* pb = series_buffer(pattern.node());
  if (b->unit() != 1 || pb->unit() != 1 || pattern.node() == node) return false;
  const uint8_t* vb;
  uint32_t k;
  uint8_t one;
  if (!replace_value_bytes(value, vb, k, one) || (!value.is(TYPE_CHAR) && value.node() == node))
    return false;
  const uint32_t len = b->length();
  const uint32_t head = series.head_index();
  if (head >= len) return true;
  const uint8_t* pat = pb->head_ptr() + std::min(pattern.head_index(), pb->length());
  const uint32_t m = str::count_from_head(pattern);
  int64_t at = strings::find_bytes(b->head_ptr(), head, len, pat, m, exact);
  if (at < 0) return true;
  if (k == m) {
    uint8_t* p = b->edit_head();
    // Every match of one byte for one in short text, the byte matching only itself (as find_bytes
    // takes it): changed in one pass, where a longer text is searched by memchr
    if (all && m == 1 && len - at < 64 && (exact || (pat[0] < 0x80 && uint32_t((pat[0] | 0x20) - 'a') >= 26u))) {
      const uint8_t from = pat[0], to = *vb;
      // Eight bytes a step, each match's byte flipped into the value's; the last word read and
      // written whole where the buffer holds eight bytes from there (the bytes past the text
      // written back as they were). Under a word to go, the byte loop alone costs less.
      uint32_t i = static_cast<uint32_t>(at);
      if (len - i >= 8) {
        const uint64_t pattern = str::kByteOnes * from;
        const bool whole_last = size_t{b->head} + len + 8 <= b->capacity;
        for (; i < len && (len - i >= 8 || whole_last); i += 8) {
          uint64_t w;
          std::memcpy(&w, p + i, 8);
          uint64_t hits = str::zero_bytes(w ^ pattern);
          if (len - i < 8) hits &= ~uint64_t{0} >> (8 * (8 - (len - i)));
          if (!hits) continue;
          w ^= (hits >> 7) * uint8_t(from ^ to);
          std::memcpy(p + i, &w, 8);
        }
      }
      for (; i < len; i++)
        if (p[i] == from) p[i] = to;
      return true;
    }
    do {
      if (k == 1)
        p[at] = *vb;  // the common one-character change, without a call
      else
        std::memcpy(p + at, vb, k);
      at = all ? strings::find_bytes(p, static_cast<uint32_t>(at) + m, len, pat, m, exact) : -1;
    } while (at >= 0);
    return true;
  }
  if (!all) {
    // One match: the rest of the text moves by the difference
    if (k > m) {
      b = str::grow_bytes(node, k - m);
      replace_value_bytes(value, vb, k, one);  // the value's buffer is read again after the growth
    }
    uint8_t* p = b->edit_head();
    std::memmove(p + at + k, p + at + m, len - at - m);
    std::memcpy(p + at, vb, k);
    b->set_length(len - m + k);
    return true;
  }
  // Every match: the text from the first match rebuilt aside, then written back over it. Past a
  // megabyte the general road's new series is cheaper than growing the aside into fresh pages.
  if (len - at > (1u << 20)) return false;
  static std::vector<uint8_t> rebuilt;
  rebuilt.clear();
  const uint8_t* p = b->head_ptr();
  const uint32_t first = static_cast<uint32_t>(at);
  uint32_t pos = first;
  do {
    rebuilt.insert(rebuilt.end(), p + pos, p + at);
    rebuilt.insert(rebuilt.end(), vb, vb + k);
    pos = static_cast<uint32_t>(at) + m;
    at = strings::find_bytes(p, pos, len, pat, m, exact);
  } while (at >= 0);
  rebuilt.insert(rebuilt.end(), p + pos, p + len);
  // Past what a series holds: the general road raises as the append raises
  if (first + rebuilt.size() > uint64_t(kMaxSeriesBytes)) return false;
  const uint32_t new_len = first + static_cast<uint32_t>(rebuilt.size());
  if (new_len > len) b = str::grow_bytes(node, new_len - len);
  std::memcpy(b->edit_head() + first, rebuilt.data(), rebuilt.size());
  b->set_length(new_len);
  if (rebuilt.capacity() > (1u << 20)) std::vector<uint8_t>().swap(rebuilt);
  return true;
}

}  // namespace

// replace-text out series pattern value size case: replace_all_into's answer, true or none.
const Cell* replace_text(Cell* args, uint32_t) {
  return replace_all_into(args[0], args[1], args[2], args[3], args[4].int_value(), is_true(args[5]))
             ? &shared_cells.true_value
             : &shared_cells.none;
}

// replace-road series pattern value all deep case: replace in text no object owns, with a pattern
// that is no parse rule: its Zem definition's find and change (or, with /all, its one-pass
// rebuild) in one step, answering the series. None for the rest, which the Zem definition takes:
// rules, lists, binary, vector, ref! and owned text.
const Cell* replace_road(Cell* args, uint32_t) {
  static Cell result;
  const Cell series = args[0], pattern = args[1], value = args[2];
  const TypeId t = pattern.type();
  if (!replace_text_kind(series.type()) || t == TYPE_BLOCK || t == TYPE_BITSET ||
      road_callable(t) || road_callable(value.type()) || ownership::is_owned(series))
    return &shared_cells.none;
  // /deep reaches into lists only: text holds none
  const Cell text = str::is_text_type(t) && t != TYPE_TAG ? pattern : actions::form_value(pattern);
  const uint32_t size = str::count_from_head(text);
  const bool exact = is_true(args[5]);
  result = series;
  if (size == 0 || replace_bytes(series, text, value, is_true(args[3]), exact)) return &result;
  if (is_true(args[3])) {
    const Cell out = series::copy_range(series, 0, 0);
    if (!replace_all_into(out, series, text, value, size, exact)) return &shared_cells.none;
    // append clear series out, as text: a tag appended to a tag would be formed, brackets and all
    SeriesBuffer* b = series_buffer(series.node());
    if (series.head_index() < b->length()) b->set_length(series.head_index());
    Cell units = out;
    units.set_type(TYPE_STRING);
    strings::append_text(series, units, -1, 1);
    return &result;
  }
  strings::FindOptions options;
  options.exact = exact;
  const Cell found = strings::find(series, text, options);
  if (!found.is(TYPE_NONE)) strings::change(found, value, static_cast<int32_t>(size), 1);
  return &result;
}

namespace {

// The Zem definitions of replace and split, which their natives call for what their roads leave
// (replace: rules, lists, binary, vector, ref! and owned text; split: an empty delimiter). Set at
// the end of start-up, when each native takes its word.
Cell replace_definition{};
Cell split_definition{};

void mark_text_definitions(void*) {
  gc::mark_value(replace_definition);
  gc::mark_value(split_definition);
}

// Native `index` in the global word `name` in place of the Zem function it holds, kept in `kept`.
void native_before(std::string_view name, uint32_t index, Cell& kept) {
  const NodeId g = context::global();
  const int32_t at = context::find_symbol_index(g, symbol::intern(name), true);
  if (at < 0 || !context::values(g)[at].is(TYPE_FUNCTION)) return;
  kept = context::values(g)[at];
  const NodeId spec = natives::spec_block(index);
  const NodeId ctx = context::make_from_spec(block::value_of(spec), true, false, CONTEXT_FUNCTION);
  context::values(g)[at] = native::make_value(TYPE_NATIVE, index - 1, spec, ctx);
}

}  // namespace

void keep_text_definitions() {
  static bool rooted = false;
  if (!rooted) gc::add_root(mark_text_definitions);
  rooted = true;
  native_before("replace", NATIVE_replace, replace_definition);
  native_before("split", NATIVE_split, split_definition);
}

}  // namespace zem::library

namespace zem {

// replace series pattern value /all /deep /case: the road above where it answers, the Zem
// definition for the rest, with the same arguments.
uint32_t native_replace(int32_t check, const int32_t* r) {
  if (check) natives::check_args(NATIVE_replace, r);
  Cell args[6] = {*stack::arg(0), *stack::arg(1), *stack::arg(2), make_logic(r[REPLACE_ALL] >= 0),
                  make_logic(r[REPLACE_DEEP] >= 0), make_logic(r[REPLACE_CASE] >= 0)};
  const Cell* done = library::replace_road(args, 6);
  if (!done->is(TYPE_NONE)) {
    stack::set_single_result(*done);
    return EXIT_NONE;
  }
  const Cell& fn = library::replace_definition;
  if (!fn.is(TYPE_FUNCTION)) natives::fire_not_done(NATIVE_replace);
  return natives::call_function(fn, make_word_cell(symbol::intern("replace"), context::global()),
                                {args[0], args[1], args[2], args[3], args[4], args[5]});
}

// split series dlm: the pieces split_text makes, the Zem definition for an empty delimiter (its
// error).
uint32_t native_split(int32_t check, const int32_t* r) {
  if (check) natives::check_args(NATIVE_split, r);
  Cell args[2] = {*stack::arg(0), *stack::arg(1)};
  const Cell* pieces = library::split_text(args, 2);
  if (!pieces->is(TYPE_NONE)) {
    stack::set_single_result(*pieces);
    return EXIT_NONE;
  }
  const Cell& fn = library::split_definition;
  if (!fn.is(TYPE_FUNCTION)) natives::fire_not_done(NATIVE_split);
  return natives::call_function(fn, make_word_cell(symbol::intern("split"), context::global()), {args[0], args[1]});
}

}  // namespace zem

namespace zem::library {

// pad-road str n left with c: pad's insert of the filling characters in one step, answering the
// text at its head; none for a function, a string! an object owns, and a count past the integers.
const Cell* pad_road(Cell* args, uint32_t) {
  static Cell result;
  Cell s = args[0];
  if (road_callable(s.type())) return &shared_cells.none;
  if (!s.is(TYPE_STRING))
    s = actions::form_value(s);
  else if (ownership::is_owned(s))
    return &shared_cells.none;
  const int64_t count = int64_t{args[1].int_value()} - str::count_from_head(s);
  if (count < INT32_MIN) return &shared_cells.none;
  Cell at = s;
  if (!is_true(args[2])) at.set_head_index(series::units_in_buffer(s.node()));
  const Cell fill = is_true(args[3]) ? args[4] : make_char(' ');
  strings::insert(at, fill, -1, static_cast<int32_t>(count));
  s.set_head_index(0);
  result = s;
  return &result;
}

namespace {

// rejoin's join of the values reduced into `block` (a new empty block when there are none).
Cell rejoin_values(const Cell& block) {
  if (block::length(block) == 0) return block::make(0);
  const Cell first = block::head_of(block)[0];
  Cell rest = block;
  rest.set_head_index(block.head_index() + 1);
  if (natives::is_series(first.type()) && !str::is_text_type(first.type())) {
    Cell copy = natives::run_action(ActionIndex::copy, {first}, {});
    return natives::run_action(ActionIndex::append, {copy, rest}, {});
  }
  return natives::rejoin_text(block::head_of(block), block::length(block), &block);
}

}  // namespace

// rejoin-road block: rejoin whole, as
// `append either series? first block [copy first block][form first block] next block` of the block
// reduced, a new empty block when it is empty. The values are reduced at the tail of the scratch
// block (after those of any print or rejoin running further out) and cut back after the join.
const Cell* rejoin_road(Cell* args, uint32_t) {
  static Cell result;
  Cell scratch = natives::print_scratch();
  const uint32_t start = natives::series_tail(scratch);
  scratch.set_head_index(start);
  try {
    if (uint32_t st = natives::reduce_onto(args[0], scratch.node())) stack::raise_status(st);
    result = rejoin_values(scratch);
  } catch (const Unwind&) {
    block::truncate_at(scratch.node(), start);
    throw;
  }
  block::truncate_at(scratch.node(), start);
  return &result;
}

}  // namespace zem::library
