// The standard output writer: UTF-8 text to the output handle, with LF line ends.
#include "services/output.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>

#include "runtime/hooks.h"
#include "runtime/platform.h"
#include "runtime/unicode.h"
#include "services/escape.h"

namespace zem::stdio {

// Shared with the rest of the runtime through the header; st below is only a shorter name for it.
OutputState output_state;

namespace {

OutputState& st = output_state;
escape::Terminal screen;  // what the escape interpreter keeps between sequences

// Loops until all n bytes are written or the stream is marked broken. After that every write is
// dropped until init or set_handle clears the mark. On a non-blocking handle it waits in poll for
// room instead of spinning.
void write_fd(const char* p, size_t n) {
  while (n > 0 && !st.broken) {
    ssize_t w = ::write(st.fd, p, n);
    if (w > 0) {
      p += w;
      n -= static_cast<size_t>(w);
    } else if (w < 0 && errno == EINTR) {
      continue;
    } else if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd pfd{st.fd, POLLOUT, 0};
      ::poll(&pfd, 1, -1);
    } else {
      st.broken = true;  // closed pipe, full disk, no handle: the text is dropped
    }
  }
}

// An empty buffer does nothing. Otherwise the bytes are written and, with echo, the same bytes and
// length go to hooks::call_list2 before the buffer is emptied.
void flush(bool echo) {
  if (st.pos == 0) return;
  write_fd(st.buffer, st.pos);
  if (echo) hooks::call_list2(st.buffer, static_cast<int32_t>(st.pos), 0);
  st.pos = 0;
}

void put_code_point(uint32_t cp, bool echo) {
  // Flushes once more than kFlushThreshold bytes are waiting, before the next character is added.
  if (st.pos > kFlushThreshold) flush(echo);
  // A code point no string can hold raises invalid-char; what came before it is printed first.
  if (cp > unicode::kMaxCodePoint) flush(echo);
  st.pos += static_cast<size_t>(
      unicode::encode_utf8_char(cp, reinterpret_cast<uint8_t*>(st.buffer + st.pos)));
}

// Declared ahead because carry_out_escape writes a report through write_units, which itself calls
// carry_out_escape.
void write_units(const void* text, size_t bytes, int unit, bool line_feed, bool echo);

// An ESC "[" sequence carried out on the terminal: the text before it is out first; the sequence's
// own bytes are never printed nor echoed. Answers the bytes consumed (0: ESC is an ordinary
// character).
size_t carry_out_escape(const uint8_t* p, size_t remaining, int unit, bool echo) {
  escape::Parsed parsed = escape::parse(p, remaining, unit);
  if (parsed.consumed == 0) return 0;
  flush(echo);
  if (parsed.op) {
    escape::OpKind kind = parsed.op->kind;
    // Report and position operations first read the terminal's current size into screen.
    if (kind == escape::OpKind::Report || kind == escape::OpKind::Position)
      escape::read_size(st.fd, screen);
    if (kind == escape::OpKind::Report) {
      std::string report = escape::report_text(screen);
      // The report goes through write_units as one-byte text, so it is buffered and echoed like
      // printed text. Other operations write their ANSI bytes straight to the handle, with no
      // echo.
      write_units(report.data(), report.size(), 1, false, echo);
    } else {
      std::string ansi = escape::ansi_text(*parsed.op, screen);
      write_fd(ansi.data(), ansi.size());
    }
  }
  return parsed.consumed;
}

void write_units(const void* text, size_t bytes, int unit, bool line_feed, bool echo) {
  if (unit != 1 && unit != 2 && unit != 4) crash_report(CRASH_NO_CASE_MATCH, 0);
  const auto* p = static_cast<const uint8_t*>(text);
  // Escape sequences are interpreted only on a terminal, and only for 1- and 2-byte units.
  const bool escapes = st.terminal && unit != 4;
  // Trailing bytes that do not fill a whole unit are ignored: 5 bytes of 2-byte units give 2
  // characters.
  size_t n = bytes / static_cast<size_t>(unit);
  // A run of one-byte ASCII that holds no sequence to carry out goes into the buffer as it is
  auto plain = [escapes](uint8_t b) { return b < 0x80 && !(b == 0x1B && escapes); };
  for (size_t i = 0; i < n; ++i, p += unit) {
    // One-byte ASCII runs are copied in bulk. Everything else goes one code point at a time, so a
    // one-byte unit of 0x80 or above is taken as a Latin-1 code point and encoded as UTF-8.
    if (unit == 1 && plain(p[0])) {
      size_t run = 1;
      while (i + run < n && plain(p[run])) run++;
      for (size_t k = 0; k < run;) {
        if (st.pos > kFlushThreshold) flush(echo);
        // take never lets pos pass kFlushThreshold + 1, so a run longer than the buffer is copied
        // in pieces with a flush between them.
        const size_t take = std::min(run - k, kFlushThreshold + 1 - st.pos);
        std::memcpy(st.buffer + st.pos, p + k, take);
        st.pos += take;
        k += take;
      }
      // The loop's own increment then steps past the last byte of the run.
      i += run - 1;
      p += run - 1;
      continue;
    }
    // Units are read little-endian: the bytes 41 00 as a 2-byte unit give U+0041.
    uint32_t cp = p[0];
    if (unit >= 2) cp |= static_cast<uint32_t>(p[1]) << 8;
    if (unit == 4) cp |= static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    if (cp == 0x1B && escapes) {
      size_t used = carry_out_escape(p, (n - i) * static_cast<size_t>(unit), unit, echo);
      if (used > 0) {
        // used includes the ESC, and the loop's increment adds one unit more. For example, with
        // unit 2 and 8 bytes used, skip is 3, and the increment makes it 4 units.
        size_t skip = used / static_cast<size_t>(unit) - 1;
        i += skip;
        p += skip * static_cast<size_t>(unit);
        continue;
      }
    }
    put_code_point(cp, echo);
  }
  if (line_feed) put_code_point('\n', echo);
  // Each call ends with an empty buffer, so no text waits in it between calls.
  flush(echo);
}

// Number text goes out once, echoed once.
void print_number(const char* text, size_t n) {
  // Written without echo and then given to the hook whole, so the number is echoed once and never
  // split at a flush.
  write_units(text, n, 1, false, false);
  hooks::call_list2(text, static_cast<int32_t>(n), 0);
}

void print_hex(uint32_t v, int digits) {
  static const char kDigits[] = "0123456789ABCDEF";
  // Fills the digits from the right, four bits at a time, and drops bits beyond the digit count:
  // 0x1F with 2 digits gives 1F.
  for (int i = digits - 1; i >= 0; --i, v >>= 4) st.numbers[i] = kDigits[v & 0xF];
  print_number(st.numbers, static_cast<size_t>(digits));
}

void print_general(double v, int precision) {
  // General format with the given number of significant digits: 16 for a double and 7 for a float.
  auto r = std::to_chars(st.numbers, st.numbers + sizeof st.numbers, v, std::chars_format::general,
                         precision);
  print_number(st.numbers, static_cast<size_t>(r.ptr - st.numbers));
}

}  // namespace

