// Twin of library/json.zem's load-json, its fast road: one pass over the text that builds the same
// values the grammar of json-loader-ctx builds (maps put with case, word keys where `to word!`
// takes the text, numbers through the lexer, escapes as json-loader-ctx/unescape rewrites them).
// Anything it does not finish (bad JSON, a broken surrogate pair, deep nesting) is left to the
// grammar, which reports it as load-json always has.
//
// No evaluation happens here, so no collection: the input's buffer stays where it is and the
// values made are safe until the result is handed back (rooted from then on by the caller).
#include <algorithm>
#include <charconv>
#include <cstring>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/integer.h"
#include "datatypes/map.h"
#include "datatypes/string_storage.h"
#include "datatypes/unset_none_logic.h"
#include "datatypes/word.h"
#include "datatypes/float.h"
#include "datatypes/percent.h"
#include "datatypes/symbol.h"
#include "datatypes/dispatch.h"
#include "evaluator/lexer_loaders.h"
#include "runtime/memory.h"
#include "runtime/unicode.h"

namespace zem::library {

namespace {

// Below the depth at which the grammar's parse stack gives out, so that the two agree.
constexpr uint32_t kMaxDepth = 400;

struct Reader {
  const Cell* source;  // the input string
  const uint8_t* data;
  uint32_t unit;
  uint32_t pos, end;
  uint32_t depth = 0;
  std::string scratch{};
  // Keys by name: the word `to word!` makes of it, or none where the key stays a string.
  std::unordered_map<std::string, Cell> keys{};
  // The values of the arrays and the keys and values of the objects being read, innermost last:
  // each is made once at its final size.
  std::vector<Cell> pending{};

  uint32_t at(uint32_t i) const { return str::get_char(data + static_cast<size_t>(i) * unit, unit); }
  bool more() const { return pos < end; }
  uint32_t peek() const { return pos < end ? at(pos) : 0xFFFFFFFFu; }

  void skip_ws() {
    while (pos < end) {
      uint32_t c = at(pos);
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return;
      ++pos;
    }
  }
  bool literal(const char* word) {
    uint32_t p = pos;
    for (; *word; ++word, ++p)
      if (p >= end || at(p) != static_cast<uint8_t>(*word)) return false;
    pos = p;
    return true;
  }

