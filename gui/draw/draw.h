// The draw dialect engine: one pass renders a block of draw commands (`pen blue box 10x10 50x50`)
// with Cairo onto a window's backing surface or into an image!.
//
// A pass opens on its target, walks the block (nested blocks included) checking each command's
// arguments by datatype, draws, and always closes, whatever ends it: a draw error, an error or throw
// from a change handler that a set-word ran, or the end of the block. Nothing of a pass survives it.
//
// Errors: a bad item raises script `draw-invalid` ("DRAW - invalid input at:") with the block at the
// offending position; a block that contains itself raises `draw-infinite` with that block. With
// `catch_errors` the error is printed and the pass ends quietly; without, it is thrown to the caller
// after the pass has closed. While `system/view/silent?` is true nothing is reported either way.
//
// The engine reads values only; user code runs nowhere but in the change handler of an object a
// set-word stores into, so no address into a series is kept across a set-word.
#pragma once

#include <cairo.h>

#include <cstdint>

#include "gui/draw/device.h"
#include "runtime/cell.h"

namespace zem::gui::draw {

struct Flags {
  bool on_graphic = false;    // the caller presents the frame itself (nested or layered paints)
  bool cache = false;         // accepted, no effect
  bool paint = false;         // with a window and an image: the face is rendered into the image
  bool catch_errors = false;  // print draw errors instead of throwing them
};

// A window drawn on. Its face's colour, image and text are painted before the block runs.
struct Window {
  device::WindowTarget** slot = nullptr;  // the window's render-target slot (filled on first draw)
  int32_t width = 0, height = 0;          // the allocation, in pixels
  Cell face{};                            // the face object (kept alive by the face tree)
  // Shows the drawn frame (unless `on_graphic`); null when the caller shows it itself.
  void (*present)(const Window& window, void* user) = nullptr;
  void* user = nullptr;
};

// `draw/do-draw`. window: null to draw into `image`; image: an image! or null; commands: a block!
// (without a window, anything else or an empty block returns at once; with a window, a non-block
// only skips the parse). Answers false when the target could not be drawn on: the failure is
// reported like a draw error (script `draw-invalid` stands for nothing there: it is access
// `no-create` with the face or the image's size) and nothing is drawn.
bool do_draw(const Window* window, const Cell* image, const Cell& commands, Flags flags);

// A pass held open on a window while its face's drawing event runs: command blocks are added to
// it one at a time (`draw-face`) and it is closed once the event is over, whatever the actor did.
struct Pass;
// Opens a pass on the window (the face's own content painted first). Null when the target could
// not be drawn on: reported as do_draw reports it.
Pass* open_pass(const Window& window, Flags flags);
// Runs a block of commands in the open pass. A draw error is printed (or ignored while silent)
// and the pass stays usable; errors raised by user code reach the caller.
void draw_in_pass(Pass* pass, const Cell& commands);
// Closes the pass (presenting the frame unless `on_graphic`) and frees it.
void close_pass(Pass* pass);

// The `draw-image` routine: renders the block into the image (nothing for a zero width or height),
// then tells the image's owner that it changed.
void draw_image(const Cell& image, const Cell& commands);

// The platform routines of drawing: `draw-image` [image commands], and `toggle-GPU`, which
// releases every window's surface so that each is made afresh at its next draw.
const Cell* draw_image_routine(Cell* args, uint32_t count);
const Cell* toggle_gpu_routine(Cell* args, uint32_t count);

}  // namespace zem::gui::draw
