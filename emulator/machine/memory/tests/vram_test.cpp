// The VRAM window: stores into the LCD controller's video memory reach the
// plug-in with their offset in the window, contiguous or split over two
// image pages, and the window follows its pages through bank switches.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "fake_chips.h"
#include "memif.h"
#include "memmgr_internal.h"

namespace {

using Writes = std::vector<std::pair<uint32_t, uint32_t>>;

class VramTest : public MemFixture {
 protected:
  static void Store(uint32_t linear, uint8_t v) { PokeCpu(linear, v); }
  static Writes Take() {
    Writes w = std::move(Fake->VramWrites);
    Fake->VramWrites.clear();
    return w;
  }
};

TEST_F(VramTest, ContiguousWindowForwardsItsOffsets) {
  VramAreaCallback(0xF2000, 0x101);
  Writes pushed = Take();
  ASSERT_EQ(pushed.size(), 0x101u) << "the whole window is pushed once";
  for (uint32_t i = 0; i < 0x101; ++i) {
    EXPECT_EQ(pushed[i].first, i);
    EXPECT_EQ(pushed[i].second, Fake->Byte(-1, 0x2000 + i));
  }
  Store(0xF2005, 0x77);
  MemifWriteWord(0x20FF, 0xF000, 0x1122);  // offsets 0xFF and 0x100
  MemifWriteWord(0x2100, 0xF000, 0x3344);  // 0x100, and 0x101 lies outside
  MemifDebugWriteByte(0x2001, 0xF000, 0x55);
  Store(0xF1FFF, 0x01);
  Store(0xF2101, 0x02);
  MemifWriteByte(0x2006, 0xF000, 0x66);
  EXPECT_EQ(Take(),
            (Writes{{5, 0x77}, {0xFF, 0x22}, {0x100, 0x11}, {0x100, 0x44}, {1, 0x55}, {6, 0x66}}));
  // An area that no mapped page shows leaves the window as it is.
  VramAreaCallback(0x3000000, 0x10);
  Store(0xF2007, 0x08);
  EXPECT_EQ(Take(), (Writes{{7, 0x08}}));
}

TEST_F(VramTest, AreaWithOnlyOneEndMappedEndsAtItsPage) {
  // The start lies in page 63; nothing at reset shows physical 0x100000 and
  // beyond, so the window runs to the end of page 63.
  VramAreaCallback(0xFFF00, 0x200);
  Writes pushed = Take();
  ASSERT_EQ(pushed.size(), 0x100u);
  EXPECT_EQ(pushed.back().first, 0xFFu);
  Store(0xFFFFF, 0x41);
  EXPECT_EQ(Take(), (Writes{{0xFF, 0x41}}));
  // Only the end shown: the window starts at the beginning of the end's page.
  PortOut(0x55, 0x88);  // window 1 leaves: nothing shows physical 0x20000-0x3FFFF
  Take();
  VramAreaCallback(0x3FF00, 0x200);  // ends at 0x400FF, in page 16
  pushed = Take();
  ASSERT_EQ(pushed.size(), 0x100u);
  EXPECT_EQ(pushed.front().first, 0u);
  EXPECT_EQ(pushed.front().second, Fake->Byte(0, 0x40000));
  Store(0x400FF, 0x42);
  Store(0x40100, 0x43);
  EXPECT_EQ(Take(), (Writes{{0xFF, 0x42}}));
}

TEST_F(VramTest, SplitWindowContinuesTheOffsetsInItsSecondPart) {
  PortOut(0x55, 0x88);  // page 15 shows CS4 0x11C000
  PortOut(0x57, 0x89);  // page 24 shows CS4 0x120000
  Take();
  VramAreaCallback(0x11FF00, 0x200);
  EXPECT_TRUE(Take().empty()) << "a split window is not pushed";
  Store(0x3FF00, 0x10);
  Store(0x3FFFF, 0x11);
  Store(0x60000, 0x12);
  Store(0x600FF, 0x13);
  Store(0x60100, 0x14);
  Store(0x3FEFF, 0x15);
  Store(0x40000, 0x16);
  EXPECT_EQ(Take(), (Writes{{0, 0x10}, {0xFF, 0x11}, {0x100, 0x12}, {0x1FF, 0x13}}));
}

TEST_F(VramTest, WindowFollowsItsPageThroughTheCache) {
  Fake->VramSet = true;
  Fake->VramStart = 0x120100;
  Fake->VramCount = 0x40;
  PortOut(0x55, 0x89);  // page 8 loads CS4 0x120000 and finds the VRAM in it
  Writes pushed = Take();
  ASSERT_EQ(pushed.size(), 0x40u);
  EXPECT_EQ(pushed[0], (std::pair<uint32_t, uint32_t>{0, Fake->Byte(4, 0x120100)}));
  Store(0x20110, 0x21);
  EXPECT_EQ(Take(), (Writes{{0x10, 0x21}}));
  // Banked away: whatever now lies in that host page is no VRAM.
  PortOut(0x55, 0x8A);
  Store(0x20110, 0x22);
  EXPECT_TRUE(Take().empty());
  // Back from the cache slot: forwarding follows the page there.
  PortOut(0x55, 0x89);
  ASSERT_TRUE(memmgr::Manager.Pages[8].InCache);
  pushed = Take();
  ASSERT_EQ(pushed.size(), 0x40u);
  EXPECT_EQ(pushed[0x10].second, 0x21u);
  Store(0x20111, 0x23);
  Store(0x20141, 0x24);
  EXPECT_EQ(Take(), (Writes{{0x11, 0x23}}));
}

TEST_F(VramTest, WindowWhoseControlByteLiesInAnotherChipSelectSurvivesARemap) {
  // VRAM at the start of the internal area: the controller's control byte
  // one below it lies in CS3, so the chip-select query of the internal
  // area's pages does not report this VRAM.
  Fake->VramSet = true;
  Fake->VramStart = 0xEFFFF;
  Fake->VramCount = 0x201;
  MemReset();
  VramAreaCallback(0xEFFFF, 0x201);  // the plug-in, once the program has set its registers
  Take();
  Store(0xF0005, 0x51);
  EXPECT_EQ(Take(), (Writes{{6, 0x51}}));
  // Every page unmapped and mapped again, the same memory at the same place.
  PortOut(0xE2, 0x02);
  Take();
  Store(0xF0006, 0x52);
  EXPECT_EQ(Take(), (Writes{{7, 0x52}}));
  // The control byte's page banked away by the EMS frame and back.
  PortOut(0x26, 1);
  PortOut(0x6C, 0x0C);  // FRAME13: page 59 while frame select is 2
  PortOut(0x6E, 0x00);
  PortOut(0x6F, 0x80);
  PortOut(0x27, 0x90);  // EMS on, frame at 0xE0000
  Take();
  Store(0xF0007, 0x53);
  EXPECT_TRUE(Take().empty()) << "the window's first byte is not shown";
  PortOut(0x27, 0x00);
  Take();
  Store(0xF0008, 0x54);
  EXPECT_EQ(Take(), (Writes{{9, 0x54}}));
}

TEST_F(VramTest, AliasTakingOverTheDataTakesOverTheWindow) {
  Fake->VramSet = true;
  Fake->VramStart = 0x40200;
  Fake->VramCount = 0x20;
  MemReset();
  Take();
  Store(0x40201, 0x31);
  EXPECT_EQ(Take(), (Writes{{1, 0x31}}));
  PortOut(0x55, 0x82);  // window 1 aliases window 2: the same data, the same window
  Store(0x20202, 0x32);
  EXPECT_EQ(Take(), (Writes{{2, 0x32}}));
  PortOut(0x56, 0x90);  // window 2 leaves: page 8 holds the data now
  Take();
  Store(0x40203, 0x33);
  Store(0x20203, 0x34);
  EXPECT_EQ(Take(), (Writes{{3, 0x34}}));
}

}  // namespace
