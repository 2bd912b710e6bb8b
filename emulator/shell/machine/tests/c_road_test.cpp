// The source-level debugger on C programs built by the kit's own tools
// (nvc86 -g2: cpp, fend, gen86, tas86, bindr with its map and nest-level
// file), run by the run commands on the real machine: at chosen lines every
// watch against the value the program holds there (worked out from the C
// below), and source steps against the lines C executes, in order. Block
// locals of for, while, do and bare blocks, neighbouring blocks, a switch
// whose last case makes no code, recursion three calls deep, a global array
// element, a structure member and a static local; the source window's marks
// and view on a line whose code lies in several stretches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/addinhex.h"
#include "io/io.h"
#include "machine/ram_machine.h"
#include "source_machine_fixture.h"
#include "source_view.h"

namespace fs = std::filesystem;

namespace {

// Line numbers matter: the rows below name them.
const char* kProgram =
    "struct point { int x; int y; };\n"  // 1
    "int table[5];\n"                    // 2
    "struct point pt;\n"                 // 3
    "int depth_seen;\n"                  // 4
    "\n"                                 // 5
    "int fill(int n) {\n"                // 6
    "  int i;\n"                         // 7
    "  int s = 0;\n"                     // 8
    "  for (i = 0; i < n; i++) {\n"      // 9
    "    int q = i * 2;\n"               // 10
    "    table[i] = q;\n"                // 11
    "    s = s + q;\n"                   // 12
    "  }\n"                              // 13
    "  {\n"                              // 14
    "    int r = s + 1;\n"               // 15
    "    pt.x = r;\n"                    // 16
    "  }\n"                              // 17
    "  return s;\n"                      // 18
    "}\n"                                // 19
    "\n"                                 // 20
    "int walk(int k) {\n"                // 21
    "  int w = 0;\n"                     // 22
    "  while (k > 0) {\n"                // 23
    "    int d = k;\n"                   // 24
    "    w = w + d;\n"                   // 25
    "    k = k - 1;\n"                   // 26
    "  }\n"                              // 27
    "  {\n"                              // 28
    "    int e = w * 3;\n"               // 29
    "    pt.y = e;\n"                    // 30
    "  }\n"                              // 31
    "  do {\n"                           // 32
    "    int f = w;\n"                   // 33
    "    w = f - 4;\n"                   // 34
    "  } while (w > 0);\n"               // 35
    "  return w;\n"                      // 36
    "}\n"                                // 37
    "\n"                                 // 38
    "int pick(int k) {\n"                // 39
    "  int v = 0;\n"                     // 40
    "  switch (k) {\n"                   // 41
    "  case 1:\n"                        // 42
    "    v = 10;\n"                      // 43
    "    break;\n"                       // 44
    "  case 2:\n"                        // 45
    "    v = 20;\n"                      // 46
    "    break;\n"                       // 47
    "  default:\n"                       // 48
    "    break;\n"                       // 49
    "  }\n"                              // 50
    "  return v;\n"                      // 51
    "}\n"                                // 52
    "\n"                                 // 53
    "int nest(int a) {\n"                // 54
    "  int out = 0;\n"                   // 55
    "  {\n"                              // 56
    "    int b = a + 1;\n"               // 57
    "    {\n"                            // 58
    "      int c = b + 1;\n"             // 59
    "      out = c;\n"                   // 60
    "    }\n"                            // 61
    "    {\n"                            // 62
    "      int m = b + 2;\n"             // 63
    "      out = out + m;\n"             // 64
    "    }\n"                            // 65
    "  }\n"                              // 66
    "  return out;\n"                    // 67
    "}\n"                                // 68
    "\n"                                 // 69
    "int count(void) {\n"                // 70
    "  static int calls;\n"              // 71
    "  calls = calls + 1;\n"             // 72
    "  return calls;\n"                  // 73
    "}\n"                                // 74
    "\n"                                 // 75
    "int down(int n) {\n"                // 76
    "  int here = n * 10;\n"             // 77
    "  if (n > 1) {\n"                   // 78
    "    depth_seen = down(n - 1);\n"    // 79
    "  }\n"                              // 80
    "  return here;\n"                   // 81
    "}\n"                                // 82
    "\n"                                 // 83
    "int main(void) {\n"                 // 84
    "  int t;\n"                         // 85
    "  t = fill(3);\n"                   // 86
    "  t = t + walk(3);\n"               // 87
    "  t = t + pick(2);\n"               // 88
    "  t = t + nest(4);\n"               // 89
    "  count();\n"                       // 90
    "  count();\n"                       // 91
    "  t = t + down(3);\n"               // 92
    "  return t;\n"                      // 93
    "}\n";                               // 94

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

constexpr const char* kOut = "????";

class CRoad : public SourceMachineTest {
 protected:
  static void SetUpTestSuite() {
    const fs::path bin = KIT_BIN_DIR;
    for (const char* tool : {"nvc86", "cpp", "fend", "gen86", "tas86", "bindr"})
      if (!fs::exists(bin / tool)) return;
    std::string tmpl = (fs::temp_directory_path() / "croad-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return;
    dir_ = new fs::path(tmpl);
    std::ofstream(*dir_ / "road.c") << kProgram;
    const std::string command =
        "cd '" + dir_->string() + "' && PATH='" + bin.string() +
        "':\"$PATH\" nvc86 -noconf -g2 -m -o road.hex road.c >build.log 2>&1";
    built_ = std::system(command.c_str()) == 0;
    if (!built_) log_ = Slurp(*dir_ / "build.log");
  }
  static void TearDownTestSuite() {
    if (!dir_) return;
    std::error_code ec;
    fs::remove_all(*dir_, ec);
    delete dir_;
    dir_ = nullptr;
  }

  void SetUp() override {
    if (!dir_) GTEST_SKIP() << "toolchain not built";
    ASSERT_TRUE(built_) << log_;
    StartRamMachine(IOPortImage);
    AbortRequested = IsRunning = 0;
    common::HexImage image;
    common::HexImageError err;
    ASSERT_TRUE(common::ReadHexImage(Slurp(*dir_ / "road.hex"), image, err)) << err.message;
    for (const common::HexImageRecord& r : image.records) {
      if (r.record.type != common::kHexData || r.record.data.empty()) continue;
      const uint32_t linear = r.base + r.record.address;
      LoadProgram(static_cast<uint16_t>(linear >> 4), static_cast<uint16_t>(linear & 15),
                  r.record.data.data(), r.record.data.size());
    }
    events_.dir = dir_->string() + "/";
    ASSERT_TRUE(tables_.LoadSymbol((*dir_ / "road.MAP").string()));
    ASSERT_TRUE(tables_.LoadSources());
    ASSERT_FALSE(tables_.NestLevels.empty());
    // The start-up code's entry, as corvium_headless starts it.
    CpuRegisters[kRCS] = static_cast<uint16_t>(image.start >> 4);
    CpuRegisters[kRIP] = 0x0100;
    StartDebugging();
  }

  // Runs to the first address of a line (from 1).
  bool RunTo(int line) {
    uint16_t segment = 0, offset = 0;
    if (!tables_.GetAddress("ROAD.C", line - 1, offset, segment)) return false;
    control_.RunToHere(segment, offset);
    return CpuRegisters[kRCS] == segment && CpuRegisters[kRIP] == offset;
  }
  // The addresses of every stretch of a line's code, in address order.
  std::vector<uint32_t> Stretches(int line) {
    std::vector<uint32_t> at;
    for (const TLineEntry& e : tables_.LinesByNumber)
      if (e.Line == line) at.push_back(e.Linear());
    std::sort(at.begin(), at.end());
    return at;
  }

  static fs::path* dir_;
  static bool built_;
  static std::string log_;
};
fs::path* CRoad::dir_ = nullptr;
bool CRoad::built_ = false;
std::string CRoad::log_;

std::string W(int v) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%.4x", v & 0xFFFF);
  return text;
}

// Each row: run on to the line's first address (the next time the program
// gets there), then every watch. Values follow from road.c.
TEST_F(CRoad, WatchesHoldWhatTheProgramHolds) {
  const std::vector<std::string> watched = {
      "q{fill}", "r{fill}",    "s{fill}",  "i{fill}", "d{walk}", "e{walk}",   "f{walk}",
      "w{walk}", "v{pick}",    "b{nest}",  "c{nest}", "m{nest}", "out{nest}", "calls{count}",
      "n{down}", "here{down}", "table[4]", "pt.x",    "pt.y",    "depth_seen"};
  for (const std::string& w : watched) watches_.Append(w, kDtWord, "");
  struct Stop {
    int line;
    std::vector<std::pair<std::string, std::string>> want;  // the watches that matter here
  };
  const Stop stops[] = {
      // for: the body's local in its block, in every pass; the later block's not.
      {11, {{"q{fill}", W(0)}, {"r{fill}", kOut}, {"s{fill}", W(0)}, {"i{fill}", W(0)}}},
      {11, {{"q{fill}", W(2)}, {"r{fill}", kOut}, {"s{fill}", W(0)}, {"i{fill}", W(1)}}},
      {11, {{"q{fill}", W(4)}, {"s{fill}", W(2)}, {"table[4]", W(0)}}},
      // the block after the loop: the loop body's local has ended
      {16, {{"q{fill}", kOut}, {"r{fill}", W(7)}, {"s{fill}", W(6)}, {"table[4]", W(4)}}},
      {18, {{"q{fill}", kOut}, {"r{fill}", kOut}, {"s{fill}", W(6)}, {"pt.x", W(7)}}},
      // while, then a block right after it, then a do loop right after that
      {25, {{"d{walk}", W(3)}, {"w{walk}", W(0)}, {"e{walk}", kOut}, {"f{walk}", kOut}}},
      {25, {{"d{walk}", W(2)}, {"w{walk}", W(3)}, {"e{walk}", kOut}}},
      {30, {{"d{walk}", kOut}, {"e{walk}", W(18)}, {"w{walk}", W(6)}, {"f{walk}", kOut}}},
      {34, {{"f{walk}", W(6)}, {"e{walk}", kOut}, {"d{walk}", kOut}, {"pt.y", W(18)}}},
      {34, {{"f{walk}", W(2)}, {"w{walk}", W(2)}}},
      {36, {{"f{walk}", kOut}, {"e{walk}", kOut}, {"w{walk}", W(-2)}}},
      {51, {{"v{pick}", W(20)}, {"s{fill}", kOut}}},
      // nested blocks side by side
      {60, {{"b{nest}", W(5)}, {"c{nest}", W(6)}, {"m{nest}", kOut}, {"out{nest}", W(0)}}},
      {64, {{"b{nest}", W(5)}, {"c{nest}", kOut}, {"m{nest}", W(7)}, {"out{nest}", W(6)}}},
      {67, {{"b{nest}", kOut}, {"c{nest}", kOut}, {"m{nest}", kOut}, {"out{nest}", W(13)}}},
      // a static local, in its function only
      {73, {{"calls{count}", W(1)}}},
      {73, {{"calls{count}", W(2)}}},
      // three calls deep, then back out
      {81, {{"n{down}", W(1)}, {"here{down}", W(10)}, {"depth_seen", W(0)}}},
      {81, {{"n{down}", W(2)}, {"here{down}", W(20)}, {"depth_seen", W(10)}}},
      {81, {{"n{down}", W(3)}, {"here{down}", W(30)}, {"depth_seen", W(20)}}},
      {93, {{"calls{count}", kOut}, {"here{down}", kOut}, {"table[4]", W(4)}, {"pt.y", W(18)}}},
  };
  for (size_t i = 0; i < std::size(stops); ++i) {
    const Stop& s = stops[i];
    ASSERT_TRUE(RunTo(s.line)) << "stop " << i << " line " << s.line << " at line " << Line();
    const std::vector<std::string> values = Values();
    for (const auto& [watch, want] : s.want) {
      const size_t k =
          static_cast<size_t>(std::find(watched.begin(), watched.end(), watch) - watched.begin());
      ASSERT_LT(k, values.size()) << watch;
      EXPECT_EQ(values[k], want) << "stop " << i << " line " << s.line << " watch " << watch;
    }
  }
}

// Source steps from a line: the lines C executes, in order, each once per
// time it runs (a for loop's header once per pass, a loop's jump back and a
// statement without code never).
TEST_F(CRoad, SourceStepsVisitTheLinesCExecutes) {
  const std::vector<int> walks[] = {
      {8, 9, 10, 11, 12, 9, 10, 11, 12, 9, 10, 11, 12, 9, 15, 16, 18},
      {22, 23, 24, 25, 26, 23, 24, 25, 26, 23, 24, 25, 26, 23, 29, 30, 33, 34, 35, 33, 34, 35, 36},
      {40, 41, 46, 47, 51},
      {55, 57, 59, 60, 63, 64, 67},
  };
  for (const std::vector<int>& lines : walks) {
    ASSERT_TRUE(RunTo(lines[0])) << lines[0];
    std::vector<int> seen{Line()};
    while (seen.size() < lines.size()) {
      control_.Step();
      seen.push_back(Line());
    }
    EXPECT_EQ(seen, lines) << "from line " << lines[0];
  }
}

// The map gives lines of code only: no line of a data declaration, and no
// line of a statement that makes no code.
TEST_F(CRoad, LineRecordsStandOnlyWhereTheirCodeStarts) {
  for (int line : {2, 3, 4, 49}) EXPECT_TRUE(Stretches(line).empty()) << line;
  for (const TLineEntry& e : tables_.LinesByAddress) {
    EXPECT_TRUE(tables_.IsInCodeArea(e.Segment, e.Offset)) << e.Line;
    // One line per address.
    int32_t count = 0;
    std::string source;
    tables_.GetLineNumber(e.Segment, e.Offset, count, source);
    EXPECT_EQ(count, 1) << e.Line;
  }
}

// The for header's code lies in stretches before and after the body; with
// CS:IP in the later one the line is marked, and the view follows it.
TEST_F(CRoad, SourceWindowMarksAndShowsALineOfSeveralStretches) {
  const std::vector<uint32_t> header = Stretches(9);
  ASSERT_GE(header.size(), 2u);
  const uint32_t increment = header.back();
  ASSERT_TRUE(RunTo(12));
  control_.RunToHere(static_cast<uint16_t>(increment >> 4), static_cast<uint16_t>(increment & 15));
  ASSERT_EQ(LinearAddress(CpuRegisters[kRCS], CpuRegisters[kRIP]), increment);
  EXPECT_EQ(Line(), 9);

  TableSourceLines lines(&tables_, nullptr);
  SourceView view(lines);
  ASSERT_TRUE(view.CreateNewPage(tables_.SourceFiles[0], &tables_.SourceTexts[0]));
  view.SelectPage(0);
  view.SetPageLines(5);
  const uint16_t cs = CpuRegisters[kRCS], ip = CpuRegisters[kRIP];
  // Lines 1-5 on screen: the view moves to the header's line.
  ASSERT_EQ(view.Current()->TopLine, 0);
  EXPECT_TRUE(view.PC_OptimizeView(cs, ip));
  const int32_t top = view.Current()->TopLine;
  EXPECT_LE(top, 8);
  EXPECT_GT(top + 5, 8);
  std::vector<int> marks;
  for (int row = 0; row < 5; ++row) marks.push_back(view.CurrentMarkOf(row, cs, ip));
  std::vector<int> want(5, kSmNone);
  want[8 - top] = kSmCurrent;
  EXPECT_EQ(marks, want);
  EXPECT_FALSE(view.PC_OptimizeView(cs, ip));  // shown: no move

  // One instruction into the increment: the next line shows that the
  // header's code holds CS:IP.
  view_.sourceActive = false;  // one instruction
  control_.Trace();
  ASSERT_NE(LinearAddress(CpuRegisters[kRCS], CpuRegisters[kRIP]), increment);
  const uint16_t cs2 = CpuRegisters[kRCS], ip2 = CpuRegisters[kRIP];
  view.PC_OptimizeView(cs2, ip2);
  const int32_t top2 = view.Current()->TopLine;
  marks.clear();
  for (int row = 0; row < 5; ++row) marks.push_back(view.CurrentMarkOf(row, cs2, ip2));
  want.assign(5, kSmNone);
  ASSERT_GT(top2 + 5, 9);
  want[9 - top2] = kSmInsidePrevious;
  EXPECT_EQ(marks, want);
}

}  // namespace
