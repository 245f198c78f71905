// string!: the text action handlers (make, to, find, insert, change, sort, trim, mold...) shared by
// the string kinds.
#include "datatypes/string.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <utility>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/integer.h"
#include "datatypes/series.h"
#include "datatypes/string_storage.h"
#include "datatypes/symbol.h"
#include "datatypes/vector.h"
#include "datatypes/unset_none_logic.h"
#include "runtime/casefold.h"
#include "runtime/error.h"
#include "runtime/memory.h"
#include "runtime/no_memory.h"
#include "runtime/ownership.h"
#include "runtime/sort.h"
#include "runtime/support.h"
#include "runtime/unicode.h"

namespace zem::strings {

using ownership::Change;
using ownership::ChangeNotice;

namespace {

// Builds a char! cell: the header is set first, then the code point.
Cell char_cell(uint32_t cp) {
  Cell c{};
  c.set_header(TYPE_CHAR);
  c.set_char_value(cp);
  return c;
}

// Stores the value in the call's result slot and answers that slot's address, which is the form a
// handler returns.
Cell* answer(ActionCall& call, const Cell& value) {
  call.result() = value;
  return &call.result();
}

// Length, in units, of the node's buffer; unit_of answers the width of one unit in bytes.
inline uint32_t units(NodeId node) { return series_buffer(node)->length(); }
inline uint32_t unit_of(NodeId node) { return series_buffer(node)->unit(); }
// Address of the unit at `index`, counted from the buffer's head: edit_head plus index times the
// unit width. The index is not clamped here.
inline uint8_t* unit_ptr(NodeId node, uint64_t index) {
  SeriesBuffer* b = series_buffer(node);
  return b->edit_head() + index * b->unit();
}
// Decodes the code point stored at `index` using the buffer's current unit width.
inline uint32_t cp_at(NodeId node, uint64_t index) {
  return str::get_char(unit_ptr(node, index), unit_of(node));
}

// The unit a code point needs when it is added as a char! (unit 1 keeps ASCII only).
inline uint32_t unit_for_char(uint32_t cp) { return cp < 0x80 ? 1 : cp <= 0xFFFF ? 2 : 4; }

// A size computed for a change or an append that no series can hold.
uint32_t checked_size(uint64_t n) {
  // Takes a count of units or of bytes (change_text passes both kinds) and fires
  // internal_no_memory when it is above kMaxSeriesBytes; otherwise answers it narrowed to 32 bits.
  if (n > static_cast<uint64_t>(kMaxSeriesBytes)) fire(Err::internal_no_memory);
  return static_cast<uint32_t>(n);
}

// A count argument: integer!, or a float! truncated.
int32_t count_arg(const Cell& c) {
  // An integer! is taken as it is; float! and percent! go through float_to_int_checked; any other
  // type fires invalid_arg, and fire does not return here.
  if (c.is(TYPE_INTEGER)) return c.int_value();
  if (c.is(TYPE_FLOAT) || c.is(TYPE_PERCENT)) return float_to_int_checked(c);
  fire(Err::script_invalid_arg, &c);
}

inline bool is_string_family(TypeId t) { return str::is_text_type(t); }
// tag! is left out because appending a tag also adds its angle brackets, which append_text handles
// in a branch of its own.
inline bool is_plain_text(TypeId t) { return str::is_text_type(t) && t != TYPE_TAG; }

}  // namespace

// A word naming a refinement, for error arguments (none before the symbol table exists).
Cell refinement_word(std::string_view name) {
  // While symbol_state.block is 0 no word can be interned, so the none cell stands in as the error
  // argument and the error can still be raised.
  if (symbol_state.block == 0) return shared_cells.none;
  Cell w{};
  w.set_header(TYPE_WORD);
  w.set_word(0, symbol::intern(name), Cell::kNoIndex);
  return w;
}

// Fires invalid_refine_arg with the refinement's word and the argument it rejected; it does not
// return.
[[noreturn]] void fire_refine_arg(std::string_view refinement, const Cell& arg) {
  Cell w = refinement_word(refinement);
  fire(Err::script_invalid_refine_arg, &w, &arg);
}


// ---- Comparison ----------------------------------------------------------------------------------

namespace {

// Code points of a value's text: a string-family value's units from its head, or a word's name.
struct TextView {
  // Start of the code points. For a word it points into `own`, so it is valid only while `own` is
  // unchanged.
  const uint8_t* p = nullptr;
  // Bytes per code point: the buffer's width for a series, 4 for a decoded word name.
  uint32_t unit = 4;
  uint32_t n = 0;
  // Decoded code points of a word's name; stays empty for a series.
  std::vector<uint32_t> own;

  // Reads the i-th code point of the view; i must be below n.
  uint32_t at(uint32_t i) const { return str::get_char(p + static_cast<size_t>(i) * unit, unit); }
};

// Decoding stops at the first invalid sequence (cp < 0), so the output holds only the code points
// before it. The call leaves in `len` the length of the sequence it read, which advances p.
void decode_name(std::string_view utf8, std::vector<uint32_t>& out) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(utf8.data());
  const uint8_t* end = p + utf8.size();
  while (p < end) {
    size_t len = static_cast<size_t>(end - p);
    int32_t cp = unicode::decode_utf8_checked(p, len);
    if (cp < 0) break;
    out.push_back(static_cast<uint32_t>(cp));
    p += len;
  }
}

// Valid until the next allocation or write into the value's buffer.
void view_of(const Cell& v, TextView& view) {
  // Words have no buffer, so the name is decoded into `own` and read four bytes a code point.
  if (block::is_word_kind(v.type())) {
    view.own.clear();
    decode_name(symbol::name(v.word_symbol()), view.own);
    view.p = reinterpret_cast<const uint8_t*>(view.own.data());
    view.unit = 4;
    view.n = static_cast<uint32_t>(view.own.size());
    return;
  }
  const SeriesBuffer* b = series_buffer(v.node());
  // The head is clamped to the length: a head past the tail gives an empty view, with no read past
  // the end.
  const uint32_t len = b->length(), h = std::min(v.head_index(), len);
  view.unit = b->unit();
  view.n = len - h;
  view.p = b->head_ptr() + static_cast<size_t>(h) * view.unit;
}

bool is_exact(CompareOp op) {
  // These operators compare code points without case folding; every other operator folds.
  return op == COMP_STRICT_EQUAL || op == COMP_CASE_SORT || op == COMP_PARSE_CASE;
}

int32_t compare_handler(const Cell& a, const Cell& b, CompareOp op) {
  // COMP_SAME asks for identity (same type, node and head); it answers -1, never 1, when they
  // differ.
  if (op == COMP_SAME)
    return a.type() == b.type() && a.node() == b.node() && a.head_index() == b.head_index() ? 0 : -1;
  // Across types only two string-family values are compared, and only for equal or not-equal;
  // every other mix answers kCannotCompare.
  if (a.type() != b.type()) {
    if (!(is_string_family(a.type()) && is_string_family(b.type()))) return kCannotCompare;
    if (op != COMP_EQUAL && op != COMP_NOT_EQUAL) return kCannotCompare;
  }
  return compare_values(a, b, op);
}

}  // namespace


bool text_equal(const TextRef& a, const TextRef& b, bool exact) {
  // Texts of different lengths are never equal, whatever the widths or the folding.
  if (a.n != b.n) return false;
  // With one width, equal code points have equal bytes, so a byte match settles equality. For
  // exact comparison it also settles inequality. For unit 1 without exact, equal_folded_latin1
  // tries the folded match; for example "Abc" and "aBC" differ by bytes but match folded.
  if (a.unit == b.unit) {
    // The same bytes are equal folded too: the common case of a match costs no folding.
    if (a.unit == 1 && !exact)
      return std::memcmp(a.p, b.p, a.n) == 0 || casefold::equal_folded_latin1(a.p, b.p, a.n);
    if (std::memcmp(a.p, b.p, static_cast<size_t>(a.n) * a.unit) == 0) return true;
    if (exact) return false;
  }
  // Different widths, or wider text that differs by bytes when folding: decode and fold code point
  // by code point, and equal means no first difference.
  return first_difference(a.p, a.unit, b.p, b.unit, a.n, exact) == 0;
}

bool text_equal(const Cell& a, const Cell& b, bool exact) {
  // The same node and head means the same units, so equality holds without reading them.
  if (a.node() == b.node() && a.head_index() == b.head_index()) return true;
  return text_equal(TextRef(a), TextRef(b), exact);
}

namespace {

// How many leading units of two texts of one width have the same bytes: such units are equal under
// every comparison, so only the rest needs decoding and case folding.
uint32_t same_units(const uint8_t* a, const uint8_t* b, uint32_t n, uint32_t unit) {
  // Compares eight bytes per step. On a mismatch, the trailing zero bits of x ^ y divided by 8
  // give the first differing byte in memory order when words load little-endian. The rest is then
  // compared byte by byte.
  size_t bytes = static_cast<size_t>(n) * unit, i = 0;
  for (; i + 8 <= bytes; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) {
      i += static_cast<size_t>(__builtin_ctzll(x ^ y)) / 8;
      // Dividing by the unit rounds down to the unit that holds the first differing byte. For
      // example, unit 2 with the first difference at byte 5 answers 2: units 0 and 1 are equal.
      return static_cast<uint32_t>(i / unit);
    }
  }
  while (i < bytes && a[i] == b[i]) i++;
  return static_cast<uint32_t>(i / unit);
}

}  // namespace

