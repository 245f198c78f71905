// The back end's start-up decisions as pure functions: the version switches, the conversions
// between logical units and device pixels (checked against python3's arithmetic), and the theme
// state that dark mode and high contrast are read from.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "gui/backend/init.h"

namespace zem::gui::backend::init {
namespace {

std::string python() { return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  return out;
}

TEST(WindowsInit, VersionSwitches) {
  struct Case {
    int major, minor;
    VersionFlags want;
  } cases[] = {
      {5, 0, {false, false, true}},  {5, 1, {false, false, true}},  {6, 0, {false, false, false}},
      {6, 1, {false, false, false}}, {6, 2, {false, true, false}},  {6, 3, {false, true, false}},
      {10, 0, {true, true, false}},  {11, 0, {true, true, false}}, {7, 0, {false, false, false}},
  };
  for (const Case& c : cases) {
    VersionFlags f = version_flags(c.major, c.minor);
    EXPECT_EQ(f.windows10, c.want.windows10) << c.major << "." << c.minor;
    EXPECT_EQ(f.windows8, c.want.windows8) << c.major << "." << c.minor;
    EXPECT_EQ(f.pre_vista, c.want.pre_vista) << c.major << "." << c.minor;
  }
  // What the back end reports: version 10.
  EXPECT_TRUE(flags().windows10);
  EXPECT_TRUE(flags().windows8);
}

// The conversions at each DPI against python3: floor(v × dpi / 96 + 0.5) and v / (dpi / 96), the
// factor a 32-bit float as the back end keeps it.
TEST(WindowsInit, ConversionsAgreeWithPython) {
  const std::vector<int> dpis = {96, 120, 144, 192};
  const std::vector<float> values = {10.0f, 10.3f, -10.0f, -10.3f, 0.5f, -0.5f, -0.4f, 15.0f,
                                     -15.0f, 0.0f, 1999.7f, -32768.0f, 40000.0f};
  std::ostringstream script;
  script << "import math, struct\n"
            "f32 = lambda x: struct.unpack('f', struct.pack('f', x))[0]\n";
  for (int d : dpis)
    for (float v : values)
      script << "fac = f32(" << d << "/96.0); v = f32(" << v << ")\n"
             << "print(math.floor(v * fac + 0.5), repr(f32(v / fac)))\n";
  std::string path = testing::TempDir() + "conversions.py";
  FILE* f = fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fputs(script.str().c_str(), f);
  fclose(f);
  std::istringstream want(run(python() + " " + path));
  for (int d : dpis) {
    set_dpi(d);
    for (float v : values) {
      long px = 0;
      double dip = 0;
      ASSERT_TRUE(want >> px >> dip) << "python3 gave no answer";
      EXPECT_EQ(dip_to_px(v), px) << v << " at " << d << " DPI";
      EXPECT_FLOAT_EQ(px_to_dip(v), static_cast<float>(dip)) << v << " at " << d << " DPI";
    }
  }
  // The cases the conversions are known by at 144 DPI; −10.0 must not round toward zero (−14).
  set_dpi(144);
  EXPECT_EQ(dip_to_px(10.0f), 15);
  EXPECT_EQ(dip_to_px(10.3f), 15);
  EXPECT_EQ(dip_to_px(-10.0f), -15);
  EXPECT_EQ(px_to_dip(15.0f), 10.0f);
  set_dpi(96);
}

TEST(WindowsInit, DpiSourceAndScopes) {
  set_dpi_source(+[]() -> int32_t { return 144; });
  init_dpi();
  EXPECT_EQ(dpi(), 144);
  EXPECT_FLOAT_EQ(scale_factor(), 1.5f);
  // A window's scope keeps the one DPI and gives it back.
  int32_t saved = set_dpi_from_window(nullptr);
  EXPECT_EQ(saved, 144);
  set_dpi_from_active(saved);
  EXPECT_EQ(dpi(), 144);
  // A scope that changed the DPI inside restores it when it closes.
  saved = set_dpi_from_window(nullptr);
  set_dpi(96);
  set_dpi_from_active(saved);
  EXPECT_EQ(dpi(), 144);
  set_dpi_source(nullptr);
  init_dpi();
  EXPECT_EQ(dpi(), 96);
  EXPECT_EQ(dip_to_px(-0.5f), 0) << "halves go up";
}

TEST(WindowsInit, ThemeState) {
  struct Case {
    bool prefer_dark;
    const char* name;
    bool high_contrast, dark;
  } cases[] = {
      {false, "Adwaita", false, false},      {true, "Adwaita", false, true},
      {false, "Adwaita:dark", false, true},  {false, "Adwaita-dark", false, true},
      {false, "Arc-Dark", false, false},     {false, "HighContrast", true, false},
      {false, "HighContrastInverse", true, false}, {true, "HighContrast", true, true},
      {false, "", false, false},             {false, "dark", false, false},
      {false, "Adwaita:light", false, false},
  };
  for (const Case& c : cases) {
    ThemeState t = theme_state(c.prefer_dark, c.name);
    EXPECT_EQ(t.high_contrast, c.high_contrast) << c.name << " " << c.prefer_dark;
    EXPECT_EQ(t.dark, c.dark) << c.name << " " << c.prefer_dark;
  }
}

}  // namespace
}  // namespace zem::gui::backend::init
