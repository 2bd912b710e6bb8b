// A plain 1 MB (+ 64 KB) memory behind the debugger's accesses, for the
// models of the dump window and the memory commands.
#pragma once
#include <cstdint>
#include <vector>

#include "core/debug_memory.h"

class FlatDebugMemory : public DebugMemory {
 public:
  FlatDebugMemory() : bytes(0x110000, 0) {}
  uint8_t ReadByte(uint16_t segment, uint16_t offset) override {
    return bytes[Linear(segment, offset)];
  }
  void WriteByte(uint16_t segment, uint16_t offset, uint8_t value) override {
    bytes[Linear(segment, offset)] = value;
    ++writes;
  }
  static uint32_t Linear(uint16_t segment, uint16_t offset) {
    return uint32_t{segment} * 16 + offset;
  }
  uint8_t& At(uint16_t segment, uint16_t offset) { return bytes[Linear(segment, offset)]; }

  std::vector<uint8_t> bytes;
  size_t writes = 0;
};