namespace {

// The order of the first code points from `from` on that differ, as `at(i)` reads them in pairs.
template <class Read>
int32_t differ_from(uint32_t from, uint32_t n, bool exact, Read at) {
  // Only pairs from `from` on are read. A pair that differs is folded when not exact and compared
  // again; the first pair still unequal decides -1 or 1 by its (folded) code points. 0 means the
  // first n are equal.
  for (uint32_t i = from; i < n; i++) {
    auto [ca, cb] = at(i);
    if (ca == cb) continue;
    if (!exact) {
      ca = fold(ca);
      cb = fold(cb);
      if (ca == cb) continue;
    }
    return ca < cb ? -1 : 1;
  }
  return 0;
}

}  // namespace

int32_t first_difference(const uint8_t* a, uint32_t unit_a, const uint8_t* b, uint32_t unit_b,
                         uint32_t n, bool exact) {
  // The equal-bytes prefix is only meaningful when both widths match; with mixed widths every pair
  // is decoded from 0.
  uint32_t from = unit_a == unit_b ? same_units(a, b, n, unit_a) : 0;
  if (unit_a == 1 && unit_b == 1)  // bytes read where they lie
    return differ_from(from, n, exact, [a, b](uint32_t i) { return std::pair<uint32_t, uint32_t>{a[i], b[i]}; });
  return differ_from(from, n, exact, [=](uint32_t i) {
    return std::pair<uint32_t, uint32_t>{str::get_char(a + static_cast<size_t>(i) * unit_a, unit_a),
                                         str::get_char(b + static_cast<size_t>(i) * unit_b, unit_b)};
  });
}

namespace {

// The order of two texts' units from their heads, as compare_values answers it.
int32_t compare_units(const uint8_t* pa, uint32_t unit_a, uint32_t na, const uint8_t* pb, uint32_t unit_b,
                      uint32_t nb, CompareOp op, bool match_at_head) {
  uint32_t n;
  // With match_at_head, b must fit at the head of a: a longer b answers 1 (no match), and only b's
  // length is compared. An empty b answers 1 for COMP_FIND, so an empty text is never found, and 0
  // for every other operator.
  if (match_at_head) {
    if (nb > na) return 1;
    if (nb == 0) return op == COMP_FIND ? 1 : 0;
    n = nb;
  } else {
    // For equality operators, a length mismatch answers 1 at once, without reading any unit.
    if (is_equality_op(op) && na != nb) return 1;
    n = std::min(na, nb);
  }
  // Short byte text read where it lies, with no call
  const bool exact = is_exact(op);
  // Fewer than 16 byte-wide units are compared inline; longer or wider text goes through
  // first_difference and its word-at-a-time prefix scan.
  const int32_t d =
      unit_a == 1 && unit_b == 1 && n < 16
          ? differ_from(0, n, exact, [pa, pb](uint32_t i) { return std::pair<uint32_t, uint32_t>{pa[i], pb[i]}; })
          : first_difference(pa, unit_a, pb, unit_b, n, exact);
  if (d) return d;
  // With the common part equal, the shorter text sorts first. For example "ab" against "abc"
  // answers -1, while with match_at_head "ab" against "a" answers 0.
  if (match_at_head || na == nb) return 0;
  return na < nb ? -1 : 1;
}

}  // namespace

int32_t compare_values(const Cell& a, const Cell& b, CompareOp op, bool match_at_head) {
  // A symbol is compared by its name string, so either side may be a symbol.
  if (a.is(TYPE_SYMBOL) || b.is(TYPE_SYMBOL)) {
    Cell na = a.is(TYPE_SYMBOL) ? symbol::name_string_of(a) : a;
    Cell nb = b.is(TYPE_SYMBOL) ? symbol::name_string_of(b) : b;
    return compare_values(na, nb, op, match_at_head);
  }
  // Identity only: same node and head. Type is not checked here, unlike compare_handler.
  if (op == COMP_SAME) return a.node() == b.node() && a.head_index() == b.head_index() ? 0 : -1;
  if (!block::is_word_kind(a.type()) && !block::is_word_kind(b.type())) {
    // Units read where they lie, with no view made
    const TextRef x(a), y(b);
    // Equality of whole texts: identity answers 0, a length mismatch answers 1, and text_equal
    // settles a match. Otherwise, because the lengths are equal and the texts are not,
    // first_difference answers a nonzero -1 or 1, the same sign the ordering operators give.
    if (is_equality_op(op) && !match_at_head) {
      if (a.node() == b.node() && a.head_index() == b.head_index()) return 0;
      if (x.n != y.n) return 1;
      if (text_equal(x, y, is_exact(op))) return 0;
      return first_difference(x.p, x.unit, y.p, y.unit, x.n, is_exact(op));  // the order, as the others answer
    }
    return compare_units(x.p, x.unit, x.n, y.p, y.unit, y.n, op, match_at_head);
  }
  // A word has no series buffer, so both sides are read through views that decode any word name.
  TextView va, vb;
  view_of(a, va);
  view_of(b, vb);
  return compare_units(va.p, va.unit, va.n, vb.p, vb.unit, vb.n, op, match_at_head);
}

// ---- Form and mold -------------------------------------------------------------------------------

int32_t form(const Cell& value, TextOut& out, const Cell* part, int32_t limit) {
  // Count from the head. With `part`, a limit below 1 writes nothing; otherwise at most `limit`
  // code points are written. Answers the limit less what was written; without `part` that can go
  // below zero.
  uint32_t n = str::count_from_head(value);
  if (part) n = limit < 1 ? 0 : std::min<uint32_t>(n, static_cast<uint32_t>(limit));
  // When the output is a string node, the units are concatenated onto it in one call; other
  // outputs take one code point at a time.
  if (NodeId node = out.string_node()) {
    Cell target{};
    target.set_header(TYPE_STRING);
    target.set_node(node);
    str::concatenate(target, value, static_cast<int32_t>(n), 0, true, str::ConcatMode::append);
  } else {
    for (uint32_t i = 0; i < n; i++) out.append_code_point(str::code_point_at(value, i));
  }
  return limit - static_cast<int32_t>(n);
}

// Forms any value onto the end of the node's text with no limit.
void form_onto(NodeId node, const Cell& value) {
  str::StringOut out(node);
  block::form_value(value, out, nullptr, kNoLimit);
}

namespace {

// Counts what it passes on, for the limit that mold answers.
class CountingOut final : public TextOut {
 public:
  // Passes every write through to the wrapped output and counts it: ASCII text by its byte count,
  // so the count is one per character.
  explicit CountingOut(TextOut& inner) : inner_(inner) {}
  void append_ascii(std::string_view text) override {
    count_ += static_cast<int64_t>(text.size());
    inner_.append_ascii(text);
  }
  void append_code_point(uint32_t cp) override {
    count_++;
    inner_.append_code_point(cp);
  }
  int64_t count() const { return count_; }

 private:
  TextOut& inner_;
  int64_t count_ = 0;
};

// Characters of "^X" for the control codes 0x00-0x1F (0x1E has its own form).
constexpr char kControlEscapes[] = "@ABCDEFGH-/KLMNOPQRSTUVWXYZ[\\]^_";

// Writes the code point as "^(" followed by its hex digits and ")".
void append_hex_escape(TextOut& out, uint32_t cp) {
  out.append_ascii("^(");
  out.append_ascii(str::int_to_hex(static_cast<int32_t>(cp), true));
  out.append_ascii(")");
}

// Whether eight bytes hold one that molds escaped or as more than itself: a control code, DEL, a
// byte past ASCII, '"' or '^'. Each test is exact for "some byte is": no byte's borrow makes
// another appear.
inline bool molds_escaped(uint64_t w) {
  // Uses the well-known SWAR tests. zero_in sets a byte's high bit when that byte is zero, and XOR
  // with a broadcast byte turns a matching byte into zero. The first term sets a high bit for
  // bytes that already have it (0x80 and up) and, through the borrow of subtracting 0x20 from
  // bytes whose own high bit is clear, for bytes below 0x20.
  constexpr uint64_t k1 = 0x0101010101010101u, k80 = k1 * 0x80;
  const auto zero_in = [](uint64_t v) { return (v - k1) & ~v & k80; };
  return ((w | ((w - k1 * 0x20) & ~w)) & k80) | zero_in(w ^ (k1 * 0x7F)) | zero_in(w ^ (k1 * '"')) |
         zero_in(w ^ (k1 * '^'));
}

}  // namespace

void append_escaped_char(TextOut& out, uint32_t cp, bool all) {
  // U+DC80 to U+DCFF stand for the bytes of a file name that is not UTF-8: escaped, they load back
  // as they were and the molded text stays UTF-8.
  if (cp == 0x1E || (cp >= 0x80 && cp <= 0x9F) || (cp >= 0xDC80 && cp <= 0xDCFF) || (cp > 0x7F && all)) {
    append_hex_escape(out, cp);
  } else if (cp < 0x20) {
    // cp is below 0x20 here, and 0x1E was taken above, so the index stays inside the table.
    char esc[3] = {'^', kControlEscapes[cp], 0};
    out.append_ascii(esc);
  } else if (cp == '"' || cp == '^') {
    char esc[3] = {'^', static_cast<char>(cp), 0};
    out.append_ascii(esc);
  } else if (cp == 0x7F) {
    out.append_ascii("^~");
  } else {
    out.append_code_point(cp);
  }
}

