// zem-ink-jpeg IN.jpg OUT.jpg cmyk|ycck: re-encodes a four-ink JPEG with its inks stored as CMYK
// (Adobe transform 0) or as YCCK (transform 2), the ink values kept. convert writes only one of the
// two, so the image tests make the other with this.
#include <cstdio>
#include <csetjmp>
#include <cstring>
#include <vector>

#include <jpeglib.h>

namespace {

struct Failure {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

void fail(j_common_ptr info) {
  (*info->err->output_message)(info);
  std::longjmp(reinterpret_cast<Failure*>(info->err)->jump, 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || (std::strcmp(argv[3], "cmyk") != 0 && std::strcmp(argv[3], "ycck") != 0)) {
    std::fprintf(stderr, "usage: zem-ink-jpeg IN.jpg OUT.jpg cmyk|ycck\n");
    return 2;
  }
  FILE* in = std::fopen(argv[1], "rb");
  FILE* out = in ? std::fopen(argv[2], "wb") : nullptr;
  if (!in || !out) {
    std::perror("zem-ink-jpeg");
    return 1;
  }
  jpeg_decompress_struct src{};
  jpeg_compress_struct dst{};
  Failure err{};
  src.err = jpeg_std_error(&err.mgr);
  dst.err = src.err;
  err.mgr.error_exit = fail;
  if (setjmp(err.jump)) return 1;
  jpeg_create_decompress(&src);
  jpeg_create_compress(&dst);
  jpeg_stdio_src(&src, in);
  jpeg_read_header(&src, TRUE);
  if (src.num_components != 4) {
    std::fprintf(stderr, "zem-ink-jpeg: %s is not a four-ink JPEG\n", argv[1]);
    return 1;
  }
  src.out_color_space = JCS_CMYK;
  jpeg_start_decompress(&src);
  jpeg_stdio_dest(&dst, out);
  dst.image_width = src.output_width;
  dst.image_height = src.output_height;
  dst.input_components = 4;
  dst.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&dst);
  jpeg_set_colorspace(&dst, argv[3][0] == 'y' ? JCS_YCCK : JCS_CMYK);
  jpeg_set_quality(&dst, 95, TRUE);
  jpeg_start_compress(&dst, TRUE);
  std::vector<JSAMPLE> row(static_cast<size_t>(src.output_width) * 4);
  JSAMPROW rows[1] = {row.data()};
  while (src.output_scanline < src.output_height) {
    jpeg_read_scanlines(&src, rows, 1);
    jpeg_write_scanlines(&dst, rows, 1);
  }
  jpeg_finish_compress(&dst);
  jpeg_finish_decompress(&src);
  jpeg_destroy_compress(&dst);
  jpeg_destroy_decompress(&src);
  std::fclose(in);
  return std::fclose(out) == 0 ? 0 : 1;
}
