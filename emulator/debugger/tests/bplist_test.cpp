// The breakpoint list: rows, the address tests across kinds, the refused
// 17th entry, and the project sections against literal ini text.
#include "bplist.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Appends one text line per notification, so a test can compare the entire sequence, including its
// order and the absence of calls, with one vector comparison.
struct RecordingBreakEvents : BreakPointEvents {
  std::vector<std::string> log;
  void SetSymbolState(uint16_t segment, uint16_t offset, int state) override {
    // The longest text is 21 characters, with a full-width int, so 32 bytes also hold the
    // terminator.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04x:%04x=%d", segment, offset, state);
    log.push_back(buf);
  }
  void RefreshAllWindows() override { log.push_back("refresh"); }
};

// The fixture gives each test a fresh directory, prompt log and event log. BreakTables and
// BreakCounts are globals outside it, so tests that check their contents depend on a new list not
// inheriting entries from an earlier one.
class BreakListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/bplist-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Text(const fs::path& p) {
    // Binary mode keeps the CR LF pairs as stored, which the byte-for-byte comparison with
    // kSavedIni needs.
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path dir_;
  ScriptedPrompts prompts_;
  RecordingBreakEvents events_;
};

TEST_F(BreakListTest, RowsAndTheirColumns) {
  BreakPointList list(prompts_, events_);
  list.AddBreakPoint(0x1000, 0x0010, "main", kBkProgram, true, true);
  list.AddBreakPoint(0x2000, 0x0004, "", kBkProgram, false, false);
  list.AddBreakPointMem(0x2000, 0x0100, "count", kBkMemWrite, true, true);
  // With the last argument false, a memory breakpoint takes its two words as the high and low
  // halves of a physical address: 0012 and 3456 give 00123456, not 0x12 * 16 + 0x3456.
  list.AddBreakPointMem(0x0012, 0x3456, "phys", kBkMemRead, true, false);
  struct Row {
    const char *caption, *kind, *real, *phys;
  };
  // A logical program row has no physical column and a physical memory row has no real one. The
  // other two rows show both, with 2000:0004 giving 0x2000 * 16 + 4 = 00020004.
  const Row rows[] = {
      {"EN", "PROGRAM", "1000:0010", "--------"},
      {"DI", "PROGRAM", "2000:0004", "00020004"},
      {"EN", "M-WRITE", "2000:0100", "00020100"},
      {"EN", "M-READ", "--------", "00123456"},
  };
  ASSERT_EQ(list.Count(), 4);
  for (int i = 0; i < 4; ++i) {
    const TBreakPointList& b = list.Row(i);
    EXPECT_STREQ(BreakPointList::CaptionText(b), rows[i].caption);
    EXPECT_STREQ(BreakPointList::KindText(b.Kind), rows[i].kind);
    EXPECT_EQ(BreakPointList::RealAddrText(b), rows[i].real);
    EXPECT_EQ(BreakPointList::PhyAddrText(b), rows[i].phys);
  }
  // The symbol window follows every change, by the enabled argument.
  EXPECT_EQ(events_.log,
            (std::vector<std::string>{"1000:0010=2", "2000:0004=1", "2000:0100=2", "0012:3456=2"}));
}

TEST_F(BreakListTest, FindAndStateUseNormalisedAddressesAcrossKinds) {
  BreakPointList list(prompts_, events_);
  list.AddBreakPoint(0x1000, 0x0010, "", kBkProgram, true, true);
  list.AddBreakPointMem(0x2000, 0x0100, "", kBkMemRead, false, true);
  list.AddBreakPointMem(0x3000, 0x0002, "", kBkMemWrite, true, true);
  // 1001:0000 and 1000:0010 are both linear 0x10010, so the row is found under the other spelling.
  // The next check shows that the kind must match as well.
  EXPECT_EQ(list.FindItem(0x1001, 0x0000, kBkProgram), 0);
  EXPECT_EQ(list.FindItem(0x1001, 0x0000, kBkMemRead), -1);
  EXPECT_EQ(list.FindItem(0x2010, 0x0000, kBkMemRead), 1);
  // No kind is passed here, so the state comes from whichever kind holds the address: 0FFF:0020 is
  // 0xFFF0 + 0x20 = 0x10010, the armed program row. Results are 1 disarmed, 2 armed and 3 none.
  EXPECT_EQ(list.GetLAddressState(0x0FFF, 0x0020), 2);
  EXPECT_EQ(list.GetLAddressState(0x2000, 0x0100), 1);
  EXPECT_EQ(list.GetLAddressState(0x3000, 0x0002), 2);
  EXPECT_EQ(list.GetLAddressState(0x3000, 0x0004), 3);

  EXPECT_TRUE(list.ToggleBreakPoint(0x1001, 0x0000, kBkProgram));
  EXPECT_EQ(list.GetLAddressState(0x1000, 0x0010), 1);
  // Toggling must reach the global table as well as the row, or the two would disagree about what
  // is armed.
  EXPECT_EQ(BreakTables[kBkProgram][0].Enabled, 0);
  EXPECT_TRUE(list.DeleteBreakPoint(0x2000, 0x0100, kBkMemRead));
  EXPECT_FALSE(list.DeleteBreakPoint(0x2000, 0x0100, kBkMemRead));
  EXPECT_EQ(BreakCounts[kBkMemRead], 0);
  EXPECT_EQ(list.Count(), 2);
  uint16_t s = 0, o = 0;
  // Deleting the memory-read row moved the 3000:0002 row up from index 2 to 1, so index 2 is now
  // past the end.
  EXPECT_TRUE(list.GetItem(1, s, o));
  EXPECT_EQ(s, 0x3000);
  EXPECT_FALSE(list.GetItem(2, s, o));
  // Argument 2 arms every row, which brings back the program breakpoint toggled off above;
  // argument 0 removes them all and empties the tables.
  list.ExecuteAll(2);
  EXPECT_EQ(BreakTables[kBkProgram][0].Enabled, 1);
  list.ExecuteAll(0);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(BreakCounts[kBkProgram] + BreakCounts[kBkMemWrite], 0);
}

