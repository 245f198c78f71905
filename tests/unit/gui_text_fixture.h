// The runtime and library booted once, the text routines bound to global words as the GUI stage
// binds them, faces and fonts made from Zem source, image surfaces to draw on, and outside programs
// (pango-view, identify, fc-match) run as oracles.
#pragma once

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "datatypes/context.h"
#include "datatypes/function.h"
#include "datatypes/native.h"
#include "datatypes/symbol.h"
#include "datatypes/stack.h"
#include "gui/backend/routines.h"
#include "gui/face/facets.h"
#include "gui/text/text_layout.h"
#include "library/boot.h"
#include "runtime/startup.h"
#include "tests/unit/support_values.h"

namespace zem::test {

class TextTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    static bool started = false;
    if (started) return;
    started = true;
    static char prog[] = "zem";
    static char* argv[] = {prog, nullptr};
    runtime_init(1, argv);
    gui::backend::routines::register_all();
    bind("text-box-metrics", "box [object!] arg0 type [integer!]");
    bind("size-text", "face [object!] value");
    bind("update-font", "font [object!] flags [integer!]");
    bind("update-para", "face [object!] flags [integer!]");
  }

  // A routine of the registry as a global word of the same name.
  static void bind(const char* name, const char* spec_text) {
    const int32_t index = native::find_routine(name);
    ASSERT_GE(index, 0) << name;
    Cell spec = boot::load_source(spec_text);
    stack::push_value(spec);
    Cell routine = function::make_routine(spec, index, -1, true);
    Cell word = context::word_cell(TYPE_WORD, context::global(), symbol::intern(name), -1);
    context::set_or_add_word(context::global(), word, routine);
    stack::reset();
  }

  static Cell eval(const std::string& text) {
    bool failed = false;
    Cell v = eval_text(text, &failed);
    EXPECT_FALSE(failed) << text;
    return v;
  }
  // The molded result, or "error <id>" when it raises.
  static std::string mold_of(const std::string& text) {
    bool failed = false;
    Err e{};
    Cell v = eval_text(text, &failed, &e);
    return failed ? "error " + std::string(error_id_word(uint32_t(e))) : mold_text(v);
  }

  // The source of an object with the fields in order: `values` gives their source (none when absent;
  // change handlers that do nothing).
  static std::string object_source(std::span<const std::string_view> names,
                                   std::map<std::string, std::string> values) {
    values.emplace("on-change*", "func [w o n] []");
    values.emplace("on-deep-change*", "func [o w t a n i p] []");
    std::string src = "make object! [";
    for (std::string_view f : names) {
      const auto it = values.find(std::string(f));
      src += std::string(f) + ": " + (it == values.end() ? "none" : it->second) + "\n";
    }
    return src + "]";
  }
  // A face object with its first `facets` facets (all by default), rooted by the global word `name`.
  // A whole face is made from a prototype with only the given facets evaluated: under collector
  // stress every evaluated expression collects.
  static Cell face(const std::string& name, std::map<std::string, std::string> fields, uint32_t facets = 28) {
    if (facets < std::size(gui::kFaceFacetNames)) return eval(name + ": " + face_source(facets, fields));
    static bool made = false;
    if (!made) {
      made = true;
      eval("face-proto: " + face_source(facets, {}));
    }
    std::string src = name + ": make face-proto [";
    for (const auto& [field, value] : fields) src += field + ": " + value + "\n";
    return eval(src + "]");
  }
  static std::string face_source(uint32_t facets, std::map<std::string, std::string> fields) {
    fields.emplace("type", "'rich-text");
    fields.emplace("line-spacing", "'default");
    fields.emplace("enabled?", "true");
    fields.emplace("visible?", "true");
    return object_source(std::span(gui::kFaceFacetNames, facets), fields);
  }
  static std::string font_source(std::map<std::string, std::string> fields) {
    fields.emplace("angle", "0");
    fields.emplace("anti-alias?", "false");
    return object_source(gui::kFontFacetNames, fields);
  }
  static std::string para_source(std::map<std::string, std::string> fields) {
    fields.emplace("wrap?", "false");
    return object_source(gui::kParaFacetNames, fields);
  }
  static Cell global(const std::string& name) {
    return *context::symbol_value_cell(symbol::intern(name), context::global());
  }
};

// An ARGB32 surface filled white, drawn on in black.
struct Canvas {
  cairo_surface_t* surface;
  cairo_t* cr;
  Canvas(int w, int h) : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h)), cr(cairo_create(surface)) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
  }
  ~Canvas() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  int width() const { return cairo_image_surface_get_width(surface); }
  int height() const { return cairo_image_surface_get_height(surface); }
  // r, g, b of a pixel (the surface is opaque).
  std::array<int, 3> at(int x, int y) const {
    cairo_surface_flush(surface);
    const uint8_t* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    const uint32_t p = reinterpret_cast<const uint32_t*>(row)[x];
    return {int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF)};
  }
};

// The output of a shell command; an empty string when it fails.
inline std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  if (pclose(p) != 0) return "";
  return out;
}

// A fresh folder under /tmp, removed with everything in it when the test program ends.
inline std::string scratch_folder() {
  struct Folders {
    std::vector<std::string> paths;
    ~Folders() {
      std::error_code ignored;
      for (const auto& p : paths) std::filesystem::remove_all(p, ignored);
    }
  };
  static Folders folders;
  char path[] = "/tmp/zem-text-XXXXXX";
  if (!mkdtemp(path)) return "/tmp";
  folders.paths.push_back(path);
  return path;
}

}  // namespace zem::test
