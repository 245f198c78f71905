// The memory manager: nodes, series buffers, series frames, big series and heap series.
//
// Every series is a pair: a node (a 32-bit index, stable while the series lives) and a buffer
// (header + data) that the node table maps it to. Cells and runtime records hold nodes, never buffer
// addresses, because the collector moves buffers and rewrites only the node table.
//
// Buffers live in one of three places:
// - series frames: 1-2 MB blocks from mmap, carved by bumping a pointer; the collector slides live
//   buffers down within and across frames (runtime/collector.h);
// - big series: a buffer of 1 MB or more (header included) gets an mmap block of its own;
// - heap series: in the C heap, never moved or freed by the collector (the root block, both stacks).
//
// Rules for callers:
// - An allocation never collects. Collections run only at safe points (gc::safe_point()); a buffer
//   address stays valid until the next safe point or explicit collection. After anything that may
//   reach a safe point, read the buffer again through its node.
// - Head and tail are byte offsets from the start of the data area, so moving a buffer needs no
//   fix-up of them. `head_ptr()` / `tail_ptr()` turn them into addresses.
// - Sizes are computed in 64 bits; a request above 2^31 - 1 bytes raises internal `no-memory`.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/cell.h"
#include "runtime/collector.h"

#if defined(ZEM_SANITIZE)
#include <sanitizer/asan_interface.h>
#endif

namespace zem {

// Buffer flag bits. Bits 0-4 hold the unit size; the bits between the named ones belong to the
// datatypes and are copied along when a buffer is replaced.
constexpr uint32_t kSeriesUnitMask = 0x1F;
constexpr uint32_t kSeriesLive = 0x80000000;
constexpr uint32_t kSeriesMade = 0x20000000;     // set on every buffer made here
constexpr uint32_t kSeriesHeadMid = 0x10000000;  // head placed mid-buffer at allocation
constexpr uint32_t kSeriesMark = 0x08000000;     // the collector's mark
constexpr uint32_t kSeriesBig = 0x01000000;      // own mmap block
constexpr uint32_t kSeriesHeap = 0x00100000;     // in the C heap, never moved
constexpr uint32_t kSeriesOwned = 0x00020000;    // has an owner-table record
// The system's own code: a block alive when start-up ended (the library, the GUI engine, the
// console), or a copy of one. Errors raised while it runs name the user's code that called it.
constexpr uint32_t kSeriesSystem = 0x00040000;
// Bits that describe one particular buffer rather than the series: dropped when a buffer is replaced.
constexpr uint32_t kSeriesPlacementBits = kSeriesMark | kSeriesBig | kSeriesHeadMid | kSeriesHeap;

// Bumped whenever writable data of a series is handed out; a fresh buffer takes a fresh value,
// so a (node, stamp) pair names one content of a series: what is derived from a block's cells
// (its decoded form) is good while the stamp it was made at stands.
extern uint32_t series_clock;

struct SeriesBuffer {
  uint32_t flags;
  NodeId node;        // owning node; 0 for a buffer abandoned by expand
  uint32_t capacity;  // bytes in the data area, a multiple of 16
  uint32_t head;      // byte offset of the first used byte
  uint32_t tail;      // byte offset one past the last used byte (head == tail: empty)
  uint32_t stamp;     // write stamp (series_clock when data was last handed out writable)

