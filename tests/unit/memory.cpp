// The memory manager: sizes, placement, expansion and copies, nodes.
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

#include "runtime/error.h"
#include "tests/unit/memory_fixture.h"

#if defined(ZEM_SANITIZE)
#include <sanitizer/asan_interface.h>
#endif

namespace zem {
namespace {

using testing::MemoryTest;

struct SizeCase {
  const char* what;
  NodeId (*make)();
  uint32_t unit;
  uint32_t capacity;  // bytes
  uint32_t head;      // byte offset
  bool big;
  bool head_mid;
};

const SizeCase kSizes[] = {
    {"cells of 0", [] { return alloc::make_cells(0); }, 16, 0, 0, false, false},
    {"cells of 3", [] { return alloc::make_cells(3); }, 16, 48, 0, false, false},
    {"bytes of 0 get 16", [] { return alloc::make_bytes(0); }, 1, 16, 0, false, false},
    {"bytes of 1", [] { return alloc::make_bytes(1); }, 1, 16, 0, false, false},
    {"bytes of 17", [] { return alloc::make_bytes(17); }, 1, 32, 0, false, false},
    {"unit 1 of 0 gets 16 units", [] { return alloc::make_unit_series(0, 1); }, 1, 16, 0, false, false},
    {"unit 2 of 0 gets 8 units", [] { return alloc::make_unit_series(0, 2); }, 2, 16, 0, false, false},
    {"unit 4 of 0 gets 4 units", [] { return alloc::make_unit_series(0, 4); }, 4, 16, 0, false, false},
    {"unit 2 of 9", [] { return alloc::make_unit_series(9, 2); }, 2, 32, 0, false, false},
    {"unit 4 of 5", [] { return alloc::make_unit_series(5, 4); }, 4, 32, 0, false, false},
    {"head mid", [] { return alloc::make_series(10, 16, -1); }, 16, 160, 80, false, true},
    {"head offset", [] { return alloc::make_series(4, 4, 8); }, 4, 16, 8, false, false},
    // The header is 24 bytes: the largest frame buffer has 1 MB - 24 - 8 bytes of data.
    {"largest in a frame", [] { return alloc::make_bytes(kDefaultFrameSize - 32); }, 1, kDefaultFrameSize - 32, 0, false, false},
    {"smallest big", [] { return alloc::make_bytes(kDefaultFrameSize - 31); }, 1, kDefaultFrameSize - 16, 0, true, false},
    {"big cells, head mid", [] { return alloc::make_series(200000, 16, -1); }, 16, 3200000, 1600000, true, true},
};

TEST_F(MemoryTest, SizesAndPlacement) {
  for (const SizeCase& c : kSizes) {
    SCOPED_TRACE(c.what);
    NodeId node = c.make();
    ASSERT_TRUE(node_live(node));
    SeriesBuffer* b = series_buffer(node);
    EXPECT_EQ(b->node, node);
    EXPECT_EQ(b->unit(), c.unit);
    EXPECT_EQ(b->capacity, c.capacity);
    EXPECT_EQ(b->head, c.head);
    EXPECT_EQ(b->tail, c.head);
    EXPECT_EQ(b->is_big(), c.big);
    EXPECT_EQ((b->flags & kSeriesHeadMid) != 0, c.head_mid);
    EXPECT_TRUE(b->flags & kSeriesLive);
    EXPECT_TRUE(b->flags & kSeriesMade);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b->data()) % 8, 0u);
    // The whole data area is usable.
    std::memset(b->edit_data(), 0xA5, b->capacity);
  }
  EXPECT_EQ(memory_state.big.size(), 2u);
}

TEST_F(MemoryTest, UnsetCellsAndFilledBytes) {
  NodeId cells = alloc::make_unset_cells(5);
  SeriesBuffer* b = series_buffer(cells);
  EXPECT_EQ(b->used(), 0u);
  for (Cell* c = b->edit_cells(); c < b->cells_end(); ++c) EXPECT_TRUE(c->is(TYPE_UNSET));
  NodeId bytes = alloc::make_bytes_filled(20, 0x7E);
  b = series_buffer(bytes);
  ASSERT_EQ(b->capacity, 32u);
  for (uint32_t i = 0; i < b->capacity; ++i) EXPECT_EQ(b->data()[i], 0x7E);
}

TEST_F(MemoryTest, OversizedRequestsRaiseNoMemory) {
  const std::function<void()> requests[] = {
      [] { alloc::make_bytes(int64_t{1} << 31); },
      [] { alloc::make_cells(int64_t{1} << 27); },  // 2 GB of cells
      [] { alloc::make_series(0x7FFFFFFF, 4); },     // the product overflows 32 bits
      [] { alloc::make_cells(-1); },
      [] { alloc::make_heap_series(int64_t{1} << 40, 16); },
      [] { alloc::expand(alloc::make_bytes(16), -5); },
      [] { alloc::expand(alloc::make_bytes(16), int64_t{1} << 32); },
  };
  for (const auto& request : requests) {
    try {
      request();
      ADD_FAILURE() << "no error";
    } catch (const Unwind& u) {
      EXPECT_EQ(u.code, EXIT_ERROR);
    }
  }
  // Nothing was left half made.
  EXPECT_EQ(alloc::live_node_count(), 2u);  // the two byte series of the expand requests
}

