// Generated programs (corpus/gen.py, fixed seeds): random typed expressions
// and statements, and pointers to locals, through the whole road print what
// the host build prints; a refusal fails like a wrong value. A failing seed
// shrinks with corpus/reduce.py; wrun.py -g gen.py runs any range of seeds.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "fend_support.h"
#include "outside_harness.h"

namespace {

using namespace outsidetest;
using namespace fendtest;

struct Seed {
  int seed;
  const char* options;
};

void PrintTo(const Seed& s, std::ostream* os) {
  *os << s.seed << " " << s.options;
}

class FendCorpus : public ::testing::TestWithParam<Seed> {};

TEST_P(FendCorpus, GeneratedProgramMatchesTheHostBuild) {
  if (!RoadBuilt()) GTEST_SKIP() << "the C road is not built";
  if (!HaveTool("python3") || !HaveTool("gcc")) GTEST_SKIP() << "no python3 or gcc";
  const std::string gen = std::string(KIT_TEST_SOURCE_DIR) + "/tests/corpus/gen.py";
  const Seed& r = GetParam();
  TempDir d;
  std::string program, host, out, console;
  ASSERT_EQ(Shell("python3 '" + gen + "' " + std::to_string(r.seed), &program), 0) << program;
  ASSERT_TRUE(HostRun(d, program, host)) << host;
  ASSERT_EQ(Build(d, program, std::string("-w ") + r.options, out), 0) << out;
  ASSERT_EQ(RunImage(d, console), 0) << console;
  EXPECT_EQ(console, host) << "shrink it: corpus/reduce.py prog.c <test command>";
}

INSTANTIATE_TEST_SUITE_P(Seeds, FendCorpus,
                         ::testing::Values(Seed{1, ""}, Seed{2, ""}, Seed{3, ""}, Seed{4, "-g2"},
                                           Seed{5, "-g2"}, Seed{6, "-mp"}, Seed{7, "-mp"}),
                         [](const ::testing::TestParamInfo<Seed>& i) {
                           return "seed" + std::to_string(i.param.seed);
                         });

// Width-independent programs (corpus/wgen.py): every operation in a type
// of its own width, structures by value, early returns, loops and calls
// with many arguments. A batch is the programs of kBatchSeeds seeds with
// kFunctions functions each, one source built once; the batches take the
// three configurations in turn (200 programs; a batch costs about a
// minute of processor time in the sanitizer build). A refusal
// fails like a wrong value. wrun.py runs any range of seeds one by one.
constexpr int kBatchSeeds = 20;
constexpr int kFunctions = 2;
constexpr int kBatches = 10;
// nvc86's options, and the same for wrun.py's -c
constexpr const char* kConfigurations[][2] = {{"-w", ""}, {"-w -g2", "-g2"}, {"-w -mp", "-mp"}};

class WidthCorpus : public ::testing::TestWithParam<int> {};

TEST_P(WidthCorpus, GeneratedProgramsMatchTheHostBuild) {
  if (!RoadBuilt()) GTEST_SKIP() << "the C road is not built";
  if (!HaveTool("python3") || !HaveTool("gcc")) GTEST_SKIP() << "no python3 or gcc";
  const std::string gen = std::string(KIT_TEST_SOURCE_DIR) + "/tests/corpus/wgen.py";
  const int first = GetParam() * kBatchSeeds + 1, last = first + kBatchSeeds - 1;
  const char* const* configuration = kConfigurations[GetParam() % 3];
  TempDir d;
  std::string program, host, out, console;
  ASSERT_EQ(Shell("python3 '" + gen + "' --batch " + std::to_string(first) + " " +
                      std::to_string(last) + " " + std::to_string(kFunctions),
                  &program),
            0)
      << program;
  ASSERT_TRUE(HostRun(d, program, host, "#define HOST 1\n")) << host;
  ASSERT_EQ(Build(d, program, configuration[0], out), 0) << out;
  ASSERT_EQ(RunImage(d, console), 0) << console;
  EXPECT_EQ(console, host) << "one by one: wrun.py BIN " << first << " " << last << " -f "
                           << kFunctions << " -c '" << configuration[1] << "'";
}

INSTANTIATE_TEST_SUITE_P(Batches, WidthCorpus, ::testing::Range(0, kBatches),
                         [](const ::testing::TestParamInfo<int>& i) {
                           return "seeds" + std::to_string(i.param * kBatchSeeds + 1) + "to" +
                                  std::to_string((i.param + 1) * kBatchSeeds);
                         });

// Every operator that has a value (assignment, each compound assignment,
// ++ and -- before and after, the comma, ?:) for every type (char,
// unsigned char, int, unsigned, long, unsigned long, near and far
// pointers, structures of 1 to 12 bytes, function pointers) in every
// context a value is used in (statement, assignment source, argument,
// return, condition, operand, index, member, cast), on every kind of
// lvalue (global, local, element by an int and by an unsigned char, through
// a pointer, member, far data): corpus/gen.py --values PART, one program a
// part, in the three configurations. A refusal fails like a wrong value.
struct ValuePart {
  const char* part;
  const char* options;
};

void PrintTo(const ValuePart& v, std::ostream* os) {
  *os << v.part << " " << v.options;
}

class ValueCorpus : public ::testing::TestWithParam<ValuePart> {};

TEST_P(ValueCorpus, EveryValueInEveryContextMatchesTheHostBuild) {
  if (!RoadBuilt()) GTEST_SKIP() << "the C road is not built";
  if (!HaveTool("python3") || !HaveTool("gcc")) GTEST_SKIP() << "no python3 or gcc";
  const std::string gen = std::string(KIT_TEST_SOURCE_DIR) + "/tests/corpus/gen.py";
  const ValuePart& v = GetParam();
  TempDir d;
  std::string program, host, out, console;
  ASSERT_EQ(Shell("python3 '" + gen + "' --values " + v.part, &program), 0) << program;
  ASSERT_TRUE(HostRun(d, program, host, "#define HOST 1\n")) << host;
  ASSERT_EQ(Build(d, program, std::string("-w ") + v.options, out), 0) << out;
  ASSERT_EQ(RunImage(d, console), 0) << console;
  EXPECT_EQ(console, host) << "the program: gen.py --values " << v.part;
}

std::vector<ValuePart> ValueParts() {
  std::vector<ValuePart> parts;
  for (const char* part : {"char", "uchar", "int", "unsigned", "long", "ulong", "near", "far",
                           "struct1to6", "struct7to12", "function"})
    for (const char* options : {"-ms -O", "-ms -g2", "-mp"}) parts.push_back({part, options});
  return parts;
}

INSTANTIATE_TEST_SUITE_P(
    Parts, ValueCorpus, ::testing::ValuesIn(ValueParts()),
    [](const ::testing::TestParamInfo<ValuePart>& i) {
      std::string o = i.param.options;
      return std::string(i.param.part) + "_" + (o == "-ms -O" ? "O" : o == "-ms -g2" ? "g2" : "mp");
    });

}  // namespace
