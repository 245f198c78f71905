// The GUI engine's loader: registers stand-ins for the back-end routines not built yet, binds the
// engine's routine specs, evaluates the embedded sources and checks the prototypes' field order.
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

struct Source {
  std::string_view name;
  std::string_view text;
};

constexpr Source kSources[] = {
#define ZEM_LIBRARY_SOURCE(name, bytes) {name, std::string_view(bytes, sizeof(bytes) - 1)},
#define ZEM_LIBRARY_DIGEST(hex)
#include "engine_sources.inc"
#undef ZEM_LIBRARY_SOURCE
#undef ZEM_LIBRARY_DIGEST
};

// The prototypes come first. The platform's `init` runs after the last source: it makes screen
// faces and may use any word of the engine, and its back end waits for GTK, which starts on a thread
// of its own meanwhile (gui::prepare).
constexpr std::string_view kLoadOrder[] = {"faces.zem", "utilities.zem", "rich_text.zem", "rtd.zem",
                                           "dispatch.zem", "show.zem", "view.zem", "layout.zem",
                                           "layout_rules.zem", "utilities2.zem", "focus.zem", "handlers.zem",
                                           "requesters.zem"};

// Registry names of the routines the engine binds. The first 31 are the routine fields of
// `system/view/platform`, in field order, with the specs view.zem gives them. `gui-init` is the
// back end's own start-up, which the platform's `init` calls with the platform object (so that
// the back end can store `version`, `build` and `product` in it before the object is published);
// it answers true when a display is open.
constexpr std::string_view kRoutineNames[] = {
    "make-null-handle", "fetch-all-screens", "get-current-screen", "get-screen-size", "size-text",
    "on-change-facet", "update-text", "update-font", "update-para", "destroy-view", "detach-image",
    "update-view", "refresh-window", "redraw", "show-window", "make-view", "draw-image",
    "draw-face", "do-event-loop", "exit-event-loop", "request-font", "request-file", "request-dir",
    "text-box-metrics", "update-scroller", "set-dark-mode", "support-dark-mode?", "toggle-GPU",
    "gui-init"};

// Stands in for the back end's start-up until there is one: no display is open, so the engine
// starts without screens (the words that need none work).
const Cell* no_display(Cell*, uint32_t) { return &shared_cells.false_value; }

// Stands in for a back-end routine that is not built yet: the error's `where` names the routine.
const Cell* not_done(Cell*, uint32_t) { fire(Err::internal_not_done); }

// Cairo has one renderer: switching has nothing to recreate (the engine re-makes the windows'
// children itself).
const Cell* toggle_gpu(Cell*, uint32_t) { return nullptr; }

struct Bound {
  std::string_view name;
  RoutineEntry entry;
};
constexpr Bound kBound[] = {{"toggle-GPU", &toggle_gpu}};

RoutineEntry entry_for(std::string_view name) {
  if (name == "gui-init") return &no_display;
  for (const Bound& b : kBound)
    if (b.name == name) return b.entry;
  return &not_done;
}


int32_t registry_index(std::string_view name) {
  for (uint32_t i = 0; i < routine_registry.count; ++i)
    if (routine_registry.names[i] && name == routine_registry.names[i]) return static_cast<int32_t>(i);
  return -1;
}

void register_stand_ins() {
  for (std::string_view name : kRoutineNames) {
    if (registry_index(name) >= 0) continue;
    // The registry keeps the pointer: the names are literals.
    native::add_routine(name.data(), entry_for(name));
  }
}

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
  Cell ctor = function::make_routine(spec, registry_index("boot-routine"), -1, true);
  set_global("boot-routine", ctor);
  stack::reset();
}

const Source& source_named(std::string_view name) {
  for (const Source& s : kSources)
    if (s.name == name) return s;
  fail("*** GUI engine: no source " + std::string(name));
}

void evaluate(const Source& source) { evaluate_source(source.name, source.text); }

void check_prototype(std::string_view word, std::span<const std::string_view> names) {
  const Cell* value = context::symbol_value_cell(symbol::intern(word), context::global());
  std::string fault = value ? field_order_fault(*value, word, names) : std::string(word) + " is not defined";
  if (!fault.empty()) fail("*** GUI engine: " + fault);
}

}  // namespace

void evaluate_source(std::string_view name, std::string_view text) {
  if (boot::run_source(text) != EXIT_NONE) {
    std::string message = stack::uncaught_message();
    clear_pending_exit();
    fail(message + "\n*** GUI engine: " + std::string(name) + " did not load");
  }
  stack::reset();
}

std::span<const std::string_view> routine_names() { return kRoutineNames; }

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

void prescan() {
  for (std::string_view name : kLoadOrder) boot::prescan(source_named(name).text);
}

void load() {
  register_stand_ins();
  const bool was_loading = boot_state.loading;
  boot_state.loading = true;  // the engine's functions are library functions
  define_routine_constructor();
  for (std::string_view name : kLoadOrder) {
    evaluate(source_named(name));
    if (name == "faces.zem") {
      check_prototype("face!", {kFaceFacetNames, kFaceProtoFacets});
      check_prototype("font!", kFontFacetNames);
      check_prototype("para!", kParaFacetNames);
      check_prototype("scroller!", kScrollerFacetNames);
    }
  }
  set_global("boot-routine", shared_cells.unset);
  evaluate_source("view.zem", "system/view/platform/init");
  boot::discard_sources(std::span<const Source>(kSources));
  boot_state.loading = was_loading;
}

}  // namespace zem::gui::engine