TEST_F(BreakListTest, SeventeenthBreakpointIsRefusedWithItsBox) {
  BreakPointList list(prompts_, events_);
  for (int i = 0; i < kMaxBreakEntries; ++i)
    ASSERT_TRUE(list.AddBreakPoint(0x1000, static_cast<uint16_t>(i), "", kBkProgram, true, false));
  // Offset 0x0100 differs from the sixteen already entered (0 to 15), so the refusal comes from
  // the limit and not from a duplicate address.
  EXPECT_FALSE(list.AddBreakPoint(0x1000, 0x0100, "", kBkProgram, true, false));
  EXPECT_EQ(prompts_.texts(), std::vector<std::string>{"Fail Add New Breakpoint (MAX=16)"});
  EXPECT_EQ(list.Count(), kMaxBreakEntries);
  EXPECT_EQ(list.FindItem(0x1000, 0x0100, kBkProgram), -1);
}

// The expected file after saving. LOGICALADR is the segment and offset as eight hexadecimal
// digits, and a logical program breakpoint stores a zero PHYSICALADR. Within each BREAKTYPE the
// sections ascend by PHYSICALADR: 0, 5000, 20004, then 20100, 120000.
constexpr const char* kSavedIni =
    "[Project]\r\n"
    "Name=demo\r\n"
    "[BREAKPOINT0]\r\n"
    "LOGICALADR=10000010\r\n"
    "PHYSICALADR=00000000\r\n"
    "WAKE=YES\r\n"
    "BREAKTYPE=0\r\n"
    "ENABLEVECT=YES\r\n"
    "COMMENT=main\r\n"
    "[BREAKPOINT1]\r\n"
    "LOGICALADR=05000000\r\n"
    "PHYSICALADR=00005000\r\n"
    "WAKE=No\r\n"
    "BREAKTYPE=0\r\n"
    "ENABLEVECT=No\r\n"
    "COMMENT=\r\n"
    "[BREAKPOINT2]\r\n"
    "LOGICALADR=20000004\r\n"
    "PHYSICALADR=00020004\r\n"
    "WAKE=YES\r\n"
    "BREAKTYPE=0\r\n"
    "ENABLEVECT=No\r\n"
    "COMMENT=loop\r\n"
    "[BREAKPOINT3]\r\n"
    "LOGICALADR=20000100\r\n"
    "PHYSICALADR=00020100\r\n"
    "WAKE=YES\r\n"
    "BREAKTYPE=2\r\n"
    "ENABLEVECT=YES\r\n"
    "COMMENT=count\r\n"
    "[BREAKPOINT4]\r\n"
    "LOGICALADR=00120000\r\n"
    "PHYSICALADR=00120000\r\n"
    "WAKE=YES\r\n"
    "BREAKTYPE=2\r\n"
    "ENABLEVECT=No\r\n"
    "COMMENT=phys\r\n";

