// The one-pass roads of split and replace/all on text, and rejoin in one step: the same searches
// and appends as their Zem definitions, without an evaluator step per piece.
//
// No evaluation happens in split's and replace's roads, so no collection: the values made stay where
// they are until the result is handed back, and buffer addresses are re-read through their nodes
// after each write. Rejoin's reduce is the one evaluation: what it makes sits in the scratch block.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "datatypes/binary.h"
#include "datatypes/dispatch.h"
#include "datatypes/block.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/string_storage.h"
#include "datatypes/stack.h"
#include "datatypes/unset_none_logic.h"
#include "evaluator/natives.h"
#include "evaluator/parse_match.h"
#include "runtime/memory.h"

namespace zem::library {

// split-text series dlm: the pieces of the text between the delimiters, as parse finds them with
// `to dlm` (any character of a bitset, the character or the whole string; case folded), the rest
// after the last one, an empty piece when the text ends with a delimiter.
const Cell* split_text(Cell* args, uint32_t) {
  static Cell result;
  Cell input = args[0];
  const Cell dlm = args[1];
  const uint32_t tail = parse::input_tail(input);
  uint32_t pos = std::min(input.head_index(), tail);
  // The pieces gather here and go into a block made at their count
  struct Run {
    Cell input;
    std::vector<Cell> pieces;
    uint32_t pos;
  } run{input, {}, pos};
  run.input.set_head_index(pos);
  parse::search_each(run.input, dlm, COMP_EQUAL, [](void* with, parse::Found found) {
    Run& r = *static_cast<Run*>(with);
    r.pieces.push_back(series::copy_range(r.input, r.pos, found.at - r.pos));
    r.pos = found.at + found.length;
  }, &run);
  run.pieces.push_back(series::copy_range(input, run.pos, tail - run.pos));
  Cell pieces = block::make(static_cast<uint32_t>(run.pieces.size()));
  block::append_cells(pieces, run.pieces.data(), static_cast<uint32_t>(run.pieces.size()));
  result = pieces;
  return &result;
}

// replace-text out series pattern value size case: appends to `out` the series from its position
// with every match of `find` (`find/case` when `case` is set) changed, `size` units long, into what
// appending the value gives. Answers true, or none for a series or value it leaves to the Zem loop.
const Cell* replace_text(Cell* args, uint32_t) {
  Cell out = args[0];
  Cell series = args[1];
  const Cell pattern = args[2];
  const Cell value = args[3];
  const int64_t size = args[4].int_value();
  const TypeId t = series.type();
  const bool binary = t == TYPE_BINARY;
  if (!(binary || t == TYPE_STRING || t == TYPE_FILE || t == TYPE_URL || t == TYPE_TAG ||
        t == TYPE_EMAIL) ||
      out.type() != t || size < 1)
    return &shared_cells.none;
  // Appending to text takes any value; bytes are taken only from values that always give them, so
  // an error is raised by the loop's own append, as the loop raises it.
  if (binary && !(value.is(TYPE_BINARY) || value.is(TYPE_CHAR) || str::is_text_type(value.type())))
    return &shared_cells.none;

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
  strings::find_each(series, pattern, is_true(args[5]), [&](uint32_t at) {
    // The common case, once the piece is made: text and piece in units of out's width, both copied
    // after one growth.
    if (piece.header != 0 && at >= pos && !binary && series.node() != out.node()) {
      const SeriesBuffer* from = series_buffer(series.node());
      const SeriesBuffer* made = series_buffer(piece.node());
      const uint32_t unit = from->unit();
      if (made->unit() == unit && series_buffer(out.node())->unit() == unit) {
        const uint64_t gap = uint64_t(at - pos) * unit, bytes = made->used();
        SeriesBuffer* b = str::grow_bytes(out.node(), gap + bytes);
        uint8_t* tail = b->edit_tail();
        std::memcpy(tail, series_buffer(series.node())->head_ptr() + uint64_t(pos) * unit, gap);
        std::memcpy(tail + gap, series_buffer(piece.node())->head_ptr(), bytes);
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
  return &shared_cells.true_value;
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
  Cell out = str::is_text_type(first.type())
                 ? series::copy_range(first, first.head_index(), str::count_from_head(first))
                 : actions::form_value(first);
  // Each value formed at the tail, as appending the rest block forms them.
  const NodeId node = out.node();
  for (uint32_t i = 0, n = block::length(rest); i < n; i++) {
    const Cell v = block::head_of(rest)[i];
    if (block::form_simple(node, 0, v, false) < 0) strings::form_onto(node, v);
  }
  out.set_head_index(0);
  return out;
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
