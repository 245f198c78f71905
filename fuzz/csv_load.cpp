// load-csv over every input, plain, with /header and as records, and to-csv of the rows read:
// reading the written text back gives the same rows. A delimiter given as a string takes the
// grammar's road, a character the one-pass reader's: both give the same rows or both an error.
// Malformed text comes back as an error value (/header may raise its own message); any other error
// is a finding.
#include "fuzz/text_input.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz_text::boot(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_text::run_over(data, size, R"(
    if string? text: try [to string! fuzz-bytes] [
      rows: load-csv text
      foreach e reduce [try [load-csv/header text] try [load-csv/header/as-records text]] [
        if all [error? :e  e/type <> 'user] [fuzz-fault "load-csv/header raised an internal error"]
      ]
      load-csv/as-columns text
      load-csv/with/trim text ";"
      by-grammar: load-csv/with text ","
      unless any [all [error? rows error? by-grammar] strict-equal? rows by-grammar] [
        fuzz-fault "the reader and the grammar differ"
      ]
      if all [block? rows  not empty? rows] [
        out: to-csv rows
        unless error? out [
          unless strict-equal? out to-csv/with rows "," [fuzz-fault "the two writers differ"]
          unless strict-equal? rows load-csv out [fuzz-fault "to-csv did not read back"]
        ]
      ]
    ]
  )");
  return 0;
}
