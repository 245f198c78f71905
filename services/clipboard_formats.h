// The byte formats the clipboard exchanges with other programs: URI lists of files, the copied-files
// list of file managers, and the 32-bit bitmap with bit fields that stands beside PNG.
//
// Everything here reads untrusted bytes and allocates no more than it was given: the parsers are
// fuzzed (fuzz/clipboard_uri_list.cpp). No runtime state: values are made by services/clipboard.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zem::clipboard {

// What a single read takes from another program (text, a file list or image bytes).
constexpr size_t kMaxBytes = size_t{256} << 20;

// Target names on the X clipboard.
inline constexpr const char* kUriList = "text/uri-list";
inline constexpr const char* kCopiedFiles = "x-special/gnome-copied-files";
inline constexpr const char* kPng = "image/png";
inline constexpr const char* kBmp = "image/bmp";

// The local paths of the `file:` URIs of a text/uri-list (lines ending in CR LF or LF, `#` comment
// lines). A URI of another scheme, of a host other than none or "localhost", or whose decoded path
// is not absolute or holds a NUL is skipped.
std::vector<std::string> parse_uri_list(std::string_view bytes);
// The same for a copied-files list: a first line "copy" or "cut", then one URI a line.
std::vector<std::string> parse_copied_files(std::string_view bytes);
// A `file://` URI of an absolute path, every byte outside the unreserved set and "/" escaped.
std::string file_uri(std::string_view path);
// A text/uri-list of the paths (CR LF after each) and the copied-files list of a copy.
std::string make_uri_list(const std::vector<std::string>& paths);
std::string make_copied_files(const std::vector<std::string>& paths);

// A BMP file of 32-bit pixels (words 0xAARRGGBB, A the opacity, rows from the top): the 124-byte
// header with bit fields R 0x00FF0000, G 0x0000FF00, B 0x000000FF, A 0xFF000000, the height negative
// (rows top-down), colour space 'Win ' and the images rendering intent.
std::vector<uint8_t> bmp_v5(const uint32_t* pixels, uint32_t width, uint32_t height);

}  // namespace zem::clipboard