  // Reads take the data as const; a write goes through an edit_ accessor, which bumps the stamp.
  // A writer that runs code between its writes (a comparator, an actor) takes its pointer again.
  const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(this + 1); }
  uint32_t unit() const { return flags & kSeriesUnitMask; }
  const uint8_t* head_ptr() const { return data() + head; }
  const uint8_t* tail_ptr() const { return data() + tail; }
  const uint8_t* end_ptr() const { return data() + capacity; }
  uint32_t used() const { return tail - head; }                // bytes between head and tail
  // Units between head and tail. Every unit is a power of two (bytes, UCS-2 and UCS-4 text,
  // vector elements of 1 to 8 bytes, cells and records of 16): a shift, not a division, which
  // costs tens of cycles on each of the many length reads of the walk and the natives. A unit is
  // never 0: the builtin leaves out countr_zero's test for it.
  uint32_t length() const { return (tail - head) >> __builtin_ctz(unit()); }
  uint32_t room() const { return capacity - tail; }           // bytes free after the tail
  // Sets the tail to head + n units. A new length is a new content, so it takes a new stamp even
  // where no cell is written (clear, a cut at the tail).
  void set_length(uint32_t n) {
    tail = head + n * unit();
    stamp = ++series_clock;
  }
  // Cell views, for buffers of unit 16.
  const Cell* cells_head() const { return reinterpret_cast<const Cell*>(head_ptr()); }
  const Cell* cells_tail() const { return reinterpret_cast<const Cell*>(tail_ptr()); }
  const Cell* cells_end() const { return reinterpret_cast<const Cell*>(end_ptr()); }
  uint8_t* edit_data() {
    stamp = ++series_clock;
    return reinterpret_cast<uint8_t*>(this + 1);
  }
  uint8_t* edit_head() { return edit_data() + head; }
  uint8_t* edit_tail() { return edit_data() + tail; }
  Cell* edit_cells() { return reinterpret_cast<Cell*>(edit_head()); }
  Cell* edit_cells_tail() { return reinterpret_cast<Cell*>(edit_tail()); }
  bool is_big() const { return (flags & kSeriesBig) != 0; }
  bool is_heap() const { return (flags & kSeriesHeap) != 0; }
  bool is_marked() const { return (flags & kSeriesMark) != 0; }
};
// 24 bytes keep the data 8-byte aligned for every buffer of a frame (frames are page aligned and
// buffer strides are 24 + a multiple of 16).
static_assert(sizeof(SeriesBuffer) == 24, "series buffer header is six 32-bit words");

constexpr uint32_t kBufferOverhead = sizeof(SeriesBuffer);
constexpr uint32_t kNodeFrameCapacity = 10000;
constexpr uint32_t kDefaultFrameSize = 0x100000;    // 1 MB; a need at or above it is a big series
constexpr uint32_t kMaxFrameSize = 0x200000;        // 2 MB
constexpr uint32_t kFrameReuseRoom = 52428;         // free room that makes a frame worth filling
// A buffer that grows (expand_remap) to this need or more takes a mapping of its own, as a big
// series: from then on it grows by moving pages, and no compaction slides it.
constexpr uint32_t kGrownBigNeed = 0x20000;         // 128 KB
constexpr int64_t kMaxSeriesBytes = 0x7FFFFFFF;     // larger requests raise internal no-memory
constexpr uint32_t kMaxNodes = 10000u * 13421u;     // node index space reserved at start
// Carving this many bytes, or as many as live, whichever is more, asks for a collection.
constexpr uint64_t kMinCollectThreshold = 4u << 20;
// Nodes never move, so the slots handed out between two collections are where that cycle's
// survivors end up: a cycle of many small series would spread a few survivors over every page of
// the table. A collection is asked for after this many nodes, or as many as live, whichever is more.
// Each collection marks the whole boot library (about 10,000 nodes), so a floor far below the
// bytes' would collect a loop of short strings several times as often as its bytes ask for; at
// this floor the smallest series (16 bytes of data) reach both thresholds together.
constexpr uint32_t kMinNodeThreshold = kMinCollectThreshold / (kBufferOverhead + 16);

struct NodeFrame {
  uint32_t free_head = 0;   // index of the first linked free node, 0 when none
  uint32_t fresh = 0;       // this index and those above it in the frame are free and unlinked
  uint32_t used = 0;        // nodes handed out (node 0 counts as used in frame 0)
  uint32_t stamp = 0;       // collection count when the frame was made
  uint32_t prev_used = 0;   // used count at the previous collection
  uint32_t history = 0;     // bit per collection: 1 when used did not change
  bool present = false;     // false once returned (its index range may be made again)
};

