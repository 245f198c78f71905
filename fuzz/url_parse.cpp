// decode-url over every input as a string, and encode-url of what it decodes: the URL its parts
// rebuild decodes to the same parts (`ref`, the text decoded, aside). The parser of url-parser must refuse with its own error.
#include "fuzz/text_input.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz_text::boot(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_text::run_over(data, size, R"(
    parts: func [u] [reduce [u/scheme u/user-info u/host u/port u/path u/target u/query u/fragment]]
    if string? text: try [to string! fuzz-bytes] [
      u: decode-url text
      if object? u [
        again: decode-url encode-url u
        unless all [object? again  equal? parts u parts again] [
          fuzz-fault "the parts do not rebuild the URL"
        ]
      ]
      e: try [url-parser/parse-url/throw-error text]
      if all [error? :e  e/type <> 'user] [fuzz-fault "parse-url raised an internal error"]
    ]
  )");
  return 0;
}
