// The sample tree files of TREES.md: every line is one well-formed item or
// tree of the language the note defines, and the data samples go through
// gen86 as the note says.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "diag.h"
#include "options.h"
#include "pass.h"
#include "samples.h"
#include "tokens.h"

namespace gen86 {
namespace {

// A checker of the note's tree grammar, independent of gen86's selector:
// operator arities and operand kinds as sections 4 and 5 give them.
class TreeChecker {
 public:
  // A checker reads its line once, from front to back, so each line needs a new one and a single
  // call of Statement, Header or Initialiser.
  explicit TreeChecker(const std::string& line) : in_(line), tokens_(in_, arena_) {}

  // The first token selects the form. Anything that is no statement letter is pushed back and read
  // as a value tree, which must fill the line: "#1 #2" fails because a token is left after the
  // first value.
  bool Statement() {
    Token t = tokens_.Next();
    switch (t.cls) {
      case 'd':
      case 'k': return Is('#') && Type() && RestIsWordOrNothing();
      case 'b': return Is('#') && End();
      case 'j': return Is('#') && Value() && End();
      case 'v': return Type() && Value() && End();
      case '{':
      case '}':
      case '"': return End();
      default: tokens_.PushBack(t); return Value() && End();
    }
  }
  // The caller has seen the text begin with X; the token reader delivers that name as class 'G'.
  bool Header() {
    Token t = tokens_.Next();
    if (t.cls != 'G') return false;
    Token p = tokens_.Next(), m = tokens_.Next();
    return (p.cls == 'V' || p.cls == 'F') && (m.cls == 'I' || m.cls == 'N') && Type() &&
           RestIsWordOrNothing();
  }
  // The type letters here leave out S and V, which IsType accepts.
  bool Initialiser() {
    Token t = tokens_.Next();
    if (std::string("CILFDH").find(static_cast<char>(t.cls)) == std::string::npos) return false;
    return Value() && End();
  }

 private:
  // Takes the token even when it does not match; that is harmless since a mismatch fails the whole
  // line.
  bool Is(char cls) { return tokens_.Next().cls == static_cast<std::uint8_t>(cls); }
  static bool IsType(std::uint8_t c) {
    return std::string("CILFDHSV").find(static_cast<char>(c)) != std::string::npos;
  }
  bool Type() { return IsType(tokens_.Next().cls); }
  // Recursive descent over prefix notation: the operator's class fixes how many values follow. "+
  // #1" fails because the second operand meets the end of the line.
  bool Value() {
    Token t = tokens_.Next();
    // `ops` is `binary` without comparisons, indexing and the other forms that cannot be combined
    // with an assignment, so 'c' and 'p' accept only these.
    const std::string binary = "+-*/\\%u&|^lrs=<[ao,:", unary = "n~!w", ops = "+-*/\\%u&|^lrs";
    char c = static_cast<char>(t.cls);
    if (c == '#' || c == '$' || c == 'G' || c == 'Z') return true;
    if (c == '\'') {
      Token n = tokens_.Next();
      // The marker R4 arrives as class 'Q'; otherwise a number and then a type must follow, so "'
      // #1 I" passes and "' I #1" does not.
      if (n.cls == 'Q') return FarPointerStep();
      return n.cls == '#' && Type();
    }
    if (c == 'e') return Is('#') && Type();
    if (c == '@') return Type() && Value();
    if (binary.find(c) != std::string::npos) return Value() && Value();
    if (unary.find(c) != std::string::npos) return Value();
    // A type letter in operator position takes one operand; V is excluded.
    if (IsType(t.cls) && c != 'V') return Value();
    if (c == 'z') return Type() && Value();
    if (c == '?') return Value() && Value() && Value();
    if (c == 'c' || c == 'p')
      return ops.find(static_cast<char>(tokens_.Next().cls)) != std::string::npos && Value() &&
             Value();
    if (c == '(') {
      Token p = tokens_.Next();
      if ((p.cls != 'V' && p.cls != 'F') || !Type() || !Value()) return false;
      // Arguments run up to ')', possibly none. The token looked at is pushed back because it
      // begins the next argument; "( F I Xf #1" fails at the end of the line.
      for (;;) {
        Token a = tokens_.Next();
        if (a.cls == ')') return true;
        if (a.cls == kClassNewline || a.cls == kClassEnd) return false;
        tokens_.PushBack(a);
        if (!Value()) return false;
      }
    }
    return false;
  }
  // After the marker ' R4: + or - with a far pointer and a long, or the
  // compound (c) and post (p) forms on a far pointer lvalue.
  bool FarPointerStep() {
    Token t = tokens_.Next();
    // The compound and post forms put their letter before the operator, so the operator is the
    // next token.
    if (t.cls == 'c' || t.cls == 'p') t = tokens_.Next();
    return (t.cls == '+' || t.cls == '-') && Value() && Value();
  }
  bool End() {
    Token t = tokens_.Next();
    return t.cls == kClassNewline || t.cls == kClassEnd;
  }
  bool RestIsWordOrNothing() {
    // Reads from the input directly, past tokens_, so no token may be pushed back at this point;
    // the callers have just consumed the type.
    ReadWord(in_);
    return End();
  }

