// The memory-control ports: EMS control and frame registers, the register
// select, the chip-select row and flash window, and the latches the manager
// leaves behind.
#include <gtest/gtest.h>

#include "cpu/cpu.h"
#include "fake_chips.h"
#include "memif.h"
#include "memmgr_internal.h"

namespace {

class PortTest : public MemFixture {
 protected:
  void SetFrame(uint8_t select, uint16_t value) {
    PortOut(0x6C, select);
    PortOut(0x6E, static_cast<uint8_t>(value));
    PortOut(0x6F, static_cast<uint8_t>(value >> 8));
  }
  static uint16_t Frame(int r) {
    int32_t regs[12];
    GetEmsFrameRegisters(regs);
    return static_cast<uint16_t>(regs[r]);
  }
};

TEST_F(PortTest, EmsRegisterSelect) {
  PortOut(0x26, 1);
  struct Row {
    uint8_t select;
    int reg;
  } rows[] = {{0x80, 0}, {0x83, 0}, {0x84, 1},  {0x88, 2},  {0x9C, 7}, {0x9F, 7},
              {0x00, 8}, {0x04, 9}, {0x08, 10}, {0x0C, 11}, {0x10, 8}, {0x7F, 11},
              {0xA0, 8}, {0xA4, 9}, {0xFC, 11}, {0x6F, 11}};
  uint8_t n = 1;
  for (const Row& r : rows) {
    PortOut(0x6C, r.select);
    PortOut(0x6E, n);
    EXPECT_EQ(Frame(r.reg) & 0xFF, n) << std::hex << int(r.select);
    uint8_t back = 0;
    EXPECT_TRUE(MemifPortRead(0x6E, &back));
    EXPECT_EQ(back, n);
    ++n;
  }
}

TEST_F(PortTest, EmsFramesMapPagesWhileEnabled) {
  PortOut(0x26, 1);
  SetFrame(0x80, 0x8005);  // FRAME00: EMS page 5 (0x14000)
  SetFrame(0x00, 0x8013);  // FRAME10: EMS page 0x13 (0x4C000)
  // EMS still off: page 32 shows its own address.
  EXPECT_EQ(MemifReadByte(0x0000, 0x8000), Fake->Byte(1, 0x0000));
  PortOut(0x27, 0x10);  // EMS on, frame 0xC0000
  EXPECT_EQ(MemifReadByte(0x0001, 0x8000), Fake->Byte(0, 0x14001));
  EXPECT_EQ(MemifReadByte(0x0002, 0xC000), Fake->Byte(0, 0x4C002));
  EXPECT_EQ(MemifPhysicalAddress(0xC000, 0x0002), 0x4C002u);
  uint16_t value;
  int32_t ems;
  GetPageRegisterValue(0x8000, 0x0000, &value, &ems);
  EXPECT_EQ(value, 0x8005);
  EXPECT_EQ(ems, 1);
  // A bank write leaves the EMS-mapped page of its window alone.
  PortOut(0x58, 0x90);
  EXPECT_EQ(MemifReadByte(0x0001, 0x8000), Fake->Byte(0, 0x14001));
  EXPECT_EQ(MemifReadByte(0x0001, 0x8400), Fake->Byte(4, 0x204001));
  // Frame select 1 moves the four frame pages to 0xD0000.
  PortOut(0x27, 0x50);
  EXPECT_EQ(MemifReadByte(0x0002, 0xD000), Fake->Byte(0, 0x4C002));
  EXPECT_EQ(MemifReadByte(0x0002, 0xC000), Fake->Byte(2, 0x0002));
  // High byte: bit 6 is dropped; clearing bit 15 gives the page back to its bank.
  PortOut(0x6C, 0x80);
  PortOut(0x6F, 0xC0);
  EXPECT_EQ(Frame(0), 0x8005);
  uint8_t high = 0;
  EXPECT_TRUE(MemifPortRead(0x6F, &high));
  EXPECT_EQ(high, 0x80);
  PortOut(0x6F, 0x00);
  EXPECT_EQ(MemifReadByte(0x0001, 0x8000), Fake->Byte(4, 0x200001));
}

TEST_F(PortTest, EmsPortsNeedTheExtensionEnable) {
  // Disabled: nothing changes in the map, but the port model latches 0x27.
  PortOut(0x27, 0x10);
  EXPECT_EQ(memmgr::Manager.EmsControl, 0);
  EXPECT_EQ(Fake->Ports[0x27], 0x10);
  PortOut(0x6C, 0x80);
  PortOut(0x6E, 0x05);
  EXPECT_EQ(Frame(0), 0);
  EXPECT_FALSE(MemifPortWrite(0x6F, 0x80));
  PortOut(0x26, 1);
  SetFrame(0x80, 0x8005);
  // The same value again finds it equal to the latch: EMS stays off.
  PortOut(0x27, 0x10);
  EXPECT_EQ(memmgr::Manager.EmsControl, 0);
  EXPECT_EQ(MemifReadByte(0x0000, 0x8000), Fake->Byte(1, 0x0000));
  PortOut(0x27, 0x00);
  PortOut(0x27, 0x10);
  EXPECT_EQ(MemifReadByte(0x0000, 0x8000), Fake->Byte(0, 0x14000));
}

TEST_F(PortTest, FrameSelectThreeIsRefused) {
  PortOut(0x26, 1);
  PortOut(0x27, 0x10);
  Fake->Calls.clear();
  CpuStatus = 0;
  EXPECT_TRUE(MemifPortWrite(0x27, 0xD0));
  EXPECT_EQ(CpuStatus, scIllegalIO);
  EXPECT_EQ(memmgr::Manager.EmsControl, 0x10);
  EXPECT_TRUE(Fake->Calls.empty());
}

TEST_F(PortTest, LatchesAreLeftAsValueAndMask) {
  PortOut(0x26, 1);
  struct Row {
    uint16_t port;
    uint8_t value;
  } rows[] = {{0x26, 0xFF}, {0x26, 0x01}, {0x54, 0x12}, {0x5B, 0xF3}, {0x61, 0xFF}, {0x27, 0xFF},
              {0x27, 0x1F}, {0x6C, 0xFF}, {0x6C, 0x83}, {0x6E, 0x81}, {0x6F, 0xFF}, {0x2F, 0xFF},
              {0x2F, 0x07}, {0xE2, 0xFE}, {0xE3, 0xFF}, {0xE3, 0x00}};
  for (const Row& r : rows) {
    CpuStatus = 0;
    MemifPortWrite(r.port, r.value);
    uint8_t after = Fake->Ports[r.port];
    Fake->Ports[r.port] = r.value & PortMask(r.port);  // the port model's latch
    if (CpuStatus == 0 && r.port != 0x27) {
      EXPECT_EQ(after, r.value & PortMask(r.port)) << std::hex << r.port << " " << int(r.value);
    }
  }
}

TEST_F(PortTest, ChipSelectRowChangeWritesEverythingBackAndRemaps) {
  PortOut(0x55, 0x88);
  MemifWriteByte(0x0011, 0x2000, 0x5E);  // CS4, in its page
  PortOut(0x55, 0x89);                   // ...now in a cache slot
  MemifWriteByte(0x0012, 0xA000, 0x6F);  // CS1 0x20000
  Fake->Calls.clear();
  PortOut(0x2F, 0x80);  // row 2: 256 KB each for CS0-CS2
  EXPECT_EQ(Fake->Count('P', 1, 0x20000), 1u);
  EXPECT_EQ(Fake->Byte(1, 0x20012), 0x6F);
  EXPECT_EQ(Fake->Count('P', 4, 0x100000), 1u) << "the cache is flushed";
  EXPECT_EQ(Fake->Byte(4, 0x100011), 0x5E);
  EXPECT_EQ(Fake->Count('G'), 64u) << "every page loaded again: the cache was flushed";
  EXPECT_EQ(MemifReadByte(0x0012, 0xA000), Fake->Byte(2, 0x20012));
  for (const memmgr::CacheSlot& s : memmgr::Manager.Slots)
    EXPECT_TRUE(s.State == memmgr::kSlotFree || s.ChipSelect == 4);
  // The same value again does nothing.
  Fake->Calls.clear();
  PortOut(0x2F, 0x80);
  PortOut(0x2F, 0x87);  // bits 0-2 are latched too
  EXPECT_EQ(Fake->Count('G'), 64u);
}

}  // namespace
