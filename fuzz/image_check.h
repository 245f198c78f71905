// Shared body of the image decoder targets: decode arbitrary bytes and, when that succeeds, encode
// the pixels again in the same format and decode that once more: the same size, and for a lossless
// encoding the same pixels. Answers whether the bytes decoded.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <unordered_set>
#include <vector>

#include "services/image/codec_parts.h"

namespace fuzz_image {

using Decoder = bool (*)(const uint8_t*, size_t, zem::imaging::codec::Pixels&);
using Encoder = bool (*)(const uint32_t*, uint32_t, uint32_t, std::vector<uint8_t>&);

// How exact the format's encoder is: every pixel, none (JPEG), or GIF's palette of 255 colours and
// one transparent index (exact when the pixels are opaque or fully transparent and few enough).
enum class Kept { exact, lossy, palette };

inline bool palette_fits(const std::vector<uint32_t>& words) {
  std::unordered_set<uint32_t> colours;
  for (uint32_t w : words) {
    if (w >> 24 == 0) continue;
    if (w >> 24 != 255) return false;
    colours.insert(w);
    if (colours.size() > 255) return false;
  }
  return true;
}

inline bool check(Decoder decode, Encoder encode, const uint8_t* data, size_t size, Kept kept) {
  zem::imaging::codec::Pixels p;
  if (!decode(data, size, p)) return false;
  if (p.words.size() != static_cast<size_t>(p.width) * p.height) std::abort();
  std::vector<uint8_t> bytes;
  if (!encode(p.words.data(), p.width, p.height, bytes)) std::abort();
  zem::imaging::codec::Pixels back;
  if (!decode(bytes.data(), bytes.size(), back) || back.width != p.width || back.height != p.height) std::abort();
  if (kept == Kept::palette && palette_fits(p.words)) {
    for (uint32_t& w : p.words)
      if (w >> 24 == 0) w = 0;  // a transparent pixel keeps no colour
    kept = Kept::exact;
  }
  if (kept == Kept::exact && back.words != p.words) std::abort();
  return true;
}

}  // namespace fuzz_image