// A length is the used bytes shifted by the unit's bits: any other unit is refused when made.
TEST_F(MemoryTest, LengthsCountUnitsAndOtherUnitsAreRefused) {
  for (uint32_t unit : {1u, 2u, 4u, 8u, 16u}) {
    SCOPED_TRACE(unit);
    SeriesBuffer* b = series_buffer(alloc::make_series(10, unit));
    b->set_length(7);
    EXPECT_EQ(b->used(), 7 * unit);
    EXPECT_EQ(b->length(), 7u);
    b->head += unit * 2;
    EXPECT_EQ(b->length(), 5u);
  }
  for (uint32_t unit : {0u, 3u, 6u, 12u, 32u}) {
    SCOPED_TRACE(unit);
    for (bool heap : {false, true}) {
      try {
        heap ? alloc::make_heap_series(4, unit) : alloc::make_series(4, unit);
        ADD_FAILURE() << "no error";
      } catch (const Unwind& u) {
        EXPECT_EQ(u.code, EXIT_ERROR);
      }
    }
  }
  EXPECT_EQ(alloc::live_node_count(), 5u);  // the five series made above
}

TEST_F(MemoryTest, ExpandKeepsSeriesFlagsAndLength) {
  struct Case {
    int64_t count;
    int64_t head_offset;
    int64_t new_capacity;
    uint32_t expect_capacity;
    bool expect_big;
  };
  const Case cases[] = {
      {10, 0, 0, 320, false},          // doubled
      {10, -1, 400, 400, false},       // a mid head moves to the data start
      {10, 32, 1000, 1008, false},
      {10, 0, 3000000, 3000000, true},  // becomes big
      {200000, 0, 64, 64, false},       // big shrinks into a frame: the used length is cut
  };
  for (const Case& c : cases) {
    NodeId node = alloc::make_series(c.count, 16, c.head_offset);
    SeriesBuffer* old = series_buffer(node);
    uint32_t n = std::min<uint32_t>(3, (old->capacity - old->head) / 16);
    for (uint32_t i = 0; i < n; ++i) old->edit_cells()[i] = testing::integer_cell(static_cast<int32_t>(100 + i));
    old->set_length(n);
    old->flags |= kSeriesOwned | 0x400 | kSeriesMark;
    uint32_t used = old->used();

    SeriesBuffer* b = alloc::expand_copy(node, c.new_capacity);
    EXPECT_EQ(series_buffer(node), b);
    EXPECT_EQ(b->node, node);
    EXPECT_EQ(b->capacity, c.expect_capacity);
    EXPECT_EQ(b->head, 0u);
    EXPECT_EQ(b->used(), std::min(used, b->capacity));
    EXPECT_EQ(b->unit(), 16u);
    EXPECT_EQ(b->is_big(), c.expect_big);
    EXPECT_EQ(b->flags & (kSeriesOwned | 0x400 | kSeriesLive | kSeriesMade),
              kSeriesOwned | 0x400 | kSeriesLive | kSeriesMade);
    EXPECT_EQ(b->flags & (kSeriesMark | kSeriesHeadMid | kSeriesHeap), 0u);
    for (uint32_t i = 0; i < b->length(); ++i) EXPECT_EQ(b->cells_head()[i].int_value(), static_cast<int32_t>(100 + i));
    // The old buffer is dead to the collector.
    EXPECT_EQ(old->node, 0u);
    EXPECT_EQ(old->flags & kSeriesLive, 0u);
  }
}

TEST_F(MemoryTest, ExpandFillAndCopySeries) {
  NodeId node = alloc::make_bytes(16);
  SeriesBuffer* b = series_buffer(node);
  for (int i = 0; i < 16; ++i) b->edit_data()[i] = static_cast<uint8_t>(i + 1);
  b->tail = 5;
  b = alloc::expand_fill(node, 48, 0xEE);
  ASSERT_EQ(b->capacity, 48u);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(b->data()[i], i + 1);
  for (int i = 16; i < 48; ++i) EXPECT_EQ(b->data()[i], 0xEE);

  b->flags |= 0x40;
  b->head = 2;
  NodeId copy = alloc::copy_series(node);
  ASSERT_NE(copy, node);
  SeriesBuffer* c = series_buffer(copy);
  EXPECT_EQ(c->capacity, 48u);
  EXPECT_EQ(c->head, 0u);
  EXPECT_EQ(c->used(), 3u);
  EXPECT_EQ(c->flags & 0x40, 0x40u);
  EXPECT_EQ(c->data()[0], 3);
  c->edit_data()[0] = 99;
  EXPECT_EQ(b->data()[2], 3);  // independent
}

TEST_F(MemoryTest, NodesAreReusedAndFramesGrow) {
  NodeId a = alloc::make_bytes(16);
  NodeId b = alloc::make_bytes(16);
  EXPECT_NE(a, 0u);
  EXPECT_NE(a, b);
  alloc::free_node(a);
  EXPECT_FALSE(node_live(a));
  EXPECT_EQ(alloc::take_node(), a);  // last freed, first reused
  std::vector<NodeId> many;
  for (int i = 0; i < 25000; ++i) many.push_back(alloc::make_bytes(0));
  const auto& f = memory_state.node_frames;
  EXPECT_EQ(f.size(), 3u);
  EXPECT_EQ(f[0].used + f[1].used + f[2].used, 25003u);  // node 0, a, b
  std::sort(many.begin(), many.end());
  EXPECT_EQ(std::adjacent_find(many.begin(), many.end()), many.end());
}

