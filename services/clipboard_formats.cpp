// The clipboard's byte formats (see clipboard_formats.h).
#include "services/clipboard_formats.h"

#include <cstring>

namespace zem::clipboard {

namespace {

// The value of one hex digit in either case, or -1, which leaves a malformed escape in local_path
// undecoded.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The prefix must be given in lower case: only the letters of `s` are folded, so "FILE:" and
// "File:" both match "file:".
bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); i++) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// The local path of one URI, or empty when it names none.
std::string local_path(std::string_view uri) {
  while (!uri.empty() && (uri.back() == ' ' || uri.back() == '\t')) uri.remove_suffix(1);
  while (!uri.empty() && (uri.front() == ' ' || uri.front() == '\t')) uri.remove_prefix(1);
  if (!starts_with_nocase(uri, "file:")) return {};
  uri.remove_prefix(5);
  if (uri.starts_with("//")) {
    uri.remove_prefix(2);
    const size_t slash = uri.find('/');
    if (slash == std::string_view::npos) return {};
    const std::string_view host = uri.substr(0, slash);
    if (!host.empty() && !(host.size() == 9 && starts_with_nocase(host, "localhost"))) return {};
    uri.remove_prefix(slash);
  }
  if (uri.empty() || uri.front() != '/') return {};
  // The query and fragment are not part of a file's name.
  uri = uri.substr(0, uri.find_first_of("?#"));
  std::string path;
  path.reserve(uri.size());
  for (size_t i = 0; i < uri.size(); i++) {
    char c = uri[i];
    // A percent sign with two hex digits after it becomes one byte, and the decoded byte is not
    // decoded again: "%2541" gives "%41". A percent sign without two digits after it is kept
    // literally.
    if (c == '%' && i + 2 < uri.size() && hex_digit(uri[i + 1]) >= 0 && hex_digit(uri[i + 2]) >= 0) {
      c = static_cast<char>(hex_digit(uri[i + 1]) * 16 + hex_digit(uri[i + 2]));
      i += 2;
    }
    // A NUL from "%00" rejects the whole URI rather than cutting the path short.
    if (c == '\0') return {};
    path.push_back(c);
  }
  return path;
}

// Calls `line` for each line of the bytes (LF or CR LF ends one; a last line may have no end).
template <class F>
void each_line(std::string_view bytes, F&& line) {
  // A final LF adds no empty line, but a blank line in the middle is passed on as empty:
  // "a\r\n\nb\n" gives "a", "" and "b".
  while (!bytes.empty()) {
    size_t end = bytes.find('\n');
    std::string_view l = bytes.substr(0, end);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    line(l);
    if (end == std::string_view::npos) break;
    bytes.remove_prefix(end + 1);
  }
}

}  // namespace

std::vector<std::string> parse_uri_list(std::string_view bytes) {
  std::vector<std::string> paths;
  each_line(bytes, [&](std::string_view l) {
    if (l.empty() || l.front() == '#') return;
    if (std::string p = local_path(l); !p.empty()) paths.push_back(std::move(p));
  });
  return paths;
}

std::vector<std::string> parse_copied_files(std::string_view bytes) {
  std::vector<std::string> paths;
  bool first = true, valid = false;
  each_line(bytes, [&](std::string_view l) {
    // Only an exact "copy" or "cut" as the first line lets later lines count; anything else leaves
    // the result empty.
    if (first) {
      first = false;
      valid = l == "copy" || l == "cut";
      return;
    }
    if (!valid || l.empty()) return;
    if (std::string p = local_path(l); !p.empty()) paths.push_back(std::move(p));
  });
  return paths;
}

std::string file_uri(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (const char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      uri.push_back(ch);
    } else {
      uri.push_back('%');
      uri.push_back(kHex[c >> 4]);
      uri.push_back(kHex[c & 15]);
    }
  }
  return uri;
}

std::string make_uri_list(const std::vector<std::string>& paths) {
  std::string out;
  for (const std::string& p : paths) out += file_uri(p) + "\r\n";
  return out;
}

std::string make_copied_files(const std::vector<std::string>& paths) {
  std::string out = "copy";
  for (const std::string& p : paths) out += "\n" + file_uri(p);
  return out;
}

std::vector<uint8_t> bmp_v5(const uint32_t* pixels, uint32_t width, uint32_t height) {
  constexpr uint32_t kFileHeader = 14, kInfoHeader = 124;
  const uint64_t image_size = uint64_t{width} * height * 4;
  // Allocated zeroed, so every header field not written below stays 0; 2 by 1 pixels give 14 + 124
  // + 8 = 146 bytes.
  std::vector<uint8_t> out(kFileHeader + kInfoHeader + image_size, 0);
  auto put16 = [&](size_t at, uint32_t v) {
    out[at] = static_cast<uint8_t>(v);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  auto put32 = [&](size_t at, uint32_t v) {
    for (int k = 0; k < 4; k++) out[at + k] = static_cast<uint8_t>(v >> (8 * k));
  };
  out[0] = 'B';
  out[1] = 'M';
  put32(2, static_cast<uint32_t>(out.size()));
  put32(10, kFileHeader + kInfoHeader);
  const size_t h = kFileHeader;
  put32(h + 0, kInfoHeader);
  put32(h + 4, width);
  // The two's complement of the negated height: 3 is stored as 0xFFFFFFFD, which reads back as -3.
  put32(h + 8, static_cast<uint32_t>(-static_cast<int64_t>(height)));
  put16(h + 12, 1);
  put16(h + 14, 32);
  put32(h + 16, 3);  // bit fields
  put32(h + 20, static_cast<uint32_t>(image_size));
  put32(h + 40, 0x00FF0000);
  put32(h + 44, 0x0000FF00);
  put32(h + 48, 0x000000FF);
  put32(h + 52, 0xFF000000);
  put32(h + 56, 0x57696E20);  // 'Win ': the system's own colour space
  put32(h + 108, 4);          // rendering intent: images
  // Words are stored little-endian, so 0xAARRGGBB lands as the bytes B, G, R, A; `pixels` must
  // hold width times height words.
  for (uint64_t i = 0; i < uint64_t{width} * height; i++) put32(kFileHeader + kInfoHeader + 4 * i, pixels[i]);
  return out;
}

}  // namespace zem::clipboard