// SIGPIPE is ignored so that a write to a closed pipe fails with EPIPE, which write_fd turns into
// broken, instead of ending the process.
void init() {
  ::signal(SIGPIPE, SIG_IGN);
  st.fd = platform_state.std_out;
  st.broken = false;
  st.pos = 0;
  st.terminal = ::isatty(st.fd) == 1;
  screen = escape::Terminal{};
  if (st.terminal) escape::read_size(st.fd, screen);
  st.initialized = true;
}

// Clears broken so that a new handle is written again; the escape state in screen is kept.
void set_handle(int fd) {
  st.fd = fd;
  st.broken = false;
  st.terminal = ::isatty(fd) == 1;
}

int handle() { return st.fd; }

void write(const void* text, size_t bytes, int unit, bool line_feed) {
  write_units(text, bytes, unit, line_feed, true);
}

void write_quiet(const void* text, size_t bytes, int unit, bool line_feed) {
  write_units(text, bytes, unit, line_feed, false);
}

void print_latin1(const void* text, size_t bytes) { write(text, bytes, 1, false); }
void print_latin1_line(const void* text, size_t bytes) { write(text, bytes, 1, true); }
void print_ucs2(const void* text, size_t bytes) { write(text, bytes, 2, false); }
void print_ucs2_line(const void* text, size_t bytes) { write(text, bytes, 2, true); }
void write_ucs4(const void* text, size_t bytes) { write(text, bytes, 4, false); }
void print_ucs4_line(const void* text, size_t bytes) { write(text, bytes, 4, true); }

// Writes straight to the handle, past the buffer that write_units always leaves empty, echoes the
// text once and returns its argument.
const char* print_cstr(const char* text) {
  size_t n = std::strlen(text);
  write_fd(text, n);
  hooks::call_list2(text, static_cast<int32_t>(n), 0);
  return text;
}

// Returns v unchanged so that a call can wrap an expression.
int32_t print_int(int32_t v) {
  auto r = std::to_chars(st.numbers, st.numbers + sizeof st.numbers, v);
  print_number(st.numbers, static_cast<size_t>(r.ptr - st.numbers));
  return v;
}

int32_t print_hex_byte(int32_t v) {
  print_hex(static_cast<uint32_t>(v) & 0xFF, 2);
  return v;
}

int32_t print_hex32(int32_t v) {
  print_hex(static_cast<uint32_t>(v), 8);
  return v;
}

double print_float64(double v) {
  print_general(v, 16);
  return v;
}

float print_float32(float v) {
  print_general(static_cast<double>(v), 7);
  return v;
}

bool print_hooked() { return hooks::hook_state.list1.count > 0; }

void print_formed(const Cell* value, const void* text, size_t bytes, int unit, bool line_feed) {
  // With any list-1 hook the value goes to the hooks instead of being written; otherwise the
  // formed text is written without echo.
  if (print_hooked()) {
    hooks::call_list1(value, line_feed ? 1 : 0);
  } else if (bytes || line_feed) {  // an empty prompt writes nothing
    write_quiet(text, bytes, unit, line_feed);
  }
}

}  // namespace zem::stdio