TEST_F(MemoryTest, EarlierFrameWithRoomIsUsedBeforeANewFrame) {
  const auto& frames = memory_state.series_frames;
  // Fill the first frame with 64 KB buffers until a second frame is made.
  while (frames.size() < 2) alloc::make_bytes(65536 - 24 - 8);
  const uint32_t current = memory_state.current_series_frame;
  const uint32_t other = 1 - current;
  ASSERT_GT(frames[other].end - frames[other].heap, 64);
  // Fill the current frame to its end, in pieces below a big series: a small request then goes back
  // to the other frame. Pieces go in pairs, so the room keeps its 8 bytes past a multiple of 16.
  while (static_cast<size_t>(frames[current].end - frames[current].heap) > kDefaultFrameSize)
    for (int i = 0; i < 2; ++i) alloc::make_bytes(kDefaultFrameSize / 2 - 40);
  alloc::make_bytes(frames[current].end - frames[current].heap - 24);
  EXPECT_EQ(frames[current].heap, frames[current].end);
  NodeId small = alloc::make_bytes(16);
  ASSERT_EQ(frames.size(), 2u);
  auto* at = reinterpret_cast<uint8_t*>(series_buffer(small));
  EXPECT_TRUE(at >= frames[other].base && at < frames[other].end);
  EXPECT_EQ(memory_state.current_series_frame, other);
}

TEST_F(MemoryTest, OnlyTheBufferCarvedLastGivesItsRoomBack) {
  auto fill = [](NodeId n, uint32_t bytes) { series_buffer(n)->tail = bytes; };
  NodeId first = alloc::make_bytes(256);
  NodeId last = alloc::make_bytes(256);
  fill(first, 3);
  fill(last, 40);
  alloc::fit_last(first);  // another buffer follows it: kept whole
  EXPECT_EQ(series_buffer(first)->capacity, 256u);
  alloc::fit_last(last);
  EXPECT_EQ(series_buffer(last)->capacity, 48u);
  // The room went back to the frame: the next buffer starts right after the fitted one.
  NodeId next = alloc::make_bytes(16);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(series_buffer(next)), series_buffer(last)->end_ptr());
  NodeId big = alloc::make_bytes(kDefaultFrameSize);
  fill(big, 1);
  alloc::fit_last(big);
  EXPECT_EQ(series_buffer(big)->capacity, kDefaultFrameSize);
}

TEST_F(MemoryTest, HeapSeriesStayPut) {
  NodeId heap = alloc::make_heap_series(8, 16);
  SeriesBuffer* b = series_buffer(heap);
  EXPECT_TRUE(b->is_heap());
  EXPECT_TRUE(b->flags & kSeriesLive);
  EXPECT_EQ(memory_state.heap.size(), 1u);
  // Growing a heap series gives it an ordinary buffer.
  b->edit_cells()[0] = testing::integer_cell(7);
  b->set_length(1);
  SeriesBuffer* grown = alloc::expand_copy(heap, 0);
  EXPECT_FALSE(grown->is_heap());
  EXPECT_EQ(grown->cells_head()[0].int_value(), 7);
  EXPECT_TRUE(memory_state.heap.empty());
  EXPECT_EQ(memory_state.heap_retired.size(), 1u);
}

TEST_F(MemoryTest, FreedBigBlocksAreReusedWithinALimit) {
  gc::set_stress(0);
  auto address = [](NodeId n) { return reinterpret_cast<uint8_t*>(series_buffer(n)); };
  uint8_t* first = address(alloc::make_bytes(6 << 20));
  gc::collect();  // nothing roots it
  ASSERT_EQ(memory_state.spare.size(), 1u);
  // Too small a need for the block (it would waste more than it holds): a new mapping.
  NodeId small = alloc::make_bytes(2 << 20);
  EXPECT_NE(address(small), first);
  // A need the block holds takes it, with its data readable and writable to the end.
  NodeId again = alloc::make_bytes(5 << 20);
  EXPECT_EQ(address(again), first);
  EXPECT_TRUE(memory_state.spare.empty());
  SeriesBuffer* b = series_buffer(again);
  std::memset(b->edit_head(), 0x5A, b->capacity);
  EXPECT_EQ(b->head_ptr()[b->capacity - 1], 0x5A);
  // Many freed blocks: only the limit's worth stays mapped.
  uint64_t before = memory_state.os_bytes;
  for (int i = 0; i < 8; ++i) alloc::make_bytes(24 << 20);
  gc::collect();
  EXPECT_LE(memory_state.spare_bytes, uint64_t{64} << 20);
  EXPECT_LE(memory_state.os_bytes, before + (uint64_t{64} << 20));
}

// A big buffer below 4 MB that whole huge pages hold with at most a third wasted is mapped as
// them, on a huge-page boundary; others as whole pages.
TEST_F(MemoryTest, BigBlocksTakeWholeHugePagesWhenTheyWasteLittle) {
  gc::set_stress(0);
  constexpr size_t kHuge = 2u << 20;
  struct Case {
    int64_t bytes;
    size_t block;  // 0: the need rounded to whole pages
  } const cases[] = {{1200 << 10, 0}, {1600 << 10, kHuge}, {3 << 20, 2 * kHuge}, {6 << 20, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    const uint64_t os_before = memory_state.os_bytes;
    NodeId n = alloc::make_bytes(c.bytes);
    const size_t want = c.block ? c.block : (c.bytes + kBufferOverhead + 4095) / 4096 * 4096;
    ASSERT_EQ(memory_state.big.back().block_size, want);
    EXPECT_EQ(memory_state.os_bytes - os_before, want);
    if (c.block) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(series_buffer(n)) % kHuge, 0u);
    }
  }
}

