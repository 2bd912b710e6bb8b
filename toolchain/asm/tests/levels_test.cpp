// The processor and coprocessor level gates, judged by GNU as: at each level
// tas86 reports "operand unmatch" exactly for the instructions that as
// rejects under the matching .arch (as has no separate 80286 real-mode
// level, so .286p is compared with i286).
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <sstream>

#include "harness.h"

namespace {

struct Insn {
  const char* tas;
  const char* gas;
};

const Insn kInsns[] = {
    {"push 5", "push 5"},
    {"push 1000", "push 1000"},
    {"shl ax,1", "shl ax,1"},
    {"pusha", "pusha"},
    {"popa", "popa"},
    {"insb", "insb"},
    {"insw", "insw"},
    {"outsb", "outsb"},
    {"outsw", "outsw"},
    {"leave", "leave"},
    {"bound ax,[bx]", "bound ax,[bx]"},
    {"enter 4,1", "enter 4,1"},
    {"imul ax,5", "imul ax,5"},
    {"imul ax,bx,5", "imul ax,bx,5"},
    {"arpl [bx],ax", "arpl [bx],ax"},
    {"clts", "clts"},
    {"lar ax,[bx]", "lar ax,[bx]"},
    {"lsl ax,[bx]", "lsl ax,[bx]"},
    {"lgdt [bx]", "lgdt [bx]"},
    {"lidt [bx]", "lidt [bx]"},
    {"sgdt [bx]", "sgdt [bx]"},
    {"sidt [bx]", "sidt [bx]"},
    {"lmsw [bx]", "lmsw WORD PTR [bx]"},
    {"smsw [bx]", "smsw WORD PTR [bx]"},
    {"lldt [bx]", "lldt WORD PTR [bx]"},
    {"ltr [bx]", "ltr WORD PTR [bx]"},
    {"sldt [bx]", "sldt WORD PTR [bx]"},
    {"str [bx]", "str WORD PTR [bx]"},
    {"verr [bx]", "verr WORD PTR [bx]"},
    {"verw [bx]", "verw WORD PTR [bx]"},
    {"fstsw ax", "fstsw ax"},
    {"fnstsw ax", "fnstsw ax"},
    {"fsetpm", "fsetpm"},
    {"fld st(1)", "fld st(1)"},
    {"fstsw [bx]", "fstsw WORD PTR [bx]"},
    {"nop", "nop"},
};

struct Level {
  const char* tas;
  const char* gas;
};

const Level kLevels[] = {
    {"", ".arch i8086\n.arch .8087"},
    {".186", ".arch i186\n.arch .8087"},
    {".286p", ".arch i286\n.arch .8087"},
    {".286p\n.287", ".arch i286\n.arch .287"},
};

TEST(Levels, GatesAgreeWithGnuAs) {
  if (!tastest::HaveTool("as")) GTEST_SKIP() << "GNU as not installed";
  constexpr int kHeader = 4;  // .code16, .intel_syntax, two .arch lines
  for (const Level& level : kLevels) {
    tastest::TempDir d;
    std::string gas = std::string(".code16\n.intel_syntax noprefix\n") + level.gas + "\n";
    for (const Insn& i : kInsns) gas += std::string(i.gas) + "\n";
    d.Write("g.s", gas);
    std::string out;
    tastest::Shell("as --32 -o '" + d.File("g.o") + "' '" + d.File("g.s") + "'", &out);
    std::set<int> rejected;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
      const size_t p = line.find("g.s:");
      if (p != std::string::npos && p + 4 < line.size() && std::isdigit(line[p + 4]))
        rejected.insert(std::stoi(line.substr(p + 4)) - kHeader);
    }
    for (size_t k = 0; k < std::size(kInsns); ++k) {
      tastest::Outcome r =
          tastest::Assemble(std::string("\tcseg\n") + level.tas + "\n" + kInsns[k].tas + "\n");
      const bool ours = r.result.diagnostics.find("operand unmatch") != std::string::npos;
      EXPECT_EQ(ours, rejected.count(static_cast<int>(k) + 1) == 1)
          << kInsns[k].tas << " at level \"" << level.tas << "\": " << r.result.diagnostics;
    }
  }
}

TEST(Levels, ShiftsByACountOnThe8086AreRepeated) {
  // Where as refuses shl ax,3 on the 8086, tas86 writes three shifts by one.
  tastest::Outcome r = tastest::Assemble("\tcseg\n\tshl ax,3\n\tsar [bx].b,2\n");
  EXPECT_EQ(r.result.diagnostics, "");
  EXPECT_EQ(tastest::HexOf(r.module.SegmentBytes(1)), "D1 E0 D1 E0 D1 E0 D0 3F D0 3F");
  // Levels return to the 8086 at the start of every pass.
  r = tastest::Assemble("\tcseg\n\tpusha\n\t.186\n");
  EXPECT_EQ(r.result.diagnostics, "t.a86 2: operand unmatch \n");
}

}  // namespace
