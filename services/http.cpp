// HTTP requests on libcurl: the request, its callbacks, header parsing and the response.
#include "services/http.h"

#include <curl/curl.h>

#include <strings.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "datatypes/binary.h"
#include "datatypes/block.h"
#include "datatypes/integer.h"
#include "datatypes/map.h"
#include "datatypes/string.h"
#include "datatypes/string_storage.h"
#include "datatypes/symbol.h"
#include "datatypes/unset_none_logic.h"
#include "datatypes/word.h"
#include "runtime/casefold.h"
#include "runtime/error.h"
#include "runtime/memory.h"
#include "runtime/unicode.h"
#include "datatypes/lazy_library.h"
#include "services/os/files.h"
#include "services/os/process.h"

namespace zem::http {

namespace {

// Shared by both callbacks through their user pointer. `too_large` is set only by on_body, when it
// stops the transfer.
struct Response {
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string pending;  // a header line not yet ended
  bool too_large = false;
};

// libcurl, loaded on the first request.
struct CurlApi {
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_perform) easy_perform;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_slist_append) slist_append;
  decltype(&curl_slist_free_all) slist_free_all;
};
// Filled once by curl(). The deleters below call through it directly, so a handle or list may only
// be made after curl() has returned.
CurlApi curl_api;

// Raises access cannot-open when the library cannot be loaded.
const CurlApi& curl() {
  constexpr const char* kLibrary = "libcurl.so.4";
  // The binding is tried only on the first call; a failure stays recorded, so every later request
  // reaches lazy::missing as well.
  static const bool bound = lazy::bind(kLibrary, {{"curl_easy_init", &curl_api.easy_init},
                                                  {"curl_easy_cleanup", &curl_api.easy_cleanup},
                                                  {"curl_easy_setopt", &curl_api.easy_setopt},
                                                  {"curl_easy_perform", &curl_api.easy_perform},
                                                  {"curl_easy_getinfo", &curl_api.easy_getinfo},
                                                  {"curl_slist_append", &curl_api.slist_append},
                                                  {"curl_slist_free_all", &curl_api.slist_free_all}});
  if (!bound) lazy::missing(kLibrary);
  return curl_api;
}

struct CurlFree {
  void operator()(CURL* c) const { curl_api.easy_cleanup(c); }
};
struct ListFree {
  void operator()(curl_slist* l) const { curl_api.slist_free_all(l); }
};

// One header line: the status line of each response starts the headers afresh (redirects and
// interim responses leave only the last one's); lines without a colon are skipped.
void header_line(Response& r, std::string line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  // A status line clears what was gathered so far. After a redirect only the headers of the
  // response that follows the last status line remain.
  if (line.rfind("HTTP/", 0) == 0) {
    r.headers.clear();
    return;
  }
  const size_t colon = line.find(':');
  // A blank line and a line with an empty name are skipped here.
  if (colon == std::string::npos || colon == 0) return;
  auto trim = [](std::string s) {
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return std::string();
    // Blanks on both sides are dropped: "  text/html \t" gives "text/html", and an all-blank part
    // gives "".
    return s.substr(a, s.find_last_not_of(" \t") - a + 1);
  };
  r.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
}

extern "C" size_t on_body(char* data, size_t size, size_t count, void* user) {
  try {
    auto& r = *static_cast<Response*>(user);
    const size_t n = size * count;
    // Returning a count other than `n` makes libcurl abort with a write error. `too_large` tells
    // that abort apart from a failed connection.
    if (r.body.size() + n > static_cast<size_t>(kMaxSeriesBytes)) {
      r.too_large = true;
      return 0;  // ends the transfer
    }
    r.body.append(data, n);
    return n;
  } catch (...) {
    return 0;
  }
}

extern "C" size_t on_header(char* data, size_t size, size_t count, void* user) {
  try {
    auto& r = *static_cast<Response*>(user);
    const size_t n = size * count;
    // Header data may arrive split at any byte. The unfinished tail waits in `pending` until its
    // LF arrives; a last line without one is handled after the transfer.
    r.pending.append(data, n);
    size_t end;
    while ((end = r.pending.find('\n')) != std::string::npos) {
      header_line(r, r.pending.substr(0, end));
      r.pending.erase(0, end + 1);
    }
    return n;
  } catch (...) {
    return 0;
  }
}