namespace {

// Short byte text of printable ASCII, none of it escaped, in double quotes into `quoted` (n + 2
// bytes: copied, since the output may be the value's own buffer); false for any other text.
[[gnu::always_inline]] inline bool quoted_plain(const Cell& value, uint32_t total, uint32_t n, char (&quoted)[64]) {
  // Only byte-wide text with total under 50 units takes this path. So n + 1 + 8 filler bytes is at
  // most 58, which stays inside the 64-byte buffer.
  if (total >= 50 || series_buffer(value.node())->unit() != 1) return false;
  const SeriesBuffer* b = series_buffer(value.node());
  // A head past the tail is clamped to the length, the same as count_from_head's empty text.
  const uint8_t* p = b->head_ptr() + std::min(value.head_index(), b->length());
  // Read eight bytes a step, the last step from the filling past the text
  std::memcpy(quoted + 1, p, n);
  // The filler byte 'a' never molds escaped, so the last eight-byte read may run past the text
  // into the filler without a wrong answer. Each read ends before n + 9.
  std::memset(quoted + 1 + n, 'a', 8);
  for (uint32_t i = 0; i < n; i += 8) {
    uint64_t w;
    std::memcpy(&w, quoted + 1 + i, 8);
    if (molds_escaped(w)) return false;
  }
  // The closing quote overwrites the first filler byte; the result is the n + 2 bytes from
  // quoted[0].
  quoted[0] = quoted[n + 1] = '"';
  return true;
}

}  // namespace

// Fast mold into a new string: false when the text needs escapes, is wider than a byte, or has 50
// or more units, so the caller can take the full mold.
bool mold_plain_string(const Cell& value, Cell& out) {
  const uint32_t n = str::count_from_head(value);
  char quoted[64];
  if (!quoted_plain(value, n, n, quoted)) return false;
  out = str::make_from_ascii(std::string_view(quoted, n + 2));
  return true;
}

int32_t mold(const Cell& value, TextOut& sink, MoldFlags flags, const Cell* part, int32_t limit,
             int32_t) {
  // `total` (the whole text from the head) decides the short-quote form, while `n` is what /part
  // lets through. For example, with 60 units and a limit of 10, quoted_plain refuses because total
  // is not under 50.
  uint32_t total = str::count_from_head(value);
  uint32_t n = total;
  if (part) n = limit < 1 ? 0 : std::min<uint32_t>(n, static_cast<uint32_t>(limit));
  char quoted[64];
  if (quoted_plain(value, total, n, quoted)) {
    const NodeId node = sink.string_node();
    // A byte-wide string output is grown and the quoted bytes copied at its tail directly.
    // grow_bytes answers the buffer to write into.
    if (node && series_buffer(node)->unit() == 1) {
      // Known ASCII: written at the tail, with no scan for wider characters
      SeriesBuffer* o = str::grow_bytes(node, n + 2);
      std::memcpy(o->edit_tail(), quoted, n + 2);
      o->tail += n + 2;
    } else {
      sink.append_ascii(std::string_view(quoted, n + 2));
    }
    // Answers the limit less the n + 2 characters written, clamped at INT32_MIN so a very negative
    // result cannot wrap.
    return static_cast<int32_t>(std::max<int64_t>(int64_t{limit} - (n + 2), INT32_MIN));
  }
  // The text is copied first: the output may be the value's own buffer.
  std::vector<uint32_t> text(n);
  // Line feeds and double quotes, counted while the text is copied, choose between the quoted form
  // and the braced form.
  uint32_t line_feeds = 0;
  bool quote = false;
  for (uint32_t i = 0; i < n; i++) {
    text[i] = str::code_point_at(value, i);
    line_feeds += text[i] == '\n';
    quote |= text[i] == '"';
  }
  CountingOut out(sink);
  // Quoted form needs fewer than 3 line feeds, no '"', and a whole text under 50 units. Otherwise
  // the text is braced, and inside braces a '"' is written as it is.
  if (line_feeds < 3 && !quote && total < 50) {
    out.append_ascii("\"");
    for (uint32_t cp : text) append_escaped_char(out, cp, flags.all);
    out.append_ascii("\"");
  } else {
    // A "{" stays as it is while it has a matching "}" and no unmatched "{" came before it; an
    // escaped "{" opens nothing, so a "}" is escaped whenever no plain "{" is open.
    uint32_t first_unmatched = n;
    std::vector<uint32_t> open;
    for (uint32_t i = 0; i < n; i++) {
      if (text[i] == '{') {
        open.push_back(i);
      } else if (text[i] == '}' && !open.empty()) {
        open.pop_back();
      }
    }
    if (!open.empty()) first_unmatched = open.front();
    // depth counts the plain '{' written and not yet closed, so a '}' stays plain only while one
    // is open.
    uint32_t depth = 0;
    out.append_ascii("{");
    for (uint32_t i = 0; i < n; i++) {
      uint32_t cp = text[i];
      if (cp == '{') {
        if (i < first_unmatched) {
          out.append_ascii("{");
          depth++;
        } else {
          out.append_ascii("^{");
        }
      } else if (cp == '}') {
        if (depth > 0) {
          out.append_ascii("}");
          depth--;
        } else {
          out.append_ascii("^}");
        }
      } else if (cp == '"') {
        out.append_ascii("\"");
      } else {
        append_escaped_char(out, cp, flags.all);
      }
    }
    out.append_ascii("}");
  }
  // The count includes the quotes or braces and every escape, so the answer is the limit left
  // after everything written.
  int64_t left = static_cast<int64_t>(limit) - out.count();
  return static_cast<int32_t>(std::max<int64_t>(left, INT32_MIN));
}

// ---- Append and insert ---------------------------------------------------------------------------

void append_text(const Cell& series, const Cell& value, int32_t part, int32_t dup) {
  NodeId node = series.node();
  // `start` is the length in units before the append. Units, not bytes, are kept, so it stays
  // valid if the append widens the buffer.
  uint32_t start = units(node);
  TypeId t = value.type();
  if (is_plain_text(t)) {
    Cell target = series;
    str::concatenate(target, value, part, 0, true, str::ConcatMode::append);
  } else if (t == TYPE_CHAR) {
    str::append_code_point(node, value.char_value());
  } else if (t == TYPE_TAG) {
    // A tag's '<', its text and its '>' all count against part. For example, part 3 with tag "ab"
    // gives "<ab": '<' leaves a budget of 2, the text takes both, and no budget is left for '>'.
    int64_t budget = part < 0 ? INT64_MAX : part;
    if (budget-- > 0) str::append_code_point(node, '<');
    if (budget > 0) {
      uint32_t n = str::count_from_head(value);
      Cell target = series;
      str::concatenate(target, value, static_cast<int32_t>(std::min<int64_t>(budget, n)), 0, true,
                       str::ConcatMode::append);
      budget -= n;
    }
    if (budget > 0) str::append_code_point(node, '>');
  } else if (t == TYPE_BLOCK || t == TYPE_PAREN || t == TYPE_HASH) {
    // The first `part` values of the block are each formed onto the text with no separator between
    // them; the bound is rechecked against the block's length on every step.
    uint32_t n = block::length(value);
    if (part >= 0) n = std::min<uint32_t>(n, static_cast<uint32_t>(part));
    for (uint32_t i = 0; i < n && i < block::length(value); i++) {
      Cell v = block::head_of(value)[i];
      form_onto(node, v);
    }
  } else {
    // Other values are formed whole and then cut back to `part` units past the old length.
    form_onto(node, value);
    if (part >= 0 && units(node) > start + static_cast<uint32_t>(part))
      series_buffer(node)->set_length(start + static_cast<uint32_t>(part));
  }
  if (dup <= 1) return;
  // The buffer and its unit width are read again after the append, which may have widened it.
  SeriesBuffer* b = series_buffer(node);
  uint32_t added = b->length() - start;
  uint32_t unit = b->unit();
  // The whole result after dup copies is checked in bytes before growing. On overflow the length
  // goes back to start, so the series is as it was before the call.
  uint64_t need = (static_cast<uint64_t>(added) * static_cast<uint64_t>(dup) + start) * unit;
  if (need > static_cast<uint64_t>(kMaxSeriesBytes)) {
    b->set_length(start);  // nothing of the failed append stays
    fire(Err::internal_no_memory);
  }
  if (added == 0) return;
  uint32_t bytes = added * unit;
  // No address into the old buffer is held: a big one grows by moving its pages.
  b = str::grow_bytes(node, static_cast<uint64_t>(bytes) * (dup - 1));
  replicate_bytes(b->edit_head() + static_cast<size_t>(start) * unit, bytes,
                  static_cast<uint32_t>(dup));
  b->tail += bytes * static_cast<uint32_t>(dup - 1);
}

// Appends with no growth and no change notice. It answers false, leaving the series untouched, for
// an owned buffer, a wide target, a char at or above 0x80, a full buffer, a wide source, the
// series' own node, or a source too long for the room left. On success the head goes back to 0.
bool append_in_place(Cell& s, const Cell& value) {
  SeriesBuffer* b = series_buffer(s.node());
  if ((b->flags & kSeriesOwned) || b->unit() != 1) return false;
  if (value.is(TYPE_CHAR)) {
    const uint32_t cp = value.char_value();
    if (cp >= 0x80 || !b->room()) return false;
    *b->edit_tail() = static_cast<uint8_t>(cp);
    b->tail += 1;
  } else if (is_plain_text(value.type()) && value.node() != s.node()) {
    const SeriesBuffer* sb = series_buffer(value.node());
    if (sb->unit() != 1) return false;
    const uint32_t len = sb->length(), head = value.head_index();
    // A source head past its tail counts as empty text.
    const uint32_t n = head < len ? len - head : 0;
    if (n > b->room()) return false;
    // Nothing written, no write stamp: as the action's copy of no bytes.
    if (n != 0) {
      std::memcpy(b->edit_tail(), sb->head_ptr() + head, n);
      b->tail += n;
    }
  } else {
    return false;
  }
  s.set_head_index(0);
  return true;
}

