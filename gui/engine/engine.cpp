// The GUI engine's loader: evaluates the embedded sources with the boot-only routine constructor
// and checks the prototypes' field order.
#include "gui/engine/engine.h"

#include <cstdio>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/function.h"
#include "datatypes/native.h"
#include "datatypes/object.h"
#include "datatypes/symbol.h"
#include "datatypes/unset_none_logic.h"
#include "evaluator/interpreter.h"
#include "datatypes/stack.h"
#include "gui/face/facets.h"
#include "library/boot.h"
#include "runtime/boot_state.h"
#include "runtime/error.h"
#include "runtime/startup.h"

namespace zem::gui::engine {

namespace {

constexpr boot::LibrarySource kSources[] = {
#define ZEM_LIBRARY_SOURCE(name, bytes) {name, std::string_view(bytes, sizeof(bytes) - 1)},
#define ZEM_LIBRARY_DIGEST(hex)
#include "engine_sources.inc"
#undef ZEM_LIBRARY_SOURCE
#undef ZEM_LIBRARY_DIGEST
};

// The prototypes come first. The platform's `init` runs after the last source: it makes screen
// faces and may use any word of the engine, and its back end waits for GTK, which starts on a thread
// of its own meanwhile (gui::prepare).
constexpr std::string_view kLoadOrder[] = {
    "faces.zem",    "utilities.zem",       "rich_text.zem", "dispatch.zem", "show.zem",     "view.zem",
    "layout.zem",   "layout_rules.zem",    "event_functions.zem", "focus.zem", "handlers.zem", "requesters.zem"};

[[noreturn]] void fail(const std::string& message) {
  std::fputs((message + "\n").c_str(), stderr);
  runtime_exit(-2);
}

void set_global(std::string_view name, const Cell& value) {
  context::set_or_add_word(context::global(), make_word_cell(symbol::intern(name), 0), value);
}

// `boot-routine` again, for the engine's sources only: the library unset it once it was built.
void define_routine_constructor() {
  Cell spec = boot::load_source("'name [word!] spec [block!]");
  stack::push_value(spec);
  Cell ctor = function::make_routine(spec, native::find_routine("boot-routine"), -1, true);
  set_global("boot-routine", ctor);
  stack::reset();
}

constexpr boot::SourceSet kSet{kSources, kLoadOrder};

void check_prototype(std::string_view word, std::span<const std::string_view> names) {
  const Cell* value = context::symbol_value_cell(symbol::intern(word), context::global());
  std::string fault = value ? field_order_fault(*value, word, names) : std::string(word) + " is not defined";
  if (!fault.empty()) fail("*** GUI engine: " + fault);
}

}  // namespace

void evaluate_source(std::string_view name, std::string_view text) {
  boot::run_or_exit(text, "*** GUI engine: " + std::string(name) + " did not load");
}

std::string field_order_fault(const Cell& object, std::string_view prototype,
                              std::span<const std::string_view> names) {
  if (!object.is(TYPE_OBJECT)) return std::string(prototype) + " is not an object";
  const NodeId ctx = object.object_context();
  const uint32_t count = context::word_count(ctx);
  uint32_t at = 0;
  for (uint32_t i = 0; i < count; ++i) {
    std::string_view field = symbol::name(context::word_at(ctx, i)->word_symbol());
    if (field == "self") continue;
    if (at == names.size())
      return std::string(prototype) + " has a field " + std::string(field) + " after its last, " +
             std::string(names.back());
    if (field != names[at])
      return std::string(prototype) + " field " + std::to_string(at) + " is " + std::string(field) +
             ", where the back end reads " + std::string(names[at]);
    ++at;
  }
  if (at < names.size())
    return std::string(prototype) + " lacks the field " + std::string(names[at]) + " (index " +
           std::to_string(at) + ")";
  return {};
}

void prescan() { boot::prescan(kSet); }

void load() {
  const bool was_loading = boot_state.loading;
  boot_state.loading = true;  // the engine's functions are library functions
  define_routine_constructor();
  boot::load(kSet, [](const boot::LibrarySource& s) {
    evaluate_source(s.name, s.text);
    if (s.name == "faces.zem") {
      check_prototype("face!", {kFaceFacetNames, kFaceProtoFacets});
      check_prototype("font!", kFontFacetNames);
      check_prototype("para!", kParaFacetNames);
      check_prototype("scroller!", kScrollerFacetNames);
    }
  });
  set_global("boot-routine", shared_cells.unset);
  evaluate_source("view.zem", "system/view/platform/init");
  boot_state.loading = was_loading;
}

}  // namespace zem::gui::engine
