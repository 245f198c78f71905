// load-json over every input, and to-json with load-json again over what it decodes: the second
// decode must succeed, write the same text again, and give an equal value unless the first held a
// float that JSON cannot write back (the infinities become null). Wrapped in 401 arrays, a text is
// beyond the one-pass decoder's depth and goes through the grammar: both roads must give the same
// value. Malformed JSON comes back as an error value, a broken surrogate pair raises invalid-data;
// any other error is a finding.
#include "fuzz/text_input.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz_text::boot(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_text::run_over(data, size, R"(
    expected?: func [e] [any [e/id = 'message  e/id = 'invalid-data]]
    if string? text: try [to string! fuzz-bytes] [
      v: try [load-json text]
      if all [error? :v  not expected? v] [fuzz-fault "load-json raised another error"]
      unless error? :v [
        out: to-json :v
        w: try [load-json out]
        if error? :w [fuzz-fault "to-json wrote text load-json refuses"]
        unless out == to-json :w [fuzz-fault "to-json of the value read back wrote other text"]
        unless any [equal? :v :w  find mold/all :v "#INF"] [fuzz-fault "load-json to-json changed the value"]
        to-json/pretty/ascii :v "  "
        deep: rejoin [append/dup copy "" "[" 401 out append/dup copy "" "]" 401]
        unless error? w: try [load-json deep] [
          loop 401 [w: first w]
          unless strict-equal? :w load-json out [fuzz-fault "the grammar and the decoder differ"]
        ]
      ]
    ]
  )");
  return 0;
}
