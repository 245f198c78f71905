// Character positions against UTF-8 byte offsets (see text_layout_index.h).
#include "gui/text/text_layout_index.h"

#include <algorithm>
#include <cstring>

#include "datatypes/string_storage.h"
#include "runtime/memory.h"

namespace zem::gui {

namespace {

// The byte count of a UTF-8 sequence from its lead byte. Callers only pass bytes at character
// boundaries: 0xE2 gives 3, 0x41 gives 1.
uint32_t sequence_length(uint8_t lead) { return lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2; }

}  // namespace

void TextIndex::clear() {
  utf8_.clear();
  marks_.clear();
  length_ = 0;
  ascii_ = true;
}

void TextIndex::append(uint32_t cp) {
  // A mark is taken before characters 0, 64, 128 and so on, so marks_[ch / kStride] is the byte
  // where that stride's first character starts.
  if (length_ % kStride == 0) marks_.push_back(static_cast<uint32_t>(utf8_.size()));
  length_++;
  // One non-ASCII code point turns off the identity mapping that byte_of and char_of use.
  if (cp >= 0x80) ascii_ = false;
  append_display_utf8(utf8_, cp);
}

// Zero bytes are excluded because the display rule rewrites U+0000 as three bytes of U+FFFD, which
// would shift offsets.
bool own_display_utf8(const char* p, size_t n) {
  return str::ascii_bytes(std::string_view(p, n)) && !std::memchr(p, 0, n);
}

void TextIndex::assign(const Cell& text) {
  clear();
  const SeriesBuffer* b = series_buffer(text.node());
  const uint32_t unit = b->unit();
  const uint32_t units = b->length();
  // A head at or past the end leaves the text empty.
  if (text.head_index() >= units) return;
  const uint32_t n = units - text.head_index();
  const uint8_t* p = b->head_ptr() + static_cast<size_t>(text.head_index()) * unit;
  // The common case needs no marks.
  if (unit == 1 && own_display_utf8(reinterpret_cast<const char*>(p), n)) {
    // The fast path leaves marks_ empty and ascii_ true, so every look-up returns its argument.
    utf8_.assign(reinterpret_cast<const char*>(p), n);
    length_ = n;
    return;
  }
  utf8_.reserve(n + n / 4);
  marks_.reserve(n / kStride + 1);
  // Each code unit becomes one character. Byte units 0x80 to 0xFF are taken as code points and
  // grow to two bytes each.
  switch (unit) {
    case 1:
      for (uint32_t i = 0; i < n; i++) append(p[i]);
      break;
    case 2:
      for (uint32_t i = 0; i < n; i++) append(reinterpret_cast<const uint16_t*>(p)[i]);
      break;
    default:
      for (uint32_t i = 0; i < n; i++) append(reinterpret_cast<const uint32_t*>(p)[i]);
      break;
  }
}

void TextIndex::assign_code_points(const uint32_t* cps, size_t count) {
  clear();
  for (size_t i = 0; i < count; i++) append(cps[i]);
}

void append_display_utf8(std::string& out, uint32_t cp) {
  if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
    return;
  }
  // For U+00E9: 0xC0 | (0xE9 >> 6) gives 0xC3, and the final byte is 0x80 | 0x29 = 0xA9.
  if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
  }
  out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
}

std::string display_utf8(const Cell& text) {
  TextIndex index;
  index.assign(text);
  return index.utf8();
}

uint32_t TextIndex::byte_of(uint32_t ch) const {
  if (ch >= length_) return static_cast<uint32_t>(utf8_.size());
  if (ascii_) return ch;
  // For ch = 130: marks_[2] holds the byte of character 128, and the loop then walks two
  // sequences.
  uint32_t at = marks_[ch / kStride];
  for (uint32_t k = ch % kStride; k > 0; k--) at += sequence_length(static_cast<uint8_t>(utf8_[at]));
  return at;
}

uint32_t TextIndex::char_of(uint32_t byte) const {
  if (byte >= utf8_.size()) return length_;
  if (ascii_) return byte;
  // The last mark at or before the byte, then a walk over whole characters.
  const auto it = std::upper_bound(marks_.begin(), marks_.end(), byte) - 1;
  uint32_t ch = static_cast<uint32_t>(it - marks_.begin()) * kStride;
  uint32_t at = *it;
  for (;;) {
    const uint32_t next = at + sequence_length(static_cast<uint8_t>(utf8_[at]));
    // A byte inside a multi-byte sequence maps to the character that holds it.
    if (next > byte) return ch;
    at = next;
    ch++;
  }
}

}  // namespace zem::gui