TEST_F(BreakListTest, SaveWritesKindByKindInTableOrder) {
  const fs::path ini = dir_ / "p.prj";
  {
    std::ofstream f(ini, std::ios::binary);
    f << "[Project]\r\nName=demo\r\n";
    // Leaves old sections 5, 12, 19 and so on up to 47, with gaps between them. None appears in
    // kSavedIni, so saving has to remove them all and cannot stop at the first missing number.
    for (int n = 5; n < 48; n += 7) f << "[BREAKPOINT" << n << "]\r\nWAKE=YES\r\n";
  }
  BreakPointList list(prompts_, events_);
  // The rows are added in a different order from the one expected in the file, so the comparison
  // fails if saving merely follows insertion.
  list.AddBreakPointMem(0x2000, 0x0100, "count", kBkMemWrite, true, true);
  list.AddBreakPoint(0x2000, 0x0004, "loop", kBkProgram, true, false);
  list.AddBreakPoint(0x0500, 0x0000, "", kBkProgram, false, false);
  list.AddBreakPoint(0x1000, 0x0010, "main", kBkProgram, true, true);
  list.AddBreakPointMem(0x0012, 0x0000, "phys", kBkMemWrite, true, false);
  IniFile file(ini.string());
  EXPECT_TRUE(list.SaveBreakpoint(file));
  // The file is read back while the IniFile object still exists, so SaveBreakpoint itself must
  // have written it to disk.
  EXPECT_EQ(Text(ini), kSavedIni);

  // Loading restores the five rows in that order.
  BreakPointList loaded(prompts_, events_);
  loaded.LoadBreakpoint(IniFile(ini.string()));
  ASSERT_EQ(loaded.Count(), 5);
  const char* comments[] = {"main", "", "loop", "count", "phys"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(loaded.Row(i).Comment, comments[i]);
  EXPECT_EQ(loaded.Row(4).Physical, 0x120000u);
  EXPECT_FALSE(loaded.Row(1).Enabled);
  // The first list already entered three program and two memory-write breakpoints in these global
  // tables. The counts stay 3 and 2, not 6 and 4, because loading does not add to what was there.
  EXPECT_EQ(BreakCounts[kBkProgram], 3);
  EXPECT_EQ(BreakCounts[kBkMemWrite], 2);
}

// Two kinds of bad section behave differently: an unknown BREAKTYPE is skipped and reading goes
// on, while an address that is not hexadecimal ends the loading, so the valid section 4 is never
// reached.
TEST_F(BreakListTest, LoadStopsAtTheFirstBadSection) {
  const fs::path ini = dir_ / "p.prj";
  std::ofstream(ini, std::ios::binary)
      << "[BREAKPOINT0]\nLOGICALADR=10000010\nPHYSICALADR=00010010\nWAKE=yes\nBREAKTYPE=0\n"
         "ENABLEVECT=no\n"
         "[BREAKPOINT1]\nLOGICALADR=10000020\nPHYSICALADR=00010020\nBREAKTYPE=7\n"  // refused
         "[BREAKPOINT2]\nLOGICALADR=10000030\nPHYSICALADR=00010030\n"  // defaults: armed, logical
         "[BREAKPOINT3]\nLOGICALADR=1000004G\nPHYSICALADR=00010040\n"  // not hex: loading ends
         "[BREAKPOINT4]\nLOGICALADR=10000050\nPHYSICALADR=00010050\n"
         "[BREAKPOINT5]\nLOGICALADR=123456789\nPHYSICALADR=0\n";
  BreakPointList list(prompts_, events_);
  // This row must vanish, since loading replaces the list's contents; otherwise the count below
  // would be 3.
  list.AddBreakPoint(0x3000, 0, "old", kBkProgram, true, true);
  list.LoadBreakpoint(IniFile(ini.string()));
  ASSERT_EQ(list.Count(), 2);
  EXPECT_TRUE(list.Row(0).Enabled);  // lower-case yes
  EXPECT_FALSE(list.Row(0).Logical);
  // Offset 0x0030 comes from section 2, which shows that the refused section 1 left no empty row
  // behind.
  EXPECT_EQ(list.Row(1).Offset, 0x0030);
  EXPECT_TRUE(list.Row(1).Enabled);
  EXPECT_TRUE(list.Row(1).Logical);
  EXPECT_TRUE(prompts_.texts().empty());

  // A value past 32 bits counts as not hexadecimal.
  std::ofstream(ini, std::ios::binary) << "[BREAKPOINT0]\nLOGICALADR=123456789\nPHYSICALADR=0\n";
  // The nine-digit value now stands in the first section, because the earlier load ended before
  // reaching it. The two rows loaded before are dropped even though nothing replaces them.
  list.LoadBreakpoint(IniFile(ini.string()));
  EXPECT_EQ(list.Count(), 0);
}

TEST_F(BreakListTest, SaveFailureShowsItsBox) {
  BreakPointList list(prompts_, events_);
  list.AddBreakPoint(0x1000, 0x0010, "", kBkProgram, true, true);
  // The parent directory does not exist, so the file cannot be created and saving has to fail.
  IniFile file((dir_ / "missing-dir" / "p.prj").string());
  EXPECT_FALSE(list.SaveBreakpoint(file));
  EXPECT_EQ(prompts_.texts(), std::vector<std::string>{"Fail Store Breakpoint informations"});
}

}  // namespace
