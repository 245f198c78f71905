// The draw pass: opening it on a window or an image, walking the block, the error path, the nested
// blocks' saved state and closing the pass (see draw.h).
#include "gui/draw/draw.h"

#include <algorithm>
#include <cmath>
#include <array>
#include <string>
#include <string_view>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/error_value.h"
#include "datatypes/native.h"
#include "datatypes/pair.h"
#include "datatypes/string_storage.h"
#include "datatypes/symbol.h"
#include "datatypes/unset_none_logic.h"
#include "datatypes/dispatch.h"
#include "datatypes/stack.h"
#include "gui/draw/draw_context.h"
#include "gui/text/text_context.h"
#include "runtime/ownership.h"
#include "runtime/support.h"
#include "services/output.h"

namespace zem::gui::draw {

namespace {

// One name per Command, in enum order, generated from the same command list, so index i names
// Command i.
constexpr std::array<const char*, static_cast<size_t>(Command::count)> kCommandNames = {
#define ZEM_DRAW_NAME(id, name) name,
    ZEM_DRAW_COMMANDS(ZEM_DRAW_NAME)
#undef ZEM_DRAW_NAME
};

// The canonical id of a name, interned when no case variant exists yet.
uint32_t canonical(const char* name) { return symbol::canonical_id(symbol::intern_c_name_nocase(name)); }

// Maps each name's canonical symbol id to its command index plus one, leaving 0 for words that are
// no command. The table is cleared and rebuilt each pass and grows to the largest id seen.
// Example: if index 2's name has id 40, commands[40] becomes 3.
void load_symbols(Context& c) {
  c.commands.clear();
  for (size_t i = 0; i < kCommandNames.size(); i++) {
    const uint32_t id = canonical(kCommandNames[i]);
    if (c.commands.size() <= id) c.commands.resize(id + 1, 0);
    c.commands[id] = static_cast<uint8_t>(i + 1);
  }
  // Keyword ids are canonical too, so keyword matching in Args ignores case just as command lookup
  // does.
  c.sym_off = canonical("off");
  c.sym_closed = canonical("closed");
  c.sym_pen = canonical("pen");
  c.sym_fill_pen = canonical("fill-pen");
  c.sym_border = canonical("border");
  c.sym_crop = canonical("crop");
  c.sym_inset = canonical("inset");
  c.sym_clip_modes = {canonical("replace"), canonical("intersect"), canonical("union"), canonical("xor"),
                      canonical("exclude")};
  c.sym_joins = {canonical("miter"), canonical("bevel"), canonical("round")};
  c.sym_caps = {canonical("flat"), canonical("square"), canonical("round")};
  c.sym_brushes = {canonical("linear"), canonical("radial"), canonical("diamond"), canonical("pattern"),
                   canonical("bitmap")};
  c.sym_spreads = {canonical("pad"), canonical("repeat"), canonical("reflect")};
  c.sym_tiles = {canonical("tile"), canonical("flip-x"), canonical("flip-y"), canonical("flip-xy"), canonical("clamp")};
  c.sym_shape = {canonical("move"),  canonical("line"),  canonical("hline"),  canonical("vline"), canonical("arc"),
                 canonical("curve"), canonical("curv"), canonical("qcurve"), canonical("qcurv"), canonical("close")};
  c.sym_sweep = canonical("sweep");
  c.sym_large = canonical("large");
}

// A stored 0, or an id past the end of the table, gives −1, which parse reports as an error at
// that word.
int command_of(const Context& c, const Cell& word) {
  const uint32_t id = symbol::canonical_id(word.word_symbol());
  return id < c.commands.size() ? c.commands[id] - 1 : -1;
}

// Reads system/view/silent? anew on each call; any missing or non-object link in that path counts
// as not silent.
bool silent() {
  const uint32_t sys = symbol::find("system");
  const Cell* system = sys ? context::system_value_cell(sys) : nullptr;
  if (system == nullptr || !system->is(TYPE_OBJECT)) return false;
  const Cell* view = field(*system, "view");
  if (view == nullptr || !view->is(TYPE_OBJECT)) return false;
  const Cell* flag = field(*view, "silent?");
  return flag && is_true(*flag);
}

// Prints an error the way the console prints one. The error and its argument stay rooted on the
// argument stack while the print hooks run.
void print_error(Err id, const Cell& arg) {
  // Everything pushed here is dropped by restoring the saved top, so the caller's stack ends as it
  // began.
  Cell* saved_top = stack::top();
  const Cell* kept = stack::push_value(arg);
  Cell* err = stack::push_value(error_value::create(id, kept));
  Cell text = *stack::push_value(actions::form_value(*err));
  // The byte length passed on is the character count times the width of one unit in the string's
  // buffer.
  const uint32_t count = str::count_from_head(text);
  const uint32_t unit = series_buffer(text.node())->unit();
  stdio::print_formed(&text, count ? str::head_address(text) : nullptr, static_cast<size_t>(count) * unit,
                      static_cast<int>(unit), true);
  stack_state.top = saved_top;
}

void print_text(const std::string& text) {
  Cell* saved_top = stack::top();
  Cell s = *stack::push_value(str::make_from_utf8(text));
  stdio::print_formed(&s, text.data(), text.size(), 1, true);
  stack_state.top = saved_top;
}

// With silent on, the Stop carries an empty argument, so nothing is printed; with catch_errors, it
// carries the argument to print after the pass closes; otherwise the error is raised through fire.
[[noreturn]] void report(const Context& c, Err id, const Cell& arg) {
  if (silent()) throw Stop{id, Cell{}};
  if (c.flags.catch_errors) throw Stop{id, arg};
  fire(id, &arg);
}

void run_command(Context& c, Args& a, Command cmd);

// ---- Opening and closing ---------------------------------------------------------------------

struct Target {
  cairo_surface_t* surface = nullptr;
  bool failed = false;  // there was something to draw on, but Cairo could not give a surface
};

Target open_target(const Window* window, const Cell* image, Flags flags) {
  Target t;
  // A window is the target unless this is a paint pass given an image; in that case the image
  // branch below is used.
  if (window && !(flags.paint && image)) {
    device::WindowTarget* w = device::window_target(*window->slot, window->width, window->height);
    if (device::usable(w))
      t.surface = w->surface;
    else
      t.failed = true;
    return t;
  }
  if (image == nullptr || !image->is(TYPE_IMAGE) || image->image_id() == 0) return t;
  t.surface = device::image_target(*image);
  // image_target may give null or an error-state surface; both count as failed, and the surface is
  // dropped so it is never drawn on.
  t.failed = t.surface == nullptr || cairo_surface_status(t.surface) != CAIRO_STATUS_SUCCESS;
  if (t.failed) t.surface = nullptr;
  return t;
}

// The target could not be drawn on: reported like a draw error, never passed off as a drawn frame.
void report_target_failure(const Window* window, const Cell* image, Flags flags) {
  if (silent()) return;
  // The error names the window's face, or for an image a pair of its width and height, for example
  // 640 and 480.
  Cell arg = window && !(flags.paint && image) ? window->face
                                               : pair::make(static_cast<int32_t>(image->image_width()),
                                                            static_cast<int32_t>(image->image_height()));
  if (flags.catch_errors) {
    print_error(Err::access_no_create, arg);
    return;
  }
  fire(Err::access_no_create, &arg);
}

// Every pass starts fresh: symbols are reloaded, the matrix and both brush matrices are identity,
// fills use even-odd, and a window's face is painted before any command runs.
void begin(Context& c, cairo_surface_t* surface) {
  c.cr = cairo_create(surface);
  load_symbols(c);
  cairo_matrix_init_identity(&c.s.matrix);
  c.s.pen_matrix = c.s.fill_matrix = c.s.matrix;
  text_context::prepare(c.cr);
  cairo_set_fill_rule(c.cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_set_antialias(c.cr, CAIRO_ANTIALIAS_DEFAULT);
  if (c.window && !c.window->face.is(TYPE_NONE_ID)) paint_face(c, c.window->face);
}

// Clips are popped first, so Cairo's save stack is back at its base before the context is
// destroyed.
void end(Context& c) {
  pop_clips(c, 0);
  // The status is read before cairo_destroy, since it cannot be read afterwards; a Cairo error is
  // only printed, never raised.
  const cairo_status_t status = cairo_status(c.cr);
  cairo_surface_flush(cairo_get_target(c.cr));
  cairo_destroy(c.cr);
  c.cr = nullptr;
  if (status != CAIRO_STATUS_SUCCESS) print_text(std::string("draw-end error: ") + cairo_status_to_string(status));
  // A window is presented only when drawn directly: not when drawing into a graphic, and not for a
  // paint pass on an image.
  if (c.window && !c.flags.on_graphic && c.window->present && !(c.flags.paint && !c.image.is(TYPE_NONE_ID)))
    c.window->present(*c.window, c.window->user);
}

}  // namespace

// ---- Values ------------------------------------------------------------------------------------

const Cell* field(const Cell& object, const char* name) {
  // A name with no symbol (id 0), or a value that is not an object, gives null without a lookup.
  const uint32_t sym = symbol::find(name);
  if (sym == 0 || !object.is(TYPE_OBJECT)) return nullptr;
  return context::symbol_value_cell(sym, object.object_context());
}

// Resolves a word through its bound context. An unbound word in the global context is looked up
// there by symbol. Gives null for an unbound word, an index past a heap context's values, or an
// unset value.
const Cell* word_value(const Cell& word) {
  const NodeId ctx = word.word_context();
  if (ctx == 0) return nullptr;
  int32_t index = context::word_index(word);
  if (index < 0) {
    if (ctx != context::global()) return nullptr;
    const int32_t pos = context::find_symbol_index(ctx, word.word_symbol(), false);
    if (pos < 0) return nullptr;
    index = context::word_index(*context::word_at(ctx, static_cast<uint32_t>(pos)));
    if (index < 0) return nullptr;
  }
  Cell* values = context::values(ctx);
  if (values == nullptr) return nullptr;
  // Only a context off the stack has a values block whose length can bound the index.
  if (!context::on_stack(ctx) && static_cast<uint32_t>(index) >= series_length(context::values_block(ctx)))
    return nullptr;
  const Cell* v = values + index;
  return v->is(TYPE_UNSET) ? nullptr : v;
}

// ---- Errors ------------------------------------------------------------------------------------

void fail_at(const Context& c, const Cell& block, uint32_t index, Err id) {
  // Reports the block positioned at the offending index, so the error shows where in the commands
  // the walk stopped.
  Cell at = block;
  at.set_head_index(index);
  report(c, id, at);
}

void fail_infinite(const Context& c, const Cell& block) { report(c, Err::script_draw_infinite, block); }

// ---- State ---------------------------------------------------------------------------------------

void apply_matrix(Context& c) {
  // A non-invertible matrix is never handed to Cairo: the context is marked flat instead, and
  // Cairo keeps its previous matrix.
  c.flat = !device::invertible(c.s.matrix);
  if (!c.flat) cairo_set_matrix(c.cr, &c.s.matrix);
}

// Each clip level above depth matches one cairo_save. Restoring them also brings back Cairo's
// older matrix and antialias, so both are set again from c.s, which the restores leave alone.
// Nothing happens when already at or below depth.
void pop_clips(Context& c, uint32_t depth) {
  if (c.clip_depth <= depth) return;
  for (; c.clip_depth > depth; c.clip_depth--) cairo_restore(c.cr);
  apply_matrix(c);
  cairo_set_antialias(c.cr, c.s.antialias);
}

// Saves the context's state, its clip depth and Cairo's state together; the destructor must undo
// them in reverse.
SavedState::SavedState(Context& c) : c_(c), saved_(c.s), depth_(c.clip_depth) { cairo_save(c.cr); }

SavedState::~SavedState() {
  // Clips opened inside the block are popped first, so the cairo_restore below matches the
  // cairo_save made in the constructor.
  pop_clips(c_, depth_);
  cairo_restore(c_.cr);
  // The matrix is applied again after the state is copied back, because the restore brought back
  // whatever matrix Cairo had at the save, which may differ if the saved one was flat.
  c_.s = std::move(saved_);
  apply_matrix(c_);
  cairo_set_antialias(c_.cr, c_.s.antialias);
}

// ---- The walk ------------------------------------------------------------------------------------

void set_here(const Cell& set_word, const Cell& block, uint32_t index) {
  // Binds the set-word to the block positioned just past itself: a set-word at index 4 gets the
  // block at index 5.
  Cell word = set_word;
  Cell here = block;
  here.set_head_index(index + 1);
  context::set_word_value(word, here);
}

void parse(Context& c, const Cell& block) {
  const NodeId node = block.node();
  // A block already being walked further up is refused as infinite; the guard marks this block for
  // the length of this walk.
  if (ptrstack::contains(node)) fail_infinite(c, block);
  PointerStackGuard guard(node);
  // The length is read again at every step: a set-word's change handler may have changed the block.
  for (uint32_t i = block.head_index(); i < block::buffer_length(node); i++) {
    const Cell v = *block::cell_at_index(block, i);
    switch (v.type()) {
      case TYPE_WORD: {
        const int cmd = command_of(c, v);
        if (cmd < 0) fail_at(c, block, i);
        // Args starts at the command word, and pos() ends at the last argument taken, so the
        // loop's i++ steps past the arguments.
        Args a(c, block, i);
        run_command(c, a, static_cast<Command>(cmd));
        i = a.pos();
        break;
      }
      case TYPE_SET_WORD:
        set_here(v, block, i);
        break;
      case TYPE_BLOCK:
        parse(c, v);
        break;
      default:
        fail_at(c, block, i);
    }
  }
}

// ---- Arguments -----------------------------------------------------------------------------------

namespace {

// Integers always count as finite; floats and percents must be finite. Percents pass here and are
// filtered by opt_number.
bool finite_number(const Cell& v, double& out) {
  if (v.is(TYPE_INTEGER)) {
    out = v.int_value();
    return true;
  }
  if (v.is(TYPE_FLOAT) || v.is(TYPE_PERCENT)) {
    out = v.float_value();
    return std::isfinite(out);
  }
  return false;
}

}  // namespace

const Cell* Args::peek() const {
  const uint32_t next = pos_ + 1;
  // Looks one cell past pos_, the last cell taken, reading the block's length again; null at the
  // end.
  if (next >= block::buffer_length(block_.node())) return nullptr;
  return block::cell_at_index(block_, next);
}

const Cell* Args::peek_value() const {
  const Cell* v = peek();
  // A word is replaced by its value, so a colour, object or image can be given by name; a word
  // with no value gives null.
  return v && v->is(TYPE_WORD) ? word_value(*v) : v;
}

bool Args::opt_point(Point& p) {
  const Cell* v = peek();
  if (v == nullptr) return false;
  if (v->is(TYPE_PAIR)) {
    p = {static_cast<double>(v->pair_x()), static_cast<double>(v->pair_y())};
  } else if (v->is(TYPE_POINT2D)) {
    p = {v->point_x(), v->point_y()};
    // A non-finite point is refused without advancing, the same as a missing point.
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
  } else {
    return false;
  }
  pos_++;
  return true;
}

Point Args::point() {
  Point p;
  if (!opt_point(p)) fail_next();
  return p;
}

bool Args::opt_number(double& out) {
  const Cell* v = peek();
  // Percents are refused here but accepted by opt_scale, so a percent can stand only where a scale
  // is taken.
  if (v == nullptr || v->is(TYPE_PERCENT) || !finite_number(*v, out)) return false;
  pos_++;
  return true;
}

double Args::number() {
  double v = 0;
  if (!opt_number(v)) fail_next();
  return v;
}

bool Args::opt_scale(double& out) {
  const Cell* v = peek();
  if (v == nullptr || !finite_number(*v, out)) return false;
  pos_++;
  return true;
}

double Args::scale() {
  double v = 0;
  if (!opt_scale(v)) fail_next();
  return v;
}

bool Args::opt_integer(int32_t& out) {
  const Cell* v = peek();
  if (v == nullptr || !v->is(TYPE_INTEGER)) return false;
  out = v->int_value();
  pos_++;
  return true;
}

bool Args::opt_colour(uint32_t& colour) {
  const Cell* v = peek_value();
  if (v == nullptr || !device::colour_of(*v, colour)) return false;
  pos_++;
  return true;
}

bool Args::opt_word(uint32_t symbol) {
  const Cell* v = peek();
  // Uses peek rather than peek_value, so the keyword must be written out; matching by canonical id
  // ignores case.
  if (v == nullptr || !v->is(TYPE_WORD) || symbol::canonical_id(v->word_symbol()) != symbol) return false;
  pos_++;
  return true;
}

bool Args::opt_any_word(uint32_t& symbol) {
  const Cell* v = peek();
  if (v == nullptr || !v->is(TYPE_WORD)) return false;
  symbol = symbol::canonical_id(v->word_symbol());
  pos_++;
  return true;
}

int Args::opt_brush_target() {
  const Cell* v = peek();
  if (v == nullptr || !v->is(TYPE_LIT_WORD)) return 0;
  const uint32_t id = symbol::canonical_id(v->word_symbol());
  // 'pen gives 1 and 'fill-pen gives 2; any other lit-word is left in place and gives 0.
  const int target = id == c_.sym_pen ? 1 : id == c_.sym_fill_pen ? 2 : 0;
  if (target) pos_++;
  return target;
}

bool Args::opt_block(Cell& out) {
  const Cell* v = peek();
  if (v == nullptr || !v->is(TYPE_BLOCK)) return false;
  out = *v;
  pos_++;
  return true;
}

Cell Args::block() {
  Cell b;
  if (!opt_block(b)) fail_next();
  return b;
}

bool Args::opt_object(Cell& out) {
  const Cell* v = peek_value();
  if (v == nullptr || !v->is(TYPE_OBJECT)) return false;
  out = *v;
  pos_++;
  return true;
}

bool Args::opt_image(Cell& out) {
  const Cell* v = peek_value();
  if (v == nullptr || !v->is(TYPE_IMAGE)) return false;
  out = *v;
  pos_++;
  return true;
}

// ---- The pass ----------------------------------------------------------------------------------

bool do_draw(const Window* window, const Cell* image, const Cell& commands, Flags flags) {
  const bool is_block = commands.is(TYPE_BLOCK);
  // Without a window, a non-block or an empty block means nothing to do and counts as success; a
  // window is still opened, so its face is painted even with no commands.
  if (window == nullptr && (!is_block || block::length(commands) == 0)) return true;
  Target target = open_target(window, image, flags);
  if (target.failed) {
    report_target_failure(window, image, flags);
    return false;
  }
  if (target.surface == nullptr) return true;  // an image without pixels: nothing to draw on

  // The pass's values stay rooted while a set-word's change handler runs user code.
  Cell* saved_top = stack::top();
  Context c;
  c.flags = flags;
  c.window = window;
  // The commands, image and face are pushed so they stay rooted; restoring saved_top drops them on
  // every path that returns.
  Cell block = *stack::push_value(commands);
  if (image) c.image = *stack::push_value(*image);
  if (window) stack::push_value(window->face);
  begin(c, target.surface);
  try {
    if (is_block) parse(c, block);
  } catch (const Stop& stop) {
    end(c);
    if (!stop.arg.is(TYPE_NONE_ID)) print_error(stop.id, stop.arg);
    stack_state.top = saved_top;
    return true;
  } catch (...) {
    // An error or throw on its way to a catcher further out: the stacks are already cut back to
    // it, so only the pass is closed here.
    end(c);
    throw;
  }
  end(c);
  stack_state.top = saved_top;
  return true;
}

// Keeps one context open across several draw_in_pass calls; open_pass begins it and close_pass
// ends and frees it.
struct Pass {
  Context c;
};

Pass* open_pass(const Window& window, Flags flags) {
  Target target = open_target(&window, nullptr, flags);
  // A pass always has a window, so a missing surface is reported here as well, unlike in do_draw.
  if (target.failed || target.surface == nullptr) {
    report_target_failure(&window, nullptr, flags);
    return nullptr;
  }
  auto* pass = new Pass;
  pass->c.flags = flags;
  pass->c.window = &window;
  begin(pass->c, target.surface);
  return pass;
}

void draw_in_pass(Pass* pass, const Cell& commands) {
  if (pass == nullptr || !commands.is(TYPE_BLOCK)) return;
  Context& c = pass->c;
  Cell* saved_top = stack::top();
  Cell block = *stack::push_value(commands);
  // Each block starts from the state the pass had: a failed block leaves no clip or matrix behind.
  try {
    // SavedState lives inside the try, so its destructor undoes the block's clips and state before
    // a Stop is handled.
    SavedState saved(c);
    parse(c, block);
  } catch (const Stop& stop) {
    // Only this block is abandoned: the pass stays open for the next block.
    if (!stop.arg.is(TYPE_NONE_ID)) print_error(stop.id, stop.arg);
  }
  stack_state.top = saved_top;
}

void close_pass(Pass* pass) {
  if (pass == nullptr) return;
  // end presents the window, so the window is shown once for all of the pass's blocks.
  end(pass->c);
  delete pass;
}

void draw_image(const Cell& image, const Cell& commands) {
  // A zero-width or zero-height image is skipped before any surface is asked for. After drawing,
  // the image is passed to ownership::check as poked.
  if (!image.is(TYPE_IMAGE) || image.image_width() == 0 || image.image_height() == 0) return;
  do_draw(nullptr, &image, commands, Flags{});
  ownership::check(image, ownership::Change::poke, nullptr, -1, -1);
}

const Cell* draw_image_routine(Cell* args, uint32_t) {
  draw_image(args[0], args[1]);
  return nullptr;
}

const Cell* toggle_gpu_routine(Cell*, uint32_t) {
  device::release_all_targets();
  return nullptr;
}

// ---- Dispatch ----------------------------------------------------------------------------------

namespace {

// Routes each command by family; any command not listed here, transforms included, goes to
// transform_command.
void run_command(Context& c, Args& a, Command cmd) {
  switch (cmd) {
    case Command::pen:
    case Command::fill_pen:
    case Command::line_width:
    case Command::line_join:
    case Command::line_cap:
    case Command::line_pattern:
      pen_command(c, a, cmd);
      break;
    case Command::box:
    case Command::triangle:
    case Command::polygon:
    case Command::circle:
    case Command::ellipse:
    case Command::arc:
    case Command::curve:
    case Command::spline:
    case Command::line:
      figure_command(c, a, cmd);
      break;
    case Command::font:
    case Command::text:
      text_command(c, a, cmd);
      break;
    case Command::image:
      image_command(c, a);
      break;
    default:
      transform_command(c, a, cmd);
      break;
  }
}

}  // namespace

}  // namespace zem::gui::draw
