// Text encodings: UTF-8 and UTF-16LE decoding and encoding into code point units.
#include "runtime/unicode.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "runtime/error.h"
#include "runtime/memory.h"

namespace zem::unicode {

namespace {

// ---- Strict UTF-8 automaton ----
// Bytes fall into 12 classes; states are multiples of 12 so that state + class indexes the table.
enum : int {
  // Each state is a row offset into the transition table, so state + byte class picks the next
  // state; kAccept is both the start and the state after a complete sequence.
  kAccept = 0,
  kReject = 12,
  kNeed1 = 24,     // one continuation byte left
  kNeed2 = 36,     // two left
  kAfterE0 = 48,   // A0-BF next (no overlong 3-byte form)
  kAfterED = 60,   // 80-9F next (no surrogates)
  kAfterF0 = 72,   // 90-BF next (no overlong 4-byte form)
  kNeed3 = 84,     // after F1-F3
  kAfterF4 = 96,   // 80-8F next (nothing above U+10FFFF)
  // Nine states of 12 classes each size the transition table: 9 × 12 = 108.
  kStates = 108,
  // byte classes
  kAscii = 0, kCont80 = 1, kLead2 = 2, kLead3 = 3, kLeadED = 4, kLeadF4 = 5, kLead4 = 6,
  // Continuation bytes are split into 80-8F, 90-9F and A0-BF so that the leads E0, ED, F0 and F4
  // can each allow only part of 80-BF as their second byte.
  kContA0 = 7, kBad = 8, kCont90 = 9, kLeadE0 = 10, kLeadF0 = 11,
};

struct Automaton {
  std::array<uint8_t, 256> byte_class{};
  std::array<uint8_t, kStates> next{};
};

// Built at compile time. A byte that no branch names (C0, C1 and F5-FF) keeps class kBad, which no
// state accepts.
constexpr Automaton make_automaton() {
  Automaton a{};
  for (int b = 0; b < 256; b++) {
    int c = kBad;
    if (b < 0x80) c = kAscii;
    else if (b < 0x90) c = kCont80;
    else if (b < 0xA0) c = kCont90;
    else if (b < 0xC0) c = kContA0;
    else if (b < 0xC2) c = kBad;
    else if (b < 0xE0) c = kLead2;
    else if (b == 0xE0) c = kLeadE0;
    else if (b == 0xED) c = kLeadED;
    else if (b < 0xF0) c = kLead3;
    else if (b == 0xF0) c = kLeadF0;
    else if (b < 0xF4) c = kLead4;
    else if (b == 0xF4) c = kLeadF4;
    a.byte_class[b] = static_cast<uint8_t>(c);
  }
  // Every transition is set to reject first, so only those listed below lead on: a continuation
  // byte in kAccept, an ASCII byte mid-sequence and every move out of kReject stay rejected.
  for (auto& s : a.next) s = kReject;
  a.next[kAccept + kAscii] = kAccept;
  a.next[kAccept + kLead2] = kNeed1;
  a.next[kAccept + kLead3] = kNeed2;
  a.next[kAccept + kLeadE0] = kAfterE0;
  a.next[kAccept + kLeadED] = kAfterED;
  a.next[kAccept + kLeadF0] = kAfterF0;
  a.next[kAccept + kLead4] = kNeed3;
  a.next[kAccept + kLeadF4] = kAfterF4;
  // The generic states take any continuation byte 80-BF.
  for (int c : {kCont80, kCont90, kContA0}) {
    a.next[kNeed1 + c] = kAccept;
    a.next[kNeed2 + c] = kNeed1;
    a.next[kNeed3 + c] = kNeed2;
  }
  // E0 80-9F would encode a code point below U+0800 in three bytes, e.g. E0 9F BF is U+07FF.
  a.next[kAfterE0 + kContA0] = kNeed1;
  // ED A0-BF would encode U+D800-U+DFFF, so this path rejects every surrogate.
  a.next[kAfterED + kCont80] = kNeed1;
  a.next[kAfterED + kCont90] = kNeed1;
  // F0 80-8F would encode below U+10000; F4 90 and above would lie past U+10FFFF, e.g. F4 90 80 80
  // is U+110000.
  a.next[kAfterF0 + kCont90] = kNeed2;
  a.next[kAfterF0 + kContA0] = kNeed2;
  a.next[kAfterF4 + kCont80] = kNeed2;
  return a;
}

constexpr Automaton kUtf8 = make_automaton();

[[noreturn]] void fire_invalid_char(uint32_t cp) {
  Cell arg{};
  arg.set_header(TYPE_INTEGER);
  arg.set_int_value(static_cast<int32_t>(cp));
  fire(Err::script_invalid_char, &arg);
}

// The error carries the bytes at the position (up to 4, never past the input) as a binary! value.
[[noreturn]] void fire_invalid_utf8(const uint8_t* at, size_t avail) {
  // Before the memory manager is up no binary can be made, so the error goes without its argument.
  if (!memory_state.initialised) fire(Err::access_invalid_utf8);
  size_t n = std::min<size_t>(avail, 4);
  NodeId node = alloc::make_bytes(static_cast<int64_t>(n));
  SeriesBuffer* b = series_buffer(node);
  std::memcpy(b->edit_head(), at, n);
  // The tail is set to head + n so the binary holds exactly the copied bytes.
  b->tail = b->head + static_cast<uint32_t>(n);
  Cell bytes{TYPE_BINARY, 0, node, 0};
  fire(Err::access_invalid_utf8, &bytes);
}

inline bool is_cont(uint8_t b) { return (b & 0xC0) == 0x80; }

}  // namespace

// memcpy reads the unit without assuming alignment, in host byte order; any unit other than 1 or 2
// reads 4 bytes.
uint32_t read_unit(const uint8_t* p, int unit) {
  switch (unit) {
    case 1:
      return *p;
    case 2: {
      uint16_t v;
      std::memcpy(&v, p, 2);
      return v;
    }
    default: {
      uint32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
  }
}

// The code point is cut to the unit's width without a check, so callers widen first using
// unit_for.
void write_unit(uint8_t* p, int unit, uint32_t cp) {
  switch (unit) {
    case 1:
      *p = static_cast<uint8_t>(cp);
      break;
    case 2: {
      uint16_t v = static_cast<uint16_t>(cp);
      std::memcpy(p, &v, 2);
      break;
    }
    default:
      std::memcpy(p, &cp, 4);
  }
}

// Unit i moves from offset i × from to i × to, never lower, so working from the last unit down
// overwrites only units already moved or the one just read: 3 units from 1 to 2 move byte 2 to
// bytes 4-5, byte 1 to 2-3, byte 0 to 0-1.
void widen_units(uint8_t* data, size_t count, int from, int to) {
  for (size_t i = count; i-- > 0;) write_unit(data + i * to, to, read_unit(data + i * from, from));
}

// Never narrows; the vector grows to n × to before the in-place widening needs that room.
void UnitText::widen(int to) {
  if (to <= unit) return;
  size_t n = size();
  bytes.resize(n * to);
  widen_units(bytes.data(), n, unit, to);
  unit = to;
}

// The append offset is taken after any widening: "ab" at unit 1 pushing U+0416 first widens to 4
// bytes, then grows to 6.
void UnitText::push(uint32_t cp) {
  int need = unit_for(cp);
  if (need > unit) widen(need);
  size_t at = bytes.size();
  bytes.resize(at + unit);
  write_unit(bytes.data() + at, unit, cp);
}

void UnitText::put(size_t i, uint32_t cp) {
  int need = unit_for(cp);
  if (need > unit) widen(need);
  write_unit(bytes.data() + i * unit, unit, cp);
}

std::u32string UnitText::code_points() const {
  std::u32string s(size(), U'\0');
  for (size_t i = 0; i < s.size(); i++) s[i] = at(i);
  return s;
}

// ---- UTF-8 ----

int32_t fast_decode_utf8_char(const uint8_t*& p, const uint8_t* end) {
  // cp gathers the payload bits while state walks the automaton from kAccept.
  uint8_t state = kAccept;
  uint32_t cp = 0;
  const uint8_t* start = p;
  const uint8_t* q = p;
  while (q < end) {
    uint8_t b = *q;
    uint8_t next = kUtf8.next[state + kUtf8.byte_class[b]];
    if (next == kReject) {
      // Stepping past a rejected first byte keeps callers moving; a later failing byte is left for
      // the next call, e.g. C3 41 rejects at 41 and the next call reads 'A'.
      p = q == start ? q + 1 : q;  // the failing byte may begin the next sequence
      return -1;
    }
    // A lead byte keeps 0x7F >> its sequence length (0x7F for ASCII, 0x1F, 0x0F or 0x07 for 2-, 3-
    // or 4-byte leads) and each continuation adds six bits: C3 A9 gives (3 << 6) | 0x29 = 0xE9.
    cp = state == kAccept ? b & (0x7Fu >> utf8_seq_len(b)) : (cp << 6) | (b & 0x3F);
    q++;
    if (next == kAccept) {
      p = q;
      return static_cast<int32_t>(cp);
    }
    state = next;
  }
  // The input ended inside a sequence, or was empty: p goes to end and the answer is rejection.
  p = end;
  return -1;
}

// ASCII bytes skip the decoder, and every decoder call advances at least one byte, so the loop
// ends; C3 41 counts 2, the rejected C3 and then 41.
size_t count_utf8_chars(const uint8_t* start, const uint8_t* end) {
  size_t n = 0;
  while (start < end) {
    if (*start < 0x80) start++;
    else fast_decode_utf8_char(start, end);
    n++;
  }
  return n;
}

const uint8_t* skip_utf8_chars(const uint8_t* p, const uint8_t* end, size_t n) {
  while (n > 0 && p < end) {
    if (*p < 0x80) p++;
    else fast_decode_utf8_char(p, end);
    n--;
  }
  return p;
}

// Bytes F5-FF also answer 4, and 80-BF answer 0.
int utf8_seq_len(uint8_t lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 0;
}

int utf8_char_size(uint32_t cp) {
  if (cp <= 0x7F) return 1;
  if (cp <= 0x7FF) return 2;
  if (cp <= 0xFFFF) return 3;
  if (cp <= kMaxCodePoint) return 4;
  fire_invalid_char(cp);
}

// Unit 1 holds only code points up to 0xFF, so each costs 1 byte below 0x80 and 2 above without a
// size call; é followed by ! costs 3 bytes.
size_t utf8_size_of_units(const uint8_t* start, const uint8_t* end, int unit) {
  size_t n = 0;
  if (unit == 1) {
    for (const uint8_t* p = start; p < end; p++) n += *p < 0x80 ? 1 : 2;
    return n;
  }
  for (const uint8_t* p = start; p < end; p += unit) n += utf8_char_size(read_unit(p, unit));
  return n;
}

// Surrogate code points are encoded like any other. U+20AC gives E2 82 AC: 0xE0 | 0x2, 0x80 |
// 0x02, 0x80 | 0x2C.
int encode_utf8_char(uint32_t cp, uint8_t* out) {
  if (cp <= 0x7F) {
    out[0] = static_cast<uint8_t>(cp);
    return 1;
  }
  if (cp <= 0x7FF) {
    out[0] = static_cast<uint8_t>(0xC0 | (cp >> 6));
    out[1] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp <= 0xFFFF) {
    out[0] = static_cast<uint8_t>(0xE0 | (cp >> 12));
    out[1] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
    return 3;
  }
  if (cp <= kMaxCodePoint) {
    out[0] = static_cast<uint8_t>(0xF0 | (cp >> 18));
    out[1] = static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
    return 4;
  }
  fire_invalid_char(cp);
}

// Encoding into a local sequence first lets the copy stop at room without writing past out; room 0
// writes nothing.
int encode_utf8_char_bounded(uint32_t cp, uint8_t* out, size_t room) {
  uint8_t seq[4];
  int n = encode_utf8_char(cp, seq);
  if (static_cast<size_t>(n) > room) n = static_cast<int>(room);
  std::memcpy(out, seq, n);
  return n;
}

int32_t decode_utf8_sequence(const uint8_t* p, size_t& len) {
  uint8_t b = p[0];
  if (b < 0x80) {
    len = 1;
    return b;
  }
  // C0 and C1 could only start overlong forms; F8 and above start nothing.
  if (b < 0xC2 || b > 0xF7) return kUtf8Invalid;
  // F5-F7 count as 4-byte leads here and are refused below as lying past U+10FFFF, e.g. F5 80 80
  // 80 decodes to 0x140000.
  size_t need = utf8_seq_len(b);
  // Length is checked before the continuation bytes, so a short tail answers truncated whatever
  // its bytes are, and len keeps the bytes remaining.
  if (len < need) return kUtf8Truncated;
  for (size_t i = 1; i < need; i++)
    if (!is_cont(p[i])) return kUtf8Invalid;
  uint32_t cp;
  if (need == 2) {
    cp = ((b & 0x1Fu) << 6) | (p[1] & 0x3F);
  } else if (need == 3) {
    // E0 with a second byte below A0 would encode a code point under U+0800; likewise F0 below 90
    // would encode one under U+10000.
    if (b == 0xE0 && p[1] < 0xA0) return kUtf8Invalid;  // overlong
    cp = ((b & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3F);
    // Only U+DC00-U+DCFF are refused here, unlike the automaton; ED B0 80 gives (0xD << 12) |
    // (0x30 << 6) = 0xDC00.
    if (cp >= 0xDC00 && cp <= 0xDCFF) return kUtf8Invalid;
  } else {
    if (b == 0xF0 && p[1] < 0x90) return kUtf8Invalid;  // overlong
    cp = ((b & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3F);
    if (cp > kMaxCodePoint) return kUtf8Invalid;
  }
  len = need;
  return static_cast<int32_t>(cp);
}

int32_t decode_utf8_checked(const uint8_t* p, size_t& len) {
  // Only kUtf8Invalid raises; a truncated sequence answers -1 to the caller. On invalid input len
  // still holds the bytes remaining, which caps the bytes the error shows.
  int32_t cp = decode_utf8_sequence(p, len);
  if (cp == kUtf8Invalid) fire_invalid_utf8(p, len);
  return cp;
}

size_t load_utf8(const uint8_t* bytes, size_t len, UnitText& out, bool crlf) {
  const uint8_t* p = bytes;
  const uint8_t* end = bytes + len;
  // A byte-order mark is skipped only at the very start.
  if (len >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) p += 3;
  // Never more code points than bytes: size for that, widen as needed, cut to the count at the end.
  int unit = out.unit;
  out.bytes.assign(static_cast<size_t>(end - p) * unit, 0);
  uint8_t* w = out.bytes.data();
  size_t n = 0;
  while (p < end) {
    // The run copy works only at unit 1, where a byte below 0x80 is its own unit; it stops at CR
    // so the CR LF rule below sees every CR.
    if (unit == 1) {  // runs of plain ASCII
      while (p < end && *p < 0x80 && *p != '\r') w[n++] = *p++;
      if (p == end) break;
    }
    uint32_t cp = *p;
    if (cp < 0x80) {
      p++;
      // For example, a CR LF b loads as a, LF, b: three code points.
      if (crlf && cp == '\r') {
        if (p < end && *p == '\n') continue;  // the LF that follows stands for both
        cp = '\n';
      }
    } else {
      size_t used = static_cast<size_t>(end - p);
      int32_t c = decode_utf8_checked(p, used);
      // Here c can only be kUtf8Truncated, raised with every byte left.
      if (c < 0) fire_invalid_utf8(p, static_cast<size_t>(end - p));  // the input ends inside a sequence
      cp = static_cast<uint32_t>(c);
      p += used;
    }
    // The buffer keeps its capacity in code points: it is rescaled from the old unit to the new,
    // and the n units already written are widened in place; 5 input bytes at unit 1 meeting U+0416
    // after 2 code points become 10 bytes at unit 2.
    if (unit_for(cp) > unit) {
      int to = unit_for(cp);
      out.bytes.resize(out.bytes.size() / unit * to);
      w = out.bytes.data();
      widen_units(w, n, unit, to);
      unit = out.unit = to;
    }
    write_unit(w + n * unit, unit, cp);
    n++;
  }
  // Cuts the spare room left by multibyte sequences and dropped CRs.
  out.bytes.resize(n * unit);
  return n;
}

// Windows-1251, bytes 0x80-0xFF. 0x98 has no character in the code page; it reads as the C1
// control of the same number, as the web's decoders do, so no byte is lost.
constexpr uint16_t kCp1251High[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // C0: А-я in order
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

size_t load_cp1251(const uint8_t* bytes, size_t len, UnitText& out, bool crlf) {
  // The table holds nothing above 0xFFFF: one pass decides between unit 1 and unit 2.
  bool wide = false;
  // The scan stops at the first byte mapping above 0xFF, e.g. C0 (U+0410); A0 maps to U+00A0 and
  // still fits unit 1.
  for (size_t i = 0; i < len && !wide; i++) wide = bytes[i] >= 0x80 && kCp1251High[bytes[i] - 0x80] > 0xFF;
  int unit = out.unit = std::max(out.unit, wide ? 2 : 1);
  out.bytes.assign(len * unit, 0);
  uint8_t* w = out.bytes.data();
  size_t n = 0;
  for (size_t i = 0; i < len; i++) {
    uint32_t cp = bytes[i] < 0x80 ? bytes[i] : kCp1251High[bytes[i] - 0x80];
    if (crlf && cp == '\r') {
      if (i + 1 < len && bytes[i + 1] == '\n') continue;  // the LF that follows stands for both
      cp = '\n';
    }
    write_unit(w + n * unit, unit, cp);
    n++;
  }
  out.bytes.resize(n * unit);
  return n;
}

// out needs utf8_room_for(count, unit) bytes: at unit 1 each unit gives at most 2 bytes, either a
// 2-byte sequence or CR LF.
size_t write_utf8_units(const uint8_t* units, size_t count, int unit, bool crlf, uint8_t* out) {
  uint8_t* w = out;
  for (size_t i = 0; i < count; i++) {
    uint32_t cp = read_unit(units + i * unit, unit);
    if (cp < 0x80) {
      if (crlf && cp == '\n') *w++ = '\r';
      *w++ = static_cast<uint8_t>(cp);
    } else {
      w += encode_utf8_char(cp, w);
    }
  }
  return static_cast<size_t>(w - out);
}

void encode_utf8_units(const uint8_t* units, size_t count, int unit, bool crlf, std::string& out) {
  size_t at = out.size();
  // Reserves the worst case, writes, then trims to the bytes written.
  out.resize(at + utf8_room_for(count, unit));
  size_t n;
  try {
    n = write_utf8_units(units, count, unit, crlf, reinterpret_cast<uint8_t*>(out.data()) + at);
  } catch (...) {
    out.resize(at);
    throw;
  }
  out.resize(at + n);
}

size_t encode_utf8_units_bounded(const uint8_t* units, size_t count, int unit, uint8_t* out,
                                 size_t capacity) {
  size_t n = 0;
  size_t i = 0;
  // Capacity 5 with abcé copies abc as one run, then C3 A9; with capacity 4 only C3 would follow.
  if (unit == 1) {
    // Runs of ASCII go as they are: saving and converting large texts is mostly ASCII.
    while (i < count && n < capacity) {
      size_t run = 0, most = std::min(count - i, capacity - n);
      while (run < most && units[i + run] < 0x80) run++;
      std::memcpy(out + n, units + i, run);
      n += run;
      i += run;
      // A unit at 0x80 or above goes through the bounded encoder, which cuts it at the room left.
      if (i < count && n < capacity) n += encode_utf8_char_bounded(units[i++], out + n, capacity - n);
    }
    return n;
  }
  for (; i < count && n < capacity; i++)
    n += encode_utf8_char_bounded(read_unit(units + i * unit, unit), out + n, capacity - n);
  return n;
}

// ---- UTF-16 ----

namespace {
// Assembles little-endian byte by byte whatever the host order, so le needs no alignment.
inline uint16_t utf16_at(const uint8_t* le, size_t i) {
  return static_cast<uint16_t>(le[2 * i] | (le[2 * i + 1] << 8));
}
inline bool is_high_surrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
inline bool is_low_surrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
}  // namespace

// Returns at the first high surrogate since 4 is the widest unit; a lone low surrogate only needs
// 2.
int utf16_unit_needed(const uint8_t* le, size_t units) {
  int need = 1;
  for (size_t i = 0; i < units; i++) {
    uint16_t u = utf16_at(le, i);
    if (is_high_surrogate(u)) return 4;
    if (u > 0xFF) need = 2;
  }
  return need;
}

size_t load_utf16le(const uint8_t* le, size_t units, UnitText& out, bool crlf) {
  int need = utf16_unit_needed(le, units);
  // Empty input gets unit 2 unless out is already wider.
  if (units == 0 && need < 2) need = 2;
  int unit = out.unit = std::max(out.unit, need);
  // Units times unit is enough room: a surrogate pair yields one code point and dropped CRs yield
  // none.
  out.bytes.assign(units * unit, 0);
  uint8_t* w = out.bytes.data();
  size_t n = 0;
  for (size_t i = 0; i < units; i++) {
    uint32_t u = utf16_at(le, i);
    // Unlike load_utf8, a lone CR is dropped too rather than turned into LF.
    if (crlf && u == '\r') continue;
    if (is_high_surrogate(u)) {
      // A high surrogate at the end reads 0 as its partner, which fails the low test.
      uint32_t low = i + 1 < units ? utf16_at(le, i + 1) : 0;
      if (!is_low_surrogate(low)) {
        // out is left empty when the error goes.
        out.bytes.clear();
        fire(Err::script_invalid_chars);
      }
      // D83D DE00 gives 0x10000 + ((0x3D << 10) | 0x200) = 0x1F600, and i skips the low unit.
      u = 0x10000 + (((u & 0x3FF) << 10) | (low & 0x3FF));
      i++;
    }
    write_unit(w + n * unit, unit, u);
    n++;
  }
  out.bytes.resize(n * unit);
  return n;
}

// Surrogates below 0x10000 pass as single units. U+1F600 is 0xF600 after the subtraction, giving
// D800 | 0x3D and DC00 | 0x200.
int encode_utf16_char(uint32_t cp, char16_t* out) {
  if (cp < 0x10000) {
    out[0] = static_cast<char16_t>(cp);
    return 1;
  }
  if (cp > kMaxCodePoint) return 0;
  cp -= 0x10000;
  out[0] = static_cast<char16_t>(0xD800 | (cp >> 10));
  out[1] = static_cast<char16_t>(0xDC00 | (cp & 0x3FF));
  return 2;
}

size_t utf16_extra_units(const uint8_t* units, size_t count, int unit, bool crlf) {
  // Unit 1 holds nothing above 0xFF, so without crlf no scan is needed.
  if (unit == 1 && !crlf) return 0;
  size_t extra = 0;
  for (size_t i = 0; i < count; i++) {
    uint32_t cp = read_unit(units + i * unit, unit);
    if (cp > 0xFFFF) extra++;
    else if (crlf && cp == '\n') extra++;
  }
  return extra;
}

bool encode_utf16_units(const uint8_t* units, size_t count, int unit, bool crlf, std::u16string& out) {
  size_t at = out.size();
  // At unit 2 each stored unit is already one UTF-16 unit, so without crlf the bytes copy straight
  // across.
  if (unit == 2 && !crlf) {
    out.resize(at + count);
    std::memcpy(out.data() + at, units, count * 2);
    return true;
  }
  // Sized exactly: count plus the pairs' second units and the inserted CRs.
  out.resize(at + count + utf16_extra_units(units, count, unit, crlf));
  char16_t* w = out.data() + at;
  for (size_t i = 0; i < count; i++) {
    uint32_t cp = read_unit(units + i * unit, unit);
    if (crlf && cp == '\n') *w++ = u'\r';
    int n = encode_utf16_char(cp, w);
    if (n == 0) {
      // A code point past U+10FFFF restores out's length before answering false.
      out.resize(at);
      return false;
    }
    w += n;
  }
  return true;
}

// Each byte 0-255 becomes the code point of the same number; the loop stops at the first NUL.
std::u16string latin1_to_utf16(const char* text) {
  std::u16string s;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++) s.push_back(*p);
  return s;
}

}  // namespace zem::unicode
