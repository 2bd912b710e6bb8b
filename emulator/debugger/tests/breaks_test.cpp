// The breakpoint tables and the list over a fake memory map: linear
// addresses, except that while the bank is switched the 64 KB at 0x20000
// are the 64 KB at 0x120000. Counts the address translations.
#include "breaks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>

namespace fakemap {
int bank = 0;
int translations = 0;
}  // namespace fakemap

uint32_t MemifPhysicalAddress(uint16_t segment, uint16_t offset) {
  ++fakemap::translations;
  const uint32_t linear = uint32_t{segment} * 16u + offset;
  if (fakemap::bank == 1 && linear >= 0x20000 && linear < 0x30000) return linear + 0x100000;
  return linear;
}

namespace {

class BreakTablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearBreakTables();
    fakemap::bank = 0;
    fakemap::translations = 0;
  }
  TBreakPointList* Program(uint16_t segment, uint16_t offset, bool logical, bool enabled = true) {
    TBreakPointList& b = items_.emplace_back();
    b.Kind = kBkProgram;
    b.Segment = segment;
    b.Offset = offset;
    b.Logical = logical;
    b.Enabled = enabled;
    b.Comment = std::to_string(items_.size());
    if (!logical) b.Physical = MemifPhysicalAddress(segment, offset);
    return AddBreakEntry(&b) ? &b : nullptr;
  }
  std::deque<TBreakPointList> items_;
};

TEST_F(BreakTablesTest, ProgramBreakChecks) {
  EXPECT_EQ(CheckProgramBreak(0x1000, 0x0010), -1);
  EXPECT_EQ(fakemap::translations, 0);  // empty table: no translation

  Program(0x1000, 0x0010, true);          // logical 0x10010
  Program(0x2000, 0x0000, false, false);  // physical 0x20000, disarmed
  fakemap::bank = 1;
  Program(0x2000, 0x0000, false);  // physical 0x120000 (added while switched)
  fakemap::bank = 0;
  Program(0x0500, 0x0000, false);  // physical 0x5000
  // Logical first, then ascending physical.
  EXPECT_EQ(BreakTables[kBkProgram][0].Logical, 1);
  EXPECT_EQ(BreakTables[kBkProgram][1].Physical, 0x5000u);
  EXPECT_EQ(BreakTables[kBkProgram][2].Physical, 0x20000u);
  EXPECT_EQ(BreakTables[kBkProgram][3].Physical, 0x120000u);

  struct Case {
    int bank;
    uint16_t segment, offset;
    int want;
    int translations = 1;
  };
  const Case cases[] = {
      {0, 0x1001, 0x0000, 0},  // same linear address as 1000:0010
      {1, 0x1000, 0x0010, 0},  // logical: any mapping
      {0, 0x0500, 0x0000, 1},
      {0, 0x2000, 0x0000, -1},  // the disarmed entry is passed over
      {1, 0x2000, 0x0000, 3},   // the switched bank reaches 0x120000
      {1, 0x1FFF, 0x0010, 3},
      {0, 0x0400, 0x1000, 1},  // another pair for 0x5000
      {0, 0x0000, 0x0010, -1},
      // A page offset that no armed entry holds: no bank reaches one there.
      {0, 0x1000, 0x0012, -1, 0},
      {1, 0x2000, 0x0001, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.segment) + ":" + std::to_string(c.offset));
    fakemap::bank = c.bank;
    fakemap::translations = 0;
    EXPECT_EQ(CheckProgramBreak(c.segment, c.offset), c.want);
    EXPECT_EQ(fakemap::translations, c.translations);
  }
  // An armed entry at physical 0, where unmapped addresses land, lets every
  // address through to the translation.
  Program(0x0000, 0x0000, false);
  fakemap::translations = 0;
  EXPECT_EQ(CheckProgramBreak(0x1000, 0x0012), -1);
  EXPECT_EQ(fakemap::translations, 1);
}

TEST_F(BreakTablesTest, SeventeenthEntryIsRefused) {
  for (int i = 0; i < kMaxBreakEntries; ++i) ASSERT_NE(Program(0x1000, i, false), nullptr);
  EXPECT_EQ(Program(0x1000, 99, false), nullptr);
  EXPECT_EQ(BreakCounts[kBkProgram], kMaxBreakEntries);
  TBreakPointList bad;
  bad.Kind = 3;
  EXPECT_FALSE(AddBreakEntry(&bad));
}

// After random adds and removes: non-logical entries in ascending physical
// order, logical program entries first in the order they were added, and
// every entry mirrors a live item.
TEST_F(BreakTablesTest, SortInvariantUnderRandomAddsAndRemoves) {
  std::mt19937 rng(99);
  for (int round = 0; round < 300; ++round) {
    std::vector<TBreakPointList*> live;
    for (int i = 0; i < BreakCounts[kBkProgram]; ++i)
      live.push_back(BreakTables[kBkProgram][i].Item);
    if (!live.empty() && (rng() % 3 == 0 || live.size() == kMaxBreakEntries)) {
      RemoveBreakEntry(live[rng() % live.size()]);
    } else {
      Program(static_cast<uint16_t>(rng() % 0x4000), static_cast<uint16_t>(rng()), rng() % 3 == 0);
    }
    const BreakEntry* t = BreakTables[kBkProgram];
    const int n = BreakCounts[kBkProgram];
    int logical = 0;
    while (logical < n && t[logical].Logical) ++logical;
    for (int i = logical; i < n; ++i) ASSERT_FALSE(t[i].Logical);
    for (int i = logical + 1; i < n; ++i) ASSERT_LE(t[i - 1].Physical, t[i].Physical);
    for (int i = 1; i < logical; ++i)
      ASSERT_LT(std::stoi(t[i - 1].Item->Comment), std::stoi(t[i].Item->Comment));
    for (int i = n; i < kMaxBreakEntries; ++i) ASSERT_EQ(t[i].Item, nullptr);
  }
}

}  // namespace
