// Shared libraries bound on first use: a process that never makes an HTTP request or reads a TIFF
// image does not load those libraries, and the many they pull in, at start.
#pragma once

#include <initializer_list>

namespace zem::lazy {

// A symbol to look up and the function pointer it fills.
struct Entry {
  const char* name;
  void* slot;  // the address of a function pointer
};

// Opens `soname` and fills every slot with its symbol. False, with the library closed again, when
// it or one of the symbols cannot be found.
bool bind(const char* soname, std::initializer_list<Entry> entries);

// Raises access cannot-open naming the library: for a caller whose bind failed.
[[noreturn]] void missing(const char* soname);

}  // namespace zem::lazy

// Functions bound under their own names. A file lists them once, as LIST(X) applying X to each name;
// LIST(ZEM_LAZY_POINTER) in its namespace declares a pointer named and typed as each function, which
// hides the header's declaration there, so calls (and the header's macros that expand to calls) read
// as usual; ZEM_LAZY_REQUIRE(soname, LIST) fills them on its first run, and raises lazy::missing at
// every run when that failed. The file must not link the library.
#define ZEM_LAZY_POINTER(name) decltype(&::name) name = nullptr;
#define ZEM_LAZY_ENTRY(name) {#name, &name},
#define ZEM_LAZY_REQUIRE(soname, LIST)                                                    \
  do {                                                                                    \
    static const bool zem_lazy_bound = ::zem::lazy::bind(soname, {LIST(ZEM_LAZY_ENTRY)}); \
    if (!zem_lazy_bound) ::zem::lazy::missing(soname);                                    \
  } while (false)
