// The memory manager: nodes, series frames, big and heap series, growth and release.
#include "runtime/memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "runtime/c_heap.h"
#include "runtime/collector.h"
#include "runtime/error.h"
#include "runtime/node_frees.h"
#include "runtime/series_run.h"
#include "services/os/services.h"

#if defined(ZEM_SANITIZE)
#include <sanitizer/asan_interface.h>
#define ZEM_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define ZEM_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define ZEM_POISON(p, n) ((void)(p), (void)(n))
#define ZEM_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace zem {

MemoryState memory_state;
uint32_t series_clock = 0;
uint64_t node_frees = 0;

namespace {

MemoryState& M = memory_state;
// Outside MemoryState: the registration outlives a release and a new init. A slot nobody took
// points at `unwatched`, so that a move stores into every slot with no test.
uint32_t unwatched = 0;
std::array<uint32_t*, 3> move_watch{&unwatched, &unwatched, &unwatched};
uint32_t* free_watch = nullptr;

inline void note_move() {
  for (uint32_t* w : move_watch) *w = 0;
}
inline void note_free() {
  ++node_frees;
  if (free_watch) *free_watch = 0;
}

// The bytes held by buffers as each of the last collections began (MemoryState::live_peak is the
// most of them): what a program uses over a few cycles, which the spares kept resident may reach.
std::array<uint64_t, 8> use_window{};
uint32_t collections_seen = 0;

// The short road's stand-ins: no room, so that the road tests room alone.
SeriesFrame no_series_room{nullptr, nullptr, nullptr};
NodeFrame no_node_room{0, 0, kNodeFrameCapacity};

constexpr size_t kPageSize = 4096;
constexpr size_t kHugePageAdvice = 4u << 20;
constexpr size_t kHugePage = 2u << 20;
// Freed big blocks stay mapped up to this much (or the live bytes, when more), so a program that
// builds and drops big series does not fault in and zero fresh pages for each one.
constexpr uint64_t kSpareLimit = 64u << 20;
// Stress mode keeps the memory it left inaccessible up to this much address space.
constexpr uint64_t kQuarantineLimit = 1ull << 30;

inline uint64_t round16(uint64_t n) { return (n + 15) & ~uint64_t{15}; }
inline size_t round_page(size_t n) { return (n + kPageSize - 1) & ~(kPageSize - 1); }

// The mapping of a big buffer of `need` bytes: below kHugePageAdvice, one or two whole huge pages
// when they waste at most a third of it, else whole pages. A result made anew in a loop (a block
// of 100,000 values is 1.6 MB) then costs the kernel one fault instead of one per 4 KB while it
// fills, and in a virtual machine each of those faults takes tens of microseconds.
inline size_t big_block_size(uint64_t need) {
  const size_t huge = (need + kHugePage - 1) & ~(kHugePage - 1);
  return need < kHugePageAdvice && (huge - need) * 3 <= need ? huge : round_page(need);
}

inline SeriesBuffer* free_link(uint32_t next) {
  return reinterpret_cast<SeriesBuffer*>((uintptr_t{next} << 1) | 1);
}
inline bool is_free_link(const SeriesBuffer* slot) { return (reinterpret_cast<uintptr_t>(slot) & 1) != 0; }
inline uint32_t free_link_next(const SeriesBuffer* slot) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(slot) >> 1);
}

// ---- Mappings ----------------------------------------------------------------------------------
//
// The sanitizer's shadow belongs to addresses, not to pages, and this toolchain's runtime clears it
// neither when a range is unmapped nor when one is mapped; a move of pages (mremap) carries none of
// it. A range given back poisoned would make a false fault in whoever maps those addresses next (a
// library's thread, or the next move of a growing buffer), and a range that arrives with an earlier
// mapping's poison would fault here. So every mapping change of this file goes through these three,
// which unpoison a range before it is given back or left and as it arrives (a reservation that pages
// move onto arrives with them). The node table is the one exception: nothing poisons it, and
// clearing the shadow of its gigabyte would take seconds.

uint8_t* map_pages(size_t size) {
  void* p = os::virtual_alloc(size, false);
  if (!p) fire(Err::internal_no_memory);
  ZEM_UNPOISON(p, size);
  return static_cast<uint8_t*>(p);
}

bool unmap_pages(void* block, size_t size) {
  ZEM_UNPOISON(block, size);
  return os::virtual_free(block, size);
}

// mremap; MAP_FAILED when the kernel refuses (the old range is then unpoisoned, and still ours).
void* move_pages(void* block, size_t size, size_t new_size, int flags, void* to = nullptr) {
  // Before the move: once it is done, another thread may map the range at any time.
  ZEM_UNPOISON(block, size);
  void* p = mremap(block, size, new_size, flags, to);
  if (p != MAP_FAILED) ZEM_UNPOISON(p, new_size);
  return p;
}

uint8_t* os_alloc(size_t size) {
  // Stress mode's moved pages first: the latest left block of this size.
  for (size_t i = M.moved_pages.size(); i-- > 0;) {
    if (M.moved_pages[i].block_size != size) continue;
    uint8_t* block = M.moved_pages[i].block;
    M.moved_pages.erase(M.moved_pages.begin() + static_cast<ptrdiff_t>(i));
    M.moved_bytes -= size;
    M.os_bytes += size;
    return block;
  }
  uint8_t* p = map_pages(size);
  M.os_bytes += size;
  return p;
}

