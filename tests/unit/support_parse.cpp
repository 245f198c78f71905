// Test support for the parse tests: the rule reader, parens and the mold of results.
#include "tests/unit/parse_fixture.h"

#include <cctype>
#include <vector>

#include "datatypes/char.h"
#include "datatypes/fixed_words.h"
#include "datatypes/function.h"
#include "datatypes/native.h"

namespace zem::testing {

// This maps names to producers that the hook routine calls. Tests fill it, and SetUp and TearDown
// clear it.
std::map<std::string, std::function<Cell()>> ParseTest::parens;
std::function<bool(const Cell* args)> ParseTest::on_event;
Cell ParseTest::callback;

namespace {

// The routine `hook`: (hook 'name) answers what the C++ paren registered under the name gives.
const Cell* hook(Cell* args, uint32_t) {
  // The answer is static so the returned pointer stays valid after the call returns. Each call
  // overwrites it.
  static Cell answer;
  auto it = ParseTest::parens.find(std::string(symbol::name(args[0].word_symbol())));
  // A name with no registered paren answers unset.
  answer = it != ParseTest::parens.end() ? it->second() : make_unset();
  return &answer;
}

// The routine behind ParseTest::callback: receives the five event values.
const Cell* event(Cell* args, uint32_t) {
  static Cell answer;
  // When no on_event handler is set, every event answers true.
  answer = make_logic(ParseTest::on_event ? ParseTest::on_event(args) : true);
  return &answer;
}

// Reads the small rule syntax used by the parse tests from s into cells. i is the read cursor and
// advances past everything consumed.
struct Reader {
  std::string_view s;
  size_t i = 0;

  void skip_space() {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) i++;
  }
  bool delimiter(char c) { return std::isspace(static_cast<unsigned char>(c)) || c == '[' || c == ']' || c == '(' || c == ')'; }

  // Reads values into the block until the closing character (0: end of text).
  void values(NodeId node, char close) {
    for (;;) {
      skip_space();
      // A close value of 0 never matches a character, so top-level reading ends only when the text
      // runs out.
      if (i >= s.size()) return;
      char c = s[i];
      if (c == close) {
        i++;
        return;
      }
      block::append_cell(node, value());
    }
  }

  Cell value() {
    char c = s[i];
    if (c == '[' || c == '(') {
      i++;
      NodeId n = alloc::make_cells(8);
      // The nested block reads until its own matching closer, so brackets and parens can nest.
      values(n, c == '[' ? ']' : ')');
      return block::value_of(n, c == '[' ? TYPE_BLOCK : TYPE_PAREN);
    }
    if (c == '"') {
      size_t end = s.find('"', i + 1);
      // The string takes the text between the quotes, with no escapes, and the cursor moves past
      // the closing quote.
      Cell v = str::make_from_utf8(s.substr(i + 1, end - i - 1));
      i = end + 1;
      return v;
    }
    if (c == '<') {
      size_t end = s.find('>', i + 1);
      Cell v = str::make_from_utf8(s.substr(i + 1, end - i - 1), TYPE_TAG);
      i = end + 1;
      return v;
    }
    if (c == '#' && i + 1 < s.size() && s[i + 1] == '"') {
      Cell v = make_char(static_cast<unsigned char>(s[i + 2]));
      // The cursor skips four characters: the #, both quotes and the single character. For
      // example, #"x" gives the char x.
      i += 4;
      return v;
    }
    size_t start = i;
    while (i < s.size() && !delimiter(s[i])) i++;
    std::string_view tok = s.substr(start, i - start);
    // A token that starts with a digit, or with '-' followed by more text, is an integer, so a
    // lone "-" stays a word.
    if (std::isdigit(static_cast<unsigned char>(tok[0])) || (tok[0] == '-' && tok.size() > 1)) {
      return make_integer(std::stoi(std::string(tok)));
    }
    TypeId t = TYPE_WORD;
    if (tok[0] == '\'') {
      t = TYPE_LIT_WORD;
      tok.remove_prefix(1);
    } else if (tok[0] == ':') {
      t = TYPE_GET_WORD;
      tok.remove_prefix(1);
    } else if (tok.size() > 1 && tok.back() == ':') {
      t = TYPE_SET_WORD;
      tok.remove_suffix(1);
    } else if (tok.find('/') != std::string_view::npos && tok.size() > 1) {
      NodeId n = alloc::make_cells(2);
      size_t slash = tok.find('/');
      block::append_cell(n, ParseTest::gword_of(tok.substr(0, slash)));
      block::append_cell(n, ParseTest::gword_of(tok.substr(slash + 1)));
      return block::value_of(n, TYPE_PATH);
    }
    return word::retyped(ParseTest::gword_of(tok), t);
  }
};

// A routine! of the registry entry (added once per process) over the spec text.
Cell routine(const char* name, RoutineEntry entry, std::string_view spec) {
  // The entry is added to the native registry only once per process, so each SetUp gets back the
  // same index.
  const auto index = int32_t(native::add_routine_once(name, entry));
  Reader reader{spec};
  NodeId node = alloc::make_cells(8);
  reader.values(node, 0);
  Cell spec_block = block::value_of(node);
  stack::push_value(spec_block);
  Cell r = function::make_routine(spec_block, index, -1, true);
  stack::reset();
  return r;
}

// Writes values in the same notation the Reader accepts, so expected results can be compared as
// text. Types it does not handle appear as "?" followed by the type name.
void mold_into(const Cell& v, std::string& out) {
  switch (v.type()) {
    case TYPE_BLOCK:
    case TYPE_PAREN: {
      out += v.is(TYPE_BLOCK) ? "[" : "(";
      uint32_t n = block::length(v);
      for (uint32_t k = 0; k < n; k++) {
        if (k) out += " ";
        // Elements are taken from the block's head index onward.
        mold_into(*block::cell_at_index(v, v.head_index() + k), out);
      }
      out += v.is(TYPE_BLOCK) ? "]" : ")";
      return;
    }
    case TYPE_STRING:
      out += "\"" + str::to_std_string(v) + "\"";
      return;
    case TYPE_TAG:
      out += "<" + str::to_std_string(v) + ">";
      return;
    case TYPE_CHAR:
      out += "#\"";
      out += static_cast<char>(v.char_value());
      out += "\"";
      return;
    case TYPE_INTEGER:
      out += std::to_string(v.int_value());
      return;
    case TYPE_LOGIC:
      out += v.logic_value() ? "true" : "false";
      return;
    case TYPE_NONE:
      out += "none";
      return;
    case TYPE_WORD:
    case TYPE_LIT_WORD:
    case TYPE_GET_WORD:
    case TYPE_SET_WORD:
      if (v.is(TYPE_LIT_WORD)) out += "'";
      if (v.is(TYPE_GET_WORD)) out += ":";
      out += symbol::name(v.word_symbol());
      if (v.is(TYPE_SET_WORD)) out += ":";
      return;
    default:
      out += "?";
      out += std::string(type_name(v.type()));
  }
}

}  // namespace