// Growing into the rest of its huge pages keeps the buffer where it is; growing past them moves
// its pages. The data stays either way and the new room is writable to its end.
TEST_F(MemoryTest, ABigBufferGrowsIntoItsHugePagesThenPastThem) {
  gc::set_stress(0);
  NodeId n = alloc::make_cells(100000);
  SeriesBuffer* b = series_buffer(n);
  std::memset(b->edit_data(), 0x3C, b->capacity);
  b->tail = b->capacity;
  const uint32_t old_capacity = b->capacity;
  const uint64_t os_before = memory_state.os_bytes;
  for (int64_t grown : {int64_t{(2 << 20) - 4096}, int64_t{5 << 20}}) {
    SCOPED_TRACE(grown);
    SeriesBuffer* g = alloc::expand_remap(n, grown);
    ASSERT_EQ(g, series_buffer(n));
    EXPECT_EQ(g->capacity, grown);
    EXPECT_EQ(g->tail, old_capacity);
    EXPECT_EQ(g->data()[old_capacity - 1], 0x3C);
    std::memset(g->edit_data() + old_capacity, 0x5A, g->capacity - old_capacity);
    EXPECT_EQ(g->data()[g->capacity - 1], 0x5A);
    if (grown < (2 << 20)) {
      EXPECT_EQ(g, b);
      EXPECT_EQ(memory_state.os_bytes, os_before);
    }
  }
  EXPECT_EQ(memory_state.os_bytes - os_before, (size_t{5} << 20) + 4096 - (size_t{2} << 20));
}

// The sanitizer's shadow (where poisoned memory is recorded) belongs to addresses and outlives
// a mapping. Without the sanitizer there is none, and nothing reads as poisoned.
#if defined(ZEM_SANITIZE)
constexpr bool kShadow = true;
#else
constexpr bool kShadow = false;
#endif
void poison(void* p, size_t n, bool on = true) {
#if defined(ZEM_SANITIZE)
  on ? ASAN_POISON_MEMORY_REGION(p, n) : ASAN_UNPOISON_MEMORY_REGION(p, n);
#else
  (void)p, (void)n, (void)on;
#endif
}
const void* first_poisoned(const void* p, size_t n) {
#if defined(ZEM_SANITIZE)
  return __asan_region_is_poisoned(const_cast<void*>(p), n);
#else
  (void)p, (void)n;
  return nullptr;
#endif
}

// A big buffer grown past its mapping moves its pages. The range it leaves must carry no poison
// (whoever maps it next would fault), and the range it lands on must be writable whatever an
// earlier mapping there left poisoned. Both are set up: the buffer takes a spare block, whose room
// past the buffer is poisoned, and the range the kernel gives the move (the one it gives a new
// mapping of that size) is mapped, poisoned and unmapped first.
TEST_F(MemoryTest, ABufferMovedByItsGrowthLeavesNoPoisonAndFindsNone) {
  gc::set_stress(0);
  alloc::make_bytes(6 << 20);
  gc::collect();  // nothing roots it: a spare, poisoned while no buffer holds it
  ASSERT_EQ(memory_state.spare.size(), 1u);
  const BigSeries left = memory_state.spare.front();
  NodeId n = alloc::make_bytes(4 << 20);
  SeriesBuffer* b = series_buffer(n);
  ASSERT_EQ(reinterpret_cast<uint8_t*>(b), left.block);
  if (kShadow) {
    ASSERT_NE(first_poisoned(left.block, left.block_size), nullptr);
  }
  for (uint32_t i = 0; i < b->capacity; ++i) b->edit_data()[i] = static_cast<uint8_t>(i % 251);
  b->tail = b->capacity;
  const uint32_t had = b->capacity;
  // A page of ours just past the block keeps the growth from staying in place.
  void* guard = mmap(left.block + left.block_size, 4096, PROT_NONE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  // 12 MB and a page: not whole huge pages, which the kernel would align differently for a move.
  constexpr size_t kLanding = (12 << 20) + 4096;
  void* landing = mmap(nullptr, kLanding, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(landing, MAP_FAILED);
  poison(landing, kLanding);
  munmap(landing, kLanding);
  struct Leave {  // whatever the outcome, the cases after this one meet neither
    void* landing;
    void* guard;
    ~Leave() {
      poison(landing, kLanding, false);
      if (guard != MAP_FAILED) munmap(guard, 4096);
    }
  } leave{landing, guard};

  SeriesBuffer* g = alloc::expand_remap(n, kLanding - 32);
  if (kShadow) {
    ASSERT_EQ(static_cast<void*>(g), landing) << "the kernel put the move elsewhere: nothing is shown";
  }
  ASSERT_EQ(memory_state.big.back().block_size, kLanding);
  EXPECT_EQ(first_poisoned(left.block, left.block_size), nullptr) << "the range left";
  ASSERT_EQ(first_poisoned(g, kLanding), nullptr) << "the range landed on";
  std::memset(g->edit_data() + had, 0x5A, g->capacity - had);
  uint32_t wrong = 0;
  for (uint32_t i = 0; i < had; ++i) wrong += g->data()[i] != static_cast<uint8_t>(i % 251);
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(g->data()[g->capacity - 1], 0x5A);
}

// A buffer that grows past 128 KB leaves the frames for a mapping of its own: from then on its
// growth moves pages instead of copying, and a compaction never slides it. Its data stays whole
// through each growth and collection.
TEST_F(MemoryTest, AGrowingBufferTakesAMappingOfItsOwn) {
  gc::set_stress(0);
  static NodeId n;
  n = alloc::make_bytes(100 << 10);
  gc::add_root([](void*) { gc::mark_node(n); });
  SeriesBuffer* b = series_buffer(n);
  ASSERT_FALSE(b->is_big());
  for (uint32_t i = 0; i < b->capacity; ++i) b->edit_data()[i] = static_cast<uint8_t>(i % 251);
  b->tail = b->capacity;
  for (int64_t grown : {int64_t{200 << 10}, int64_t{1 << 20}, int64_t{3 << 20}}) {
    SCOPED_TRACE(grown);
    const uint32_t had = series_buffer(n)->capacity;
    SeriesBuffer* g = alloc::expand_remap(n, grown);
    ASSERT_EQ(g, series_buffer(n));
    EXPECT_TRUE(g->is_big());
    EXPECT_GE(g->capacity, grown);
    for (uint32_t i = had; i < g->capacity; ++i) g->edit_data()[i] = static_cast<uint8_t>(i % 251);
    g->tail = g->capacity;
    for (int j = 0; j < 200; ++j) alloc::make_bytes(1000);  // garbage in the frames below it
    gc::collect();
    ASSERT_EQ(series_buffer(n), g);
    const uint8_t* d = g->data();
    uint32_t wrong = 0;
    for (uint32_t i = 0; i < g->capacity; ++i) wrong += d[i] != static_cast<uint8_t>(i % 251);
    EXPECT_EQ(wrong, 0u);
  }
}

}  // namespace
}  // namespace zem

