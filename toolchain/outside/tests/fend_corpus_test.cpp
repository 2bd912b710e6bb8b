// Generated programs (corpus/gen.py, fixed seeds): random typed expressions
// and statements through the whole road print what the host build prints.
// A failing seed shrinks with corpus/reduce.py.
#include <gtest/gtest.h>

#include <string>

#include "fend_support.h"
#include "outside_harness.h"

namespace {

using namespace outsidetest;
using namespace fendtest;

TEST(FendCorpus, GeneratedProgramsMatchTheHostBuild) {
  if (!RoadBuilt()) GTEST_SKIP() << "the C road is not built";
  if (!HaveTool("python3") || !HaveTool("gcc")) GTEST_SKIP() << "no python3 or gcc";
  const std::string gen = std::string(KIT_SOURCE_DIR) + "/toolchain/outside/tests/corpus/gen.py";
  struct Run {
    int seed;
    const char* options;
  };
  const Run runs[] = {{1, ""}, {2, ""}, {3, ""}, {4, "-g2"}, {5, "-g2"}, {6, "-mp"}, {7, "-mp"}};
  for (const Run& r : runs) {
    SCOPED_TRACE("seed " + std::to_string(r.seed) + " " + r.options);
    TempDir d;
    std::string program, host, out, console;
    ASSERT_EQ(Shell("python3 '" + gen + "' " + std::to_string(r.seed), &program), 0) << program;
    ASSERT_TRUE(HostRun(d, program, host)) << host;
    ASSERT_EQ(Build(d, program, std::string("-w ") + r.options, out), 0) << out;
    ASSERT_EQ(RunImage(d, console), 0) << console;
    EXPECT_EQ(console, host) << "shrink it: corpus/reduce.py prog.c <test command>";
  }
}

}  // namespace
