// File, folder and font requesters (see requester.h).
#include "gui/backend/controls/requester.h"

#include <gtk/gtk.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/integer.h"
#include "datatypes/string_storage.h"
#include "datatypes/symbol.h"
#include "datatypes/unset_none_logic.h"
#include "datatypes/stack.h"
#include "gui/face/facet_access.h"
#include "gui/text/font.h"
#include "gui/backend/input/input.h"
#include "gui/backend/window/window.h"
#include "gui/backend/window/window_slots.h"
#include "runtime/collector.h"
#include "runtime/error.h"
#include "services/os/files.h"

namespace zem::gui::backend::requesters {

namespace {

// Strings and files both count as path text, here and wherever a name, folder or filter element is
// read.
bool is_text(const Cell& v) { return v.is(TYPE_STRING) || v.is(TYPE_FILE); }

// g_get_current_dir hands back a newly allocated string, so it is copied into the result and then
// freed.
std::string current_folder() {
  char* dir = g_get_current_dir();
  std::string s = dir;
  g_free(dir);
  return s;
}

// An absolute, clean path: a relative one is taken in `base`.
std::string absolute(const std::string& path, const std::string& base) {
  // g_canonicalize_filename resolves a relative path against `base` and drops "." and ".." parts,
  // so "../x" in "/home/u" gives "/home/x"; an absolute path ignores `base`.
  gchar* p = g_canonicalize_filename(path.c_str(), base.c_str());
  std::string s = p;
  g_free(p);
  return s;
}

std::string as_folder(std::string path) {
  // Ensures one trailing slash: "/home/u" becomes "/home/u/", an already slashed path is kept, and
  // an empty path becomes "/".
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

Cell file_value(const std::string& path) { return files::name_value(path, TYPE_FILE); }

// ---- The reply seam ----

// The answer of ZEM_REQUEST_REPLY: false when no reply file is named; `lines` empty for a cancel.
bool reply(std::vector<std::string>& lines) {
  // An unset or empty variable means the real dialog runs; otherwise the named file answers each
  // request that reads it.
  const char* name = std::getenv("ZEM_REQUEST_REPLY");
  if (!name || !*name) return false;
  lines.clear();
  // A file that cannot be opened yields no lines, which the caller reads as a cancel.
  std::ifstream in(name);
  std::string line;
  while (std::getline(in, line)) {
    // CR is stripped so files with CRLF line ends give the same names; blank lines are skipped
    // rather than taken as answers.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  // Only a lone "cancel" line means cancel; "cancel" among other lines is kept as a name.
  if (lines.size() == 1 && lines[0] == "cancel") lines.clear();
  return true;
}

// ---- Owner and the press being translated ----

GtkWindow* owner_window() {
  // A press that opens a dialog never sees its release: the dialog takes the pointer.
  if (GtkWidget* pressed = input::pressed_window()) input::press_swallowed(pressed);
  // The first visible face window becomes the owner, and a later one replaces it only when it is
  // active, so the active face window wins; with none, the dialog gets no parent.
  GtkWidget* owner = nullptr;
  GList* tops = gtk_window_list_toplevels();
  for (GList* l = tops; l; l = l->next) {
    GtkWidget* w = GTK_WIDGET(l->data);
    if (has_face(w) && gtk_widget_get_visible(w) && (!owner || gtk_window_is_active(GTK_WINDOW(w)))) owner = w;
  }
  // Only the list is freed; the windows in it are not released here.
  g_list_free(tops);
  return owner ? GTK_WINDOW(owner) : nullptr;
}

std::string title_of(const Cell& title, const char* fallback) {
  // A title that is not a string gets the per-dialog fallback, such as "Open" or "Select Folder".
  return title.is(TYPE_STRING) ? str::to_std_string(title) : fallback;
}

// Runs a dialog in its own modal loop, what was printed before it painted first; its response. The
// dialog is destroyed by the caller.
int run_dialog(GtkWidget* dialog) {
  gc::paint_before_blocking();
  return gtk_dialog_run(GTK_DIALOG(dialog));
}

// Only GTK_RESPONSE_ACCEPT counts as a choice; cancel, closing the window or any other response
// returns false.
bool run(GtkWidget* dialog) { return run_dialog(dialog) == GTK_RESPONSE_ACCEPT; }

// Destroys the dialog on every return from the scope that makes it, the early make_none returns
// included.
struct DialogGuard {
  GtkWidget* dialog;
  ~DialogGuard() { gtk_widget_destroy(dialog); }
};

GtkWidget* file_dialog(const char* title, GtkFileChooserAction action) {
  const bool save = action == GTK_FILE_CHOOSER_ACTION_SAVE;
  const char* ok = action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER ? "_Select" : save ? "_Save" : "_Open";
  return gtk_file_chooser_dialog_new(title, owner_window(), action, "_Cancel", GTK_RESPONSE_CANCEL, ok,
                                     GTK_RESPONSE_ACCEPT, nullptr);
}

std::vector<Filter> default_filter() {
  return {{"All files", "*.*"}, {"Zem scripts", "*.zem;*.zems"}, {"TOVIK scripts", "*.tov"}, {"Text files", "*.txt"}};
}

void add_filters(GtkFileChooser* chooser, const std::vector<Filter>& filters) {
  for (const Filter& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    std::stringstream patterns(f.patterns);
    std::string p;
    while (std::getline(patterns, p, ';')) {
      // Each ';' piece is trimmed of spaces, so "*.zem; *.zems" adds "*.zem" and "*.zems"; a piece
      // of only spaces is skipped.
      const size_t a = p.find_first_not_of(' '), b = p.find_last_not_of(' ');
      if (a == std::string::npos) continue;
      p = p.substr(a, b - a + 1);
      // "*.*" means every file where the pattern comes from; GTK's glob would ask for a dot.
      gtk_file_filter_add_pattern(filter, p == "*.*" ? "*" : p.c_str());
    }
    // The filter is handed to the chooser and is not freed here.
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// The folder kept by request-dir/keep for the next such call.
std::string g_kept_folder;

}  // namespace

std::vector<Filter> make_filter(const Cell& block_in) {
  const Cell block = block_in;
  std::vector<std::string> texts;
  // Every element must be text, else script_invalid_arg is fired with that element; elements are
  // then paired as name and patterns.
  for (uint32_t i = 0; i < block::length(block); ++i) {
    Cell v = *block::cell_at_index(block, block.head_index() + i);
    if (!is_text(v)) fire(Err::script_invalid_arg, &v);
    texts.push_back(str::to_std_string(v));
  }
  std::vector<Filter> out;
  // Pairs stop before a trailing odd element, so ["Images" "*.png;*.jpg" "x"] gives one filter; an
  // empty block gives no filters at all, not the defaults.
  for (size_t i = 0; i + 1 < texts.size(); i += 2) out.push_back({texts[i], texts[i + 1]});
  return out;
}

Cell request_file(const Cell* args) {
  // Arguments by position: title, initial name, filter block, save flag, multiple flag.
  const Cell title = args[0], name = args[1], filter = args[2];
  const bool save = is_true(args[3]), multi = is_true(args[4]);
  const std::vector<Filter> filters = filter.is(TYPE_BLOCK) ? make_filter(filter) : default_filter();
  // The initial name splits at its last "/" into folder and file name.
  std::string folder = current_folder(), file;
  if (is_text(name)) {
    const std::string path = files::name_bytes(name);
    // With the working folder /home/u, "docs/a.txt" gives folder /home/u/docs and file a.txt,
    // "/a.txt" gives folder / (slash at 0), and "a.txt" keeps /home/u; "docs/" leaves no file
    // name.
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
      file = path;
    } else {
      folder = absolute(slash == 0 ? "/" : path.substr(0, slash), folder);
      file = path.substr(slash + 1);
    }
  }
  std::vector<std::string> chosen;
  if (!reply(chosen)) {
    GtkWidget* dialog = file_dialog(title_of(title, save ? "Save As" : "Open").c_str(),
                                    save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN);
    DialogGuard guard{dialog};
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    // Several files can be picked only when opening.
    gtk_file_chooser_set_select_multiple(chooser, multi && !save);
    add_filters(chooser, filters);
    gtk_file_chooser_set_current_folder(chooser, folder.c_str());
    // Saving types the name into the entry; opening selects it, which needs the full path in the
    // start folder.
    if (!file.empty()) {
      if (save)
        gtk_file_chooser_set_current_name(chooser, file.c_str());
      else
        gtk_file_chooser_select_filename(chooser, (as_folder(folder) + file).c_str());
    }
    if (!run(dialog)) return make_none();
    GSList* names = gtk_file_chooser_get_filenames(chooser);
    // Each returned filename is copied into `chosen` before the list and its strings are freed.
    for (GSList* l = names; l; l = l->next) chosen.emplace_back(static_cast<char*>(l->data));
    g_slist_free_full(names, g_free);
  }
  if (chosen.empty()) return make_none();
  // Names are made absolute against the start folder, which matters for relative names from a
  // reply file; without the multiple flag only the first name is returned even if several came
  // back.
  if (!multi) return file_value(absolute(chosen[0], folder));
  Cell files = block::make(static_cast<uint32_t>(chosen.size()));
  for (const std::string& c : chosen) block::append_cell(files, file_value(absolute(c, folder)));
  return files;
}

Cell request_dir(const Cell* args) {
  const Cell title = args[0], dir = args[1];
  // Arguments read: title at 0, start folder at 1, keep flag at 3.
  const bool keep = is_true(args[3]);
  std::string start = current_folder();
  // An explicit folder wins, then the folder kept by an earlier keep call, then the working
  // folder.
  if (is_text(dir))
    start = absolute(files::name_bytes(dir), start);
  else if (keep && !g_kept_folder.empty())
    start = g_kept_folder;
  std::vector<std::string> chosen;
  if (!reply(chosen)) {
    GtkWidget* dialog = file_dialog(title_of(title, "Select Folder").c_str(), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
    DialogGuard guard{dialog};
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), start.c_str());
    if (!run(dialog)) return make_none();
    // The chooser can return no filename; `chosen` then stays empty and the result is none.
    if (gchar* f = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      chosen.emplace_back(f);
      g_free(f);
    }
  }
  if (chosen.empty()) return make_none();
  const std::string folder = absolute(chosen[0], start);
  // The kept folder is stored without a trailing slash, while the returned file! value gets one
  // through as_folder.
  if (keep) g_kept_folder = folder;
  return file_value(as_folder(folder));
}

namespace {

// The largest size the font dialog lists: its preview is a line of text at the size chosen, and a
// larger one would make the dialog taller than any screen.
constexpr double kDialogLargestPoints = 72;

// The family the font map draws a description with: the dialog lists installed families only, so
// a name the alias file maps (the console's font) is found under the family it stands for.
void installed_family(PangoFontDescription* d) {
  // Loading the description returns the font actually used, and its family replaces the requested
  // one; if nothing loads, `d` is left as it was.
  PangoFontMap* map = pango_cairo_font_map_get_default();
  PangoContext* context = pango_font_map_create_context(map);
  if (PangoFont* f = pango_font_map_load_font(map, context, d)) {
    PangoFontDescription* found = pango_font_describe(f);
    if (const char* family = pango_font_description_get_family(found)) pango_font_description_set_family(d, family);
    pango_font_description_free(found);
    g_object_unref(f);
  }
  g_object_unref(context);
}

// The font the dialog starts at: the `selected` font!'s family, size (brought into the dialog's
// range) and style, else Monospace 11.
std::string initial_font(const Cell& selected) {
  if (!font::is_font_object(selected)) return "Monospace 11";
  font::FontSpec spec = font::make_spec(selected);
  PangoFontDescription* d = pango_font_description_copy(spec.description.get());
  installed_family(d);
  // Sizes clamp to 1..72 points, so 200 becomes 72 and 0.5 becomes 1, then convert to Pango units:
  // 11 points is 11 * PANGO_SCALE.
  const double points = std::clamp(spec.points, 1.0, kDialogLargestPoints);
  pango_font_description_set_size(d, static_cast<gint>(std::lround(points * PANGO_SCALE)));
  char* text = pango_font_description_to_string(d);
  std::string s = text;
  g_free(text);
  pango_font_description_free(d);
  return s;
}

// Style words are interned and bound in the global context.
Cell word(const char* name) { return make_word_cell(symbol::intern(name), context::global()); }

}  // namespace

Cell request_font(const Cell* args) {
  // Arguments by position: the font! to fill, the font to start the dialog at, and the
  // monospace-only flag.
  const Cell font = args[0], selected = args[1];
  const bool mono = is_true(args[2]);
  std::vector<std::string> chosen;
  PangoFontDescription* desc = nullptr;
  if (reply(chosen)) {
    if (chosen.empty()) return make_none();
    // The reply file's first line is read as a Pango description string such as "Serif Bold 12".
    desc = pango_font_description_from_string(chosen[0].c_str());
  } else {
    GtkWidget* dialog = gtk_font_chooser_dialog_new("Font", owner_window());
    DialogGuard guard{dialog};
    GtkFontChooser* chooser = GTK_FONT_CHOOSER(dialog);
    gtk_font_chooser_set_font(chooser, initial_font(selected).c_str());
    if (mono)
      gtk_font_chooser_set_filter_func(
          chooser,
          [](const PangoFontFamily* family, const PangoFontFace*, gpointer) -> gboolean {
            return pango_font_family_is_monospace(const_cast<PangoFontFamily*>(family));
          },
          nullptr, nullptr);
    // The font chooser dialog answers with GTK_RESPONSE_OK, not ACCEPT, so run is not used here.
    if (run_dialog(dialog) != GTK_RESPONSE_OK) return make_none();
    desc = gtk_font_chooser_get_font_desc(chooser);
    if (!desc) return make_none();
  }
  // A description without a family gives an empty name.
  const char* family = pango_font_description_get_family(desc);
  const Cell name = str::make_from_utf8(family ? family : "");
  double points = pango_font_description_get_size(desc) / double(PANGO_SCALE);
  // An absolute size is in device units and is converted at 96 per inch, so 16 becomes 12 points.
  if (pango_font_description_get_size_is_absolute(desc)) points = points * 72.0 / 96.0;
  // Semibold and heavier count as bold; oblique counts as italic.
  const bool bold = pango_font_description_get_weight(desc) >= PANGO_WEIGHT_SEMIBOLD;
  const PangoStyle slant = pango_font_description_get_style(desc);
  const bool italic = slant == PANGO_STYLE_ITALIC || slant == PANGO_STYLE_OBLIQUE;
  pango_font_description_free(desc);
  // The style is none, one word, or a two-word block when both bold and italic apply.
  Cell style = make_none();
  if (bold && italic) {
    style = block::make(2);
    block::append_cell(style, word("bold"));
    block::append_cell(style, word("italic"));
  } else if (bold || italic) {
    style = word(bold ? "bold" : "italic");
  }
  // The chosen values are written only into a font! object passed first; otherwise the result is
  // none, after the dialog has already run.
  if (!font::is_font_object(font)) return make_none();
  *facet_slot(font, FontFacet::name) = name;
  *facet_slot(font, FontFacet::size) = make_integer(points > 0 ? static_cast<int32_t>(std::lround(points)) : 0);
  *facet_slot(font, FontFacet::style) = style;
  // The same font! object passed in comes back, its name, size and style facets replaced.
  return font;
}

}  // namespace zem::gui::backend::requesters
