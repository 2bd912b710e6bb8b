// The page cache of chip selects 4 and above: pages survive bank switches
// without touching the files, the least recently used slot that no page is
// served from is reused, and the files never receive older data than the
// latest stores.
#include <gtest/gtest.h>

#include "fake_chips.h"
#include "memif.h"
#include "memmgr_internal.h"

namespace {

using memmgr::Manager;

class CacheTest : public MemFixture {
 protected:
  // Window 1 (pages 8-15, segment 0x2000) onto CS4 bank b: chip offset
  // b * 128 KB.
  static void Window1(uint8_t bank) { PortOut(0x55, static_cast<uint8_t>(0x80 | bank)); }
  static void Window2(uint8_t bank) { PortOut(0x56, static_cast<uint8_t>(0x80 | bank)); }
  static uint32_t BankOffset(uint8_t bank, int page = 0) {
    return bank * 0x20000u + page * 0x4000u;
  }
  std::vector<uint32_t> PutOffsets() const {
    std::vector<uint32_t> out;
    for (const ChipCall& c : Fake->Calls)
      if (c.Op == 'P') out.push_back(c.Offset);
    return out;
  }
};

TEST_F(CacheTest, PagesSurviveBankSwitchesWithoutTouchingTheFiles) {
  Window1(8);
  MemifWriteByte(0x0011, 0x2000, 0x5E);  // straight after the fresh load
  Fake->Calls.clear();
  Window1(9);
  EXPECT_EQ(Fake->Count('P'), 0u);
  Window1(8);
  EXPECT_EQ(Fake->Count('G', 4, BankOffset(8)), 0u) << "served from the cache";
  EXPECT_EQ(MemifReadByte(0x0011, 0x2000), 0x5E);
  EXPECT_TRUE(Manager.Pages[8].InCache);
  MemifWriteByte(0x0012, 0x2000, 0x6F);  // now into the slot itself
  Window1(9);
  Window1(8);
  EXPECT_EQ(MemifReadByte(0x0012, 0x2000), 0x6F);
  EXPECT_EQ(Fake->Count('P'), 0u);
  MemShutdown();
  EXPECT_EQ(Fake->Byte(4, BankOffset(8) + 0x11), 0x5E);
  EXPECT_EQ(Fake->Byte(4, BankOffset(8) + 0x12), 0x6F);
  for (const ChipCall& c : Fake->Calls) {
    if (c.Op == 'P' && c.ChipSelect == 4 && c.Offset == BankOffset(8)) {
      EXPECT_EQ(c.Data[0x12], 0x6F) << "no stale write-back";
    }
  }
}

// The write-back before a close: every page and slot reaches its file with
// the latest bytes, and the manager runs on as it was (nothing reloaded,
// the slot still serves its page).
TEST_F(CacheTest, WriteBackKeepsPagesAndSlots) {
  Window1(8);
  MemifWriteByte(0x0011, 0x2000, 0x5E);
  Window1(9);  // bank 8's first page now lives in its slot
  MemifWriteByte(0x0013, 0x2000, 0x7A);
  Fake->Calls.clear();
  MemWriteBack();
  EXPECT_EQ(Fake->Byte(4, BankOffset(8) + 0x11), 0x5E);
  EXPECT_EQ(Fake->Byte(4, BankOffset(9) + 0x13), 0x7A);
  EXPECT_EQ(Fake->Count('G'), 0u);
  for (const ChipCall& c : Fake->Calls) {
    if (c.Op == 'P' && c.ChipSelect == 4 && c.Offset == BankOffset(9)) {
      EXPECT_EQ(c.Data[0x13], 0x7A) << "the slot's older copy is refreshed first";
    }
  }
  MemifWriteByte(0x0014, 0x2000, 0x7B);
  Window1(8);
  EXPECT_EQ(Fake->Count('G', 4, BankOffset(8)), 0u) << "still served from the cache";
  EXPECT_EQ(MemifReadByte(0x0011, 0x2000), 0x5E);
  Window1(9);
  EXPECT_EQ(MemifReadByte(0x0014, 0x2000), 0x7B);
}

TEST_F(CacheTest, LeastRecentlyUsedFreeSlotIsTheVictim) {
  // Sixteen banks of eight pages fill the 128 slots.
  Window1(8);
  Fake->Calls.clear();
  for (uint8_t b = 9; b < 24; ++b) Window1(b);
  EXPECT_EQ(Fake->Count('P'), 0u);
  // Bank 9 comes back from the cache: recently used, and in use by window 2.
  Window2(9);
  Fake->Calls.clear();
  Window1(24);  // needs eight slots: bank 8's, the oldest
  std::vector<uint32_t> expected;
  for (int i = 0; i < 8; ++i) expected.push_back(BankOffset(8, i));
  EXPECT_EQ(PutOffsets(), expected);
  Fake->Calls.clear();
  Window1(25);  // bank 9 is in use: bank 10 goes
  expected.clear();
  for (int i = 0; i < 8; ++i) expected.push_back(BankOffset(10, i));
  EXPECT_EQ(PutOffsets(), expected);
  // However many banks pass, a slot a page is served from stays.
  for (uint8_t b = 26; b < 60; ++b) Window1(b);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(Fake->Count('P', 4, BankOffset(9, i)), 0u);
  EXPECT_EQ(MemifReadByte(0x0000, 0x4000), Fake->Byte(4, BankOffset(9)));
}

TEST_F(CacheTest, RenumberingKeepsTheRecencyOrder) {
  for (uint8_t b = 8; b < 16; ++b) Window1(b);
  memmgr::SetRecencyCounterForTest(memmgr::kRenumberThreshold - 12);
  for (uint8_t b = 16; b < 24; ++b) Window1(b);  // renumbers half-way through
  EXPECT_LT(Manager.RecencyCounter, 1000);
  Window2(12);  // touched after renumbering
  Fake->Calls.clear();
  Window1(24);
  Window1(25);
  Window1(26);
  Window1(27);
  Window1(28);
  std::vector<uint32_t> puts = PutOffsets();
  ASSERT_EQ(puts.size(), 40u);
  EXPECT_EQ(puts[0], BankOffset(8));
  EXPECT_EQ(puts[8], BankOffset(9));
  EXPECT_EQ(puts[32], BankOffset(13)) << "bank 12 is in use";
}

TEST_F(CacheTest, HitsAloneNeverRunTheStampsOutOfRange) {
  // Switching only between banks already in the cache stores nothing, yet
  // every hit draws a stamp; near the top of the range the stamps must be
  // renumbered there too, keeping the recency order.
  for (uint8_t b = 8; b < 16; ++b) Window1(b);
  memmgr::SetRecencyCounterForTest(INT32_MAX - 3);
  Fake->Calls.clear();
  for (int round = 0; round < 4; ++round) {
    Window1(8);
    Window1(9);
  }
  EXPECT_EQ(Fake->Count('G'), 0u) << "only cache hits";
  EXPECT_LT(Manager.RecencyCounter, 1000);
  auto stampOf = [](uint8_t bank, int page) {
    int32_t slot = *memmgr::CacheIndexEntry(4, BankOffset(bank, page));
    return Manager.Slots[slot].Stamp;
  };
  for (int i = 0; i < 8; ++i) {
    EXPECT_LT(stampOf(10, i), stampOf(8, 0)) << "page " << i;
    EXPECT_LT(stampOf(8, i), stampOf(9, 0)) << "page " << i;
  }
}

TEST_F(CacheTest, WithEverySlotInUseAPageIsNotCachedButStillWrittenBack) {
  // Every slot holds a chip page that some page is served from.
  for (int32_t i = 0; i < memmgr::kSlotCount; ++i) {
    uint32_t offset = 0x800000 + static_cast<uint32_t>(i) * 0x4000;
    Manager.Slots[i] =
        memmgr::CacheSlot{memmgr::kSlotHolds, 4, static_cast<int32_t>(offset), 0, 0, 1, i, 1};
    *memmgr::CacheIndexEntry(4, offset) = i;
  }
  Window1(8);
  EXPECT_EQ(*memmgr::CacheIndexEntry(4, BankOffset(8)), -1);
  MemifWriteByte(0x0003, 0x2000, 0x3C);
  Fake->Calls.clear();
  Window1(9);
  EXPECT_EQ(Fake->Count('P', 4, BankOffset(8)), 1u);
  EXPECT_EQ(Fake->Byte(4, BankOffset(8) + 3), 0x3C);
}

TEST_F(CacheTest, ASlotEvictedUnderAMappedPageLosesNothing) {
  Window1(8);  // fresh load: its slots are copies, not in use
  for (uint8_t b = 9; b < 26; ++b) Window2(b);
  EXPECT_EQ(Fake->Count('P', 4, BankOffset(8)), 1u) << "the copy was reused";
  MemifWriteByte(0x0004, 0x2000, 0x4D);
  Fake->Calls.clear();
  Window1(40);
  EXPECT_EQ(Fake->Count('P', 4, BankOffset(8)), 1u);
  EXPECT_EQ(Fake->Byte(4, BankOffset(8) + 4), 0x4D);
}

TEST_F(CacheTest, WithoutTheCachePagesGoToTheFilesEachTime) {
  Restart(0);
  Window1(8);
  MemifWriteByte(0x0005, 0x2000, 0x5B);
  Fake->Calls.clear();
  Window1(9);
  Window1(8);
  EXPECT_EQ(Fake->Count('P', 4, BankOffset(8)), 1u);
  EXPECT_EQ(Fake->Count('G', 4, BankOffset(8)), 1u);
  EXPECT_EQ(MemifReadByte(0x0005, 0x2000), 0x5B);
}

}  // namespace