// A new big block; one of whole huge pages starts on a huge-page boundary, so the kernel can
// back all of it with them. Big tables and blocks are also read at random places (hash buckets,
// the cells they name): huge pages spare a TLB miss per read.
uint8_t* os_alloc_big(size_t size) {
  if (size % kHugePage != 0 || gc::collector_state.stress != 0) {
    uint8_t* block = os_alloc(size);
    if (size >= kHugePageAdvice) madvise(block, size, MADV_HUGEPAGE);
    return block;
  }
  uint8_t* raw = map_pages(size + kHugePage);
  auto* block = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(raw) + kHugePage - 1) & ~uintptr_t{kHugePage - 1});
  if (block != raw) unmap_pages(raw, static_cast<size_t>(block - raw));
  unmap_pages(block + size, static_cast<size_t>(raw + kHugePage - block));
  M.os_bytes += size;
  madvise(block, size, MADV_HUGEPAGE);
  return block;
}

void os_free(uint8_t* block, size_t size) {
  M.os_bytes -= size;
  if (!unmap_pages(block, size)) fire(Err::internal_wrong_mem);
}

// Stress mode: memory that live buffers left stays mapped but inaccessible (and costs no physical
// memory), so a stale pointer into it faults instead of reading plausible data. Its pages move to a
// new address, where the next collection's block of that size takes them: moving every buffer at
// every safe point then costs a copy, not a fault and a cleared page for each 4 KB.
// The left range is never unmapped on the way: other threads (GLib's, fontconfig's) map memory at
// any time, and a range that were free for an instant could become theirs, to be taken back here.
void quarantine(uint8_t* block, size_t size) {
  M.os_bytes -= size;
  // Some kernels take MREMAP_DONTUNMAP only with a destination: a reservation of ours, which the
  // move replaces.
  void* to = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (to != MAP_FAILED &&
      move_pages(block, size, size, MREMAP_MAYMOVE | MREMAP_FIXED | MREMAP_DONTUNMAP, to) != MAP_FAILED) {
    M.moved_pages.push_back({static_cast<uint8_t*>(to), size});
    M.moved_bytes += size;
    // The next collection takes back about what this one leaves: keep that much, the latest first.
    while (M.moved_bytes > std::max(kSpareLimit, M.collect_threshold) && M.moved_pages.size() > 1) {
      unmap_pages(M.moved_pages.front().block, M.moved_pages.front().block_size);
      M.moved_bytes -= M.moved_pages.front().block_size;
      M.moved_pages.erase(M.moved_pages.begin());
    }
  } else {
    if (to != MAP_FAILED) unmap_pages(to, size);
    ZEM_UNPOISON(block, size);
    madvise(block, size, MADV_DONTNEED);
  }
  mprotect(block, size, PROT_NONE);
  M.quarantine.push_back({block, size});
  M.quarantine_bytes += size;
  size_t drop = 0;
  while (M.quarantine_bytes > kQuarantineLimit && drop < M.quarantine.size()) {
    unmap_pages(M.quarantine[drop].block, M.quarantine[drop].block_size);
    M.quarantine_bytes -= M.quarantine[drop].block_size;
    ++drop;
  }
  M.quarantine.erase(M.quarantine.begin(), M.quarantine.begin() + static_cast<ptrdiff_t>(drop));
}

void note_carved(uint64_t bytes) {
  M.bytes_since_collect += bytes;
  if (M.bytes_since_collect >= M.collect_threshold) gc::request();
}

// ---- Node frames -------------------------------------------------------------------------------

// Clears the slots [from, to): whole pages go back to the system, the slots of a page shared with
// live ones are zeroed.
void clear_slots(uint32_t from, uint32_t to) {
  if (from >= to) return;
  const uintptr_t a = reinterpret_cast<uintptr_t>(&M.nodes[from]);
  const uintptr_t b = reinterpret_cast<uintptr_t>(&M.nodes[to]);
  const uintptr_t pa = (a + kPageSize - 1) & ~(kPageSize - 1);
  const uintptr_t pb = b & ~(kPageSize - 1);
  if (pb <= pa) {
    std::memset(reinterpret_cast<void*>(a), 0, b - a);
    return;
  }
  std::memset(reinterpret_cast<void*>(a), 0, pa - a);
  madvise(reinterpret_cast<void*>(pa), pb - pa, MADV_DONTNEED);
  std::memset(reinterpret_cast<void*>(pb), 0, b - pb);
}

// A frame's slots are zero when it is made (mapped fresh or cleared when returned): none is linked.
void open_node_frame(uint32_t k) {
  NodeFrame& f = M.node_frames[k];
  f = NodeFrame{};
  f.present = true;
  f.stamp = gc::collector_state.series_cycles;
  f.fresh = k * kNodeFrameCapacity;
  if (k == 0) {  // node 0 is never handed out
    f.fresh = 1;
    f.used = 1;
  }
}

uint32_t new_node_frame() {
  uint32_t k = 0;
  while (k < M.node_frames.size() && M.node_frames[k].present) ++k;
  if (k == M.node_frames.size()) {
    if ((k + 1) * uint64_t{kNodeFrameCapacity} > kMaxNodes) fire(Err::internal_no_memory);
    M.node_frames.emplace_back();
  }
  open_node_frame(k);
  alloc::point_short_road();
  return k;
}

void release_node_frame(uint32_t k) {
  // The index range stays reserved for a later frame.
  clear_slots(k * kNodeFrameCapacity, (k + 1) * kNodeFrameCapacity);
  M.node_frames[k] = NodeFrame{};
}

// Links the frame's free nodes in index order, so that new nodes fill the lowest free slots and
// the live ones gather low; a free run at the top is unlinked, and its pages given back unless
// `resident` (the nodes made before the next collection will touch them again). Slots at and above
// `fresh` are read by nothing but node_live, to which a free link left there reads as free.
void relink_node_frame(uint32_t k, bool resident) {
  NodeFrame& f = M.node_frames[k];
  const uint32_t first = k * kNodeFrameCapacity;
  uint32_t top = f.fresh;
  while (top > first && is_free_link(M.nodes[top - 1])) --top;
  if (!resident) clear_slots(top, f.fresh);
  f.fresh = top;
  f.free_head = 0;
  for (uint32_t i = top; i-- > first;) {
    if (!is_free_link(M.nodes[i])) continue;
    M.nodes[i] = free_link(f.free_head);
    f.free_head = i;
  }
}

