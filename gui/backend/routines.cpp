// The routine table of system/view/platform (see routines.h).
#include "gui/backend/routines.h"

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/function.h"
#include "datatypes/image.h"
#include "datatypes/string_storage.h"
#include "datatypes/symbol.h"
#include "datatypes/unset_none_logic.h"
#include "evaluator/interpreter.h"
#include "gui/backend/capture.h"
#include "gui/backend/clipboard.h"
#include "gui/backend/controls/controls.h"
#include "gui/backend/controls/requester.h"
#include "gui/backend/controls/widget_text.h"
#include "gui/backend/facet_handlers.h"
#include "gui/backend/init.h"
#include "gui/backend/input/events.h"
#include "gui/backend/input/input.h"
#include "gui/backend/input/loop.h"
#include "gui/backend/update.h"
#include "gui/backend/window/handles.h"
#include "gui/backend/window/paint.h"
#include "gui/backend/window/screen.h"
#include "gui/backend/window/window.h"
#include "gui/backend/window/window_slots.h"
#include "gui/draw/draw.h"
#include "gui/draw/draw_text.h"
#include "gui/text/text_layout.h"
#include "runtime/error.h"
#include "runtime/ownership.h"

namespace zem::gui::backend::routines {

namespace {

// Every routine that returns a fresh value writes it here and returns its address. The next answer
// call overwrites it, so a result must be read before another routine of this table runs.
Cell g_result;

const Cell* answer(const Cell& v) {
  g_result = v;
  return &g_result;
}

// Returns the shared none cell itself and leaves g_result untouched.
const Cell* none() { return &shared_cells.none; }

GtkWidget* window_of_handle(const Cell& h) { return backend::widget_of(h); }

const Cell* make_null_handle(Cell*, uint32_t) { return answer(backend::null_handle()); }

const Cell* fetch_all_screens(Cell*, uint32_t) { return answer(screen::fetch_all_screens()); }

const Cell* get_current_screen(Cell*, uint32_t) { return answer(screen::current_screen()); }

const Cell* get_screen_size(Cell*, uint32_t) { return answer(screen::screen_size()); }

const Cell* detach_image(Cell* args, uint32_t) {
  ownership::unbind(args[0]);
  return none();
}

const Cell* refresh_window(Cell* args, uint32_t) {
  window::refresh_window(window_of_handle(args[0]));
  return none();
}

const Cell* redraw(Cell* args, uint32_t) {
  window::redraw(backend::face_handle(args[0]));
  return none();
}

const Cell* show_window(Cell* args, uint32_t) {
  window::show_window(window_of_handle(args[0]));
  return none();
}

const Cell* make_view(Cell* args, uint32_t) {
  const Cell face = args[0];
  GtkWidget* parent = nullptr;
  // A handle of index 0 stands for no parent. The view is then made with a null parent, and only
  // other handles are looked up as windows.
  if (!(args[1].is(TYPE_HANDLE) && args[1].handle_index() == 0)) {
    parent = window_of_handle(args[1]);
    // A parent handle that names no live window: nothing can be made in it.
    if (!parent) {
      Cell what = str::make_from_utf8("a face in a window that is gone");
      // fire raises, so no widget is made when the parent window is gone.
      fire(Err::access_no_create, &what);
    }
  }
  // The widget is made first. Painting, cursor and scroll bars are then set up from the face
  // before its handle goes back to the engine.
  GtkWidget* w = window::make_view(face, parent);
  paint::attach(w);
  facets::set_cursor(w, face);
  facets::init_scroll_bars(w);
  return answer(backend::window_handle(w));
}

const Cell* update_text(Cell* args, uint32_t) {
  controls::read_text(backend::face_handle(args[0]));
  return none();
}

const Cell* draw_face(Cell* args, uint32_t) {
  paint::draw_face(backend::face_handle(args[0]), args[1]);
  return none();
}

// The flag is the truth of the first argument. The loop's result comes back as a logic! value.
const Cell* do_event_loop(Cell* args, uint32_t) { return answer(make_logic(loop::do_events(is_true(args[0])))); }

const Cell* exit_event_loop(Cell*, uint32_t) {
  loop::post_quit();
  return none();
}

const Cell* set_dark_mode(Cell* args, uint32_t) {
  GtkWidget* w = backend::face_handle(args[0]);
  // The last argument tells the dark-mode setup whether the face is a window or a widget inside
  // one.
  init::set_dark_mode(w, is_true(args[1]), window::type_of(w) == FaceType::window);
  return none();
}

const Cell* support_dark_mode(Cell*, uint32_t) { return answer(make_logic(init::support_dark_mode())); }

const Cell* gui_init(Cell* args, uint32_t) { return answer(make_logic(init::start(args[0]))); }

const Cell* request_file(Cell* args, uint32_t) { return answer(requesters::request_file(args)); }
const Cell* request_dir(Cell* args, uint32_t) { return answer(requesters::request_dir(args)); }
const Cell* request_font(Cell* args, uint32_t) { return answer(requesters::request_font(args)); }

constexpr FieldKind F = FieldKind::function, R = FieldKind::routine, V = FieldKind::value;

// The order here must be the platform object's field order: check_platform matches them index by
// index. Function and value fields have a null entry and are never registered. A new field goes in
// at the same position as in the engine's object.
constexpr Field kFields[] = {
    {"mouse-event?", V, nullptr},
    {"make-null-handle", R, &make_null_handle},
    {"fetch-all-screens", R, &fetch_all_screens},
    {"get-current-screen", R, &get_current_screen},
    {"all-windows-closed?", F, nullptr},
    {"refresh-screens", F, nullptr},
    {"get-screen-size", R, &get_screen_size},
    {"size-text", R, &widget_text::size_text_routine},
    {"on-change-facet", R, &update::on_change_facet_routine},
    {"update-text", R, &update_text},
    {"update-font", R, &widget_text::update_font_routine},
    {"update-para", R, &widget_text::update_para_routine},
    {"destroy-view", R, &backend::destroy_view_routine},
    {"detach-image", R, &detach_image},
    {"update-view", R, &update::update_view_routine},
    {"refresh-window", R, &refresh_window},
    {"redraw", R, &redraw},
    {"show-window", R, &show_window},
    {"make-view", R, &make_view},
    {"draw-image", R, &draw::draw_image_routine},
    {"draw-face", R, &draw_face},
    {"do-event-loop", R, &do_event_loop},
    {"exit-event-loop", R, &exit_event_loop},
    {"request-font", R, &request_font},
    {"request-file", R, &request_file},
    {"request-dir", R, &request_dir},
    {"text-box-metrics", R, &text_layout::text_box_metrics_routine},
    {"update-scroller", R, &update::update_scroller_routine},
    {"set-dark-mode", R, &set_dark_mode},
    {"support-dark-mode?", R, &support_dark_mode},
    {"toggle-GPU", R, &draw::toggle_gpu_routine},
    {"init", F, nullptr},
    {"version", V, nullptr},
    {"build", V, nullptr},
    {"product", V, nullptr},
};

}  // namespace

// A span over the static table, valid for the whole run.
std::span<const Field> platform_fields() { return kFields; }

void register_all() {
  events::install();
  clipboard::install();
  capture::install();
  input::register_routines();
  // The seams and input routines go in before the table's routines. All of them precede the engine
  // load, as routines.h requires.
  draw::use_text_module();
  // The registry keeps the name's pointer: the names are literals.
  native::add_routine_once(kInitRoutine.data(), &gui_init);
  // Only routine fields are registered. Because names already present are left alone, calling
  // register_all again changes nothing.
  for (const Field& f : kFields)
    if (f.kind == FieldKind::routine) native::add_routine_once(f.name.data(), f.entry);
}

std::string check_platform(const Cell& platform) {
  // An empty string means the object fits the table; any other return is the first mismatch found.
  if (!platform.is(TYPE_OBJECT)) return "system/view/platform is not an object";
  const NodeId ctx = platform.object_context();
  const uint32_t count = context::word_count(ctx);
  const Cell* values = context::values(ctx);
  size_t at = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const std::string_view name = symbol::name(context::word_at(ctx, i)->word_symbol());
    // self is in every object's context but not in the table, so it neither matches nor advances
    // `at`.
    if (name == "self") continue;
    // `at` counts the table fields matched so far. Once all of them have matched, any further word
    // is an extra field.
    if (at == std::size(kFields)) return "system/view/platform has a field " + std::string(name) + " after product";
    const Field& f = kFields[at];
    if (name != f.name)
      return "system/view/platform field " + std::to_string(at) + " is " + std::string(name) + ", where " +
             std::string(f.name) + " belongs";
    if (f.kind == FieldKind::routine) {
      const Cell& v = values[i];
      // find_routine is negative when the name was never registered, which also fails the check.
      const int32_t want = native::find_routine(f.name);
      // The routine's registry index sits in the MORE_ENTRY slot of its more block. If
      // make-null-handle holds a routine of index 5 but the registry gives 7, the field is
      // reported.
      if (!v.is(TYPE_ROUTINE) || want < 0 || block_head(v.fn_more())[MORE_ENTRY].int_value() != want)
        return "system/view/platform/" + std::string(f.name) + " is not the routine of that name";
    }
    ++at;
  }
  // The loop ran out of object fields first. The first table field not reached is the one reported
  // missing.
  if (at < std::size(kFields)) return "system/view/platform lacks the field " + std::string(kFields[at].name);
  return {};
}

}  // namespace zem::gui::backend::routines
