// The item pass end to end: golden assembler text for fixtures that cover
// every item kind, size code, directive, pragma and debug form in the near
// and far models, the console and exit status, and bad tree files.
#include "pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "options.h"

namespace gen86 {
namespace {

namespace fs = std::filesystem;
const fs::path kFixtures = fs::path(KIT_TEST_SOURCE_DIR) / "tests" / "fixtures";

std::string ReadText(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

std::vector<std::string> Split(const std::string& line) {
  std::istringstream s(line);
  std::vector<std::string> out;
  for (std::string w; s >> w;) out.push_back(w);
  return out;
}

// The banner and the memory figure belong to this build, not to the format.
std::string Mask(std::string text) {
  text = std::regex_replace(text, std::regex("\n;gen86 [^\n]*\n"), "\n;<banner>\n");
  return std::regex_replace(text, std::regex("\n;core used: [0-9]+\n"), "\n;core used: <n>\n");
}

PassResult RunTree(const std::string& args, const std::string& tree) {
  Options o;
  std::vector<std::string> a = Split(args);
  a.push_back("in.t");
  a.push_back("out.a86");
  EXPECT_TRUE(ParseCommandLine(a, &o)) << args;
  return RunPass(o, tree);
}

// Set KIT_REGEN_GOLDEN=1 to rewrite the golden files after a reviewed change.
TEST(Golden, FixturesGiveTheirAssemblerText) {
  int n = 0;
  for (const auto& e : fs::directory_iterator(kFixtures)) {
    if (e.path().extension() != ".t") continue;
    ++n;
    fs::path base = e.path();
    std::string args = ReadText(base.replace_extension(".args"));
    PassResult r = RunTree(args, ReadText(e.path()));
    EXPECT_EQ(r.status, 0) << e.path() << "\n" << r.console;
    std::string got = Mask(r.text);
    fs::path golden = fs::path(e.path()).replace_extension(".a86");
    if (std::getenv("KIT_REGEN_GOLDEN")) std::ofstream(golden, std::ios::binary) << got;
    EXPECT_EQ(got, ReadText(golden)) << golden;
    fs::path console = fs::path(e.path()).replace_extension(".out");
    if (fs::exists(console)) {
      EXPECT_EQ(r.console, ReadText(console)) << console;
    }
  }
  EXPECT_GE(n, 4);
}

TEST(Pass, FrameAndCoreFigure) {
  PassResult r = RunTree("", "");
  EXPECT_EQ(Mask(r.text),
            "\n;<banner>\n\nCGROUP\tGROUP\tTEXT\nDGROUP\tGROUP\tDATA,"
            "BSS\n\nTEXT\tCSEG\n\nDATA\tDSEG\n\nBSS\tDSEG\n"
            "\n\n;core used: <n>\n\n\tEND\n");
  r = RunTree("-mp", "; only a comment");
  EXPECT_EQ(Mask(r.text),
            "\n; only a comment\n;<banner>\n\nDGROUP\tGROUP\tDATA,BSS\n\nDATA\tDSEG\n\nBSS\tDSEG\n"
            "\n\n;core used: <n>\n\n\tEND\n");
}

TEST(Pass, WarningsErrorsAndStatus) {
  struct Case {
    const char* args;
    std::string tree;
    int status;
    const char* console;
  };
  const Case cases[] = {
      {"", "$P optimize fast\n", 2, "Warning: unknown optimize: fast\n"},
      {"", "$P foo\n", 2, "Warning: unknown pragma: foo\n"},
      {"", "$P regalox\n", 2, "Warning: unknown pragma: regalox\n"},
      {"", "$7 a.c\n$P foo\n", 2, "a.c 7: Warning: unknown pragma: foo\n"},
      {"", "$40000 a.c\n$P foo\n", 2, "a.c 40000: Warning: unknown pragma: foo\n"},
      {"", "$7 a.c\nGx{\nC / #1 #0\n}\n$P foo\n", 1,
       "a.c 7: divide by 0\na.c 7: Warning: unknown pragma: foo\n"},
      {"", "Gx{\nI ' #1 I\n}\n", 1, "non-constant expression\n"},
      {"", "Gx S70000\n", 1, "data item too large\n"},
      {"", "Xf F N V\n{\nk #4 S70000\n: @ I G4 #5\n}\n", 1, "data item too large\n"},
      {"", "Xf F N V\n{\nk #4 S65535\n: @ I G4 #5\n}\n", 0, ""},
      {"-v", "Xf F N I\n}\nXg F N I\n}\n", 0, "f_ _.:.;\ng_ _.:.;\n"},
  };
  for (const Case& c : cases) {
    PassResult r = RunTree(c.args, c.tree);
    EXPECT_EQ(r.status, c.status) << c.tree;
    EXPECT_FALSE(r.fatal) << c.tree;
    EXPECT_EQ(r.console, c.console) << c.tree;
  }
}

// A long compound multiply into an element indexed by an unsigned char:
// the byte is widened in AX, BX, CX or DX and the index can be BX only,
// which the run-time call takes. With every variable in memory the
// temporary is still left without a register; the pass after that widens
// the byte into a copy free to take SI or DI.
TEST(Pass, ATemporaryLeftWithoutARegisterGetsACopyOnThePassAfter) {
  const std::string tree =
      "Gg S40\nGv I4\nGc C\nXf F N V\n{\nc * @ I4 + Gg * z I @ C Gc #4 @ I4 Gv\n}\n";
  for (const char* args : {"-v", "-v -g2", "-v -mp"}) {
    PassResult r = RunTree(args, tree);
    EXPECT_EQ(r.status, 0) << args << r.console;
    EXPECT_EQ(std::count(r.console.begin(), r.console.end(), '_'), 4) << args << r.console;
    EXPECT_NE(r.text.find("\tMOV\tAL,[c_].b\n\tMOV\tAH,0\n\tMOV\tSI,AX\n"), std::string::npos)
        << args << r.text;
    EXPECT_NE(r.text.find("\tMOV\t[SI].w,AX\n\tMOV\t[SI+2].w,BX\n"), std::string::npos)
        << args << r.text;
  }
}

// A variable found to live in memory (its address taken) after code was
// generated without it makes the body generated again; where no code
// before the mark took it for a register, that pass would repeat the first
// and is not made. Each body gives the same text, console and status as
// with every pass made, in every option set, traces and progress included.
TEST(Pass, ABodyIsGeneratedAgainOnlyWhereALateMemoryMarkChangesItsCode) {
  const std::string head = "$1 a.c\n-Xg\n$3\n";
  struct Case {
    const char* what;
    std::string body;
    int generations;
  };
  const std::vector<Case> cases = {
      {"a structure whose address every member takes",
       "+Xf F N I\nd #1 I\n{\nd #2 S6\n: @ I e #2 S6 ' #1 I\n: @ I + e #2 S6 #2 + ' #1 I #1\n"
       "v I + @ I e #2 S6 @ I + e #2 S6 #2\n}\n",
       1},
      {"a local in a register before its address is taken",
       "+Xh F N I\nd #1 I\n{\nd #2 I\n: ' #2 I * ' #1 I #2\nd #3 I\n: ' #3 I + ' #2 I #1\n"
       "( F V Xg e #2 I )\nv I + ' #2 I ' #3 I\n}\n",
       2},
      {"a register parameter whose address is taken",
       "+Xr F N I\nd #1 I\n{\n( F V Xg e #1 I )\nv I ' #1 I\n}\n", 2},
      {"a fresh label made before the mark",
       "+Xm F N I\nd #1 I\n{\nd #2 S6\n: @ I e #2 S6 ! ' #1 I\n: @ I + e #2 S6 #2 ' #1 I\n"
       "v I + @ I e #2 S6 @ I + e #2 S6 #2\n}\n",
       2},
      {"a warning written by the body",
       "+Xw F N I\nd #1 I\n{\nd #2 S6\n: @ I e #2 S6 ' #1 I\n$P frobnicate\n$9\n"
       ": @ I + e #2 S6 #2 ' #1 I\nv I + @ I e #2 S6 @ I + e #2 S6 #2\n}\n",
       2},
  };
  const auto run = [](const std::string& args, const std::string& tree, bool everyPass) {
    Options o;
    std::vector<std::string> a = Split(args);
    a.push_back("in.t");
    a.push_back("out.a86");
    EXPECT_TRUE(ParseCommandLine(a, &o)) << args;
    o.everyPass = everyPass;
    int allocations = 0;
    o.afterAllocation = [&](const Coke&) { ++allocations; };
    PassResult r = RunPass(o, tree);
    return std::pair{r, allocations};
  };
  for (const Case& c : cases) {
    for (const char* args : {"", "-v", "-mp", "-g2", "-s -v", "-q", "-xRWLCUMF"}) {
      SCOPED_TRACE(std::string(c.what) + " / " + args);
      const auto [got, allocations] = run(args, head + c.body, false);
      const auto [every, everyAllocations] = run(args, head + c.body, true);
      EXPECT_EQ(got.text, every.text);
      EXPECT_EQ(got.console, every.console);
      EXPECT_EQ(got.status, every.status);
      EXPECT_EQ(allocations, everyAllocations);
      ASSERT_EQ(every.generations.size(), 1u);
      // -q and -g2 keep every variable in memory from the start; a
      // trace is written once per pass made.
      const std::string a = args;
      const bool allMemory = a == "-q" || a == "-g2";
      const bool once = allMemory || (a != "-xRWLCUMF" && c.generations == 1);
      EXPECT_EQ(every.generations, std::vector<int>{allMemory ? 1 : 2});
      EXPECT_EQ(got.generations, std::vector<int>{once ? 1 : 2});
    }
  }
}

TEST(Pass, BadTreeFilesStopWithStatusOne) {
  struct Case {
    std::string tree;
    const char* console;
  };
  const Case cases[] = {
      {"Q\n", "\nbad .t file\n"},
      {"\n", "\nbad .t file\n"},
      {"+Q\n", "\nbad .t file\n"},
      {"$5 a.c\nGx{\nC #1\n", "\na.c 5: bad .t file\n"},           // initialisers without end
      {"$5 a.c\n+Xf F N I\n\"nop\"\n", "\na.c 5: bad .t file\n"},  // a body without end
      {"Gx Q\n", "\nbad .t file\n"},                               // size code
      {"G" + std::string(300, 'n') + " I\n", "\nbad .t file\n"},   // over-long name
      {"G I\n", "\nbad .t file\n"},
      {"$x\n", "\nbad .t file\n"},  // no line number
      {"$99999999999 a.c\n", "\nbad .t file\n"},
      {"$3 a\"b.c\n", "\n 3: bad .t file\n"},  // a quote in a file name
      {"Gx{\nC #12-3\n}\n", "\nbad .t file\n"},
      {"Gx{\nC #1e99999\n}\n", "\ngen error (float exponent)\n"},
      {"Gx{\nC + #1\n}\n", "\ngen error (no match)\n"},
      {"Gx{\nQ #1\n}\n", "\ngen error (no match)\n"},
      {"Xf F N I\n: ' #1 I\n}\n", "\ngen error (no match)\n"},
      {"Xf Q N I\n}\n", "\ngen error (no match)\n"},
      {"-\n", "\nbad .t file\n"},
      {"Gx{\nI \"" + std::string(300, 'a') + "\"\n}\n", "\ntoo long asm\n"},
  };
  for (const Case& c : cases) {
    PassResult r = RunTree("", c.tree);
    EXPECT_EQ(r.status, 1) << c.tree;
    EXPECT_TRUE(r.fatal) << c.tree;
    EXPECT_EQ(r.console, c.console) << c.tree;
  }
  PassResult r = RunTree("-g2", "D 0a1\n");  // a hexadecimal pair cut by the end of the line
  EXPECT_TRUE(r.fatal);
  EXPECT_EQ(r.console, "\nbad .t file\n");
  r = RunTree("-g2", "D 0g\n");
  EXPECT_TRUE(r.fatal);
}

TEST(Pass, PragmasAndAllocationDefault) {
  // EVEN before data labels follows "optimize"; hexadecimal debug bytes
  // are read in either case; without symbol mode 'D' lines are skipped.
  PassResult r = RunTree("-g2", "$P optimize space\nGa C\n$P optimize time\nGb C\nD 4A4a\n");
  EXPECT_NE(r.text.find("BSS\tDSEG\na_:\tRS\t1\n\tEVEN\nb_:\tRS\t1\n"), std::string::npos)
      << r.text;
  EXPECT_NE(r.text.find("\n\t.DEBUG\t74,74\n"), std::string::npos);
  EXPECT_EQ(r.text.find("13,10"), std::string::npos);
  r = RunTree("", "D zzz\n");
  EXPECT_EQ(r.text.find(".DEBUG"), std::string::npos);
  EXPECT_EQ(r.status, 0);
}

// A pragma inside a body acts on the prologues after it: not on its own
// function's, however often the body is generated (this one's sum loses
// its register and is generated again), and on every function after it.
TEST(Pass, StackCheckPragmaInABodyActsOnTheFollowingFunctions) {
  const std::string body =
      "F N I\nd #1 I\n{\nd #2 I\nd #3 I\nd #4 I\nd #5 I\nd #6 I\nd #7 I\nd #8 I\nd #9 I\n"
      "d #10 I\nd #11 I\n: ' #2 I * ' #1 I #3\n: ' #4 I + ' #1 I #1\n: ' #5 I * ' #1 I #5\n"
      ": ' #6 I - ' #1 I #2\n: ' #7 I ^ ' #1 I #3\n: ' #8 I | ' #1 I #4\n: ' #9 I & ' #1 I #6\n"
      ": ' #10 I + ' #1 I #9\n$P PRAGMA\nc + ' #4 I ' #5 I\nc + ' #5 I ' #6 I\n"
      "c + ' #6 I ' #7 I\nc + ' #7 I ' #8 I\nc + ' #8 I ' #9 I\nc + ' #9 I ' #10 I\n"
      "c + ' #10 I ' #4 I\n"
      ": ' #11 I + + + + + + + ' #2 I ' #4 I ' #5 I ' #6 I ' #7 I ' #8 I ' #9 I ' #10 I\n"
      ": ' #4 I * ' #11 I #2\n: ' #3 I #0\nb #1\nj #3 ! [ ' #3 I #5\nc + ' #4 I * ' #3 I #3\n"
      "b #2\np + ' #3 I #1\ngJ 1\nb #3\nv I + ' #4 I ' #2 I\n}\n";
  const auto tree = [&](const std::string& pragma, const std::string& before) {
    std::string b = body;
    b.replace(b.find("PRAGMA"), 6, pragma);
    return before + "+Xq " + b + "+Xr F N I\n{\nv I #1\n}\n";
  };
  const auto checked = [](const std::string& text, const std::string& label) {
    const size_t at = text.find(label + "::\n");
    EXPECT_NE(at, std::string::npos) << text;
    const size_t next = text.find("::\n", at + label.size() + 3);
    return text.substr(at, next - at).find("_checksp_##") != std::string::npos;
  };
  for (const char* args : {"", "-g2"}) {
    SCOPED_TRACE(args);
    PassResult r = RunTree(args, tree("checksp", ""));
    ASSERT_EQ(r.status, 0) << r.console;
    EXPECT_FALSE(checked(r.text, "q_")) << r.text;
    EXPECT_TRUE(checked(r.text, "r_")) << r.text;
    r = RunTree(args, tree("nochecksp", "$P checksp\n"));
    ASSERT_EQ(r.status, 0) << r.console;
    EXPECT_TRUE(checked(r.text, "q_")) << r.text;
    EXPECT_FALSE(checked(r.text, "r_")) << r.text;
  }
}

TEST(Pass, CrLfTreeFilesReadLikeLf) {
  std::string lf = "$1 \"a.c\" 0\nGx{\nI #1\n} @@x@I@?@a.c@@1@0\nXf F N I @@f@a.c\n}\n";
  std::string crlf = std::regex_replace(lf, std::regex("\n"), "\r\n");
  EXPECT_EQ(RunTree("-g3", crlf).text, RunTree("-g3", lf).text);
}

// A nested block that ends in a return, a break or a goto ends with a jump;
// the front end's marker of its end (the outer level on its last line) then
// stands where the code goes on, after the next label, and not in the dead
// code after the jump, so that the next block reads as a block of its own.
TEST(Pass, BlockEndMarkersAfterAJumpGoToTheNextLabel) {
  const std::string tree =
      "$1 \"a.c\" 0\n+Xf F N I4 @@f@a.c\nd #1 I @@k@I@?@a.c@f@1@1\n{\n$2 1\n"
      "d #2 I\n: ' #2 I ' #1 I\nj #2 = ' #2 I #0\nj #3 = ' #2 I #1\nj #5 = ' #2 I #2\ngJ 4\n"
      "b #2\n$3 3\nv I4 I4 ' #1 I\n$3 2\n"           // return
      "b #3\n$4 3\n: ' #1 I #5\ngJ 4\n$4 2\n"        // break
      "b #5\n$5 3\n: ' #1 I #6\ngJ 6\n$5 2\n$5 1\n"  // goto
      "b #4\n$6 1\n: ' #1 I #7\nb #6\n$7 1\nv I4 I4 #0\n}\n";
  const PassResult r = RunTree("-g3", tree);
  ASSERT_EQ(r.status, 0) << r.console;
  for (const char* marker : {"%3 2", "%4 2", "%5 2", "%5 1"}) {
    SCOPED_TRACE(marker);
    const size_t at = r.text.find(std::string("\n") + marker + "\n");
    ASSERT_NE(at, std::string::npos) << r.text;
    // The lines before it back to a label are markers only.
    size_t from = at;
    while (from > 0 && r.text[from - 1] != ':') {
      const size_t begin = r.text.rfind('\n', from - 1);
      ASSERT_NE(begin, std::string::npos);
      EXPECT_EQ(r.text[begin + 1], '%') << r.text.substr(begin + 1, from - begin - 1);
      from = begin;
      if (r.text[from - 1] == ':') break;
    }
  }
}

}  // namespace
}  // namespace gen86
