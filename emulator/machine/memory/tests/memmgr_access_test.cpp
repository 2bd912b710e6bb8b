// The access paths: words split at page and segment ends, code fetch near
// the end of a page or segment, flash pages with status reads, accesses
// after shutdown and the fatal stop on an unmapped page.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fake_chips.h"
#include "flash29.h"
#include "memif.h"
#include "memmgr_internal.h"

namespace {

class AccessTest : public MemFixture {};

TEST_F(AccessTest, WordAtThePageEndSplitsAcrossLogicalPages) {
  PortOut(0x55, 0x88);  // page 8 (linear 0x20000) shows CS4 0x100000
  // Linear 0x1FFFF is the last byte of page 7: the high byte goes to page 8.
  MemifWriteWord(0x000F, 0x1FFF, 0xBEEF);
  EXPECT_EQ(MemifDebugReadByte(0x000F, 0x1FFF), 0xEF);
  EXPECT_EQ(MemifDebugReadByte(0x0000, 0x2000), 0xBE);
  EXPECT_EQ(MemifReadWord(0x000F, 0x1FFF), 0xBEEF);
  EXPECT_EQ(MemifDebugReadWord(0x000F, 0x1FFF), 0xBEEF);
  PortOut(0x55, 0x00);
  MemShutdown();
  EXPECT_EQ(Fake->Byte(0, 0x1FFFF), 0xEF);
  EXPECT_EQ(Fake->Byte(4, 0x100000), 0xBE);
  EXPECT_EQ(Fake->Byte(0, 0x20000), FakeChips::Pattern(0, 0x20000));
}

TEST_F(AccessTest, WordAtOffsetFFFFWrapsWithinItsSegment) {
  for (uint16_t segment : {0x1000, 0x1001, 0x1234, 0xF000}) {
    uint32_t low = (segment * 16u + 0xFFFF) & 0xFFFFF;
    uint32_t next = (low + 1) & 0xFFFFF;
    uint8_t beyond = Peek(next);
    MemifWriteWord(0xFFFF, segment, 0x1357);
    EXPECT_EQ(Peek(low), 0x57) << std::hex << segment;
    EXPECT_EQ(MemifDebugReadByte(0x0000, segment), 0x13) << std::hex << segment;
    if (next != segment * 16u) {
      EXPECT_EQ(Peek(next), beyond) << std::hex << segment;
    }
    EXPECT_EQ(MemifReadWord(0xFFFF, segment), 0x1357) << std::hex << segment;
    MemifDebugWriteByte(0x0000, segment, 0x24);
    EXPECT_EQ(MemifDebugReadWord(0xFFFF, segment), 0x2457) << std::hex << segment;
  }
}

TEST_F(AccessTest, CodeFetchNearAPageEndUsesTheScratchCopy) {
  PortOut(0x55, 0x88);  // the page after linear 0x1FFFF lies elsewhere
  struct Row {
    uint16_t segment, offset;
    bool inPlace;
  } rows[] = {
      {0x1FFF, 0x0005, true},   // page offset 0x3FF5: ten bytes remain
      {0x1FFF, 0x0006, false},  // 0x3FF6: nine remain
      {0x1FFF, 0x0008, false},  // IP 0x3FF8 in the page
      {0x1001, 0xFFF6, true},   // the last ten bytes of the segment
      {0x1001, 0xFFF7, false},  // crosses the end of the segment: wraps to offset 0
      {0x1001, 0xFFFF, false},
      {0xFFFF, 0x000F, false},  // the last byte of the 1 MB: the rest wraps to linear 0
  };
  for (const Row& r : rows) {
    const uint8_t* code = MemifCodePointer(r.segment, r.offset);
    bool scratch = code == memmgr::Manager.CodeScratch;
    EXPECT_EQ(scratch, !r.inPlace) << std::hex << r.segment << ":" << r.offset;
    for (int i = 0; i < 10; ++i) {
      uint16_t o = static_cast<uint16_t>(r.offset + i);
      EXPECT_EQ(code[i], MemifDebugReadByte(o, r.segment))
          << std::hex << r.segment << ":" << r.offset << " +" << i;
    }
  }
}

TEST_F(AccessTest, CodeFetchFromARoutedPageReadsThroughTheDebuggerProcedure) {
  Fake->Procs = {{1, 0x20000, 0x40000, 0x20000, 2}};
  Restart(1);
  Fake->ProcCalls.clear();
  const uint8_t* code = MemifCodePointer(0xA000, 0x0010);
  ASSERT_EQ(Fake->ProcCalls.size(), 10u);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(Fake->ProcCalls[i].Proc, 'D');
    EXPECT_EQ(code[i], static_cast<uint8_t>(((0x10 + i) * 5 + 2) & 0xFF));
  }
}

// A real flash chip behind CS0, whose first 512 KB are ROM image pages (its
// program area): CPU stores reach the chip's command state machine, reads
// in status mode are answered by the chip.
class FlashPageTest : public MemFixture {
 protected:
  void SetUp() override {
    MemFixture::SetUp();
    FlashInitAll();
    handle_ = FlashOpen("29LV800B", 8, nullptr, &done_, &status_);
    ASSERT_EQ(handle_, 0);
    Fake->FlashAccess[0] = {FlashCpuAccess, handle_};
    Fake->FlashStatus[0] = status_;
    Fake->ReadOnly = {0};
    Restart(1);
  }
  void TearDown() override {
    MemFixture::TearDown();
    FlashInitAll();
  }
  int32_t handle_ = -1;
  int32_t done_ = 0;
  uint8_t* status_ = nullptr;
};