// The text of a value: a string as it is, any other value formed.
std::string text_of(const Cell& value) {
  Cell text = value;
  if (!value.is(TYPE_STRING)) {
    text = str::make_string(16);
    strings::form_onto(text.node(), value);
  }
  int32_t length = -1;
  const char* utf8 = unicode::string_to_utf8(text, &length);
  return std::string(utf8, static_cast<size_t>(length));
}

// A header name: the spelling of a word kind, any other value formed.
std::string name_of(const Cell& value) {
  // For the word types in this range, the name comes from the symbol's spelling and not from
  // forming the value.
  if (value.type() >= TYPE_WORD && value.type() <= TYPE_GET_WORD) return std::string(symbol::name(value.word_symbol()));
  return text_of(value);
}

// A header's name or value: a line break in it would start a header line of the text's own
// choosing, a NUL would cut the line short. Such a header is refused before anything is sent.
std::string one_line(const Cell& value, std::string text) {
  // The view is given an explicit length of 3 so that the NUL is searched for too; a plain literal
  // would end before it.
  if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
    fire(Err::script_invalid_char, &value);
  return text;
}

long timeout_of(long normal) {
  // Only a positive number counts. Zero, a negative value or text that atol cannot read keeps
  // `normal`.
  if (const char* t = std::getenv("ZEM_HTTP_TEST_TIMEOUT")) {
    const long v = std::atol(t);
    if (v > 0) return v;
  }
  return normal;
}

Cell headers_map(const Response& r) {
  Cell m = map::make_empty(static_cast<uint32_t>(r.headers.size()));
  // A repeated name collects its values: the first is stored as a string, the second turns the
  // entry into a block of both, and a third is appended to that block where it stands. Two
  // Set-Cookie lines give a block of two strings.
  for (const auto& [name, value] : r.headers) {
    const Cell key = word::make_from_name(name);
    const Cell text = str::make_from_utf8(process::repair_utf8(value));
    const Cell* old = map::select(m, key, false);
    if (!old) {
      map::put(m, key, text, false);
    } else if (old->is(TYPE_BLOCK)) {
      const Cell list = *old;
      block::append_cells(list, &text, 1);
    } else {
      Cell list = block::make(4);
      block::append_cells(list, old, 1);
      block::append_cells(list, &text, 1);
      map::put(m, key, list, false);
    }
  }
  return m;
}

}  // namespace

