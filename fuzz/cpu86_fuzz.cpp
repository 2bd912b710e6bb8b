// Arbitrary instruction streams on the flat test memory. The first 28 bytes
// seed the registers, the rest is placed at CS:IP and at the top of the
// segment (so fetches wrap); up to 64 instructions run, a halt is woken.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "cpu/cpu.h"
#include "cpu/flatmem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool first = true;
  if (first) {
    flatmem::Reset();
    first = false;
  }
  ResetCpuState();
  constexpr size_t kRegs = 2 * kCpuRegisterCount;
  if (size < kRegs) return 0;
  for (unsigned i = 0; i < kCpuRegisterCount; ++i)
    CpuRegisters[i] = static_cast<uint16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  // Keep repeated strings short enough for the fuzzer's pace.
  CpuRegisters[kRCX] &= 0x03FF;
  const uint8_t* code = data + kRegs;
  const size_t n = size - kRegs < 4096 ? size - kRegs : 4096;
  flatmem::Load(CpuRegisters[kRCS], CpuRegisters[kRIP], code, n);
  flatmem::Load(CpuRegisters[kRCS], static_cast<uint16_t>(0 - n), code, n);
  for (int i = 0; i < 64; ++i) {
    ExecuteInstruction(nullptr);
    if (PrefixState.Segment || PrefixState.Repeat || PrefixState.Lock) std::abort();
    HaltFlag = 0;
    CpuRegisters[kRCX] &= 0x03FF;
  }
  return 0;
}
