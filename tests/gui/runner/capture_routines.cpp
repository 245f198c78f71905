// zem-gui-run's routines for the clipboard and capture tests.
//
//   test-clipboard-offer offers     owns the clipboard with the targets of a block of
//                                   [target-name bytes ...] pairs (as a file manager offers files
//                                   and their text at once); answers true when owned
#include <string>
#include <vector>

#include "datatypes/binary.h"
#include "datatypes/block.h"
#include "datatypes/string_storage.h"
#include "datatypes/unset_none_logic.h"
#include "gui/backend/routine_binding.h"
#include "runtime/layout.h"
#include "services/clipboard.h"
#include "tests/gui/runner/test_routines.h"

namespace zem::gui_test {

namespace {

namespace be = zem::gui::backend;

const Cell* test_clipboard_offer(Cell* args, uint32_t) {
  const Cell& spec = args[0];
  std::vector<clipboard::Offer> offers;
  const uint32_t n = block::length(spec);
  for (uint32_t i = 0; i + 1 < n; i += 2) {
    const Cell name = *block::cell_at_index(spec, spec.head_index() + i);
    const Cell data = *block::cell_at_index(spec, spec.head_index() + i + 1);
    const uint8_t* bytes = binary::rs_head(data);
    offers.push_back({str::to_std_string(name), {bytes, bytes + binary::rs_length(data)}});
  }
  const clipboard::Platform* p = clipboard::platform();
  return p && p->set_offers(std::move(offers)) ? &shared_cells.true_value : &shared_cells.false_value;
}

const be::RoutineDef kRoutines[] = {
    {"test-clipboard-offer", "offers [block!] return: [logic!]", &test_clipboard_offer},
};

}  // namespace

void bind_capture_test_routines() { be::bind_global_routines(kRoutines); }

}  // namespace zem::gui_test