bool request_url(const Cell& method, const Cell& url, const Cell& headers, const Cell& body, bool binary,
                 bool lines, bool info, Cell& out) {
  std::string verb(symbol::name(method.word_symbol()));
  // ASCII upper-casing, so a method word spelled post compares equal to "POST" below.
  for (char& c : verb) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  // GET and HEAD never send a body, even when one is given.
  const bool bodiless = verb == "GET" || verb == "HEAD";
  std::string payload;
  const bool has_body = !bodiless && !body.is(TYPE_NONE);
  if (has_body) {
    if (body.is(TYPE_BINARY)) {
      const uint32_t n = binary::rs_length(body);
      // An empty binary leaves the payload empty without reading its head.
      if (n) payload.assign(reinterpret_cast<const char*>(binary::rs_head(body)), n);
    } else {
      payload = text_of(body);
    }
  }
  std::vector<std::string> lines_out;
  if (headers.is(TYPE_BLOCK)) {
    bool content_type = false;
    const uint32_t n = block::length(headers);
    // The block is read as name and value pairs. A trailing odd element is ignored, so [Accept "x"
    // Extra] sends one header.
    for (uint32_t i = 0; i + 1 < n; i += 2) {
      const Cell name = block::head_of(headers)[i];
      const Cell value = block::head_of(headers)[i + 1];
      const std::string name_text = one_line(name, name_of(name));
      lines_out.push_back(name_text + ": " + one_line(value, text_of(value)));
      // The line is matched and not the name, so ": " must follow directly and only a name of
      // exactly Content-Type in any case counts.
      content_type = content_type || strncasecmp(lines_out.back().c_str(), "content-type:", 13) == 0;
    }
    // Only the headers given: libcurl would add its own content type to a body.
    if (!content_type) lines_out.push_back("Content-Type:");
  } else {
    // These defaults are sent only when `headers` is not a block, for instance when none was
    // given.
    lines_out = {"Content-Type: application/x-www-form-urlencoded", "Accept-Charset: UTF-8",
                 "User-Agent: Mozilla/5.0 (Windows NT 6.1; Win64; x64)"};
  }
  lines_out.push_back("Expect:");  // no 100-continue round trip before a body
  lines_out.push_back("Accept:");  // libcurl's own default; only the headers above are sent
  const std::string address = text_of(url);

  const CurlApi& api = curl();
  Response response;
  long status = 0;
  CURLcode code;
  {
    // The handle and the list live in this block. Both are freed on the early returns and before
    // the size-limit error below can be raised.
    std::unique_ptr<CURL, CurlFree> handle(api.easy_init());
    if (!handle) return false;
    std::unique_ptr<curl_slist, ListFree> list;
    for (const std::string& l : lines_out) {
      // On failure slist_append returns null and the old list, still owned by `list`, is freed. On
      // success the new head includes the old nodes, so ownership is released rather than freed
      // before the new head is taken.
      curl_slist* next = api.slist_append(list.get(), l.c_str());
      if (!next) return false;
      list.release();
      list.reset(next);
    }
    CURL* c = handle.get();
    api.easy_setopt(c, CURLOPT_URL, address.c_str());
    api.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    api.easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    api.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    api.easy_setopt(c, CURLOPT_MAXREDIRS, 20L);  // a page redirecting to itself ends as a failed request
    // Keeps libcurl from using signals for its time-outs.
    api.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    api.easy_setopt(c, CURLOPT_CONNECTTIMEOUT, timeout_of(60));
    // A transfer averaging under 1 byte a second for the whole low-speed time is aborted, which is
    // how silence of 30 s ends it.
    api.easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    api.easy_setopt(c, CURLOPT_LOW_SPEED_TIME, timeout_of(30));
    api.easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
    api.easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    api.easy_setopt(c, CURLOPT_WRITEDATA, &response);
    api.easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    api.easy_setopt(c, CURLOPT_HEADERDATA, &response);
    if (verb == "HEAD") {
      api.easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else if (verb != "GET") {
      // POST always gets a body, so an empty POST still sends a length of 0. Other methods set one
      // only when given; the explicit size lets a binary body hold NUL bytes. `payload` outlives
      // perform, since libcurl reads it without copying.
      if (has_body || verb == "POST") {
        api.easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload.size()));
        api.easy_setopt(c, CURLOPT_POSTFIELDS, payload.data());
      }
      // Renames the method for PUT, DELETE and the like while keeping the body set up above.
      if (verb != "POST") api.easy_setopt(c, CURLOPT_CUSTOMREQUEST, verb.c_str());
    }
    code = api.easy_perform(c);
    // Read on every outcome but used only when the request succeeded; a request that received no
    // response leaves it 0.
    api.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  }
  // Checked before `code`, because the abort in on_body also leaves `code` not OK and would
  // otherwise come back as a plain false.
  if (response.too_large) fire(Err::script_size_limit, &url);
  if (code != CURLE_OK) return false;
  if (!response.pending.empty()) header_line(response, response.pending);

  const auto* bytes = reinterpret_cast<const uint8_t*>(response.body.data());
  const size_t size = response.body.size();
  // The body is loaded as binary when `binary` is set, else split into lines when `lines` is set,
  // else loaded as text.
  Cell result = binary ? binary::load(bytes, static_cast<uint32_t>(size))
                : lines ? files::split_lines(bytes, size)
                        : files::load_text(bytes, size);
  if (info) {
    Cell block = block::make(3);
    const Cell st = make_integer(static_cast<int32_t>(status));
    const Cell m = headers_map(response);
    block::append_cells(block, &st, 1);
    block::append_cells(block, &m, 1);
    block::append_cells(block, &result, 1);
    result = block;
  }
  out = result;
  return true;
}

}  // namespace zem::http
