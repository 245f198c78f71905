// The checksum service: CRC-32, Adler-32, the Internet checksum, EVP digests and HMAC. libcrypto is
// loaded on the first digest; without it a digest raises access cannot-open.
#include "services/checksum.h"

#include <openssl/evp.h>

#include <array>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "datatypes/integer.h"
#include "datatypes/symbol.h"
#include "datatypes/word.h"
#include "runtime/error.h"
#include "datatypes/lazy_library.h"

namespace zem::checksum {

namespace {

// Canonical symbols of the method words, in interning order.
enum Word { kWTcp, kWMd5, kWSha1, kWCrc32, kWAdler32, kWSha256, kWSha384, kWSha512, kWHash, kWords };
// Listed in the same order as the Word enum, because word_of answers an enum index and is_method
// and hmac_checked use that index to look up a name here.
constexpr const char* kNames[kWords] = {"tcp", "md5", "sha1", "crc32", "adler32",
                                        "sha256", "sha384", "sha512", "hash"};
// Filled by init() with the canonical id of each name; word_of searches it in order.
uint32_t method_syms[kWords];

// Compares canonical ids, so spellings that fold to the same canonical symbol as a method word
// match it. Answers the Word index, or -1 for symbol 0 or any other word.
int word_of(uint32_t sym) {
  if (sym == 0) return -1;
  uint32_t c = symbol::canonical_id(sym);
  for (int i = 0; i < kWords; i++)
    if (method_syms[i] == c) return i;
  return -1;
}

// Table k gives the CRC of a byte followed by k zero bytes, so eight bytes take eight lookups
// that do not wait on one another (slice-by-8).
using CrcTables = std::array<std::array<uint32_t, 256>, 8>;
// Row 0 is the usual bytewise table for the reflected polynomial 0xEDB88320. Each later row passes
// the previous row's entry through one more zero byte: shift out its low byte and fold that byte
// back in through row 0.
CrcTables make_crc_tables() {
  CrcTables t{};
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i;
    for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[0][i] = c;
  }
  for (int k = 1; k < 8; k++)
    for (uint32_t i = 0; i < 256; i++) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  return t;
}

// Assembles the word byte by byte, so the result is the same on any host byte order and needs no
// aligned pointer.
uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// libcrypto, loaded on the first digest.
struct CryptoApi {
  decltype(&EVP_md5) md5;
  decltype(&EVP_sha1) sha1;
  decltype(&EVP_sha256) sha256;
  decltype(&EVP_sha384) sha384;
  decltype(&EVP_sha512) sha512;
  decltype(&EVP_Digest) digest;
  decltype(&EVP_MD_CTX_new) ctx_new;
  decltype(&EVP_MD_CTX_free) ctx_free;
  decltype(&EVP_DigestInit_ex) init;
  decltype(&EVP_DigestUpdate) update;
  decltype(&EVP_DigestFinal_ex) final;
};
// Bound once by crypto(); the digest functions call through these pointers only after evp_of has
// gone through crypto().
CryptoApi crypto_api;

// Raises access cannot-open when the library cannot be loaded.
const CryptoApi& crypto() {
  // The static `bound` tries the bind only on the first call; later calls reuse its answer and
  // raise again if it failed.
  constexpr const char* kLibrary = "libcrypto.so.3";
  static const bool bound = lazy::bind(
      kLibrary, {{"EVP_md5", &crypto_api.md5}, {"EVP_sha1", &crypto_api.sha1},
                 {"EVP_sha256", &crypto_api.sha256}, {"EVP_sha384", &crypto_api.sha384},
                 {"EVP_sha512", &crypto_api.sha512},
                 {"EVP_Digest", &crypto_api.digest}, {"EVP_MD_CTX_new", &crypto_api.ctx_new},
                 {"EVP_MD_CTX_free", &crypto_api.ctx_free}, {"EVP_DigestInit_ex", &crypto_api.init},
                 {"EVP_DigestUpdate", &crypto_api.update}, {"EVP_DigestFinal_ex", &crypto_api.final}});
  if (!bound) lazy::missing(kLibrary);
  return crypto_api;
}

// Answers null for tcp, crc32 and any other id, and then libcrypto is not loaded at all.
const EVP_MD* evp_of(int id) {
  switch (id) {
    case kMd5: return crypto().md5();
    case kSha1: return crypto().sha1();
    case kSha256: return crypto().sha256();
    case kSha384: return crypto().sha384();
    case kSha512: return crypto().sha512();
    default: return nullptr;
  }
}

}  // namespace

