// WindowSlots: attaching the record and ending the face link when GTK destroys a widget.
#include "gui/backend/window_slots.h"

#include "datatypes/handle.h"
#include "gui/backend/firewall.h"
#include "runtime/slot_pool.h"

namespace zem::gui::backend {

namespace {

GQuark slots_quark() {
  static const GQuark q = g_quark_from_static_string("zem-window-slots");
  return q;
}

void free_slots(gpointer data) {
  auto* s = static_cast<WindowSlots*>(data);
  if (s->cursor) g_object_unref(s->cursor);
  if (s->window_font) pango_font_description_free(s->window_font);
  delete s;
}

// The widget dies (also with its parent): its face link and handle index end here, so the pool
// slot never outlives the window and a kept handle reads as stale.
void on_destroy(GtkWidget* widget, gpointer) {
  firewall([&] {
    WindowSlots* s = find_slots(widget);
    if (!s || s->destroyed) return;
    s->destroyed = true;
    if (s->face_slot) {
      slot_pool::release(s->face_slot);
      s->face_slot = 0;
    }
    handle::release(s->handle_index);
    s->handle_index = 0;
  });
}

}  // namespace

WindowSlots& slots_of(GtkWidget* widget) {
  if (WindowSlots* s = find_slots(widget)) return *s;
  auto* s = new WindowSlots;
  g_object_set_qdata_full(G_OBJECT(widget), slots_quark(), s, free_slots);
  g_signal_connect(widget, "destroy", G_CALLBACK(on_destroy), nullptr);
  return *s;
}

WindowSlots* find_slots(GtkWidget* widget) {
  if (!widget) return nullptr;
  return static_cast<WindowSlots*>(g_object_get_qdata(G_OBJECT(widget), slots_quark()));
}

}  // namespace zem::gui::backend
