// The system clipboard as language values: `read` answers text, a block of files or an image, and
// `write` puts one of them there or empties it.
//
// The values are made here; the exchange with other programs is the GUI back end's, which installs
// its Platform once a display is open. Without one (zem-run, or before the GUI starts) read answers
// false and write checks its argument and answers false: no error, no crash.
//
// Read order: text, files, then PNG, JPEG, GIF and BMP image bytes. An owner that offers a list of
// files also offers its paths as text, so files come before text whenever a file target is offered.
// Everything read is untrusted: at most kMaxBytes are taken, invalid UTF-8 in text becomes U+FFFD,
// and image bytes pass the codecs' own size caps; image bytes that cannot be decoded raise access
// `bad-media`. File names, read or written, take the file service's name form (files::name_value),
// so a name outside UTF-8 still reaches its file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/cell.h"

namespace zem::clipboard {

struct Offer {
  std::string target;
  std::vector<uint8_t> bytes;
};

// The exchange with the clipboard's owner. Each call answers false when the clipboard gave no
// answer (no owner, the owner did not answer in time, no such target).
struct Platform {
  // The targets the owner offers.
  bool (*targets)(std::vector<std::string>& out);
  // The bytes of one target, at most kMaxBytes (a larger answer gives false).
  bool (*contents)(const char* target, std::vector<uint8_t>& out);
  // Text converted by the toolkit from the legacy text targets, as UTF-8.
  bool (*text)(std::string& out);
  // Owns the clipboard with text (every text target), with the offers, or with nothing.
  bool (*set_text)(std::string_view utf8);
  bool (*set_offers)(std::vector<Offer>&& offers);
  bool (*clear)();
};
// Null removes it (the display closed).
void set_platform(const Platform* platform);
const Platform* platform();

// Values as read-clipboard and write-clipboard answer them (see above).
Cell read();
Cell write(const Cell& value);

}  // namespace zem::clipboard