TEST_F(FlashPageTest, CpuStoresProgramTheChipAndStatusReadsComeFromIt) {
  uint8_t image = MemifDebugReadByte(0x1234, 0x0000);
  MemifWriteByte(0x0AAA, 0x0000, 0xAA);
  MemifWriteByte(0x0554, 0x0000, 0x55);
  MemifWriteByte(0x0AAA, 0x0000, 0xA0);
  MemifWriteByte(0x1234, 0x0000, 0x7E);
  EXPECT_EQ(MemifDebugReadByte(0x1234, 0x0000), image)
      << "a CPU store leaves a read-only image alone";
  EXPECT_EQ(MemifDebugReadByte(0x0AAA, 0x0000), Fake->Byte(0, 0xAAA));
  EXPECT_EQ(FlashRawRead(handle_, 0x1234, 0), 0x7E);
  EXPECT_EQ(done_, 1);
  // Status mode: the debugger sees the stored byte, the CPU the chip's answers.
  EXPECT_EQ(MemifDebugReadByte(0x1234, 0x0000), image);
  EXPECT_EQ(MemifReadByte(0x1234, 0x0000), 0x5E);
  EXPECT_EQ(MemifReadByte(0x1234, 0x0000), 0x1E);
  EXPECT_EQ(MemifReadByte(0x1234, 0x0000), 0x5E);
  EXPECT_EQ(MemifReadByte(0x1234, 0x0000), 0x7E);
  EXPECT_EQ(*status_, 0);
  EXPECT_EQ(MemifReadByte(0x1234, 0x0000), image) << "read array: the image bytes again";
  // A debugger store changes the image and reaches no procedure.
  MemifDebugWriteByte(0x0AAA, 0x0000, 0xAA);
  MemifDebugWriteByte(0x0554, 0x0000, 0x55);
  EXPECT_EQ(*status_, 0);
  EXPECT_EQ(MemifReadByte(0x0AAA, 0x0000), 0xAA);
}

TEST_F(FlashPageTest, ResetReturnsTheChipToReadArray) {
  MemifWriteByte(0x0AAA, 0x0000, 0xAA);
  MemifWriteByte(0x0554, 0x0000, 0x55);
  MemifWriteByte(0x0AAA, 0x0000, 0x90);
  EXPECT_EQ(MemifReadByte(0x0000, 0x0000), 4);
  MemifReset();
  EXPECT_EQ(*status_, 0);
  EXPECT_EQ(MemifReadByte(0x0000, 0x0000), Fake->Byte(0, 0));
}

TEST_F(AccessTest, AccessesAfterShutdownAreRefused) {
  MemifWriteByte(0x0010, 0x0000, 0x42);
  EXPECT_TRUE(MemifShutdown());
  EXPECT_EQ(Fake->Byte(0, 0x10), 0x42);
  EXPECT_EQ(MemifReadByte(0x0010, 0x0000), 0xFF);
  EXPECT_EQ(MemifDebugReadByte(0x0010, 0x0000), 0xFF);
  EXPECT_EQ(MemifReadWord(0x3FFF, 0x0000), 0xFFFF);
  EXPECT_EQ(MemifDebugReadWord(0xFFFF, 0x1001), 0xFFFF);
  MemifWriteByte(0x0010, 0x0000, 0x43);
  MemifWriteWord(0x0010, 0x0000, 0x4344);
  MemifDebugWriteByte(0x0010, 0x0000, 0x45);
  const uint8_t* code = MemifCodePointer(0x0000, 0x0010);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(code[i], 0xFF);
  EXPECT_FALSE(MemifPortWrite(0x55, 0x88));
  EXPECT_EQ(MemShutdown(), 1);
  VramAreaCallback(0x10, 4);
  MemifReset();
  EXPECT_EQ(MemifReadByte(0x0010, 0x0000), 0x42);
}

TEST_F(AccessTest, UnmappedPageStopsAfterWritingEverythingBack) {
  MemifWriteByte(0x0020, 0x0000, 0x5A);  // page 0, CS0
  PortOut(0x55, 0x88);
  MemifWriteByte(0x0030, 0x2000, 0x6B);  // page 8, CS4: lives in the cache
  // While window 2 is being remapped, its later pages are unmapped; a chip
  // callback that looks at one of them meets the fatal stop.
  Fake->OnCall = [](const ChipCall& c) {
    if (c.Op == 'G' && c.ChipSelect == 4 && c.Offset == 0x120000)
      MemifDebugReadByte(0x0000, 0x4400);
  };
  std::string text;
  try {
    PortOut(0x56, 0x89);
  } catch (const FatalStop& stop) {
    text = stop.what();
  }
  Fake->OnCall = nullptr;
  EXPECT_EQ(text, "CORVIUM Memory Manager Error!");
  EXPECT_EQ(Fake->Byte(0, 0x20), 0x5A);
  EXPECT_EQ(Fake->Byte(4, 0x100030), 0x6B);
  // Nothing is reachable any more, and nothing crashes.
  EXPECT_EQ(MemifReadByte(0x0020, 0x0000), 0xFF);
  MemReset();
  EXPECT_EQ(MemifReadByte(0x0020, 0x0000), 0x5A);
}

}  // namespace