  // A string read up to its closing quote: where its characters are, and the count and widest
  // of those it stands for.
  struct Scan {
    uint32_t start, stop, length, widest;
    bool escapes;
  };
  bool value(Cell& out);
  bool scan(Scan& s);
  void make_string(const Scan& s, Cell& out);
  bool string(Cell& out) {
    Scan s;
    if (!scan(s)) return false;
    make_string(s, out);
    return true;
  }
  bool key(Cell& out);
  bool number(Cell& out);
  bool array(Cell& out);
  bool object(Cell& out);
};

int hex_digit(uint32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  return -1;
}

// An escape's code point, `i` just past its backslash (moved past the escape); a broken surrogate
// pair gives 0xFFFFFFFF (the grammar's road raises invalid-data for it).
uint32_t unescape(const Reader& r, uint32_t& i, uint32_t stop) {
  uint32_t e = r.at(i++);
  switch (e) {
    case 'b': return 0x08;
    case 'f': return 0x0C;
    case 'n': return 0x0A;
    case 'r': return 0x0D;
    case 't': return 0x09;
    case 'u': break;
    default: return e;  // " \ /
  }
  uint32_t c = 0;
  for (int k = 0; k < 4; ++k) c = c * 16 + static_cast<uint32_t>(hex_digit(r.at(i++)));
  if (c < 0xD800 || c > 0xDBFF) return c;  // a low half alone is written as that code point
  if (stop - i < 6 || r.at(i) != '\\' || r.at(i + 1) != 'u') return 0xFFFFFFFFu;
  uint32_t low = 0;
  for (int k = 0; k < 4; ++k) {
    int d = hex_digit(r.at(i + 2 + k));
    if (d < 0) return 0xFFFFFFFFu;
    low = low * 16 + static_cast<uint32_t>(d);
  }
  if (low < 0xDC00 || low > 0xDFFF) return 0xFFFFFFFFu;
  i += 6;
  return 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
}

bool Reader::scan(Scan& s) {
  // pos is at the opening quote
  s.start = ++pos;
  s.escapes = false;
  s.widest = 0;
  uint32_t escaped = 0;  // characters the escapes take beyond those they stand for
  for (;;) {
    if (pos >= end) return false;
    uint32_t c = at(pos);
    if (c == '"') break;
    if (c < 0x20) return false;
    if (c == '\\') {
      s.escapes = true;
      if (pos + 1 >= end) return false;
      uint32_t e = at(pos + 1);
      if (e == 'u') {
        for (int k = 2; k <= 5; ++k)
          if (pos + k >= end || hex_digit(at(pos + k)) < 0) return false;
        uint32_t i = pos + 1;
        c = unescape(*this, i, end);
        if (c == 0xFFFFFFFFu) return false;
        escaped += i - pos - 1;
        pos = i;
        s.widest = std::max(s.widest, c);
      } else if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't') {
        escaped += 1;
        pos += 2;
      } else {
        return false;
      }
      continue;
    }
    s.widest = std::max(s.widest, c);
    ++pos;
  }
  s.stop = pos++;
  s.length = s.stop - s.start - escaped;
  return true;
}

// The string straight into a series of its final length, in the narrowest unit that holds it.
void Reader::make_string(const Scan& s, Cell& out) {
  const uint32_t unit = s.widest < 0x80 ? 1 : s.widest <= 0xFFFF ? 2 : 4;
  str::init_with_unit(out, s.length, unit);
  SeriesBuffer* b = series_buffer(out.node());
  uint8_t* p = b->edit_head();
  if (!s.escapes && unit == this->unit) {
    std::memcpy(p, data + static_cast<size_t>(s.start) * unit, static_cast<size_t>(s.length) * unit);
  } else {
    for (uint32_t i = s.start; i < s.stop; p += unit) {
      uint32_t c = at(i++);
      if (c == '\\') c = unescape(*this, i, s.stop);
      str::put_char(p, unit, c);
    }
  }
  b->set_length(s.length);
}

bool Reader::number(Cell& out) {
  uint32_t start = pos;
  bool integral = true;
  if (peek() == '-') ++pos;
  uint32_t c = peek();
  if (c == '0') {
    ++pos;
  } else if (c >= '1' && c <= '9') {
    while (pos < end && at(pos) >= '0' && at(pos) <= '9') ++pos;
  } else {
    return false;
  }
  if (peek() == '.') {
    integral = false;
    ++pos;
    uint32_t digits = pos;
    while (pos < end && at(pos) >= '0' && at(pos) <= '9') ++pos;
    if (pos == digits) return false;
  }
  if (peek() == 'e' || peek() == 'E') {
    integral = false;
    ++pos;
    if (peek() == '+' || peek() == '-') ++pos;
    uint32_t digits = pos;
    while (pos < end && at(pos) >= '0' && at(pos) <= '9') ++pos;
    if (pos == digits) return false;
  }
  uint32_t n = pos - start;
  // Up to nine digits fit an integer! as they stand; everything else is the lexer's to read.
  if (integral && n <= 9 + (at(start) == '-')) {
    int32_t v = 0;
    for (uint32_t i = start + (at(start) == '-'); i < pos; ++i) v = v * 10 + static_cast<int32_t>(at(i) - '0');
    out = make_integer(at(start) == '-' ? -v : v);
    return true;
  }
  scratch.clear();
  for (uint32_t i = start; i < pos; ++i) scratch.push_back(static_cast<char>(at(i)));
  out = lexer::load_first(scratch);
  return out.is(TYPE_INTEGER) || out.is(TYPE_FLOAT);
}

bool Reader::array(Cell& out) {
  ++pos;
  if (++depth > kMaxDepth) return false;
  const size_t mark = pending.size();
  skip_ws();
  if (peek() == ']') {
    ++pos;
  } else {
    for (;;) {
      Cell v;
      if (!value(v)) return false;
      pending.push_back(v);
      skip_ws();
      uint32_t c = peek();
      ++pos;
      if (c == ']') break;
      if (c != ',') return false;
    }
  }
  const uint32_t n = static_cast<uint32_t>(pending.size() - mark);
  out = block::make(n);
  block::append_cells(out, pending.data() + mark, n);
  pending.resize(mark);
  --depth;
  return true;
}

// The characters a word key may not hold (and, with the digits and the apostrophe, not start with).
bool not_word_char(uint32_t c) {
  switch (c) {
    case '/': case '\\': case '^': case ',': case '[': case ']': case '(': case ')': case '{': case '}':
    case '"': case '#': case '%': case '$': case '@': case ':': case ';': case '\n': case 0xA0:
    case ' ': case '\t': case '\r': case '<': case '>':
      return true;
    default:
      return false;
  }
}

// A key that reads as one word is the word, as `to word!` makes it; any other stays a string.
// Keys repeat: the answer is kept by name for the call (a word cell holds no buffer), and a plain
// ASCII key is looked up from the text before any string is made for it.
bool Reader::key(Cell& out) {
  Scan s;
  if (!scan(s)) return false;
  const bool plain = !s.escapes && s.widest < 0x80;
  std::string& name = scratch;
  name.clear();
  if (plain) {
    for (uint32_t i = s.start; i < s.stop; ++i) name.push_back(static_cast<char>(at(i)));
  } else {
    make_string(s, out);
    name = str::to_std_string(out);
  }
  auto found = keys.find(name);
  if (found == keys.end()) {
    bool word = s.length > 0;
    for (uint32_t i = 0; i < s.length && word; ++i) {
      uint32_t c = plain ? at(s.start + i) : str::code_point_at(out, i);
      word = !not_word_char(c) && !(i == 0 && ((c >= '0' && c <= '9') || c == '\''));
    }
    Cell answer = make_none();
    if (word) {
      Cell loaded = lexer::load_first(name);
      if (word::is_any_word(loaded.type())) answer = word::retyped(loaded, TYPE_WORD);
    }
    found = keys.emplace(name, answer).first;
  }
  if (found->second.is(TYPE_WORD)) {
    out = found->second;
  } else if (plain) {
    make_string(s, out);
  }
  return true;
}

bool Reader::object(Cell& out) {
  ++pos;
  if (++depth > kMaxDepth) return false;
  const size_t mark = pending.size();
  skip_ws();
  if (peek() == '}') {
    ++pos;
  } else {
    for (;;) {
      skip_ws();
      if (peek() != '"') return false;
      Cell k;
      if (!key(k)) return false;
      skip_ws();
      if (peek() != ':') return false;
      ++pos;
      Cell v;
      if (!value(v)) return false;
      pending.push_back(k);
      pending.push_back(v);
      skip_ws();
      uint32_t c = peek();
      ++pos;
      if (c == '}') break;
      if (c != ',') return false;
    }
  }
  out = map::make_empty(static_cast<uint32_t>((pending.size() - mark) / 2));
  for (size_t i = mark; i < pending.size(); i += 2) map::put(out, pending[i], pending[i + 1], true);
  pending.resize(mark);
  --depth;
  return true;
}

bool Reader::value(Cell& out) {
  skip_ws();
  switch (peek()) {
    case '{': return object(out);
    case '[': return array(out);
    case '"': return string(out);
    case 't':
      if (!literal("true")) return false;
      out = make_logic(true);
      return true;
    case 'f':
      if (!literal("false")) return false;
      out = make_logic(false);
      return true;
    case 'n':
      if (!literal("null")) return false;
      out = make_none();
      return true;
    default: return number(out);
  }
}

}  // namespace

