// PNG decoding of arbitrary bytes; what decodes must encode and decode again.
#include "fuzz/image_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_image::check(zem::imaging::codec::decode_png, zem::imaging::codec::encode_png, data, size, fuzz_image::Kept::exact);
  return 0;
}
