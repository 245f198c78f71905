// Character positions of a Zem string against the byte offsets of its UTF-8 text, the text Pango
// lays out. Zem counts code points (an astral character is one); Pango counts UTF-8 bytes.
//
// The UTF-8 text is made here, not by the general encoder: code points Pango would refuse (U+0000,
// lone surrogates, values above U+10FFFF) become U+FFFD, so the bytes Pango keeps are exactly the
// bytes counted here and no position drifts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/cell.h"

namespace zem::gui {

class TextIndex {
 public:
  // The text of a string value from its head.
  void assign(const Cell& text);
  // The text of code points (tests and the benchmark's peers).
  void assign_code_points(const uint32_t* cps, size_t count);
  void clear();

  const std::string& utf8() const { return utf8_; }
  // Characters in the text.
  uint32_t length() const { return length_; }
  // Byte offset of 0-based character `ch`; ch is clamped to 0..length().
  uint32_t byte_of(uint32_t ch) const;
  // 0-based character that holds byte `byte`; a byte at or past the end gives length().
  uint32_t char_of(uint32_t byte) const;

 private:
  void append(uint32_t cp);
  void finish();

  std::string utf8_;
  uint32_t length_ = 0;
  bool ascii_ = true;
  // Byte offset of every kStride-th character, so a look-up walks at most kStride - 1 characters.
  static constexpr uint32_t kStride = 64;
  std::vector<uint32_t> marks_;
};

// The UTF-8 text GTK and Pango are given for a string from its head, by the rule above: one
// character for each of the string's, every one valid to them.
std::string display_utf8(const Cell& text);
// Appends one code point by the same rule.
void append_display_utf8(std::string& out, uint32_t cp);
// True when byte-wide text is its own display UTF-8: ASCII without U+0000, which the rule rewrites.
bool own_display_utf8(const char* p, size_t n);

}  // namespace zem::gui
