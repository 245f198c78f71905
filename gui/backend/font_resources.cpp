// The registry classes of platform objects (see font_resources.h).
#include "gui/backend/font_resources.h"

#include <cstring>

#include "datatypes/handle.h"
#include "runtime/resources.h"

namespace zem::gui {

namespace {

// The head of the list of held records: a plain pointer, never destroyed, so the records the
// registry still holds when the process ends stay reachable (the registry's own tables are
// destroyed first) and leak checks report only records that were really lost.
HeldObject* held_records = nullptr;

void release(void* data) {
  auto* record = static_cast<HeldObject*>(data);
  handle::release(record->handle);
  if (record->prev) record->prev->next = record->next;
  else held_records = record->next;
  if (record->next) record->next->prev = record->prev;
  delete record;
}

// The class of that name, registered when the registry does not have it yet.
uint32_t class_named(const char* name) {
  const auto& classes = resources::resource_state.classes;
  for (size_t i = 0; i < classes.size(); i++)
    if (classes[i].name == name && classes[i].release == &release) return static_cast<uint32_t>(i + 1);
  return resources::register_class(name, &release);
}

}  // namespace

uint32_t font_class() { return class_named("font"); }
uint32_t com_object_class() { return class_named("com-object"); }

Cell hold(HeldObject* record, uint32_t class_id, uint32_t kind) {
  record->next = held_records;
  if (held_records) held_records->prev = record;
  held_records = record;
  record->handle = handle::add(reinterpret_cast<uintptr_t>(record), kind);
  record->resource = resources::add(record, class_id);
  Cell c = handle::make(record->handle, kind);
  c.set_handle_resource(record->resource);
  return c;
}

HeldObject* held_object(const Cell& cell) {
  if (!cell.is(TYPE_HANDLE) || cell.handle_resource() < 0) return nullptr;
  return reinterpret_cast<HeldObject*>(handle::resolve(cell.handle_index()));
}

void release_held(const Cell& cell) {
  if (HeldObject* record = held_object(cell)) resources::remove(record->resource, true);
}

}  // namespace zem::gui
