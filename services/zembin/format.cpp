// The Zembin byte format: tables and bounded readers and writers (see format.h).
#include "services/zembin/format.h"

#include <array>
#include <bit>
#include <cstring>

namespace zem::zembin {

bool has_magic(const uint8_t* data, size_t size) {
  return size >= sizeof kMagic && std::memcmp(data, kMagic, sizeof kMagic) == 0;
}

void put_template(std::vector<uint8_t>& out, uint8_t flags) {
  out.insert(out.end(), kMagic, kMagic + sizeof kMagic);
  out.push_back(kVersion);
  out.push_back(flags);
  out.insert(out.end(), kTemplateSize - kHeaderSize, 0);
}

// The two kind bits (flags & 3) move up to bits 26-27, and the self-bound, function and values
// flags map one to one onto plain bits 28-30. Example: compact 0x19 (kind 1, self-bound 8, values
// 16) gives 1<<26 | 1<<28 | 1<<30.
uint32_t plain_context_bits(uint8_t flags) {
  uint32_t bits = static_cast<uint32_t>(flags & kContextKindBits) << kPlainContextKindShift;
  if (flags & kContextSelfBound) bits |= kPlainContextSelfBound;
  if (flags & kContextFunction) bits |= kPlainContextFunction;
  if (flags & kContextValues) bits |= kPlainContextValues;
  return bits;
}

// This is the inverse of plain_context_bits. Every bit outside 26-30 of the header word (the type
// byte, the new-line bit and the rest) is dropped, so only the five context flag bits make the
// round trip.
uint8_t compact_context_flags(uint32_t word) {
  uint8_t flags = static_cast<uint8_t>((word >> kPlainContextKindShift) & kContextKindBits);
  if (word & kPlainContextSelfBound) flags |= kContextSelfBound;
  if (word & kPlainContextFunction) flags |= kContextFunction;
  if (word & kPlainContextValues) flags |= kContextValues;
  return flags;
}

// ---- Tables -------------------------------------------------------------------------------------

namespace detail {

namespace {

// Each type id maps to its body, to what a path index selects inside it, and to whether a
// reference path may end on it to share storage. Any id without a case gets Body::invalid; body_of
// alone turns plain-form logic! into Body::logic.
constexpr TypeRow row_of(uint32_t type) {
  switch (type) {
    case TYPE_DATATYPE: return {Body::datatype, Step::none, false};
    case TYPE_UNSET:
    case TYPE_NONE: return {Body::empty, Step::none, false};
    case TYPE_BLOCK:
    case TYPE_PAREN:
    case TYPE_PATH:
    case TYPE_LIT_PATH:
    case TYPE_SET_PATH:
    case TYPE_GET_PATH: return {Body::block, Step::cells, true};
    case TYPE_STRING:
    case TYPE_FILE:
    case TYPE_URL:
    case TYPE_TAG:
    case TYPE_EMAIL:
    case TYPE_REF: return {Body::text, Step::none, true};
    case TYPE_CHAR: return {Body::character, Step::none, false};
    case TYPE_INTEGER: return {Body::integer, Step::none, false};
    case TYPE_FLOAT:
    case TYPE_PERCENT:
    case TYPE_TIME: return {Body::number, Step::none, false};
    case TYPE_CONTEXT: return {Body::context, Step::none, false};
    case TYPE_WORD:
    case TYPE_SET_WORD:
    case TYPE_LIT_WORD:
    case TYPE_GET_WORD:
    case TYPE_REFINEMENT: return {Body::word, Step::word_context, false};
    case TYPE_ISSUE: return {Body::issue, Step::none, false};
    case TYPE_NATIVE:
    case TYPE_ACTION: return {Body::entry, Step::spec_cells, true};
    case TYPE_OP: return {Body::op, Step::function_parts, true};
    case TYPE_FUNCTION: return {Body::function, Step::function_parts, true};
    case TYPE_BITSET: return {Body::bitset, Step::none, true};
    case TYPE_OBJECT: return {Body::object, Step::context_values, false};
    case TYPE_TYPESET: return {Body::typeset, Step::none, false};
    case TYPE_ERROR: return {Body::error, Step::error_values, false};
    case TYPE_VECTOR: return {Body::vector, Step::none, true};
    case TYPE_HASH: return {Body::hash, Step::cells, true};
    case TYPE_PAIR: return {Body::pair, Step::none, false};
    case TYPE_TUPLE: return {Body::tuple, Step::none, false};
    case TYPE_MAP: return {Body::map, Step::cells, true};
    case TYPE_BINARY: return {Body::binary, Step::none, true};
    case TYPE_DATE: return {Body::date, Step::none, false};
    case TYPE_MONEY: return {Body::money, Step::none, false};
    case TYPE_POINT2D: return {Body::point2d, Step::none, false};
    case TYPE_POINT3D: return {Body::point3d, Step::none, false};
    case TYPE_IMAGE: return {Body::image, Step::none, true};
    case TYPE_ROUTINE: return {Body::no_codec, Step::none, true};
    case TYPE_TRIPLE:
    case TYPE_HANDLE:
    case TYPE_PORT:
    case TYPE_EVENT: return {Body::no_codec, Step::none, false};
    default: return {Body::invalid, Step::none, false};  // 0, logic!, symbol!, series!, > 54
  }
}

// This runs at compile time over all 64 slots. Ids 55-63 fall to the default case and are invalid,
// so row() and the table agree for every id below kRowCount.
constexpr std::array<TypeRow, kRowCount> rows() {
  std::array<TypeRow, kRowCount> out{};
  for (uint32_t t = 0; t < kRowCount; ++t) out[t] = row_of(t);
  return out;
}

}  // namespace

constexpr std::array<TypeRow, kRowCount> kTypeRows = rows();

}  // namespace detail

// Only these series carry a head index. map! and bitset! own series but their bodies have no head
// field.
bool has_head(Body b) {
  switch (b) {
    case Body::block:
    case Body::hash:
    case Body::text:
    case Body::binary:
    case Body::vector:
    case Body::image: return true;
    default: return false;
  }
}

bool series_body(Body b) {
  switch (b) {
    case Body::block:
    case Body::hash:
    case Body::map:
    case Body::text:
    case Body::binary:
    case Body::vector:
    case Body::bitset:
    case Body::image: return true;
    default: return false;
  }
}

// Words qualify through their binding, and object! and function! through their context. Other
// non-series kinds such as context! or error! can never be written as references.
bool may_reference(Body b) {
  return series_body(b) || b == Body::word || b == Body::object || b == Body::function;
}

// ---- Writer -------------------------------------------------------------------------------------

void Writer::u32(uint32_t w) {
  // The low byte goes first, so the plain form's u32 fields are little-endian.
  uint8_t b[4] = {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8),
                  static_cast<uint8_t>(w >> 16), static_cast<uint8_t>(w >> 24)};
  out_.insert(out_.end(), b, b + 4);
}

