// The dump window's and the memory commands' door to the real machine: the
// memory manager's debugger accesses, the memory status of an address, and
// the registers an add-in boot sets.
#pragma once
#include <cstdint>

#include "core/debug_memory.h"
#include "core/dump_core.h"

class MemifDebugMemory : public DebugMemory {
 public:
  uint8_t ReadByte(uint16_t segment, uint16_t offset) override;
  void WriteByte(uint16_t segment, uint16_t offset, uint8_t value) override;
};
DebugMemory& MachineDebugMemory();

// The physical address, chip select and bank or EMS page of segment:offset.
MemStatQuery QueryMemStat(uint16_t segment, uint16_t offset);

// CS:IP = segment:0000, SS:SP = 1900:7000, DS = ES = 1900, interrupts
// enabled; AX to BP and the other flags keep their values.
void SetAddinBootRegisters(uint16_t segment);
