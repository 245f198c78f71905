// Digests over 500 MB made here: SHA-256 against `sha256sum` and `openssl dgst -sha256`, MD5 against
// `openssl dgst -md5` (the peers as processes reading the cached file), and CRC-32 in GB/s. Best of
// three; each digest is checked against its peer's. Then the `checksum` native on a 200 MB file, run
// by zem-run (found beside this program) against `sha256sum`, both as processes, with their peak
// resident memory.
//
// usage: bench_digests
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <tuple>
#include <utility>

#include "bench/peer.h"
#include "services/checksum.h"

using namespace zem;

namespace {

constexpr size_t kSize = 500u << 20;

std::string hex(const uint8_t* bytes, int n) {
  std::string s;
  char two[3];
  for (int i = 0; i < n; i++) {
    std::snprintf(two, sizeof two, "%02x", bytes[i]);
    s += two;
  }
  return s;
}

void digest(const std::vector<uint8_t>& data, const std::string& file, int id, const char* name,
            const std::vector<std::pair<const char*, std::string>>& peers) {
  uint8_t out[checksum::kDigestRoom];
  const double ours = bench::best_of(3, [&] { checksum::crypto_digest(data.data(), data.size(), id, out); });
  const std::string ours_hex = hex(out, checksum::digest_length(id));
  for (const auto& [peer_name, command] : peers) {
    // the peer must print our digest
    bench::must_run(command + " " + file + " | grep -q " + ours_hex);
    const double peer = bench::time_command(3, command + " " + file + " > /dev/null");
    bench::report(name, ours, peer, peer_name, 1.1);
  }
}

// Wall time and peak resident memory (MiB) of one run of a command; its standard output goes to `out`.
// The peak comes from /usr/bin/time: a child of this process would inherit its 500 MB as its peak.
std::pair<double, double> run_measured(const std::string& command, const std::string& out) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const std::string line = "exec /usr/bin/time -f %M -o " + out + ".rss " + command + " > " + out;
    execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::vector<uint8_t> rss = bench::read_file(out + ".rss");
  return {seconds, std::atof(std::string(rss.begin(), rss.end()).c_str()) / 1024.0};
}

// `checksum file 'sha256` through zem-run against sha256sum on a 200 MB file.
void native_on_file(const std::string& dir, const std::vector<uint8_t>& data) {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return;
  std::string zem_run(self, static_cast<size_t>(n));
  zem_run = zem_run.substr(0, zem_run.rfind('/') + 1) + "zem-run";
  const std::string file = dir + "/200mb.bin", script = dir + "/digest.zem", out = dir + "/out.txt";
  bench::write_file(file, std::vector<uint8_t>(data.begin(), data.begin() + (200u << 20)));
  const std::string code = "Zem []\nprint lowercase enbase/base checksum %" + file + " 'sha256 16\n";
  bench::write_file(script, std::vector<uint8_t>(code.begin(), code.end()));

  double ours = 1e30, peer = 1e30, ours_peak = 0, peer_peak = 0;
  for (int i = 0; i < 3; i++) {
    auto [t, peak] = run_measured(zem_run + " " + script, out);
    ours = std::min(ours, t);
    ours_peak = std::max(ours_peak, peak);
    std::tie(t, peak) = run_measured("sha256sum " + file, out + ".peer");
    peer = std::min(peer, t);
    peer_peak = std::max(peer_peak, peak);
  }
  bench::must_run("cut -c1-64 " + out + ".peer | cmp -s - " + out);  // the same digest
  bench::report("checksum", ours, peer, "sha256sum (200 MB file)", 1.1);
  std::printf("checksum peak memory: zem-run %.0f MiB, sha256sum %.0f MiB, file %.0f MiB\n", ours_peak,
              peer_peak, 200.0);
}

}  // namespace

int main() {
  const std::string dir = bench::scratch_dir();
  const std::string file = dir + "/data.bin";
  std::vector<uint8_t> data(kSize);
  bench::Rng rng;
  for (size_t i = 0; i < kSize; i += 8) {
    const uint64_t r = rng.next();
    std::memcpy(&data[i], &r, 8);
  }
  bench::write_file(file, data);
  std::printf("%zu bytes in %s\n", data.size(), file.c_str());

  digest(data, file, checksum::kSha256, "sha256",
         {{"sha256sum", "sha256sum"}, {"openssl dgst -sha256", "openssl dgst -sha256"}});
  digest(data, file, checksum::kMd5, "md5", {{"openssl dgst -md5", "openssl dgst -md5"}, {"md5sum", "md5sum"}});

  volatile uint32_t sink = 0;
  const double crc = bench::best_of(3, [&] { sink = checksum::crc32(data.data(), data.size()); });
  std::printf("crc32    %8.1f ms  %.2f GB/s (goal >= 1 GB/s) %s\n", crc * 1e3, double(kSize) / 1e9 / crc,
              double(kSize) / 1e9 / crc >= 1.0 ? "met" : "MISSED");
  // python3's zlib.crc32 for reference, and as the check of the value
  const double peer_crc = bench::python_best_of(3, file, "zlib.crc32(d)", "r == " + std::to_string(sink));
  std::printf("crc32    python3 zlib.crc32 %.1f ms  %.2f GB/s\n", peer_crc * 1e3, double(kSize) / 1e9 / peer_crc);

  native_on_file(dir, data);

  bench::must_run("rm -r " + dir);
  return 0;
}
