// The conversions of runtime/unicode.h on series buffers and string values.
#include <algorithm>
#include <cstring>

#include "runtime/memory.h"
#include "runtime/unicode.h"

namespace zem::unicode {

namespace {

void set_unit(SeriesBuffer* b, int unit) {
  b->flags = (b->flags & ~kSeriesUnitMask) | static_cast<uint32_t>(unit);
}

// Replaces the content of `target` (0: a new series) with the decoded text.
NodeId store(const UnitText& text, NodeId target) {
  size_t bytes = text.bytes.size();
  size_t room = std::max<size_t>(bytes, text.unit);  // never an empty buffer
  SeriesBuffer* b;
  if (target == 0) {
    target = alloc::make_unit_series(static_cast<int64_t>(room / text.unit), text.unit);
    b = series_buffer(target);
  } else {
    b = series_buffer(target);
    if (b->capacity - b->head < room) b = alloc::expand(target, static_cast<int64_t>(room));
  }
  set_unit(b, text.unit);
  if (bytes) std::memcpy(b->edit_head(), text.bytes.data(), bytes);
  b->tail = b->head + static_cast<uint32_t>(bytes);
  return target;
}

int start_unit(NodeId target) { return target ? static_cast<int>(series_buffer(target)->unit()) : 1; }

// The code points of a string value from its position: first unit, count and unit size.
struct StringRange {
  const uint8_t* units;
  size_t count;
  int unit;
};

StringRange range_of(const Cell& str, int32_t n) {
  const SeriesBuffer* b = series_buffer(str.node());
  int unit = static_cast<int>(b->unit());
  size_t length = b->length();
  int32_t index = static_cast<int32_t>(str.head_index());
  size_t head = index < 0 ? 0 : std::min(static_cast<size_t>(index), length);
  size_t count = length - head;
  if (n >= 0) count = std::min(count, static_cast<size_t>(n));
  return {b->head_ptr() + head * unit, count, unit};
}

// UTF-8 decoded straight into a new series, its unit and size found by a first pass: the unit of
// the widest code point from the highest byte (a lead byte from C4 starts a code point past FF,
// from F0 one past FFFF), the count from the bytes that start a code point. No staging buffer to
// fill, grow and copy. 0 (nothing made) for input the general road must see: invalid or truncated
// sequences, which it raises. Out of line, so that the plain ASCII road before it stays short.
template <int U>
bool fresh_units(const uint8_t* p, const uint8_t* end, bool crlf, uint8_t* w, size_t& n) {
  n = 0;
  while (p < end) {
    uint32_t cp = *p;
    if (cp < 0x80) {
      p++;
      if (cp == '\r' && crlf) {
        if (p < end && *p == '\n') continue;  // the LF that follows stands for both
        cp = '\n';
      }
    } else {
      size_t used = static_cast<size_t>(end - p);
      const int32_t c = decode_utf8_sequence(p, used);
      if (c < 0 || unit_for(static_cast<uint32_t>(c)) > U) return false;
      cp = static_cast<uint32_t>(c);
      p += used;
    }
    if constexpr (U == 1) w[n] = static_cast<uint8_t>(cp);
    else if constexpr (U == 2) reinterpret_cast<uint16_t*>(w)[n] = static_cast<uint16_t>(cp);
    else reinterpret_cast<uint32_t*>(w)[n] = cp;
    n++;
  }
  return true;
}

[[gnu::noinline]] NodeId load_utf8_fresh(const uint8_t* bytes, size_t len, bool crlf, uint32_t* count) {
  const uint8_t* p = bytes;
  const uint8_t* end = bytes + len;
  if (len >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) p += 3;
  uint8_t top = 0;
  size_t starts = 0;
  for (const uint8_t* q = p; q < end; q++) {
    top = std::max(top, *q);
    starts += (*q & 0xC0) != 0x80;
  }
  const int unit = top >= 0xF0 ? 4 : top >= 0xC4 ? 2 : 1;
  const NodeId node = alloc::make_unit_series(static_cast<int64_t>(std::max<size_t>(starts, 1)), unit);
  SeriesBuffer* b = series_buffer(node);
  uint8_t* w = b->edit_head();
  size_t n;
  const bool done = unit == 1   ? fresh_units<1>(p, end, crlf, w, n)
                    : unit == 2 ? fresh_units<2>(p, end, crlf, w, n)
                                : fresh_units<4>(p, end, crlf, w, n);
  if (!done) return 0;
  set_unit(b, unit);
  b->tail = b->head + static_cast<uint32_t>(n * unit);
  *count = static_cast<uint32_t>(n);
  return node;
}

}  // namespace

SeriesBuffer* widen_series(NodeId node, int to) {
  SeriesBuffer* b = series_buffer(node);
  int from = static_cast<int>(b->unit());
  if (to <= from) return b;
  size_t count = b->length();
  // One spare unit of the new size beyond the widened text.
  size_t need = (count + 1) * to;
  if (b->capacity - b->head < need) b = alloc::expand_copy(node, static_cast<int64_t>(need));
  widen_units(b->edit_head(), count, from, to);
  set_unit(b, to);
  b->tail = b->head + static_cast<uint32_t>(count * to);
  return b;
}

NodeId load_plain_ascii(const uint8_t* bytes, size_t len) {
  NodeId node = alloc::make_unit_series(static_cast<int64_t>(std::max<size_t>(len, 1)), 1);
  SeriesBuffer* b = series_buffer(node);
  if (len) std::memcpy(b->edit_head(), bytes, len);
  b->tail = b->head + static_cast<uint32_t>(len);
  return node;
}

NodeId load_utf8_series(const uint8_t* bytes, size_t len, NodeId target, bool crlf, uint32_t* count) {
  if (target == 0) {  // plain ASCII, the common text (formed numbers, words): copied as it stands
    const uint8_t* p = bytes;
    const uint8_t* end = bytes + len;
    while (p < end && *p < 0x80 && *p != '\r') p++;
    if (p == end) {
      *count = static_cast<uint32_t>(len);
      return load_plain_ascii(bytes, len);
    }
    if (NodeId node = load_utf8_fresh(bytes, len, crlf, count)) return node;
  }
  UnitText text;
  text.unit = start_unit(target);
  *count = static_cast<uint32_t>(load_utf8(bytes, len, text, crlf));
  return store(text, target);
}

NodeId load_cp1251_series(const uint8_t* bytes, size_t len, NodeId target, bool crlf,
                          uint32_t* count) {
  UnitText text;
  text.unit = start_unit(target);
  *count = static_cast<uint32_t>(load_cp1251(bytes, len, text, crlf));
  return store(text, target);
}

NodeId load_utf8_binary(const Cell& binary, NodeId target, bool crlf, uint32_t* count) {
  const SeriesBuffer* b = series_buffer(binary.node());
  size_t length = b->used();
  size_t head = std::min<size_t>(binary.head_index(), length);
  return load_utf8_series(b->head_ptr() + head, length - head, target, crlf, count);
}

NodeId load_utf8_cstring(const char* text, NodeId target, bool crlf, uint32_t* count) {
  return load_utf8_series(reinterpret_cast<const uint8_t*>(text), std::strlen(text), target, crlf,
                          count);
}

NodeId load_utf16le_series(const uint8_t* le, size_t units, NodeId target, bool crlf,
                           uint32_t* count) {
  UnitText text;
  text.unit = start_unit(target);
  *count = static_cast<uint32_t>(load_utf16le(le, units, text, crlf));
  return store(text, target);
}

uint8_t* cache_buffer(Cell& str, size_t size) {
  if (str.text_cache() == 0) {
    str.set_text_cache(alloc::make_bytes(static_cast<int64_t>(size)));
  } else if (series_buffer(str.text_cache())->capacity < size) {
    alloc::expand_copy(str.text_cache(), static_cast<int64_t>(size));
  }
  SeriesBuffer* b = series_buffer(str.text_cache());
  b->head = 0;
  return b->edit_data();
}

const char* string_to_utf8(Cell& str, int32_t* length, bool crlf) {
  StringRange r = range_of(str, *length);
  uint8_t* out = cache_buffer(str, utf8_room_for(r.count, r.unit));
  size_t n = write_utf8_units(r.units, r.count, r.unit, crlf, out);
  out[n] = 0;
  *length = static_cast<int32_t>(n);
  return reinterpret_cast<const char*>(out);
}

const char16_t* string_to_utf16(Cell& str, int32_t* length, bool crlf) {
  StringRange r = range_of(str, *length);
  std::u16string text;
  if (!encode_utf16_units(r.units, r.count, r.unit, crlf, text)) return nullptr;
  uint8_t* out = cache_buffer(str, (text.size() + 1) * 2);
  std::memcpy(out, text.data(), text.size() * 2);
  std::memset(out + text.size() * 2, 0, 2);
  *length = static_cast<int32_t>(text.size());
  return reinterpret_cast<const char16_t*>(out);
}

const char16_t* to_utf16_text(Cell& str) {
  int32_t n = -1;
  return string_to_utf16(str, &n, true);
}

size_t encode_utf8_into(const Cell& str, uint8_t* out, int32_t n, bool nul) {
  StringRange r = range_of(str, n);
  size_t w = write_utf8_units(r.units, r.count, r.unit, false, out);
  if (nul) out[w] = 0;
  return w;
}

size_t encode_utf8_bounded(const Cell& str, uint8_t* out, size_t capacity, int32_t n, bool nul) {
  if (nul) {
    if (capacity == 0) return 0;
    capacity--;
  }
  StringRange r = range_of(str, n);
  size_t w = encode_utf8_units_bounded(r.units, r.count, r.unit, out, capacity);
  if (nul) out[w] = 0;
  return w;
}

}  // namespace zem::unicode
