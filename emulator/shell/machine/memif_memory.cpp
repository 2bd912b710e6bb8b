/*
 * Carries the shell's memory accesses and status queries to the memory manager, and sets the
 * processor registers for an add-in boot. Reads and writes act on the live machine and keep no
 * copy here.
 */
#include "machine/memif_memory.h"

#include "core/addin_cmd.h"
#include "cpu/cpu.h"
#include "memif.h"
#include "memory/memmgr.h"

uint8_t MemifDebugMemory::ReadByte(uint16_t segment, uint16_t offset) {
  // The memif functions take the offset first, so the two arguments change places here.
  return MemifDebugReadByte(offset, segment);
}

void MemifDebugMemory::WriteByte(uint16_t segment, uint16_t offset, uint8_t value) {
  MemifDebugWriteByte(offset, segment, value);
}

DebugMemory& MachineDebugMemory() {
  static MemifDebugMemory memory;
  return memory;
}

MemStatQuery QueryMemStat(uint16_t segment, uint16_t offset) {
  MemStatQuery q;
  q.segment = segment;
  q.offset = offset;
  q.physical = MemifPhysicalAddress(segment, offset);
  // The chip lookup needs the physical address from the line above; the page lookup works from
  // segment:offset itself.
  PhysicalToChipSelect(q.physical, &q.chipSelect, &q.chipOffset);
  GetPageRegisterValue(segment, offset, &q.pageRegister, &q.emsMapped);
  return q;
}

void SetAddinBootRegisters(uint16_t segment) {
  CpuRegisters[kRCS] = segment;
  CpuRegisters[kRIP] = 0;
  CpuRegisters[kRSS] = kAddinBootStackSegment;
  CpuRegisters[kRSP] = kAddinBootStackPointer;
  CpuRegisters[kRDS] = kAddinBootStackSegment;
  CpuRegisters[kRES] = kAddinBootStackSegment;
  CpuRegisters[kRFLAGS] |= kFIF;
}
