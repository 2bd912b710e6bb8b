// Emulated memory as the views and the memory commands see it: the
// debugger's side-effect-free reads and writes (no flash command cycle, no
// chip procedure, read-only chips patched too). The program uses the memory
// manager's Memif functions (MemifDebugMemory, memif_memory.h); tests may
// hand in a plain array.
#pragma once
#include <cstdint>

class DebugMemory {
 public:
  virtual ~DebugMemory() = default;
  virtual uint8_t ReadByte(uint16_t segment, uint16_t offset) = 0;
  virtual void WriteByte(uint16_t segment, uint16_t offset, uint8_t value) = 0;
};
