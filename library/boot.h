// The boot library: Zem source embedded at build time, scanned at start-up, rooted, then evaluated
// in a fixed order to build the global environment.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "runtime/cell.h"
#include "services/os/services.h"

namespace zem::boot {

struct LibrarySource {
  std::string_view name;  // the file name
  std::string_view text;
};

// Once a table of embedded sources has run, the pages their bytes span leave memory (they come back
// from the program file if read again).
template <class Source>
void discard_sources(std::span<const Source> sources) {
  if (sources.empty()) return;
  const char* from = sources.front().text.data();
  const char* to = from;
  for (const Source& s : sources) {
    from = std::min(from, s.text.data());
    to = std::max(to, s.text.data() + s.text.size());
  }
  os::discard_read_only(from, to);
}

// Every embedded source, by file name.
std::span<const LibrarySource> embedded_sources();
// File names in load order.
std::span<const std::string_view> load_order();

// Registers the library's routines in the routine registry (once per process).
void register_routines();
// Binds `boot-routine` (the routine constructor that only start-up can use) and a first `make`.
void define_boot_words();

// The hex SHA-256 of the embedded sources: a boot image must carry the digest of the sources the
// executable holds.
std::string_view source_digest();

// A boot image, written at build time by tools/zem-bootgen: the Zembin bytes of the global
// environment the library sources build (see environment_image), the digest of the sources it was
// written from and the CRC-32 of the bytes.
struct Image {
  std::span<const uint8_t> bytes;
  std::string_view source_digest;
  uint32_t crc32 = 0;
};
// An executable that carries a boot image hands it over before start-up.
void install_image(const Image* image);
// The image linked into a program: defined by the file tools/embed_boot_image.py generates, which
// the programs that carry an image link (zem_core does not).
const Image* built_image();

// How start-up builds the global environment: ZEM_BOOT=source or ZEM_BOOT=image; without it, from
// the image when the program carries one. Another value of ZEM_BOOT ends start-up with a message
// and zembin::kBootFaultStatus.
enum class Route : uint8_t { source, image };
Route route();

// Builds the global environment: the words defined in C++ (routines, natives, datatypes), then the
// library: its sources scanned, bound and evaluated in load order (source route) or its environment
// decoded from the boot image (image route); then, on both, process.zem and the C++ steps that
// keep what the runtime reads of `system`. A start-up
// that cannot use its image (missing, stale, damaged) ends with a message on stderr and
// zembin::kBootFaultStatus.
// An error no code catches ends the process with status -2 and its "*** " message on stderr.
// With ZEM_BOOT_TIMES=1 the time of each step goes to stderr.
void build_environment();

// Ends start-up, right before the first user code runs (library/seal.cpp): a call that the
// library, the GUI engine or the console makes by a word reaches, from now on, the function that
// word holds now, whatever user code assigns to it later.
void seal();

// For the boot-image tool: builds the global environment from the sources (process.zem left out)
// and answers it as a boot image: a first root with the object class counter and the global words
// in slot order, then the definition of each global word the library set. The collector is left off.
std::vector<uint8_t> environment_image();

// The `bits` field of system/state/callbacks (bit k - 1: the k-th callback flag is on), from the
// object start-up made, whatever `system` holds now; 0 when it holds no integer.
uint32_t callback_bits();

// The scanned, bound block of a source text, its "Zem [...]" header skipped (for tests).
Cell load_source(std::string_view text);

// Loads and evaluates one start-up source inside the catcher, so a syntax error is caught like any
// other: its exit status, EXIT_NONE when it ran through.
uint32_t run_source(std::string_view text);

// Scans a start-up source ahead of its turn, so that the scanning fills a wait of start-up (the
// console's, while GTK starts on its own thread); run_source and load_source then take the block
// instead of scanning the same text again. A text that fails to scan is left to them to report.
void prescan(std::string_view text);

// run_source for a source start-up cannot go on without: one that fails ends the process with its
// uncaught "*** " message on stderr, then the line `after` (when not empty), and status -2.
void run_or_exit(std::string_view text, std::string_view after = {});

// A table of embedded sources, as tools/embed_library.py writes it, and their file names in load
// order: the library's, the GUI engine's and the console's.
struct SourceSet {
  std::span<const LibrarySource> sources;
  std::span<const std::string_view> order;
};
// Hands each source of the set to `fn` in load order.
template <class Fn>
void for_each_source(const SourceSet& set, Fn&& fn) {
  for (std::string_view name : set.order)
    for (const LibrarySource& s : set.sources)
      if (s.name == name) fn(s);
}
// prescan of each source of the set, in load order.
void prescan(const SourceSet& set);
// The parts that load after the library (the GUI engine, the console): hands each source of the set
// to `run` in load order, then lets the pages of their text go. The library itself scans all its
// sources before it evaluates any (build_environment), so that the global words take their slots in
// the order of the sources, as the boot image records them.
template <class Run>
void load(const SourceSet& set, Run&& run) {
  for_each_source(set, run);
  discard_sources(set.sources);
}

}  // namespace zem::boot