struct SeriesFrame {
  uint8_t* base;  // first byte of the buffer area (page aligned)
  uint8_t* heap;  // first unused byte
  uint8_t* end;   // one past the last byte
  uint32_t size() const { return static_cast<uint32_t>(end - base); }
};

struct BigSeries {
  uint8_t* block;         // mmap block; the buffer starts here
  size_t block_size;      // bytes mapped
  bool resident = true;   // a spare whose pages were not given back (their contents are stale)
};

// The node table lives in one reserved address range, so a node index maps to its slot with
// a single load. A free slot holds (next free index << 1) | 1. Node frames are chunks of 10000
// indices of that range, each with its own free list, which a collection rebuilds in index order;
// the free slots at a frame's top are not linked but counted off (`fresh`), so pages no node
// reached cost no memory.
struct MemoryState {
  SeriesBuffer** nodes = nullptr;
  std::vector<NodeFrame> node_frames;  // frame k holds indices [k * 10000, (k + 1) * 10000)
  uint32_t current_node_frame = 0;
  std::vector<SeriesFrame> series_frames;  // sorted by address
  uint32_t current_series_frame = 0;
  uint32_t next_frame_size = kDefaultFrameSize;
  std::vector<BigSeries> big;                  // in creation order
  std::vector<SeriesBuffer*> heap;             // heap series in creation order
  std::vector<SeriesBuffer*> heap_retired;     // heap buffers replaced by expand, freed at the next collection
  std::vector<BigSeries> spare;                // big blocks freed, kept mapped for reuse (oldest first)
  uint64_t spare_bytes = 0;
  uint64_t live_peak = 0;                      // live bytes at recent collections, highest, decaying
  std::vector<BigSeries> quarantine;           // stress mode: left frames, inaccessible
  uint64_t quarantine_bytes = 0;
  std::vector<BigSeries> moved_pages;          // stress mode: the left blocks' pages, at new addresses
  uint64_t moved_bytes = 0;
  uint64_t os_bytes = 0;             // bytes of every mmap block in use (node table not counted)
  uint64_t bytes_since_collect = 0;  // bytes carved since the last collection
  // Bytes carved from series frames since the last collection (the carving of a collection's own
  // evacuation included until it ends).
  uint64_t frame_bytes_carved = 0;
  uint64_t collect_threshold = 0;    // carving this many bytes asks for a collection
  uint32_t nodes_since_collect = 0;  // nodes handed out since the last collection
  uint32_t node_threshold = 0;       // handing out this many nodes asks for a collection
  uint64_t live_bytes = 0;           // frame and big-series bytes kept by the last collection
  bool release_due = false;          // a collection left free frame room or spare blocks resident
  bool initialised = false;
};
extern MemoryState memory_state;

// ---- Node access -------------------------------------------------------------------------------

inline SeriesBuffer* series_buffer(NodeId node) { return memory_state.nodes[node]; }
// A cache of addresses taken from the node table registers one of its words here (three at most:
// the interpreter's values caches). The word is zeroed whenever a buffer may have moved or a node
// was freed, and when memory is released, so the cache stays good while the word is not zero: its
// users test no counter on each read.
void watch_moves(uint32_t* word);
// The same for a cache that only needs node numbers to name what they named: the word is zeroed
// whenever a node is freed (its number may then be handed out again) and when memory is released.
void watch_frees(uint32_t* word);
// True when the node is handed out (its slot holds a buffer, not a free-list link).
bool node_live(NodeId node);

