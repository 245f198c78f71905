// Every call one module makes into another through a pointer instead of by name: the calls that
// close a real cycle between layers (see tools/check_layers.py). The runtime sits below the core
// yet needs a few of the core's answers: the hash tables compare word keys through the symbol
// table, itself a hash table; `fire` unwinds the call stack; the owner table walks object fields.
// The datatypes sit below the evaluator, yet objects run their handlers and blocks, words and times
// scan text, and an error takes the code being evaluated for its `near` and `where`. Each entry
// has a stated answer while unset, which unit tests that start below the answering module rely
// on. Start-up fills every entry, in init_through, as the module that answers comes up; unit tests
// may replace an entry to watch or stand in for the calls. Every other call is a plain call by
// name.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/cell.h"
#include "runtime/error.h"
#include "runtime/hashtab.h"
#include "runtime/ownership.h"

namespace zem {

struct Wiring {
  // Hash tables: the canonical (case-folded) symbol id of a word key (nullptr: the id itself).
  uint32_t (*canonical_symbol)(uint32_t symbol) = nullptr;
  // Hash tables: key equality of kinds 0 and 1 for cells of one type (nullptr: the payload words).
  hashtab::KeyEquality key_equal = nullptr;
  // fire(): makes the pending error's value and unwinds the call stack (nullptr: fire only throws).
  ErrorRaiser raise_error = nullptr;
  // The low-level printer: a symbol's name (nullptr: words print nothing).
  std::string_view (*symbol_name)(uint32_t symbol) = nullptr;
  // The owner table: the deep-change handler and the access to object fields.
  ownership::DeepChangeFn deep_change = nullptr;
  ownership::ObjectAccess objects;
  // The owner table: whether the image with that table id was reached by the collection in progress
  // (nullptr: none was; their records are dropped).
  bool (*image_alive)(uint32_t image_id) = nullptr;

  // ---- Datatypes up to the evaluator ----
  // The call stack: where an error raised now sits as the user's code sees it, for its `near` (the
  // code at the expression) and `where` (the call); each left unset when there is none to give.
  // Unset entry: `where` is the innermost named call, `near` stays none.
  void (*error_site)(Cell& near, Cell& where) = nullptr;
  // Objects: evaluates a block bound to a new object (make with a block spec), raising an exit that
  // leaves it; calls a handler function in a function frame named `name` with `count` argument
  // cells, then `locals` local slots (logic false, then none!).
  void (*eval_object_block)(const Cell& block) = nullptr;
  void (*run_handler)(const Cell& function, const Cell& name, const Cell* args, uint32_t count,
                      uint32_t locals) = nullptr;
  // Words and times: scans text as source and answers its first value: none! when the scan stopped
  // before the end, unset! when the text holds no value (nullptr: every text gives none).
  Cell (*load_first)(std::string_view utf8) = nullptr;

  // ---- The evaluator up to the GUI back end ----
  // wait: handles the window messages pending once it has slept (nullptr: no GUI is up, nothing
  // to handle). The back end fills it when it starts, not start-up: the core boots without a GUI.
  void (*handle_pending_messages)() = nullptr;
  // A safe point once a paint asked for with gc::paint_by is due, or a call about to block
  // (`before_blocking`, which is not held back by a window's paint rate): paints what is pending,
  // and nothing else: no event is dispatched, no actor or timer runs (nullptr: nothing to paint).
  void (*paint_pending)(bool before_blocking) = nullptr;
};
extern Wiring wiring;

}  // namespace zem
