// Helpers of the C front end's tests: a C program built through the whole
// road (nvc86 and its passes, the start-up code and the run-time library)
// and run in hexrun, beside the host's build of the same program.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "outside_harness.h"

namespace fendtest {

// Whether nvc86, fend, gen86, tas86, bindr, hexrun and the library are built.
bool RoadBuilt();

// The print helpers every program of the tests starts with (ps, pu, pi,
// pl, nl over conout), the same text for the target and the host.
extern const char* const kPrintHelpers;

// The number of lines of the helpers before a program's first line.
int LinesBeforeProgram();

// Writes prog.c (`prelude`, the helpers, then `text`) and builds prog.hex
// with nvc86 and `options`; nvc86's status, its messages in `out`.
int Build(const outsidetest::TempDir& d, const std::string& text, const std::string& options,
          std::string& out, const std::string& name = "prog", const std::string& prelude = "");
// Runs prog.hex: hexrun's status, the console text in `console`.
int RunImage(const outsidetest::TempDir& d, std::string& console, const std::string& name = "prog");
// Builds the same program with the host's gcc (conout = putchar) and runs
// it; false with gcc's messages in `out`. `prelude` stands before the
// host's own lines (which map long to the host's 32-bit int).
bool HostRun(const outsidetest::TempDir& d, const std::string& text, std::string& out,
             const std::string& prelude = "");

// Preprocesses src.c (`source`) with the kit's cpp and runs fend on it
// with `options` into src.t; fend's status (-1 when cpp failed), the
// messages in `out`.
int RunFend(const outsidetest::TempDir& d, const std::string& source, const std::string& options,
            std::string& out);

// Builds `text` with each option set of `variants` and expects its run to
// print `expected`: a refusal of any pass, a failed run or another output
// fails the test.
void ExpectRuns(const outsidetest::TempDir& d, const std::string& text,
                const std::vector<std::string>& variants, const std::string& expected,
                const std::string& prelude = "");

// A program of the tables the road's test runs: built with each option set
// of `variants` and run, it prints what the host's build of it prints.
struct RoadProgram {
  const char* name;
  std::vector<std::string> variants;
  const char* text;
};
void PrintTo(const RoadProgram& p, std::ostream* os);
std::string RoadProgramName(const ::testing::TestParamInfo<RoadProgram>& info);

// Near code with and without register allocation, and with far code.
inline const std::vector<std::string> kNearCode = {"", "-g2"};
inline const std::vector<std::string> kNearAndFarCode = {"", "-g2", "-mp"};
// What the host's build of every such program sees first: its compiler
// knows no far or near.
inline constexpr const char* kHostFarNear = "#define far\n#define near\n";

// The road's test over the tables (fend_test.cpp and its neighbours
// instantiate it, one table each).
class FendRoad : public ::testing::TestWithParam<RoadProgram> {};

}  // namespace fendtest
