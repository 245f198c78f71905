// Standard input read by lines through a buffer, for `ask` outside the console.
//
// Rules for callers:
// - Lines and whole reads of standard input all go through here, so the bytes read ahead past a line
//   are the next ones anybody gets: `take_read_ahead` hands them to a reader of the whole stream.
// - A child process inherits standard input: `give_back_read_ahead` before it starts puts the
//   offset of a seekable input (a file) back at the first byte not yet taken. Bytes read ahead from a
//   pipe cannot go back: they stay here for the next line.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace zem::os {

// One line of standard input without its LF (nor a CR before it), seen where it was read: valid
// until the next read of standard input. False at the end of input with nothing read. The last
// line may end without an LF.
bool read_stdin_line(std::string_view& line);
// True when `fd` reads the same open stream as standard input (/dev/stdin, /proc/self/fd/0 of a
// pipe, a socket or a terminal).
bool reads_stdin(int fd);
// Moves the bytes read ahead from standard input to the end of `out`.
void take_read_ahead(std::vector<uint8_t>& out);
// Seeks standard input back over the bytes read ahead and drops them, where it can seek.
void give_back_read_ahead();

}  // namespace zem::os
