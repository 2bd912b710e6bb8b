// The cpp wrapper: the driver's words mapped for GNU cpp, line markers in the
// form tas86 and the front end read, and real runs of the system's cpp.
#include <gtest/gtest.h>

#include "cppwrap.h"
#include "outside_harness.h"

namespace outsidetest {
namespace {

using outside::CppCommand;
using outside::MapCppArgs;

// Drops the program name, which MapCppArgs puts first even when it reports an error, so begin() +
// 1 is valid.
std::vector<std::string> Tail(const CppCommand& c) {
  return {c.argv.begin() + 1, c.argv.end()};
}

// The expected lists fix the order as well as the words: mode, -w, defines, includes, the kit's
// directory, the source. Between them the cases cover joined and separate values, an upper-case
// assembler extension and a run without -o.
TEST(CppWrapper, DriverWordsMapped) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> argv;  // after the cpp's own name
    std::string output;
    size_t dropped;
  };
  const std::vector<Case> cases = {
      {{"-DX=1", "-I", "inc", "-o", "t0", "a.c"},
       {"-undef", "-nostdinc", "-std=c89", "-DX=1", "-Iinc", "-I/kit/include", "a.c"},
       "t0",
       0},
      {{"-w", "-j", "-c", "-s", "-Bx", "-y1", "-Ia", "-Ib", "-oout.i", "b.c"},
       {"-undef", "-nostdinc", "-std=c89", "-w", "-Ia", "-Ib", "-I/kit/include", "b.c"},
       "out.i",
       5},
      {{"-D_P_FAR", "-o", "t", "x.A86"},
       {"-undef", "-nostdinc", "-traditional-cpp", "-x", "assembler-with-cpp", "-D_P_FAR",
        "-I/kit/include", "x.A86"},
       "t",
       0},
      {{"y.p86"},
       {"-undef", "-nostdinc", "-traditional-cpp", "-x", "assembler-with-cpp", "-I/kit/include",
        "y.p86"},
       "",
       0},
  };
  for (const Case& c : cases) {
    const CppCommand m = MapCppArgs(c.args, "/kit/include");
    EXPECT_EQ(m.error, "");
    EXPECT_EQ(m.argv.front(), outside::kSystemCpp);
    EXPECT_EQ(Tail(m), c.argv);
    EXPECT_EQ(m.output, c.output);
    EXPECT_EQ(m.dropped.size(), c.dropped);
    // Each dropped entry must have the "word: reason" form.
    for (const std::string& d : m.dropped) EXPECT_NE(d.find(": "), std::string::npos) << d;
  }
  // In turn: an unknown option, two sources, an option without its value, and no source at all.
  // For "-o" alone the missing value is the error kept, not the missing source.
  for (const std::vector<std::string>& bad :
       std::vector<std::vector<std::string>>{{"-q", "a.c"}, {"a.c", "b.c"}, {"-o"}, {"-DX"}}) {
    EXPECT_NE(MapCppArgs(bad, "").error, "") << bad.front();
  }
}

// The three line-0 markers vanish, and `# 12 "t.c" 2 3` loses its flags. The '#' after "int a;" is
// not at the start of its line and so stays, as does the marker that has no name.
TEST(CppWrapper, MarkersRewritten) {
  const std::string gnu =
      "# 0 \"t.c\"\n"
      "# 0 \"<built-in>\"\n"
      "# 0 \"<command-line>\"\n"
      "# 1 \"t.c\"\n"
      "# 1 \"inc/i.h\" 1\n"
      "int b;\n"
      "# 12 \"t.c\" 2 3\n"
      "int a; # 4 \"not a marker\"\n"
      "# 20\n";
  EXPECT_EQ(outside::RewriteLineMarkers(gnu),
            "# 1 \"t.c\"\n"
            "# 1 \"inc/i.h\"\n"
            "int b;\n"
            "# 12 \"t.c\"\n"
            "int a; # 4 \"not a marker\"\n"
            "# 20\n");
}

// A skip in SetUp keeps the test body from running, so a machine without the system's cpp reports
// no failures. Each test gets a fixture of its own, hence a new directory and an empty out.
class CppRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTool(outside::kSystemCpp)) GTEST_SKIP() << "no system cpp";
  }
  TempDir d;
  std::string out;
};

