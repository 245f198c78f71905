// checksum: CRC-32, Adler-32 and the Internet checksum as integers, digests and HMACs as binaries
// (services/checksum.h).
#include <string>
#include <vector>

#include "datatypes/binary.h"
#include "datatypes/integer.h"
#include "datatypes/word.h"
#include "evaluator/natives.h"
#include "datatypes/stack.h"
#include "runtime/error.h"
#include "runtime/unicode.h"
#include "services/checksum.h"
#include "services/os/files.h"

namespace zem {

namespace {

// The bytes of a string! (as UTF-8, in its conversion cache) or a binary! (from its head), read
// where they are: the pointer holds until anything allocates, so a caller takes it last.
struct Bytes {
  const uint8_t* data;
  size_t size;
};

Bytes bytes_of(Cell value) {
  if (value.is(TYPE_STRING)) {
    int32_t length = -1;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(unicode::string_to_utf8(value, &length));
    return {p, static_cast<size_t>(length)};
  }
  uint32_t n = binary::rs_length(value);
  return {n ? binary::rs_head(value) : nullptr, n};
}

}  // namespace

uint32_t native_checksum(int32_t check, const int32_t* r) {
  if (check) natives::check_args(NATIVE_checksum, r);
  const Cell method = *stack::arg(1);
  const uint32_t sym = method.word_symbol();
  const bool with = r[CHECKSUM_WITH] >= 0;
  // A file's digest is read from it in chunks; any other checksum of a file is that of its bytes
  // read whole (so is the digest when the file cannot be read that way: its errors are raised).
  if (stack::arg(0)->is(TYPE_FILE) && !with && checksum::method_valid(sym) &&
      checksum::method_id(sym) >= checksum::kMd5) {
    std::string path;
    const int fd = files::os_path(*stack::arg(0), path) ? files::open_file(path, files::kRead) : -1;
    if (fd >= 0) {
      uint8_t out[checksum::kDigestRoom];
      const int id = checksum::method_id(sym);
      const bool ok = checksum::fd_digest(fd, id, out);
      files::close_file(fd);
      if (ok) {
        stack::set_single_result(binary::load(out, static_cast<uint32_t>(checksum::digest_length(id))));
        return EXIT_NONE;
      }
    }
  }
  if (stack::arg(0)->is(TYPE_FILE)) *stack::arg(0) = files::read_file(*stack::arg(0), -1, -1, true, false);
  const Cell data = *stack::arg(0);
  if (!data.is(TYPE_STRING) && !data.is(TYPE_BINARY)) fire(Err::script_invalid_arg, &data);
  if (!checksum::method_valid(sym)) fire(Err::script_invalid_arg, &method);
  const Cell with_word = word::make_from_c_name("with");
  const bool is_crc = checksum::is_method(sym, "crc32"), is_tcp = checksum::is_method(sym, "tcp"),
             is_adler = checksum::is_method(sym, "adler32"), is_hash = checksum::is_method(sym, "hash");
  if (with && (is_crc || is_tcp || is_adler)) fire(Err::script_invalid_refine_arg, &with_word, &method);
  if (is_crc || is_tcp || is_adler) {
    const Bytes bytes = bytes_of(data);
    int32_t v = is_crc ? static_cast<int32_t>(checksum::crc32(bytes.data, bytes.size))
                : is_tcp ? static_cast<int32_t>(checksum::tcp(bytes.data, bytes.size))
                         : static_cast<int32_t>(checksum::adler32(bytes.data, bytes.size));
    stack::set_single_result(make_integer(v));
    return EXIT_NONE;
  }
  uint8_t out[checksum::kDigestRoom];
  int length;
  if (with) {
    const Cell spec = *stack::arg(static_cast<uint32_t>(r[CHECKSUM_WITH]));
    if (spec.is(TYPE_STRING) || spec.is(TYPE_BINARY)) {
      if (is_hash) fire(Err::script_invalid_refine_arg, &with_word, &spec);
      // The key is copied (it is short) since reading the data may allocate its UTF-8 form.
      const Bytes k = bytes_of(spec);
      const std::vector<uint8_t> key(k.data, k.data + k.size);
      const Bytes bytes = bytes_of(data);
      length = checksum::hmac_checked(bytes.data, bytes.size, key.data(), key.size(), sym, out);
    } else if (spec.is(TYPE_INTEGER)) {
      // The hash-table form has no algorithm yet.
      natives::fire_not_done(NATIVE_checksum);
    } else {
      fire(Err::script_invalid_arg, &spec);
    }
  } else {
    if (is_hash) fire(Err::script_invalid_refine_arg, &with_word, &method);
    const int id = checksum::method_id(sym);
    const Bytes bytes = bytes_of(data);
    checksum::crypto_digest(bytes.data, bytes.size, id, out);
    length = checksum::digest_length(id);
  }
  stack::set_single_result(binary::load(out, static_cast<uint32_t>(length)));
  return EXIT_NONE;
}

}  // namespace zem
