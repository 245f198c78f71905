// Standard input read by lines through a buffer, with the bytes read ahead handed to later readers.
#include "services/os/stdin_lines.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace zem::os {

namespace {

constexpr size_t kChunk = 65536;

// Bytes read from standard input and not yet taken: [taken, size). The buffer is never cleared
// before a read (a vector's resize would): only a partial line moves to its front.
struct Ahead {
  std::unique_ptr<char[]> data;
  size_t capacity = 0, size = 0;
} ahead;
size_t taken = 0;

size_t waiting() { return ahead.size - taken; }

void drop_all() { ahead.size = taken = 0; }

// Reads one chunk more; false at the end of input or on failure.
bool fill() {
  if (taken > 0) {  // what is left is a partial line: it moves to the front
    std::memmove(ahead.data.get(), ahead.data.get() + taken, waiting());
    ahead.size -= taken;
    taken = 0;
  }
  if (ahead.capacity - ahead.size < kChunk) {
    size_t capacity = std::max(2 * ahead.capacity, ahead.size + kChunk);
    auto data = std::make_unique_for_overwrite<char[]>(capacity);
    if (ahead.size) std::memcpy(data.get(), ahead.data.get(), ahead.size);
    ahead.data = std::move(data);
    ahead.capacity = capacity;
  }
  ssize_t n;
  do n = ::read(0, ahead.data.get() + ahead.size, ahead.capacity - ahead.size);
  while (n < 0 && errno == EINTR);
  if (n <= 0) return false;
  ahead.size += static_cast<size_t>(n);
  return true;
}

}  // namespace

bool read_stdin_line(std::string_view& line) {
  size_t from = taken;  // where the search for the LF goes on
  for (;;) {
    const char* data = ahead.data.get();
    const void* lf = from < ahead.size ? std::memchr(data + from, '\n', ahead.size - from) : nullptr;
    if (lf) {
      const size_t end = static_cast<size_t>(static_cast<const char*>(lf) - data);
      line = std::string_view(data + taken, end - taken);
      taken = end + 1;
      break;
    }
    from = waiting();  // an offset from `taken`, which fill moves to 0
    if (!fill()) {
      if (waiting() == 0) return false;
      line = std::string_view(ahead.data.get() + taken, waiting());
      taken = ahead.size;
      break;
    }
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
  out.insert(out.end(), ahead.data.get() + taken, ahead.data.get() + ahead.size);
  drop_all();
}

void give_back_read_ahead() {
  if (waiting() == 0 || ::lseek(0, -static_cast<off_t>(waiting()), SEEK_CUR) < 0) return;
  drop_all();
}

}  // namespace zem::os
