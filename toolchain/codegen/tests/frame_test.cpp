// Function frames, parameters, the telling rows of the grammar and the
// block stack, through the whole pass.
#include <gtest/gtest.h>

#include <regex>

#include "options.h"
#include "pass.h"

namespace gen86 {
namespace {

PassResult Gen(const std::string& tree, std::vector<std::string> args = {}) {
  Options o;
  args.push_back("in.t");
  args.push_back("out.a86");
  EXPECT_TRUE(ParseCommandLine(args, &o));
  o.keepCodeLists = true;
  return RunPass(o, tree);
}

// The function's code: from its label to the blank line after it.
std::string Code(const PassResult& r, const std::string& label) {
  std::size_t at = r.text.find("\n" + label);
  if (at == std::string::npos) return "<none>";
  std::size_t end = r.text.find("\n\n", at + 1);
  return r.text.substr(at + 1, end - at);
}

TEST(Frame, PrologueAndEpilogue) {
  // no frame and no BP: neither PUSH BP nor MOV BP,SP
  PassResult r = Gen("Xf F N V\n{\n\"\tNOP\"\n}\n");
  EXPECT_EQ(Code(r, "f_:"), "f_:\n\tNOP\n\tRET\n");
  // a frame of 3 bytes reserves 4
  r = Gen("Xg F N V\n{\nd #1 C\nd #2 C\nd #3 C\n: ' #1 C #1\n: ' #2 C #2\n: ' #3 C #3\n}\n");
  EXPECT_EQ(Code(r, "g_:"),
            "g_:\n\tPUSH\tBP\n\tMOV\tBP,SP\n\tSUB\tSP,4\n\tMOV\t[BP-1].b,1\n\tMOV\t[BP-2].b,"
            "2\n\tMOV\t[BP-3].b,3\n"
            "\tMOV\tSP,BP\n\tPOP\tBP\n\tRET\n")
      << r.console;
  // the stack check is a run-time call: CALLF in far code
  r = Gen("Xh F N V\n}\n", {"-s", "-mp"});
  EXPECT_EQ(Code(r, "h_:"), "h_:\n\tCALLF\t_checksp_##\n\tRETF\n");
}

TEST(Frame, ParametersOfVAndFFunctions) {
  const std::string params =
      " N V\nd #1 I @@a@I@?@p.c@f@1@1\nd #2 I @@b@I@?@p.c@f@1@1\nd #3 I @@c@I@?@p.c@f@1@1\n{\n}\n";
  // V: every parameter on the stack, from BP+4 on, each marked in memory
  PassResult r = Gen("$1 \"p.c\" 0\nXf V" + params, {"-g3"});
  ASSERT_EQ(r.status, 0) << r.console;
  EXPECT_NE(r.text.find("\t.DEBUG\t\"@@c@I@A@p.c@f@1@1=8\"\n"), std::string::npos) << r.text;
  EXPECT_NE(r.text.find("\t.DEBUG\t\"@@a@I@A@p.c@f@1@1=4\"\n"), std::string::npos);
  // F: AX, BX, then CX for the third word
  r = Gen("Xf F" + params);
  ASSERT_EQ(r.codeLists.size(), 1u);
  const std::string& list = r.codeLists[0];
  EXPECT_NE(list.find("MOVR\tv1,t1/AX\t; copy t1/AX>v1"), std::string::npos) << list;
  EXPECT_NE(list.find("MOVR\tv2,t3/BX\t; copy t3/BX>v2"), std::string::npos) << list;
  EXPECT_NE(list.find("MOVR\tv3,t5/CX\t; copy t5/CX>v3"), std::string::npos) << list;
  // a long after a word takes CX:DX (here: no long rules yet, so only the
  // record shows it); far code starts the stack parameters at BP+6
  r = Gen("$1 \"p.c\" 0\nXf V N V\nd #1 I @@a@I@?@p.c@f@1@1\n{\n}\n", {"-g3", "-mp"});
  EXPECT_NE(r.text.find("=6\"\n"), std::string::npos) << r.text;
}

TEST(Frame, TellingRows) {
  // initialisers
  PassResult r = Gen("Gx{\nC #65\nI #300\nI + #1 + Gx #2\nF #3\n}\n");
  EXPECT_NE(r.text.find("x_:\tDB\t65\n\tDW\t300\n"), std::string::npos) << r.text;
  EXPECT_NE(r.text.find("\tDB\t0,0,64,64\n"),
            std::string::npos);  // 3 through the integer-to-floating chain
  // constant folding and the re-association rewrite inside code
  r = Gen("Xf F N V\n{\nd #1 I\n: ' #1 I + #5 + ' #1 I #7\n}\n");
  EXPECT_NE(r.codeLists[0].find("ADD\tt"), std::string::npos);
  EXPECT_NE(r.codeLists[0].find(",12\t;"), std::string::npos) << r.codeLists[0];  // 5 + 7 gathered
  // '<' is CMP and J-B; '=' is CMPR and J-E, with either operand first
  r = Gen("Xf F N V\n{\nd #1 I\nj #4 < ' #1 I #9\nj #4 = #3 + ' #1 I #1\nb #4\n}\n");
  const std::string& list = r.codeLists[0];
  EXPECT_NE(list.find("\tCMP\tt"), std::string::npos) << list;
  EXPECT_NE(list.find("\tJ-B\t@"), std::string::npos);
  EXPECT_NE(list.find("\tCMPR\tt"), std::string::npos);
  EXPECT_NE(list.find(",3\t; use"), std::string::npos)
      << list;  // the constant became the second operand
  EXPECT_NE(list.find("\tJ-E\t@"), std::string::npos);
  // ':' moves with a copy mark
  r = Gen("Xf F N V\n{\nd #1 I\nd #2 I\n: ' #1 I ' #2 I\n}\n");
  EXPECT_NE(r.codeLists[0].find("\tMOVR\tv1,t1\t; copy t1>v1"), std::string::npos)
      << r.codeLists[0];
  // a constant division by zero is an error and divides by 1
  r = Gen("Gx{\nI / #6 #0\n}\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.console, "divide by 0\n");
  EXPECT_NE(r.text.find("x_:\tDW\t6\n"), std::string::npos);
}

TEST(Frame, StructCopyCallsTheBlockMove) {
  PassResult r = Gen("Xf F N V\nd #1 R\n{\nd #2 S6\n: @ S6 e #2 S6 @ S6 ' #1 R\n}\n");
  ASSERT_EQ(r.codeLists.size(), 1u) << r.console;
  const std::string& list = r.codeLists[0];
  EXPECT_NE(list.find(",6\t; def t"), std::string::npos) << list;  // CX = 6 bytes
  EXPECT_NE(list.find("/CX,6"), std::string::npos) << list;
  EXPECT_NE(list.find("\tPUSH\tDS\n\tPOP\tt"), std::string::npos) << list;
  EXPECT_NE(list.find("\tcall\t_MOVSX##"), std::string::npos) << list;
  EXPECT_NE(list.find("LEA\tt"), std::string::npos) << list;  // the local's address
}

TEST(Frame, BytesThroughWordRegisters) {
  // char c; c = c + 1: widened, added, truncated, stored from the low half
  PassResult r = Gen("Xf F N V\n{\nd #1 C\n: ' #1 C C + I ' #1 C #1\n}\n");
  ASSERT_EQ(r.codeLists.size(), 1u) << r.console;
  const std::string& list = r.codeLists[0];
  EXPECT_NE(list.find("\tCBW\t"), std::string::npos) << list;
  EXPECT_NE(list.find("\tMOV\t[BP+-1].b,t"), std::string::npos) << list;
  EXPECT_NE(list.find("&l\t; use"), std::string::npos) << list;
}

TEST(Frame, BlockStackLimits) {
  // three blocks a level: 200 levels are past the limit, 150 within it
  std::string deep = "Xf F N V\n{\nd #1 I\nj #1";
  for (int i = 0; i < 200; ++i) deep += " a";
  for (int i = 0; i < 201; ++i) deep += " ' #1 I";
  deep += "\n}\n";
  PassResult r = Gen(deep);
  EXPECT_TRUE(r.fatal);
  EXPECT_EQ(r.console, "\nBlockStack overflow\n");
  std::string fits = "Xf F N V\n{\nd #1 I\nj #1";
  for (int i = 0; i < 150; ++i) fits += " a";
  for (int i = 0; i < 151; ++i) fits += " ' #1 I";
  fits += "\nb #1\n}\n";
  r = Gen(fits);
  EXPECT_NE(r.console, "\nBlockStack overflow\n");
  ASSERT_EQ(r.codeLists.size(), 1u);
}

TEST(Frame, JumpLinesAndLabelsAcrossFunctions) {
  // gJ writes a JMP; the line after it that no label leads to goes, a
  // jump to the block that follows goes, and so does a label nothing
  // references.
  PassResult r = Gen("Xf F N V\n{\ngJ 5\n\"\tNOP\"\nb #5\n\"\tHLT\"\ngJ 7\nb #7\n}\n");
  ASSERT_EQ(r.status, 0) << r.console;
  EXPECT_EQ(Code(r, "f_:"), "f_:\n\tHLT\n\tRET\n");
  // Loops of two functions keep their labels, each unique in the module.
  r = Gen("Xf F N V\n{\nb #1\n\"\tNOP\"\ngJ 1\n}\nXg F N V\n{\nb #1\n\"\tHLT\"\ngJ 1\n}\n");
  ASSERT_EQ(r.status, 0) << r.console;
  std::smatch f, g;
  const std::string fc = Code(r, "f_:"), gc = Code(r, "g_:");
  ASSERT_TRUE(std::regex_search(fc, f, std::regex("(_[0-9]+):\n\tNOP\n\tJMP\t\\1\n"))) << fc;
  ASSERT_TRUE(std::regex_search(gc, g, std::regex("(_[0-9]+):\n\tHLT\n\tJMP\t\\1\n"))) << gc;
  EXPECT_NE(f[1], g[1]);
}

}  // namespace
}  // namespace gen86
