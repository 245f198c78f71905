// Platform objects that Zem values hold through handle! cells: fonts in the registry class "font",
// text formats, text layouts and other reference-counted objects in the class "com-object". The
// collector keeps an object while a reachable handle names its registry entry and releases it
// (deleting the C++ record and staling every copy of the handle) once none does.
#pragma once

#include <cstdint>

#include "runtime/cell.h"

namespace zem::gui {

// The base of every record held this way: deleting it releases what it wraps, and its handle.
struct HeldObject {
  HeldObject() = default;
  HeldObject(const HeldObject&) = delete;
  HeldObject& operator=(const HeldObject&) = delete;
  virtual ~HeldObject();

  uint32_t handle = 0;    // the handle table index, released with the record
  int32_t resource = -1;  // the registry entry
  // Every held record is on one list, which outlives the registry's tables at exit, with the
  // registry's own data of its entry.
  HeldObject* prev = nullptr;
  HeldObject* next = nullptr;
  void* entry = nullptr;
};

enum class HeldClass : uint8_t { font, com_object };

// Registers the record in the class under a new handle of `kind` and answers the handle cell
// that keeps it alive. The registry owns the record from here on.
Cell hold(HeldObject* record, HeldClass held_class, uint32_t kind);

// The record a handle cell names, or null (not a handle, released, or of another record type).
template <class T>
T* held(const Cell& cell);

// Releases the record now; the handle cell, and every copy of it, resolves to nothing afterwards.
void release_held(const Cell& cell);

// ---- Implementation ----------------------------------------------------------------------------

HeldObject* held_object(const Cell& cell);

template <class T>
T* held(const Cell& cell) {
  return dynamic_cast<T*>(held_object(cell));
}

}  // namespace zem::gui
