// External processes: spawning, the poll loop over the pipes, output decoding and reaping.
#include "services/os/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "datatypes/binary.h"
#include "datatypes/string.h"
#include "runtime/error.h"
#include "runtime/memory.h"
#include "runtime/unicode.h"
#include "services/os/files.h"
#include "services/os/stdin_lines.h"

// The parent's environment, passed unchanged to every child that SpawnSetup::start creates.
extern char** environ;

namespace zem::process {

namespace {

// A descriptor closed when its holder goes out of scope (every error path included).
struct Fd {
  // -1 means no descriptor is held; reset and the destructor close only values of 0 or more, and
  // reset leaves -1 so a second reset does nothing.
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  // Copies are deleted so that two holders never close the same descriptor twice.
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// Both ends are opened close-on-exec, so the child keeps only what a dup2 file action moves onto
// 0, 1 or 2, because dup2 clears the flag on the copy. On failure neither holder is touched.
bool make_pipe(Fd& read_end, Fd& write_end) {
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) return false;
  read_end.fd = p[0];
  write_end.fd = p[1];
  return true;
}

// Adds O_NONBLOCK to the existing flags; pump needs it so that one read or write never blocks
// while another pipe waits to be served.
void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Shell-style code: a normal exit gives its status, and a death by signal gives 128 plus the
// signal number, so SIGKILL (9) gives 137. Anything else gives -1.
int exit_code(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Retries waitpid when a signal interrupts it; any other failure gives -1 with no status.
int wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return exit_code(status);
}

// Thread body of reap_later. The pid travels inside the pointer argument itself, so nothing is
// allocated or freed, and the exit code is thrown away.
void* reap(void* arg) {
  const pid_t pid = static_cast<pid_t>(reinterpret_cast<intptr_t>(arg));
  wait_for(pid);
  return nullptr;
}

// A child nobody waits for is waited for by a thread of its own, for its id alone.
void reap_later(pid_t pid) {
  // A detached thread needs no join, and the 64 KiB stack keeps each waiting thread small; it only
  // blocks in waitpid.
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(&attr, 64 * 1024);
  pthread_t thread;
  if (pthread_create(&thread, &attr, reap, reinterpret_cast<void*>(static_cast<intptr_t>(pid))) != 0) {
    // Without a thread the child is reaped when it has ended by the time of the next check.
    waitpid(pid, nullptr, WNOHANG);
  }
  // The attributes can go as soon as pthread_create has returned, whether or not a thread was
  // made.
  pthread_attr_destroy(&attr);
}

// The spawn attributes and file actions of one start; freed on every path.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  // Every start gets an empty signal mask and the default actions for SIGPIPE and SIGXFSZ,
  // whatever this process has set.
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    // Our ignored SIGPIPE and SIGXFSZ and any blocked signals are not the child's business.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // Without these flags posix_spawn ignores the mask and default set just stored.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  // Runs on every return from spawn and start_detached, early ones included.
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  // Starts argv; answers 0 or the error number.
  int start(const std::vector<std::string>& argv, pid_t& pid) {
    os::give_back_read_ahead();  // the child reads standard input from the first byte no line took
    std::vector<char*> args;
    // The pointers borrow the strings' own buffers, which stay valid while argv lives, and that
    // covers the whole posix_spawnp call.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // posix_spawnp searches PATH when args[0] has no slash and reports failure in its return
    // value, not in errno, so the caller can test for ENOENT.
    return posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  }
};

// The command text goes to sh -c as one argument, so the shell does the word splitting, quoting
// and redirection.
const std::vector<std::string> shell_argv(const std::string& command) { return {"/bin/sh", "-c", command}; }

// Writes the input and drains output and error until all three are done.
void pump(Fd& in, const std::string& input, Fd& out, std::string& out_bytes, Fd& err, std::string& err_bytes) {
  // The number of bytes of input the child has already taken.
  size_t written = 0;
  // With no input the write end closes at once, so the child sees end of file instead of waiting
  // forever.
  if (in.fd >= 0 && input.empty()) in.reset();
  for (int fd : {in.fd, out.fd, err.fd})
    if (fd >= 0) set_nonblocking(fd);
  char chunk[65536];
  // The loop runs until every end is closed, by end of file, by a hard error, or because all the
  // input was delivered.
  while (in.fd >= 0 || out.fd >= 0 || err.fd >= 0) {
    pollfd fds[3];
    Fd* owners[3];
    std::string* sinks[3];
    nfds_t n = 0;
    // Each pass rebuilds the poll set from the ends still open, and a null sink marks the input
    // end. For example, once the input is all written only out and err remain, so n is 2.
    if (in.fd >= 0) fds[n] = {in.fd, POLLOUT, 0}, owners[n] = &in, sinks[n++] = nullptr;
    if (out.fd >= 0) fds[n] = {out.fd, POLLIN, 0}, owners[n] = &out, sinks[n++] = &out_bytes;
    if (err.fd >= 0) fds[n] = {err.fd, POLLIN, 0}, owners[n] = &err, sinks[n++] = &err_bytes;
    // There is no timeout, so poll waits until some end is ready. An interrupted poll retries; any
    // other failure ends pumping with what was collected so far.
    if (poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (nfds_t i = 0; i < n; i++) {
      // POLLHUP and POLLERR also show in revents; the read or write that follows then returns 0 or
      // an error, and that closes the end.
      if (!fds[i].revents) continue;
      Fd& fd = *owners[i];
      if (!sinks[i]) {
        // Writes as much of the remaining input as the pipe accepts; a partial write leaves the
        // rest for a later pass.
        const ssize_t k = ::write(fd.fd, input.data() + written, input.size() - written);
        if (k > 0) written += static_cast<size_t>(k);
        // A child that stops reading (EPIPE) simply does not get the rest.
        if ((k < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) fd.reset();
      } else {
        // At most 64 KiB per ready end in each pass, so out and err are served in turn.
        const ssize_t k = ::read(fd.fd, chunk, sizeof chunk);
        if (k > 0) {
          sinks[i]->append(chunk, static_cast<size_t>(k));
        } else if (k == 0 || (errno != EAGAIN && errno != EINTR)) {
          // End of file or a hard error closes this end; EAGAIN and EINTR keep it for the next
          // poll.
          fd.reset();
        }
      }
    }
  }
}

// The stream's value in text: its POSIX path for a file!, else the text from its position.
std::string path_of(const Cell& file) {
  std::string path;
  Cell f = file;
  // Raises access-cannot-open, naming the caller's value, when files::os_path gives no path.
  if (!files::os_path(f, path)) fire(Err::access_cannot_open, &file);
  return path;
}

}  // namespace

// Splits on spaces and tabs outside double quotes. Quotes stay in the word and only one leading
// and one trailing quote are stripped: "a b" c gives a b and c, while x"a b" gives x"a b.
std::vector<std::string> split_command(std::string_view command) {
  std::vector<std::string> args;
  std::string arg;
  bool in_arg = false, quoted = false;
  // Only a word that has taken a character is pushed, so runs of blanks make no empty words.
  auto finish = [&] {
    if (!in_arg) return;
    if (!arg.empty() && arg.front() == '"') arg.erase(0, 1);
    if (!arg.empty() && arg.back() == '"') arg.pop_back();
    args.push_back(arg);
    arg.clear();
    in_arg = false;
  };
  for (char c : command) {
    if (!quoted && (c == ' ' || c == '\t')) {
      finish();
      continue;
    }
    if (c == '"') quoted = !quoted;
    arg += c;
    in_arg = true;
  }
  finish();
  return args;
}

// Copies well-formed UTF-8 and puts U+FFFD for each ill-formed stretch. The lead bytes C0, C1 and
// F5 to FF get no length, so they are always replaced.
std::string repair_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    const uint8_t b = p[i];
    size_t len = 0;
    uint8_t lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
    if (b < 0x80) len = 1;
    else if (b >= 0xC2 && b <= 0xDF) len = 2;
    else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      // After E0 the second byte must be A0 or above, which rules out overlong three-byte forms.
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      // F0 needs 90 or above (no overlong four-byte forms), and F4 allows at most 8F, so nothing
      // above U+10FFFF passes.
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    }
    // good counts the lead byte plus the continuation bytes that fit; it is 0 for a byte that
    // cannot start a sequence.
    size_t good = len ? 1 : 0;
    // The scan also stops at the end of input, so a sequence cut short at the end counts as
    // broken.
    while (good && good < len && i + good < n) {
      const uint8_t c = p[i + good];
      if (good == 1 ? (c < lo || c > hi) : (c < 0x80 || c > 0xBF)) break;
      good++;
    }
    if (len && good == len) {
      out.append(bytes.data() + i, len);
      i += len;
    } else {
      out += "\xEF\xBF\xBD";  // one replacement for the longest broken prefix
      // For example, E2 82 41: E2 and 82 fit (good is 2) but 41 does not, so one U+FFFD replaces
      // E2 82 and scanning resumes at 41.
      i += good ? good : 1;
    }
  }
  return out;
}