// ---- Series frames -----------------------------------------------------------------------------

// Fresh pages of `bytes` are about to be taken: resident spares (the oldest first) give their pages
// back as far as they and the fresh pages would pass what recent cycles used, so that spares no
// need took do not add to the memory a program holds while it grows.
void give_back_spares(size_t bytes) {
  uint64_t resident = 0;
  for (const BigSeries& s : M.spare)
    if (s.resident) resident += s.block_size;
  const uint64_t keep = std::max<uint64_t>(kMinCollectThreshold, M.live_peak);
  for (BigSeries& s : M.spare) {
    if (resident + bytes <= keep) break;
    if (!s.resident) continue;
    madvise(s.block, s.block_size, MADV_DONTNEED);
    s.resident = false;
    resident -= s.block_size;
  }
}

uint32_t new_series_frame(uint32_t size) {
  give_back_spares(size);
  uint8_t* base = os_alloc_big(size);
  ZEM_POISON(base, size);
  SeriesFrame frame{base, base, base + size};
  auto& frames = M.series_frames;
  auto at = std::lower_bound(frames.begin(), frames.end(), base,
                             [](const SeriesFrame& f, uint8_t* b) { return f.base < b; });
  uint32_t index = static_cast<uint32_t>(at - frames.begin());
  frames.insert(at, frame);
  if (frames.size() > 1 && M.current_series_frame >= index) ++M.current_series_frame;
  alloc::point_short_road();
  return index;
}

// Room for `need` bytes in a series frame: the current frame, else the first frame in address
// order with room, else a new frame.
uint8_t* carve(uint32_t need) {
  auto& frames = M.series_frames;
  M.frame_bytes_carved += need;
  if (M.current_series_frame < frames.size()) {
    SeriesFrame& f = frames[M.current_series_frame];
    if (static_cast<size_t>(f.end - f.heap) >= need) {
      uint8_t* p = f.heap;
      f.heap += need;
      return p;
    }
  }
  uint32_t index = 0;
  while (index < frames.size() && static_cast<size_t>(frames[index].end - frames[index].heap) < need) ++index;
  if (index == frames.size()) {
    uint32_t size = M.next_frame_size;
    if (M.next_frame_size < kMaxFrameSize) M.next_frame_size *= 2;
    index = new_series_frame(size);
  }
  M.current_series_frame = index;
  alloc::point_short_road();
  SeriesFrame& f = frames[index];
  uint8_t* p = f.heap;
  f.heap += need;
  return p;
}

// A buffer grown to twice its capacity has a block a little over twice the size of the block of
// the need before: such a spare is taken again by that need, as one of a copy's growth steps.
constexpr size_t kDoublingSlack = 64u << 10;

// The smallest spare block that holds `size` bytes and wastes no more than it holds, or null; one
// whose pages are still resident first, since its pages need no clearing by the kernel (only such
// a one when `resident_only`).
uint8_t* take_spare(size_t size, bool resident_only = false) {
  auto& S = M.spare;
  size_t best = S.size();
  const auto better = [&](const BigSeries& s) {
    if (best == S.size()) return true;
    if (s.resident != S[best].resident) return s.resident;
    return s.block_size < S[best].block_size;
  };
  for (size_t i = 0; i < S.size(); ++i)
    if (S[i].block_size >= size && S[i].block_size <= 2 * size + kDoublingSlack &&
        (S[i].resident || !resident_only) && better(S[i]))
      best = i;
  if (best == S.size()) return nullptr;
  BigSeries big = S[best];
  S.erase(S.begin() + static_cast<ptrdiff_t>(best));
  M.spare_bytes -= big.block_size;
  M.big.push_back(big);
  return big.block;
}

// True when take_spare would find a resident spare for `size` bytes.
bool resident_spare_holds(size_t size) {
  for (const BigSeries& s : M.spare)
    if (s.resident && s.block_size >= size && s.block_size <= 2 * size + kDoublingSlack) return true;
  return false;
}

// A big block no buffer uses any more: a spare, its pages kept (stress mode: inaccessible).
void free_big_block(BigSeries big) {
  if (gc::collector_state.stress != 0) {
    quarantine(big.block, big.block_size);
    return;
  }
  ZEM_POISON(big.block, big.block_size);
  big.resident = true;
  M.spare.push_back(big);
  M.spare_bytes += big.block_size;
}

SeriesBuffer* place_buffer(uint8_t* at, uint32_t size, uint32_t unit, int64_t head_offset, uint32_t extra) {
  ZEM_UNPOISON(at, size + kBufferOverhead);
  auto* b = reinterpret_cast<SeriesBuffer*>(at);
  uint32_t flags = (unit & kSeriesUnitMask) | kSeriesLive | kSeriesMade | extra;
  // Made during a collection (by a release callback): it must outlive the collection's sweep.
  if (gc::collector_state.collecting) flags |= kSeriesMark;
  uint32_t offset;
  if (head_offset < 0) {
    offset = size >> 1;
    flags |= kSeriesHeadMid;
  } else {
    offset = static_cast<uint32_t>(std::min<int64_t>(head_offset, size));
  }
  b->flags = flags;
  b->node = 0;
  b->capacity = size;
  b->head = offset;
  b->tail = offset;
  b->stamp = ++series_clock;
  return b;
}

uint32_t checked_size(int64_t bytes) {
  if (bytes < 0 || bytes > kMaxSeriesBytes) fire(Err::internal_no_memory);
  return static_cast<uint32_t>(round16(static_cast<uint64_t>(bytes)));
}

