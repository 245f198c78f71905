// Fields of faces, fonts and paras by index (see facet_access.h).
#include "gui/face/facet_access.h"

#include "datatypes/context.h"
#include "datatypes/object.h"
#include "datatypes/symbol.h"
#include "datatypes/unset_none_logic.h"
#include "gui/backend/window/window_slots.h"

namespace zem::gui {

Cell* field_slot(const Cell& object, uint32_t index) { return backend::facet(object, index); }

Cell field_of(const Cell& object, uint32_t index) {
  const Cell* slot = field_slot(object, index);
  return slot ? *slot : make_none();
}

bool is_word(const Cell& value, std::string_view name) { return backend::word_is(value, name); }

Cell global_path(std::string_view root, std::initializer_list<std::string_view> fields) {
  const Cell* v = context::symbol_value_cell(symbol::intern(root), context::global());
  if (v == nullptr) return make_none();
  Cell at = *v;
  for (std::string_view name : fields) {
    if (!at.is(TYPE_OBJECT)) return make_none();
    const int32_t i = object::field_index(at, symbol::intern(name));
    if (i < 0) return make_none();
    at = *context::value_at(at.object_context(), static_cast<uint32_t>(i));
  }
  return at;
}

}  // namespace zem::gui
