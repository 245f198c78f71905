// The system clipboard as language values (see clipboard.h).
#include "services/clipboard.h"

#include <algorithm>

#include "datatypes/binary.h"
#include "datatypes/block.h"
#include "datatypes/image.h"
#include "datatypes/string_storage.h"
#include "datatypes/unset_none_logic.h"
#include "datatypes/stack.h"
#include "runtime/error.h"
#include "runtime/layout.h"
#include "services/clipboard_formats.h"
#include "services/image/codecs.h"
#include "services/os/files.h"
#include "services/os/process.h"

namespace zem::clipboard {

namespace {

const Platform* g_platform = nullptr;

// Outside text as UTF-8 up to its first NUL, anything that is not UTF-8 replaced by U+FFFD.
std::string valid_utf8(std::string_view bytes) { return process::repair_utf8(bytes.substr(0, bytes.find('\0'))); }

bool offered(const std::vector<std::string>& targets, std::string_view name) {
  return std::find(targets.begin(), targets.end(), name) != targets.end();
}

// A block of file! values, or none when no path was local.
Cell files_value(const std::vector<std::string>& paths) {
  if (paths.empty()) return shared_cells.none;
  Cell block = block::make(static_cast<uint32_t>(paths.size()));
  stack::push_value(block);  // rooted while its files are made
  for (const std::string& p : paths) {
    // A POSIX path is its own file! name: runs of slashes are one separator. Its bytes are the
    // file's name as the file service gives it, so that a name outside UTF-8 reaches that file.
    std::string name;
    for (const char c : p)
      if (c != '/' || name.empty() || name.back() != '/') name.push_back(c);
    Cell file = files::name_value(name, TYPE_FILE);
    block::append_cells(block, &file, 1);
  }
  stack::drop_values(1);
  return block;
}

Cell read_files(const std::vector<std::string>& targets) {
  std::vector<uint8_t> bytes;
  for (const char* t : {kUriList, kCopiedFiles}) {
    if (!offered(targets, t) || !g_platform->contents(t, bytes)) continue;
    const std::string_view s(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    Cell files = files_value(t == kUriList ? parse_uri_list(s) : parse_copied_files(s));
    if (!files.is(TYPE_NONE)) return files;
  }
  return shared_cells.none;
}

Cell read_text(const std::vector<std::string>& targets) {
  std::vector<uint8_t> bytes;
  for (const char* t : {"UTF8_STRING", "text/plain;charset=utf-8"}) {
    if (!offered(targets, t) || !g_platform->contents(t, bytes)) continue;
    return str::make_from_utf8(valid_utf8({reinterpret_cast<const char*>(bytes.data()), bytes.size()}));
  }
  for (const char* t : {"STRING", "TEXT", "COMPOUND_TEXT", "text/plain"}) {
    if (!offered(targets, t)) continue;
    std::string text;
    if (g_platform->text(text)) return str::make_from_utf8(valid_utf8(text));
    break;
  }
  return shared_cells.none;
}

Cell read_image(const std::vector<std::string>& targets) {
  std::vector<uint8_t> bytes;
  for (const char* t : {kPng, "image/jpeg", "image/gif", kBmp}) {
    if (!offered(targets, t) || !g_platform->contents(t, bytes)) continue;
    // A registered format whose bytes do not decode is bad media, also when no signature matches.
    if (!imaging::known_format(bytes.data(), bytes.size())) fire(Err::access_bad_media);
    Cell data = binary::load(bytes.data(), static_cast<uint32_t>(bytes.size()));
    stack::push_value(data);
    Cell img = image::load_binary(data);
    stack::drop_values(1);
    return img;
  }
  return shared_cells.none;
}

// The absolute POSIX path of a file! or string! (relative ones against the current directory), in
// the bytes the file service names that file by.
std::string absolute_path(const Cell& v) {
  std::string p = files::name_bytes(v);
  if (!p.empty() && p.front() == '/') return p;
  std::string dir = files::current_dir();
  if (dir.front() != '/') dir = "/";  // no current directory to be had
  return dir + p;
}

}  // namespace

void set_platform(const Platform* platform) { g_platform = platform; }
const Platform* platform() { return g_platform; }

Cell read() {
  if (g_platform == nullptr) return shared_cells.false_value;
  std::vector<std::string> targets;
  if (!g_platform->targets(targets)) return shared_cells.false_value;  // no answer in time
  const bool files_offered = offered(targets, kUriList) || offered(targets, kCopiedFiles);
  if (files_offered) {
    Cell files = read_files(targets);
    if (!files.is(TYPE_NONE)) return files;
  }
  Cell text = read_text(targets);
  if (!text.is(TYPE_NONE)) return text;
  return read_image(targets);
}

Cell write(const Cell& value) {
  const Platform* p = g_platform;
  switch (value.type()) {
    case TYPE_NONE:
      return p && p->clear() ? shared_cells.true_value : shared_cells.false_value;
    case TYPE_STRING:
      return p && p->set_text(str::to_std_string(value)) ? shared_cells.true_value : shared_cells.false_value;
    case TYPE_BLOCK: {
      if (!p) return shared_cells.false_value;
      std::vector<std::string> paths;
      const uint32_t n = block::length(value);
      for (uint32_t i = 0; i < n; i++) {
        const Cell* c = block::cell_at_index(value, value.head_index() + i);
        if (c->is(TYPE_FILE) || c->is(TYPE_STRING)) paths.push_back(absolute_path(*c));
      }
      const std::string list = make_uri_list(paths), copied = make_copied_files(paths);
      std::vector<Offer> offers;
      offers.push_back({kUriList, {list.begin(), list.end()}});
      offers.push_back({kCopiedFiles, {copied.begin(), copied.end()}});
      return p->set_offers(std::move(offers)) ? shared_cells.true_value : shared_cells.false_value;
    }
    case TYPE_IMAGE: {
      // An image without pixels has nothing to offer: the clipboard keeps what it holds.
      if (!p || image::pixel_count(value) == 0 || imaging::record(value.image_id()) == nullptr)
        return shared_cells.false_value;
      std::vector<Offer> offers;
      offers.push_back({kPng, imaging::encode(value.image_id(), imaging::Format::png)});
      {
        imaging::PixelHold hold(value.image_id());
        const imaging::ImageRecord* r = hold.record();
        offers.push_back({kBmp, bmp_v5(hold.pixels(), r->width, r->height)});
      }
      if (offers[0].bytes.empty()) return shared_cells.false_value;
      return p->set_offers(std::move(offers)) ? shared_cells.true_value : shared_cells.false_value;
    }
    default:
      fire(Err::script_invalid_arg, &value);
  }
}

}  // namespace zem::clipboard
