// tag!, email! and ref!: their text forms, refused actions and the email! path words.
#include "datatypes/text_kinds.h"

#include <algorithm>

#include "datatypes/registry.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/string_storage.h"
#include "datatypes/symbol.h"
#include "datatypes/stack.h"
#include "runtime/error.h"
#include "runtime/memory.h"

namespace zem::text_kinds {

// Forwards to stack::push_value and answers the stack cell it gives back.
Cell* push_copy(const Cell& value) { return stack::push_value(value); }

namespace {

// Writes "<", the string's text, then ">", passing along the limit each step answers. With a part
// given, output stops once the limit drops below 1, so a limit used up by "<" leaves the body and
// ">" out.
int32_t tag_form(const Cell& value, TextOut& out, const Cell* part, int32_t limit) {
  limit = out.put_ascii("<", limit);
  if (part && limit < 1) return limit;
  limit = strings::form(value, out, part, limit);
  if (part && limit < 1) return limit;
  return out.put_ascii(">", limit);
}

// Mold ignores the flags and the indent, so a tag molds exactly as it forms, brackets included.
int32_t tag_mold(const Cell& value, TextOut& out, MoldFlags, const Cell* part, int32_t limit, int32_t) {
  return tag_form(value, out, part, limit);
}

// An email molds as its bare text, with no delimiters around it.
int32_t email_mold(const Cell& value, TextOut& out, MoldFlags, const Cell* part, int32_t limit,
                   int32_t) {
  return strings::form(value, out, part, limit);
}

// A ref molds as "@" then its text; with a part given, output stops after "@" if that uses up the
// limit.
int32_t ref_mold(const Cell& value, TextOut& out, MoldFlags, const Cell* part, int32_t limit, int32_t) {
  limit = out.put_ascii("@", limit);
  if (part && limit < 1) return limit;
  return strings::form(value, out, part, limit);
}

// The part `user` (before the first "@") or `host` (after it) of an address, as an absolute start
// and a count; an address without "@" is all user part.
series::Span email_part(const Cell& email, bool host) {
  // Positions are absolute buffer indexes. Clamping the head to the length makes a head past the
  // tail give an empty user part rather than a wrapped count.
  uint32_t len = series::units_in_buffer(email.node());
  uint32_t h = std::min(email.head_index(), len);
  // The index is relative to the head, so it is added to h to make it absolute.
  int32_t at = str::index_of_code_point(email, '@');
  // Example: "ab@cd" with head 0 has len 5 and at 2, so the user part is {0, 2} and the host part
  // is {3, 2}.
  uint32_t user_end = at < 0 ? len : h + static_cast<uint32_t>(at);
  if (!host) return {h, user_end - h};
  // Without "@", the host part starts at the end and has count 0.
  uint32_t start = at < 0 ? len : user_end + 1;
  return {start, len - start};
}

// Compares canonical ids of both symbols, so any word whose canonical form equals that of name
// matches. Any value that is not a word never matches.
bool word_is(const Cell& word, std::string_view name) {
  return word.is(TYPE_WORD) && symbol::canonical_id(word.word_symbol()) ==
                                   symbol::canonical_id(symbol::intern(name));
}

Cell* email_path(PathStep& step) {
  const Cell& element = *step.element;
  // An integer element is handled exactly as on a string! value.
  if (element.is(TYPE_INTEGER)) return path_handler(TYPE_STRING)(step);
  bool user = word_is(element, "user");
  if (!user && !word_is(element, "host")) fire(Err::script_invalid_path, step.path, &element);
  // A copy is taken because *step.value is overwritten below, while the span and the change still
  // need the address.
  const Cell email = *step.value;
  series::Span span = email_part(email, !user);
  if (!step.set_value) {
    // On read, the part is copied out and retyped string!, so the answer is a new string and not
    // an email!.
    Cell part = series::copy_range(email, span.start, span.count);
    part.set_type(TYPE_STRING);
    *step.value = part;
    return step.value;
  }
  // The part is replaced in the address's own series: every value on it sees the change.
  Cell frame[3];
  frame[0] = email;
  frame[0].set_head_index(span.start);
  frame[1] = *step.set_value;
  frame[2] = Cell{};
  frame[2].set_header(TYPE_INTEGER);
  frame[2].set_int_value(static_cast<int32_t>(span.count));
  int32_t refinements[3] = {-1, -1, -1};
  refinements[CHANGE_PART] = 2;  // its length is frame[2]
  ActionCall call;
  call.args = frame;
  call.arg_count = 3;
  call.refinements = refinements;
  call.refinement_count = 3;
  call.action = ActionIndex::change;
  // Calls the string! change handler directly, bypassing the email!'s own action row.
  handler_answer(action_handler(TYPE_STRING, ActionIndex::change)(call));
  *step.value = *step.set_value;
  return step.value;
}

// The actions no string kind of this module supports.
HandlerRow common_row() {
  // Starts with every action inherited, then refuses some. The loop refuses every action whose
  // index lies from absolute to xor_t in ActionIndex order.
  HandlerRow row(kInherit);
  for (int a = static_cast<int>(ActionIndex::absolute); a <= static_cast<int>(ActionIndex::xor_t); a++)
    row.set(static_cast<ActionIndex>(a), kEmpty);
  for (ActionIndex a : {ActionIndex::random, ActionIndex::set_path, ActionIndex::sort, ActionIndex::trim,
                        ActionIndex::create, ActionIndex::close, ActionIndex::delete_, ActionIndex::open,
                        ActionIndex::open_q, ActionIndex::query, ActionIndex::read, ActionIndex::rename,
                        ActionIndex::update, ActionIndex::write})
    row.set(a, kEmpty);
  return row;
}

}  // namespace

void register_tag_type() {
  HandlerRow row = common_row();
  // Form is overridden too, so tag! forms with its angle brackets where the inherited string! form
  // would not add them.
  row.set(ActionIndex::form, &tag_form).set(ActionIndex::mold, &tag_mold);
  register_type(TYPE_TAG, TYPE_STRING, "tag!", row);
}

void register_email_type() {
  HandlerRow row = common_row();
  // Form stays inherited, so an email forms and molds as the same bare text, and the user and host
  // path words work on it.
  row.set(ActionIndex::mold, &email_mold).set(ActionIndex::eval_path, &email_path);
  register_type(TYPE_EMAIL, TYPE_STRING, "email!", row);
}

void register_ref_type() {
  HandlerRow row = common_row();
  // A ref also refuses path evaluation, append and put, beyond the common refusals.
  row.set(ActionIndex::mold, &ref_mold)
      .set(ActionIndex::eval_path, kEmpty)
      .set(ActionIndex::append, kEmpty)
      .set(ActionIndex::put, kEmpty);
  register_type(TYPE_REF, TYPE_STRING, "ref!", row);
}

}  // namespace zem::text_kinds