namespace zem {
namespace {

// Resident pages of [from, to) by mincore, whole pages only.
size_t resident_pages(uint8_t* from, uint8_t* to) {
  const uintptr_t a = (reinterpret_cast<uintptr_t>(from) + 4095) & ~uintptr_t{4095};
  const uintptr_t b = reinterpret_cast<uintptr_t>(to) & ~uintptr_t{4095};
  if (b <= a) return 0;
  std::vector<unsigned char> in((b - a) / 4096);
  if (mincore(reinterpret_cast<void*>(a), b - a, in.data()) != 0) return SIZE_MAX;
  return static_cast<size_t>(std::count_if(in.begin(), in.end(), [](unsigned char c) { return c & 1; }));
}

TEST_F(MemoryTest, FreeFrameRoomGoesBackToTheSystemAndLiveDataStays) {
  gc::set_stress(0);
  static NodeId kept;
  kept = alloc::make_bytes_filled(3000, 0x5A);
  gc::add_root([](void*) { gc::mark_node(kept); });
  EXPECT_FALSE(alloc::release_due());
  for (int i = 0; i < 3000; ++i) {
    SeriesBuffer* g = series_buffer(alloc::make_bytes(1000));
    std::memset(g->edit_data(), 1, g->capacity);  // garbage that was written: resident pages
  }
  gc::collect();
  ASSERT_TRUE(alloc::release_due());
  size_t free_resident = 0;
  for (const SeriesFrame& f : memory_state.series_frames) free_resident += resident_pages(f.heap, f.end);
  EXPECT_GT(free_resident, 100u);
  EXPECT_GE(alloc::release_free_pages(), free_resident * 4096);
  EXPECT_FALSE(alloc::release_due());
  for (const SeriesFrame& f : memory_state.series_frames) EXPECT_EQ(resident_pages(f.heap, f.end), 0u);
  const uint8_t* k = series_buffer(kept)->data();
  EXPECT_EQ(std::count(k, k + 3000, 0x5A), 3000);
  // The room given back is carved again as fresh memory.
  SeriesBuffer* fresh = series_buffer(alloc::make_bytes(200000));
  std::memset(fresh->edit_data(), 7, fresh->capacity);
  EXPECT_EQ(fresh->data()[fresh->capacity - 1], 7);
}

// While live data grows, empty frames keep the pages of the room that the last cycle carved from
// frames (the next cycle carves as much again) and give back those beyond it.
TEST_F(MemoryTest, EmptyFramesGiveTheirPagesBackOnlyWhileLiveDataGrows) {
  gc::set_stress(0);
  static std::vector<NodeId> kept;
  kept.clear();
  gc::add_root([](void*) {
    for (NodeId n : kept) gc::mark_node(n);
  });
  const auto garbage = [] {
    for (int i = 0; i < 3000; ++i) {
      SeriesBuffer* g = series_buffer(alloc::make_bytes(2000));
      std::memset(g->edit_data(), 1, g->capacity);
    }
  };
  const auto empty_frames = [](size_t& resident) {
    size_t n = 0;
    resident = 0;
    for (const SeriesFrame& f : memory_state.series_frames) {
      if (f.heap != f.base) continue;
      ++n;
      resident += resident_pages(f.base, f.end);
    }
    return n;
  };
  // Garbage, then live data past the collection threshold: the heap grows, and the room that the
  // garbage took is what the next cycle carves.
  garbage();
  for (int i = 0; i < 3000; ++i) kept.push_back(alloc::make_bytes_filled(2000, 0x5A));
  gc::collect();
  size_t resident = 0;
  ASSERT_GT(empty_frames(resident), 0u);
  EXPECT_GT(resident, 0u);
  // Live data grows in a big series while the frames carve nothing: their room goes back.
  kept.push_back(alloc::make_bytes_filled(12 << 20, 0x5A));
  gc::collect();
  ASSERT_GT(empty_frames(resident), 0u);
  EXPECT_EQ(resident, 0u);
  // As much garbage again with the live data unchanged: the room is kept for the next carving.
  garbage();
  gc::collect();
  ASSERT_GT(empty_frames(resident), 0u);
  EXPECT_GT(resident, 0u);
  for (NodeId n : kept) {
    const uint8_t* k = series_buffer(n)->data();
    ASSERT_EQ(std::count(k, k + 2000, 0x5A), 2000);
  }
}

// A native that carves without a safe point (a deep copy) goes past the collection threshold
// before its collection runs: the frames that carving took stay for the next cycle's, rather than
// going back to the system and being mapped, and faulted in, again.
TEST_F(MemoryTest, TheRoomKeptCoversWhatTheLastCycleCarvedPastTheThreshold) {
  gc::set_stress(0);
  const auto carve = [] {
    for (int i = 0; i < 4000; ++i) {
      SeriesBuffer* g = series_buffer(alloc::make_bytes(2000));
      std::memset(g->edit_data(), 1, g->capacity);
    }
  };
  carve();  // 8 MB of garbage: twice the threshold, no collection between
  ASSERT_GT(memory_state.bytes_since_collect, 2 * memory_state.collect_threshold - (1u << 20));
  gc::collect();
  const uint64_t mapped = memory_state.os_bytes;
  carve();
  gc::collect();
  carve();
  EXPECT_EQ(memory_state.os_bytes, mapped);
}

// Freed big blocks keep their pages while they stay within the live bytes of recent cycles (a
// loop that drops a text of that size makes the next one there), and give them back once the live
// data has stayed well below them.
TEST_F(MemoryTest, SparesKeepTheirPagesWithinTheLiveBytesOfRecentCycles) {
  gc::set_stress(0);
  static NodeId kept;
  kept = alloc::make_bytes_filled(8 << 20, 0x5A);
  gc::add_root([](void*) {
    if (kept) gc::mark_node(kept);
  });
  SeriesBuffer* b = series_buffer(alloc::make_bytes(6 << 20));
  std::memset(b->edit_data(), 1, b->capacity);
  gc::collect();
  ASSERT_EQ(memory_state.spare.size(), 1u);
  const BigSeries s = memory_state.spare.front();
  const size_t pages = resident_pages(s.block, s.block + s.block_size);
  EXPECT_GT(pages, 1000u);
  gc::collect();  // no carving took it: still within the live bytes
  ASSERT_EQ(memory_state.spare.size(), 1u);
  EXPECT_EQ(resident_pages(s.block, s.block + s.block_size), pages);
  NodeId again = alloc::make_bytes(5 << 20);
  ASSERT_EQ(reinterpret_cast<uint8_t*>(series_buffer(again)), s.block);
  gc::collect();  // a spare again
  kept = 0;
  int cycles = 0;
  while (memory_state.spare.front().resident && cycles < 8) {
    gc::collect();
    ++cycles;
  }
  EXPECT_FALSE(memory_state.spare.front().resident) << "after " << cycles << " collections";
  EXPECT_EQ(resident_pages(s.block, s.block + s.block_size), 0u);
  SeriesBuffer* a = series_buffer(alloc::make_bytes(5 << 20));
  std::memset(a->edit_data(), 7, a->capacity);
  EXPECT_EQ(a->data()[a->capacity - 1], 7);
}

// A big buffer grown past its mapping takes a spare block whose pages are resident (its data copied
// there) rather than pages the kernel must clear; the block it left becomes a spare at once.
TEST_F(MemoryTest, ABufferGrownPastItsMappingTakesAResidentSpare) {
  gc::set_stress(0);
  static NodeId kept;
  kept = alloc::make_bytes(8 << 20);  // live bytes that keep the spare's pages
  gc::add_root([](void*) { gc::mark_node(kept); });
  alloc::make_bytes(6 << 20);
  gc::collect();
  ASSERT_EQ(memory_state.spare.size(), 1u);
  const BigSeries s = memory_state.spare.front();
  NodeId n = alloc::make_bytes(3 << 19);  // a big block of its own
  SeriesBuffer* b = series_buffer(n);
  ASSERT_TRUE(b->is_big());
  uint8_t* const left = reinterpret_cast<uint8_t*>(b);
  for (uint32_t i = 0; i < b->capacity; ++i) b->edit_data()[i] = static_cast<uint8_t>(i % 251);
  b->tail = b->capacity;
  const uint32_t had = b->capacity;
  const uint64_t mapped = memory_state.os_bytes;
  SeriesBuffer* g = alloc::expand_remap(n, 5 << 20);
  ASSERT_EQ(g, series_buffer(n));
  EXPECT_EQ(reinterpret_cast<uint8_t*>(g), s.block);
  EXPECT_EQ(memory_state.os_bytes, mapped);
  EXPECT_EQ(g->tail, had);
  uint32_t wrong = 0;
  for (uint32_t i = 0; i < had; ++i) wrong += g->data()[i] != static_cast<uint8_t>(i % 251);
  EXPECT_EQ(wrong, 0u);
  std::memset(g->edit_data() + had, 0x5A, g->capacity - had);
  EXPECT_EQ(g->data()[g->capacity - 1], 0x5A);
  ASSERT_EQ(memory_state.spare.size(), 1u);
  EXPECT_EQ(memory_state.spare.front().block, left);
}

// A buffer that grows by doubling (a block appended to) asks for the collection its next step would
// ask for before that step, so the big block a dropped one left is a spare for it: a program that
// builds a big block in a loop holds one such block at its peak, not two.
TEST_F(MemoryTest, ABufferGrowingByDoublingTakesTheBlockDroppedBeforeItsNextStep) {
  gc::set_stress(0);
  gc::set_enabled(true);
  static NodeId kept, grown;
  kept = alloc::make_bytes(12 << 20);
  grown = 0;
  gc::add_root([](void*) {
    gc::mark_node(kept);
    gc::mark_node(grown);
  });
  gc::collect();  // the next collection is due after about the kept bytes
  const uint8_t* dropped = reinterpret_cast<uint8_t*>(series_buffer(alloc::make_bytes(6 << 20)));
  grown = alloc::make_bytes(3 << 19);
  alloc::expand_copy(grown, 3 << 20);
  alloc::expect_growth(grown, 6 << 20);
  for (int i = 0; i < 2; ++i) gc::safe_point();  // a loop's turns between two growth steps
  alloc::expand_copy(grown, 6 << 20);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(series_buffer(grown)), dropped);
  gc::set_enabled(false);
}

// A result of 100,000 cells made anew in a loop: the collector never slides a live one, and a dead
// one's block goes to the next with its pages, instead of fresh ones from the system.
TEST_F(MemoryTest, AFrameSizedNeedTakesABlockOfItsOwnThatTheNextOneTakesAgain) {
  gc::set_stress(0);
  static NodeId kept = 0;
  auto address = [](NodeId n) { return reinterpret_cast<uint8_t*>(series_buffer(n)); };
  NodeId dead = alloc::make_cells(100000);
  kept = alloc::make_cells(100000);
  EXPECT_TRUE(memory_state.series_frames.empty());
  ASSERT_EQ(memory_state.big.size(), 2u);
  uint8_t* const kept_at = address(kept);
  uint8_t* const dead_at = address(dead);
  SeriesBuffer* d = series_buffer(dead);
  std::memset(d->edit_data(), 1, d->capacity);
  gc::add_root([](void*) { gc::mark_node(kept); });
  gc::collect();
  EXPECT_EQ(address(kept), kept_at);
  ASSERT_EQ(memory_state.spare.size(), 1u);
  const BigSeries s = memory_state.spare.front();
  EXPECT_EQ(resident_pages(s.block, s.block + s.block_size), s.block_size / 4096);
  EXPECT_EQ(address(alloc::make_cells(100000)), dead_at);
  EXPECT_TRUE(memory_state.spare.empty());
}

// A collection keeps the node slots of the lowest frames resident up to the room the nodes made
// before the next one take (kMinNodeThreshold here): a program making garbage takes the same slot
// pages cycle after cycle without faulting them in again. Beyond that room empty frames are
// returned and the free top of a frame gives its pages back.
TEST_F(MemoryTest, NodeFramesBeyondTheNextCyclesRoomAreReturnedAtTheNextCollection) {
  gc::set_stress(0);
  static std::vector<NodeId> kept;
  kept.clear();
  auto slots = [](uint32_t from, uint32_t to) {
    return resident_pages(reinterpret_cast<uint8_t*>(&memory_state.nodes[from]),
                          reinterpret_cast<uint8_t*>(&memory_state.nodes[to]));
  };
  constexpr uint32_t cap = kNodeFrameCapacity;
  // The frames whose free room covers the threshold, the first holding ten kept nodes.
  constexpr uint32_t room = kMinNodeThreshold / cap + 1;
  static_assert((room - 1) * cap < kMinNodeThreshold + 10 && room * cap >= kMinNodeThreshold + 10);
  std::vector<NodeId> all;
  for (uint32_t i = 0; i < (room + 2) * cap - 10; ++i) all.push_back(alloc::make_bytes(0));
  ASSERT_EQ(memory_state.node_frames.size(), room + 2);
  // A few nodes of the first frame kept, and one low in the last.
  for (int i = 0; i < 10; ++i) kept.push_back(all[i * 7]);
  const NodeId last = all[(room + 1) * cap + 5];
  kept.push_back(last);
  gc::add_root([](void*) {
    for (NodeId n : kept) gc::mark_node(n);
  });
  gc::collect();
  const auto& frames = memory_state.node_frames;
  for (uint32_t k = 0; k < room + 2; ++k) EXPECT_EQ(frames[k].present, k != room) << k;
  // The first frames hold the next cycle's room: their slots stay resident, zeroed.
  EXPECT_GT(slots(cap, room * cap), (room - 1) * cap * sizeof(SeriesBuffer*) / 4096 - 3);
  EXPECT_EQ(slots(room * cap, (room + 1) * cap), 0u);
  EXPECT_EQ(slots(last + 1024, (room + 2) * cap), 0u);  // the free top of the last frame
  EXPECT_EQ(memory_state.current_node_frame, 0u);  // the first frame with room
  for (NodeId n : kept) EXPECT_TRUE(node_live(n));
  EXPECT_EQ(alloc::live_node_count(), kept.size());
  // New nodes take the lowest free slots, in order; the returned range is made again last.
  std::vector<NodeId> next;
  for (int i = 0; i < 4; ++i) next.push_back(alloc::make_bytes(0));
  EXPECT_EQ(next, (std::vector<NodeId>{2, 3, 4, 5}));
  while (!frames[room].present) alloc::make_bytes(0);
  for (uint32_t k = 0; k < room + 2; ++k)
    if (k != room) EXPECT_EQ(frames[k].used, cap) << k;
  EXPECT_EQ(frames.size(), room + 2);
  for (NodeId n : kept) EXPECT_TRUE(node_live(n));
}

TEST_F(MemoryTest, AFrameMadeTouchesNoSlotPageItHasNotHandedOut) {
  gc::set_stress(0);
  auto slots = [](uint32_t from, uint32_t to) {
    return resident_pages(reinterpret_cast<uint8_t*>(&memory_state.nodes[from]),
                          reinterpret_cast<uint8_t*>(&memory_state.nodes[to]));
  };
  const uint32_t second = kNodeFrameCapacity;
  for (uint32_t i = 0; i < kNodeFrameCapacity + 100; ++i) alloc::make_bytes(0);
  ASSERT_EQ(memory_state.node_frames.size(), 2u);
  EXPECT_EQ(slots(second + 1024, 2 * second), 0u);
}

}  // namespace
}  // namespace zem

