// The working surface (premultiplied, drawn on by Cairo) kept in step with the straight store, and
// the device cache. Cairo is loaded on the first surface made or read here: a process that draws on
// no image does not load it (the GUI, which links it, finds it loaded already).
#include "services/image/surface.h"

#include <algorithm>
#include <cstring>

#include "datatypes/lazy_library.h"
#include "runtime/memory.h"

namespace zem::imaging {

namespace {

#define ZEM_CAIRO_FUNCTIONS(X)                                                                           \
  X(cairo_image_surface_create) X(cairo_image_surface_get_data) X(cairo_image_surface_get_format)        \
  X(cairo_image_surface_get_height) X(cairo_image_surface_get_stride) X(cairo_image_surface_get_width)   \
  X(cairo_surface_destroy) X(cairo_surface_flush) X(cairo_surface_mark_dirty) X(cairo_surface_reference) \
  X(cairo_surface_status)
ZEM_CAIRO_FUNCTIONS(ZEM_LAZY_POINTER)

// Bound where a surface first comes in (made here, or handed in by the GUI): later calls hold one.
void bind_cairo() { ZEM_LAZY_REQUIRE("libcairo.so.2", ZEM_CAIRO_FUNCTIONS); }

inline uint32_t premultiply(uint32_t w) {
  const uint32_t a = w >> 24;
  if (a == 255) return w;
  if (a == 0) return 0;
  auto mul = [a](uint32_t c) { return (c * a + 127) / 255; };
  return a << 24 | mul((w >> 16) & 0xFF) << 16 | mul((w >> 8) & 0xFF) << 8 | mul(w & 0xFF);
}

inline uint32_t unpremultiply(uint32_t p) {
  const uint32_t a = p >> 24;
  if (a == 255 || a == 0) return a == 0 ? 0 : p;
  auto div = [a](uint32_t c) { return std::min<uint32_t>((c * 255 + a / 2) / a, 255); };
  return a << 24 | div((p >> 16) & 0xFF) << 16 | div((p >> 8) & 0xFF) << 8 | div(p & 0xFF);
}

// The surface made or rewritten from the store when it is missing or stale.
cairo_surface_t* current_surface(ImageRecord& rec) {
  if (rec.flags & kDrawnOn) return rec.surface.get();  // the surface holds the image
  if (rec.surface && !(rec.flags & kStoreWritten)) return rec.surface.get();
  if (!rec.surface) {
    bind_cairo();
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(rec.width),
                                                    static_cast<int>(rec.height));
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(s);
      return nullptr;
    }
    rec.surface.reset(s);
    alloc::note_native(uint64_t{rec.width} * rec.height * 4);
  }
  cairo_surface_t* s = rec.surface.get();
  cairo_surface_flush(s);
  uint8_t* data = cairo_image_surface_get_data(s);
  const size_t stride = static_cast<size_t>(cairo_image_surface_get_stride(s));
  for (uint32_t y = 0; y < rec.height; y++) {
    const uint32_t* from = rec.pixels.data() + static_cast<size_t>(y) * rec.width;
    uint32_t* to = reinterpret_cast<uint32_t*>(data + y * stride);
    for (uint32_t x = 0; x < rec.width; x++) to[x] = premultiply(from[x]);
  }
  cairo_surface_mark_dirty(s);
  rec.cache.reset();  // it showed the old pixels
  rec.flags = (rec.flags & ~kStoreWritten) | kPremultiplied;
  return s;
}

}  // namespace

void SurfaceRelease::operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }

cairo_surface_t* working_surface(ImageId id) {
  ImageRecord* rec = record(id);
  return rec ? current_surface(*rec) : nullptr;
}

cairo_surface_t* mark_drawn(ImageId id) {
  ImageRecord* rec = record(id);
  cairo_surface_t* s = rec ? current_surface(*rec) : nullptr;
  if (s == nullptr) return nullptr;
  rec->flags = (rec->flags | kDrawnOn) & ~kStoreValid;
  rec->cache.reset();
  return s;
}

void refresh_store(ImageRecord& rec) {
  if (!(rec.flags & kDrawnOn) || !rec.surface) return;
  cairo_surface_t* s = rec.surface.get();
  cairo_surface_flush(s);
  const uint8_t* data = cairo_image_surface_get_data(s);
  const size_t stride = static_cast<size_t>(cairo_image_surface_get_stride(s));
  for (uint32_t y = 0; y < rec.height; y++) {
    const uint32_t* from = reinterpret_cast<const uint32_t*>(data + y * stride);
    uint32_t* to = rec.pixels.data() + static_cast<size_t>(y) * rec.width;
    for (uint32_t x = 0; x < rec.width; x++)
      if (premultiply(to[x]) != from[x]) to[x] = unpremultiply(from[x]);
  }
  rec.flags = (rec.flags & ~kDrawnOn) | kStoreValid;
}

ImageId from_surface(cairo_surface_t* surface) {
  bind_cairo();
  const cairo_format_t format = cairo_image_surface_get_format(surface);
  if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) return 0;
  cairo_surface_flush(surface);
  const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
  if (w <= 0 || h <= 0 || static_cast<uint32_t>(w) > kMaxSide || static_cast<uint32_t>(h) > kMaxSide) return 0;
  const uint8_t* data = cairo_image_surface_get_data(surface);
  const size_t stride = static_cast<size_t>(cairo_image_surface_get_stride(surface));
  std::vector<uint32_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h));
  for (int y = 0; y < h; y++) {
    const uint32_t* from = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
    uint32_t* to = pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
    for (int x = 0; x < w; x++) to[x] = format == CAIRO_FORMAT_RGB24 ? from[x] | 0xFF000000u : unpremultiply(from[x]);
  }
  return adopt_pixels(static_cast<uint32_t>(w), static_cast<uint32_t>(h), std::move(pixels));
}

cairo_surface_t* get_cache(ImageId id) {
  ImageRecord* rec = record(id);
  if (rec == nullptr) return nullptr;
  rec->flags |= kCacheHandedOut;
  return rec->cache ? cairo_surface_reference(rec->cache.get()) : nullptr;
}

void set_cache(ImageId id, cairo_surface_t* cache) {
  ImageRecord* rec = record(id);
  if (rec == nullptr) return;
  if (cache != nullptr) bind_cairo();
  // The previous cache is released here: keeping it would leak a device surface per replacement.
  rec->cache.reset(cache ? cairo_surface_reference(cache) : nullptr);
}

void release_cache(ImageId id) {
  if (ImageRecord* rec = record(id)) rec->cache.reset();
}

}  // namespace zem::imaging