void init() {
  for (int i = 0; i < kWords; i++) method_syms[i] = symbol::canonical_id(symbol::intern_c_name(kNames[i]));
}

// Starts from all ones and inverts at the end. In the 8-byte loop the running CRC is XORed into
// the first four bytes; t[7] takes the byte with seven bytes after it, and t[0] takes the last
// byte. Bytes left over go through row 0 one at a time.
uint32_t crc32(const uint8_t* p, size_t n) {
  static const CrcTables t = make_crc_tables();  // built once, on first use
  uint32_t c = 0xFFFFFFFFu;
  for (; n >= 8; n -= 8, p += 8) {
    const uint32_t lo = c ^ le32(p), hi = le32(p + 4);
    c = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
        t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
  }
  for (; n > 0; n--) c = t[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
  return ~c;
}

// a starts at 1 and b at 0, and the result packs b above a. Empty input gives 1. The modulo runs
// once per chunk instead of once per byte.
uint32_t adler32(const uint8_t* p, size_t n) {
  // 3,854 bytes is the longest chunk whose sums stay within a signed 32-bit integer.
  constexpr size_t kChunk = 3854;
  constexpr uint32_t kMod = 65521;
  uint32_t a = 1, b = 0;
  while (n > 0) {
    size_t k = n < kChunk ? n : kChunk;
    n -= k;
    while (k--) {
      a += *p++;
      b += a;
    }
    a %= kMod;
    b %= kMod;
  }
  return (b << 16) | a;
}

// Sums big-endian 16-bit words, folds carries back into the low 16 bits, then complements.
// Example: bytes 12 34 56 give 0x1234 + 0x5600 = 0x6834, so the answer is 0x97CB. Empty input
// gives 0xFFFF.
uint16_t tcp(const uint8_t* p, size_t n) {
  uint64_t sum = 0;
  size_t i = 0;
  for (; i + 1 < n; i += 2) sum += (static_cast<uint32_t>(p[i]) << 8) | p[i + 1];
  if (i < n) sum += static_cast<uint32_t>(p[i]) << 8;  // an odd last byte is a word's high byte
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum & 0xFFFF);
}

bool method_valid(uint32_t sym) { return word_of(sym) >= 0; }

// The name is compared byte for byte with the lowercase spelling in kNames.
bool is_method(uint32_t sym, const char* name) {
  int w = word_of(sym);
  return w >= 0 && std::strcmp(kNames[w], name) == 0;
}

int method_id(uint32_t sym) {
  switch (word_of(sym)) {
    case kWTcp: return kTcp;
    case kWCrc32: return kCrc32;
    case kWMd5: return kMd5;
    case kWSha1: return kSha1;
    case kWSha256: return kSha256;
    case kWSha384: return kSha384;
    case kWSha512: return kSha512;
    default: return -1;
  }
}

int digest_length(int id) {
  switch (id) {
    case kMd5: return 16;
    case kSha1: return 20;
    case kSha256: return 32;
    case kSha384: return 48;
    case kSha512: return 64;
    default: return 0;
  }
}

// An id that evp_of rejects raises before the library is touched. For a valid id, evp_of has
// already bound crypto_api. Null input is passed as an empty string.
void crypto_digest(const uint8_t* bytes, size_t n, int id, uint8_t* out) {
  const EVP_MD* md = evp_of(id);
  if (!md) {
    Cell num = make_integer(id);
    fire(Err::script_invalid_arg, &num);
  }
  unsigned int len = 0;
  // A library failure is reported, not left as unspecified bytes.
  if (crypto_api.digest(bytes ? bytes : reinterpret_cast<const uint8_t*>(""), n, out, &len, md, nullptr) != 1) {
    Cell num = make_integer(id);
    fire(Err::script_invalid_arg, &num);
  }
}

