// The reader and the symbol table in-process, on makefiles held in memory.
#include <gtest/gtest.h>

#include <cstdio>

#include "toolchain/make/host.h"
#include "toolchain/make/make.h"
#include "toolchain/make/symbols.h"

namespace buildx {
namespace {

// Names differing only in case share a chain, so lookup must compare the exact spelling within it.
TEST(SymbolTable, ChainsFoldCaseNamesDoNot) {
  // h = 'a' = 97, then 97 * 129 + 'b' = 12611; 12611 mod 1024 = 323.
  EXPECT_EQ(SymbolTable::Chain("ab"), 323u);
  EXPECT_EQ(SymbolTable::Chain("AB"), 323u);
  EXPECT_EQ(SymbolTable::Chain(""), 0u);
  SymbolTable t;
  // By the same sum "cc" gives 99 * 129 + 99 = 12870, and 12870 mod 1024 = 582; "CC" and "Cc" land
  // there too, yet only the two inserted spellings are found.
  Symbol* lower = t.Insert("cc");
  Symbol* upper = t.Insert("CC");
  EXPECT_NE(lower, upper);
  EXPECT_EQ(t.Find("cc"), lower);
  EXPECT_EQ(t.Find("CC"), upper);
  EXPECT_EQ(t.Find("Cc"), nullptr);
}

TEST(SymbolTable, DependenciesStayUniqueAndOrdered) {
  SymbolTable t;
  Symbol* target = t.Insert("all");
  std::vector<Symbol*> deps;
  for (int i = 0; i < 40; ++i) {
    std::string num = std::to_string(i);
    deps.push_back(t.Insert("d" + num));
  }
  // The second round adds only duplicates, so both the order and the count must stay as the first
  // left them.
  for (int round = 0; round < 2; ++round)  // the set takes over past 16 entries
    for (Symbol* d : deps) target->AddDependency(d);
  EXPECT_EQ(target->deps, deps);
  // This dependency is already in the list at index 30, so it moves to the front and the size
  // stays 40.
  target->SetFirstDependency(deps[30]);
  EXPECT_EQ(target->deps[0], deps[30]);
  EXPECT_EQ(target->deps.size(), 40u);
  target->AddDependency(deps[30]);
  EXPECT_EQ(target->deps.size(), 40u);
}

class ReaderTest : public ::testing::Test {
 protected:
  ReaderTest() : null_(std::fopen("/dev/null", "w")), make_(host_, null_, null_) {}
  ~ReaderTest() override { std::fclose(null_); }
  const Symbol* Find(const std::string& name) { return make_.symbols().Find(name); }

  // Members are built in this order: make_ takes host_ and null_, so it must stay last.
  MemoryHost host_;
  FILE* null_;
  Make make_;
};

TEST_F(ReaderTest, RulesMacrosAndIncludes) {
  host_.files["inc.mk"] = "INC = yes\nx.o: x.h\n";
  make_.ReadText(
      "makefile",
      "OBJS = x.o \\\n  y.o\ninclude inc.mk\nall: $(OBJS) ; cc -o $@ $^\n\tstrip $@\nx.o: x.c\n");
  EXPECT_EQ(make_.errors(), 0);
  const Symbol* all = Find("all");
  ASSERT_NE(all, nullptr);
  ASSERT_EQ(all->deps.size(), 2u);
  EXPECT_EQ(all->deps[0]->name, "x.o");
  EXPECT_EQ(all->deps[1]->name, "y.o");
  ASSERT_EQ(all->commands.size(), 2u);
  EXPECT_EQ(all->commands[0].text, "cc -o $@ $^\n");
  EXPECT_EQ(all->commands[1].text, "strip $@\n");
  // The continued OBJS line counts as two, and the lines of inc.mk are not counted here.
  EXPECT_EQ(all->commands[1].line, 5);
  const Symbol* x = Find("x.o");
  ASSERT_EQ(x->deps.size(), 2u);
  // The include is read where it stands, so its x.h comes before the x.c of the later rule.
  EXPECT_EQ(x->deps[0]->name, "x.h");
  EXPECT_EQ(x->deps[1]->name, "x.c");
  EXPECT_EQ(Find("INC")->value, "yes");
  // Three spaces: the one before the backslash, one for the joined line break, and two of
  // indentation would make four, so the join adds none of its own.
  EXPECT_EQ(Find("OBJS")->value, "x.o   y.o");
}

// A line past the host's line limit stops the read in memory as on disk.
TEST_F(ReaderTest, OverlongLineStops) {
  // With "X = " in front, the line is four bytes over the limit.
  EXPECT_THROW(make_.ReadText("m", "X = " + std::string(Host::kMaxLineBytes, 'x') + "\n"),
               FatalStop);
  // Four bytes of "Y = " and kMaxLineBytes - 4 of value fill the limit exactly, not counting the
  // newline, and that is still accepted.
  EXPECT_NO_THROW(make_.ReadText("n", "Y = " + std::string(Host::kMaxLineBytes - 4, 'y') + "\n"));
  EXPECT_EQ(Find("Y")->value.size(), Host::kMaxLineBytes - 4);
}

TEST_F(ReaderTest, SelfIncludeStopsInsteadOfLooping) {
  host_.files["loop.mk"] = "include loop.mk\n";
  EXPECT_THROW(make_.ReadText("makefile", "include loop.mk\n"), FatalStop);
}

TEST_F(ReaderTest, MutualMacroRecursionStops) {
  // Expanding A for the rule needs B, whose nested name needs A again before A is finished.
  EXPECT_THROW(make_.ReadText("makefile", "A = $(B)\nB = $($(A))\nall: $(A)\n"), FatalStop);
}

TEST_F(ReaderTest, BracketTextGoesToMakeI) {
  make_.ReadText("makefile", "X = v\nall: $[a $(X) [b]]\n");
  // The macro is expanded, the inner brackets stay as text, and only the matching outer bracket
  // ends it; the rule then depends on make.i in its place.
  EXPECT_EQ(host_.makeI, "a v [b]\n");
  EXPECT_EQ(Find("all")->deps[0]->name, "make.i");
}

}  // namespace
}  // namespace buildx
