// The lexer's tables against the same tables expanded independently from their written form
// (tests/data/make_lexer_tables.py writes tests/data/lexer_tables.txt).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "evaluator/lexer_tables.h"
#include "tests/unit/test_data.h"

namespace zem::lexer {
namespace {

// Groups the fixture's lines by section, skipping blank lines and lines starting with "#". A line
// with neither a space nor a colon opens a section, so a header such as "classes" qualifies while
// a transition row like "3: ..." does not. Every other line is appended to the current section.
std::map<std::string, std::vector<std::string>> read_fixture() {
  std::string path = test::test_data("lexer_tables.txt");
  std::ifstream in(path);
  EXPECT_TRUE(in) << path;
  std::map<std::string, std::vector<std::string>> sections;
  std::string line, section;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line.find(' ') == std::string::npos && line.find(':') == std::string::npos) {
      section = line;
      continue;
    }
    auto space = line.find(' ');
    std::string head = line.substr(0, space);
    // These two entries name themselves on their own line, so only the text after the first space
    // is kept, under that name; the later checks read it with at(0).
    if (head == "point-lookahead" || head == "path-followers") {
      sections[head].push_back(line.substr(space + 1));
      continue;
    }
    sections[section].push_back(line);
  }
  return sections;
}

// Spells type ids the way the fixture writes them; any id not listed becomes "?", so an unexpected
// type shows up as a text mismatch rather than a crash.
const char* type_name(TypeId t) {
  switch (t) {
    case TYPE_NONE_ID: return "none";
    case TYPE_STRING: return "string!";
    case TYPE_FILE: return "file!";
    case TYPE_WORD: return "word!";
    case TYPE_SET_WORD: return "set-word!";
    case TYPE_REFINEMENT: return "refinement!";
    case TYPE_ISSUE: return "issue!";
    case TYPE_BINARY: return "binary!";
    case TYPE_CHAR: return "char!";
    case TYPE_INTEGER: return "integer!";
    case TYPE_FLOAT: return "float!";
    case TYPE_TUPLE: return "tuple!";
    case TYPE_DATE: return "date!";
    case TYPE_TIME: return "time!";
    case TYPE_PAIR: return "pair!";
    case TYPE_POINT2D: return "point2D!";
    case TYPE_MONEY: return "money!";
    case TYPE_TAG: return "tag!";
    case TYPE_URL: return "url!";
    case TYPE_EMAIL: return "email!";
    case TYPE_REF: return "ref!";
    case TYPE_PATH: return "path!";
    case TYPE_ERROR: return "error!";
    case TYPE_PERCENT: return "percent!";
    default: return "?";
  }
}

TEST(LexerTables, MatchTheIndependentTranscription) {
  auto fx = read_fixture();

  // One line per byte, "byte entry" in hex; the byte read must equal its position, so the
  // fixture's lines have to run in byte order 0 to 255.
  ASSERT_EQ(fx["classes"].size(), 256u);
  for (unsigned b = 0; b < 256; ++b) {
    unsigned byte = 0, entry = 0;
    ASSERT_EQ(std::sscanf(fx["classes"][b].c_str(), "%x %x", &byte, &entry), 2);
    ASSERT_EQ(byte, b);
    EXPECT_EQ(kClassTable[b], entry) << "byte 0x" << std::hex << b;
  }

  ASSERT_EQ(fx["transitions"].size(), size_t(kStateCount));
  for (int s = 0; s < kStateCount; ++s) {
    // A row is the label "s:" followed by kClassCount targets, read left to right, so column c is
    // class c, compared with the flat table at s * kClassCount + c.
    std::istringstream row(fx["transitions"][s]);
    std::string label;
    row >> label;
    ASSERT_EQ(label, std::to_string(s) + ":");
    for (int c = 0; c < kClassCount; ++c) {
      int want = -1;
      row >> want;
      EXPECT_EQ(int(kTransitions[s * kClassCount + c]), want) << "state " << s << " class " << c;
    }
  }

  ASSERT_EQ(fx["state-types"].size(), size_t(kStateCount));
  // Each line reads "state name", e.g. "0 none"; the state's type is spelled through type_name
  // before comparing.
  for (int s = 0; s < kStateCount; ++s)
    EXPECT_EQ(std::to_string(s) + " " + type_name(kStateTypes[s]), fx["state-types"][s]);

  ASSERT_EQ(fx["kind-types"].size(), size_t(kKindCount));
  for (int k = 0; k < kKindCount; ++k)
    EXPECT_EQ(std::to_string(k) + " " + type_name(kKindTypes[k]), fx["kind-types"][k]);

  // Lists, as uppercase two-digit hex separated by spaces, every byte whose lookahead flag is set;
  // byte 0x2C would give "2C".
  std::string lookahead;
  for (unsigned b = 0; b < 256; ++b) {
    if (!kPointLookahead[b]) continue;
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", b);
    lookahead += (lookahead.empty() ? "" : " ") + std::string(hex);
  }
  EXPECT_EQ(lookahead, fx["point-lookahead"].at(0));

  std::string followers;
  // kPathFollowerClasses is a bitmask indexed by class, so a set bit c adds the class number c to
  // the list.
  for (int c = 0; c < kClassCount; ++c)
    if (kPathFollowerClasses >> c & 1) followers += (followers.empty() ? "" : " ") + std::to_string(c);
  EXPECT_EQ(followers, fx["path-followers"].at(0));
}

// Properties the automaton relies on: only state 0 returns to state 0, no row leads to state 65,
// and every final transition names a token kind.
TEST(LexerTables, AutomatonInvariants) {
  for (int s = 0; s < kStateCount; ++s)
    for (int c = 0; c < kClassCount; ++c) {
      // The flat table is indexed row by state, column by class, as in the transcription check
      // above.
      int to = kTransitions[s * kClassCount + c];
      EXPECT_NE(to, 65);
      EXPECT_LT(to, kFinalBase + kKindCount);
      if (s != 0) {
        EXPECT_NE(to, 0) << "state " << s << " class " << c;
      }
    }
  // U+3000 and U+200A count as delimiting spaces, while U+200D and the ASCII space answer false
  // here.
  EXPECT_TRUE(is_delimiter_space(0x3000));
  EXPECT_TRUE(is_delimiter_space(0x200A));
  EXPECT_FALSE(is_delimiter_space(0x200D));
  EXPECT_FALSE(is_delimiter_space(' '));
}

}  // namespace
}  // namespace zem::lexer
