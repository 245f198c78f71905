// The value-slot pool: acquiring, reading and releasing value cells by small integers.
#include "runtime/slot_pool.h"

#include "runtime/collector.h"
#include "runtime/error.h"
#include "runtime/memory.h"

namespace zem::slot_pool {

SlotPoolState slot_pool_state;

namespace {

SlotPoolState& P = slot_pool_state;

// A free slot is an integer! cell whose third word holds the next free index (-1 ends the list).
void thread_free(uint32_t first) {
  // Chains the slots from first to the last into one ascending free list and makes first the head,
  // which drops any older list. reset and acquire call it only when no free slot is left. Setting
  // tail to capacity makes the block's length cover every slot.
  Cell* cells = record_cells(P.block);
  for (uint32_t i = first; i < P.capacity; ++i) {
    uint32_t next = i + 1 < P.capacity ? i + 1 : 0xFFFFFFFFu;
    cells[i] = Cell{TYPE_INTEGER, 0, next, 0};
    P.is_free[i] = true;
  }
  P.free_head = static_cast<int32_t>(first);
  SeriesBuffer* b = series_buffer(P.block);
  b->tail = b->capacity;
}

void mark_pool(void*) { gc::mark_block(P.block); }

}  // namespace

void reset() {
  P.block = alloc::make_cells(P.capacity);
  P.is_free.assign(P.capacity, true);
  thread_free(0);
  gc::set_fixed_root(gc::RootSlot::slot_pool, mark_pool);
}

uint32_t acquire(const Cell& value) {
  // The pool block is made on the first acquire.
  if (P.block == 0) reset();
  // With no free slot, capacity doubles: a full pool of 8 grows to 16 cells, and slots 8 to 15 are
  // chained with free_head at 8.
  if (P.free_head < 0) {
    uint32_t old = P.capacity;
    alloc::expand_copy(P.block, int64_t{old} * 2 * sizeof(Cell));
    P.capacity = old * 2;
    P.is_free.resize(P.capacity, true);
    thread_free(old);
  }
  uint32_t index = static_cast<uint32_t>(P.free_head);
  Cell* cell = record_cells(P.block) + index;
  P.free_head = cell->int_value();
  *cell = value;
  P.is_free[index] = false;
  // The handle is index plus one, so 0 never names a slot: release(0) does nothing and slot_at(0)
  // answers null.
  return index + 1;
}

void release(uint32_t slot) {
  if (slot == 0) return;
  uint32_t index = slot - 1;
  // A second release of the same slot, a handle past capacity, or a release before any acquire
  // raises internal wrong-mem.
  if (P.block == 0 || index >= P.capacity || P.is_free[index]) fire(Err::internal_wrong_mem);
  // A freed slot goes to the head of the list, so the next acquire takes it back first.
  record_cells(P.block)[index] = Cell{TYPE_INTEGER, 0, static_cast<uint32_t>(P.free_head), 0};
  P.free_head = static_cast<int32_t>(index);
  P.is_free[index] = true;
}

Cell* slot_at(uint32_t slot) {
  // The free flag is not checked here: a released slot answers its integer link cell.
  if (slot == 0 || slot > P.capacity || P.block == 0) return nullptr;
  return record_cells(P.block) + (slot - 1);
}

}  // namespace zem::slot_pool