// Like append_in_place but may grow the buffer. A char is checked only against the kSeriesOwned
// flag, and text against ownership::is_owned. Any value that is neither a char nor plain text
// answers false.
bool append_one(Cell& s, const Cell& value) {
  if (value.is(TYPE_CHAR)) {
    // The buffer read once: an ASCII char into a byte string is one byte at its tail.
    SeriesBuffer* b = series_buffer(s.node());
    if (b->flags & kSeriesOwned) return false;
    const uint32_t cp = value.char_value();
    if (cp < 0x80 && b->unit() == 1) {
      // grow_bytes answers the buffer after growth, which may be a new one, so b is replaced
      // before the write.
      if (!b->room()) b = str::grow_bytes(s.node(), 1);
      *b->edit_tail() = static_cast<uint8_t>(cp);
      b->tail += 1;
    } else {
      str::append_code_point(s.node(), cp);
    }
  } else if (ownership::is_owned(s)) {
    return false;
  } else if (is_plain_text(value.type())) {
    Cell target = s;
    str::concatenate(target, value, -1, 0, true, str::ConcatMode::append);
  } else {
    return false;
  }
  s.set_head_index(0);
  return true;
}

namespace {

// part -1 means no /part limit; dup 1 means a single copy.
struct AddArgs {
  int32_t part = -1;
  int32_t dup = 1;
};

AddArgs add_args(ActionCall& call) {
  AddArgs a;
  // A negative /part is clamped to 0, which then makes append, insert and change add nothing.
  if (Cell* p = call.refinement_arg(APPEND_PART)) a.part = std::max(count_arg(*p), 0);
  if (Cell* d = call.refinement_arg(APPEND_DUP)) a.dup = count_arg(*d);
  return a;
}

Cell* append_handler(ActionCall& call) {
  AddArgs a = add_args(call);
  Cell s = call.result();
  Cell value = call.arg(1);
  // Nothing is added when dup is below 1 or part is 0, but the head is still reset to 0 below.
  if (a.dup >= 1 && a.part != 0) {
    int32_t at = static_cast<int32_t>(units(s.node()));
    // The notice announces the old length as the position and -1 as the count; done reports the
    // units actually added.
    ChangeNotice notice(s, Change::append, &value, at, -1);
    append_text(s, value, a.part, a.dup);
    notice.done(s, &value, at, static_cast<int32_t>(units(s.node())) - at);
  }
  call.result().set_head_index(0);
  return &call.result();
}

Cell* insert_handler(ActionCall& call) {
  AddArgs a = add_args(call);
  call.result() = insert(call.result(), call.arg(1), a.part, a.dup);
  return &call.result();
}

}  // namespace

// Appends at the tail, then rotates the new units down to the head position. For example, "abcd"
// with head 1 inserting "XY" first becomes "abcdXY". It then rotates the 3 units "bcd" with the 2
// new ones to give "aXYbcd", and the answer's head is 3, just past the inserted text.
Cell insert(const Cell& series, const Cell& value_in, int32_t part, int32_t dup) {
  Cell s = series;
  Cell value = value_in;
  if (dup < 1 || part == 0) return s;
  NodeId node = s.node();
  uint32_t h = std::min(s.head_index(), units(node));
  // The length is read again after the notice, because the notice may change the series, and the
  // head is clamped to the new length.
  ChangeNotice notice(s, Change::insert, &value, static_cast<int32_t>(h), -1);
  uint32_t len = units(node);
  h = std::min(h, len);
  append_text(s, value, part, dup);
  SeriesBuffer* b = series_buffer(node);
  uint32_t added = b->length() - len;
  if (h < len) {
    uint32_t unit = b->unit();
    str::rotate_bytes(b->edit_head() + static_cast<size_t>(h) * unit,
                      static_cast<size_t>(len - h) * unit, static_cast<size_t>(added) * unit);
  }
  notice.done(s, &value, static_cast<int32_t>(h), static_cast<int32_t>(added));
  // The answer's head sits just past the inserted units, clamped to the length.
  s.set_head_index(std::min(h + added, units(node)));
  return s;
}

namespace {

// One unit as the value it holds: an integer of a binary, a vector's element, a character.
Cell take_one_unit(const Cell& s, uint32_t at) {
  // Reads the unit at `at`: a binary's byte as an integer, a vector's element by its element type,
  // otherwise a char.
  const uint8_t* p = unit_ptr(s.node(), at);
  if (s.is(TYPE_BINARY)) return make_integer(*p);
  if (s.is(TYPE_VECTOR)) return vector::element(s, p);
  return char_cell(str::get_char(p, unit_of(s.node())));
}

// take's refinements and removal are done by series::take_core; this file only supplies how one
// unit becomes a value.
Cell* take_handler(ActionCall& call) { return answer(call, series::take_core(call, &take_one_unit)); }

// copy of text or binary from its position, no refinement: copy_range's work with the short
// text's bytes moved as two words (both buffers hold 16 bytes from there: capacities are
// multiples of 16 and the new buffer holds at least 16), where a call of memcpy costs more.
// A vector (its element type), /part and the rest take the series handler.
Cell* copy_handler(ActionCall& call) {
  const Cell s = call.result();
  if (call.has(COPY_PART) || s.is(TYPE_VECTOR)) return series::copy_handler(call);
  const SeriesBuffer* sb = series_buffer(s.node());
  const uint32_t unit = sb->unit(), len = sb->length(), start = std::min(s.head_index(), len);
  const uint32_t bytes = (len - start) * unit;
  // At least one unit is allocated, so even an empty copy gets a buffer that can hold the 16-byte
  // write.
  const NodeId node = alloc::make_series(std::max<uint32_t>(len - start, 1), unit);
  SeriesBuffer* nb = series_buffer(node);
  // The source buffer is read again after the allocation.
  sb = series_buffer(s.node());
  // The new buffer takes the source's flags except placement, ownership and live bits.
  nb->flags |= sb->flags & ~(kSeriesPlacementBits | kSeriesOwned | kSeriesLive);
  const uint32_t from = sb->head + start * unit;
  uint8_t* to = nb->edit_head();
  // The two-word copy reads 16 bytes from the source, so it also needs those bytes to lie inside
  // the source's capacity; otherwise memcpy copies exactly the text's bytes.
  if (bytes <= 16 && from + 16 <= sb->capacity) {
    uint64_t w[2];
    std::memcpy(w, sb->data() + from, 16);
    std::memcpy(to, w, 16);
  } else {
    std::memcpy(to, sb->data() + from, bytes);
  }
  // Only the text's bytes count: bytes past them written by the 16-byte copy stay beyond the tail.
  nb->tail = nb->head + bytes;
  Cell c{};
  c.set_header(s.type());
  c.set_new_line(s.new_line());
  c.set_series(0, node);
  return answer(call, c);
}

}  // namespace

// ---- make and to ---------------------------------------------------------------------------------

namespace {

TypeId target_type(const Cell& c) {
  // A datatype! argument gives its id; any other value gives its own type, as in make or to with
  // an example value.
  return c.is(TYPE_DATATYPE) ? c.datatype_id() : c.type();
}

Cell to_value(TypeId target, const Cell& source) {
  // Builds the text, then sets the header to the target type last, so one path serves every string
  // kind. For example, to tag! "abc" copies "abc" and labels it tag!.
  Cell result;
  TypeId t = source.type();
  // none! has no text form: it fires bad_to_arg with the target type and the source.
  if (t == TYPE_NONE) {
    Cell type = datatype_cell(target);
    fire(Err::script_bad_to_arg, &type, &source);
  } else if (t == TYPE_BLOCK || t == TYPE_PAREN || t == TYPE_HASH) {
    result = str::make_string(block::length(source));
    append_text(result, source, -1, 1);
  } else if (is_string_family(t)) {
    uint32_t len = units(source.node());
    uint32_t h = std::min(source.head_index(), len);
    // String-family sources are copied from their clamped head to the tail.
    result = series::copy_range(source, h, len - h);
  } else if (t == TYPE_BINARY) {
    SeriesBuffer* b = series_buffer(source.node());
    uint32_t h = std::min(source.head_index(), b->length());
    // A binary's bytes from its head are decoded as UTF-8.
    result = str::load_utf8_bytes(b->head_ptr() + h, b->length() - h);
  } else if (t == TYPE_REFINEMENT && target != TYPE_STRING) {
    result = str::make_string(16);
    str::StringOut out(result.node());
    block::mold_value(source, out, MoldFlags{}, nullptr, kNoLimit, 0);
  } else {
    result = str::make_string(16);
    form_onto(result.node(), source);
  }
  result.set_header(target);
  return result;
}

}  // namespace

