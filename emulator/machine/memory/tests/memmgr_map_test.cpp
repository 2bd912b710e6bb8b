// Page mapping: chip-select rows, bank windows, aliasing, routed and
// plug-in pages, write protection, unassigned space and the write-backs that
// mapping changes cause.
#include <gtest/gtest.h>

#include <set>

#include "fake_chips.h"
#include "memif.h"
#include "memmgr_internal.h"

namespace {

class MapTest : public MemFixture {};

struct ResolveCase {
  uint8_t row;     // port 0x2F bits 6-7
  uint16_t flash;  // FlashWindowRegister
  uint32_t physical;
  int32_t cs;
  uint32_t offset;
};

TEST_F(MapTest, ResolvesPhysicalAddressesToChipSelects) {
  const ResolveCase cases[] = {
      // Row 0: 512, 256, 128, 64 KB, INSIDE at the top.
      {0, 0, 0x00000, 0, 0x00000},
      {0, 0, 0x7FFFF, 0, 0x7FFFF},
      {0, 0, 0x80000, 1, 0x00000},
      {0, 0, 0xBFFFF, 1, 0x3FFFF},
      {0, 0, 0xC0000, 2, 0x00000},
      {0, 0, 0xDFFFF, 2, 0x1FFFF},
      {0, 0, 0xE0000, 3, 0x00000},
      {0, 0, 0xEFFFF, 3, 0x0FFFF},
      {0, 0, 0xF0000, kChipSelectInside, 0},
      {0, 0, 0xFFFFF, kChipSelectInside, 0xFFFF},
      // Row 1: 512, 128, 128, 128 KB; 0xE0000 lies beyond the four sizes.
      {1, 0, 0x9FFFF, 1, 0x1FFFF},
      {1, 0, 0xA0000, 2, 0x00000},
      {1, 0, 0xC0000, 3, 0x00000},
      {1, 0, 0xE0000, kChipSelectUnassigned, kUnassignedOffset},
      // Row 2: 256, 256, 256, 128 KB.
      {2, 0, 0x3FFFF, 0, 0x3FFFF},
      {2, 0, 0x40000, 1, 0x00000},
      {2, 0, 0xC0000, 3, 0x00000},
      {2, 0, 0xDFFFF, 3, 0x1FFFF},
      // Row 3: CS0 takes 960 KB.
      {3, 0, 0xEFFFF, 0, 0xEFFFF},
      // Above 1 MB: CS4 from 0x100000, then one chip select per 16 MB.
      {0, 0, 0x100000, 4, 0x100000},
      {0, 0, 0xFFFFFF, 4, 0xFFFFFF},
      {0, 0, 0x1000000, 5, 0},
      {0, 0, 0x7FFFFFF, 11, 0xFFFFFF},
      {0, 0, 0x8100000, 4, 0x100000},  // bit 27 does not reach the chips
      {0, 0, 0x80F0000, kChipSelectInside, 0},
      // Flash window over CS1 (bits 12-14 = 1), 512 KB: offsets below it move to CSF.
      {0, 0x1001, 0x80000, kChipSelectFlash, 0},
      {0, 0x1001, 0xBFFFF, kChipSelectFlash, 0x3FFFF},
      {0, 0x1000, 0x80000, 1, 0},  // window off
      {0, 0x2001, 0x80000, 1, 0},  // window over another chip select
      // Over CS4: measured from 0x100000.
      {0, 0x4001, 0x100000, kChipSelectFlash, 0x100000},
      {0, 0x4001, 0x17FFFF, kChipSelectFlash, 0x17FFFF},
      {0, 0x4001, 0x180000, 4, 0x180000},
      {0, 0x4101, 0x1FFFFF, kChipSelectFlash, 0x1FFFFF},  // 1 MB window
      // 6 means CS9, 7 CS10; the size stops at 16 MB.
      {0, 0x6001, 0x5000000, kChipSelectFlash, 0},
      {0, 0x7701, 0x6FFFFFF, kChipSelectFlash, 0xFFFFFF},
      {0, 0x7001, 0x6080000, 10, 0x80000},
  };
  for (const ResolveCase& c : cases) {
    PortOut(0x2F, static_cast<uint8_t>(c.row << 6));
    PortOut(0xE2, static_cast<uint8_t>(c.flash));
    PortOut(0xE3, static_cast<uint8_t>(c.flash >> 8));
    int32_t cs = 99;
    uint32_t offset = 99;
    PhysicalToChipSelect(c.physical, &cs, &offset);
    EXPECT_EQ(cs, c.cs) << std::hex << "row " << int(c.row) << " flash " << c.flash << " at "
                        << c.physical;
    EXPECT_EQ(offset, c.offset) << std::hex << "row " << int(c.row) << " flash " << c.flash
                                << " at " << c.physical;
  }
}

TEST_F(MapTest, ResetMapsEveryPageAtItsOwnAddress) {
  // One fill per page, in page order, from the chip select that row 0 gives.
  ASSERT_EQ(Fake->Count('G'), 64u);
  for (uint32_t p = 0; p < 64; ++p) {
    int32_t cs;
    uint32_t offset;
    PhysicalToChipSelect(p * 0x4000, &cs, &offset);
    const ChipCall& call = Fake->Calls[p];
    EXPECT_EQ(call.ChipSelect, cs < 0 ? -1 : cs) << p;
    EXPECT_EQ(call.Offset, offset) << p;
    EXPECT_EQ(Peek(p * 0x4000 + 0x123), Fake->Byte(call.ChipSelect, offset + 0x123)) << p;
    EXPECT_EQ(MemifPhysicalAddress(static_cast<uint16_t>(p * 0x400), 0x123), p * 0x4000 + 0x123);
  }
  EXPECT_EQ(Fake->Count('P'), 0u);
}

TEST_F(MapTest, UnassignedSpaceReadsErasedAndDropsWriteBack) {
  PortOut(0x2F, 0x40);  // row 1 leaves 0xE0000-0xEFFFF without a chip select
  EXPECT_EQ(MemifReadByte(0x0000, 0xE000), 0xFF);
  EXPECT_EQ(MemifReadWord(0xFFFE, 0xE000), 0xFFFF);
  MemifWriteByte(0x10, 0xE000, 0x12);
  EXPECT_EQ(MemifReadByte(0x10, 0xE000), 0x12);
  Fake->Calls.clear();
  PortOut(0x2F, 0x00);
  // Written back as -1 with the offset that lies beyond every chip.
  EXPECT_EQ(Fake->Count('P', -1, kUnassignedOffset), 4u);
  EXPECT_EQ(MemifReadByte(0x10, 0xE000), Fake->Byte(3, 0x10));
}

struct BankCase {
  int window;
  uint8_t low, high;
  int32_t cs;
  uint32_t offset;  // of the window's first page
};

TEST_F(MapTest, BankRegistersChooseWhatAWindowShows) {
  const BankCase cases[] = {
      {1, 0x85, 0x00, 1, 0x20000},    // bank 5: 0xA0000
      {0, 0x80, 0x00, 0, 0x00000},    // bank 0 at window 0: itself
      {2, 0x05, 0x00, 0, 0x40000},    // bit 7 clear: the window's own address
      {3, 0x80, 0x01, 5, 0x000000},   // bank 128: 16 MB
      {6, 0x88, 0x00, 4, 0x100000},   // bank 8: 1 MB
      {5, 0xFF, 0x0F, 11, 0xFE0000},  // bank 0x7FF: the top 128 KB
  };
  for (const BankCase& c : cases) {
    PortOut(static_cast<uint16_t>(0x5B + c.window), c.high);
    PortOut(static_cast<uint16_t>(0x54 + c.window), c.low);
    for (int i = 0; i < 8; i += 7) {
      uint32_t linear = static_cast<uint32_t>(c.window * 8 + i) * 0x4000 + 0x31;
      EXPECT_EQ(Peek(linear), Fake->Byte(c.cs, c.offset + i * 0x4000 + 0x31))
          << c.window << " " << i;
      uint16_t value;
      int32_t ems;
      GetPageRegisterValue(static_cast<uint16_t>(linear >> 4), linear & 0xF, &value, &ems);
      EXPECT_EQ(value, c.high << 8 | c.low);
      EXPECT_EQ(ems, 0);
    }
  }
}

TEST_F(MapTest, BankWriteBackTable) {
  struct Row {
    uint16_t port;
    uint8_t value;
    size_t gets, puts;
  } rows[] = {
      {0x54, 0x00, 0, 0},  // unchanged: nothing happens
      {0x55, 0x88, 8, 8},  // window 1 from CS0 to CS4: eight pages out, eight in
      {0x55, 0x88, 0, 0}, {0x5C, 0x00, 0, 0},  // high part, unchanged
      {0x5C, 0xF0, 0, 0},                      // only bits 0-3 are latched: still unchanged
      {0x55, 0x89, 8, 0},  // CS4 pages go to their cache slots, not to the files
      {0x55, 0x88, 0, 0},  // and come back from there
      {0x55, 0x85, 0, 0},  // onto what window 5 shows: aliases, nothing loaded
      {0x55, 0x00, 8, 0},  // aliases have nothing to write back
  };
  for (const Row& r : rows) {
    Fake->Calls.clear();
    PortOut(r.port, r.value);
    EXPECT_EQ(Fake->Count('G'), r.gets) << std::hex << r.port << " " << int(r.value);
    EXPECT_EQ(Fake->Count('P'), r.puts) << std::hex << r.port << " " << int(r.value);
  }
}

TEST_F(MapTest, TwoWindowsOnOneBankShareTheData) {
  // Window 1 onto bank 2 (0x40000), which window 2 shows at its own address:
  // window 1's pages become aliases of window 2's.
  PortOut(0x55, 0x82);
  MemifWriteByte(0x0010, 0x2000, 0xA1);
  EXPECT_EQ(MemifReadByte(0x0010, 0x4000), 0xA1);
  MemifWriteByte(0x0020, 0x4000, 0xB2);
  EXPECT_EQ(MemifReadByte(0x0020, 0x2000), 0xB2);
  EXPECT_EQ(MemifPhysicalAddress(0x2000, 0x10), 0x40010u);

  // Moving window 2 away hands the data to window 1: no write-back yet.
  Fake->Calls.clear();
  PortOut(0x56, 0x83);
  EXPECT_EQ(Fake->Count('P', 0, 0x40000), 0u);
  EXPECT_EQ(MemifReadByte(0x0010, 0x2000), 0xA1);
  EXPECT_EQ(MemifReadByte(0x0020, 0x2000), 0xB2);
  // Window 1 leaves too: now the bytes reach the chip.
  PortOut(0x55, 0x00);
  ASSERT_EQ(Fake->Count('P', 0, 0x40000), 1u);
  EXPECT_EQ(Fake->Byte(0, 0x40010), 0xA1);
  EXPECT_EQ(Fake->Byte(0, 0x40020), 0xB2);
}

TEST_F(MapTest, OwnerLeavingWithSeveralAliasesHandsOverToTheHighest) {
  PortOut(0x55, 0x82);  // window 1 aliases window 2
  PortOut(0x57, 0x82);  // window 3 too
  MemifWriteByte(0x0100, 0x4000, 0x5C);
  Fake->Calls.clear();
  PortOut(0x56, 0x84);  // window 2 (the owner) leaves
  EXPECT_EQ(Fake->Count('P', 0, 0x40000), 0u);
  EXPECT_EQ(memmgr::Manager.Pages[24].Alias, 24);  // window 3's first page owns the data now
  EXPECT_EQ(memmgr::Manager.Pages[8].Alias, 24);
  MemifWriteByte(0x0101, 0x2000, 0x6D);
  EXPECT_EQ(MemifReadByte(0x0101, 0x6000), 0x6D);
  EXPECT_EQ(MemifReadByte(0x0100, 0x6000), 0x5C);
  PortOut(0x57, 0x00);  // the new owner leaves: window 1 is alone with the data
  EXPECT_EQ(Fake->Count('P', 0, 0x40000), 0u);
  EXPECT_EQ(memmgr::Manager.Pages[8].Alias, memmgr::kAliasLone);
  PortOut(0x55, 0x00);
  EXPECT_EQ(Fake->Count('P', 0, 0x40000), 1u);
  EXPECT_EQ(Fake->Byte(0, 0x40100), 0x5C);
  EXPECT_EQ(Fake->Byte(0, 0x40101), 0x6D);
}

TEST_F(MapTest, ReadOnlyChipsIgnoreCpuStoresButNotDebuggerStores) {
  Fake->ReadOnly = {2};
  Restart(1);
  uint8_t original = MemifReadByte(0x0040, 0xC000);
  MemifWriteByte(0x0040, 0xC000, static_cast<uint8_t>(original ^ 0xFF));
  MemifWriteWord(0x0041, 0xC000, 0x1234);
  EXPECT_EQ(MemifReadByte(0x0040, 0xC000), original);
  EXPECT_EQ(MemifDebugReadWord(0x0041, 0xC000), Fake->Byte(2, 0x41) | Fake->Byte(2, 0x42) << 8);
  MemifDebugWriteByte(0x0040, 0xC000, 0x77);
  EXPECT_EQ(MemifDebugReadByte(0x0040, 0xC000), 0x77);
  EXPECT_EQ(MemifReadByte(0x0040, 0xC000), 0x77);
}

TEST_F(MapTest, RoutedPagesSeeEveryAccess) {
  // CS1 offsets 0x20000-0x3FFFF are served by a chip loaded at 0x10000.
  Fake->Procs = {{1, 0x20000, 0x40000, 0x10000, 3}};
  Restart(1);
  Fake->ProcCalls.clear();
  EXPECT_EQ(MemifReadByte(0x0005, 0xA800), static_cast<uint8_t>((0x18005 * 3 + 1) & 0xFF));
  EXPECT_EQ(MemifDebugReadByte(0x0005, 0xA800), static_cast<uint8_t>((0x18005 * 5 + 2) & 0xFF));
  MemifWriteWord(0x3FFF, 0xA800, 0xBEEF);  // a word at the page end goes to the chip whole
  MemifDebugWriteByte(0x0006, 0xA800, 0x44);
  ASSERT_EQ(Fake->ProcCalls.size(), 4u);
  EXPECT_EQ(Fake->ProcCalls[0].Proc, 'C');
  EXPECT_EQ(Fake->ProcCalls[0].Handle, 3);
  EXPECT_EQ(Fake->ProcCalls[0].Offset, 0x18005u);
  EXPECT_EQ(Fake->ProcCalls[1].Proc, 'D');
  EXPECT_EQ(Fake->ProcCalls[2].Proc, 'C');
  EXPECT_EQ(Fake->ProcCalls[2].Offset, 0x1BFFFu);
  EXPECT_EQ(Fake->ProcCalls[2].Value, 0xBEEF);
  EXPECT_EQ(Fake->ProcCalls[2].Width, 1);
  EXPECT_EQ(Fake->ProcCalls[3].Proc, 'D');
  EXPECT_EQ(Fake->ProcCalls[3].Value, 0x44);
  // The chip's first 128 KB of CS1 are image pages.
  EXPECT_EQ(MemifReadByte(0x0005, 0x8000), Fake->Byte(1, 5));
  // Nothing of a routed page is written back.
  Fake->Calls.clear();
  MemShutdown();
  EXPECT_EQ(Fake->Count('P'), 56u);
  EXPECT_EQ(Fake->Count('P', 1, 0x20000), 0u);
}

TEST_F(MapTest, NoProcedureMemoCoversEachPage) {
  // Row 0 below INSIDE: the 60 pages of CS0-CS3 each ask once (a procedure
  // range may start inside any 128 KB block).
  ASSERT_EQ(Fake->ProcInfoQueries.size(), 60u);
  std::set<std::pair<int32_t, uint32_t>> asked;
  for (auto [cs, offset] : Fake->ProcInfoQueries) {
    EXPECT_EQ(offset % 0x4000, 0u) << cs << " " << offset;
    EXPECT_TRUE(asked.insert({cs, offset}).second) << "asked twice: " << cs << " " << offset;
  }
  // A procedure range that appears later on an asked page is not seen
  // until the next reset.
  Fake->Procs = {{0, 0x20000, 0x24000, 0x1C000, 1}};
  Fake->ProcInfoQueries.clear();
  PortOut(0x55, 0x01);  // window 1 remapped with bit 7 clear: the same pages again
  EXPECT_TRUE(Fake->ProcInfoQueries.empty());
  EXPECT_EQ(MemifReadByte(0x0000, 0x2000), Fake->Byte(0, 0x20000));
  MemReset();
  Fake->ProcCalls.clear();
  MemifReadByte(0x0000, 0x2000);
  ASSERT_EQ(Fake->ProcCalls.size(), 1u);
  EXPECT_EQ(Fake->ProcCalls[0].Offset, 0x4000u);
}

TEST_F(MapTest, MemoryIoChipSelectsBecomePluginPages) {
  Fake->MemIo = {3};
  Restart(1);
  Fake->ProcCalls.clear();
  EXPECT_EQ(MemifReadByte(0x0007, 0xE000), 0x5A);
  EXPECT_EQ(MemifDebugReadWord(0x0008, 0xE000), 0xA55A);
  MemifWriteByte(0x4009, 0xE000, 0x33);
  ASSERT_EQ(Fake->ProcCalls.size(), 3u);
  EXPECT_EQ(Fake->ProcCalls[0].Proc, 'M');
  EXPECT_EQ(Fake->ProcCalls[0].Offset, 7u);
  EXPECT_EQ(Fake->ProcCalls[1].Width, 1);
  EXPECT_EQ(Fake->ProcCalls[2].Proc, 'S');
  EXPECT_EQ(Fake->ProcCalls[2].Offset, 0x4009u);
  EXPECT_EQ(Fake->ProcCalls[2].Value, 0x33);
  // The mark spares the fill of every later page of the chip select.
  EXPECT_EQ(Fake->Count('G', 3, 0x0000), 1u);
  EXPECT_EQ(Fake->Count('G', 3, 0x4000), 0u);
  // Nothing of a plug-in page is written back.
  Fake->Calls.clear();
  MemShutdown();
  EXPECT_EQ(Fake->Count('P', 3, 0), 0u);
}

TEST_F(MapTest, ShutdownWritesEveryImagePageOnce) {
  MemifWriteByte(0x0001, 0x0000, 0x99);
  MemifWriteByte(0x0002, 0xF000, 0x98);
  Fake->Calls.clear();
  MemShutdown();
  EXPECT_EQ(Fake->Count('P'), 64u);
  EXPECT_EQ(Fake->Byte(0, 1), 0x99);
  EXPECT_EQ(Fake->Byte(-1, 2), 0x98);
}

}  // namespace