// json-decode: a block holding the value of a whole JSON text, or none to leave it to the grammar.
const Cell* json_decode(Cell* args, uint32_t) {
  static Cell result;
  const Cell text = args[0];
  SeriesBuffer* b = series_buffer(text.node());
  Reader r{&text, b->head_ptr(), b->unit(), 0, b->length()};
  r.pos = text.head_index() < r.end ? text.head_index() : r.end;
  Cell v;
  bool ok = r.value(v);
  if (ok) {
    r.skip_ws();
    ok = !r.more();
  }
  if (!ok) return &shared_cells.none;
  result = block::make(1);
  block::append_cell(result, v);
  return &result;
}

}  // namespace zem::library

// ---- The fast road of to-json ---------------------------------------------------------------------

namespace zem::library {

namespace {

constexpr uint32_t kMaxWriteDepth = 4000;

// The text of to-json for the kinds of values JSON data is made of (what load-json gives, and
// percents); any other value leaves the whole call to json-emitter-ctx.
//
// The text goes straight into its string! in the narrowest unit it needs so far (a new string's
// unit 1 holds Latin-1 as well as ASCII): the buffer widens at the first wider character and a big one grows by moving its pages, so the output costs its
// own size, not a copy in 4-byte characters beside it.
struct Writer {
  Cell result{};
  uint8_t* at = nullptr;   // next unit to write
  uint8_t* end = nullptr;  // end of the buffer's room
  uint32_t unit = 1;
  const Cell* indent = nullptr;  // a string!, or null for compact output
  bool ascii = false;
  uint32_t level = 0;
  uint32_t depth = 0;