Cell* make_handler(ActionCall& call) {
  TypeId target = target_type(call.arg(0));
  const Cell& spec = call.arg(1);
  // A number spec gives an empty text with room for that many units; a float is truncated and a
  // negative count fires out_of_range. Every other spec converts as `to` does.
  if (spec.is(TYPE_INTEGER) || spec.is(TYPE_FLOAT)) {
    int32_t n = spec.is(TYPE_INTEGER) ? spec.int_value() : float_to_int_checked(spec);
    if (n < 0) fire(Err::script_out_of_range, &spec);
    return answer(call, str::make_string(static_cast<uint32_t>(n), target));
  }
  return answer(call, to_value(target, spec));
}

Cell* to_handler(ActionCall& call) {
  return answer(call, to_value(target_type(call.arg(0)), call.arg(1)));
}

// ---- change --------------------------------------------------------------------------------------

namespace {

// change's cores after the notification; answers the units inserted.
uint32_t change_text(Cell& s, const Cell& value, int32_t part, int32_t dup) {
  // Answers the units inserted; the caller uses that count to place the head and to finish the
  // notice.
  NodeId node = s.node();
  uint32_t total = units(node);
  uint32_t h = std::min(s.head_index(), total);
  uint32_t avail = total - h;
  TypeId t = value.type();

  // At the tail nothing can be replaced: the value is appended dup times and part is ignored.
  if (h == total) {
    append_text(s, value, -1, dup);
    return units(node) - total;
  }

  // The inserted text: formed onto the tail of the series itself, or gathered aside.
  bool formed = !(str::is_text_type(t) || t == TYPE_CHAR);
  // Short texts are gathered without a heap block
  struct Gathered {
    uint32_t few[32];
    std::vector<uint32_t> many;
    uint32_t n = 0;
    void reserve(uint32_t count) {
      if (count > std::size(few)) many.resize(count);
    }
    void push_back(uint32_t cp) { (many.empty() ? few : many.data())[n++] = cp; }
    uint32_t size() const { return n; }
    uint32_t operator[](uint32_t i) const { return (many.empty() ? few : many.data())[i]; }
  } gathered;
  uint32_t value_unit = 1;
  uint32_t L;
  if (formed) {
    if (t == TYPE_BLOCK || t == TYPE_PAREN || t == TYPE_HASH)
      append_text(s, value, -1, 1);
    else
      form_onto(node, value);
    L = units(node) - total;
    value_unit = unit_of(node);
  } else if (t == TYPE_CHAR) {
    gathered.push_back(value.char_value());
    value_unit = unit_for_char(value.char_value());
    L = 1;
  } else {
    uint32_t n = str::count_from_head(value);
    // Two more than the text leaves room for a tag's brackets.
    gathered.reserve(n + 2);
    if (t == TYPE_TAG) gathered.push_back('<');
    for (uint32_t i = 0; i < n; i++) gathered.push_back(str::code_point_at(value, i));
    if (t == TYPE_TAG) gathered.push_back('>');
    value_unit = unit_of(value.node());
    L = static_cast<uint32_t>(gathered.size());
  }

  // The series is widened to fit the wider of its own units and the inserted text's units.
  uint32_t unit = std::max(unit_of(node), value_unit);
  uint64_t inserted = static_cast<uint64_t>(L) * static_cast<uint64_t>(dup);
  uint32_t I = checked_size(inserted);
  // R is how many units are replaced: with part, part units (at most what is left). Without it, as
  // many as are inserted. For example, "abcdef" at head 2 changed to "XY" with dup 2: L 2, I 4,
  // avail 4, R 4, rest 0, giving "abXYXY".
  uint32_t R = part >= 0 ? std::min<uint32_t>(static_cast<uint32_t>(part), avail) : std::min(I, avail);
  uint32_t rest = avail - R;
  uint64_t new_units = static_cast<uint64_t>(total) + I - R;
  // The new total is checked in bytes at the final width, and fires before anything is moved.
  checked_size(new_units * unit);
  // An empty value only removes the R replaced units. Without part R is 0, so nothing changes. Any
  // formed text at the tail is cut away first.
  if (L == 0) {  // nothing to write: the replaced units go
    if (formed) series_buffer(node)->set_length(total);
    Cell at = s;
    at.set_series(h, node);
    at.set_text_cache(0);
    str::remove_units(at, 0, R);
    return 0;
  }

  SeriesBuffer* b = str::widen_to(node, unit);
  if (formed) {
    // [head][replaced R][rest][T]: drop the replaced units, make room for the further copies,
    // then one rotation brings T to the head position.
    uint8_t* p = b->edit_head() + static_cast<size_t>(h) * unit;
    // Example: "abcdef" at head 1 with the integer 12 and part 2 first becomes "abcdef12" (L 2, R
    // 2, rest 3). Moving "def12" down over "bc" and dropping 2 units gives "adef12", and the
    // rotation gives "a12def".
    std::memmove(p, p + static_cast<size_t>(R) * unit, static_cast<size_t>(rest + L) * unit);
    b->tail -= R * unit;
    uint64_t extra = static_cast<uint64_t>(L) * (dup - 1) * unit;
    // reserve_bytes may move the buffer, so p is taken again from the buffer it answers.
    b = str::reserve_bytes(node, extra);
    p = b->edit_head() + static_cast<size_t>(h) * unit;
    str::rotate_bytes(p, static_cast<size_t>(rest) * unit, static_cast<size_t>(L) * unit);
    if (dup > 1) {
      std::memmove(p + static_cast<size_t>(I) * unit, p + static_cast<size_t>(L) * unit,
                   static_cast<size_t>(rest) * unit);
      replicate_bytes(p, L * unit, static_cast<uint32_t>(dup));
      b->tail += static_cast<uint32_t>(extra);
    }
    return I;
  }
  uint64_t need = new_units * unit;
  // capacity - head is the room from the buffer's head in bytes; if the new length does not fit,
  // expand_copy answers a larger buffer with the text copied.
  if (need > b->capacity - b->head) b = alloc::expand_copy(node, static_cast<int64_t>(need));
  uint8_t* p = b->edit_head() + static_cast<size_t>(h) * unit;
  std::memmove(p + static_cast<size_t>(I) * unit, p + static_cast<size_t>(R) * unit,
               static_cast<size_t>(rest) * unit);
  b->set_length(static_cast<uint32_t>(new_units));
  for (uint32_t i = 0; i < L; i++) str::put_char(p + static_cast<size_t>(i) * unit, unit, gathered[i]);
  if (dup > 1) replicate_bytes(p, L * unit, static_cast<uint32_t>(dup));
  return I;
}

Cell* change_handler(ActionCall& call) {
  AddArgs a = add_args(call);
  Cell* part_cell = call.refinement_arg(APPEND_PART);
  // The part is -1 when /part is absent, so change_text replaces as many units as it inserts.
  call.result() = change(call.result(), call.arg(1), part_cell ? a.part : -1, a.dup);
  return &call.result();
}

}  // namespace

Cell change(const Cell& series, const Cell& value_in, int32_t part, int32_t dup) {
  Cell s = series;
  Cell value = value_in;
  if (dup < 1) return s;
  uint32_t len = units(s.node());
  // The head is clamped to the length, and part is clamped to the units after it.
  s.set_head_index(std::min(s.head_index(), len));
  uint32_t avail = len - s.head_index();
  if (part >= 0) part = std::min<int32_t>(part, static_cast<int32_t>(avail));
  int64_t announced = part;
  if (part < 0) {
    // Without part, the notice announces one unit per value (a block's length, else 1) times dup,
    // capped at the units left. For example, a 3-value block with dup 2 and 4 units left announces
    // 4.
    int64_t values = block::is_block_kind(value.type()) ? block::length(value) : 1;
    announced = std::min<int64_t>(values * dup, avail);
  }
  Cell target = s;
  ChangeNotice notice(target, Change::change, &value, static_cast<int32_t>(target.head_index()),
                      static_cast<int32_t>(announced));
  uint32_t I = change_text(target, value, part, dup);
  // The head is read again after change_text, clamped to the length that resulted, for the notice
  // and the answer.
  uint32_t h = std::min(target.head_index(), units(target.node()));
  notice.done(target, &value, static_cast<int32_t>(h), static_cast<int32_t>(I));
  // The answer's head sits just past the inserted units.
  target.set_head_index(std::min(h + I, units(target.node())));
  return target;
}

