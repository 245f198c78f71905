// The clipboard's byte formats: file lists from other programs (what is taken and what is skipped),
// the lists we write, and the bitmap header other programs read beside PNG.
#include "services/clipboard_formats.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zem::clipboard {
namespace {

using Paths = std::vector<std::string>;

TEST(ClipboardFormats, UriListTakesLocalFilesOnly) {
  struct Case {
    const char* bytes;
    Paths paths;
  } cases[] = {
      {"file:///tmp/a\r\nfile:///tmp/b\r\n", {"/tmp/a", "/tmp/b"}},
      {"file:///tmp/a\nfile:///b", {"/tmp/a", "/b"}},  // LF alone, no end after the last
      {"# comment\r\n\r\nfile:///x%20y%2fz%C3%A9", {"/x y/z\xC3\xA9"}},
      {"file://localhost/etc/hosts\r\nFILE://LOCALHOST/a", {"/etc/hosts", "/a"}},
      {"file://otherhost/etc/hosts\r\nfile://localhostx/a", {}},
      {"http://h/a\r\nfile:relative\r\nfile:/single-slash", {"/single-slash"}},
      {"file:///a%00b\r\nfile:///ok", {"/ok"}},            // a NUL would cut the name short
      {"file:///bad%zz%4\r\nfile:///q?x=1#frag", {"/bad%zz%4", "/q"}},
      {"  file:///spaced  \r\n", {"/spaced"}},
      {"", {}},
  };
  // Only file URIs with an empty host or localhost, in any case, give paths. Escapes are decoded,
  // an invalid escape stays as written, a %00 drops its whole entry, and a query or fragment is
  // cut off. Surrounding blanks are trimmed, and '#' comment lines are skipped.
  for (const Case& c : cases) EXPECT_EQ(parse_uri_list(c.bytes), c.paths) << c.bytes;
}

TEST(ClipboardFormats, CopiedFilesNeedTheirVerb) {
  // The first line must be the verb copy or cut; without it, the whole list yields no paths.
  EXPECT_EQ(parse_copied_files("copy\nfile:///a\nfile:///b%20c"), (Paths{"/a", "/b c"}));
  EXPECT_EQ(parse_copied_files("cut\r\nfile:///a\r\n"), (Paths{"/a"}));
  EXPECT_EQ(parse_copied_files("file:///a\nfile:///b"), Paths{});
  EXPECT_EQ(parse_copied_files(""), Paths{});
}

TEST(ClipboardFormats, WrittenListsReadBack) {
  const Paths paths = {"/tmp/a b", "/x/%41?#\xC3\xA9", "/\r\nnewline", "/"};
  // Space and non-ASCII bytes are escaped with upper-case hex, while ~ _ . - stay literal.
  EXPECT_EQ(file_uri("/tmp/a b/\xC3\xA9~_.-"), "file:///tmp/a%20b/%C3%A9~_.-");
  EXPECT_EQ(make_uri_list({"/a", "/b"}), "file:///a\r\nfile:///b\r\n");
  EXPECT_EQ(make_copied_files({"/a", "/b"}), "copy\nfile:///a\nfile:///b");
  // These paths contain %, ?, #, CR LF and a bare root, all of which must survive writing and
  // reading to come back unchanged.
  EXPECT_EQ(parse_uri_list(make_uri_list(paths)), paths);
  EXPECT_EQ(parse_copied_files(make_copied_files(paths)), paths);
}

TEST(ClipboardFormats, BitmapHeaderAndRows) {
  const uint32_t pixels[] = {0x80FF0000, 0xFF00FF00, 0x000000FF, 0x40102030};
  const std::vector<uint8_t> bmp = bmp_v5(pixels, 2, 2);
  auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(bmp[at] | bmp[at + 1] << 8 | bmp[at + 2] << 16 | bmp[at + 3] << 24);
  };
  // The size is a 14-byte file header, a 124-byte V5 header and four 4-byte pixels.
  ASSERT_EQ(bmp.size(), 14u + 124u + 16u);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(u32(2), bmp.size());
  // Pixel data starts right after both headers, at 14 + 124 = 138.
  EXPECT_EQ(u32(10), 138u);
  // Every field is read little-endian. They are width 2, height -2 written as 0xFFFFFFFE for
  // top-down rows, 1 plane with 32 bits per pixel, image size 16, and compression 3 with the red,
  // green, blue and alpha masks at 54 to 66.
  const struct {
    size_t at;
    uint32_t value;
  } fields[] = {{14, 124},         {18, 2},          {22, 0xFFFFFFFE}, {26, 1 | 32 << 16}, {30, 3},
                {34, 16},          {54, 0x00FF0000}, {58, 0x0000FF00}, {62, 0x000000FF},   {66, 0xFF000000},
                {70, 0x57696E20}, {122, 4}};
  for (const auto& f : fields) EXPECT_EQ(u32(f.at), f.value) << "offset " << f.at;
  // Pixels are stored exactly as given, alpha included, in array order.
  for (size_t i = 0; i < 4; i++) EXPECT_EQ(u32(138 + 4 * i), pixels[i]);
}

}  // namespace
}  // namespace zem::clipboard
