// Memory-break prediction and the operand preview on arbitrary code bytes
// and registers: the first 28 bytes set the registers, the rest is the code,
// placed at the end of its segment so that long instructions and prefix runs
// wrap. Besides not crashing, a check must leave the processor state as it
// found it and report an entry of its own table.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "breaks.h"
#include "cpu/cpu.h"
#include "cpu/flatmem_memory.h"

namespace {

void Check(bool ok) {
  if (!ok) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kRegs = 2 * kCpuRegisterCount;
  if (size < kRegs) return 0;
  ResetCpuState();
  std::memcpy(CpuRegisters.data(), data, kRegs);
  CpuRegisters[kRCX] &= 0x3F;  // keep repeated walks short
  const uint8_t* code = data + kRegs;
  const size_t codeSize = size - kRegs < 64 ? size - kRegs : 64;
  const uint16_t ip = static_cast<uint16_t>(0x10000 - (codeSize > 8 ? 8 : codeSize));
  CpuRegisters[kRIP] = ip;
  flatmem::Load(CpuRegisters[kRCS], ip, code, codeSize);
  // Entries on the bytes the code and registers most likely reach.
  static TBreakPointList items[2 * kMaxBreakEntries];
  ClearBreakTables();
  for (int i = 0; i < kMaxBreakEntries; ++i) {
    for (int kind : {kBkMemRead, kBkMemWrite}) {
      TBreakPointList& b = items[(kind - 1) * kMaxBreakEntries + i];
      const uint16_t seg = CpuRegisters[i % 2 ? kRSS : kRDS];
      const uint16_t off = static_cast<uint16_t>(CpuRegisters[i % 8] + i - 8);
      b = TBreakPointList{};
      b.Enabled = i % 5 != 0;
      b.Kind = kind;
      b.Physical = MemifPhysicalAddress(seg, off);
      AddBreakEntry(&b);
    }
  }
  const auto saved = CpuRegisters;
  const uint8_t* pointer = MemifCodePointer(CpuRegisters[kRCS], ip);
  BreakEntry* e = nullptr;
  if (CheckMemoryWriteBreak(pointer, &e))
    Check(e >= BreakTables[kBkMemWrite] && e < BreakTables[kBkMemWrite] + BreakCounts[kBkMemWrite]);
  e = nullptr;
  if (CheckMemoryReadBreak(pointer, &e))
    Check(e >= BreakTables[kBkMemRead] && e < BreakTables[kBkMemRead] + BreakCounts[kBkMemRead]);
  std::string text;
  if (PeekMemoryOperand(ip, CpuRegisters[kRCS], text)) Check(text.size() > 12 && text[0] == '[');
  Check(CpuRegisters == saved);
  Check(PrefixState.Segment == 0 && PrefixState.Repeat == 0);
  // Restore the memory the code went to.
  std::vector<uint8_t> zero(codeSize, 0);
  flatmem::Load(CpuRegisters[kRCS], ip, zero.data(), zero.size());
  return 0;
}