// Seven bits go in each byte, low group first, with the high bit set on every byte but the last; a
// u32 takes one to five bytes. Example: 300 becomes 0xAC 0x02.
void Writer::varint(uint32_t v) {
  while (v >= 0x80) {
    out_.push_back(static_cast<uint8_t>(v | 0x80));
    v >>= 7;
  }
  out_.push_back(static_cast<uint8_t>(v));
}

void Writer::bytes(const void* data, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  out_.insert(out_.end(), p, p + n);
}

// Both words are little-endian, so the compact form holds the eight bytes of a little-endian
// double.
void Writer::double_compact(double d) {
  uint64_t bits = std::bit_cast<uint64_t>(d);
  u32(static_cast<uint32_t>(bits));
  u32(static_cast<uint32_t>(bits >> 32));
}

void Writer::double_plain(double d) {
  uint64_t bits = std::bit_cast<uint64_t>(d);
  u32(static_cast<uint32_t>(bits >> 32));
  u32(static_cast<uint32_t>(bits));
}

// This overwrites four bytes already written at an offset, in the same byte order as u32; at + 3
// must lie inside the buffer.
void Writer::patch_u32(size_t at, uint32_t w) {
  for (int i = 0; i < 4; ++i) out_[at + i] = static_cast<uint8_t>(w >> (8 * i));
}

