// PNG decoding of arbitrary bytes; what decodes must encode and decode again.
//
// libpng is not instrumented, and a mutated chunk fails its CRC before the library reads it: the
// mutator sets every chunk's CRC again after each mutation, and each input's chunk kinds (with the
// kind before each), header fields and outcome are counted as features, so that inputs taking the
// library down other roads are kept.
#include <array>
#include <string_view>

#include "fuzz/image_check.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

namespace {

constexpr size_t kSignature = 8;

uint32_t be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

uint32_t crc32(const uint8_t* p, size_t n) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t c = 0xFFFFFFFFu;
  while (n--) c = table[(c ^ *p++) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// The kinds the library reads, in the order of the dictionary; the last index is any other.
constexpr std::string_view kKinds[] = {"IHDR", "PLTE", "IDAT", "IEND", "tRNS", "gAMA", "cHRM", "sRGB",
                                       "iCCP", "sBIT", "bKGD", "hIST", "pHYs", "sPLT", "tIME", "tEXt",
                                       "zTXt", "iTXt", "oFFs", "pCAL", "sCAL", "eXIf", "acTL"};
constexpr size_t kKindCount = std::size(kKinds) + 1;

size_t kind_of(const uint8_t* type) {
  std::string_view name(reinterpret_cast<const char*>(type), 4);
  for (size_t i = 0; i < std::size(kKinds); ++i)
    if (kKinds[i] == name) return i;
  return std::size(kKinds);
}

// Features beside the instrumented code's: libFuzzer reads this section as coverage counters.
struct Features {
  uint8_t order[kKindCount][kKindCount];  // a chunk kind after another (the first after IHDR's slot)
  uint8_t header[8][32][4];               // colour type, bit depth, interlace method (clamped)
  uint8_t outcome[8][2];                  // colour type, decoded or not
};
__attribute__((section("__libfuzzer_extra_counters"))) Features features;

void bump(uint8_t& counter) {
  if (counter < 255) ++counter;
}

// Walks the chunks: calls `each` with the chunk's offset and data length, while they fit.
template <class Each>
void walk(const uint8_t* data, size_t size, Each each) {
  for (size_t at = kSignature; at + 12 <= size;) {
    uint32_t length = be32(data + at);
    if (length > size - at - 12) return;
    each(at, length);
    at += 12 + size_t{length};
  }
}

}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned int) {
  size = LLVMFuzzerMutate(data, size, max_size);
  walk(data, size, [data](size_t at, uint32_t length) {
    uint32_t crc = crc32(data + at + 4, size_t{length} + 4);
    uint8_t* p = data + at + 8 + length;
    p[0] = static_cast<uint8_t>(crc >> 24);
    p[1] = static_cast<uint8_t>(crc >> 16);
    p[2] = static_cast<uint8_t>(crc >> 8);
    p[3] = static_cast<uint8_t>(crc);
  });
  return size;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t before = 0;
  int colour = 7;
  walk(data, size, [&](size_t at, uint32_t length) {
    size_t kind = kind_of(data + at + 4);
    bump(features.order[before][kind]);
    before = kind;
    if (kind == 0 && length >= 13) {
      const uint8_t* h = data + at + 8;
      colour = h[9] < 7 ? h[9] : 7;
      bump(features.header[colour][h[8] < 31 ? h[8] : 31][h[12] < 3 ? h[12] : 3]);
    }
  });
  const bool decoded = fuzz_image::check(zem::imaging::codec::decode_png, zem::imaging::codec::encode_png, data,
                                         size, fuzz_image::Kept::exact);
  bump(features.outcome[colour][decoded ? 1 : 0]);
  return 0;
}
