// The processor core running on the memory manager: OUT instructions switch
// banks under the running program, and a refused memory-control value stops
// the instruction with its status.
#include <gtest/gtest.h>

#include "cpu/cpu.h"
#include "fake_chips.h"
#include "ioport.h"
#include "memif.h"

// The port model's part, as the core reaches it: offer the port to the
// memory manager, then latch the value.
uint8_t ReadIOPort(uint16_t port) {
  uint8_t v = 0;
  return MemifPortRead(port, &v) ? v : Fake->Ports[port];
}
void WriteIOPort(uint16_t port, uint8_t value) {
  PortOut(port, value);
}
uint16_t ReadIOPortWord(uint16_t port) {
  uint8_t low = ReadIOPort(port);
  return static_cast<uint16_t>(low | ReadIOPort(static_cast<uint16_t>(port + 1)) << 8);
}
void WriteIOPortWord(uint16_t port, uint16_t value) {
  WriteIOPort(port, static_cast<uint8_t>(value));
  WriteIOPort(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
}

namespace {

// Assembled with nasm; the source is beside the bytes.
const uint8_t kProgram[] = {
    0xB0, 0x88,                    // mov al, 0x88
    0xE6, 0x55,                    // out 0x55, al      ; window 1 onto CS4 bank 8
    0xB8, 0x00, 0x20,              // mov ax, 0x2000
    0x8E, 0xD8,                    // mov ds, ax
    0xC6, 0x06, 0x10, 0x00, 0x5E,  // mov byte [0x10], 0x5e
    0xB0, 0x89,                    // mov al, 0x89
    0xE6, 0x55,                    // out 0x55, al      ; bank 9
    0x8A, 0x1E, 0x10, 0x00,        // mov bl, [0x10]
    0xB0, 0x88,                    // mov al, 0x88
    0xE6, 0x55,                    // out 0x55, al      ; bank 8 again, from the cache
    0xA0, 0x10, 0x00,              // mov al, [0x10]
    0xB0, 0x01,                    // mov al, 1
    0xE6, 0x26,                    // out 0x26, al      ; memory extension on
    0xB0, 0xD0,                    // mov al, 0xd0
    0xE6, 0x27,                    // out 0x27, al      ; frame select 3: refused
    0xF4,                          // hlt
};

class CpuOnMemoryTest : public MemFixture {};

TEST_F(CpuOnMemoryTest, ProgramSwitchesBanksUnderItself) {
  for (size_t i = 0; i < sizeof kProgram; ++i)
    MemifDebugWriteByte(static_cast<uint16_t>(0x100 + i), 0x1000, kProgram[i]);
  ResetCpuState();
  CpuRegisters[kRCS] = 0x1000;
  CpuRegisters[kRIP] = 0x0100;
  uint16_t status = scNone;
  int executed = 0;
  while (status == scNone && executed < 100) {
    status = ExecuteInstruction(MemifCodePointer(CpuRegisters[kRCS], CpuRegisters[kRIP]));
    ++executed;
  }
  EXPECT_EQ(status, scIllegalIO);
  EXPECT_EQ(CpuRegisters[kRIP], 0x0125) << "stopped after the OUT";
  EXPECT_EQ(CpuRegisters[kRBX] & 0xFF, Fake->Byte(4, 0x120010));
  EXPECT_EQ(CpuRegisters[kRAX] & 0xFF, 0xD0);
  EXPECT_EQ(MemifReadByte(0x0010, 0x2000), 0x5E);
  EXPECT_EQ(Fake->Count('G', 4, 0x100000), 1u) << "bank 8 came back from the cache";
  MemShutdown();
  EXPECT_EQ(Fake->Byte(4, 0x100010), 0x5E);
}

}  // namespace
