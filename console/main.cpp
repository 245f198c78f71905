// zem: the console program. Boots the runtime, the GUI and the console, then hands over to the
// console, which runs until `quit`; status 0 when it returns.
#include <malloc.h>

#include "console/console.h"
#include "gui/engine/engine.h"
#include "gui/gui.h"
#include "library/boot.h"
#include "runtime/startup.h"

namespace {

int run(int argc, char** argv) {
  zem::gui::prepare();
  zem::boot::install_image(zem::boot::built_image());
  zem::runtime_init(argc, argv);
  zem::run_outermost([] {
    // Scanned while GTK starts on its own thread (gui::prepare), before the GUI stage waits for it.
    zem::gui::engine::prescan();
    zem::console::prescan();
    zem::gui::boot();
    zem::console::boot();
    zem::console::launch();
  });
  zem::runtime_exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  // One malloc arena for every thread: GTK starts on a thread of its own (gui::prepare), and in an
  // arena of its own what it frees while it parses the theme stays resident.
  mallopt(M_ARENA_MAX, 1);
  // Large blocks (window-sized drawing surfaces, the copies and glyph arrays of a long text) in maps
  // of their own at a fixed size, given back when freed. glibc's own threshold rises to the largest
  // block freed so far, and from then on such blocks came from the heap: after a burst of resizes
  // the holes they left stayed resident behind the blocks still in use.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  return zem::platform::run_on_stack(zem::platform::kStackBytes, run, argc, argv);
}
