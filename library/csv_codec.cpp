// The fast roads of load-csv and to-csv for plain tables: rows of text fields with one delimiter
// character. They give exactly what csv-ctx's grammar and encoders give; anything else (an error,
// misaligned rows, other refinements, fields that are not text or integers) is left to csv-ctx.
//
// No evaluation happens here, so no collection: buffers stay where they are and the values made
// are safe until the result is handed back.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <cstdint>
#include <string>

#include "datatypes/block.h"
#include "datatypes/string_storage.h"
#include "datatypes/unset_none_logic.h"
#include "runtime/memory.h"
#include "runtime/unicode.h"

namespace zem::library {

namespace {

struct Text {
  const Cell* source;
  const uint8_t* data;
  uint32_t unit, pos, end;
  uint32_t at(uint32_t i) const { return str::get_char(data + static_cast<size_t>(i) * unit, unit); }
};

}  // namespace

// csv-decode text delimiter quote other: unless `other` (refinements or settings beyond plain rows),
// the rows of the text, or none to leave it to the grammar.
const Cell* csv_decode(Cell* args, uint32_t) {
  static Cell result;
  const Cell text = args[0];
  if (is_true(args[3]) || !args[1].is(TYPE_CHAR) || !args[2].is(TYPE_CHAR)) return &shared_cells.none;
  const uint32_t delim = args[1].char_value(), quote = args[2].char_value();
  if (delim == quote || delim == '\n' || delim == '\r') return &shared_cells.none;
  SeriesBuffer* b = series_buffer(text.node());
  Text t{&text, b->head_ptr(), b->unit(), 0, b->length()};
  t.pos = std::min(text.head_index(), t.end);

  Cell rows = block::make(t.end / 80 + 1);
  Cell row = block::make(8);
  uint32_t longest = 0;
  auto end_row = [&]() {
    uint32_t n = block::length(row);
    if (longest == 0) longest = n;
    if (n != longest) return false;  // the grammar gives the error value
    block::append_cell(rows, row);
    row = block::make(n);
    return true;
  };
  while (t.pos < t.end) {
    // one field
    Cell field;
    uint32_t c = t.at(t.pos);
    if (c == quote) {
      field = str::make_string(16);
      uint32_t p = t.pos + 1;
      for (;;) {
        if (p >= t.end) return &shared_cells.none;  // unterminated
        uint32_t d = t.at(p);
        if (d == quote) {
          if (p + 1 < t.end && t.at(p + 1) == quote) {
            str::append_code_point(field.node(), quote);
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        str::append_code_point(field.node(), d);
        ++p;
      }
      t.pos = p;
      if (t.pos < t.end) {
        uint32_t d = t.at(t.pos);
        if (d != delim && d != '\n' && d != '\r') return &shared_cells.none;
      }
    } else {
      uint32_t start = t.pos;
      while (t.pos < t.end) {
        uint32_t d = t.at(t.pos);
        if (d == delim || d == '\n' || d == '\r') break;
        ++t.pos;
      }
      field = str::make_string(t.pos - start);
      Cell piece = text;
      piece.set_head_index(start);
      str::concatenate(field, piece, static_cast<int32_t>(t.pos - start), 0, false, str::ConcatMode::append);
    }
    block::append_cell(row, field);
    if (t.pos >= t.end) {
      if (!end_row()) return &shared_cells.none;
      break;
    }
    uint32_t d = t.at(t.pos++);
    if (d == delim) {
      if (t.pos >= t.end) {  // a delimiter at the very end: one more empty field
        block::append_cell(row, str::make_string(0));
        if (!end_row()) return &shared_cells.none;
      }
      continue;
    }
    if (d == '\r' && t.pos < t.end && t.at(t.pos) == '\n') ++t.pos;
    if (!end_row()) return &shared_cells.none;
  }
  result = rows;
  return &result;
}

namespace {

// A field's characters: a string's storage from its head, or an integer's digits.
struct Field {
  const uint8_t* data;
  uint32_t unit, length;
  char digits[12];

  // False when the value is neither a string nor an integer.
  bool read(const Cell& f) {
    if (f.is(TYPE_STRING)) {
      const SeriesBuffer* b = series_buffer(f.node());
      unit = b->unit();
      length = str::count_from_head(f);
      data = b->head_ptr() + static_cast<size_t>(f.head_index()) * unit;
      return true;
    }
    if (!f.is(TYPE_INTEGER)) return false;
    unit = 1;
    length = static_cast<uint32_t>(std::to_chars(digits, digits + sizeof digits, f.int_value()).ptr - digits);
    data = reinterpret_cast<const uint8_t*>(digits);
    return true;
  }
  uint32_t at(uint32_t i) const { return unit == 1 ? data[i] : str::get_char(data + size_t{i} * unit, unit); }
};

}  // namespace

// csv-encode data delimiter quote: the CSV text of a block of equally long blocks of strings and
// integers, or none to leave it to csv-ctx's encoders. A field is quoted when it holds a space, a
// line end, the quote character or the delimiter; its quote characters are doubled.
// A first pass checks and measures every field, so that the text is made once, at its final
// length and in the narrowest unit its characters need.
const Cell* csv_encode(Cell* args, uint32_t) {
  static Cell result;
  const Cell data = args[0];
  if (!data.is(TYPE_BLOCK) || !args[1].is(TYPE_CHAR) || !args[2].is(TYPE_CHAR)) return &shared_cells.none;
  const uint32_t delim = args[1].char_value(), quote = args[2].char_value();
  uint32_t n = block::length(data);
  if (n == 0) return &shared_cells.none;
  const Cell first = *block::cell_at_index(data, data.head_index());
  if (!first.is(TYPE_BLOCK)) return &shared_cells.none;
  const uint32_t width = block::length(first);
  if (width == 0) return &shared_cells.none;
  auto cell = [](const Cell& b, uint32_t i) { return *block::cell_at_index(b, b.head_index() + i); };
  uint64_t total = 0;
  uint32_t widest = width > 1 ? delim : '\n';
  Field field;
  for (uint32_t r = 0; r < n; ++r) {
    const Cell rec = cell(data, r);
    if (!rec.is(TYPE_BLOCK) || block::length(rec) != width) return &shared_cells.none;
    for (uint32_t i = 0; i < width; ++i) {
      if (!field.read(cell(rec, i))) return &shared_cells.none;
      uint64_t quotes = 0;
      bool quoted = false;
      for (uint32_t k = 0; k < field.length; ++k) {
        const uint32_t c = field.at(k);
        widest = std::max(widest, c);
        if (c == quote) {
          quotes++;
          quoted = true;
        } else if (c == ' ' || c == '\n' || c == '\r' || c == delim) {
          quoted = true;
        }
      }
      if (quoted) widest = std::max(widest, quote);
      total += field.length + quotes + (quoted ? 2 : 0) + 1;
    }
  }
  if (total > UINT32_MAX / 4) return &shared_cells.none;
  const uint32_t unit = static_cast<uint32_t>(unicode::unit_for(widest));
  Cell out{};
  str::init_with_unit(out, static_cast<uint32_t>(total), unit);
  SeriesBuffer* b = series_buffer(out.node());
  if (b->room() < total * unit) b = str::reserve_bytes(out.node(), total * unit);
  uint8_t* const start = b->edit_head();
  uint8_t* p = start;
  auto put = [&](uint32_t c) {
    if (unit == 1) {
      *p++ = static_cast<uint8_t>(c);
    } else {
      str::put_char(p, unit, c);
      p += unit;
    }
  };
  for (uint32_t r = 0; r < n; ++r) {
    const Cell rec = cell(data, r);
    for (uint32_t i = 0; i < width; ++i) {
      field.read(cell(rec, i));
      bool quoted = false;
      for (uint32_t k = 0; k < field.length && !quoted; ++k) {
        const uint32_t c = field.at(k);
        quoted = c == quote || c == ' ' || c == '\n' || c == '\r' || c == delim;
      }
      if (quoted) put(quote);
      if (!quoted && unit == 1 && field.unit == 1) {
        std::memcpy(p, field.data, field.length);
        p += field.length;
      } else {
        for (uint32_t k = 0; k < field.length; ++k) {
          const uint32_t c = field.at(k);
          if (c == quote) put(c);
          put(c);
        }
      }
      if (quoted) put(quote);
      put(i + 1 < width ? delim : '\n');
    }
  }
  b->set_length(static_cast<uint32_t>((p - start) / unit));
  result = out;
  return &result;
}

}  // namespace zem::library
