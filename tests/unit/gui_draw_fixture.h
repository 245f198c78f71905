// A runtime with the library for draw-engine tests: draw blocks written as Zem text rendered into
// image! values, the pixels read back, and the outside programs (ImageMagick, python3, pango-view)
// that serve as references.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "datatypes/context.h"
#include "datatypes/image.h"
#include "datatypes/symbol.h"
#include "datatypes/word.h"
#include "datatypes/stack.h"
#include "gui/draw/draw.h"
#include "library/boot.h"
#include "runtime/collector.h"
#include "runtime/error.h"
#include "runtime/startup.h"
#include "services/image/image_store.h"
#include "tests/unit/memory_fixture.h"
#include "tests/unit/support_values.h"

namespace zem::test {

struct Pixels {
  int w = 0, h = 0;
  std::vector<uint32_t> px;  // 0xAARRGGBB, straight alpha
  uint32_t at(int x, int y) const { return px[static_cast<size_t>(y) * w + x]; }
  uint32_t rgb(int x, int y) const { return at(x, y) & 0xFFFFFF; }
  // Binary PPM of the colour channels.
  void write_ppm(const std::string& path) const {
    std::ofstream f(path, std::ios::binary);
    f << "P6\n" << w << " " << h << "\n255\n";
    for (uint32_t p : px) f << static_cast<char>(p >> 16) << static_cast<char>(p >> 8) << static_cast<char>(p);
  }
  static Pixels read_ppm(const std::string& path) {
    Pixels out;
    std::ifstream f(path, std::ios::binary);
    std::string magic;
    int max = 0;
    f >> magic >> out.w >> out.h >> max;
    f.get();
    out.px.resize(static_cast<size_t>(out.w) * out.h);
    for (uint32_t& p : out.px) {
      unsigned char c[3] = {};
      f.read(reinterpret_cast<char*>(c), 3);
      p = 0xFF000000u | c[0] << 16 | c[1] << 8 | c[2];
    }
    return out;
  }
};

// The error a draw raised (Err{} when none) and the molded argument.
struct Raised {
  Err id = Err{};
  std::string arg;
};

// Debian's python3, not a slower shim found first on PATH.
inline std::string python() { return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

// One runtime for all the tests of a program. It starts with the collector's stress mode off, which
// would spend a minute on start-up alone (start-up has a stress test of its own); the tests run under
// the stress asked for.
class DrawTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char* stress = std::getenv("ZEM_GC_STRESS");
    const std::string asked = stress ? stress : "";
    unsetenv("ZEM_GC_STRESS");
    init_through(StartLayer::library);
    if (!asked.empty()) {
      setenv("ZEM_GC_STRESS", asked.c_str(), 1);
      gc::set_stress(static_cast<uint32_t>(std::atoi(asked.c_str())));
    }
  }
  static void TearDownTestSuite() { release_runtime(); }
  void SetUp() override {
    stack::reset();
    char dir[] = "/tmp/zem-draw-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override { ASSERT_EQ(std::system(("rm -rf '" + dir_ + "'").c_str()), 0); }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  // Evaluates Zem text; the test fails when it raises.
  void zem(const std::string& text) {
    bool failed = false;
    Err e{};
    eval_text(text, &failed, &e);
    ASSERT_FALSE(failed) << text << " raised " << static_cast<uint32_t>(e);
  }
  Cell global(const char* name) {
    const Cell* v = context::symbol_value_cell(symbol::intern(name), context::global());
    return v ? *v : Cell{};
  }
  // Runs draw-image on the globals `img` and `cmds`; answers the error it threw.
  Raised draw_globals() {
    Raised r;
    try {
      gui::draw::draw_image(global("img"), global("cmds"));
    } catch (const Unwind&) {
      r.id = pending_exit().error;
      if (r.id == Err{}) r.id = static_cast<Err>(1);
      const Cell& a = pending_exit().args[0];
      if (!a.is(TYPE_NONE_ID)) r.arg = mold_text(a);
      clear_pending_exit();
      stack::reset();
    }
    return r;
  }
  Pixels pixels_of(const char* name) {
    Pixels out;
    const Cell img = global(name);
    imaging::PixelHold hold(img.image_id());
    out.w = static_cast<int>(img.image_width());
    out.h = static_cast<int>(img.image_height());
    out.px.assign(hold.pixels(), hold.pixels() + static_cast<size_t>(out.w) * out.h);
    return out;
  }
  void set_global(const char* name, const Cell& value) {
    Cell word = word::make_from_c_name(name);
    context::set_word_value(word, value);
  }
  // The block (Zem text of its contents, loaded, not evaluated) drawn into a new w × h white image.
  Pixels draw(const std::string& block, int w = 40, int h = 40, Raised* raised = nullptr) {
    const auto uw = static_cast<uint32_t>(w), uh = static_cast<uint32_t>(h);
    set_global("img", image::make_cell(imaging::make_image(uw, uh, nullptr, 0, nullptr, 0, imaging::Colour{}), uw, uh));
    set_global("cmds", boot::load_source(block));
    Raised r = draw_globals();
    if (raised)
      *raised = r;
    else
      EXPECT_EQ(r.id, Err{}) << block << " raised " << r.arg;
    return pixels_of("img");
  }

  // Each block raises draw-invalid with the block at the position given (molded).
  struct InvalidAt {
    const char* block;
    const char* arg;
  };
  void expect_invalid(std::initializer_list<InvalidAt> cases) {
    for (const InvalidAt& c : cases) {
      SCOPED_TRACE(c.block);
      Raised r;
      draw(c.block, 20, 20, &r);
      EXPECT_EQ(r.id, Err::script_draw_invalid);
      EXPECT_EQ(r.arg, c.arg);
    }
  }
  static long count_colour(const Pixels& p, uint32_t rgb) {
    long n = 0;
    for (uint32_t v : p.px) n += (v & 0xFFFFFF) == rgb;
    return n;
  }

  // Runs a shell command; answers its standard output (the test fails on a non-zero status unless
  // `status` is given).
  static std::string shell(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    const int st = pclose(p);
    if (status)
      *status = st;
    else
      EXPECT_EQ(st, 0) << command;
    return out;
  }
  // ImageMagick's convert, not a wrapper found first on PATH.
  static std::string convert() { return access("/usr/bin/convert", X_OK) == 0 ? "/usr/bin/convert" : "convert"; }

  // The MVG drawn by ImageMagick onto a white w × h canvas, read back.
  Pixels magick(const std::string& mvg, int w = 40, int h = 40, bool antialias = true) {
    // Inline: the usual security policy refuses `-draw @file`.
    std::string quoted;
    for (char ch : mvg) quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    shell(convert() + " -size " + std::to_string(w) + "x" + std::to_string(h) + (antialias ? "" : " +antialias") + " xc:white -draw '" + quoted +
          "' -depth 8 " + path("ref.ppm"));
    return Pixels::read_ppm(path("ref.ppm"));
  }
  // Pixels whose colour differs by more than `fuzz` (percent of the channel range, ImageMagick's
  // measure) between ours and the reference.
  long differing(const Pixels& ours, const Pixels& ref, double fuzz) {
    ref.write_ppm(path("ref2.ppm"));
    return differing(ours, path("ref2.ppm"), fuzz);
  }
  // The same against an opaque image file ImageMagick reads.
  long differing(const Pixels& ours, const std::string& ref_file, double fuzz) {
    ours.write_ppm(path("ours.ppm"));
    int st = 0;
    const std::string out = shell("compare -metric AE -fuzz " + std::to_string(fuzz) + "% " + path("ours.ppm") + " " +
                                      ref_file + " null: 2>&1",
                                  &st);
    return std::atol(out.c_str());
  }

  std::string dir_;
};

}  // namespace zem::test