// Reads 1 MiB at a time and retries a read cut short by a signal. End of file finalizes the
// digest; any other read error answers false. The context is freed on every path that reaches the
// end.
bool fd_digest(int fd, int id, uint8_t* out) {
  const EVP_MD* md = evp_of(id);
  if (!md) {
    Cell num = make_integer(id);
    fire(Err::script_invalid_arg, &num);
  }
  const CryptoApi& api = crypto();
  EVP_MD_CTX* ctx = api.ctx_new();
  bool ok = ctx != nullptr && api.init(ctx, md, nullptr) == 1;
  std::vector<uint8_t> chunk(1 << 20);
  while (ok) {
    const ssize_t n = ::read(fd, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0 && api.final(ctx, out, nullptr) == 1;
      break;
    }
    ok = api.update(ctx, chunk.data(), static_cast<size_t>(n)) == 1;
  }
  if (ctx) api.ctx_free(ctx);
  return ok;
}

// The key goes into k zero-padded to the block size, and k has room for the largest block. A key
// longer than the block is replaced by its digest, and the rest of k stays zero.
void hmac(const uint8_t* data, size_t n, const uint8_t* key, size_t key_len, int id, uint8_t* out) {
  const size_t block = (id == kSha384 || id == kSha512) ? 128 : 64;
  const size_t dlen = static_cast<size_t>(digest_length(id));
  uint8_t k[128] = {};
  if (key_len > block) {
    crypto_digest(key, key_len, id, k);
  } else if (key_len > 0) {
    std::memcpy(k, key, key_len);
  }
  // inner: digest(k ^ 0x36 ... followed by the data); outer: digest(k ^ 0x5C ... followed by inner)
  const CryptoApi& api = crypto();
  EVP_MD_CTX* ctx = api.ctx_new();
  uint8_t pad[128];
  uint8_t inner[kDigestRoom];
  bool ok = ctx != nullptr;
  for (size_t i = 0; i < block; i++) pad[i] = k[i] ^ 0x36;
  // With n == 0 the data update is skipped, so data may be null for an empty message.
  ok = ok && api.init(ctx, evp_of(id), nullptr) == 1 && api.update(ctx, pad, block) == 1 &&
       (n == 0 || api.update(ctx, data, n) == 1) && api.final(ctx, inner, nullptr) == 1;
  for (size_t i = 0; i < block; i++) pad[i] = k[i] ^ 0x5C;
  // The same context is started again for the outer digest. The chain stops at the first failed
  // call, and a failure in the inner pass stops the outer one too.
  ok = ok && api.init(ctx, evp_of(id), nullptr) == 1 && api.update(ctx, pad, block) == 1 &&
       api.update(ctx, inner, dlen) == 1 && api.final(ctx, out, nullptr) == 1;
  api.ctx_free(ctx);
  if (!ok) {
    Cell num = make_integer(id);
    fire(Err::script_invalid_arg, &num);
  }
}

int hmac_checked(const uint8_t* data, size_t n, const uint8_t* key, size_t key_len, uint32_t method_sym,
                 uint8_t* out) {
  int id = method_id(method_sym);
  // method_id gives -1 for adler32, hash and unknown words and 0 or 1 for tcp and crc32, so this
  // single test catches every non-digest method.
  if (id < kMd5) {
    // crc32, tcp, adler32 and hash have no keyed form: an error, not an empty result.
    Cell with = word::make_from_c_name("with");
    // Names the method by its kNames spelling; a symbol that is no method word at all is reported
    // as hash.
    Cell method = word::make_from_c_name(method_sym && word_of(method_sym) >= 0 ? kNames[word_of(method_sym)] : "hash");
    fire(Err::script_invalid_refine_arg, &with, &method);
  }
  hmac(data, n, key, key_len, id, out);
  return digest_length(id);
}

}  // namespace zem::checksum