namespace {

// ---- swap ----------------------------------------------------------------------------------------

Cell* swap_handler(ActionCall& call) {
  Cell s1 = call.result();
  Cell s2 = call.arg(1);
  // The second series must be text or binary; a head at or past the tail on either side swaps
  // nothing.
  if (!str::is_text_type(s2.type()) && !s2.is(TYPE_BINARY)) fire(Err::script_invalid_arg, &s2);
  if (series::head_past_tail(s1) || series::head_past_tail(s2)) return &call.result();
  ChangeNotice n1(s1, Change::swap, nullptr, static_cast<int32_t>(s1.head_index()), 1);
  ChangeNotice n2(s2, Change::swap, nullptr, static_cast<int32_t>(s2.head_index()), 1);
  // Checked again after both notices, which may change either series before the swap.
  if (series::head_past_tail(s1) || series::head_past_tail(s2)) return &call.result();
  // Both code points are read before either write, so swapping within one series at one position
  // leaves it as it was.
  uint32_t c1 = cp_at(s1.node(), s1.head_index());
  uint32_t c2 = cp_at(s2.node(), s2.head_index());
  str::overwrite_code_point(s1.node(), s1.head_index(), c2);
  str::overwrite_code_point(s2.node(), s2.head_index(), c1);
  n1.done(s1, nullptr, static_cast<int32_t>(s1.head_index()), 1);
  n2.done(s2, nullptr, static_cast<int32_t>(s2.head_index()), 1);
  return &call.result();
}

// ---- trim ----------------------------------------------------------------------------------------

bool in_common_wide_list(uint32_t c) {
  // The Unicode blanks taken besides ASCII whitespace.
  return c == 0x85 || c == 0xA0 || c == 0x1680 || c == 0x180E || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}
// Every control code, space and the Unicode blanks (NUL excluded).
inline bool is_wide_space(uint32_t c) {
  // Below 0x21, every code point but 0 counts as a blank; above that only the listed ones.
  return c <= 0x20 ? c >= 1 : c >= 0x85 && in_common_wide_list(c);
}
// Blanks within a line: space, tab and the Unicode blanks (no line ends).
inline bool is_inline_space(uint32_t c) {
  // Unlike is_wide_space, line ends and other control codes are not blanks here.
  return c == ' ' || c == '\t' || (c >= 0x85 && in_common_wide_list(c));
}

// The text from the head as a window of units to rewrite in place.
struct Window {
  // Write pointer at the clamped head; n is the number of units from there to the tail.
  uint8_t* p;
  uint32_t unit;
  uint32_t n;
  // Byte text, the common case, without a call per unit
  uint32_t get(uint32_t i) const {
    return unit == 1 ? p[i] : str::get_char(p + static_cast<size_t>(i) * unit, unit);
  }
  void put(uint32_t i, uint32_t cp) {
    if (unit == 1)
      p[i] = static_cast<uint8_t>(cp);
    else
      str::put_char(p + static_cast<size_t>(i) * unit, unit, cp);
  }
};

Window window_of(const Cell& s) {
  SeriesBuffer* b = series_buffer(s.node());
  uint32_t h = std::min(s.head_index(), b->length());
  // A head past the tail gives a window of 0 units.
  return {b->edit_head() + static_cast<size_t>(h) * b->unit(), b->unit(), b->length() - h};
}

void set_length_from_head(const Cell& s, uint32_t n) {
  SeriesBuffer* b = series_buffer(s.node());
  // The new length is head plus n, which drops everything the rewrite left after its last written
  // unit.
  b->set_length(std::min(s.head_index(), b->length()) + n);
}

}  // namespace

// Removes every occurrence of the set's code points from the text, not just at the ends, keeping
// the order of the rest. For example, "a b\tc" with the default set becomes "abc".
void trim_chars(const Cell& s, const Cell* with) {
  std::vector<uint32_t> set;
  if (!with) {
    set = {'\t', '\n', '\r', ' '};
  } else if (str::is_text_type(with->type()) || with->is(TYPE_BINARY)) {
    SeriesBuffer* b = series_buffer(with->node());
    uint32_t h = std::min(with->head_index(), b->length());
    for (uint32_t i = h; i < b->length(); i++)
      set.push_back(str::get_char(b->head_ptr() + static_cast<size_t>(i) * b->unit(), b->unit()));
  } else if (with->is(TYPE_CHAR) || with->is(TYPE_INTEGER)) {
    // A char or integer adds one code point, read with char_value.
    set.push_back(with->char_value());  // an integer's value as the code point
  } else {
    fire(Err::script_invalid_arg, with);
  }
  // Sorting lets each unit be tested by binary search; a code point listed twice in the set
  // changes nothing.
  std::sort(set.begin(), set.end());
  Window w = window_of(s);
  uint32_t out = 0;
  for (uint32_t i = 0; i < w.n; i++) {
    uint32_t c = w.get(i);
    if (std::binary_search(set.begin(), set.end(), c)) continue;
    // out never passes i, so each unit is written only after it has been read.
    if (out != i) w.put(out, c);
    out++;
  }
  set_length_from_head(s, out);
}

void trim_lines(const Cell& s) {
  Window w = window_of(s);
  // NOTHING drops leading blanks; BLANK marks that a single space was just written for a run of
  // blanks.
  enum { NOTHING, TEXT, BLANK } last = NOTHING;
  uint32_t out = 0;
  for (uint32_t i = 0; i < w.n; i++) {
    uint32_t c = w.get(i);
    if (is_wide_space(c)) {
      if (last == TEXT) {
        w.put(out++, ' ');
        last = BLANK;
      }
      continue;
    }
    w.put(out++, c);
    last = TEXT;
  }
  // A trailing run left one space; it is dropped. For example, "  a \n b  " becomes "a b".
  if (last == BLANK) out--;
  set_length_from_head(s, out);
}

void trim_ends(const Cell& s, bool head, bool tail) {
  // Byte text without a line end between what is kept, the common case: the ends found and the
  // rest moved down in one pass over the buffer
  SeriesBuffer* b = series_buffer(s.node());
  // Byte-wide text takes this fast path unless plain trim finds a line end inside what is kept;
  // that case and wide text fall through to the general path.
  if (b->unit() == 1) {
    const uint32_t h = std::min(s.head_index(), b->length());
    uint8_t* p = b->edit_head() + h;
    uint32_t r = 0, end = b->length() - h;
    // The head is trimmed with /head or with no refinement; the tail with /tail or with no
    // refinement.
    if (head || !tail)
      while (r < end && is_wide_space(p[r])) r++;
    bool line_feed = false;
    if (tail || !head) {
      while (end > r && is_wide_space(p[end - 1])) {
        // A line feed among the trailing blanks is remembered. It can only be set when the tail is
        // trimmed, and restoring it needs !tail, so only plain trim keeps one final line feed.
        line_feed |= p[end - 1] == '\n';
        end--;
      }
    }
    // 8 to 16 bytes kept: read as two words that overlap (the first eight and the last eight),
    // tested for a line end and written down, where calls of memchr and memmove cost more
    const uint32_t kept = end - r;
    // Unsigned: true only for 8 to 16 kept bytes. Below 8 the subtraction wraps to a large value.
    // For example, kept 5 gives false and kept 12 gives 4, which is true.
    const bool short_kept = kept - 8 <= 8;
    uint64_t first = 0, last = 0;
    bool inner_line_end;
    if (short_kept) {
      std::memcpy(&first, p + r, 8);
      std::memcpy(&last, p + r + kept - 8, 8);
      const uint64_t lf = str::kByteOnes * '\n';
      // The two words cover every kept byte between them; XOR with a broadcast '\n' and zero_bytes
      // finds any line feed in them.
      inner_line_end = (str::zero_bytes(first ^ lf) | str::zero_bytes(last ^ lf)) != 0;
    } else {
      // Only plain trim needs to know of an inner line end, so memchr runs only then.
      inner_line_end = !head && !tail && std::memchr(p + r, '\n', kept);
    }
    if (head || tail || !inner_line_end) {
      if (short_kept) {
        // Both words were loaded before either store, so writing them down over the same bytes
        // reads nothing already overwritten.
        std::memcpy(p, &first, 8);
        std::memcpy(p + kept - 8, &last, 8);
      } else {
        std::memmove(p, p + r, kept);
      }
      uint32_t out = kept;
      // A line feed was found past `end`, so the slot at `kept` lies inside the old length.
      if (line_feed && !tail) p[out++] = '\n';
      b->set_length(h + out);
      return;
    }
  }
  Window w = window_of(s);
  uint32_t r = 0, end = w.n;
  if (head || !tail)
    while (r < end && is_wide_space(w.get(r))) r++;
  bool line_feed = false;
  if (tail || !head) {
    while (end > r && is_wide_space(w.get(end - 1))) {
      if (w.get(end - 1) == '\n') line_feed = true;
      end--;
    }
  }
  uint32_t out = 0;
  // Without a line end inside, trimming both ends leaves the rest as it is
  bool lines = !head && !tail;
  if (lines && w.unit == 1) {
    lines = std::memchr(w.p + r, '\n', end - r) != nullptr;
  } else if (lines) {
    uint32_t i = r;
    while (i < end && w.get(i) != '\n') i++;
    lines = i < end;
  }
  if (lines) {
    bool line_start = false;
    // -1 means no run of blanks is open. On a line end, `out` goes back to the run's start, so
    // trailing blanks of each line go; blanks right after a line end are skipped. For example, "a
    // \n  b" becomes "a\nb".
    int64_t run = -1;  // where the present run of blanks began in the output
    for (uint32_t i = r; i < end; i++) {
      uint32_t c = w.get(i);
      if (c == '\n') {
        if (run >= 0) out = static_cast<uint32_t>(run);
        w.put(out++, c);
        line_start = true;
        run = -1;
      } else if (is_inline_space(c)) {
        if (line_start) continue;
        if (run < 0) run = out;
        w.put(out++, c);
      } else {
        w.put(out++, c);
        line_start = false;
        run = -1;
      }
    }
  } else {
    std::memmove(w.p, w.p + static_cast<size_t>(r) * w.unit, static_cast<size_t>(end - r) * w.unit);
    out = end - r;
  }
  // Restores one line feed that plain trim removed from the tail.
  if (line_feed && !tail) w.put(out++, '\n');
  set_length_from_head(s, out);
}

