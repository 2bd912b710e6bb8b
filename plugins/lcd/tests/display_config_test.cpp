/*
 * Tests how the display configuration is read and how it maps VRAM lines and byte columns to panel
 * positions. Parse feeds text line by line to ParseLine, for rules of single lines; WriteTemp and
 * ReadFile cover whole files, where a missing setting makes the result false. The flags field
 * shows which settings were accepted, so many tests compare it alone. The mapping tests check
 * worked positions first and then random driver lines for a one-to-one result.
 */
#include "display_config.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>

namespace {

using lcd::DisplayConfig;

// With a valid DRIVERS line these make a complete file, so a test can vary the rest and still
// expect ReadFile to succeed.
const char* const kOtherSix =
    "DRV_CS=3\nCCLKDIR=DOWN\nCLKDIR=LEFT\nBUS=REVERSE\nPALETTE_W=0,0,0\nPALETTE_B=190,190,190\n";

// One directory per run, removed at exit.
struct ScratchDir {
  // The process id keeps test runs that go on at the same time out of each other's files.
  std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("lcdcfg_" + std::to_string(::getpid()));
  ScratchDir() { std::filesystem::create_directories(path); }
  ~ScratchDir() {
    // The overload with an error code does not throw on a failed removal, which in a destructor
    // would end the program.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

// The directory is made at the first call and lasts until exit, so returned paths stay valid
// across tests. Using a name again overwrites the earlier file.
std::string WriteTemp(const std::string& name, const std::string& text) {
  static ScratchDir dir;
  const auto path = dir.path / name;
  std::ofstream(path, std::ios::binary) << text;
  return path.string();
}

// Does not cut or skip long lines itself, so any limit on length seen through it is ParseLine's
// own. Text that ends in a newline yields one more, empty line, which must be harmless.
DisplayConfig Parse(const std::string& text) {
  DisplayConfig c;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    c.ParseLine(std::string_view(text).substr(start, end - start));
    start = end + 1;
  }
  return c;
}

TEST(DisplayConfig, CompleteFileWithCommentsAndBlanks) {
  const std::string path = WriteTemp("ok.cfg",
                                     "; display of the test unit\r\n"
                                     "   DRIVERS = C5[0,127] , S5[0,159]   ; two drivers\r\n"
                                     "\r\n"
                                     "drv_cs=3\r\ncclkdir=down\r\nCLKDIR=LEFT\r\nbus=reverse\r\n"
                                     "PALETTE_W=10,20,30\r\nPALETTE_B = 200 , 201 , 202\r\n");
  DisplayConfig c;
  ASSERT_TRUE(c.ReadFile(path));
  EXPECT_EQ(c.totalRows, 128);
  EXPECT_EQ(c.totalWidth, 160);
  EXPECT_EQ(c.drvCs, 3);
  EXPECT_TRUE(c.commonFirst);
  EXPECT_FALSE(c.busNormal);
  EXPECT_EQ(c.paletteW.g, 20);
  EXPECT_EQ(c.paletteB.b, 202);
  int row = -1;
  ASSERT_TRUE(c.MapLine(127, &row));
  EXPECT_EQ(row, 127);
  // 128 rows are numbered 0 to 127, so this is the first line past the end.
  EXPECT_FALSE(c.MapLine(128, &row));
}

TEST(DisplayConfig, FileResults) {
  DisplayConfig missing;
  EXPECT_FALSE(missing.ReadFile("/nonexistent/dir/x.cfg"));
  // The probe file serves only to get the path of a directory that exists; reading a directory
  // must fail like reading a missing file.
  EXPECT_FALSE(
      missing.ReadFile(std::filesystem::path(WriteTemp("probe.cfg", "")).parent_path().string()));
  // PALETTE_B missing
  DisplayConfig c;
  EXPECT_FALSE(
      c.ReadFile(WriteTemp("nob.cfg",
                           "DRIVERS=C5[0,127],S5[0,159]\nDRV_CS=3\nCCLKDIR=DOWN\nCLKDIR=LEFT\n"
                           "BUS=REVERSE\nPALETTE_W=0,0,0\n")));
  // Seven of the eight bits are set; the clear top one belongs to the missing PALETTE_B.
  EXPECT_EQ(c.flags, 0x7F);
}

TEST(DisplayConfig, LineRules) {
  struct Case {
    const char* text;
    uint8_t flags;
  };
  // Bit 0x01 stands for the common drivers, 0x02 for the segment drivers and 0x04 for DRV_CS. In
  // the width cases, S5[0,100] has 101 outputs, not a multiple of 8, while S5[0,103] has 104, or
  // 13 bytes; C6[0,120] needs 121 outputs where C6 has 120.
  const Case cases[] = {
      // DRV_CS before DRIVERS is ignored
      {"DRV_CS=3\nDRIVERS=C5[0,127],S5[0,159]\n", 0x03},
      {"DRIVERS=C5[0,127],S5[0,159]\nDRV_CS=3\n", 0x07},
      {"DRIVERS=C5[0,127],S5[0,159]\nDRV_CS=8\n", 0x03},
      {"DRIVERS=C5[0,127],S5[0,159]\nDRV_CS=0\n", 0x03},
      // the inner segment driver must end on a whole byte
      {"DRIVERS=S5[0,100],S5[0,159],C5[0,63]\n", 0x00},
      {"DRIVERS=S5[0,103],S5[0,159],C5[0,63]\n", 0x03},
      // inner drivers start or end at an end output
      {"DRIVERS=S5[8,15],S5[0,159],C5[0,63]\n", 0x00},
      {"DRIVERS=C5[0,0],C5[0,63],S5[0,159]\n", 0x00},
      // the last driver may not be wider than its outputs
      {"DRIVERS=C6[0,120],S5[0,159]\n", 0x00},
      {"DRIVERS=C6[0,119],S5[0,159]\n", 0x03},
      // one kind only: bits kept, nothing validated
      {"DRIVERS=S5[0,159]\n", 0x02},
      // syntax errors end the line, keeping what was read
      {"DRIVERS=C5[0,127],S7[0,159]\n", 0x01},
      {"DRIVERS=C5[0,127,S5[0,159]\n", 0x00},
      {"DRIVERS=C5[0,99999],S5[0,159]\n", 0x00},
      // the keyword must be followed by '='
      {"BUS:NORMAL\nCLKDIR RIGHT\n", 0x00},
      {"BUS=SIDEWAYS\nCCLKDIR=UP\n", 0x10},
      {"PALETTE_X=1,2,3\nPALETTE_W=1,2\n", 0x40},
      {";DRIVERS=C5[0,127],S5[0,159]\n", 0x00},
  };
  // Each case starts from a fresh configuration, so no flag carries over from the one before.
  for (const Case& k : cases) EXPECT_EQ(Parse(k.text).flags, k.flags) << k.text;
}

TEST(DisplayConfig, LongLinesAreDroppedWhole) {
  // A comment longer than the line limit hides nothing that follows it on
  // the same line, and does not spill into a line of its own.
  std::string text =
      "; " + std::string(600, 'x') + " BUS=NORMAL\n" + "DRIVERS=C5[0,127],S5[0,159]\n" + kOtherSix;
  DisplayConfig c;
  EXPECT_TRUE(c.ReadFile(WriteTemp("long.cfg", text)));
  EXPECT_FALSE(c.busNormal);
  // The setting stands before 300 spaces, so flags of 0 show that an overlong line is dropped, not
  // cut to the limit and then read.
  std::string longSetting = "BUS=NORMAL" + std::string(300, ' ') + "\n";
  EXPECT_EQ(Parse(longSetting).flags, 0);
}

TEST(DisplayConfig, Mapping) {
  {
    // 160 outputs make 20 byte columns. The descending range puts byte 0 in the last column, 19,
    // with its bits in normal order; byte 20 is past the end.
    DisplayConfig c = Parse("DRIVERS=S5[159,0],C5[0,99]\n");
    int col = -1;
    // Starts as the opposite of the expected value, so a call that never wrote it would fail the
    // check.
    bool rev = true;
    ASSERT_TRUE(c.MapByteColumn(0, &col, &rev));
    EXPECT_EQ(col, 19);
    EXPECT_FALSE(rev);
    ASSERT_TRUE(c.MapByteColumn(19, &col, &rev));
    EXPECT_EQ(col, 0);
    EXPECT_FALSE(c.MapByteColumn(20, &col, &rev));
    EXPECT_FALSE(c.commonFirst);
  }
  {
    DisplayConfig c = Parse("DRIVERS=C5[0,63],C5[0,63],S5[0,159]\nCCLKDIR=UP\n");
    int row = -1;
    ASSERT_TRUE(c.MapLine(0, &row));
    EXPECT_EQ(row, 64);
    ASSERT_TRUE(c.MapLine(64, &row));
    EXPECT_EQ(row, 0);
    int col = -1;
    bool rev = false;
    ASSERT_TRUE(c.MapByteColumn(0, &col, &rev));
    EXPECT_EQ(col, 0);
    EXPECT_TRUE(rev);
  }
  {
    // CLKDIR=RIGHT walks the segment drivers from the last one.
    DisplayConfig c = Parse("DRIVERS=S5[0,79],S5[0,159],C5[0,63]\nCLKDIR=RIGHT\n");
    int col = -1;
    bool rev = false;
    ASSERT_TRUE(c.MapByteColumn(0, &col, &rev));
    EXPECT_EQ(col, 10);
    ASSERT_TRUE(c.MapByteColumn(20, &col, &rev));
    EXPECT_EQ(col, 0);
  }
}

// Any valid driver line maps lines and byte columns one to one onto the
// display area.
TEST(DisplayConfig, MapsAreBijections) {
  // The fixed seed gives the same sequence of random numbers in each run, so a failure can be
  // repeated.
  std::mt19937 rng(5);
  for (int trial = 0; trial < 300; ++trial) {
    std::string line = "DRIVERS=";
    const int nc = 1 + rng() % 3, ns = 1 + rng() % 3;
    for (int i = 0; i < nc; ++i) {
      const int outputs = rng() % 2 ? 160 : 120;
      // Gives 2 up to the full number of outputs. One output is left out because LineRules expects
      // C5[0,0] to be refused.
      const int w = 2 + rng() % (outputs - 1);
      const bool asc = rng() % 2;
      const int a = 0, b = w - 1;
      line += std::string("C") + (outputs == 160 ? "5" : "6") + "[" + std::to_string(asc ? a : b) +
              "," + std::to_string(asc ? b : a) + "],";
    }
    for (int i = 0; i < ns; ++i) {
      const int outputs = rng() % 2 ? 160 : 120;
      // Whole bytes only: with 120 outputs the widths are 8 to 120 in steps of 8. All ranges here
      // touch output 0, as inner drivers must touch an end.
      const int w = 8 * (1 + rng() % (outputs / 8));
      const bool asc = rng() % 2;
      line += std::string("S") + (outputs == 160 ? "5" : "6") + "[" +
              std::to_string(asc ? 0 : w - 1) + "," + std::to_string(asc ? w - 1 : 0) + "],";
    }
    DisplayConfig c = Parse(line + "\nCCLKDIR=" + (rng() % 2 ? "UP" : "DOWN") +
                            "\nCLKDIR=" + (rng() % 2 ? "LEFT" : "RIGHT") + "\n");
    ASSERT_EQ(c.flags & 0x03, 0x03) << line;
    std::set<int> rows;
    for (int l = 0; l < c.totalRows; ++l) {
      int r = -1;
      ASSERT_TRUE(c.MapLine(l, &r)) << line;
      ASSERT_GE(r, 0);
      ASSERT_LT(r, c.totalRows);
      rows.insert(r);
    }
    // All rows lie within 0 to totalRows - 1, so a set of totalRows different ones means that none
    // is hit twice and none is missed.
    EXPECT_EQ(static_cast<int>(rows.size()), c.totalRows) << line;
    std::set<int> cols;
    // One VRAM byte drives eight segment outputs, so byte columns are counted here, not pixels.
    for (int k = 0; k < c.totalWidth / 8; ++k) {
      int col = -1;
      bool rev = false;
      ASSERT_TRUE(c.MapByteColumn(k, &col, &rev)) << line;
      ASSERT_LT(col, c.totalWidth / 8);
      cols.insert(col);
    }
    EXPECT_EQ(static_cast<int>(cols.size()), c.totalWidth / 8) << line;
  }
}

TEST(DisplayConfig, RejectedDriversLineLeavesNoEntries) {
  // C5[5,9] touches neither end of its driver, so the first line is refused. One common driver and
  // 64 rows afterwards show that nothing of it was added to the second line's entries.
  DisplayConfig c = Parse("DRIVERS=C5[5,9],C5[0,63],S5[0,159]\nDRIVERS=C5[0,63],S5[0,159]\n");
  EXPECT_EQ(c.flags, 0x03);
  EXPECT_EQ(c.commonCount, 1);
  EXPECT_EQ(c.totalRows, 64);
}

}  // namespace
