// The registry classes of platform objects (see font_resources.h).
#include "gui/face/font_resources.h"

#include "datatypes/handle.h"
#include "gui/face/utils.h"
#include "runtime/resources.h"

namespace zem::gui {

namespace {

// The head of the list of held records: a plain pointer, never destroyed, so the records the
// registry still holds when the process ends stay reachable (the registry's own tables are
// destroyed first) and leak checks report only records that were really lost.
HeldObject* held_records = nullptr;

void release_font(void* data) { delete static_cast<HeldObject*>(data); }

// The class "font", registered when the registry does not have it yet.
uint32_t font_class() {
  const auto& classes = resources::resource_state.classes;
  for (size_t i = 0; i < classes.size(); i++)
    if (classes[i].name == "font") return static_cast<uint32_t>(i + 1);
  return resources::register_class("font", &release_font);
}

}  // namespace

HeldObject::~HeldObject() {
  handle::release(handle);
  // A record that was never held (a layout made for one query) is on no list.
  if (prev) prev->next = next;
  else if (held_records == this) held_records = next;
  if (next) next->prev = prev;
}

Cell hold(HeldObject* record, HeldClass held_class, uint32_t kind) {
  record->next = held_records;
  if (held_records) held_records->prev = record;
  held_records = record;
  record->handle = handle::add(reinterpret_cast<uintptr_t>(record), kind);
  record->resource = held_class == HeldClass::font ? resources::add(record, font_class())
                                                   : backend::add_com_object(backend::ComKind::held, record);
  record->entry = resources::data_of(record->resource);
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
