// A fake chip back end behind the memory manager's callbacks: sparse chip
// contents per chip select with a recognisable default pattern, read-only
// and memory-I/O chip selects, chip procedure ranges, flash access entries,
// a VRAM area, and a record of every call, so that tests see exactly when
// data reaches the "files".
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "memmgr.h"

struct ChipCall {
  char Op;  // 'G' GetChipDataEx, 'P' PutChipDataEx
  int32_t ChipSelect;
  uint32_t Offset;
  uint32_t Length;
  std::vector<uint8_t> Data;  // what was written back
};

struct ProcCall {
  char Proc;  // 'C' CPU procedure, 'D' debugger procedure, 'S' SetMemPort, 'M' GetMemPort
  int32_t Handle;
  uint32_t Offset;
  int32_t Value;
  int32_t Width;
};

struct ProcRange {
  int32_t ChipSelect;
  uint32_t Start, End;  // procedure-served offsets in the chip select, End exclusive
  uint32_t LoadOffset;
  int32_t Handle;
};

struct FakeChips {
  std::map<std::pair<int32_t, uint32_t>, std::vector<uint8_t>> Pages;  // (cs, page index) -> 16 KB
  std::set<int32_t> ReadOnly;
  std::set<int32_t> MemIo;
  std::vector<ProcRange> Procs;
  std::map<int32_t, std::pair<FlashAccessProcFn, int32_t>> FlashAccess;
  std::map<int32_t, uint8_t*> FlashStatus;
  bool VramSet = false;
  uint32_t VramStart = 0, VramCount = 0;
  std::vector<ChipCall> Calls;
  std::vector<ProcCall> ProcCalls;
  std::vector<std::pair<uint32_t, uint32_t>> VramWrites;      // (offset, value)
  std::vector<std::pair<int32_t, uint32_t>> ProcInfoQueries;  // (cs, offset)
  std::function<void(const ChipCall&)> OnCall;                // runs inside the callback
  uint8_t Ports[65536] = {};

  static uint8_t Pattern(int32_t cs, uint32_t offset) {
    return static_cast<uint8_t>(cs * 37 + offset * 7 + (offset >> 8) * 3 + (offset >> 14));
  }
  // The chip byte as the files hold it now.
  uint8_t Byte(int32_t cs, uint32_t offset) const;
  void SetByte(int32_t cs, uint32_t offset, uint8_t v);
  size_t Count(char op, int32_t cs, uint32_t offset) const;
  size_t Count(char op) const;
};

extern FakeChips* Fake;
MemoryCallbacks FakeCallbacks();

struct FatalStop : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The port model's part of a port write: offer it to the manager, then latch
// the value with the port's write mask.
uint8_t PortMask(uint16_t port);
void PortOut(uint16_t port, uint8_t value);

// A fixture with a fresh fake and a fresh manager (cache on), whose fatal
// handler throws FatalStop.
class MemFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  void Restart(uint8_t useCache);
  static uint8_t Peek(uint32_t linear) { return MemifDebugReadByteLinear(linear); }
  static uint8_t MemifDebugReadByteLinear(uint32_t linear);
  static void PokeCpu(uint32_t linear, uint8_t v);
  MemFatalHandler saved_ = nullptr;
};
