// The system version's switches, the DPI state and dark mode (see init.h); the start-up sequence is
// in platform_init.cpp.
#include "gui/backend/init.h"

#include <cmath>
#include <cstdlib>

namespace zem::gui::backend::init {

namespace {

// DPI state shared by every conversion below; factor is value over 96, so 144 dpi gives a factor
// of 1.5.
struct DpiState {
  int32_t dpi = 96;
  float value = 96.0f;
  float factor = 1.0f;
  // set_dpi_from_window raises this count and set_dpi_from_active lowers it, never below zero.
  int32_t depth = 0;  // open window scopes
  DpiSource source = nullptr;
};
DpiState g_dpi;

bool g_dark_in_use = false;

}  // namespace

// ---- System version ----------------------------------------------------------------------------

VersionFlags version_flags(int major, int minor) {
  // Three flags by version: the first holds from major 10, the second from 6.2 or from major 10,
  // the third below 6. For example, 6.2 gives {false, true, false}.
  return VersionFlags{major >= 10, major >= 10 || (major >= 6 && minor >= 2), major < 6};
}

const VersionFlags& flags() {
  // Computed once, on the first call, from the built-in version numbers.
  static const VersionFlags f = version_flags(kVersionMajor, kVersionMinor);
  return f;
}

// ---- DPI ---------------------------------------------------------------------------------------

void set_dpi_source(DpiSource source) { g_dpi.source = source; }

// With no source set, the DPI is 96 and the factor is 1.
void init_dpi() { set_dpi(g_dpi.source ? g_dpi.source() : 96); }

void set_dpi(int32_t dpi) {
  // Zero or negative falls back to 96, so factor is never zero and px_to_dip never divides by
  // zero.
  if (dpi <= 0) dpi = 96;
  g_dpi.dpi = dpi;
  g_dpi.value = static_cast<float>(dpi);
  g_dpi.factor = g_dpi.value / 96.0f;
}

int32_t dpi() { return g_dpi.dpi; }
float scale_factor() { return g_dpi.factor; }

int32_t dip_to_px(float value) {
  // Rounds half up: at factor 1.5, a value of 3 gives floor(4.5 + 0.5) = 5 pixels.
  const double px = std::floor(static_cast<double>(value) * static_cast<double>(g_dpi.factor) + 0.5);
  if (!(px >= INT32_MIN)) return INT32_MIN;  // NaN too
  if (px > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(px);
}

float px_to_dip(float value) { return value / g_dpi.factor; }

int32_t set_dpi_from_window(GtkWidget*) {
  ++g_dpi.depth;
  return g_dpi.dpi;
}

void set_dpi_from_active(int32_t saved) {
  if (g_dpi.depth > 0) --g_dpi.depth;
  // The saved DPI is restored only when it differs, so an unchanged scope recomputes nothing.
  if (saved != g_dpi.dpi) set_dpi(saved);
}

// ---- Dark mode ---------------------------------------------------------------------------------

ThemeState theme_state(bool prefer_dark, std::string_view theme_name) {
  std::string_view name = theme_name, variant;
  // The name is split at its last colon: "Adwaita:dark" gives the name "Adwaita" and the variant
  // "dark".
  if (size_t colon = theme_name.rfind(':'); colon != std::string_view::npos) {
    name = theme_name.substr(0, colon);
    variant = theme_name.substr(colon + 1);
  }
  const bool high_contrast = name.find("HighContrast") != std::string_view::npos;
  // A name ending in "-dark", such as "Adwaita-dark", counts as dark.
  const bool dark_name = name.size() >= 5 && name.substr(name.size() - 5) == "-dark";
  return ThemeState{high_contrast, prefer_dark || dark_name || variant == "dark"};
}

ThemeState current_theme() {
  const char* env = std::getenv("GTK_THEME");
  gchar* name = nullptr;
  gboolean prefer_dark = FALSE;
  if (GtkSettings* settings = gtk_settings_get_default())
    g_object_get(settings, "gtk-theme-name", &name, "gtk-application-prefer-dark-theme", &prefer_dark,
                 nullptr);
  // A non-empty GTK_THEME wins over the settings' theme name; with neither, the name is empty and
  // only prefer_dark can make it dark.
  std::string theme = env && *env ? env : name ? name : "";
  g_free(name);
  return theme_state(prefer_dark, theme);
}

bool support_dark_mode() { return flags().windows10 && !current_theme().high_contrast; }

bool dark_mode_in_use() { return g_dark_in_use; }

void note_dark_mode_at_start() {
  const ThemeState t = current_theme();
  // A snapshot taken at start; dark_mode_in_use returns it later without reading the theme again.
  g_dark_in_use = flags().windows10 && !t.high_contrast && t.dark;
}

void set_dark_mode(GtkWidget*, bool dark, bool) {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return;
  // Every set reloads and re-parses the whole theme, even to the value it holds: the console sets
  // it once per window at start, which cost more than the rest of its start-up.
  gboolean prefer_dark = FALSE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, nullptr);
  // Comparing with FALSE turns any nonzero gboolean into true before it is matched against dark.
  if ((prefer_dark != FALSE) != dark)
    g_object_set(settings, "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
}

}  // namespace zem::gui::backend::init