Cell ParseTest::gword_of(std::string_view name) { return word::make_from_name(name); }

void ParseTest::SetUp() {
  init_through(StartLayer::evaluator);
  // Clearing the hooks left by the previous test keeps them from answering in this one.
  parens.clear();
  on_event = nullptr;
  set("hook", routine("parse-test-hook", &hook, "name"));
  callback = routine("parse-test-event", &event, "rule match rules input stack");
  set("parse-test-event", callback);  // rooted
}

void ParseTest::TearDown() {
  parens.clear();
  on_event = nullptr;
  ContextTest::TearDown();
}

Cell ParseTest::read(std::string_view text) {
  Reader r{text};
  NodeId n = alloc::make_cells(8);
  r.values(n, 0);
  return block::value_of(n);
}

Cell ParseTest::input_of(std::string_view text) {
  // A quoted text becomes a string without its quotes. A bracketed text becomes a block of its
  // inner values. Anything else is read whole as a block.
  if (!text.empty() && text[0] == '"') return str::make_from_utf8(text.substr(1, text.size() - 2));
  if (!text.empty() && text[0] == '[') return read(text.substr(1, text.size() - 2));
  return read(text);
}

std::string ParseTest::mold(const Cell& value) {
  std::string out;
  mold_into(value, out);
  return out;
}

Cell ParseTest::gword(std::string_view name) { return gword_of(name); }

void ParseTest::set(std::string_view name, const Cell& value) {
  Cell w = gword(name);
  context::set_word_value(w, value);
}

Cell ParseTest::get(std::string_view name) { return word::get_any(gword(name)); }

std::string ParseTest::run(const Cell& input, std::string_view rules, int32_t mode, int32_t limit,
                           const Cell* callback) {
  // The input and the rules are pushed inside a native frame on a freshly reset stack.
  stack::reset();
  stack::push_anon_frame(FRAME_NATIVE);
  Cell* in = stack::push_value(input);
  Cell* r = stack::push_value(input_of(rules));
  std::string out;
  try {
    out = mold(parse::run(*in, *r, mode, limit, callback));
  } catch (const Unwind& u) {
    // An error unwind is reported as its error id word, and any other unwind as "exit" followed by
    // its code. The pending exit is then cleared so the next run starts clean.
    out = u.code == EXIT_ERROR ? std::string(error_id_word(static_cast<uint32_t>(pending_exit().error)))
                               : "exit " + std::to_string(u.code);
    clear_pending_exit();
  }
  // Both parse depths must be back at 0 after every run, including runs that unwound with an
  // error.
  EXPECT_EQ(parse::input_depth(), 0u) << rules;
  EXPECT_EQ(parse::rule_depth(), 0u) << rules;
  return out;
}

}  // namespace zem::testing