inline const uint8_t* series_head(NodeId node) { return series_buffer(node)->head_ptr(); }
inline const uint8_t* series_tail(NodeId node) { return series_buffer(node)->tail_ptr(); }
inline const Cell* block_head(NodeId node) { return series_buffer(node)->cells_head(); }
inline const Cell* block_tail(NodeId node) { return series_buffer(node)->cells_tail(); }
// The writable forms: each bumps the series' write stamp.
inline uint8_t* series_edit(NodeId node) { return series_buffer(node)->edit_head(); }
inline Cell* block_edit(NodeId node) { return series_buffer(node)->edit_cells(); }
// The cells of a runtime record that is never run as code (a context's cell, keys and values, an
// argument cache, a function's more-block, a hash table's own records): written in place without a stamp, since word sets
// are its hot path.
inline Cell* record_cells(NodeId node) { return const_cast<Cell*>(block_head(node)); }
inline uint8_t* record_bytes(NodeId node) { return const_cast<uint8_t*>(series_head(node)); }
inline uint32_t series_length(NodeId node) { return series_buffer(node)->length(); }

namespace alloc {

// Sets up the node table and the first node frame; series frames are made on demand.
// Calling it again first releases everything (tests start from a clean state).
void init();
// Returns every frame, big series and heap series; the node table is released too.
void release_all();

// A node with its slot set to 0; the caller links it to a buffer.
NodeId take_node();
void free_node(NodeId node);

// A new buffer of `bytes` rounded up to 16, unit `unit`, head at `head_offset` bytes into the data
// (-1: mid-buffer, flag kSeriesHeadMid). The node field is left 0.
SeriesBuffer* alloc_buffer(int64_t bytes, uint32_t unit, int64_t head_offset);
// As alloc_buffer, with a mapping of its own (a big series) from a need of `big_need` bytes.
SeriesBuffer* alloc_buffer_at(int64_t bytes, uint32_t unit, int64_t head_offset, uint32_t big_need);

// make_series takes its short road up to this many units (64 KB of cells: never a big series).
constexpr uint32_t kSmallSeriesUnits = 4096;
// The short road's frames: the current series frame and node frame, or stand-ins that have no room
// (none is current, or a collection runs), so that the road tests room alone.
extern SeriesFrame* road_frame;
extern NodeFrame* road_nodes;
// Points the short road again: every change of the frame vectors or of the current indices calls
// it, and the collector as a collection begins and ends.
void point_short_road();
// make_series past its short road.
NodeId make_series_general(int64_t count, uint32_t unit, int64_t head_offset);

// count x unit bytes; returns the node. head_offset as for alloc_buffer.
// The common case in line, in one pass: a small buffer bumped off the current frame and a node from
// the current node frame, with the checks and counts of the general road made once (a caller's
// constant unit and offset fold its checks away). Anything else (a big or odd request, a full
// frame, a collection under way) takes the general road.
[[gnu::always_inline]] inline NodeId make_series(int64_t count, uint32_t unit, int64_t head_offset = 0) {
  if (uint64_t(count) <= kSmallSeriesUnits && unit - 1 < kSeriesUnitMask && (unit & (unit - 1)) == 0 &&
      head_offset >= 0) [[likely]] {
    const uint32_t size = static_cast<uint32_t>((uint64_t(count) * unit + 15) & ~uint64_t{15});
    const uint32_t need = size + kBufferOverhead;
    SeriesFrame& f = *road_frame;
    NodeFrame& nf = *road_nodes;
    if (static_cast<size_t>(f.end - f.heap) >= need && nf.used < kNodeFrameCapacity) [[likely]] {
      MemoryState& m = memory_state;
      auto* b = reinterpret_cast<SeriesBuffer*>(f.heap);
      f.heap += need;
#if defined(ZEM_SANITIZE)
      ASAN_UNPOISON_MEMORY_REGION(b, need);
#endif
      NodeId node = nf.free_head;
      if (node != 0) {
        // A free slot holds (next free index << 1) | 1.
        nf.free_head = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(m.nodes[node]) >> 1);
      } else {
        node = nf.fresh++;
      }
      ++nf.used;
      const uint32_t offset = static_cast<uint32_t>(std::min<int64_t>(head_offset, size));
      b->flags = (unit & kSeriesUnitMask) | kSeriesLive | kSeriesMade;
      b->node = node;
      b->capacity = size;
      b->head = offset;
      b->tail = offset;
      b->stamp = ++series_clock;
      m.nodes[node] = b;
      m.frame_bytes_carved += need;
      m.bytes_since_collect += need;
      ++m.nodes_since_collect;
      if (m.bytes_since_collect >= m.collect_threshold || m.nodes_since_collect >= m.node_threshold) [[unlikely]]
        gc::request();
      return node;
    }
  }
  return make_series_general(count, unit, head_offset);
}
// As make_series but in the C heap: never moved, never freed by the collector.
NodeId make_heap_series(int64_t count, uint32_t unit, int64_t head_offset = 0);
NodeId make_cells(int64_t capacity);
// Every cell of the capacity set to unset!; the tail stays at the head.
NodeId make_unset_cells(int64_t capacity);
// Capacity 0 gives 16 bytes.
NodeId make_bytes(int64_t capacity);
// Capacity 0 gives 16 bytes' worth: 16, 8 or 4 units for unit 1, 2 or 4.
NodeId make_unit_series(int64_t capacity, uint32_t unit);
NodeId make_bytes_filled(int64_t capacity, uint8_t byte);
void set_series_flags(NodeId node, uint32_t bits);
// Sets `bits` on every live series of cells (blocks and records).
void flag_live_blocks(uint32_t bits);