  Writer() {
    str::init_with_unit(result, 4000, 1);
    reload(series_buffer(result.node()));
  }
  void reload(SeriesBuffer* b) {
    unit = b->unit();
    at = b->edit_tail();
    end = at + b->room();
  }
  // Sets the tail at the units written: before the buffer is widened or grown, and at the end.
  SeriesBuffer* settle() {
    SeriesBuffer* b = series_buffer(result.node());
    b->tail = static_cast<uint32_t>(at - b->data());
    return b;
  }
  void push_slow(uint32_t c) {
    settle();
    uint32_t need = static_cast<uint32_t>(unicode::unit_for(c));
    if (need > unit) reload(str::widen_to(result.node(), need));
    if (at + unit > end) reload(str::grow_bytes(result.node(), unit));
    str::put_char(at, unit, c);
    at += unit;
  }
  void push(uint32_t c) {
    if (unit == 1 && c <= 0xFF && at < end) {
      *at++ = static_cast<uint8_t>(c);
    } else {
      push_slow(c);
    }
  }
  void text(std::string_view s) {
    for (char c : s) push(static_cast<uint8_t>(c));
  }
  void hex4(uint32_t v) {
    static const char digits[] = "0123456789ABCDEF";
    text("\\u");
    for (int shift = 12; shift >= 0; shift -= 4) push(static_cast<uint8_t>(digits[(v >> shift) & 15]));
  }
  void code_point(uint32_t c) {
    switch (c) {
      case '"': text("\\\""); return;
      case '\\': text("\\\\"); return;
      case 0x08: text("\\b"); return;
      case 0x0C: text("\\f"); return;
      case 0x0A: text("\\n"); return;
      case 0x0D: text("\\r"); return;
      case 0x09: text("\\t"); return;
      default: break;
    }
    if (c >= 0x20 && (c < 0x80 || !ascii)) {
      push(c);
    } else if (c <= 0xFFFF) {
      hex4(c);
    } else {
      uint32_t n = c - 0x10000;
      hex4((n >> 10) + 0xD800);
      hex4((n & 1023) + 0xDC00);
    }
  }
  void string_value(const Cell& s) {
    push('"');
    const uint32_t n = str::count_from_head(s);
    // Growing or widening the output moves only the output's own buffer.
    const SeriesBuffer* b = series_buffer(s.node());
    const uint32_t u = b->unit();
    const uint8_t* p = b->head_ptr() + static_cast<size_t>(s.head_index()) * u;
    for (uint32_t i = 0; i < n; ++i) code_point(u == 1 ? p[i] : str::get_char(p + size_t{i} * u, u));
    push('"');
  }
  void utf8_string(std::string_view s) {
    push('"');
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    const auto* e = p + s.size();
    while (p < e) code_point(static_cast<uint32_t>(unicode::fast_decode_utf8_char(p, e)));
    push('"');
  }
  void new_line() {
    push('\n');
    for (uint32_t i = 0; i < level; ++i) {
      uint32_t n = str::count_from_head(*indent);
      for (uint32_t k = 0; k < n; ++k) push(str::code_point_at(*indent, k));
    }
  }
  // Ends an array or object opened one level deeper.
  void close(char bracket) {
    if (indent) {
      --level;
      new_line();
    }
    push(static_cast<uint8_t>(bracket));
    --depth;
  }
  bool number(double d) {
    std::string t = actions::mold_text(make_float(d));
    text(t.find('#') != std::string::npos ? "null" : t);
    return true;
  }
  bool value(const Cell& v);
  bool key(const Cell& k) {
    if (word::is_any_word(k.type())) {
      utf8_string(symbol::name(k.word_symbol()));
    } else if (k.is(TYPE_STRING)) {
      string_value(k);
    } else {
      utf8_string(actions::mold_text(k));
    }
    return true;
  }
  bool map_value(const Cell& m);
};

bool Writer::value(const Cell& v) {
  switch (v.type()) {
    case TYPE_NONE: text("null"); return true;
    case TYPE_LOGIC: text(v.logic_value() ? "true" : "false"); return true;
    case TYPE_INTEGER: {
      char digits[12];
      text(std::string_view(digits, std::to_chars(digits, digits + sizeof digits, v.int_value()).ptr - digits));
      return true;
    }
    case TYPE_FLOAT: return number(v.float_value());
    case TYPE_PERCENT: return number(percent::get_float(v));
    case TYPE_STRING: string_value(v); return true;
    case TYPE_BLOCK: {
      uint32_t n = block::length(v);
      if (n == 0) {
        text("[]");
        return true;
      }
      if (++depth > kMaxWriteDepth) return false;
      push('[');
      if (indent) ++level;
      for (uint32_t i = 0; i < n; ++i) {
        if (i) push(',');
        if (indent) new_line();
        if (!value(*block::cell_at_index(v, v.head_index() + i))) return false;
      }
      close(']');
      return true;
    }
    case TYPE_MAP: return map_value(v);
    default: return false;
  }
}

// The live entries in block order, read in place (no block of them is made).
bool Writer::map_value(const Cell& m) {
  if (map::table_field(m) == 0) {
    text("{}");
    return true;
  }
  if (++depth > kMaxWriteDepth) return false;
  push('{');
  if (indent) ++level;
  bool first = true;
  for (uint32_t i = 0; i + 1 < map::block_cells(m); i += 2) {
    const Cell k = map::key_value(map::entry_cells(m)[i]);
    const Cell v = map::entry_cells(m)[i + 1];
    if (map::is_removed(v)) continue;
    if (!first) push(',');
    first = false;
    if (indent) new_line();
    key(k);
    text(indent ? ": " : ":");
    if (!value(v)) return false;
  }
  close('}');
  return true;
}

}  // namespace

// json-encode data indent ascii?: the JSON text of the data, or none to leave it to
// json-emitter-ctx.
const Cell* json_encode(Cell* args, uint32_t) {
  static Cell result;
  Writer w;
  if (args[1].is(TYPE_STRING)) w.indent = &args[1];
  w.ascii = is_true(args[2]);
  if (!w.value(args[0])) return &shared_cells.none;
  w.settle();
  result = w.result;
  return &result;
}

}  // namespace zem::library
