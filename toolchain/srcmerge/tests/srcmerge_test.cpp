// srcmerge: the marker cases as a table over small C sources, its options
// and failures, and a golden merge of gen86's output for a tree file with
// markers into four sources.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "srcmerge.h"
#include "workdir.h"

namespace fs = std::filesystem;

namespace {

struct Result {
  int status;
  std::string out, err;
};

// Calls SrcmergeMain in this process with string streams, so status, merged text and diagnostics
// can be checked apart. C sources and named files still come from the current directory, so a test
// writes them first.
Result Merge(const std::vector<std::string>& args, const std::string& input = "") {
  std::istringstream in(input);
  std::ostringstream out, err;
  int status = srcmerge::SrcmergeMain(args, in, out, err);
  return {status, out.str(), err.str()};
}

// Each line carries its own number, so the merged text shows which lines were copied, and how
// often.
const char kNine[] = "l1\nl2\nl3\nl4\nl5\nl6\nl7\nl8\nl9\n";

// One run of the merger; `what` is also the trace label, and the loop in MarkerCases searches it
// to pick a comparison.
struct Case {
  const char* what;
  std::vector<std::string> args;
  const char* input;  // standard input
  int status;
  const char* out;
  const char* err;
};

TEST(Srcmerge, MarkerCases) {
  WorkDir s;
  WriteText("a.c", kNine);
  WriteText("b.c", "b1\nb2\nb3\n");
  // 1000 bytes is one more than a piece holds, so the line comes out as 999 bytes and then 1,
  // while still counting as one source line.
  WriteText("long.c", std::string(1000, 'x') + "\nnext\n");
  const Case cases[] = {
      {"markers 3 then 7 print 1-3 and 4-7 once",
       {},
       "x\n%3 \"a.c\"\ny\n%7\nz\n",
       0,
       "x\n;l1\n;l2\n;l3\ny\n;l4\n;l5\n;l6\n;l7\nz\n",
       ""},
      {"a marker for a printed line prints nothing",
       {},
       "%5 \"a.c\"\n%2\nq\n",
       0,
       ";l1\n;l2\n;l3\n;l4\n;l5\nq\n",
       ""},
      {"two interleaved sources keep their own counts",
       {},
       "%2 \"a.c\"\n%1 \"b.c\"\n%3 \"A.c\"\n%3 \"B.C\"\n",
       0,
       ";l1\n;l2\n;b1\n;l3\n;b2\n;b3\n",
       ""},
      {"a marker past the end copies to the end and goes on",
       {},
       "%99 \"b.c\"\nafter\n%200\n",
       0,
       ";b1\n;b2\n;b3\nafter\n",
       ""},
      {"an unnamed marker before any named one",
       {},
       "first\n%1\nnever\n",
       1,
       "first\n",
       "srcmerge: : No such file or directory\n"},
      {"a missing source is named",
       {},
       "%1 \"gone.c\"\n",
       1,
       "",
       "srcmerge: gone.c: No such file or directory\n"},
      {"prefixes", {"-a\t", "-C// "}, "mov\n%2 \"a.c\"\n", 0, "\tmov\n// l1\n// l2\n", ""},
      {"a line longer than 999 bytes is cut into pieces", {"-c"}, "%2 \"long.c\"\n", 0, "", ""},
      {"a percent sign without a digit is text", {}, "db 50%\n%x\n", 0, "db 50%\n%x\n", ""},
      {"bad option",
       {"-q"},
       "",
       1,
       "",
       "srcmerge: Bad option: -q\nUsage: srcmerge [-o outputfile] [-aAssembler-header] "
       "[-cC-header] file...\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Result r = Merge(c.args, c.input);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    // The long-line case leaves its `out` empty and is compared here with text built in code. It
    // is found by the "999" in its description, so rewording that would compare it with the empty
    // string instead.
    if (std::string(c.what).find("999") != std::string::npos) {
      EXPECT_EQ(r.out, std::string(999, 'x') + "\nx\nnext\n");
    } else {
      EXPECT_EQ(r.out, c.out);
    }
  }
}

TEST(Srcmerge, FilesInOrderEachStartingWithoutAName) {
  WorkDir s;
  WriteText("a.c", kNine);
  WriteText("one.a86", "%2 \"a.c\"\nA\n");
  // The current name is local to MergeText and starts empty for each input, so a.c from one.a86
  // does not carry over and the run fails. Without -o the text of the first file has already
  // reached `out` by then.
  WriteText("two.a86", "%4\n");  // no name yet in this file
  Result r = Merge({"one.a86", "two.a86"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, ";l1\n;l2\nA\n");
  // The open sources belong to the Merger, which serves all inputs of a run. After "%2" in one.a86
  // the next line of a.c is 3, so "%4" here adds only l3 and l4.
  WriteText("three.a86", "%4 \"a.c\"\n");
  r = Merge({"one.a86", "three.a86"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, ";l1\n;l2\nA\n;l3\n;l4\n");
}

TEST(Srcmerge, OutputFileWrittenWholeOrNotAtAll) {
  WorkDir s;
  WriteText("a.c", kNine);
  WriteText("in.a86", "%1 \"a.c\"\n");
  WriteText("bad.a86", "%1 \"none.c\"\n");
  Result r = Merge({"-o", "out.a86", "in.a86"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadText("out.a86"), ";l1\n");
  WriteText("out2.a86", "old\n");
  // in.a86 merges before bad.a86 fails. The merged text is still in memory at that point, so the
  // old content of out2.a86 must survive. This run also covers the name joined to -o, the one
  // above the separate form.
  r = Merge({"-oout2.a86", "in.a86", "bad.a86"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(ReadText("out2.a86"), "old\n");
  EXPECT_EQ(Merge({"missing.a86"}).err, "srcmerge: missing.a86: No such file or directory\n");
}

// gen86's output for a tree file whose markers name a.c, b.c, the header
// c.h and big.c (whose marker lies far past its end), merged with those
// sources: compared with the golden text beside this test.
TEST(Srcmerge, GoldenMergeOfGen86Output) {
  const fs::path gen86 = fs::path(KIT_BIN_DIR) / "gen86";
  if (!fs::exists(gen86)) GTEST_SKIP() << "gen86 not built";
  WorkDir s;
  WriteText("a.c", "int x;\nint y = 7;\n/* a3 */\n/* a4 */\n");
  WriteText("b.c", "/* b1 */\n\n\n\n\n\n\n\n\nvoid f(void)\n#include \"c.h\"\n}\n");
  WriteText("c.h",
            "/* c1 */\n/* c2 */\n/* c3 */\n/* c4 */\n/* c5 */\n/* c6 */\n/* c7 */\n"
            "/* c8 */\n/* c9 */\n/* c10 */\n{\n");
  WriteText("big.c", "char z;\nchar w;\n");
  const fs::path tree = fs::path(KIT_SOURCE_DIR) / "toolchain/codegen/tests/fixtures/markers.t";
  // Only the file out.a86 matters here; gen86's own messages are discarded and its status is
  // checked below.
  std::string cmd = gen86.string() + " -g " + tree.string() + " out.a86 >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  Result r = Merge({"out.a86"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::ifstream g(fs::path(KIT_TEST_SOURCE_DIR) / "tests/golden/markers.merged", std::ios::binary);
  std::stringstream golden;
  golden << g.rdbuf();
  // gen86's banner and its memory figure vary with the build.
  auto masked = [](std::string t) {
    std::istringstream in(t);
    std::string line, outText;
    while (std::getline(in, line)) {
      // The golden text holds these placeholders in place of the varying lines. Only the merged
      // side is masked, so a new golden file must be stored with the placeholders already in it.
      if (line.rfind(";gen86", 0) == 0) line = ";<banner>";
      if (line.rfind(";core used:", 0) == 0) line = ";core used: <n>";
      outText += line + "\n";
    }
    return outText;
  };
  EXPECT_EQ(masked(r.out), golden.str());
}

}  // namespace
