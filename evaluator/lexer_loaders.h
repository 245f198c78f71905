// The token loaders and container builders the lexer installs at start-up.
#pragma once

#include <cstdint>

#include "evaluator/lexer.h"

namespace zem::lexer {

// Lower case of an ASCII letter by arithmetic: keywords and month names are ASCII, and the C
// library's tolower is a call per byte.
inline uint8_t ascii_lower(uint8_t c) { return c >= 'A' && c <= 'Z' ? uint8_t(c + 32) : c; }

void install_loaders();
// Scans text as source and answers its first value (the wiring table's `load_first`).
Cell load_first(std::string_view text);
// The date token (lexer_date.cpp).
void load_date(State& st, const uint8_t* start, const uint8_t* end, uint32_t flags, bool build);
// The money token (lexer_money.cpp).
void load_money(State& st, const uint8_t* start, const uint8_t* end, uint32_t flags, bool build);

}  // namespace zem::lexer
