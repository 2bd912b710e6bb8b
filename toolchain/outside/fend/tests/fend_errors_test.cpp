// fend's answers to C it refuses or warns about: messages where the
// preprocessor's markers point, the exit status, and the tree file.
#include <gtest/gtest.h>

#include <string>

#include "fend_support.h"
#include "outside_harness.h"

namespace {

using namespace outsidetest;
using namespace fendtest;

// Each row gets its own directory and one run of fend. Three things must agree for a refusal: exit
// status 1, the message on the expected line of src.c, and a tree file that still holds what it
// held before the run.
TEST(FendErrors, RefusedCodeGivesItsMessageAndNoTreeFile) {
  if (Shell("test -x " + Program("fend")) != 0) GTEST_SKIP() << "fend not built";
  struct Row {
    const char* what;
    const char* options;
    const char* source;
    // Only the start of the message is needed, since the check looks for a substring: "expected"
    // is enough for the syntax row.
    const char* message;  // after "src.c <line>: "
    int line;
  };
  const Row rows[] = {
      {"syntax", "", "int a;\nint f( { return 0; }\n", "expected", 2},
      {"undeclared name", "", "int f(void)\n{\n  return nope;\n}\n",
       "use of undeclared identifier 'nope'", 3},
      {"type error", "", "struct s { int a; } v;\nint f(void) { return v; }\n",
       "returning 'struct s' from a function with incompatible result type 'int'", 2},
      {"floating constant beyond double", "-w", "double d;\nvoid f(void)\n{\n  d = 1e999;\n}\n",
       "floating constant out of range", 4},
      {"floating initialiser beyond float", "-w", "float g = 1e300;\n",
       "floating constant out of range", 1},
      {"bit field across its unit", "",
       "struct __attribute__((packed)) b {\n  char c;\n  int x : 12;\n} v;\n",
       "bit field crosses its storage unit", 3},
      {"bit field of long type", "", "struct b {\n  int a : 3;\n  long x : 12;\n} v;\n",
       "bit fields of long type not supported", 3},
      {"long long", "", "int a;\nlong long v;\n", "long long not supported", 2},
      {"far local", "", "int f(void)\n{\n  int far x;\n  return 0;\n}\n",
       "far locals not supported", 3},
      {"far function pointer", "", "int g;\nint (far *fp)(void);\n",
       "far function pointers not supported", 2},
      {"far parameter", "", "void f(int far a) {}\n", "far parameters not supported", 1},
      {"far member", "", "struct s {\n  int far m;\n};\n", "far members not supported", 2},
      {"far pointer made near without a cast", "",
       "char *q;\nchar far *p;\nvoid f(void)\n{\n  q = p;\n}\n",
       "assigning 'far char *' to 'char *' drops far (cast it to near)", 5},
      {"far pointer made near through ?:", "",
       "int far fx;\nint nx;\nint *q;\nvoid f(int k)\n{\n  q = k ? &fx : &nx;\n}\n",
       "a far pointer made near without a cast", 6},
      {"structure copy from far data", "",
       "struct big {\n  int a, b, c;\n};\nstruct big far fb;\nstruct big nb;\nvoid f(void)\n{\n"
       "  nb = fb;\n}\n",
       "structure copies to or from far data not supported", 8},
      {"far after a structure's body", "", "struct s {\n  int a;\n} far v;\n",
       "far after a structure's body: declare the variable apart", 3},
      {"far after a structure's body, an array", "", "struct {\n  int a;\n} far v[2];\n",
       "far after a structure's body: declare the variable apart", 3},
      {"far after a structure's body, a pointer", "", "struct s {\n  int a;\n} far *p;\n",
       "far after a structure's body: declare the variable apart", 3},
      {"a marker names the header", "", "#include \"h.h\"\nint f(void) { return x; }\n",
       "use of undeclared identifier 'x'", 2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    TempDir d;
    // Written for every row though only the last one includes it. It declares y and not x, so the
    // use of x stays undeclared.
    d.Write("h.h", "int y;\n");
    // Planted before the run, so that the last check can tell a file left alone from one removed,
    // emptied or rewritten.
    d.Write("src.t", "stale");
    std::string out;
    EXPECT_EQ(RunFend(d, r.source, r.options, out), 1) << out;
    EXPECT_NE(out.find("src.c " + std::to_string(r.line) + ": " + r.message), std::string::npos)
        << out;
    // Status 1 alone does not prove an orderly refusal, because a sanitizer report can also end
    // the program with a failing status.
    EXPECT_EQ(out.find("Sanitizer"), std::string::npos) << out;
    // Keeps out a closing count such as clang's "1 error generated."; the row's message has its
    // own check above.
    EXPECT_EQ(out.find("generated"), std::string::npos) << out;
    EXPECT_EQ(d.Text("src.t"), "stale") << "a failed run leaves the file there before";
  }
}

TEST(FendErrors, WarningsGiveStatusTwoAndStillTheTree) {
  if (Shell("test -x " + Program("fend")) != 0) GTEST_SKIP() << "fend not built";
  const std::string source = "int f(void)\n{\n  int unused;\n  return 1 << 20;\n}\n";
  struct Row {
    const char* options;
    int status;
    // Null means that fend must print nothing at all.
    const char* message;
  };
  // A row names one message that must appear and does not say that others are absent: the "-wi"
  // row passes whether or not the shift is reported too.
  const Row rows[] = {
      {"", 2, "src.c 4: warning: shift count >= width of type"},
      {"-wi", 2, "src.c 3: warning: unused variable 'unused'"},
      {"-w", 0, nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.options);
    TempDir d;
    std::string out;
    EXPECT_EQ(RunFend(d, source, r.options, out), r.status) << out;
    if (r.message) {
      EXPECT_NE(out.find(r.message), std::string::npos) << out;
    } else {
      EXPECT_EQ(out, "");
    }
    // Checked for all three rows, so neither status 2 nor the silent "-w" run may cost the tree of
    // f or the second file beside it.
    EXPECT_NE(d.Text("src.t").find("+Xf F N I"), std::string::npos);
    EXPECT_TRUE(d.Exists("src.t2"));
  }
}

}  // namespace
