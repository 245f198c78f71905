// The back end's start-up, the system version it reports, the DPI state and dark mode.
//
// Decisions for GTK on X11:
// - The reported version is 10.0.0 (product 1, build the GTK version as major × 10000 + minor ×
//   100 + micro): the back end behaves as the system does from version 10 on (layered children,
//   dark mode). `version_flags` derives the switches from any version.
// - GDK scales by a whole factor inside itself, so the back end's geometry runs at 96 DPI, factor
//   1.0, on every monitor. The DPI comes from a source that tests replace (Xvfb cannot change it);
//   with 144 every conversion below scales by 1.5. The DPI scopes of a window cost nothing: every
//   window has the one DPI.
// - Dark mode: GTK sets the theme per process, not per window, so `set_dark_mode` changes every
//   window of the program.
//
// GUI thread only.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/cell.h"

namespace zem::gui::backend::init {

// ---- System version ----------------------------------------------------------------------------

struct VersionFlags {
  bool windows10;  // major >= 10: dark mode
  bool windows8;   // 6.2 and later: layered child windows, deferred window batches
  bool pre_vista;  // major < 6: no hardware drawing device
};
VersionFlags version_flags(int major, int minor);

inline constexpr int kVersionMajor = 10;
inline constexpr int kVersionMinor = 0;
inline constexpr int kProduct = 1;  // workstation
// The switches of the version the back end reports.
const VersionFlags& flags();

// ---- DPI ---------------------------------------------------------------------------------------

// Where the DPI comes from: null restores GDK's own (96: GDK does its whole-factor scaling itself).
using DpiSource = int32_t (*)();
void set_dpi_source(DpiSource source);

// The DPI of the monitor under the pointer becomes current (all monitors have the source's DPI).
void init_dpi();
void set_dpi(int32_t dpi);
int32_t dpi();
// dpi / 96 as a 32-bit float, as the conversions use it.
float scale_factor();

// Logical units to device pixels: floor(value × factor + 0.5), the nearest pixel with halves
// going up, for negative coordinates as for positive ones.
int32_t dip_to_px(float value);
// Device pixels to logical units: value / factor.
float px_to_dip(float value);

// The DPI scope of one window's work: opens with the window's DPI and answers the DPI to restore;
// closing restores it. Every window has the current DPI, so both only keep the count.
int32_t set_dpi_from_window(GtkWidget* window);
void set_dpi_from_active(int32_t saved);

// ---- Dark mode ---------------------------------------------------------------------------------

struct ThemeState {
  bool high_contrast;  // the theme's name holds "HighContrast"
  bool dark;           // dark theme asked, or a theme name (or its variant) that is dark
};
// From GTK's prefer-dark setting and the theme name in force, which may carry a variant after
// ':' as GTK_THEME does ("Adwaita:dark").
ThemeState theme_state(bool prefer_dark, std::string_view theme_name);

// What the program's theme is now (GTK_THEME wins over the settings, as in GTK itself).
ThemeState current_theme();
// Dark mode can be switched: version 10 and high contrast off.
bool support_dark_mode();
// Dark mode was in use when the back end started (taken by `start`).
bool dark_mode_in_use();
void note_dark_mode_at_start();
// Switches GTK's dark variant for the whole program; `window` only names who asked.
void set_dark_mode(GtkWidget* window, bool dark, bool is_window);

// ---- Start-up ----------------------------------------------------------------------------------

// gui/init: starts GTK and the back end once, then stores version, build and product into the
// platform object and fills system/view's metrics and fonts. False when no display can be opened:
// nothing is published then and no window can be made.
bool start(const Cell& platform);
// The back end started on a display.
bool started();
// The display composites (alpha of top-level windows shows what is behind them).
bool composited();

// The compact widget theme over GTK's own (buttons and fields as high as the layouts make them);
// `start` loads it once.
void load_compact_theme();

// system/view/fonts/system and size from the default GUI font (again after a theme change).
void publish_fonts();

// The default GUI font as GTK's gtk-font-name gives it: family and size in points.
struct DefaultFont {
  std::string family;
  int32_t points;
};
DefaultFont default_font();
// The same font as a description (the caller frees it) and its size in points: what a control
// without a font draws with.
PangoFontDescription* default_font_description(double* points);

}  // namespace zem::gui::backend::init