// ---- Reader -------------------------------------------------------------------------------------

bool Reader::varint_long(uint32_t& v) {
  // The walk uses a copy of the position, so a varint cut off by the end leaves pos_ where it
  // started. Only the fifth-byte refusal moves it.
  const uint8_t* p = pos_;
  uint32_t value = 0;
  for (int i = 0; i < 5; ++i) {
    if (p >= end_) return false;
    uint8_t b = *p;
    // The fifth byte supplies bits 28-31, so only its low four bits may be set; a continuation bit
    // or any higher bit would overflow 32 bits. Example: FF FF FF FF 0F is 0xFFFFFFFF, while FF FF
    // FF FF 1F is refused.
    if (i == 4 && (b & 0xF0)) {
      pos_ = p;  // the offending byte
      return false;
    }
    value |= static_cast<uint32_t>(b & 0x7F) << (7 * i);
    ++p;
    if (!(b & 0x80)) {
      pos_ = p;
      v = value;
      return true;
    }
  }
  return false;  // not reached: the fifth byte's check ends the loop
}

bool Reader::double_compact(double& d) {
  // The length is checked first so neither u32 read can fail after the other has moved the reader.
  if (left() < 8) return false;
  uint32_t low = 0, high = 0;
  u32(low);
  u32(high);
  d = std::bit_cast<double>(static_cast<uint64_t>(high) << 32 | low);
  return true;
}

bool Reader::double_plain(double& d) {
  if (left() < 8) return false;
  uint32_t low = 0, high = 0;
  // The plain form reads the high word first, matching Writer::double_plain.
  u32(high);
  u32(low);
  d = std::bit_cast<double>(static_cast<uint64_t>(high) << 32 | low);
  return true;
}

// ---- Symbol table and preamble ------------------------------------------------------------------

bool SymbolTable::name(uint32_t i, std::string_view& out) const {
  if (i >= count) return false;
  // Each offset entry is read through a four-byte Reader, so it is decoded little-endian from
  // unaligned bytes.
  Reader r(offsets + 4 * static_cast<size_t>(i), 4);
  uint32_t at;
  r.u32(at);
  if (at >= names_size) return false;
  // The last byte of the buffer is a NUL (checked when the table was read): strlen stays inside.
  const char* s = reinterpret_cast<const char*>(names + at);
  out = std::string_view(s, std::strlen(s));
  return true;
}

bool read_preamble(Reader& r, bool compact, bool symbols, Preamble& out) {
  out = Preamble{};
  // Counts are varints in the compact form and u32 fields in the plain form.
  auto count = [&](uint32_t& v) { return compact ? r.varint(v) : r.u32(v); };
  if (!count(out.roots) || !count(out.payload)) return false;
  if (symbols) {
    SymbolTable& t = out.symbols;
    if (!count(t.count)) return false;
    // Each offset takes four bytes, so a larger count cannot fit. The check also comes before 4 *
    // count is formed below.
    if (t.count > r.left() / 4) return false;
    if (!count(t.names_size)) return false;
    if (!r.bytes(4 * static_cast<size_t>(t.count), t.offsets)) return false;
    // An empty names area with entries leaves nothing to point into, while an empty table may have
    // names_size 0.
    if (t.names_size > r.left() || (t.names_size == 0 && t.count > 0)) return false;
    const uint8_t* names = r.pos();
    // This final NUL is what lets SymbolTable::name use strlen on any in-range offset.
    if (t.names_size > 0 && names[t.names_size - 1] != 0) return false;
    r.skip(t.names_size);
    t.names = names;
  }
  // The payload size is only checked, not consumed, so the reader stands on the first record.
  return out.payload <= r.left();
}

