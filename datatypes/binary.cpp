// binary!: the byte-series helpers, conversion of values to bytes, and the binary! action handlers.
#include "datatypes/binary.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#include <vector>

#include "datatypes/base_coders.h"
#include "datatypes/bitset.h"
#include "datatypes/block.h"
#include "datatypes/string.h"
#include "datatypes/string_storage.h"
#include "datatypes/symbol.h"
#include "datatypes/image.h"
#include "datatypes/stack.h"
#include "runtime/error.h"
#include "runtime/memory.h"
#include "runtime/ownership.h"
#include "runtime/support.h"
#include "runtime/unicode.h"

namespace zem::binary {

using ownership::Change;
using ownership::ChangeNotice;

namespace {

inline SeriesBuffer* buffer_of(const Cell& b) { return series_buffer(b.node()); }
inline uint32_t used_of(const Cell& b) { return buffer_of(b)->used(); }
// A head index past the tail, which a shrink through another reference can leave behind, is read
// as the tail here, so readers never index beyond the used bytes.
inline uint32_t clamped_head(const Cell& b) { return std::min(b.head_index(), used_of(b)); }

// True when the address lies in the data area of the binary's present buffer.
bool inside(const Cell& b, const uint8_t* p) {
  // Only the used bytes up to end_ptr count: insert_bytes copies a source found there aside,
  // because its own shift would move those bytes under it.
  SeriesBuffer* sb = buffer_of(b);
  return p >= sb->data() && p < sb->end_ptr();
}

[[noreturn]] void no_memory() { fire(Err::internal_no_memory); }

// A byte count that no series can hold raises internal `no-memory`.
uint32_t checked_size(uint64_t n) {
  // The size is checked in 64 bits before narrowing, so a sum of two large counts raises no-memory
  // instead of wrapping to a small number.
  if (n > static_cast<uint64_t>(kMaxSeriesBytes)) no_memory();
  return static_cast<uint32_t>(n);
}

Cell binary_type_cell() { return datatype_cell(TYPE_BINARY); }

[[noreturn]] void bad_to_arg(const Cell& value) {
  Cell type = binary_type_cell();
  fire(Err::script_bad_to_arg, &type, &value);
}

}  // namespace

// ---- Reading -------------------------------------------------------------------------------------

uint32_t rs_length(const Cell& b) {
  // Length from the head to the tail; a head past the tail gives 0, never a wrapped count: used 10
  // and head 12 give 10 - 10 = 0.
  uint32_t used = used_of(b);
  return used - std::min(b.head_index(), used);
}

bool rs_skip(Cell& b, int32_t n) {
  int64_t used = used_of(b);
  // The new head is clamped to 0..used, and the result says whether it landed on the tail: used 5,
  // head 3, n 4 gives head 5 and true; n -10 gives head 0 and false.
  int64_t h = std::clamp<int64_t>(static_cast<int64_t>(clamped_head(b)) + n, 0, used);
  b.set_head_index(static_cast<uint32_t>(h));
  return h >= used;
}

bool rs_next(Cell& b) { return rs_skip(b, 1); }

uint8_t* rs_head(const Cell& b) {
  // Callers must keep the head within the used bytes; unlike the readers above, this one does not
  // clamp.
  assert(b.head_index() <= used_of(b) && "binary head past its tail");
  return buffer_of(b)->edit_head() + b.head_index();
}

uint8_t* rs_tail(const Cell& b) { return buffer_of(b)->edit_tail(); }

bool rs_tail_q(const Cell& b) { return b.head_index() >= used_of(b); }

void rs_clear(const Cell& b) {
  SeriesBuffer* sb = buffer_of(b);
  // Cuts the series at its head; a head at or past the tail leaves it untouched.
  if (b.head_index() < sb->used()) sb->tail = sb->head + b.head_index();
}

uint8_t byte_at(const Cell& b, uint32_t offset) {
  assert(offset < used_of(b) && "binary byte read past its tail");
  return buffer_of(b)->head_ptr()[offset];
}

// ---- Writing -------------------------------------------------------------------------------------

void reserve(const Cell& b, uint64_t n) {
  checked_size(static_cast<uint64_t>(used_of(b)) + n);
  str::reserve_bytes(b.node(), n);
}

uint8_t* append_bytes(const Cell& b, const uint8_t* src, uint32_t n) {
  // A source in the buffer stays readable when the buffer is replaced: the old one lives until the
  // next collection. Any other source lets a big buffer grow by moving its pages.
  const SeriesBuffer* old = buffer_of(b);
  if (src >= old->data() && src < old->data() + old->capacity) {
    reserve(b, n);
  } else {
    checked_size(static_cast<uint64_t>(used_of(b)) + n);
    str::grow_bytes(b.node(), n);
  }
  SeriesBuffer* sb = buffer_of(b);
  uint8_t* at = sb->edit_tail();
  // memmove, not memcpy: when the buffer was not replaced, the source may lie in the same buffer.
  std::memmove(at, src, n);
  sb->tail += n;
  return at;
}

uint8_t* insert_bytes(const Cell& b, uint32_t offset, const uint8_t* src, uint32_t n) {
  std::vector<uint8_t> own;
  if (inside(b, src)) {  // the move below would shift the source
    own.assign(src, src + n);
    src = own.data();
  }
  reserve(b, n);
  SeriesBuffer* sb = buffer_of(b);
  // The offset counts from the clamped head, and the insertion point is capped at the tail: head
  // 2, offset 10 and used 8 give 8, an append.
  uint32_t at = std::min(clamped_head(b) + offset, sb->used());
  uint8_t* p = sb->edit_head() + at;
  std::memmove(p + n, p, sb->used() - at);
  std::memcpy(p, src, n);
  sb->tail += n;
  return p;
}

// Writes n bytes at head plus offset and moves the tail only when the write reaches past it: used
// 6, head 2, offset 3, n 4 give end 9, 3 more bytes reserved and the tail at 9.
uint8_t* overwrite_bytes(const Cell& b, uint32_t offset, const uint8_t* src, uint32_t n) {
  uint64_t end = static_cast<uint64_t>(clamped_head(b)) + offset + n;
  uint32_t used = used_of(b);
  if (end > used) reserve(b, end - used);
  SeriesBuffer* sb = buffer_of(b);
  // The head is clamped again after reserve, since reserve may have replaced the buffer.
  uint8_t* p = sb->edit_head() + clamped_head(b) + offset;
  std::memmove(p, src, n);
  if (end > sb->used()) sb->tail = sb->head + static_cast<uint32_t>(end);
  return p;
}

// The caller must have reserved 4 bytes; the value goes most significant byte first, so 0x01020304
// becomes 01 02 03 04.
void append_int32_be(uint32_t value, const Cell& b) {
  SeriesBuffer* sb = buffer_of(b);
  assert(sb->room() >= 4 && "append_int32_be without reserved room");
  uint8_t* p = sb->edit_tail();
  p[0] = static_cast<uint8_t>(value >> 24);
  p[1] = static_cast<uint8_t>(value >> 16);
  p[2] = static_cast<uint8_t>(value >> 8);
  p[3] = static_cast<uint8_t>(value);
  sb->tail += 4;
}

// ---- Construction --------------------------------------------------------------------------------

void make_at(Cell& target, uint32_t capacity) {
  // A new empty binary with its head at 0 and room for capacity bytes; whatever target held is
  // overwritten.
  NodeId node = alloc::make_bytes(capacity);
  target = Cell{};
  target.set_header(TYPE_BINARY);
  target.set_series(0, node);
}

Cell make(uint32_t capacity) {
  Cell c;
  make_at(c, capacity);
  return c;
}

Cell make_in(const Cell& block, uint32_t capacity) {
  Cell c = make(capacity);
  block::append_cell(block, c);
  return c;
}

// The copy has exactly n used bytes; when a block is given the new binary is also appended to it.
Cell load_in(const uint8_t* src, uint32_t n, const Cell* block) {
  Cell c = make(n);
  SeriesBuffer* sb = buffer_of(c);
  if (n) std::memcpy(sb->edit_head(), src, n);
  sb->tail = sb->head + n;
  if (block) block::append_cell(*block, c);
  return c;
}

Cell load(const uint8_t* src, uint32_t n) { return load_in(src, n, nullptr); }

// Only the bytes from the head are copied, so the copy's head is 0; it is returned on the argument
// stack, where it stays rooted.
Cell* push_copy(const Cell& b) {
  Cell source = b;
  Cell copy = make(rs_length(source));
  uint32_t n = rs_length(source);
  SeriesBuffer* sb = buffer_of(copy);
  if (n) std::memcpy(sb->edit_head(), buffer_of(source)->head_ptr() + clamped_head(source), n);
  sb->tail = sb->head + n;
  return stack::push_value(copy);
}

// ---- Values as bytes -----------------------------------------------------------------------------

namespace {

// An integer that is one byte, as a signed or an unsigned number.
uint8_t integer_byte(const Cell& value) {
  // Both signed and unsigned readings of a byte are accepted: -1 and 255 both give 0xFF, while 256
  // or -129 raise invalid-arg.
  int32_t v = value.int_value();
  if (v > 255 || v < -128) fire(Err::script_invalid_arg, &value);
  return static_cast<uint8_t>(v);
}

// The UTF-8 bytes of a text value from its head, at most `cap` of them.
uint64_t text_bytes(uint8_t* dst, const Cell& text, uint64_t cap) {
  // With a null dst only the UTF-8 size is measured (capped); otherwise the units from the head
  // are encoded, writing at most cap bytes.
  SeriesBuffer* sb = series_buffer(text.node());
  uint32_t unit = sb->unit();
  uint32_t len = sb->length();
  uint32_t h = std::min(text.head_index(), len);
  const uint8_t* start = sb->head_ptr() + static_cast<size_t>(h) * unit;
  const uint8_t* end = sb->head_ptr() + static_cast<size_t>(len) * unit;
  if (!dst) {
    return std::min<uint64_t>(unicode::utf8_size_of_units(start, end, static_cast<int>(unit)), cap);
  }
  return unicode::encode_utf8_units_bounded(start, len - h, static_cast<int>(unit), dst, cap);
}

constexpr uint64_t kNoCap = UINT64_MAX;

}  // namespace

uint8_t byte_of_arg(const Cell& value) {
  if (value.is(TYPE_INTEGER)) return integer_byte(value);
  // A char is taken by its code point, so only chars up to 0xFF are accepted; #"^(100)" raises
  // invalid-arg.
  if (value.is(TYPE_CHAR) && value.char_value() <= 0xFF) return static_cast<uint8_t>(value.char_value());
  fire(Err::script_invalid_arg, &value);
}

// Two-pass conversion: a null dst only measures, a real dst writes the same bytes, so callers size
// with the first call and fill with the second. A limit of 0 or less means no cap.
uint64_t value_to_bytes(uint8_t* dst, const Cell& value, int32_t limit, bool unit_mode,
                        bool form_mode) {
  const uint64_t cap = limit > 0 ? static_cast<uint64_t>(limit) : kNoCap;
  const TypeId t = value.type();
  switch (t) {
    case TYPE_CHAR: {
      uint8_t bytes[4];
      uint64_t n = static_cast<uint64_t>(unicode::encode_utf8_char(value.char_value(), bytes));
      n = std::min(n, cap);
      if (dst) std::memcpy(dst, bytes, n);
      return n;
    }
    case TYPE_INTEGER: {
      uint8_t byte = integer_byte(value);
      if (dst) *dst = byte;
      // An integer is always one byte, whatever the cap.
      return 1;
    }
    case TYPE_BINARY: {
      uint64_t n = std::min<uint64_t>(rs_length(value), cap);
      if (dst && n) std::memmove(dst, buffer_of(value)->head_ptr() + clamped_head(value), n);
      return n;
    }
    case TYPE_TUPLE: {
      uint64_t n = std::min<uint64_t>(value.tuple_count(), cap);
      if (dst)
        for (uint32_t i = 0; i < n; i++) dst[i] = value.tuple_at(i);
      return n;
    }
    case TYPE_BLOCK:
    case TYPE_PAREN:
    case TYPE_HASH: {
      PointerStackGuard guard(value.node());  // a block holding itself ends in `too-deep`
      uint32_t count = block::length(value);
      // Outside unit mode the limit counts elements: [1 2 3] with limit 2 yields 2 bytes.
      if (!unit_mode && limit > 0) count = std::min<uint32_t>(count, static_cast<uint32_t>(limit));
      uint64_t total = 0;
      // Each step also checks the block's present length, so the loop never reads past its tail
      // even when count was larger.
      for (uint32_t i = 0; i < count && i < block::length(value); i++) {
        const Cell element = block::head_of(value)[i];
        int32_t sub = 0;
        // In unit mode the limit counts bytes shared by all elements: ["ab" "cd"] with limit 3
        // gives the first 2 bytes, then a sub-limit of 1 for "c", 3 in all.
        if (unit_mode && limit > 0) {
          if (total >= cap) break;
          sub = static_cast<int32_t>(cap - total);
        }
        total += value_to_bytes(dst ? dst + total : nullptr, element, sub, unit_mode, form_mode);
        // The running total is checked after every element, so a deep or repeated block raises
        // no-memory before the total grows past any series.
        if (total > static_cast<uint64_t>(kMaxSeriesBytes)) no_memory();
      }
      return total;
    }
    default:
      break;
  }
  if (str::is_text_type(t)) return text_bytes(dst, value, cap);
  // Other types are formed to text only in form mode (change uses it); append, insert and to raise
  // bad-to-arg instead.
  if (!form_mode) bad_to_arg(value);
  Cell formed = str::make_string(16);
  strings::form_onto(formed.node(), value);
  return text_bytes(dst, formed, cap);
}

// ---- append, insert, change ----------------------------------------------------------------------

namespace {

// A value whose bytes may come from the target's own buffer is converted aside first.
bool may_share(const Cell& value, const Cell& target) {
  // A block is always converted aside, since any element may be the target itself; a series value
  // only when it shares the target's node.
  return block::is_block_kind(value.type()) || (ReadsSeries::has(value.type()) && value.node() == target.node());
}

// One copy is checked against the series maximum before it is multiplied by dup, then the grown
// length is checked as a whole.
uint64_t grown_size(const Cell& target, uint64_t size, int32_t dup) {
  if (size > static_cast<uint64_t>(kMaxSeriesBytes)) no_memory();
  uint64_t total = size * static_cast<uint64_t>(dup);
  checked_size(static_cast<uint64_t>(used_of(target)) + total);
  return total;
}

}  // namespace

// part 0 or a dup below 1 change nothing. In insert mode the head ends past the new bytes: #{AABB}
// at head 1, inserting 7, gives #{AA07BB} with head 2.
void append_value(Cell& target, const Cell& value, int32_t part, bool, int32_t dup, bool append_mode) {
  if (dup < 1 || part == 0) return;
  // An owned target skips this path, because the owner must be told through ChangeNotice.
  if (dup == 1 && value.is(TYPE_INTEGER) && !ownership::is_owned(target)) {
    // One byte, the most frequent append: no sizing pass, no owner to tell.
    const uint8_t byte = integer_byte(value);
    if (buffer_of(target)->room() == 0) reserve(target, 1);
    SeriesBuffer* sb = buffer_of(target);
    const uint32_t len = sb->used();
    const uint32_t at = append_mode ? len : std::min(target.head_index(), len);
    uint8_t* p = sb->edit_head() + at;
    if (at < len) std::memmove(p + 1, p, len - at);
    *p = byte;
    sb->tail += 1;
    if (!append_mode) target.set_head_index(at + 1);
    return;
  }
  // A negative part means no /part, passed on as no limit.
  const int32_t limit = part > 0 ? part : 0;
  // Sizing checks every value before a byte moves.
  uint64_t size = value_to_bytes(nullptr, value, limit, false, false);
  uint64_t total = grown_size(target, size, dup);
  uint32_t len = used_of(target);
  uint32_t at = append_mode ? len : std::min(target.head_index(), len);
  ChangeNotice notice(target, append_mode ? Change::append : Change::insert, &value,
                      static_cast<int32_t>(at), -1);
  // The notice may run code that changes the value or the target, so the size, the length and the
  // insertion point are all measured again.
  if (notice.reached()) {  // the handler ran user code: sizes and positions again
    size = value_to_bytes(nullptr, value, limit, false, false);
    total = grown_size(target, size, dup);
    len = used_of(target);
    at = append_mode ? len : std::min(target.head_index(), len);
  }
  std::vector<uint8_t> aside;
  if (may_share(value, target)) {
    aside.resize(size);
    value_to_bytes(aside.data(), value, limit, false, false);
  }
  // The value's bytes are read through its own node, or were set aside: the target may move.
  checked_size(static_cast<uint64_t>(used_of(target)) + total);
  str::grow_bytes(target.node(), total);
  SeriesBuffer* sb = buffer_of(target);
  uint8_t* p = sb->edit_head() + at;
  // The bytes from the insertion point shift right by the whole grown size, leaving room for every
  // copy.
  if (at < len) std::memmove(p + total, p, len - at);
  if (may_share(value, target)) {
    if (size) std::memcpy(p, aside.data(), size);
  } else {
    value_to_bytes(p, value, limit, false, false);
  }
  // The first copy is repeated to fill the rest: 2 bytes with dup 3 make 6.
  if (dup > 1 && size) replicate_bytes(p, static_cast<uint32_t>(size), static_cast<uint32_t>(dup));
  sb->tail += static_cast<uint32_t>(total);
  notice.done(target, &value, static_cast<int32_t>(at), static_cast<int32_t>(total));
  if (!append_mode) target.set_head_index(at + static_cast<uint32_t>(total));
}

// Answers false for an owned series so the caller can take the path that tells the owner; reserve
// may replace the buffer, so its pointer is read again.
bool append_byte(const Cell& target, const Cell& value) {
  SeriesBuffer* sb = buffer_of(target);
  if (sb->flags & kSeriesOwned) return false;
  const uint8_t byte = integer_byte(value);
  if (sb->room() == 0) {
    reserve(target, 1);
    sb = buffer_of(target);
  }
  *sb->edit_tail() = byte;
  sb->tail += 1;
  return true;
}

namespace {

int32_t count_arg(const Cell& c) {
  if (c.is(TYPE_INTEGER)) return c.int_value();
  // A float or percent count is converted with a range check; any other type raises invalid-arg.
  if (c.is(TYPE_FLOAT) || c.is(TYPE_PERCENT)) return float_to_int_checked(c);
  fire(Err::script_invalid_arg, &c);
}

struct AddArgs {
  int32_t part = -1;
  int32_t dup = 1;
  bool only = false;
};

AddArgs add_args(ActionCall& call) {
  AddArgs a;
  // A negative /part becomes 0, and append_value then adds nothing: /part -3 leaves the target as
  // it was.
  if (Cell* p = call.refinement_arg(APPEND_PART)) a.part = std::max(count_arg(*p), 0);
  if (Cell* d = call.refinement_arg(APPEND_DUP)) a.dup = count_arg(*d);
  a.only = call.has(APPEND_ONLY);
  return a;
}

Cell* add_handler(ActionCall& call, bool append_mode) {
  AddArgs a = add_args(call);
  // The target is copied out of the result, updated (insert moves its head) and written back as
  // the action's answer.
  Cell target = call.result();
  append_value(target, call.arg(1), a.part, a.only, a.dup, append_mode);
  call.result() = target;
  return &call.result();
}
Cell* append_handler(ActionCall& call) { return add_handler(call, true); }
Cell* insert_handler(ActionCall& call) { return add_handler(call, false); }

// change: the value's bytes (formed when it is of another type), /dup times, replace as many bytes
// from the head, or the /part count of them.
Cell* change_handler(ActionCall& call) {
  AddArgs a = add_args(call);
  Cell s = call.result();
  const Cell value = call.arg(1);
  if (a.dup < 1) return &call.result();
  uint32_t len = used_of(s);
  uint32_t h = std::min(s.head_index(), len);
  s.set_head_index(h);
  int64_t part = -1;
  if (Cell* p = call.refinement_arg(APPEND_PART)) {
    // /part may be a position in the same binary, read as its distance from the head: head 2 and a
    // position at 5 replace 3 bytes. Either kind is clamped to the bytes left.
    if (p->is(TYPE_BINARY) && p->node() == s.node())
      part = static_cast<int64_t>(std::min(p->head_index(), len)) - h;
    else
      part = count_arg(*p);
    part = std::clamp<int64_t>(part, 0, len - h);
  }
  uint64_t size = value_to_bytes(nullptr, value, 0, false, true);
  uint64_t total = grown_size(s, size, a.dup);
  // Without /part, as many bytes are replaced as are written, up to the tail: #{0102030405} at
  // head 1 changed to #{AABB} gives #{01AABB0405} with head 3.
  int32_t announced = static_cast<int32_t>(part >= 0 ? part : std::min<uint64_t>(total, len - h));
  ChangeNotice notice(s, Change::change, &value, static_cast<int32_t>(h), announced);
  // The new bytes are made aside: the value may be this very buffer.
  std::vector<uint8_t> bytes(value_to_bytes(nullptr, value, 0, false, true));
  value_to_bytes(bytes.data(), value, 0, false, true);
  size = bytes.size();
  total = grown_size(s, size, a.dup);
  bytes.resize(total);
  if (a.dup > 1 && size) replicate_bytes(bytes.data(), static_cast<uint32_t>(size), static_cast<uint32_t>(a.dup));
  len = used_of(s);
  h = std::min(h, len);
  uint32_t avail = len - h;
  uint32_t replaced = part >= 0 ? std::min<uint32_t>(static_cast<uint32_t>(part), avail)
                                : static_cast<uint32_t>(std::min<uint64_t>(total, avail));
  if (total > replaced) reserve(s, total - replaced);
  SeriesBuffer* sb = buffer_of(s);
  uint8_t* p = sb->edit_head() + h;
  // Moves the rest of the series to just after the new bytes, closing the gap when fewer are
  // written than replaced.
  std::memmove(p + total, p + replaced, avail - replaced);
  if (total) std::memcpy(p, bytes.data(), total);
  sb->tail = sb->head + (len - replaced + static_cast<uint32_t>(total));
  notice.done(s, &value, static_cast<int32_t>(h), static_cast<int32_t>(total));
  // The head ends after the new bytes, clamped to the tail.
  s.set_head_index(std::min<uint32_t>(h + static_cast<uint32_t>(total), used_of(s)));
  call.result() = s;
  return &call.result();
}

// ---- to and make ---------------------------------------------------------------------------------

Cell big_endian(uint64_t bits, uint32_t n) {
  // The low n bytes of bits, most significant first: 0x1234 with n 4 gives 00 00 12 34.
  uint8_t bytes[8];
  for (uint32_t i = 0; i < n; i++) bytes[i] = static_cast<uint8_t>(bits >> (8 * (n - 1 - i)));
  return load(bytes, n);
}

Cell to_binary(const Cell& v) {
  switch (v.type()) {
    case TYPE_INTEGER:
      // The integer's 32-bit two's complement: -1 gives #{FFFFFFFF}.
      return big_endian(static_cast<uint32_t>(v.int_value()), 4);
    case TYPE_FLOAT:
    case TYPE_PERCENT:
      // The 8 bytes of the IEEE double, a percent included, most significant first.
      return big_endian(std::bit_cast<uint64_t>(v.float_value()), 8);
    case TYPE_ISSUE: {
      std::string_view text = symbol::name(v.word_symbol());
      std::vector<uint8_t> out(basecode::decoded_capacity(16, text.size()));
      int64_t n = basecode::decode_base16(reinterpret_cast<const uint8_t*>(text.data()), text.size(), 1,
                                          out.data());
      // An issue whose text is not valid base 16 raises invalid-data.
      if (n < 0) fire(Err::script_invalid_data, &v);
      return load(out.data(), static_cast<uint32_t>(n));
    }
    case TYPE_BITSET: {
      BitsView bits = bitset_bits(v);
      return load(bits.bytes, checked_size(bits.length));
    }
    case TYPE_IMAGE:
      // Mode 2, the stored B, G, R, A words: the one lossless mode.
      return image::get_pixels(v, 2);
    case TYPE_BLOCK:
    case TYPE_PAREN:
    case TYPE_HASH: {
      Cell result = make(16);
      // Each element goes in as by append, without forming: an element of another type raises
      // bad-to-arg.
      append_value(result, v, -1, false, 1, true);
      return result;
    }
    default:
      break;
  }
  if (str::is_text_type(v.type()) && series_buffer(v.node())->unit() == 1) {
    // ASCII byte text is its own UTF-8: copied as it is
    const SeriesBuffer* tb = series_buffer(v.node());
    const uint32_t h = std::min(v.head_index(), tb->length()), n = tb->length() - h;
    const uint8_t* p = tb->head_ptr() + h;
    uint8_t high = 0;
    // The OR of every byte stays below 0x80 only when all are ASCII; a byte text holding a higher
    // code, such as 0xE9, is encoded as UTF-8 below instead (C3 A9).
    for (uint32_t i = 0; i < n; i++) high |= p[i];
    if (high < 0x80) {
      Cell result = make(n);
      SeriesBuffer* sb = buffer_of(result);
      std::memcpy(sb->edit_head(), series_buffer(v.node())->head_ptr() + h, n);
      sb->tail = sb->head + n;
      return result;
    }
  }
  if (v.is(TYPE_CHAR) || v.is(TYPE_BINARY) || v.is(TYPE_TUPLE) || str::is_text_type(v.type())) {
    // Measured first, then written into a binary of exactly that size.
    uint64_t n = value_to_bytes(nullptr, v, 0, false, false);
    Cell result = make(checked_size(n));
    SeriesBuffer* sb = buffer_of(result);
    value_to_bytes(sb->edit_head(), v, 0, false, false);
    sb->tail = sb->head + static_cast<uint32_t>(n);
    return result;
  }
  bad_to_arg(v);
}

Cell* to_handler(ActionCall& call) {
  call.result() = to_binary(call.arg(1));
  return &call.result();
}

Cell* make_handler(ActionCall& call) {
  const Cell spec = call.arg(1);
  // A number is a capacity: the new binary is empty, and a negative one raises out-of-range.
  if (spec.is(TYPE_INTEGER) || spec.is(TYPE_FLOAT)) {
    int32_t n = spec.is(TYPE_INTEGER) ? spec.int_value() : float_to_int_checked(spec);
    if (n < 0) fire(Err::script_out_of_range, &spec);
    call.result() = make(static_cast<uint32_t>(n));
    return &call.result();
  }
  if (spec.is(TYPE_MONEY)) {
    Cell type = binary_type_cell();
    fire(Err::script_bad_make_arg, &type, &spec);
  }
  call.result() = to_binary(spec);
  return &call.result();
}

}  // namespace

// ---- Comparison and parse ------------------------------------------------------------------------

int32_t match_series(const Cell& input, const Cell& other, int32_t op_code, bool prefix) {
  // Answers 0 for a match, -1 or 1 for order, or 1 for a mismatch in equality and prefix modes.
  // Text is compared through its UTF-8 bytes.
  const CompareOp op = static_cast<CompareOp>(op_code);
  std::string text;
  const uint8_t* pb;
  uint64_t nb;
  if (other.is(TYPE_BINARY)) {
    // Sameness is the same node at the same head, not equal bytes.
    if (op == COMP_SAME)
      return input.node() == other.node() && input.head_index() == other.head_index() ? 0 : -1;
    nb = rs_length(other);
    pb = buffer_of(other)->head_ptr() + clamped_head(other);
  } else if (str::is_text_type(other.type())) {
    if (op == COMP_SAME) return -1;
    SeriesBuffer* sb = series_buffer(other.node());
    uint32_t unit = sb->unit(), len = sb->length();
    uint32_t h = std::min(other.head_index(), len);
    unicode::encode_utf8_units(sb->head_ptr() + static_cast<size_t>(h) * unit, len - h,
                               static_cast<int>(unit), false, text);
    pb = reinterpret_cast<const uint8_t*>(text.data());
    nb = text.size();
  } else {
    return kCannotCompare;
  }
  const bool equality = is_equality_op(op);
  const uint32_t na = rs_length(input);
  const uint8_t* pa = buffer_of(input)->head_ptr() + clamped_head(input);
  // Bytes at the same address need no comparison when the lengths allow a match.
  if (equality && pa == pb && (prefix || na == nb)) return 0;
  if (prefix) {
    // An empty pattern matches in prefix mode for equality, find and parse; any other operator
    // answers 1.
    if (nb == 0) return op == COMP_EQUAL || op == COMP_STRICT_EQUAL || op == COMP_FIND ||
                                op == COMP_PARSE || op == COMP_PARSE_CASE
                            ? 0
                            : 1;
    if (nb > na) return 1;
    return std::memcmp(pa, pb, nb) == 0 ? 0 : 1;
  }
  if (equality && na != nb) return 1;
  // Ordering compares the common prefix first, then the lengths: #{010203} against #{0102} gives
  // 1, the longer being greater.
  int d = std::memcmp(pa, pb, std::min<uint64_t>(na, nb));
  if (d != 0) return d < 0 ? -1 : 1;
  if (na == nb) return 0;
  return na < nb ? -1 : 1;
}

bool byte_in_bitset(const Cell& input, const Cell& bitset) {
  // At the tail there is no byte to test, so nothing matches.
  if (rs_tail_q(input)) return false;
  return bits_test(bitset_bits(bitset), *rs_head(input));
}

bool match(const Cell& input, const Cell& value, int32_t op) {
  if (value.is(TYPE_BINARY) || str::is_text_type(value.type()))
    return match_series(input, value, op, true) == 0;
  // A char is compared with the head byte by its code point, so a char above 255 never matches.
  if (value.is(TYPE_CHAR)) return !rs_tail_q(input) && *rs_head(input) == value.char_value();
  return false;
}

namespace {

int32_t compare_handler(const Cell& a, const Cell& b, CompareOp op) {
  // Only another binary is comparable; text is compared only through match.
  if (!b.is(TYPE_BINARY)) return kCannotCompare;
  return match_series(a, b, op, false);
}

// ---- Form and mold -------------------------------------------------------------------------------

// "#{", the bytes as upper-case hexadecimal, "}". More than 30 bytes go on lines of 32 bytes at the
// next indentation level, and the closing brace on a line of its own at the present level.
int32_t mold_bytes(const Cell& b, TextOut& out, bool only, bool flat, const Cell* part, int32_t limit,
                   int32_t indent) {
  const uint32_t n = rs_length(b);
  // The bytes are read through the node at each step: the output may grow buffers.
  const Cell value = b;
  const uint32_t h = clamped_head(b);
  const bool lines = n > 30 && !flat;
  auto emit = [&](std::string_view text) {
    out.append_ascii(text);
    limit -= static_cast<int32_t>(text.size());
  };
  if (!only) emit("#{");
  if (lines) {
    emit("\n");
    limit = mold_indent(out, indent + 1, limit);
  }
  for (uint32_t i = 0; i < n; i++) {
    emit(str::byte_to_hex(buffer_of(value)->head_ptr()[h + i]));
    if (part && limit <= 0) return limit;
    // A line break comes only between bytes, so 64 bytes make two full lines and no empty third
    // one.
    if (lines && (i + 1) % 32 == 0 && i + 1 < n) {
      emit("\n");
      limit = mold_indent(out, indent + 1, limit);
    }
  }
  if (lines) {
    emit("\n");
    limit = mold_indent(out, indent, limit);
  }
  if (!only) emit("}");
  return limit;
}

int32_t form_handler(const Cell& value, TextOut& out, const Cell* part, int32_t limit) {
  // Form writes what mold does, at indentation 0 and not flat, so more than 30 bytes still span
  // lines.
  return mold_bytes(value, out, false, false, part, limit, 0);
}

int32_t mold_handler(const Cell& value, TextOut& out, MoldFlags flags, const Cell* part, int32_t limit,
                     int32_t indent) {
  return mold_bytes(value, out, flags.only, flags.flat, part, limit, indent);
}

// ---- Bitwise -------------------------------------------------------------------------------------

Cell* bitwise(ActionCall& call, MathOp op) {
  const Cell a = call.arg(0);
  const Cell b = call.arg(1);
  // The second operand must be a binary; any other type raises invalid-arg.
  if (!b.is(TYPE_BINARY)) fire(Err::script_invalid_arg, &b);
  uint32_t na = rs_length(a), nb = rs_length(b);
  Cell result = make(std::max(na, nb));
  const uint8_t* pa = buffer_of(a)->head_ptr() + clamped_head(a);
  const uint8_t* pb = buffer_of(b)->head_ptr() + clamped_head(b);
  SeriesBuffer* sr = buffer_of(result);
  uint8_t* out = sr->edit_head();
  uint32_t shorter = std::min(na, nb), longer = std::max(na, nb);
  for (uint32_t i = 0; i < shorter; i++)
    out[i] = op == OP_AND ? pa[i] & pb[i] : op == OP_OR ? pa[i] | pb[i] : pa[i] ^ pb[i];
  if (op == OP_AND)
    std::memset(out + shorter, 0, longer - shorter);
  else
    std::memcpy(out + shorter, (na > nb ? pa : pb) + shorter, longer - shorter);
  sr->tail = sr->head + longer;
  call.result() = result;
  return &call.result();
}

Cell* and_handler(ActionCall& call) { return bitwise(call, OP_AND); }
Cell* or_handler(ActionCall& call) { return bitwise(call, OP_OR); }
Cell* xor_handler(ActionCall& call) { return bitwise(call, OP_XOR); }

// A new binary: inverting in place would change a literal for every later evaluation of it.
Cell* complement_handler(ActionCall& call) {
  const Cell a = call.arg(0);
  uint32_t n = rs_length(a);
  Cell result = make(n);
  const uint8_t* pa = buffer_of(a)->head_ptr() + clamped_head(a);
  SeriesBuffer* sr = buffer_of(result);
  for (uint32_t i = 0; i < n; i++) sr->edit_head()[i] = static_cast<uint8_t>(~pa[i]);
  sr->tail = sr->head + n;
  call.result() = result;
  return &call.result();
}

// ---- Trim ----------------------------------------------------------------------------------------

Cell* trim_handler(ActionCall& call) {
  // Only zero bytes are trimmed: #{000100020000} gives #{010002}, and /all removes every zero,
  // giving #{0102}. /auto and /lines raise not-done.
  Cell s = call.result();
  if (call.has(TRIM_AUTO) || call.has(TRIM_LINES)) fire(Err::internal_not_done);
  // The change is announced at the head before any byte moves; /with goes to the string trimmer.
  ChangeNotice notice(s, Change::trim, nullptr, static_cast<int32_t>(s.head_index()), 0);
  if (call.has(TRIM_WITH)) {
    strings::trim_chars(s, call.refinement_arg(TRIM_WITH));
  } else {
    SeriesBuffer* sb = buffer_of(s);
    uint32_t h = clamped_head(s);
    uint8_t* p = sb->edit_head() + h;
    uint32_t n = sb->used() - h;
    uint32_t kept = 0;
    if (call.has(TRIM_ALL)) {
      for (uint32_t i = 0; i < n; i++)
        if (p[i] != 0) p[kept++] = p[i];
    } else {
      bool head = call.has(TRIM_HEAD), tail = call.has(TRIM_TAIL);
      // Neither /head nor /tail means both.
      if (!head && !tail) head = tail = true;
      uint32_t first = 0, end = n;
      if (head)
        while (first < end && p[first] == 0) first++;
      if (tail)
        while (end > first && p[end - 1] == 0) end--;
      kept = end - first;
      std::memmove(p, p + first, kept);
    }
    // The kept bytes were moved to the head, so the tail is set right after them.
    sb->tail = sb->head + h + kept;
  }
  notice.done(s, nullptr, static_cast<int32_t>(s.head_index()), 0);
  return &call.result();
}

}  // namespace

std::string mold_text(const Cell& b, bool flat, bool only, int32_t indent) {
  // Molded with no limit and no part, so the whole text is always produced.
  StdStringOut out;
  mold_bytes(b, out, only, flat, nullptr, kNoLimit, indent);
  return out.text();
}

// ---- Registration --------------------------------------------------------------------------------

void register_binary_type() {
  // The row starts from kInherit; the actions set below, the math ones from absolute to odd? and
  // the port actions all get their own entries before the row is registered under binary!.
  HandlerRow row(kInherit);
  row.set(ActionIndex::make, make_handler)
      .set(ActionIndex::to, to_handler)
      .set(ActionIndex::form, &form_handler)
      .set(ActionIndex::mold, &mold_handler)
      .set(ActionIndex::set_path, kEmpty)
      .set(ActionIndex::compare, &compare_handler)
      .set(ActionIndex::and_t, and_handler)
      .set(ActionIndex::complement, complement_handler)
      .set(ActionIndex::or_t, or_handler)
      .set(ActionIndex::xor_t, xor_handler)
      .set(ActionIndex::append, append_handler)
      .set(ActionIndex::change, change_handler)
      .set(ActionIndex::insert, insert_handler)
      .set(ActionIndex::put, kEmpty)
      .set(ActionIndex::trim, trim_handler);
  for (int a = static_cast<int>(ActionIndex::absolute); a <= static_cast<int>(ActionIndex::odd_q); a++)
    row.set(static_cast<ActionIndex>(a), kEmpty);
  for (ActionIndex a : {ActionIndex::create, ActionIndex::close, ActionIndex::delete_, ActionIndex::open,
                        ActionIndex::open_q, ActionIndex::query, ActionIndex::read, ActionIndex::rename,
                        ActionIndex::update, ActionIndex::write})
    row.set(a, kEmpty);
  register_type(TYPE_BINARY, TYPE_STRING, "binary!", row);

}

}  // namespace zem::binary