// Replaces the node's buffer with a new one of `new_capacity` bytes (0: twice the old capacity)
// whose head is at its data start and whose used length is the old one (cut to the new capacity).
// The content is not copied. The old buffer stays readable until the next collection.
SeriesBuffer* expand(NodeId node, int64_t new_capacity);
// expand, then the old data from its head copied to the new head.
SeriesBuffer* expand_copy(NodeId node, int64_t new_capacity);
// As expand_copy, but a big series keeps its pages: the kernel moves them (mremap) instead of a
// copy into freshly cleared ones. Its old address is invalid at once (expand_copy's old buffer stays
// readable until the next collection), so the caller holds no pointer into it.
SeriesBuffer* expand_remap(NodeId node, int64_t new_capacity);
// expand_copy, then the rest of the new data area filled with the byte.
SeriesBuffer* expand_fill(NodeId node, int64_t new_capacity, uint8_t byte);
// A new series with the same capacity, flags (unit included), used length and data.
NodeId copy_series(NodeId node);
// Gives the room after the tail back to the frame when the buffer is the one carved last there, so
// a buffer made to an estimate (formed text) keeps only what it holds; other buffers stay as they are.
void fit_last(NodeId node);
// The buffer's next growth will need `bytes`: when that step would ask for a collection and no
// resident spare block holds it, the collection is asked for now, so that it runs at a safe point
// before the step and the big blocks the cycle dropped (the last one a loop built, say) are spares
// for it, rather than fresh pages mapped beside them.
void expect_growth(NodeId node, uint64_t bytes);
// Memory a value owns outside the series (image pixels, say) counts toward the next collection as
// carved bytes do: garbage that is small in the heap but large outside it is still found in time.
void note_native(uint64_t bytes);

// ---- Collector side (runtime/collector.cpp calls these after marking) --------------------------

// Frees every unmarked frame buffer and big series (their nodes go back to the free lists), slides
// the live frame buffers down within and across frames in address order, clears every mark and
// returns empty frames beyond the room the next allocations need. With `move_all` (stress mode)
// every live buffer moves to new memory and the memory it left becomes inaccessible.
void reclaim(bool move_all);
// Number of nodes handed out over all frames (node 0 excluded).
uint64_t live_node_count();

// True when a collection left free room in the series frames (or spare big blocks) whose pages
// may still be resident.
inline bool release_due() { return memory_state.release_due; }
// Gives the pages of that room back to the system, keeping the address ranges: a program that
// waits (for input, say) then holds only what it uses. The pages come back zeroed when carved.
// Returns the bytes given back.
uint64_t release_free_pages();

}  // namespace alloc
}  // namespace zem