// result is the exit code after a wait and the pid of a child left running; it is not set when
// nothing starts. cannot_open is 1 or 2 when the output or error file cannot be opened.
SpawnResult spawn(const std::vector<std::string>& argv, const std::string& command, bool wait, bool shell,
                  const Redirect& in, Redirect& out, Redirect& err) {
  SpawnResult result;
  // With no words and no shell there is nothing to run.
  if (argv.empty() && !shell) return result;
  SpawnSetup setup;
  // The child ends go to the child through dup2 and are closed here after the start; the parent
  // ends stay for pump. Fd closes them all on every return.
  Fd in_child, in_parent, out_child, out_parent, err_child, err_parent;

  if (in.kind == Redirect::kFile) {
    in_child.fd = ::open(in.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in_child.fd < 0) return result;
  } else if (in.kind == Redirect::kData) {
    if (!make_pipe(in_child, in_parent)) return result;
  }
  auto prepare_output = [&](Redirect& r, Fd& child, Fd& parent, int target) {
    if (r.kind == Redirect::kFile) {
      // An output file is created if absent and appended to, never truncated; the umask narrows
      // mode 0666.
      child.fd = ::open(r.path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
      // The lambda returns 1 for a file that cannot be opened, -1 for a pipe failure and 0
      // otherwise.
      return child.fd >= 0 ? 0 : 1;
    }
    if (r.kind == Redirect::kData) return make_pipe(parent, child) ? 0 : -1;
    // Without redirection the child's stream goes to /dev/null, not to this process's own output.
    posix_spawn_file_actions_addopen(&setup.actions, target, "/dev/null", O_WRONLY, 0);
    return 0;
  };
  int fault = prepare_output(out, out_child, out_parent, 1);
  // A failure on the error stream reports 2, so call can tell which value to name.
  if (fault == 0) fault = prepare_output(err, err_child, err_parent, 2) ? 2 : 0;
  if (fault) {
    if (fault > 0) result.cannot_open = fault;
    return result;
  }
  if (in_child.fd >= 0) posix_spawn_file_actions_adddup2(&setup.actions, in_child.fd, 0);
  if (out_child.fd >= 0) posix_spawn_file_actions_adddup2(&setup.actions, out_child.fd, 1);
  if (err_child.fd >= 0) posix_spawn_file_actions_adddup2(&setup.actions, err_child.fd, 2);

  pid_t pid = 0;
  int e = shell ? setup.start(shell_argv(command), pid) : setup.start(argv, pid);
  // A command that is no program on PATH (ENOENT) runs again through sh -c, and result.shell
  // records that the shell was used.
  if (e == ENOENT && !shell) {
    result.shell = true;
    e = setup.start(shell_argv(command), pid);
  } else {
    result.shell = shell;
  }
  // The parent drops its copies of the child ends right after the start; an open write end here
  // would keep pump from ever seeing end of file on out or err.
  in_child.reset();
  out_child.reset();
  err_child.reset();
  if (e != 0) return result;

  const bool redirected = in.kind != Redirect::kNone || out.kind != Redirect::kNone || err.kind != Redirect::kNone;
  // Only a child with no redirection and no wait returns at once, with its pid as the result and a
  // thread to reap it. Any redirection forces a wait so that input can be written and output
  // collected.
  if (!wait && !redirected) {
    reap_later(pid);
    result.result = pid;
    return result;
  }
  pump(in_parent, in.bytes, out_parent, out.bytes, err_parent, err.bytes);
  result.result = wait_for(pid);
  return result;
}

// Output and error go to /dev/null while standard input is inherited; the call returns at once and
// a thread reaps the child.
bool start_detached(const std::vector<std::string>& argv) {
  Redirect none, out, err;
  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // argv is checked first because start reads args[0].
  if (argv.empty() || setup.start(argv, pid) != 0) return false;
  reap_later(pid);
  return true;
}

namespace {

// Input of a child from a string!, binary! or file! value.
void input_from(const Cell& value, Redirect& r) {
  // none leaves the redirect at kNone, so the child inherits standard input.
  if (value.is(TYPE_NONE)) return;
  if (value.is(TYPE_FILE)) {
    r.kind = Redirect::kFile;
    r.path = path_of(value);
  } else if (value.is(TYPE_BINARY)) {
    r.kind = Redirect::kData;
    const uint32_t n = binary::rs_length(value);
    // An empty binary gives an empty data redirect, which pump closes at once.
    if (n) r.bytes.assign(reinterpret_cast<const char*>(binary::rs_head(value)), n);
  } else {
    r.kind = Redirect::kData;
    Cell text = value;
    int32_t length = -1;
    const char* utf8 = unicode::string_to_utf8(text, &length);
    r.bytes.assign(utf8, static_cast<size_t>(length));
  }
}

// Any value other than none or a file collects output in memory, and decode_output appends it to
// the value afterwards.
void output_to(const Cell& value, Redirect& r) {
  if (value.is(TYPE_NONE)) return;
  if (value.is(TYPE_FILE)) {
    r.kind = Redirect::kFile;
    r.path = path_of(value);
  } else {
    r.kind = Redirect::kData;
  }
}

// Appends what a child wrote to the string! or binary! it was collected for.
void decode_output(const Cell& target, const Redirect& r) {
  if (r.kind != Redirect::kData || r.bytes.empty()) return;
  // The size limit is checked before anything is appended, so an oversized output leaves the
  // target unchanged.
  if (r.bytes.size() > static_cast<size_t>(kMaxSeriesBytes)) fire(Err::script_size_limit, &target);
  if (target.is(TYPE_BINARY)) {
    binary::append_bytes(target, reinterpret_cast<const uint8_t*>(r.bytes.data()),
                         static_cast<uint32_t>(r.bytes.size()));
    return;
  }
  // The size is checked again after the repair because each lone bad byte grows to the three bytes
  // of U+FFFD.
  const std::string text = repair_utf8(r.bytes);
  if (text.size() > static_cast<size_t>(kMaxSeriesBytes)) fire(Err::script_size_limit, &target);
  const Cell decoded = files::load_text(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  strings::append_text(target, decoded, -1, 1);
}

}  // namespace

// Returns the spawn result: the exit code, or the pid of a child left running.
int64_t call(const Cell& command, bool wait, bool shell, const Cell& in, const Cell& out, const Cell& err) {
  std::vector<std::string> argv;
  std::string text;
  // For a file, argv holds the raw path for a direct start, and text holds the same path
  // single-quoted for the shell.
  if (command.is(TYPE_FILE)) {
    text = path_of(command);
    argv.push_back(text);
    // The shell gets the path as one word.
    std::string quoted = "'";
    // Each quote becomes '\'', so the path it's becomes 'it'\''s'.
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    text = quoted + "'";
  } else {
    Cell c = command;
    int32_t length = -1;
    const char* utf8 = unicode::string_to_utf8(c, &length);
    text.assign(utf8, static_cast<size_t>(length));
    // A string is split into words for a direct start and also kept whole for sh -c.
    argv = split_command(text);
  }
  Redirect rin, rout, rerr;
  input_from(in, rin);
  output_to(out, rout);
  output_to(err, rerr);
  const SpawnResult r = spawn(argv, text, wait, shell, rin, rout, rerr);
  // The error is raised only after spawn has returned, when all its descriptors are already
  // closed.
  if (r.cannot_open) fire(Err::access_cannot_open, r.cannot_open == 2 ? &err : &out);
  decode_output(out, rout);
  decode_output(err, rerr);
  return r.result;
}

}  // namespace zem::process
