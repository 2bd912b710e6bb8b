// File intake without a device: file types, the mode rules, sub modes,
// bank placement and the entry an add-in file becomes.
#include "appmgr/core/intake.h"
#include "appmgr/core/inventory.h"
#include "appmgr/tests/managerfixture.h"
#include "common/crc16.h"
#include "common/tests/testutil.h"

#include <gtest/gtest.h>

using namespace appmgr;
using managertest::AddinSpec;
using managertest::MakeAddin;
using Bytes = std::vector<uint8_t>;

namespace {

// Checks the intake rules on files built in memory, with no device or link in play. Listed makes a
// list entry with just install kind, main mode and sub mode set, enough for the mode and sub mode
// tests. The tests take file type, mode check, sub mode and bank placement one by one, then run
// PrepareAddin, which joins sub mode, placement and padding in one entry. The last test feeds raw
// records to an Inventory instead.
AddinEntry Listed(uint8_t installKind, uint8_t mainMode, uint8_t subMode) {
  AddinEntry e;
  e.header.SetInstallKind(installKind);
  e.header.SetMainMode(mainMode);
  e.header.SetSubMode(subMode);
  return e;
}

TEST(Intake, FileTypes) {
  Bytes data(300, 0);
  const char magic[] = "TAVRO ADDIN DATAFILE\x1A";
  // The 22 bytes are 20 characters, the 0x1A and the literal's closing zero. The file size
  // follows, low byte first: 300 is 0x012C, stored as 0x2C, 0x01.
  std::copy(magic, magic + 22, data.begin());
  data[22] = 300 & 0xFF;
  data[23] = 300 >> 8;
  Bytes wrongSize = data;
  // The stored size now reads 0x0101 = 257 while the file still has 300 bytes.
  wrongSize[22] = 1;
  Bytes addin = MakeAddin({});
  Bytes addinCut(addin.begin(), addin.end() - 1);
  struct Case {
    const char* what;
    Bytes file;
    FileType type;
  } cases[] = {
      {"an add-in", addin, FileType::kAddin},
      {"an add-in one byte short", addinCut, FileType::kUnknown},
      {"a data file", data, FileType::kData},
      {"a data file of another size", wrongSize, FileType::kUnknown},
      {"under 256 bytes", Bytes(addin.begin(), addin.begin() + 255), FileType::kUnknown},
  };
  for (const Case& c : cases) EXPECT_EQ(DetectFileType(c.file), c.type) << c.what;
  for (const char* name : {"a.adi", "A.BIN", "x/b.Adt"}) EXPECT_TRUE(HasManagerExtension(name));
  // No dot, a dot only in the directory part, and an extension that runs on past a known one.
  for (const char* name : {"a.hex", "adi", "x.adi/b", "a.adix"})
    EXPECT_FALSE(HasManagerExtension(name)) << name;
}

TEST(Intake, ModeRulesAndSubModes) {
  const std::vector<AddinEntry> working = {Listed(0xFF, 3, 0), Listed(1, 4, 2), Listed(1, 8, 1),
                                           Listed(1, 8, 2)};
  // Main mode 3 is refused for a sub mode nobody holds, as its holder is pre-installed; {8, 1}
  // passes although the list has that very pair.
  struct Case {
    uint8_t main, sub;
    bool ok;
  } cases[] = {
      {0, 0, false},                              // no main mode
      {3, 9, false},                              // a pre-installed add-in holds the main mode
      {4, 2, false},                              // a user add-in holds main and sub mode
      {4, 3, true},  {5, 2, true}, {8, 1, true},  // mode 8 goes beside anything
  };
  for (const Case& c : cases) {
    common::AddinHeader h(MakeAddin({.mainMode = c.main, .subMode = c.sub}));
    EXPECT_EQ(CheckAddin(h, working), c.ok) << int(c.main) << "/" << int(c.sub);
  }
  // Nothing in the list holds main mode 5, so only the damaged magic can cause the refusal.
  common::AddinHeader noMagic(MakeAddin({.mainMode = 5}));
  noMagic.Bytes()[3] = 'X';
  EXPECT_FALSE(CheckAddin(noMagic, working));

  // Both lists count: 1 and 2 are taken in the first and 3 in the second. When 1 to 255 are all
  // held the result is 0, meaning none is free.
  EXPECT_EQ(FreeSubMode(working, {Listed(1, 8, 3)}), 4);
  std::vector<AddinEntry> all;
  for (int s = 1; s <= 255; ++s) all.push_back(Listed(1, 8, static_cast<uint8_t>(s)));
  EXPECT_EQ(FreeSubMode(all, {}), 0);
  all.pop_back();
  EXPECT_EQ(FreeSubMode(all, {Listed(0xFF, 8, 255)}), 255);  // pre-installed ones do not count
}

TEST(Intake, Placement) {
  BankSet used;
  used.set(0);
  // Bank 0 is taken throughout. Two banks may start at 1, but three may not, even though 1 to 3
  // are free; they move up to 2. Nine banks exceed the device's eight.
  struct Case {
    uint32_t k;
    uint8_t bankCount;
    int first;
  } cases[] = {
      {2, 8, 1},   // 100 KB: bank 1
      {3, 8, 2},   // 130 KB: even banks only, bank 2
      {4, 8, 2},   // also even
      {4, 5, -1},  // 2..5 is past the last bank
      {1, 1, -1},  // the only bank is taken
      {9, 8, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(PlaceBanks(c.k, used, c.bankCount), c.first) << c.k;
}

TEST(Intake, PrepareAddinBuildsTheEntry) {
  SystemInfo sys{8, "R739", 0x80000, true};
  BankSet used;
  used.set(0);
  // Three banks need an even start, so with bank 0 taken they get 2, 3 and 4. The file's own sub
  // mode 40 is replaced by 2, the lowest one free beside the listed 1. The body leaves out the 256
  // header bytes and is filled with 0xFF up to whole banks.
  const Bytes file = MakeAddin({.size = 0x20800, .mainMode = 8, .subMode = 40, .icon = true});
  Intake in = PrepareAddin(file, {Listed(1, 8, 1)}, {}, used, sys);
  ASSERT_EQ(in.status, Intake::kReady);
  EXPECT_EQ(in.entry.BankNumbers(), (std::vector<uint8_t>{2, 3, 4}));
  EXPECT_EQ(in.entry.bankAddress, 0x80000u + 2 * kBankSize);
  EXPECT_EQ(in.entry.header.SubMode(), 2);
  EXPECT_EQ(in.entry.header.Bytes()[0], 0xFF);
  EXPECT_EQ(in.entry.header.Bytes()[1], 0xFF);
  EXPECT_EQ(in.entry.header.BodyCrc(), common::Crc16(file.data() + 256, file.size() - 256));
  EXPECT_EQ(in.entry.menuIcon.width, 16);
  EXPECT_TRUE(in.entry.listIcon.Empty());
  ASSERT_EQ(in.entry.body.size(), 3 * kBankSize);
  EXPECT_TRUE(std::equal(file.begin() + 256, file.end(), in.entry.body.begin()));
  EXPECT_EQ(in.entry.body.back(), 0xFF);

  // Refusals: more than four banks, icons outside the file, too few banks.
  Bytes five = MakeAddin({.size = 0x40001, .mainMode = 5});
  Bytes farIcon = MakeAddin({.mainMode = 5});
  // The header object works on its own bytes, so they are copied back into the file after the
  // change.
  common::AddinHeader h(farIcon);
  h.SetListIconOffset(static_cast<int32_t>(farIcon.size() - 2));
  std::copy(h.Bytes().begin(), h.Bytes().end(), farIcon.begin());
  Bytes negative = farIcon;
  negative[76] = 0xFE;  // -2
  // In the last case the only even start left is bank 2, and banks 2 and 3 cannot hold 0x30000
  // bytes.
  struct Case {
    const char* what;
    Bytes file;
    SystemInfo sys;
    Intake::Status status;
  } cases[] = {
      {"five banks", five, sys, Intake::kIllegal},
      {"an icon past the end", farIcon, sys, Intake::kIllegal},
      {"a negative icon offset", negative, sys, Intake::kIllegal},
      {"a device of two banks", MakeAddin({.mainMode = 5}), SystemInfo{2, "R739", 0x80000, true},
       Intake::kTooFewBanks},
      {"a full device", MakeAddin({.size = 0x30000, .mainMode = 5}),
       SystemInfo{4, "R739", 0x80000, true}, Intake::kNoSpace},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PrepareAddin(c.file, {}, {}, used, c.sys).status, c.status) << c.what;
}

TEST(Intake, DataFileRecordsSumTheirHalves) {
  Inventory inv;
  Bytes sys = {8, 'R', '7', '3', '9', 0, 0, 8, 0};
  ASSERT_TRUE(inv.TakePhase1(kRecordSystem, sys));
  Bytes rec(30, 0);
  rec[0] = 7;
  const char name[] = "NOTES";
  std::copy(name, name + 5, rec.begin() + 2);
  rec[18] = 3;                     // count, first half
  rec[20] = 4;                     // second half
  rec[22] = 0x10;                  // size, first half
  rec[26] = 0x20, rec[29] = 0x01;  // second half
  // The same record twenty times shows that the list stops at its maximum and does not merge equal
  // entries. Size halves are four bytes, low byte first: 0x10 and 0x01000020.
  for (int i = 0; i < 20; ++i) inv.TakePhase2(kRecordDatafile, rec);
  ASSERT_EQ(inv.DataFiles().size(), kMaxDataFiles);
  const DataFileEntry& f = inv.DataFiles()[0];
  EXPECT_EQ(f.number, 7);
  EXPECT_EQ(f.name, "NOTES");
  EXPECT_EQ(f.recordCount, 7u);
  EXPECT_EQ(f.size, 0x10 + 0x01000020);
  EXPECT_FALSE(inv.TakePhase2(kRecordDatafile, Bytes(29, 0)));
}

}  // namespace
