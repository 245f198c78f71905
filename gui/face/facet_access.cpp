// Fields of faces, fonts and paras by index (see facet_access.h).
#include "gui/face/facet_access.h"

#include "datatypes/context.h"
#include "datatypes/object.h"
#include "datatypes/symbol.h"
#include "datatypes/unset_none_logic.h"
#include "runtime/ownership.h"

namespace zem::gui {

// Points straight into the object's context values; null for a non-object or an index at or past
// its word count, such as index 25 on a plain face! of 25 fields.
Cell* field_slot(const Cell& object, uint32_t index) {
  if (!object.is(TYPE_OBJECT)) return nullptr;
  const NodeId ctx = object.object_context();
  if (index >= context::word_count(ctx)) return nullptr;
  return context::values(ctx) + index;
}

void put_owned(const Cell& object, uint32_t index, const Cell& value) {
  Cell* slot = field_slot(object, index);
  if (!slot) return;
  *slot = value;
  // Registers the object as owner of the stored value under the field's own word, so in-place
  // changes to that value reach the object's deep-change handler.
  ownership::set_owner(value, object, *context::word_at(object.object_context(), index));
}

Cell field_of(const Cell& object, uint32_t index) {
  const Cell* slot = field_slot(object, index);
  return slot ? *slot : make_none();
}

bool is_key(const Cell& key, std::string_view name) {
  if (!key.is(TYPE_WORD) && !key.is(TYPE_LIT_WORD) && !key.is(TYPE_SET_WORD)) return false;
  const std::string_view n = symbol::name(key.word_symbol());
  if (n.size() != name.size()) return false;
  // Only the key's characters are folded to lower case, so `name` must already be lower case:
  // `Cursor:` matches "cursor", but a name "Cursor" never matches.
  for (size_t i = 0; i < n.size(); ++i)
    if ((n[i] >= 'A' && n[i] <= 'Z' ? n[i] + ('a' - 'A') : n[i]) != name[i]) return false;
  return true;
}

bool is_word(const Cell& value, std::string_view name) {
  return (value.is(TYPE_WORD) || value.is(TYPE_LIT_WORD)) && is_key(value, name);
}

Cell global_path(std::string_view root, std::initializer_list<std::string_view> fields) {
  const Cell* v = context::system_value_cell(symbol::intern(root));
  if (v == nullptr) return make_none();
  Cell at = *v;
  for (std::string_view name : fields) {
    // Each step needs an object that has the field; a missing field or a non-object stops the walk
    // with none.
    if (!at.is(TYPE_OBJECT)) return make_none();
    const int32_t i = object::field_index(at, symbol::intern(name));
    if (i < 0) return make_none();
    at = *context::value_at(at.object_context(), static_cast<uint32_t>(i));
  }
  return at;
}

}  // namespace zem::gui