int64_t checked_product(int64_t count, uint32_t unit) {
  // Lengths are taken by a shift of the unit's bits: a unit is a power of two up to 16 (bit
  // arithmetic: has_single_bit is a library call without the popcount instruction)
  if (unit - 1 >= kSeriesUnitMask || (unit & (unit - 1)) != 0) [[unlikely]]
    fire(Err::internal_not_done);
  // A product, not a division by the unit: every allocation passes here
  if (count < 0 || count > kMaxSeriesBytes || uint64_t(count) * unit > uint64_t{kMaxSeriesBytes})
    fire(Err::internal_no_memory);
  return count * unit;
}

// The new buffer of expand; *old_out gets the buffer it replaced.
SeriesBuffer* replace_buffer(NodeId node, int64_t new_capacity, SeriesBuffer** old_out,
                             uint32_t big_need = kDefaultFrameSize) {
  SeriesBuffer* old = M.nodes[node];
  // Doubling an empty buffer gives one 16-byte step rather than a failing zero.
  int64_t capacity = new_capacity != 0 ? new_capacity : std::max<int64_t>(int64_t{old->capacity} * 2, 16);
  if (capacity < 1) fire(Err::internal_no_memory);
  SeriesBuffer* b = alloc::alloc_buffer_at(capacity, old->unit(), 0, big_need);
  uint32_t used = std::min(old->used(), b->capacity);
  b->flags = (old->flags & ~kSeriesPlacementBits) | (b->flags & kSeriesBig);
  b->node = node;
  b->tail = used;
  M.nodes[node] = b;
  note_move();
  old->node = 0;
  old->flags &= ~kSeriesLive;
  if (old->is_heap()) {
    // Freed at the next collection, so the caller can still read it until then.
    M.heap.erase(std::find(M.heap.begin(), M.heap.end(), old));
    M.heap_retired.push_back(old);
  }
  *old_out = old;
  return b;
}

// Copies the data of `from` from its head, as much as fits, to the head of `to`; answers the bytes.
uint32_t copy_from_head(const SeriesBuffer* from, SeriesBuffer* to) {
  uint32_t n = std::min(from->capacity - from->head, to->capacity - to->head);
  std::memcpy(to->edit_head(), from->head_ptr(), n);
  return n;
}

NodeId link_new(SeriesBuffer* b) {
  NodeId node = alloc::take_node();
  M.nodes[node] = b;
  b->node = node;
  return node;
}

}  // namespace

bool node_live(NodeId node) {
  if (node == 0 || !M.initialised) return false;
  uint32_t k = node / kNodeFrameCapacity;
  if (k >= M.node_frames.size() || !M.node_frames[k].present) return false;
  SeriesBuffer* slot = M.nodes[node];
  return slot != nullptr && !is_free_link(slot);
}

void watch_moves(uint32_t* word) {
  for (uint32_t*& w : move_watch) {
    if (w == word) break;
    if (w == &unwatched) {
      w = word;
      break;
    }
  }
  note_move();
}

void watch_frees(uint32_t* word) {
  free_watch = word;
  note_free();
}

