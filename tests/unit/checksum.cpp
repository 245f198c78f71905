// Checksums and digests against outside references: python3 zlib for CRC-32 and Adler-32, a short
// python3 RFC 1071 function, the coreutils sums, python3 hmac and openssl for HMAC.
#include "services/checksum.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "datatypes/symbol.h"
#include "runtime/startup.h"

namespace zem {
namespace {

// Writes data to a new file named from the mkstemp pattern and returns the name; each caller
// removes its files when done.
std::string temp_file(const std::vector<uint8_t>& data) {
  char name[] = "/tmp/zem_checksum_XXXXXX";
  int fd = mkstemp(name);
  FILE* f = fdopen(fd, "wb");
  if (!data.empty()) fwrite(data.data(), 1, data.size(), f);
  fclose(f);
  return name;
}

// Reads a started command's output to its end.
std::string finish(FILE* p) {
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // pclose is reached only after fread has met end of file, and it waits for the command to
  // finish.
  pclose(p);
  return out;
}

// The output of one oracle run, a line per case: each oracle starts once per test, not once per
// case, since python3 alone may take seconds to start on a busy machine.
std::vector<std::string> lines_of(const std::string& out) {
  std::vector<std::string> lines;
  std::string line;
  // Splits on LF. A last line without LF is still kept, while a trailing LF adds no empty line.
  for (char c : out) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

std::vector<std::string> run_lines(const std::string& cmd) { return lines_of(finish(popen(cmd.c_str(), "r"))); }

// A line of the oracle's output, or a mark that it gave too few.
std::string line_at(const std::vector<std::string>& lines, size_t i) {
  return i < lines.size() ? lines[i] : "(no line " + std::to_string(i + 1) + ")";
}

// Writes two lower-case hex digits per byte, the form every oracle prints; b holds the two digits
// and the terminating NUL.
std::string hex(const uint8_t* p, size_t n) {
  std::string s;
  char b[3];
  for (size_t i = 0; i < n; i++) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}

std::vector<uint8_t> random_bytes(size_t n, unsigned seed) {
  // A fixed seed gives the same bytes on every run, and each byte keeps the low eight bits of one
  // generator output.
  std::mt19937 g(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(g());
  return v;
}

TEST(Checksum, KnownValues) {
  const uint8_t* abc = reinterpret_cast<const uint8_t*>("abc");
  EXPECT_EQ(checksum::crc32(abc, 3), 0x352441C2u);
  EXPECT_EQ(checksum::adler32(abc, 3), 0x024D0127u);
  // For empty input, CRC-32 is 0, Adler-32 is its starting value 1 (low sum 1, high sum 0), and
  // the Internet checksum is the complement of a zero sum, 0xFFFF.
  EXPECT_EQ(checksum::crc32(nullptr, 0), 0u);
  EXPECT_EQ(checksum::adler32(nullptr, 0), 1u);
  EXPECT_EQ(checksum::tcp(nullptr, 0), 0xFFFF);
}

TEST(Checksum, Crc32AndAdler32AgainstZlib) {
  struct Case {
    std::vector<uint8_t> data;
    std::string file;
  };
  std::vector<Case> cases;
  // Each size gives two cases in this order: random bytes seeded with n + 1, then n bytes of 0xFF.
  for (size_t n : {0, 1, 3853, 3854, 3855, 5552, 65536, 1000000}) {
    cases.push_back({random_bytes(n, static_cast<unsigned>(n) + 1), ""});
    // All 0xFF bytes push the Adler sums to their largest per chunk.
    cases.push_back({std::vector<uint8_t>(n, 0xFF), ""});
  }
  std::string files;
  // Each case stores its file name and adds it to one argument list, so python3 prints the lines
  // in case order.
  for (auto& c : cases) files += " " + (c.file = temp_file(c.data));
  // The oracle prints zlib's CRC-32 and Adler-32 in decimal, separated by a space, the same form
  // the test builds with std::to_string below.
  auto want = run_lines("python3 -c \"import zlib,sys\nfor f in sys.argv[1:]: b=open(f,'rb').read(); "
                        "print(zlib.crc32(b), zlib.adler32(b))\"" + files);
  for (size_t i = 0; i < cases.size(); i++) {
    const auto& d = cases[i].data;
    std::string got = std::to_string(checksum::crc32(d.data(), d.size())) + " " +
                      std::to_string(checksum::adler32(d.data(), d.size()));
    EXPECT_EQ(got, line_at(want, i)) << "size " << d.size();
    std::remove(cases[i].file.c_str());
  }
}

TEST(Checksum, InternetChecksumAgainstRfc1071) {
  // The reference pads an odd length with a zero byte, sums big-endian 16-bit words, folds the
  // carries back into 16 bits and prints the complement.
  const char* ref =
      "import sys\n"
      "for f in sys.argv[1:]:\n"
      "    b = open(f, 'rb').read()\n"
      "    if len(b) % 2: b += b'\\0'\n"
      "    s = 0\n"
      "    for i in range(0, len(b), 2):\n"
      "        s += (b[i] << 8) | b[i + 1]\n"
      "    while s >> 16:\n"
      "        s = (s & 0xFFFF) + (s >> 16)\n"
      "    print(~s & 0xFFFF)\n";
  // The script goes into its own temporary file, which python3 runs with the data files as
  // arguments and which is removed at the end.
  std::string script = temp_file(std::vector<uint8_t>(ref, ref + std::strlen(ref)));
  std::vector<std::vector<uint8_t>> cases;
  std::vector<std::string> files;
  std::string args;
  // Odd sizes exercise the zero padding of the last byte; the seeds are n * 7.
  for (size_t n : {1, 2, 3, 255, 4097, 100001}) {
    cases.push_back(random_bytes(n, static_cast<unsigned>(n) * 7));
    files.push_back(temp_file(cases.back()));
    args += " " + files.back();
  }
  auto want = run_lines("python3 " + script + args);
  for (size_t i = 0; i < cases.size(); i++) {
    EXPECT_EQ(std::to_string(checksum::tcp(cases[i].data(), cases[i].size())), line_at(want, i))
        << cases[i].size();
    std::remove(files[i].c_str());
  }
  std::remove(script.c_str());
}

TEST(Checksum, DigestsAgainstCoreutils) {
  struct Case {
    int id;
    const char* tool;
  } cases[] = {{checksum::kMd5, "md5sum"},
               {checksum::kSha1, "sha1sum"},
               {checksum::kSha256, "sha256sum"},
               {checksum::kSha384, "sha384sum"},
               {checksum::kSha512, "sha512sum"}};
  std::vector<std::vector<uint8_t>> inputs;
  std::vector<std::string> files;
  std::string args;
  for (size_t n : {0, 3, 1000, 200000}) {
    inputs.push_back(random_bytes(n, 99 + static_cast<unsigned>(n)));
    files.push_back(temp_file(inputs.back()));
    args += " " + files.back();
  }
  for (const auto& c : cases) {
    // One run of the tool sums every file, a line each.
    auto want = run_lines(std::string(c.tool) + args + " | cut -d' ' -f1");
    for (size_t i = 0; i < inputs.size(); i++) {
      uint8_t out[checksum::kDigestRoom];
      // Only the first digest_length(id) bytes of out are turned into hex and compared.
      checksum::crypto_digest(inputs[i].data(), inputs[i].size(), c.id, out);
      EXPECT_EQ(hex(out, static_cast<size_t>(checksum::digest_length(c.id))), line_at(want, i))
          << c.tool << " " << inputs[i].size();
    }
  }
  for (const auto& f : files) std::remove(f.c_str());
}

TEST(Checksum, HmacAgainstPythonAndOpenssl) {
  // names is indexed by method id. Ids 0 and 1, which are tcp and crc32 in the order MethodWords
  // checks, have no HMAC name.
  const char* names[] = {nullptr, nullptr, "md5", "sha1", "sha256", "sha384", "sha512"};
  auto data = random_bytes(777, 5);
  std::string df = temp_file(data);
  struct Case {
    size_t klen;
    int id;
    std::string got;
  };
  std::vector<Case> cases;
  std::vector<std::string> key_files;
  // python3 reads every key once and prints each digest's MAC; one shell runs openssl for each
  // non-empty key (openssl takes the key as hex and does not accept an empty one).
  std::string py = "python3 -c \"import hmac,sys\nd=open(sys.argv[1],'rb').read()\n"
                   "for f in sys.argv[2:]:\n k=open(f,'rb').read()\n"
                   " for n in ['md5','sha1','sha256','sha384','sha512']: print(hmac.new(k, d, n).hexdigest())\" " + df;
  std::string os;
  // The key lengths sit on either side of 64 and 128 bytes, the HMAC block sizes of
  // MD5/SHA-1/SHA-256 and of SHA-384/SHA-512, above which a key is hashed first. The empty key
  // goes to python3 only.
  for (size_t klen : {0, 63, 64, 65, 127, 128, 129}) {
    auto key = random_bytes(klen, 1000 + static_cast<unsigned>(klen));
    key_files.push_back(temp_file(key));
    py += " " + key_files.back();
    for (int id = checksum::kMd5; id <= checksum::kSha512; id++) {
      uint8_t out[checksum::kDigestRoom];
      checksum::hmac(data.data(), data.size(), key.data(), klen, id, out);
      // Cases are pushed key by key and then method by method, the same order in which the python3
      // loops print.
      cases.push_back({klen, id, hex(out, static_cast<size_t>(checksum::digest_length(id)))});
      // Each openssl command is one shell step ending in ';' and takes the key as hex. The
      // commands run in order, so their lines follow case order for the non-empty keys.
      if (klen > 0)
        os += std::string("openssl dgst -r -") + names[id] + " -mac HMAC -macopt hexkey:" + hex(key.data(), klen) +
              " " + df + ";";
    }
  }
  // Both oracles run at once; openssl -r prints "mac *file".
  FILE* python_run = popen(py.c_str(), "r");
  // python3 is started before the openssl commands and read only after them, so both oracles run
  // at the same time.
  auto from_openssl = run_lines(os);
  // Keeps the MAC and drops openssl's trailing " *file".
  for (auto& line : from_openssl) line = line.substr(0, line.find(' '));
  auto from_python = lines_of(finish(python_run));
  // with_key counts only the cases with a non-empty key, the only ones openssl printed a line for.
  size_t with_key = 0;
  for (size_t i = 0; i < cases.size(); i++) {
    const Case& c = cases[i];
    EXPECT_EQ(c.got, line_at(from_python, i)) << names[c.id] << " key " << c.klen;
    if (c.klen > 0) {
      EXPECT_EQ(c.got, line_at(from_openssl, with_key++)) << names[c.id] << " key " << c.klen;
    }
  }
  for (const auto& f : key_files) std::remove(f.c_str());
  std::remove(df.c_str());
}

TEST(Checksum, MethodWords) {
  char arg0[] = "zem";
  char* argv[] = {arg0, nullptr};
  // symbol::intern is used only after runtime_init has started the runtime with a one-argument
  // argv.
  runtime_init(1, argv);
  const char* words[] = {"tcp", "crc32", "md5", "sha1", "sha256", "sha384", "sha512"};
  // The seven words map to ids 0 to 6 in this order.
  for (int i = 0; i < 7; i++) {
    uint32_t sym = symbol::intern(words[i]);
    EXPECT_TRUE(checksum::method_valid(sym));
    EXPECT_EQ(checksum::method_id(sym), i) << words[i];
  }
  // Method words match regardless of case.
  EXPECT_EQ(checksum::method_id(symbol::intern("SHA256")), checksum::kSha256);
  EXPECT_TRUE(checksum::method_valid(symbol::intern("adler32")));
  // adler32 and hash are accepted as methods, although no id is checked for them here.
  EXPECT_TRUE(checksum::method_valid(symbol::intern("hash")));
  EXPECT_FALSE(checksum::method_valid(symbol::intern("sha224")));
  // tcp and crc32 have no digest length; md5 through sha512 give 16, 20, 32, 48 and 64 bytes.
  const int lengths[] = {0, 0, 16, 20, 32, 48, 64};
  for (int id = 0; id < 7; id++) EXPECT_EQ(checksum::digest_length(id), lengths[id]);
}

}  // namespace
}  // namespace zem