  // tokens_ is built from in_ and arena_ and must stay declared after them, since members are
  // initialised in this order.
  TreeInput in_;
  Arena arena_;
  TokenReader tokens_;
};

TEST(TreeSamples, EveryLineIsWellFormed) {
  std::vector<std::string> samples = TreeSamples();
  // An unreadable TREES.md yields no samples; without this check the loop would pass without
  // testing anything.
  ASSERT_GE(samples.size(), 7u);
  for (const std::string& sample : samples) {
    std::istringstream s(sample);
    std::string line;
    // Carried from line to line: a header leads to kBody, a G line with '{' to kData, and a line
    // starting with '}' back to kTop.
    enum { kTop, kBody, kData } where = kTop;
    while (std::getline(s, line)) {
      // A leading '+' is dropped only for G lines and headers; in a body it is the add operator,
      // so statements are checked on the full line.
      std::string item = line[0] == '+' ? line.substr(1) : line;
      bool ok = true;
      try {
        if (where == kData) {
          if (line[0] == '}')
            where = kTop;
          else
            ok = TreeChecker(line).Initialiser();
        } else if (line[0] == '$' || line[0] == 'D' || line[0] == '-' || line[0] == ';') {
        } else if (item[0] == 'G') {
          if (item.find('{') != std::string::npos) where = kData;
        } else if (where == kTop) {
          // The state moves to kBody even when the header is bad, so one faulty header does not
          // make every line after it fail as well.
          ok = item[0] == 'X' && TreeChecker(item).Header();
          where = kBody;
        } else if (line.rfind("gJ ", 0) == 0) {
          ok = line.find_first_not_of("0123456789", 3) == std::string::npos;
        } else {
          ok = TreeChecker(line).Statement();
          if (line[0] == '}') where = kTop;
        }
      } catch (const GenFatal& f) {
        // An exception from the token reader counts against this line only, and the remaining
        // lines are still checked.
        ADD_FAILURE() << f.what();
        ok = false;
      }
      EXPECT_TRUE(ok) << line << "\nin\n" << sample;
    }
    // A sample that ends inside a body or a data block lacks its closing brace.
    EXPECT_EQ(where, kTop) << sample;
  }
}

TEST(TreeSamples, CheckerRejectsMalformedLines) {
  for (const char* bad : {"+ #1", ": ' #1 I", "( F I Xf #1", "j 5 #1", "v ' #1 I", "' I #1",
                          "c ! ' #1 I #1", "#1 #2", "d #1", "@ ' #1 R", "' R4 * ' #1 R4 #2",
                          "' R4 c * ' #1 R4 #2", "' R4 p + ' #1 R4", "' R4 + + #1 #2"})
    EXPECT_FALSE(TreeChecker(bad).Statement()) << bad;
}

TEST(TreeSamples, DataSampleGivesTheNotedText) {
  std::vector<std::string> samples = TreeSamples();
  // The data sample has to remain the last tfile block of TREES.md.
  const std::string& data = samples.back();
  Options o;
  ASSERT_TRUE(ParseCommandLine({"-g3", "d.t", "d.a86"}, &o));
  PassResult r = RunPass(o, data);
  ASSERT_EQ(r.status, 0) << r.console;
  // One unbroken string, so the order of the items is checked and nothing may stand between them.
  EXPECT_NE(r.text.find("table_::\tDB\t65\n\tDW\t-2\n\tDW\t-31072,1\n\tDB\t0,0,192,63\n"
                        "\tDB\t153,153,153,153,153,153,185,63\n\tDB\t0,0,0,0,0,0,0,160,0,192\n"
                        "\tDW\ttable_+2\n\tDD\ttable_\n\tDW\t12\n"),
            std::string::npos)
      << r.text;
  EXPECT_NE(r.text.find("\nd_1_BSS\tDSEG\t'FAR_BSS'\n\tEVEN\nfarbuf_:\tRS\t6\n"), std::string::npos)
      << r.text;
  EXPECT_NE(r.text.find("Z7:\tRS\t2\n"), std::string::npos);
}

}  // namespace
}  // namespace gen86
