// The console's start-up stage (see console.h).
#include "console/console.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <string>

#include "console/paint_lines.h"
#include "console/print_hooks.h"
#include "datatypes/binary.h"
#include "datatypes/context.h"
#include "datatypes/integer.h"
#include "datatypes/string_storage.h"
#include "datatypes/symbol.h"
#include "evaluator/interpreter.h"
#include "datatypes/stack.h"
#include "gui/backend/routine_binding.h"
#include "library/boot.h"
#include "runtime/boot_state.h"
#include "runtime/error.h"
#include "runtime/startup.h"
#include "services/os/files.h"

namespace zem::console {

namespace {

constexpr boot::LibrarySource kSources[] = {
#define ZEM_LIBRARY_SOURCE(name, bytes) {name, std::string_view(bytes, sizeof(bytes) - 1)},
#define ZEM_LIBRARY_DIGEST(digest)
#include "console_sources.inc"
#undef ZEM_LIBRARY_SOURCE
#undef ZEM_LIBRARY_DIGEST
};

constexpr std::string_view kLoadOrder[] = {"repl.zem",     "highlight.zem", "console.zem",
                                           "terminal.zem", "faces.zem",     "input.zem",
                                           "selection.zem", "completion.zem", "ready.zem",
                                           "commands.zem",  "settings.zem",   "about.zem"};

constexpr boot::SourceSet kSet{kSources, kLoadOrder};

Cell g_result;

// The caret's half period in milliseconds: GTK's blink time is a whole on-off cycle. -1 when the
// caret does not blink; 500 without a display.
const Cell* get_caret_blink_time(Cell*, uint32_t) {
  int32_t ms = 500;
  if (GtkSettings* settings = gtk_settings_get_default()) {
    gboolean blink = TRUE;
    gint cycle = 1200;
    g_object_get(settings, "gtk-cursor-blink", &blink, "gtk-cursor-blink-time", &cycle, nullptr);
    ms = blink ? cycle / 2 : -1;
  }
  g_result = make_integer(ms);
  return &g_result;
}

// A text-mode console titles its window here; the window of this console has its own title.
const Cell* console_init(Cell*, uint32_t) { return nullptr; }

// For the messages that must reach the user when the window is already gone.
const Cell* write_stderr(Cell* args, uint32_t) {
  std::string text = str::to_std_string(args[0]);
  for (size_t done = 0; done < text.size();) {
    ssize_t n = ::write(2, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return nullptr;
}

// The configuration file, written whole through a new file renamed over it: a link put in its place
// is replaced, never followed. Raises access cannot-open or cannot-write naming the file.
const Cell* write_cfg(Cell* args, uint32_t) {
  std::string path;
  if (!files::os_path(args[0], path)) fire(Err::access_cannot_open, &args[0]);
  const int64_t r = files::write_whole(path, binary::rs_head(args[1]), binary::rs_length(args[1]),
                                       files::Links::replace);
  if (r == files::kCannotOpen) fire(Err::access_cannot_open, &args[0]);
  if (r == files::kCannotWrite) fire(Err::access_cannot_write, &args[0]);
  return nullptr;
}

// Routines bound into fields of gui-console-ctx after its sources ran.
constexpr gui::backend::RoutineDef kRoutines[] = {
    {"add-gui-print", "", &add_gui_print},
    {"write-stderr", "text [string!]", &write_stderr},
    {"write-cfg", "file [file!] data [binary!]", &write_cfg},
    {"paint-lines",
     "face [object!] cmds [block!] lines [block!] flags [vector!] nlines [vector!] heights [vector!] n y end "
     "pad line-h dry",
     &paint_lines},
};

constexpr gui::backend::RoutineDef kGlobalRoutines[] = {
    {"get-caret-blink-time", "return: [integer!]", &get_caret_blink_time},
};

constexpr gui::backend::RoutineDef kSystemConsoleInit = {"init", "title [string!]", &console_init};


void bind_field(NodeId object, const gui::backend::RoutineDef& r) {
  Cell value = gui::backend::routine_value(r);
  if (Cell* slot = context::symbol_value_cell(symbol::intern(r.name), object)) *slot = value;
}

const Cell* object_in(NodeId context, const char* name) {
  const Cell* v = context::symbol_value_cell(symbol::intern(name), context);
  return v && v->is(TYPE_OBJECT) ? v : nullptr;
}

// The routine! values go into their fields of gui-console-ctx and system/console, and the global
// ones into their words.
void bind_routines() {
  if (const Cell* ctx = object_in(context::global(), "gui-console-ctx"))
    for (const gui::backend::RoutineDef& r : kRoutines) bind_field(ctx->object_context(), r);
  if (const Cell* sys = object_in(context::global(), "system"))
    if (const Cell* console = object_in(sys->object_context(), "console"))
      bind_field(console->object_context(), kSystemConsoleInit);
  gui::backend::bind_global_routines(kGlobalRoutines);
}

}  // namespace

void evaluate_source(std::string_view text) { boot::run_or_exit(text); }

std::span<const boot::LibrarySource> embedded_sources() { return kSources; }
std::span<const std::string_view> load_order() { return kLoadOrder; }

void prescan() { boot::prescan(kSet); }

void boot() {
  const bool loading = boot_state.loading;
  boot_state.loading = true;
  boot::load(kSet, [](const boot::LibrarySource& s) { evaluate_source(s.text); });
  bind_routines();
  boot_state.loading = loading;
}

void launch() {
  boot::seal();
  evaluate_source("gui-console-ctx/launch");
}

}  // namespace zem::console
