// PNG through libpng's simplified interface: it keeps its own setjmp inside the library, so no jump
// reaches our frames. Every layout (palette, grey, grey with alpha, 16 bits) arrives as 8-bit
// B, G, R, A with straight alpha.
#include <png.h>

#include <cstring>

#include "datatypes/lazy_library.h"
#include "services/image/codec_parts.h"
#include "services/image/codecs.h"

namespace zem::imaging::codec {

namespace {

// libpng, loaded on the first PNG decoded or encoded.
#define ZEM_PNG_FUNCTIONS(X) \
  X(png_image_begin_read_from_memory) X(png_image_finish_read) X(png_image_free) X(png_image_write_to_memory)
ZEM_PNG_FUNCTIONS(ZEM_LAZY_POINTER)

void bind_png() { ZEM_LAZY_REQUIRE("libpng16.so.16", ZEM_PNG_FUNCTIONS); }

// libpng sets aside a chunk's stated length before it finds the bytes missing: 60 bytes stating
// 1.4 GB cost 1.4 GB and half a minute. Whether every chunk up to IEND fits in the bytes given.
bool chunks_fit(const uint8_t* bytes, size_t length) {
  for (size_t at = 8; at + 8 <= length;) {
    const uint64_t n = uint64_t{bytes[at]} << 24 | uint64_t{bytes[at + 1]} << 16 | uint64_t{bytes[at + 2]} << 8 |
                       bytes[at + 3];
    if (n + 12 > length - at) return false;
    if (std::memcmp(bytes + at + 4, "IEND", 4) == 0) break;
    at += static_cast<size_t>(n) + 12;
  }
  return true;
}

}  // namespace

bool decode_png(const uint8_t* bytes, size_t length, Pixels& out) {
  bind_png();
  if (!chunks_fit(bytes, length)) return false;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes, length)) return false;
  // Deflate expands at most 1032 times, and a row holds at least one bit a pixel and a filter byte:
  // a header whose size the bytes present cannot fill is refused before the pixels are allocated.
  const uint64_t least = static_cast<uint64_t>(image.height) * (1 + (uint64_t{image.width} + 7) / 8);
  if (!size_allowed(image.width, image.height) || least > uint64_t{length} * 1032) {
    png_image_free(&image);
    return false;
  }
  image.format = PNG_FORMAT_BGRA;
  out.width = image.width;
  out.height = image.height;
  try {
    out.words.resize(static_cast<size_t>(image.width) * image.height);
  } catch (...) {
    png_image_free(&image);
    return false;
  }
  // Frees the image's state on success and on failure alike.
  return png_image_finish_read(&image, nullptr, out.words.data(), 0, nullptr) != 0;
}

bool encode_png(const uint32_t* words, uint32_t width, uint32_t height, std::vector<uint8_t>& out) {
  bind_png();
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_BGRA;
  // The most a PNG of this size can take: compressing once into it beats asking for the size first.
  png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
  try {
    out.resize(size);
  } catch (...) {
    return false;
  }
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, words, 0, nullptr)) return false;
  out.resize(size);
  return true;
}

}  // namespace zem::imaging::codec