// ---- Record heads -------------------------------------------------------------------------------

bool read_compact_head_full(Reader& r, bool allow_definition, RecordHead& out) {
  out = RecordHead{};
  uint8_t b;
  // Prefixes may repeat and come in any order; each one sets its flag. The first other byte ends
  // the loop unread.
  for (;;) {
    if (!r.peek(b)) return false;
    if (b == kPrefixNewLine) {
      out.new_line = true;
    } else if (b == kPrefixReference) {
      out.reference = true;
    } else if (b == kPrefixDefinition) {
      if (!allow_definition) return false;
      out.definition = true;
    } else {
      break;
    }
    r.skip(1);
  }
  const bool prefixed = out.reference || out.definition;
  if (b < 0x80) {
    Reader at = r;  // a refused type is reported at its header byte
    r.skip(1);
    out.variant = (b & kVariantBit) != 0;
    out.type = b & kTypeMaskByte;
    // Type 63 in the low six bits means a varint type id follows. That id must still have a valid
    // body.
    if (out.type == kTypeEscape && !r.varint(out.type)) return false;
    Body body = body_of(out.type);
    // A definition prefix may only precede a word kind or issue!.
    if (body == Body::invalid || (out.reference && !may_reference(body)) ||
        (out.definition && body != Body::word && body != Body::issue)) {
      r = at;
      return false;
    }
    return true;
  }
  // Small integers, true, false and stand-alone paths cannot be references or definitions.
  if (prefixed) return false;
  // Bytes 0x80-0xBF are small integers 0-63; for example, 0x85 is 5.
  if (b <= 0xBF) {
    out.kind = HeadKind::small_int;
    out.small = b & kTypeMaskByte;
  } else if (b == kHeadTrue) {
    out.kind = HeadKind::logic_true;
  } else if (b == kHeadFalse) {
    out.kind = HeadKind::logic_false;
  } else if (b == kHeadPath) {
    out.kind = HeadKind::path;
  } else {
    // Bytes 0xC5-0xFE are refused and stay unread, so the offset names that byte.
    return false;
  }
  r.skip(1);
  return true;
}

bool read_plain_head(Reader& r, uint32_t& word) {
  // A word whose low eight bits are zero is padding and is skipped, however many come in a row.
  do {
    if (!r.u32(word)) return false;
  } while ((word & kTypeMask) == kPlainPadding);
  return true;
}

// ---- Reference paths ----------------------------------------------------------------------------

bool read_path(Reader& r, bool compact, std::vector<uint32_t>& out) {
  out.clear();
  Reader at = r;
  uint32_t n;
  if (!(compact ? r.varint(n) : r.u32(n))) return false;
  const size_t width = compact ? 1 : 4;
  // A zero-length path is refused, and bounding n by the bytes left keeps reserve below tied to
  // the input size. The reader goes back to the count so the error points at it.
  if (n == 0 || n > kMaxPathLength || n > r.left() / width) {
    r = at;
    return false;
  }
  out.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t index;
    // If an index fails partway, out keeps the indexes read so far and the reader stays after the
    // last good one.
    if (!(compact ? r.varint(index) : r.u32(index))) return false;
    out.push_back(index);
  }
  return true;
}

// n is written as given. read_path accepts only 1 to kMaxPathLength entries, so a path outside
// that range cannot be read back.
void write_path(Writer& w, bool compact, const uint32_t* indexes, size_t n) {
  if (compact) {
    w.varint(static_cast<uint32_t>(n));
    for (size_t i = 0; i < n; ++i) w.varint(indexes[i]);
  } else {
    w.u32(static_cast<uint32_t>(n));
    for (size_t i = 0; i < n; ++i) w.u32(indexes[i]);
  }
}

}  // namespace zem::zembin