namespace {

Cell* trim_handler(ActionCall& call) {
  Cell s = call.result();
  // The notice announces a count of 0 at the head for every kind of trim.
  ChangeNotice notice(s, Change::trim, nullptr, static_cast<int32_t>(s.head_index()), 0);
  // Precedence: /all or /with first, then /auto (which fires not_done), then /lines, then the end
  // trims with /head and /tail.
  if (call.has(TRIM_ALL) || call.has(TRIM_WITH)) {
    trim_chars(s, call.refinement_arg(TRIM_WITH));
  } else if (call.has(TRIM_AUTO)) {
    fire(Err::internal_not_done);
  } else if (call.has(TRIM_LINES)) {
    trim_lines(s);
  } else {
    trim_ends(s, call.has(TRIM_HEAD), call.has(TRIM_TAIL));
  }
  notice.done(s, nullptr, static_cast<int32_t>(s.head_index()), 0);
  return &call.result();
}

}  // namespace

// ---- Set operations ------------------------------------------------------------------------------

Cell set_operation(MathOp op, const Cell& set1_in, const Cell& set2_in, bool case_sensitive,
                   const Cell* skip, const Cell* skip_word) {
  int32_t r = 1;
  if (skip) {
    // /skip must be an integer of at least 1; otherwise the error names the refinement, from
    // skip_word or an interned "skip".
    r = skip->is(TYPE_INTEGER) ? skip->int_value() : 0;
    if (r < 1) {
      Cell w = skip_word ? *skip_word : refinement_word("skip");
      fire(Err::script_invalid_refine_arg, &w, skip);
    }
  }
  Cell set1 = set1_in, set2 = set2_in;
  set1.set_head_index(std::min(set1.head_index(), units(set1.node())));
  // set2 is not read by unique, so its head is left as it is.
  if (op != OP_UNIQUE) set2.set_head_index(std::min(set2.head_index(), units(set2.node())));
  uint64_t capacity = str::count_from_head(set1);
  if (op == OP_UNION) capacity += str::count_from_head(set2);
  // Room is reserved for the most the result can hold: set1's units, plus set2's for union.
  Cell result = str::make_string(checked_size(capacity));
  uint32_t step = static_cast<uint32_t>(r);

  // A record is known by its first code point (folded unless case-sensitive), as the records of
  // the other set and of the result are.
  auto key_at = [&](const Cell& source, uint32_t i) {
    // Only the first code point of a record is its key, upper-cased unless case-sensitive.
    uint32_t c = str::code_point_at(source, i);
    return case_sensitive ? c : casefold::to_upper(c);
  };
  auto keys_of = [&](const Cell& source) {
    std::unordered_set<uint32_t> keys;
    for (uint32_t i = 0, n = str::count_from_head(source); i < n; i += step) keys.insert(key_at(source, i));
    return keys;
  };
  // out counts units written to the result, so out % step == 0 marks the first unit of each record
  // there.
  std::unordered_set<uint32_t> taken;  // the keys at every step-th unit of the result
  uint64_t out = 0;
  enum class Keep { all, found, missing };
  // A record is skipped when its key's presence in the other set does not match `keep`, or when
  // its key is already in the result. This removes duplicates within a set and across passes. For
  // example, unique "abAc" without case gives "abc", and with skip 2, "a1b2a3" gives "a1b2".
  auto pass = [&](const Cell& source, const Cell* other, Keep keep) {
    std::unordered_set<uint32_t> others;
    if (keep != Keep::all) others = keys_of(*other);
    uint32_t n = str::count_from_head(source);
    for (uint32_t i = 0; i < n; i += step) {
      uint32_t key = key_at(source, i);
      if (keep != Keep::all && others.contains(key) != (keep == Keep::found)) continue;
      if (taken.contains(key)) continue;
      // The last record may be short when the length is not a multiple of step; it is copied as
      // far as the source goes.
      uint32_t end = static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(i) + step, n));
      for (uint32_t j = i; j < end; j++, out++) {
        str::append_code_point(result.node(), str::code_point_at(source, j));
        if (out % step == 0) taken.insert(key_at(source, j));
      }
    }
  };
  switch (op) {
    case OP_UNIQUE:
      pass(set1, nullptr, Keep::all);
      break;
    case OP_UNION:
      pass(set1, nullptr, Keep::all);
      pass(set2, nullptr, Keep::all);
      break;
    case OP_INTERSECT:
      pass(set1, &set2, Keep::found);
      break;
    case OP_EXCLUDE:
      pass(set1, &set2, Keep::missing);
      break;
    case OP_DIFFERENCE:
      // Difference is two passes: set1's records missing from set2, then set2's missing from set1.
      // taken still drops keys already written.
      pass(set1, &set2, Keep::missing);
      pass(set2, &set1, Keep::missing);
      break;
    default:
      fire(Err::internal_not_done);
  }
  return result;
}

// ---- Sort ----------------------------------------------------------------------------------------

int32_t compare_records(const uint8_t* a, const uint8_t* b, uint32_t unit, bool exact,
                        uint32_t flags) {
  // flags: bit 0 reverses. With bit 1, n = flags >> 2 units are compared from the record's start.
  // Without it, one unit at offset flags >> 2. sort_handler sets /all /skip 3 as 2 | 3 << 2 (n 3),
  // and /compare 2 as 1 << 2 (the second unit).
  uint32_t first = 0, n = 1;
  if (flags & 2)
    n = flags >> 2;
  else
    first = flags >> 2;
  int32_t d = 0;
  for (uint32_t i = first; i < first + n; i++) {
    uint32_t ca = str::get_char(a + static_cast<size_t>(i) * unit, unit);
    uint32_t cb = str::get_char(b + static_cast<size_t>(i) * unit, unit);
    if (ca == cb) continue;
    if (!exact) {
      // One-byte text folds ASCII letters down, wider text folds to upper case: "_" (between
      // "Z" and "a") sorts before the letters in the first and after them in the second.
      if (unit == 1) {
        // Unsigned subtraction: only 'A' to 'Z' give less than 26, since code points below 'A'
        // wrap to large values.
        if (ca - 'A' < 26) ca += 'a' - 'A';
        if (cb - 'A' < 26) cb += 'a' - 'A';
      } else {
        ca = fold(ca);
        cb = fold(cb);
      }
    }
    // The difference of the code points, folded or not, gives the order, and its sign is what the
    // sort reads.
    d = static_cast<int32_t>(ca) - static_cast<int32_t>(cb);
    if (d != 0) break;
  }
  return (flags & 1) ? -d : d;
}