// "host" would appear in the output if any of the four host macros were defined, which -undef
// prevents. -j is on the command line to show that a dropped word does not upset a real run.
TEST_F(CppRun, HostPredefinesAbsentIncludesFound) {
  d.Write("a.c",
          "#include \"h.h\"\n"
          "#if defined(__linux__) || defined(__GNUC__) || defined(__x86_64__) || defined(unix)\n"
          "host\n"
          "#endif\n"
          "int v = N;\n");
  Shell("mkdir -p inc", nullptr, d.path());
  d.Write("inc/h.h", "int fromHeader;\n");
  ASSERT_EQ(Shell(Program("cpp") + " -DN=7 -Iinc -j -o a.i a.c", &out, d.path()), 0) << out;
  const std::string text = d.Text("a.i");
  EXPECT_EQ(text.find("host"), std::string::npos) << text;
  EXPECT_NE(text.find("int fromHeader;"), std::string::npos) << text;
  EXPECT_NE(text.find("int v = 7;"), std::string::npos) << text;
  EXPECT_EQ(text.find("<built-in>"), std::string::npos) << text;
  EXPECT_EQ(text.find("# 0 "), std::string::npos) << text;
  // The newline right after the closing quote shows that the flag GNU cpp puts on entering a
  // header is gone.
  EXPECT_NE(text.find("# 1 \"inc/h.h\"\n"), std::string::npos) << text;
}

// The unpaired apostrophes in the comments must come through untouched, while COUNT is still
// replaced by 3 and the tabs around it stay.
TEST_F(CppRun, AssemblerSourceKeepsCommentsApostrophesAndLines) {
  d.Write("t.a86",
          "; it's the driver's test\n"
          "#define COUNT 3\n"
          "TEXT\tCSEG\n"
          "\tmov\tax,COUNT\t; don't lose me\n"
          "\tmov\tbx,\n"
          "\tEND\n");
  ASSERT_EQ(Shell(Program("cpp") + " -o t.i t.a86", &out, d.path()), 0) << out;
  const std::string text = d.Text("t.i");
  EXPECT_NE(text.find("; it's the driver's test"), std::string::npos) << text;
  EXPECT_NE(text.find("\tmov\tax,3\t; don't lose me"), std::string::npos) << text;
  // tas86 reports the faulty line under the source's own name and number.
  EXPECT_NE(Shell(Program("tas86") + " -o t.obj t.i", &out, d.path()), 0);
  // "mov bx," lacks its second operand and is the fifth line of t.a86. The report matches only if
  // the #define line still counts and the markers name t.a86 instead of t.i.
  EXPECT_NE(out.find("t.a86 5"), std::string::npos) << out;
}

// The code generator's pragmas reach the front end at their lines, their
// words unexpanded; in an included header too, under its own markers.
TEST_F(CppRun, PragmaLinesStayInTheOutput) {
  d.Write("p.c",
          "#define checksp nochecksp\n"
          "#include \"p.h\"\n"
          "#pragma checksp\n"
          "int f(void);\n"
          "#pragma optimize space\n");
  d.Write("p.h", "#pragma noregalo\n");
  ASSERT_EQ(Shell(Program("cpp") + " -o p.i p.c", &out, d.path()), 0) << out;
  const std::string text = d.Text("p.i");
  EXPECT_NE(text.find("# 1 \"p.h\"\n#pragma noregalo\n"), std::string::npos) << text;
  // The three lines must stay next to each other, with nothing put in or taken out, for their line
  // numbers to hold.
  EXPECT_NE(text.find("#pragma checksp\nint f(void);\n#pragma optimize space\n"), std::string::npos)
      << text;
}

// Covers a failure inside the system's cpp, whose status is passed on, and two that the wrapper
// finds before starting it. In every case no output file may be left.
TEST_F(CppRun, ErrorStatusPassedOnNoOutput) {
  d.Write("bad.c", "#error stop here\n");
  EXPECT_NE(Shell(Program("cpp") + " -o bad.i bad.c", &out, d.path()), 0);
  EXPECT_NE(out.find("stop here"), std::string::npos) << out;
  EXPECT_FALSE(d.Exists("bad.i"));
  // The wrapper opens the source itself first, so the message compared below is the whole output,
  // with nothing from the system's cpp mixed in.
  EXPECT_NE(Shell(Program("cpp") + " -o x.i missing.c", &out, d.path()), 0);
  // A source it cannot read is named, with the reason, by the wrapper.
  EXPECT_EQ(out, "cpp: missing.c: No such file or directory\n");
  Shell("mkdir dir.c", nullptr, d.path());
  EXPECT_NE(Shell(Program("cpp") + " -o x.i dir.c", &out, d.path()), 0);
  EXPECT_EQ(out, "cpp: dir.c: Is a directory\n");
  // Checked once for both runs above, as they name the same output.
  EXPECT_FALSE(d.Exists("x.i"));
}

}  // namespace
}  // namespace outsidetest
