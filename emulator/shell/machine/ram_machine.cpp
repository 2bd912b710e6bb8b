/*
 * Sets up the memory manager over callbacks that supply zeros and discard what is written back,
 * then clears the processor state. StartRamMachine must run before LoadProgram, which writes
 * through that manager.
 */
#include "machine/ram_machine.h"

#include <cstring>

#include "cpu/cpu.h"
#include "memif.h"
#include "memmgr.h"

namespace {

int32_t GetZeroedChipData(uint8_t* buffer, uint32_t, uint32_t, uint32_t length, int32_t* readOnly) {
  std::memset(buffer, 0, length);
  if (readOnly) *readOnly = 0;
  return 0;
}
int32_t DropChipData(uint8_t*, uint32_t, uint32_t, uint32_t) {
  return 0;
}

}  // namespace

void StartRamMachine(uint8_t* portImage) {
  MemoryCallbacks cb{};
  cb.ioPortImage = portImage;
  cb.getChipDataEx = GetZeroedChipData;
  cb.putChipDataEx = DropChipData;
  MemInit(1, cb);
  ResetCpuState();
}

void LoadProgram(uint16_t segment, uint16_t offset, const uint8_t* bytes, size_t size) {
  // The cast wraps the offset within the segment: the byte after offset 0xFFFF goes to offset 0.
  for (size_t i = 0; i < size; ++i)
    MemifDebugWriteByte(static_cast<uint16_t>(offset + i), segment, bytes[i]);
}