namespace alloc {

SeriesFrame* road_frame = &no_series_room;
NodeFrame* road_nodes = &no_node_room;

void point_short_road() {
  const bool open = !gc::collector_state.collecting;
  road_frame = open && M.current_series_frame < M.series_frames.size() ? &M.series_frames[M.current_series_frame]
                                                                        : &no_series_room;
  road_nodes = open && M.current_node_frame < M.node_frames.size() && M.node_frames[M.current_node_frame].present
                   ? &M.node_frames[M.current_node_frame]
                   : &no_node_room;
}

void init() {
  if (M.initialised) release_all();
  void* table = mmap(nullptr, size_t{kMaxNodes} * sizeof(SeriesBuffer*), PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (table == MAP_FAILED) fire(Err::internal_no_memory);
  M.nodes = static_cast<SeriesBuffer**>(table);
  M.next_frame_size = kMaxFrameSize;
  M.collect_threshold = kMinCollectThreshold;
  M.node_threshold = kMinNodeThreshold;
  M.initialised = true;
  new_node_frame();
}

void release_all() {
  if (!M.initialised) return;
  for (const SeriesFrame& f : M.series_frames) os_free(f.base, f.size());
  for (const BigSeries& b : M.big) os_free(b.block, b.block_size);
  for (const BigSeries& b : M.spare) os_free(b.block, b.block_size);
  for (const BigSeries& q : M.quarantine) unmap_pages(q.block, q.block_size);
  for (const BigSeries& q : M.moved_pages) unmap_pages(q.block, q.block_size);
  for (SeriesBuffer* b : M.heap) cheap::free(b);
  for (SeriesBuffer* b : M.heap_retired) cheap::free(b);
  munmap(M.nodes, size_t{kMaxNodes} * sizeof(SeriesBuffer*));
  M = MemoryState{};
  alloc::point_short_road();
  use_window.fill(0);
  note_move();
  note_free();
}

NodeId take_node() {
  auto& frames = M.node_frames;
  uint32_t k = M.current_node_frame;
  if (k >= frames.size() || !frames[k].present || frames[k].used == kNodeFrameCapacity) {
    k = 0;
    while (k < frames.size() && !(frames[k].present && frames[k].used < kNodeFrameCapacity)) ++k;
    if (k == frames.size()) k = new_node_frame();
    M.current_node_frame = k;
    alloc::point_short_road();
  }
  NodeFrame& f = frames[k];
  NodeId node = f.free_head;
  if (node != 0) {
    f.free_head = free_link_next(M.nodes[node]);
  } else {
    node = f.fresh++;
  }
  M.nodes[node] = nullptr;
  ++f.used;
  if (++M.nodes_since_collect >= M.node_threshold) gc::request();
  return node;
}

void free_node(NodeId node) {
  note_move();
  note_free();
  NodeFrame& f = M.node_frames[node / kNodeFrameCapacity];
  M.nodes[node] = free_link(f.free_head);
  f.free_head = node;
  --f.used;
}

namespace {

[[gnu::always_inline]] inline SeriesBuffer* buffer_from(int64_t bytes, uint32_t unit, int64_t head_offset,
                                                        uint32_t big_need) {
  uint32_t size = checked_size(bytes);
  uint64_t need = uint64_t{size} + kBufferOverhead;
  // A buffer that would fill a frame of its own is never slid by a compaction, and the block it
  // leaves is taken again with its pages by the next one of its size (a result made anew in a loop).
  if (need >= big_need) {
    size_t block_size = big_block_size(need);
    // The collection policy counts the pages the buffer needs, whatever its mapping rounds to.
    if (uint8_t* block = take_spare(block_size)) {
      note_carved(round_page(need));
      return place_buffer(block, size, unit, head_offset, kSeriesBig);
    }
    give_back_spares(block_size);
    uint8_t* block = os_alloc_big(block_size);
    M.big.push_back({block, block_size});
    note_carved(round_page(need));
    return place_buffer(block, size, unit, head_offset, kSeriesBig);
  }
  uint8_t* at = carve(static_cast<uint32_t>(need));
  note_carved(need);
  return place_buffer(at, size, unit, head_offset, 0);
}

}  // namespace

SeriesBuffer* alloc_buffer(int64_t bytes, uint32_t unit, int64_t head_offset) {
  return buffer_from(bytes, unit, head_offset, kDefaultFrameSize);
}

SeriesBuffer* alloc_buffer_at(int64_t bytes, uint32_t unit, int64_t head_offset, uint32_t big_need) {
  return buffer_from(bytes, unit, head_offset, big_need);
}

NodeId make_series_general(int64_t count, uint32_t unit, int64_t head_offset) {
  return link_new(alloc_buffer(checked_product(count, unit), unit, head_offset));
}

bool make_series_run(const uint32_t* bounds, uint32_t n, uint32_t unit, uint32_t flags, const uint8_t* source,
                     const uint8_t* source_end, NodeId* nodes) {
  // make_series' short road for all of them at once: room and nodes checked once for a bound of
  // the sum (each piece rounds up by less than 16 bytes), each buffer then carved with its header
  // and filled
  if (n == 0) return true;
  const uint64_t units = uint64_t(bounds[2 * n - 1]) - bounds[0];
  // a collection closes the short road, so the room check below refuses then
  if (units > kSmallSeriesUnits || unit - 1 >= kSeriesUnitMask || (unit & (unit - 1)) != 0) return false;
  const uint64_t most = units * unit + uint64_t(n) * (16 + kBufferOverhead);
  SeriesFrame& f = *road_frame;
  NodeFrame& nf = *road_nodes;
  if (static_cast<size_t>(f.end - f.heap) < most || nf.used + n > kNodeFrameCapacity) return false;
  uint8_t* const start = f.heap;
  const uint32_t stamp = series_clock + 1;
  series_clock += n;
  flags |= (unit & kSeriesUnitMask) | kSeriesLive | kSeriesMade;
  for (uint32_t i = 0; i < n; i++) {
    const uint32_t bytes = (bounds[2 * i + 1] - bounds[2 * i]) * unit;
    const uint32_t size = static_cast<uint32_t>(round16(std::max<uint32_t>(bytes, unit)));
    auto* b = reinterpret_cast<SeriesBuffer*>(f.heap);
    f.heap += size + kBufferOverhead;
    ZEM_UNPOISON(b, size + kBufferOverhead);
    NodeId node = nf.free_head;
    if (node != 0) {
      nf.free_head = free_link_next(M.nodes[node]);
    } else {
      node = nf.fresh++;
    }
    b->flags = flags;
    b->node = node;
    b->capacity = size;
    b->head = 0;
    b->tail = bytes;
    b->stamp = stamp + i;
    // A piece of up to 16 bytes as two words where the source holds 16 bytes from there (the new
    // buffer holds at least 16), else as two that overlap, nothing read past it: a call of memcpy
    // costs more than that
    const uint8_t* at = source + size_t{bounds[2 * i]} * unit;
    uint8_t* to = reinterpret_cast<uint8_t*>(b + 1);
    if (bytes <= 16 && at + 16 <= source_end) {
      uint64_t w[2];
      std::memcpy(w, at, 16);
      std::memcpy(to, w, 16);
    } else if (bytes - 8 <= 8) {
      uint64_t first, last;
      std::memcpy(&first, at, 8);
      std::memcpy(&last, at + bytes - 8, 8);
      std::memcpy(to, &first, 8);
      std::memcpy(to + bytes - 8, &last, 8);
    } else if (bytes < 8) {
      for (uint32_t k = 0; k < bytes; k++) to[k] = at[k];
    } else {
      std::memcpy(to, at, bytes);
    }
    M.nodes[node] = b;
    nodes[i] = node;
  }
  const uint64_t need = static_cast<uint64_t>(f.heap - start);
  nf.used += n;
  M.frame_bytes_carved += need;
  M.bytes_since_collect += need;
  M.nodes_since_collect += n;
  if (M.bytes_since_collect >= M.collect_threshold || M.nodes_since_collect >= M.node_threshold) gc::request();
  return true;
}

NodeId make_heap_series(int64_t count, uint32_t unit, int64_t head_offset) {
  uint32_t size = checked_size(checked_product(count, unit));
  void* block = cheap::alloc(size_t{size} + kBufferOverhead);
  SeriesBuffer* b = place_buffer(static_cast<uint8_t*>(block), size, unit, head_offset, kSeriesHeap);
  M.heap.push_back(b);
  return link_new(b);
}

NodeId make_cells(int64_t capacity) { return make_series(capacity, sizeof(Cell), 0); }

NodeId make_unset_cells(int64_t capacity) {
  NodeId node = make_cells(capacity);
  SeriesBuffer* b = series_buffer(node);
  for (Cell* c = b->edit_cells(); c < b->cells_end(); ++c) *c = Cell{TYPE_UNSET, 0, 0, 0};
  return node;
}

NodeId make_bytes(int64_t capacity) { return make_series(capacity == 0 ? 16 : capacity, 1, 0); }

NodeId make_unit_series(int64_t capacity, uint32_t unit) {
  if (capacity == 0) capacity = 16 >> (unit >> 1);
  return make_series(capacity, unit, 0);
}

NodeId make_bytes_filled(int64_t capacity, uint8_t byte) {
  NodeId node = make_bytes(capacity);
  SeriesBuffer* b = series_buffer(node);
  std::memset(b->edit_data(), byte, b->capacity);
  return node;
}

void set_series_flags(NodeId node, uint32_t bits) { series_buffer(node)->flags |= bits; }

void flag_live_blocks(uint32_t bits) {
  for (uint32_t k = 0; k < M.node_frames.size(); ++k) {
    const NodeFrame& f = M.node_frames[k];
    if (!f.present) continue;
    for (uint32_t i = std::max(1u, k * kNodeFrameCapacity); i < f.fresh; ++i) {
      SeriesBuffer* b = M.nodes[i];
      if (b && !is_free_link(b) && b->unit() == sizeof(Cell)) b->flags |= bits;
    }
  }
}

SeriesBuffer* expand(NodeId node, int64_t new_capacity) {
  SeriesBuffer* old;
  return replace_buffer(node, new_capacity, &old);
}

SeriesBuffer* expand_copy(NodeId node, int64_t new_capacity) {
  SeriesBuffer* old;
  SeriesBuffer* b = replace_buffer(node, new_capacity, &old);
  copy_from_head(old, b);
  return b;
}

SeriesBuffer* expand_remap(NodeId node, int64_t new_capacity) {
  SeriesBuffer* old = M.nodes[node];
  const uint64_t need = uint64_t{checked_size(new_capacity)} + kBufferOverhead;
  auto big = std::find_if(M.big.begin(), M.big.end(),
                          [&](const BigSeries& b) { return b.block == reinterpret_cast<uint8_t*>(old); });
  if (!old->is_big() || old->head != 0 || need < kGrownBigNeed ||
      new_capacity <= int64_t{old->capacity} || big == M.big.end()) {
    SeriesBuffer* b = replace_buffer(node, new_capacity, &old, kGrownBigNeed);
    copy_from_head(old, b);
    return b;
  }
  const size_t had = round_page(kBufferOverhead + old->capacity);
  if (need <= big->block_size) {  // the mapping was rounded up to whole huge pages
    ZEM_UNPOISON(big->block, need);
    note_carved(round_page(need) - had);
    old->capacity = static_cast<uint32_t>(need - kBufferOverhead);
    return old;
  }
  const size_t block_size = round_page(need);
  const BigSeries left = *big;
  if (uint8_t* to = take_spare(block_size, true)) {
    // Copying what the buffer holds costs less than the kernel's clearing of the pages a move
    // would add; the block left is a spare at once, since nothing holds an address into it.
    ZEM_UNPOISON(to, need);
    std::memcpy(to, old, kBufferOverhead + size_t{old->tail});
    M.big.erase(std::find_if(M.big.begin(), M.big.end(), [&](const BigSeries& b) { return b.block == left.block; }));
    free_big_block(left);
    note_carved(round_page(need) - had);
    auto* b = reinterpret_cast<SeriesBuffer*>(to);
    b->capacity = static_cast<uint32_t>(need - kBufferOverhead);
    M.nodes[node] = b;
    note_move();
    return b;
  }
  give_back_spares(block_size - big->block_size);
  void* p = move_pages(big->block, big->block_size, block_size, MREMAP_MAYMOVE);
  if (p == MAP_FAILED) fire(Err::internal_no_memory);
  // The moved block keeps the advice its old size got: a block that grew past the huge-page size
  // asks for them as a new block of its size would.
  if (block_size >= kHugePageAdvice && big->block_size < kHugePageAdvice) madvise(p, block_size, MADV_HUGEPAGE);
  M.os_bytes += block_size - big->block_size;
  note_carved(block_size - had);
  big->block = static_cast<uint8_t*>(p);
  big->block_size = block_size;
  auto* b = static_cast<SeriesBuffer*>(p);
  b->capacity = static_cast<uint32_t>(need - kBufferOverhead);
  M.nodes[node] = b;
  note_move();
  return b;
}

SeriesBuffer* expand_fill(NodeId node, int64_t new_capacity, uint8_t byte) {
  SeriesBuffer* old;
  SeriesBuffer* b = replace_buffer(node, new_capacity, &old);
  uint32_t copied = copy_from_head(old, b);
  std::memset(b->edit_head() + copied, byte, b->capacity - b->head - copied);
  return b;
}

NodeId copy_series(NodeId node) {
  const uint32_t unit = series_buffer(node)->unit();
  const uint32_t capacity = series_buffer(node)->capacity;
  // A small copy (a context's word table, an object's values) takes make_series' one-pass road.
  const NodeId copy = unit != 0 && capacity % unit == 0 ? make_series(capacity / unit, unit, 0)
                                                        : link_new(alloc_buffer(capacity, unit, 0));
  const SeriesBuffer* old = series_buffer(node);
  SeriesBuffer* b = M.nodes[copy];
  b->flags = (old->flags & ~kSeriesPlacementBits) | (b->flags & kSeriesBig);
  b->tail = old->used();
  copy_from_head(old, b);
  return copy;
}

void fit_last(NodeId node) {
  SeriesBuffer* b = M.nodes[node];
  if (b->is_big() || b->is_heap() || M.current_series_frame >= M.series_frames.size()) return;
  SeriesFrame& f = M.series_frames[M.current_series_frame];
  auto* at = reinterpret_cast<uint8_t*>(b);
  if (at < f.base || at + kBufferOverhead + b->capacity != f.heap) return;
  const uint32_t fit = checked_size(std::max<uint32_t>(b->tail, 1));
  if (fit >= b->capacity) return;
  const uint32_t room = b->capacity - fit;
  b->capacity = fit;
  f.heap -= room;
  ZEM_POISON(f.heap, room);
  M.bytes_since_collect -= std::min<uint64_t>(room, M.bytes_since_collect);
}

void note_native(uint64_t bytes) { note_carved(bytes); }

void expect_growth(NodeId node, uint64_t bytes) {
  const SeriesBuffer* b = M.nodes[node];
  if (b->is_big() && M.bytes_since_collect + bytes >= M.collect_threshold &&
      !resident_spare_holds(big_block_size(bytes + kBufferOverhead)))
    gc::request();
}

uint64_t live_node_count() {
  uint64_t n = 0;
  for (const NodeFrame& f : M.node_frames) n += f.used;
  return n - 1;  // node 0
}

// ---- Reclaiming after marking -------------------------------------------------------------------

namespace {

// Nodes freed by this collection's sweep.
uint64_t reclaim_dropped = 0;

// Frees the node of a buffer that was not marked. Its slot is only flagged free: the node frames'
// lists are rebuilt after the sweep (release_node_frames), and the caches are told once.
inline void drop_buffer(const SeriesBuffer* b) {
  if (b->node == 0 || !(b->flags & kSeriesLive)) return;
  M.nodes[b->node] = free_link(0);
  --M.node_frames[b->node / kNodeFrameCapacity].used;
  ++reclaim_dropped;
}

// Slides the live buffers down in address order. A buffer moves into a lower frame while that frame
// has more than kFrameReuseRoom bytes of room and the buffer fits; otherwise it slides down in its
// own frame. Frames between the one being filled and the one being walked are always empty.
void compact_frames() {
  auto& F = M.series_frames;
  if (F.empty()) return;
  for (SeriesFrame& f : F) ZEM_UNPOISON(f.base, f.size());
  size_t d = 0;
  uint8_t* cursor = F[0].base;
  for (size_t f = 0; f < F.size(); ++f) {
    uint8_t* p = F[f].base;
    uint8_t* stop = F[f].heap;
    while (p < stop) {
      auto* b = reinterpret_cast<SeriesBuffer*>(p);
      uint32_t stride = kBufferOverhead + b->capacity;
      if (b->flags & kSeriesMark) {
        b->flags &= ~kSeriesMark;
        while (d < f && (static_cast<size_t>(F[d].end - cursor) < stride ||
                         static_cast<size_t>(F[d].end - cursor) <= kFrameReuseRoom)) {
          F[d].heap = cursor;
          cursor = F[++d].base;
        }
        if (cursor != p) {
          NodeId node = b->node;
          std::memmove(cursor, p, stride);
          M.nodes[node] = reinterpret_cast<SeriesBuffer*>(cursor);
        }
        cursor += stride;
        M.live_bytes += stride;
      } else {
        drop_buffer(b);
      }
      p += stride;
    }
    if (d < f) F[f].heap = F[f].base;
  }
  F[d].heap = cursor;
}

// Stress mode: every live buffer is copied to new frames; the old frames become inaccessible.
void evacuate_frames() {
  std::vector<SeriesFrame> old;
  old.swap(M.series_frames);
  M.current_series_frame = 0;
  for (SeriesFrame& f : old) {
    ZEM_UNPOISON(f.base, f.size());
    for (uint8_t* p = f.base; p < f.heap;) {
      auto* b = reinterpret_cast<SeriesBuffer*>(p);
      uint32_t stride = kBufferOverhead + b->capacity;
      if (b->flags & kSeriesMark) {
        b->flags &= ~kSeriesMark;
        uint8_t* to = carve(stride);
        ZEM_UNPOISON(to, stride);
        std::memcpy(to, p, stride);
        M.nodes[b->node] = reinterpret_cast<SeriesBuffer*>(to);
        M.live_bytes += stride;
      } else {
        drop_buffer(b);
      }
      p += stride;
    }
  }
  for (SeriesFrame& f : old) quarantine(f.base, f.size());
}

// Returns empty frames beyond the room that the carving until the next collection needs (`needed`);
// the frame to carve from next is the first one with useful room. While live data grows (`growing`),
// empty frames beyond the room that the last cycle carved from frames (`carved`) give their pages
// back: such a heap reaches its peak before it comes back to that room. The room the carving takes
// keeps its pages, or each cycle would fault them in and clear them again.
void trim_frames(bool growing, uint64_t needed, uint64_t carved) {
  auto& F = M.series_frames;
  uint64_t room = 0;
  for (const SeriesFrame& f : F)
    if (f.heap != f.base) room += static_cast<uint64_t>(f.end - f.heap);
  for (size_t i = 0; i < F.size();) {
    SeriesFrame& f = F[i];
    if (f.heap == f.base && room >= needed && F.size() > 1) {
      os_free(f.base, f.size());
      F.erase(F.begin() + static_cast<ptrdiff_t>(i));
      continue;
    }
    if (f.heap == f.base) {
      if (growing && room >= carved) madvise(f.base, f.size(), MADV_DONTNEED);
      room += f.size();
    }
    ++i;
  }
  M.current_series_frame = static_cast<uint32_t>(F.empty() ? 0 : F.size() - 1);
  for (size_t i = 0; i < F.size(); ++i) {
    if (static_cast<size_t>(F[i].end - F[i].heap) >= kFrameReuseRoom) {
      M.current_series_frame = static_cast<uint32_t>(i);
      break;
    }
  }
  for (SeriesFrame& f : F) ZEM_POISON(f.heap, static_cast<size_t>(f.end - f.heap));
}

// Keeps the freed blocks (newest first) mapped within the spare limit and returns the rest; of those
// kept, the newest stay resident up to what recent cycles used (a loop that drops a text or block of
// that size makes the next one there), and the others give their pages back.
void trim_spares() {
  uint64_t limit = std::max<uint64_t>(kSpareLimit, M.live_bytes);
  auto& S = M.spare;
  while (M.spare_bytes > limit) {
    M.spare_bytes -= S.front().block_size;
    os_free(S.front().block, S.front().block_size);
    S.erase(S.begin());
  }
  const uint64_t keep = std::max<uint64_t>(kMinCollectThreshold, M.live_peak);
  uint64_t resident = 0;
  for (size_t i = S.size(); i-- > 0;) {
    if (!S[i].resident) continue;
    resident += S[i].block_size;
    if (resident <= keep) continue;
    madvise(S[i].block, S[i].block_size, MADV_DONTNEED);
    S[i].resident = false;
    resident -= S[i].block_size;
  }
}

void sweep_big_series(bool move_all) {
  size_t kept = 0;
  for (BigSeries big : M.big) {
    auto* b = reinterpret_cast<SeriesBuffer*>(big.block);
    if (!(b->flags & kSeriesMark)) {
      drop_buffer(b);
      if (move_all) {
        os_free(big.block, big.block_size);
      } else {
        free_big_block(big);
      }
      continue;
    }
    b->flags &= ~kSeriesMark;
    M.live_bytes += round_page(kBufferOverhead + b->capacity);
    if (move_all) {
      uint8_t* to = os_alloc(big.block_size);
      std::memcpy(to, big.block, kBufferOverhead + b->capacity);
      M.nodes[b->node] = reinterpret_cast<SeriesBuffer*>(to);
      quarantine(big.block, big.block_size);
      big.block = to;
    }
    M.big[kept++] = big;
  }
  M.big.resize(kept);
}

// Returns node frames that no node uses any more, and the pages of free runs, beyond the room the
// nodes made until the next collection take (the lowest frames, which take_node fills first): a
// program making garbage would otherwise fault the same pages in again every cycle. The first frame
// with room becomes current.
void release_node_frames() {
  auto& frames = M.node_frames;
  bool current_set = false;
  const uint64_t wanted = std::max<uint64_t>(kMinNodeThreshold, live_node_count());
  uint64_t room = 0;
  for (uint32_t k = 0; k < frames.size(); ++k) {
    NodeFrame& f = frames[k];
    if (!f.present) continue;
    const bool resident = room < wanted;
    if (f.used == 0 && k != 0 && !resident) {
      release_node_frame(k);
      continue;
    }
    relink_node_frame(k, resident);
    room += kNodeFrameCapacity - f.used;
    if (!current_set && f.used < kNodeFrameCapacity) {
      M.current_node_frame = k;
      current_set = true;
    }
    f.history = (f.history << 1) | (f.prev_used == f.used ? 1u : 0u);
    f.prev_used = f.used;
  }
}

}  // namespace

void reclaim(bool move_all) {
  const uint64_t carved = M.frame_bytes_carved;
  // The bytes held by buffers as this collection begins: the live data and all that the cycle
  // carved or grew (a text grown in a loop and dropped before the next collection counts).
  uint64_t in_use = 0;
  for (const SeriesFrame& f : M.series_frames) in_use += static_cast<uint64_t>(f.heap - f.base);
  for (const BigSeries& b : M.big) in_use += b.block_size;
  note_move();
  M.live_bytes = 0;
  if (move_all) {
    evacuate_frames();
  } else {
    compact_frames();
  }
  sweep_big_series(move_all);
  use_window[collections_seen++ % use_window.size()] = in_use;
  M.live_peak = *std::max_element(use_window.begin(), use_window.end());
  trim_spares();
  for (SeriesBuffer* b : M.heap) b->flags &= ~kSeriesMark;
  for (SeriesBuffer* b : M.heap_retired) cheap::free(b);
  M.heap_retired.clear();
  release_node_frames();
  if (reclaim_dropped != 0) {
    node_frees += reclaim_dropped - 1;
    note_free();
    reclaim_dropped = 0;
  }
  M.bytes_since_collect = 0;
  M.nodes_since_collect = 0;
  M.node_threshold = static_cast<uint32_t>(std::max<uint64_t>(kMinNodeThreshold, live_node_count()));
  const bool growing = M.live_bytes > M.collect_threshold;
  M.collect_threshold = std::max<uint64_t>(kMinCollectThreshold, M.live_bytes);
  // A native that carves without a safe point (a deep copy, a reduce) goes past the threshold
  // before the collection it asked for: the room kept covers what the last cycle carved from
  // frames, or a frame would be returned and mapped again, its pages faulted in, every cycle.
  trim_frames(growing, std::max(M.collect_threshold, carved), carved);
  alloc::point_short_road();
  M.frame_bytes_carved = 0;
  M.release_due = !move_all;
}

uint64_t release_free_pages() {
  uint64_t released = 0;
  const auto drop = [&](uint8_t* from, uint8_t* to) {
    const uintptr_t a = round_page(reinterpret_cast<uintptr_t>(from));
    const uintptr_t b = reinterpret_cast<uintptr_t>(to) & ~(kPageSize - 1);
    if (b <= a) return;
    madvise(reinterpret_cast<void*>(a), b - a, MADV_DONTNEED);
    released += b - a;
  };
  for (const SeriesFrame& f : M.series_frames) drop(f.heap, f.end);
  for (BigSeries& b : M.spare) {
    drop(b.block, b.block + b.block_size);
    b.resident = false;
  }
  M.release_due = false;
  return released;
}

}  // namespace alloc
}  // namespace zem
