// The X clipboard on GtkClipboard (see clipboard.h).
#include "gui/backend/clipboard.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gui/backend/input/loop.h"
#include "services/clipboard.h"
#include "services/clipboard_formats.h"

namespace zem::gui::backend::clipboard {

namespace {

using zem::clipboard::kMaxBytes;
using zem::clipboard::Offer;

GtkClipboard* board() {
  if (gdk_display_get_default() == nullptr) return nullptr;
  return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
}

// One request's answer. The callback may come after the waiter gave up: both share the record.
struct Answer {
  bool done = false;
  bool ok = false;
  std::vector<std::string> targets;
  std::vector<uint8_t> bytes;
  std::string text;
};
using AnswerRef = std::shared_ptr<Answer>;

gboolean keep_waking(gpointer) { return G_SOURCE_CONTINUE; }

// Runs the nested loop until the answer came or the wait is over; true when it came.
bool wait_for(const AnswerRef& a) {
  loop::NativeWait hold;
  const gint64 deadline = g_get_monotonic_time() + gint64{kWaitMs} * 1000;
  const guint waker = g_timeout_add(10, &keep_waking, nullptr);
  while (!a->done && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(waker);
  return a->done && a->ok;
}

AnswerRef* hand_out(const AnswerRef& a) { return new AnswerRef(a); }

void on_targets(GtkClipboard*, GdkAtom* atoms, gint n, gpointer data) {
  std::unique_ptr<AnswerRef> ref(static_cast<AnswerRef*>(data));
  Answer& a = **ref;
  for (gint i = 0; atoms && i < n; i++) {
    gchar* name = gdk_atom_name(atoms[i]);
    if (name) a.targets.emplace_back(name);
    g_free(name);
  }
  a.ok = true;  // no owner: no targets
  a.done = true;
}

void on_contents(GtkClipboard*, GtkSelectionData* data, gpointer ref_data) {
  std::unique_ptr<AnswerRef> ref(static_cast<AnswerRef*>(ref_data));
  Answer& a = **ref;
  const gint length = data ? gtk_selection_data_get_length(data) : -1;
  if (length >= 0 && static_cast<size_t>(length) <= kMaxBytes) {
    const guchar* bytes = gtk_selection_data_get_data(data);
    a.bytes.assign(bytes, bytes + length);
    a.ok = true;
  }
  a.done = true;
}

void on_text(GtkClipboard*, const gchar* text, gpointer data) {
  std::unique_ptr<AnswerRef> ref(static_cast<AnswerRef*>(data));
  Answer& a = **ref;
  if (text) {
    const size_t n = std::strlen(text);
    if (n <= kMaxBytes) {
      a.text.assign(text, n);
      a.ok = true;
    }
  }
  a.done = true;
}

// Starts a request whose callback answers into the record; the answer once it came in time.
template <class Start>
AnswerRef request(Start start) {
  GtkClipboard* cb = board();
  if (!cb) return nullptr;
  auto a = std::make_shared<Answer>();
  start(cb, hand_out(a));
  return wait_for(a) ? a : nullptr;
}

bool targets(std::vector<std::string>& out) {
  AnswerRef a = request([](GtkClipboard* cb, AnswerRef* r) { gtk_clipboard_request_targets(cb, &on_targets, r); });
  if (a) out = std::move(a->targets);
  return a != nullptr;
}

bool contents(const char* target, std::vector<uint8_t>& out) {
  AnswerRef a = request([target](GtkClipboard* cb, AnswerRef* r) {
    gtk_clipboard_request_contents(cb, gdk_atom_intern(target, FALSE), &on_contents, r);
  });
  if (a) out = std::move(a->bytes);
  return a != nullptr;
}

bool text(std::string& out) {
  AnswerRef a = request([](GtkClipboard* cb, AnswerRef* r) { gtk_clipboard_request_text(cb, &on_text, r); });
  if (a) out = std::move(a->text);
  return a != nullptr;
}

// Whether the clipboard holds what this process put there (checked at exit).
bool g_owned = false;

void store_at_exit() {
  GtkClipboard* cb = board();
  if (!cb || !g_owned) return;
  if (!gdk_display_supports_clipboard_persistence(gdk_display_get_default())) return;
  loop::NativeWait hold;
  gtk_clipboard_store(cb);
}

void owned() {
  static bool registered = false;
  if (!registered) {
    registered = true;
    std::atexit(&store_at_exit);
  }
  g_owned = true;
  gtk_clipboard_set_can_store(board(), nullptr, 0);
}

bool set_text(std::string_view utf8) {
  GtkClipboard* cb = board();
  if (!cb) return false;
  gtk_clipboard_set_text(cb, utf8.data(), static_cast<gint>(utf8.size()));
  owned();
  return true;
}

// The offers the clipboard answers with while it is ours; freed when another owner takes it.
struct Offers {
  std::vector<Offer> offers;
};

void get_offer(GtkClipboard*, GtkSelectionData* data, guint info, gpointer owner) {
  auto* o = static_cast<Offers*>(owner);
  if (info >= o->offers.size()) return;
  const Offer& offer = o->offers[info];
  gtk_selection_data_set(data, gdk_atom_intern(offer.target.c_str(), FALSE), 8, offer.bytes.data(),
                         static_cast<gint>(offer.bytes.size()));
}

void drop_offers(GtkClipboard*, gpointer owner) {
  g_owned = false;
  delete static_cast<Offers*>(owner);
}

bool set_offers(std::vector<Offer>&& offers) {
  GtkClipboard* cb = board();
  if (!cb) return false;
  auto* o = new Offers{std::move(offers)};
  std::vector<GtkTargetEntry> entries;
  for (size_t i = 0; i < o->offers.size(); i++)
    entries.push_back({const_cast<gchar*>(o->offers[i].target.c_str()), 0, static_cast<guint>(i)});
  // GTK calls the clear function of the previous owner first, which may be ours.
  if (!gtk_clipboard_set_with_data(cb, entries.data(), static_cast<guint>(entries.size()), &get_offer,
                                   &drop_offers, o)) {
    delete o;
    return false;
  }
  owned();
  return true;
}

bool clear() {
  GtkClipboard* cb = board();
  if (!cb) return false;
  // Clearing what another program owns is done by owning it with nothing.
  static const GtkTargetEntry kNothing = {const_cast<gchar*>("ZEM_EMPTY"), 0, 0};
  auto* o = new Offers{};
  if (!gtk_clipboard_set_with_data(cb, &kNothing, 1, &get_offer, &drop_offers, o)) delete o;
  gtk_clipboard_clear(cb);
  g_owned = false;
  return true;
}

const zem::clipboard::Platform kPlatform{&targets, &contents, &text, &set_text, &set_offers, &clear};

}  // namespace

void install() { zem::clipboard::set_platform(&kPlatform); }

}  // namespace zem::gui::backend::clipboard
