// Standard input read by lines through a buffer, with the bytes read ahead handed to later readers.
#include "services/os/stdin_lines.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zem::os {

namespace {

constexpr size_t kChunk = 65536;

// Bytes read from standard input and not yet taken: [taken, size()).
std::vector<char> ahead;
size_t taken = 0;

size_t waiting() { return ahead.size() - taken; }

void drop_taken() {
  ahead.erase(ahead.begin(), ahead.begin() + static_cast<std::ptrdiff_t>(taken));
  taken = 0;
}

// Reads one chunk more; false at the end of input or on failure.
bool fill() {
  if (taken > 0 && taken == ahead.size()) {
    ahead.clear();
    taken = 0;
  } else if (taken >= kChunk) {
    drop_taken();
  }
  const size_t at = ahead.size();
  ahead.resize(at + kChunk);
  ssize_t n;
  do n = ::read(0, ahead.data() + at, kChunk);
  while (n < 0 && errno == EINTR);
  ahead.resize(at + static_cast<size_t>(n > 0 ? n : 0));
  return n > 0;
}

}  // namespace

bool read_stdin_line(std::string_view& line) {
  size_t from = taken;  // where the search for the LF goes on
  for (;;) {
    const void* lf = from < ahead.size() ? std::memchr(ahead.data() + from, '\n', ahead.size() - from) : nullptr;
    if (lf) {
      const size_t end = static_cast<size_t>(static_cast<const char*>(lf) - ahead.data());
      line = std::string_view(ahead.data() + taken, end - taken);
      taken = end + 1;
      break;
    }
    from = ahead.size() - taken;  // an offset from `taken`, which fill may move
    if (!fill()) {
      if (waiting() == 0) return false;
      line = std::string_view(ahead.data() + taken, waiting());
      taken = ahead.size();
      break;
    }
    from += taken;
  }
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return true;
}

bool reads_stdin(int fd) {
  struct stat a, b;
  if (::fstat(fd, &a) != 0 || ::fstat(0, &b) != 0) return false;
  // A file opened again has an offset of its own, which no read ahead moved.
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && !S_ISREG(a.st_mode);
}

void take_read_ahead(std::vector<uint8_t>& out) {
  out.insert(out.end(), ahead.begin() + static_cast<std::ptrdiff_t>(taken), ahead.end());
  ahead.clear();
  taken = 0;
}

void give_back_read_ahead() {
  if (waiting() == 0 || ::lseek(0, -static_cast<off_t>(waiting()), SEEK_CUR) < 0) return;
  ahead.clear();
  taken = 0;
}

}  // namespace zem::os
