// The source's pragmas through the whole road: cpp keeps them, fend puts
// each into the tree file at its place, and gen86 acts on it from there on:
// the stack check in the prologues (checksp, nochecksp), register
// allocation (regalo, noregalo) and EVEN before data labels (optimize).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fend_support.h"
#include "outside_harness.h"

namespace {

using namespace outsidetest;
using namespace fendtest;

const char* const kSource = R"(int a0(int n) { return n + 1; }
#pragma checksp
int a1(int n) { return n + 1; }
int a2(int n)
{
    int k = n;
#pragma nochecksp
    return k + 1;
}
int a3(int n) { return n + 1; }
#pragma noregalo
int r1(int n) { int i, t = 0; for (i = 0; i < n; i++) t += i; return t; }
#pragma regalo
int r2(int n) { int i, t = 0; for (i = 0; i < n; i++) t += i; return t; }
#pragma optimize space
char c1;
int w1;
#pragma optimize time
char c2;
int w2;
int main(void) { return a0(1) + a1(1) + a2(1) + a3(1) + r1(3) + r2(3) + c1 + w1 + c2 + w2; }
)";

// The assembler text of one function: from its label to the next one's.
std::string FunctionText(const std::string& text, const std::string& name) {
  const size_t at = text.find("\n" + name + "_::");
  if (at == std::string::npos) return {};
  const size_t next = text.find("_::", at + name.size() + 4);
  return text.substr(at, next == std::string::npos ? std::string::npos : next - at);
}

struct Configuration {
  const char* options;
  std::vector<const char*> checked;  // the functions whose prologue checks the stack
  bool r2InMemory;                   // regalo gives back the default: off under -g2
};

TEST(FendPragmas, EachPragmaActsOnWhatFollowsIt) {
  if (!RoadBuilt()) GTEST_SKIP() << "the C road is not built";
  // A pragma inside a body acts on the prologues after it: a2 keeps its
  // check, a3 has none. -h checks every prologue up to the nochecksp.
  const Configuration configurations[] = {
      {"", {"a1", "a2"}, false},
      {"-g2", {"a1", "a2"}, true},
      {"-mp", {"a1", "a2"}, false},
      {"-h", {"a0", "a1", "a2"}, false},
  };
  TempDir d;
  d.Write("prag.c", kSource);
  for (const Configuration& c : configurations) {
    SCOPED_TRACE(std::string("options '") + c.options + "'");
    std::string out;
    ASSERT_EQ(Shell(Program("nvc86") + " -noconf -X" + KIT_BIN_DIR + " " + c.options +
                        " -S -o prag.a86 prag.c",
                    &out, d.path()),
              0)
        << out;
    const std::string text = d.Text("prag.a86");
    for (const char* f : {"a0", "a1", "a2", "a3", "r1", "r2", "main"}) {
      const std::string code = FunctionText(text, f);
      ASSERT_FALSE(code.empty()) << f << "\n" << text;
      bool want = false;
      for (const char* k : c.checked) want |= std::string(k) == f;
      EXPECT_EQ(code.find("_checksp_##") != std::string::npos, want) << code;
    }
    // Without allocation the loop's variables live in the frame.
    EXPECT_NE(FunctionText(text, "r1").find("[BP-"), std::string::npos) << text;
    EXPECT_EQ(FunctionText(text, "r2").find("[BP-") != std::string::npos, c.r2InMemory) << text;
    // The text between a byte's label and the next word's: EVEN or not.
    const size_t c1 = text.find("c1_::"), w1 = text.find("w1_::");
    const size_t c2 = text.find("c2_::"), w2 = text.find("w2_::");
    ASSERT_TRUE(c1 < w1 && w1 < c2 && c2 < w2 && w2 != std::string::npos) << text;
    EXPECT_EQ(text.substr(c1, w1 - c1).find("EVEN"), std::string::npos) << text;
    EXPECT_NE(text.substr(c2, w2 - c2).find("\tEVEN\n"), std::string::npos) << text;
  }
}

// The stack check of a pragma stops a recursion that would run past the
// stack (and over the data below it) with exit value 0FFFFh; a shallow one
// runs as it is. -h checks every function the same way.
TEST(FendPragmas, StackCheckStopsADeepRecursion) {
  if (!RoadBuilt()) GTEST_SKIP() << "the C road is not built";
  const std::string text = R"(
int guard = 1234;
int deep(int n) { int pad[20]; pad[0] = n; return n ? deep(n - 1) + pad[0] - n + 1 : guard; }
int main(void) {
  pi(deep(20)); nl();
  pi(deep(300)); nl();
  return 7;
}
)";
  for (const char* options : {"pragma", "-h"}) {
    SCOPED_TRACE(options);
    const bool pragma = options == std::string("pragma");
    TempDir d;
    std::string out, console;
    ASSERT_EQ(Build(d, (pragma ? "#pragma checksp\n" : "") + text, pragma ? "" : options, out), 0)
        << out;
    ASSERT_EQ(Shell(Program("hexrun") + " prog.hex 2>&1", &console, d.path()), 0) << console;
    EXPECT_NE(console.find("1254 \nhexrun: halted after"), std::string::npos) << console;
    EXPECT_NE(console.find("exit value 65535"), std::string::npos) << console;
  }
}

// A pragma gen86 does not know is a warning that names the source and the
// pragma's line; the build goes on.
TEST(FendPragmas, UnknownPragmaIsAWarningAtItsLine) {
  if (!RoadBuilt()) GTEST_SKIP() << "the C road is not built";
  TempDir d;
  d.Write("u.c", "int x;\n\n#pragma frobnicate now\nint main(void) { return x; }\n");
  std::string out;
  ASSERT_EQ(Shell(Program("nvc86") + " -noconf -X" + KIT_BIN_DIR + " -o u.hex u.c", &out, d.path()),
            0)
      << out;
  EXPECT_NE(out.find("u.c 3: Warning: unknown pragma: frobnicate"), std::string::npos) << out;
}

}  // namespace
