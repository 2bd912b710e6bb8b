// Diagnostics with their exact texts, the pass loop, and the listing.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "harness.h"

namespace {

using tastest::Assemble;

struct DiagCase {
  const char* source;
  const char* stderrText;
  int status;
};

// Each bad source with what goes to the standard error stream.
const DiagCase kDiagCases[] = {
    {"\tcseg\n\tmov ax,bl\n", "t.a86 2: operand type doesn't match \n", 1},
    {"\tcseg\n\tmov [bx],1\n", "t.a86 2: missing type information \n", 1},
    {"\tcseg\n\tinc [bx]\n", "t.a86 2: missing type information \n", 1},
    {"\tcseg\n\tfild [bx]\n", "t.a86 2: missing type information \n", 1},
    {"\tcseg\n\tcall bl\n", "t.a86 2: illegal type \n", 1},
    {"\tcseg\n\tlds ax,[bx].w\n", "t.a86 2: illegal type \n", 1},
    {"\tcseg\n\tpush 5\n", "t.a86 2: operand unmatch \n", 1},
    {"\tcseg\n\tpusha\n", "t.a86 2: operand unmatch \n", 1},
    {"\tcseg\n\t.186\n\tlgdt [bx]\n", "t.a86 3: operand unmatch \n", 1},
    {"\tcseg\n\t.286c\n\tpusha\n\tclts\n", "t.a86 4: operand unmatch \n", 1},
    {"\tcseg\n\tfstsw ax\n", "t.a86 2: operand unmatch \n", 1},
    {"\tcseg\n\tshl ax,16\n", "t.a86 2: operand unmatch \n", 1},
    {"\tcseg\n\tjmp 5\n", "t.a86 2: operand unmatch \n", 1},
    {"\tcseg\n\tin al,300\n", "t.a86 2: operand unmatch \n", 1},
    {"\tcseg\n\tesc 64,[bx]\n", "t.a86 2: overflow ESC value \n", 1},
    {"\tcseg\n\tend 5\n", "t.a86 2: illegal END \n", 1},
    {"\tdseg\n\tdd 5\n", "t.a86 2: missing segment information \n", 1},
    {"\tcseg\nl:\textrn l\n", "t.a86 2: illegal extrn l\n", 1},
    {"\tcseg\nl:\tnop\nl:\tnop\n", "t.a86 3: double defined l\n", 1},
    {"x\tequ\t1\nx\tequ\t2\n", "t.a86 2: double defined x\n", 1},
    {"\tcseg\nx\tequ\t[bx]\n", "t.a86 2: can't EQU\n", 1},
    {"\textrn e\nx\tequ\te\n", "t.a86 2: can't EQU\n", 1},
    {"\tdseg\n\tdb [bx]\n", "t.a86 2: can't DB\n", 1},
    {"\tdseg\nl:\tdb seg l\n", "t.a86 2: can't SEG\n", 1},
    {"\tdseg\n\tdw seg 5\n", "t.a86 2: can't SEG\n", 1},
    {"\tdseg\n\tdw [bx]\n", "t.a86 2: can't DW\n", 1},
    {"\tdseg\nl:\trs l\n", "t.a86 2: can't RS\n", 1},
    {"\tcseg\nl:\trs 200\n\tjcxz l\n", "t.a86 3: can't jump\n", 1},
    {"\tcseg\tfoo\n", "t.a86 1: illegal operand foo\n", 1},
    {"\tcseg\tpara\n\tcseg\tbyte public\n", "t.a86 2: illegal align or combine \n", 1},
    {"\tcseg\t'A'\n\tcseg\t'B'\n", "t.a86 2: illegal class name B\n", 1},
    {"G\tgroup\tNOSUCH\n", "t.a86 1: illegal group NOSUCH\n", 1},
    {"A\tdseg\nB\tdseg\nG\tgroup\tA\nH\tgroup\tA,B\n", "t.a86 4: illegal group A\n", 1},
    {"\tcseg\n\tmov ax,nosuch\n", "t.a86 2: undefined symbol nosuch\n", 1},
    {"\tpublic p\n\tcseg\n\tmov ax,p\n", "t.a86 3: undefined symbol p\n", 1},
    {"\tcseg\nc:\tnop\n\tdseg\nd:\tdw c-d\n", "t.a86 4: bad operand type \n", 1},
    {"\tdseg\nd:\tdw -d\n", "t.a86 2: bad operand type \n", 1},
    {"\tcseg\n\tend\n\tnop\n\tnop\n", "t.a86 3: line detected after END \n", 1},
    {"\tcseg\n\tend\n\n", "t.a86 3: line detected after END \n", 1},
    {"\tcseg\n\tmov ax,'abc'\n", "t.a86 2: 0 or more than 2 char \n", 1},
    {"\tcseg\n\tmov ax,\n", "t.a86 2: syntax error \n", 1},
    {"\tcseg\n\tnop", "t.a86 2: syntax error \n", 1},
    {"\tcseg\n\tdb 'ab\n", "t.a86 2: missing quote \n", 1},
    {"\tcseg\n\tdb 09\n", "t.a86 2: bad number \n", 1},
    {"\tcseg\n\tmovx ax,1\n", "t.a86 2: unknown opecode movx\n", 1},
    {"\tcseg\n\tMOVX ax,1\n", "t.a86 2: unknown opecode MOVX\n", 1},
    {"\tcseg\nl:\tequ 5\n", "t.a86 2: syntax error \n", 1},
    {"\tcseg\nl:\tcseg\n", "t.a86 2: syntax error \n", 1},
    {"\tcseg\nl:\t%5\n", "t.a86 2: syntax error \n", 1},
    // Only the line directive form: cpp's flags and "#line" are not it.
    {"# 1 \"x.c\" 2\n", "t.a86 1: syntax error \n", 1},
    {"#line 5\n", "t.a86 1: syntax error \n", 1},
    {"\tcseg\nl:\tnop\n", "", 0},
    // Fatal conditions.
    {"l:\tnop\n", "t.a86 1: abort missing segment directive\n", 1},
    {"\tnop\n", "t.a86 1: abort missing segment directive\n", 1},
    // Where the diagnostic points after a marker and after a line directive.
    {"\tcseg\n%12 \"f.c\"\n\tmov ax,nosuch\n", "t.a86 3 (f.c 12): undefined symbol nosuch\n", 1},
    {"\tcseg\n%12 \"f.c\"\n%14\n\tmov ax,nosuch\n", "t.a86 4 (f.c 14): undefined symbol nosuch\n",
     1},
    {"# 40 \"g.c\"\n\tcseg\n\tmov ax,nosuch\n", "g.c 41: undefined symbol nosuch\n", 1},
    {"\tcseg\n# 7\n\tmov ax,nosuch\n", "t.a86 7: undefined symbol nosuch\n", 1},
    {"\tcseg\n# 0\n\tmov ax,nosuch\n", "t.a86 0: undefined symbol nosuch\n", 1},
    // A warning does not fail the run.
    {"\tdseg\n\tdb 300\n\tdb -1\n\tdb -256\n\tdb -257\n",
     "t.a86 2: Warning: byte overflow\nt.a86 5: Warning: byte overflow\n", 0},
    // Circular definitions never settle.
    {"a\tequ\tb+1\nb\tequ\ta\n", "t.a86 2: values do not settle after 6 passes\n", 1},
};

TEST(Diagnostics, MessagesOfBadSources) {
  for (const DiagCase& c : kDiagCases) {
    tastest::Outcome r = Assemble(c.source);
    EXPECT_EQ(r.result.diagnostics, c.stderrText) << c.source;
    EXPECT_EQ(r.result.status, c.status) << c.source;
  }
}

TEST(Diagnostics, DebugInfoErrorsOnlyWithG) {
  const char* src = "\tcseg\nl:\t.debug\t\"nothing\"\n\t.debug\t\"x=count\"\n\t.debug\tl\n";
  EXPECT_EQ(Assemble(src).result.diagnostics, "");
  EXPECT_EQ(Assemble(src, false, true).result.diagnostics,
            "t.a86 2: bad debug info. \nt.a86 3: bad debug info. \nt.a86 4: bad debug info. \n");
}

TEST(Diagnostics, DoubleDefinitionStopsAfterTheFirstPass) {
  tastest::Outcome r = Assemble("\tcseg\nl:\tnop\nl:\tnop\n\tmov ax,nosuch\n");
  EXPECT_EQ(r.result.passes, 1);
  EXPECT_FALSE(r.result.reportingPass);
  EXPECT_EQ(r.result.diagnostics, "t.a86 3: double defined l\n");
}

TEST(Diagnostics, PassesSettle) {
  // A forward jump that ends up short: pass 1 long, pass 2 short, pass 3
  // confirms.
  tastest::Outcome r = Assemble("\tcseg\n\tjmp l\n\tnop\nl:\tnop\n");
  EXPECT_EQ(r.result.passes, 3);
  EXPECT_EQ(tastest::HexOf(r.module.SegmentBytes(1)), "EB 01 90 90");
  // Data only: two passes.
  EXPECT_EQ(Assemble("\tdseg\n\tdw 1\n").result.passes, 2);
  // gen86's GROUP line comes before its segments: they join in pass 2 and a
  // third pass writes the group with its members.
  r = Assemble("DGROUP\tGROUP\tDATA,BSS\n\nDATA\tDSEG\n_x::\tdw 1\n\nBSS\tDSEG\n_y::\tRS 2\n");
  EXPECT_EQ(r.result.passes, 3);
  ASSERT_EQ(r.module.groups.size(), 1u);
  EXPECT_EQ(r.module.groups[0].second, (std::vector<int>{1, 2}));
  EXPECT_EQ(r.module.publics[0].group, 1);
  // cntins opens COUNT only at the end.
  r = Assemble("DGROUP\tGROUP\tDATA,COUNT,BSS\nDATA\tDSEG\nBSS\tDSEG\nCOUNT\tDSEG\n\tdw 0\n");
  EXPECT_EQ(r.result.status, 0);
  EXPECT_EQ(r.module.groups[0].second, (std::vector<int>{1, 2, 3}));  // segment order
}

// Forward jumps over a few bytes, thousands of them in one segment: every
// one is short from the second pass on however far the shrinking before it
// has moved its label, so the passes stay at three whatever the length.
TEST(Diagnostics, PassesDoNotGrowWithTheCode) {
  for (int blocks : {100, 2000}) {
    SCOPED_TRACE(blocks);
    std::string src = "\tcseg\n";
    for (int b = 0; b < blocks; ++b) {
      const std::string n = std::to_string(b);
      src += "L" + n + ":\tcmp\tax,100\n\tjz\tE" + n + "\n\tpush\tax\n\tadd\tsp,2\nE" + n +
             ":\tjmp\tL" + n + "\n";
    }
    tastest::Outcome r = Assemble(src);
    ASSERT_EQ(r.result.status, 0) << r.result.diagnostics.substr(0, 200);
    EXPECT_EQ(r.result.passes, 3);
    // cmp ax,imm (3), jz short (2), push (1), add sp,2 (3), jmp short (2).
    EXPECT_EQ(r.module.SegmentBytes(1).size(), static_cast<size_t>(blocks) * 11);
  }
}

TEST(Diagnostics, WarningsOnlyInPassTwoErrorsStopTheRun) {
  // Three passes, one warning.
  tastest::Outcome r = Assemble("\tcseg\n\tjmp l\n\tdb 300\nl:\tnop\n");
  EXPECT_EQ(r.result.passes, 3);
  EXPECT_EQ(r.result.diagnostics, "t.a86 3: Warning: byte overflow\n");
  // An error ends the run after the pass that reported it.
  r = Assemble("\tcseg\n\tjmp l\n\tmov ax,nosuch\nl:\tnop\n");
  EXPECT_EQ(r.result.passes, 2);
  EXPECT_EQ(r.result.status, 1);
}

// Short-only jumps (jcxz, loop, jmps) measured while the other jumps are
// still settling see distances of the long forms; only the settled layout
// may reject them. Both sources fit once every jz is short (nasm accepts
// them too).
TEST(Diagnostics, ShortOnlyJumpsAreJudgedInTheSettledLayout) {
  // jcxz over a loop whose body has forward conditional jumps.
  std::string src = "\tcseg\n\tjcxz done\nagain:\tlodsb\n";
  for (int i = 0; i < 20; ++i) {
    src += "\tcmp al," + std::to_string(i) + "\n\tjz n" + std::to_string(i) + "\n\tinc bx\nn" +
           std::to_string(i) + ":\n";
  }
  src += "\tloop again\ndone:\tret\n";
  tastest::Outcome r = Assemble(src);
  EXPECT_EQ(r.result.diagnostics, "");
  ASSERT_EQ(r.result.status, 0);
  tastest::Bytes code = r.module.SegmentBytes(1);
  ASSERT_EQ(code.size(), 0x6Au);
  EXPECT_EQ(tastest::HexOf(tastest::Bytes(code.begin(), code.begin() + 2)), "E3 67");
  EXPECT_EQ(tastest::HexOf(tastest::Bytes(code.end() - 3, code.end())), "E2 99 C3");

  // A backward loop over forward jumps to its own end.
  src = "\tcseg\nagain:\tlodsb\n";
  for (int i = 0; i < 31; ++i) src += "\tcmp al," + std::to_string(i) + "\n\tjz skip\n";
  src += "skip:\tloop again\n\tret\n";
  r = Assemble(src);
  EXPECT_EQ(r.result.diagnostics, "");
  ASSERT_EQ(r.result.status, 0);
  code = r.module.SegmentBytes(1);
  ASSERT_EQ(code.size(), 128u);
  EXPECT_EQ(tastest::HexOf(tastest::Bytes(code.end() - 3, code.end())), "E2 81 C3");
  if (tastest::HaveTool("nasm")) {
    std::string nasm = "again: lodsb\n";
    for (int i = 0; i < 31; ++i) nasm += "cmp al," + std::to_string(i) + "\njz short skip\n";
    nasm += "skip: loop again\nret\n";
    EXPECT_EQ(tastest::HexOf(tastest::Nasm(nasm)), tastest::HexOf(code));
  }

  // Two bytes more and the settled loop is out of reach: the error stands,
  // on its line and in the listing.
  src = "\tcseg\nagain:\tlodsb\n\tnop\n\tnop\n";
  for (int i = 0; i < 31; ++i) src += "\tcmp al," + std::to_string(i) + "\n\tjz skip\n";
  src += "skip:\tloop again\n\tret\n";
  r = Assemble(src, false, false, true);
  EXPECT_EQ(r.result.diagnostics, "t.a86 67: can't jump\n");
  EXPECT_EQ(r.result.status, 1);
  EXPECT_NE(r.result.listing.find("\tskip:\tloop again\n\t*** can't jump\n"), std::string::npos)
      << r.result.listing;
}

// A segment that fits 64 KB once its forward jumps are short must not be
// measured in the layout of their long forms, and a location counter that
// passes 0xFFFF while the layout still moves must not feed wrapped label
// values into the next pass.
TEST(Diagnostics, SegmentSizeIsJudgedInTheSettledLayout) {
  std::string src = "\tcseg\n\trs 63000\n";
  for (int i = 0; i < 300; ++i) {
    const std::string n = std::to_string(i);
    src += "\tcmp ax," + n + "\n\tjz E" + n + "\nE" + n + ":\tnop\n";
  }
  src += "last:\tret\n\tend\n";
  tastest::Outcome r = Assemble(src);
  EXPECT_EQ(r.result.diagnostics, "");
  ASSERT_EQ(r.result.status, 0);
  ASSERT_EQ(r.module.segdefs.size(), 1u);
  EXPECT_EQ(r.module.segdefs[0].length, 63000u + 300u * 6u + 1u);
  const tastest::Bytes code = r.module.SegmentBytes(1);
  ASSERT_EQ(code.size(), 63000u + 300u * 6u + 1u);
  EXPECT_EQ(tastest::HexOf(tastest::Bytes(code.begin() + 63000, code.begin() + 63006)),
            "3D 00 00 74 00 90");

  // Still too large once settled: the error stands, once, on its line.
  src = "\tcseg\n\trs 65000\n";
  for (int i = 0; i < 200; ++i) {
    const std::string n = std::to_string(i);
    src += "\tcmp ax," + n + "\n\tjz E" + n + "\nE" + n + ":\tnop\n";
  }
  r = Assemble(src);
  EXPECT_EQ(r.result.status, 1);
  EXPECT_EQ(r.result.diagnostics, "t.a86 270: segment exceeds 64k \n");

  // A segment that passes 64 KB again and again is reported once; another
  // segment that does is reported too.
  r = Assemble(
      "\tcseg\n\trs 65000\n\trs 65000\n\trs 65000\n\tnop\n"
      "\tdseg\n\trs 65535\n\tdb 1,2\n\tdb 3\n");
  EXPECT_EQ(r.result.status, 1);
  EXPECT_EQ(r.result.diagnostics, "t.a86 3: segment exceeds 64k \nt.a86 8: segment exceeds 64k \n");
}

TEST(Diagnostics, CircularValuesEndSoonEvenInALongSource) {
  // Many jumps settle in a handful of passes; the circle is found soon after
  // instead of at the limit that the jumps would allow.
  std::string src = "\tcseg\n";
  for (int i = 0; i < 3000; ++i)
    src += "l" + std::to_string(i) + ":\tjz\tl" + std::to_string(i + 1) + "\n";
  src += "l3000:\nx\tequ\ty+1\ny\tequ\tx\n";
  tastest::Outcome r = Assemble(src);
  EXPECT_EQ(r.result.status, 1);
  EXPECT_LT(r.result.passes, 100);
  EXPECT_NE(r.result.diagnostics.find("values do not settle"), std::string::npos);
  // A forward chain of equ lines takes a pass per link, and settles.
  r = Assemble(
      "\tdseg\n\tdw a\na\tequ\tb\nb\tequ\tc\nc\tequ\td\nd\tequ\te\ne\tequ\tf\nf\tequ\t7\n");
  EXPECT_EQ(r.result.status, 0) << r.result.diagnostics;
  EXPECT_EQ(tastest::HexOf(r.module.SegmentBytes(1)), "07 00");
}

TEST(Diagnostics, ForwardEquOfALabelIsNotADoubleDefinition) {
  tastest::Outcome r = Assemble("\tcseg\nx\tequ\tl\n\tmov ax,x\nl:\tnop\n");
  EXPECT_EQ(r.result.diagnostics, "");
  EXPECT_EQ(r.result.status, 0);
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(Listing, LineLayout) {
  tastest::Outcome r = Assemble("\tcseg\n\trs 20h\n\tmov ax,1234h\n", false, false, true);
  EXPECT_EQ(r.result.listing, "     " + std::string(18, ' ') +
                                  "\t\tcseg\n"
                                  "0000"
                                  " " +
                                  std::string(18, ' ') +
                                  "\t\trs 20h\n"
                                  "0020 B83412" +
                                  std::string(12, ' ') + "\t\tmov ax,1234h\n");
}

TEST(Listing, MatchesGoldenFile) {
  const std::string src = ReadText(std::string(KIT_TEST_SOURCE_DIR) + "/tests/golden/small.a86");
  ASSERT_FALSE(src.empty());
  tastest::Outcome r = Assemble(src, false, false, true);
  EXPECT_EQ(r.result.listing,
            ReadText(std::string(KIT_TEST_SOURCE_DIR) + "/tests/golden/small.lst"));
  EXPECT_EQ(r.result.status, 1);
}

}  // namespace