namespace zem {
namespace {

// Copies what of [p, p + n) this process may read into `out` (the system reads it, so an
// inaccessible page ends the copy instead of faulting); answers the bytes copied.
size_t copy_readable(const uint8_t* p, size_t n, uint8_t* out) {
  iovec local{out, n};
  iovec remote{const_cast<uint8_t*>(p), n};
  ssize_t got = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
  return got < 0 ? 0 : static_cast<size_t>(got);
}

// Stress mode moves every live buffer at each collection and makes the memory left behind
// inaccessible. Another thread maps, fills and checks memory of its own meanwhile, in sizes that
// take the address ranges the collector leaves: none of its mappings may be touched.
TEST_F(MemoryTest, StressModeLeavesMemoryInaccessibleAndOtherThreadsMappingsAlone) {
  gc::set_stress(1);
  static std::vector<NodeId> kept;
  kept.clear();
  for (int i = 0; i < 40; ++i) kept.push_back(alloc::make_bytes_filled(60000, static_cast<uint8_t>(i)));
  kept.push_back(alloc::make_bytes_filled(3 << 20, 0xA5));  // a big series
  gc::add_root([](void*) {
    for (NodeId n : kept) gc::mark_node(n);
  });

  std::atomic<bool> stop{false};
  std::atomic<int> damaged{0};
  std::atomic<int> mappings{0};
  std::thread other([&] {
    const size_t sizes[] = {kDefaultFrameSize, kMaxFrameSize, 64 << 10, (3 << 20) + 4096};
    struct Mapping {
      uint8_t* p = nullptr;
      size_t n = 0;
      uint8_t fill = 0;
    };
    Mapping ring[8];
    std::vector<uint8_t> copy(4 << 20);
    for (uint32_t round = 0; !stop.load(); ++round) {
      Mapping& m = ring[round % 8];
      if (m.p) {
        const size_t got = copy_readable(m.p, m.n, copy.data());
        if (got != m.n || std::count(copy.begin(), copy.begin() + static_cast<ptrdiff_t>(m.n), m.fill) !=
                              static_cast<ptrdiff_t>(m.n))
          ++damaged;
        munmap(m.p, m.n);
      }
      m.n = sizes[round % 4];
      m.fill = static_cast<uint8_t>(round | 1);
      void* p = mmap(nullptr, m.n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (p == MAP_FAILED) {
        ++damaged;
        m.p = nullptr;
        continue;
      }
      m.p = static_cast<uint8_t*>(p);
      std::memset(m.p, m.fill, m.n);
      ++mappings;
    }
    for (Mapping& m : ring)
      if (m.p) munmap(m.p, m.n);
  });

  std::vector<uint8_t> probe(64);
  for (int i = 0; i < 300; ++i) {
    const uint8_t* small_before = series_buffer(kept[0])->data();
    const uint8_t* big_before = series_buffer(kept.back())->data();
    gc::collect();
    ASSERT_NE(series_buffer(kept[0])->data(), small_before);
    ASSERT_NE(series_buffer(kept.back())->data(), big_before);
    ASSERT_EQ(copy_readable(small_before, probe.size(), probe.data()), 0u) << "round " << i;
    ASSERT_EQ(copy_readable(big_before, probe.size(), probe.data()), 0u) << "round " << i;
  }
  stop = true;
  other.join();
  EXPECT_GT(mappings.load(), 0);
  EXPECT_EQ(damaged.load(), 0) << "of " << mappings.load() << " mappings";
  for (size_t i = 0; i < kept.size(); ++i) {
    const SeriesBuffer* b = series_buffer(kept[i]);
    const uint8_t want = i + 1 < kept.size() ? static_cast<uint8_t>(i) : 0xA5;
    EXPECT_EQ(std::count(b->data(), b->data() + b->capacity, want), static_cast<ptrdiff_t>(b->capacity)) << i;
  }
}

}  // namespace
}  // namespace zem
