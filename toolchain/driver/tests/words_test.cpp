// The words of configuration and response files.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "toolchain/driver/words.h"

namespace {

using nvc86::ReadConfigWords;

// EMPTY is set to nothing while UNSET is absent, which lets the table cover both ways of expanding
// to no text.
const std::map<std::string, std::string> kEnv = {
    {"HOME", "/home/u"}, {"OPT", "-O2 -g"}, {"X1", "one"}, {"EMPTY", ""}};

// Returns null for an unknown name, as getenv does. The pointer stays valid because kEnv is never
// changed.
const char* FakeGetenv(const std::string& name) {
  auto it = kEnv.find(name);
  return it == kEnv.end() ? nullptr : it->second.c_str();
}

struct Case {
  const char* text;
  std::vector<std::string> words;
};

// The rows run with '&' as an ordinary character. Two rows cover unfinished forms: "${open" has no
// closing brace and stays as written, and an unclosed quote ends with the text.
TEST(ConfigWords, Table) {
  const Case cases[] = {
      {"  -O0\t-g\n\n a.c ", {"-O0", "-g", "a.c"}},
      {"-c # a comment -g\n-S#glued\n", {"-c", "-S"}},
      {"\"a b\" 'c\"d' x\"y z\"w ''", {"a b", "c\"d", "xy zw", ""}},
      {"'# not a comment'", {"# not a comment"}},
      {"$$ a$$b", {"$", "a$b"}},
      {"-I$HOME/inc -I${HOME}x", {"-I/home/u/inc", "-I/home/ux"}},
      {"$OPT", {"-O2", "-g"}},  // a value is split like the file's own text
      {"\"$OPT\"", {"-O2 -g"}},
      {"a$UNSET.b ${UNSET} $EMPTY", {"a.b"}},
      {"$X1$X1 $X1_x", {"oneone", "one_x"}},  // names are letters and digits
      {"cost$ 5 ${open", {"cost$", "5", "${open"}},
      {"unterminated 'quote", {"unterminated", "quote"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ReadConfigWords(c.text, FakeGetenv, false).words, c.words);
  }
}

TEST(ConfigWords, AmpersandOnlyInTheConfigurationFile) {
  nvc86::WordList conf = ReadConfigWords("-O0 & -g", FakeGetenv, true);
  EXPECT_EQ(conf.words, (std::vector<std::string>{"-O0", "-g"}));
  // One word, "-O0", is complete when '&' is met, so the remaining arguments belong at index 1,
  // before "-g".
  EXPECT_EQ(conf.restAt, (std::vector<std::size_t>{1}));
  nvc86::WordList glued = ReadConfigWords("-O0&-g", FakeGetenv, true);
  EXPECT_EQ(glued.words, (std::vector<std::string>{"-O0", "-g"}));
  EXPECT_EQ(ReadConfigWords("a&b", FakeGetenv, false).words, (std::vector<std::string>{"a&b"}));
  // Inside quotes '&' is plain text even in the configuration file, so no place is recorded.
  EXPECT_TRUE(ReadConfigWords("'&'", FakeGetenv, true).restAt.empty());
}

TEST(ConfigWords, LengthsAreBounded) {
  std::string longWord(300, 'w');
  auto words = ReadConfigWords(longWord + " next", FakeGetenv, false).words;
  ASSERT_EQ(words.size(), 2u);
  // Of the 300 characters 254 are kept and 46 dropped. The dropped ones do not start a new word,
  // so "next" is still the second.
  EXPECT_EQ(words[0], std::string(nvc86::kMaxWordLength, 'w'));
  EXPECT_EQ(words[1], "next");
  // A name longer than 98 characters is cut to 98 before the lookup.
  std::string name(120, 'N');
  EXPECT_EQ(ReadConfigWords(
                "${" + name + "}x",
                [&](const std::string& n) -> const char* {
                  // Only a name of exactly 98 characters is answered, so "hit" shows that the 120
                  // were cut before the lookup. The "x" shows that reading goes on after the
                  // brace, not after the cut.
                  return n.size() == nvc86::kMaxVariableName ? "hit" : nullptr;
                },
                false)
                .words,
            (std::vector<std::string>{"hitx"}));
}

}  // namespace