namespace {

// Passed to the sort as its user pointer; flags has the same layout compare_records reads.
struct SortCodes {
  uint32_t unit;
  bool exact;
  uint32_t flags;
};

int32_t sort_records_callback(const uint8_t* a, const uint8_t* b, void* user1, intptr_t) {
  const SortCodes& c = *static_cast<const SortCodes*>(user1);
  return compare_records(a, b, c.unit, c.exact, c.flags);
}

int32_t float_callback(const uint8_t* a, const uint8_t* b, void* user1, intptr_t) {
  const SortCodes& c = *static_cast<const SortCodes*>(user1);
  double x, y;
  // Unit 4 holds float elements, widened to double for the comparison; otherwise each element is a
  // double.
  if (c.unit == 4) {
    float fx, fy;
    std::memcpy(&fx, a, 4);
    std::memcpy(&fy, b, 4);
    x = fx;
    y = fy;
  } else {
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
  }
  // With a NaN every comparison is false, so both orders answer 1.
  int32_t d = x < y ? -1 : x == y ? 0 : 1;  // an unordered pair counts as greater
  return (c.flags & 1) ? -d : d;
}

// integer! vector elements are signed.
int32_t signed_callback(const uint8_t* a, const uint8_t* b, void* user1, intptr_t) {
  const SortCodes& c = *static_cast<const SortCodes*>(user1);
  auto read = [&](const uint8_t* p) -> int32_t {
    uint32_t u = str::get_char(p, c.unit);
    // Each width is sign-extended from its own size, so for example a byte 0xFF reads as -1.
    return c.unit == 1 ? static_cast<int8_t>(u) : c.unit == 2 ? static_cast<int16_t>(u) : static_cast<int32_t>(u);
  };
  // With /all (bit 1) only the first element of a record is compared; otherwise the column flags
  // >> 2 selects it.
  size_t offset = (c.flags & 2) ? 0 : static_cast<size_t>(c.flags >> 2) * c.unit;
  int32_t x = read(a + offset), y = read(b + offset);
  int32_t d = x < y ? -1 : x == y ? 0 : 1;
  return (c.flags & 1) ? -d : d;
}

// A function! comparator: the records are sorted in a C++ copy (user code may collect or change
// the series) and written back through the node afterwards.
struct UserSort {
  // The comparator function and the series being sorted; record and whole decide whether each
  // record goes to it as one value or as a string of the record.
  Cell function;
  Cell series;
  uint32_t unit;
  uint32_t record;  // units per record
  bool whole;       // records passed as strings
  bool reverse;
};

Cell record_value(const UserSort& u, const uint8_t* p) {
  // A single unit is passed as a vector element, a binary's integer, or a char.
  if (!u.whole) {
    if (u.series.is(TYPE_VECTOR)) return vector::element(u.series, p);
    uint32_t cp = str::get_char(p, u.unit);
    if (u.series.is(TYPE_BINARY)) return make_integer(static_cast<int32_t>(cp));
    return char_cell(cp);
  }
  Cell s;
  // A whole record becomes a new binary or string with the record's units copied at the series'
  // own width.
  str::init_with_unit(s, u.record, u.unit);
  s.set_header(u.series.is(TYPE_BINARY) ? TYPE_BINARY : TYPE_STRING);
  SeriesBuffer* b = series_buffer(s.node());
  std::memcpy(b->edit_head(), p, static_cast<size_t>(u.record) * u.unit);
  b->set_length(u.record);
  return s;
}

int32_t user_callback(const uint8_t* a, const uint8_t* b, void* user1, intptr_t) {
  const UserSort& u = *static_cast<const UserSort*>(user1);
  // Reverse swaps the arguments before the call, so the comparator's answer stays in order.
  if (u.reverse) std::swap(a, b);
  Cell va = record_value(u, a);
  Cell vb = record_value(u, b);
  return block::call_function_comparator(u.function, va, vb);
}

Cell* sort_handler(ActionCall& call) {
  Cell& s = call.result();
  NodeId node = s.node();
  uint32_t len = units(node);
  s.set_head_index(std::min(s.head_index(), len));
  // count starts as the units from the clamped head to the tail.
  int64_t count = len - s.head_index();
  if (Cell* part = call.refinement_arg(SORT_PART)) {
    int64_t p;
    // /part is an integer or a position in the same series; a position is turned into a signed
    // distance from the head.
    if (part->is(TYPE_INTEGER))
      p = part->int_value();
    else if (part->type() == s.type() && part->node() == node)
      p = static_cast<int64_t>(std::min(part->head_index(), len)) - s.head_index();
    else
      fire_refine_arg("part", *part);
    // A negative part sorts units before the head: the head moves back and count becomes the
    // distance. For example, head 5 with part -3 sorts units 2 to 4. If that would go before the
    // start, the head goes to 0 and nothing is sorted.
    if (p < 0) {
      if (static_cast<int64_t>(s.head_index()) + p < 0) {
        s.set_head_index(0);
        return &s;
      }
      s.set_head_index(static_cast<uint32_t>(s.head_index() + p));
      count = -p;
    } else if (p < count) {
      count = p;
    }
  }
  if (count == 0) return &s;
  Cell* skip = call.refinement_arg(SORT_SKIP);
  bool all = call.has(SORT_ALL);
  int64_t r = 1;
  if (skip) {
    r = skip->is(TYPE_INTEGER) ? skip->int_value() : 0;
    // /skip must divide the count exactly; count then becomes the number of records.
    if (r < 1 || r > count || count % r != 0) fire_refine_arg("skip", *skip);
    count /= r;
  } else if (all) {
    fire(Err::script_bad_refines);
  }
  uint32_t unit = unit_of(node);
  bool is_vector = s.is(TYPE_VECTOR);
  bool float_vector = is_vector && (s.vector_type() == TYPE_FLOAT || s.vector_type() == TYPE_PERCENT);
  bool signed_vector = is_vector && s.vector_type() == TYPE_INTEGER;
  // Vectors always compare exactly; text only with /case. Bit 0 of the flags is /reverse.
  SortCodes codes{unit, is_vector || call.has(SORT_CASE), call.has(SORT_REVERSE) ? 1u : 0u};
  const Cell* compare = call.refinement_arg(SORT_COMPARE);
  bool user = false;
  if (compare) {
    if (compare->is(TYPE_FUNCTION)) {
      user = true;
    } else if (compare->is(TYPE_INTEGER)) {
      // An integer /compare needs /skip without /all; k from 1 to r picks the unit in each record,
      // stored as k - 1.
      if (!skip || all) fire(Err::script_bad_refines);
      int32_t k = compare->int_value();
      if (k < 1 || k > r) fire(Err::script_out_of_range, compare);
      codes.flags |= static_cast<uint32_t>(k - 1) << 2;
    } else {
      fire_refine_arg("compare", *compare);
    }
  } else if (all && skip) {
    // /all with /skip compares the whole record of r units.
    codes.flags |= 2u | static_cast<uint32_t>(r) << 2;
  }
  bool stable = call.has(SORT_STABLE);
  uint32_t start = s.head_index();
  uint32_t record_bytes = static_cast<uint32_t>(r) * unit;
  ChangeNotice notice(s, Change::sort, nullptr, static_cast<int32_t>(start), 0);
  // The notice may shorten the series, so the range is checked against the length after it.
  if (static_cast<uint64_t>(start) + static_cast<uint64_t>(count) * r > units(node))
    fire(Err::script_invalid_arg, &s);  // the change handler shortened the series
  if (user) {
    UserSort u{*compare, s, unit, static_cast<uint32_t>(r), all && skip,
               (codes.flags & 1) != 0};
    size_t bytes = static_cast<size_t>(count) * record_bytes;
    const uint8_t* from = unit_ptr(node, start);
    // Records are copied out, since user code run by the comparator may change or collect the
    // series. or_no_memory guards the copy's allocation.
    auto copy = or_no_memory([&] { return std::vector<uint8_t>(from, from + bytes); });
    if (stable)
      sort::merge_sort(copy.data(), static_cast<size_t>(count), record_bytes, &u, 0, &user_callback);
    else
      sort::quick_sort(copy.data(), static_cast<size_t>(count), record_bytes, &u, 0, &user_callback);
    // The width and length are checked again before the write back, which would otherwise write
    // past a shortened or rewidened buffer.
    if (unit_of(node) != unit || static_cast<uint64_t>(start) * unit + bytes >
                                      static_cast<uint64_t>(units(node)) * unit)
      fire(Err::script_invalid_arg, &s);  // user code changed the series under the sort
    std::memcpy(unit_ptr(node, start), copy.data(), bytes);
  } else {
    // Float vectors and integer vectors compare by value and ignore /case; every other series
    // compares code points through compare_records.
    sort::Compare cmp = float_vector    ? &float_callback
                        : signed_vector ? &signed_callback
                                        : &sort_records_callback;
    uint8_t* base = unit_ptr(node, start);
    if (stable)
      sort::merge_sort(base, static_cast<size_t>(count), record_bytes, &codes, 0, cmp);
    else
      sort::quick_sort(base, static_cast<size_t>(count), record_bytes, &codes, 0, cmp);
  }
  notice.done(s, nullptr, static_cast<int32_t>(start), 0);
  return &call.result();
}

}  // namespace

// ---- Path access ---------------------------------------------------------------------------------

namespace {

Cell run_action(ActionIndex a, std::initializer_list<Cell> args) {
  // Room for three arguments: the series, the index or found position, and the value to poke.
  Cell frame[3];
  uint32_t n = 0;
  for (const Cell& c : args) frame[n++] = c;
  // The handler is looked up by the first argument's type; a type with none fires not_done.
  ActionHandler h = action_handler(frame[0].type(), a);
  if (!h) fire_not_done(frame[0].type());
  ActionCall call;
  call.args = frame;
  call.arg_count = n;
  call.action = a;
  return *handler_answer(h(call));
}

}  // namespace

Cell* path_handler(PathStep& step) {
  Cell s = *step.value;
  const Cell& element = *step.element;
  Cell result;
  // An integer picks or pokes by index; a word fires invalid_path; any other value is selected on
  // get.
  if (element.is(TYPE_INTEGER)) {
    if (step.set_value)
      result = run_action(ActionIndex::poke, {s, element, *step.set_value});
    else
      result = run_action(ActionIndex::pick, {s, element});
  } else if (element.is(TYPE_WORD)) {
    fire(Err::script_invalid_path, step.path, &element);
  } else if (!step.set_value) {
    result = select(s, element, FindOptions{});
  } else {
    // On set, the value is found first (none fires bad_path_set), then poked at index 2 of the
    // found position.
    Cell found = find(s, element, FindOptions{});
    if (found.is(TYPE_NONE)) fire(Err::script_bad_path_set, step.path, &element);
    result = run_action(ActionIndex::poke, {found, make_integer(2), *step.set_value});
  }
  *step.value = result;
  return step.value;
}

// ---- Registration --------------------------------------------------------------------------------

void register_string_type() {
  // The row starts from kInherit; only the actions set here differ from the parent type.
  HandlerRow row(kInherit);
  row.set(ActionIndex::make, make_handler)
      .set(ActionIndex::to, to_handler)
      .set(ActionIndex::form, &form)
      .set(ActionIndex::mold, &mold)
      .set(ActionIndex::eval_path, &path_handler)
      .set(ActionIndex::set_path, kEmpty)
      .set(ActionIndex::compare, &compare_handler)
      .set(ActionIndex::append, append_handler)
      .set(ActionIndex::copy, copy_handler)
      .set(ActionIndex::change, change_handler)
      .set(ActionIndex::find, find_handler)
      .set(ActionIndex::insert, insert_handler)
      .set(ActionIndex::select, select_handler)
      .set(ActionIndex::sort, sort_handler)
      .set(ActionIndex::swap, swap_handler)
      .set(ActionIndex::take, take_handler)
      .set(ActionIndex::trim, trim_handler);
  // Every action from absolute through xor_t is set to kEmpty, so this relies on those actions
  // being contiguous in ActionIndex.
  for (int a = static_cast<int>(ActionIndex::absolute); a <= static_cast<int>(ActionIndex::xor_t); a++)
    row.set(static_cast<ActionIndex>(a), kEmpty);
  // The port actions are set to kEmpty for string!, as set_path is above.
  for (ActionIndex a : {ActionIndex::put, ActionIndex::create, ActionIndex::close, ActionIndex::delete_,
                        ActionIndex::open, ActionIndex::open_q, ActionIndex::query, ActionIndex::read,
                        ActionIndex::rename, ActionIndex::update, ActionIndex::write})
    row.set(a, kEmpty);
  // Registers the row for string! under series!.
  register_type(TYPE_STRING, TYPE_SERIES, "string!", row);
}

}  // namespace zem::strings
