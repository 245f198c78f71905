// Text in draw blocks takes its fonts and a face's laid-out text from the text module once
// use_text_module has run (the GUI stage's routine registration does). The draw engine's own tests
// run without it: a font is drawn in the fallback family at its `size`, and a face's text in plain
// lines.
#pragma once

namespace zem::gui::draw {

void use_text_module();

}  // namespace zem::gui::draw
