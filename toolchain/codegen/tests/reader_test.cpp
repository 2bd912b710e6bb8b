// The command line, the tree-token reader and tree-file names.
#include <gtest/gtest.h>

#include "diag.h"
#include "options.h"
#include "tokens.h"

namespace gen86 {
namespace {

// Checks command-line arguments parsed into Options and tree text split into tokens. The tables
// hold one input per row, and failures print that input so the row can be found. Token tests go
// through Tokens, which drives a TokenReader over one line of text; Classes then joins the token
// classes into one string to compare. Text the reader refuses leaves Tokens as a GenFatal, whose
// message is checked.
TEST(CommandLine, OptionTable) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    // The defaults let a refused row give only its arguments and false; its flags are not
    // compared.
    bool markers = false, symbols = false, equ = false, regalo = false, check = false, far = false;
  };
  const Case cases[] = {
      {{"a.t", "a.a86"}, true, false, false, false, true, false, false},
      {{"-vs", "a", "b"}, true, false, false, false, true, true, false},
      {{"-g", "a", "b"}, true, true, false, false, true, false, false},
      {{"-g1", "a", "b"}, true, true, false, false, true, false, false},
      {{"-g2s", "a", "b"}, true, true, true, true, false, true, false},
      {{"-gp", "a", "b"}, true, true, true, true, false, false, false},
      {{"-G3", "a", "b"}, true, true, true, false, false, false, false},
      {{"-q", "-mp", "a", "b"}, true, false, false, false, false, false, true},
      {{"-MS", "a", "b"}, true, false, false, false, true, false, false},
      {{"-mx", "a", "b"}, false},
      {{"-m", "a", "b"}, false},
      {{"-k", "a", "b"}, false},
      {{"a"}, false},
      {{"a", "b", "c"}, false},
  };
  for (const Case& c : cases) {
    Options o;
    std::string joined;
    for (auto& a : c.args) joined += a + " ";
    ASSERT_EQ(ParseCommandLine(c.args, &o), c.ok) << joined;
    if (!c.ok) continue;
    EXPECT_EQ(o.lineMarkers, c.markers) << joined;
    EXPECT_EQ(o.symbolMode, c.symbols) << joined;
    EXPECT_EQ(o.equSymbols, c.equ) << joined;
    EXPECT_EQ(o.regaloDefault, c.regalo) << joined;
    EXPECT_EQ(o.stackCheck, c.check) << joined;
    EXPECT_EQ(o.farCode, c.far) << joined;
  }
  Options o;
  ASSERT_TRUE(ParseCommandLine({"-gxpy", "a", "b"}, &o));  // -g, then trace letters P and Y
  EXPECT_TRUE(o.lineMarkers);
  EXPECT_TRUE(o.Trace('P') && o.Trace('Y') && !o.Trace('B'));
  ASSERT_TRUE(ParseCommandLine({"-x#", "a", "b"}, &o));
  // One bit per letter from A to Z, so # after x must set all 26.
  EXPECT_EQ(o.trace, (1u << 26) - 1);
}

struct Tok {
  char cls;
  std::uint32_t value;
};

// Stops at the first newline or end token, so later lines are not read. The reader and its arena
// end with the call, so text leaves as a std::string copy. firstText is filled only while empty:
// clear it before reusing it.
std::vector<Tok> Tokens(const std::string& text, std::string* firstText = nullptr) {
  TreeInput in(text);
  Arena arena;
  TokenReader r(in, arena);
  std::vector<Tok> out;
  for (;;) {
    Token t = r.Next();
    if (t.cls == kClassEnd || t.cls == kClassNewline) break;
    if (firstText && t.text && firstText->empty()) *firstText = t.text;
    out.push_back({static_cast<char>(t.cls), t.value});
  }
  return out;
}

std::string Classes(const std::vector<Tok>& toks) {
  std::string s;
  for (const Tok& t : toks) s += t.cls;
  return s;
}

TEST(TreeTokens, ClassesAndValues) {
  struct Case {
    const char* text;
    const char* classes;
    std::vector<std::uint32_t> values;
  };
  // A size after a type letter can change the class: F8 gives D with value 8, plain F stays F with
  // 4. #-5 is held modulo 2^32 as 0xFFFFFFFB, and a point or exponent gives class $ with value 0.
  const Case cases[] = {
      {"#-5 #4294967295 #0", "###", {0xFFFFFFFBu, 0xFFFFFFFFu, 0}},
      {"#1.5 #1e3", "$$", {0, 0}},
      {"F F8 F10 F4", "FDHF", {4, 8, 10, 4}},
      {"I I4 I1 C C2", "ILICC", {2, 4, 1, 1, 2}},
      {"S1 S2 S4 S6 S", "CILSS", {1, 2, 4, 6, 0}},
      {"R R4 ' R ' R4", "IL'I'Q", {2, 4, 0, 2, 0, 4}},
      {"V N Q7", "VNQ", {0, 0, 7}},
      {"?abc + lxx rxx s", "?+lrs", {0, 0, 0, 0, 0}},
      {"\t: ' #3 I\r\n", ":'#I", {0, 0, 3, 2}},
      {"Gmain X!far G12", "GZG", {0, 0, 0}},
  };
  for (const Case& c : cases) {
    std::vector<Tok> t = Tokens(c.text);
    EXPECT_EQ(Classes(t), c.classes) << c.text;
    // A class mismatch does not end the test, so both lengths bound the index in case too few
    // tokens came back.
    for (std::size_t i = 0; i < t.size() && i < c.values.size(); ++i)
      EXPECT_EQ(t[i].value, c.values[i]) << c.text;
  }
  std::string name;
  Tokens("X!far", &name);
  EXPECT_EQ(name, "far_");
  name.clear();
  Tokens("G12", &name);
  EXPECT_EQ(name, "Z12");
}

TEST(TreeTokens, Strings) {
  std::string s;
  Tokens("\"\\n  nop\\n  cli\\n\"", &s);
  EXPECT_EQ(s, "  nop\n  cli");  // leading and trailing newline dropped
  s.clear();
  // The longest string accepted; one more character must fail, as BadInputIsFatal checks.
  Tokens("\"" + std::string(254, 'x') + "\"", &s);
  EXPECT_EQ(s.size(), 254u);
}

TEST(TreeTokens, BadInputIsFatal) {
  struct Case {
    std::string text;
    const char* message;
  };
  // The count in I1234567890 is refused although the number would fit in 32 bits.
  const Case cases[] = {
      {"\"" + std::string(255, 'x') + "\"", "too long asm"},
      {"\"abc\ndef\"", "bad .t file"},
      {"\"abc", "bad .t file"},
      {"#1-2", "bad .t file"},
      {"#-", "bad .t file"},
      {"#1.5x", "bad .t file"},
      {"#1e999999", "gen error (float exponent)"},
      {"G", "bad .t file"},
      {"G" + std::string(255, 'a'), "bad .t file"},
      {"I1234567890", "bad .t file"},
      {"\x80", "bad .t file"},
      {"Z", "bad .t file"},
  };
  for (const Case& c : cases) {
    try {
      Tokens(c.text);
      // Reached only when Tokens returns normally; the remaining rows still run.
      ADD_FAILURE() << c.text << ": no error";
    } catch (const GenFatal& f) {
      EXPECT_STREQ(f.what(), c.message) << c.text;
    }
  }
}

}  // namespace
}  // namespace gen86
