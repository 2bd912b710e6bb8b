// A 1 MB memory and a map file's worth of symbols for the view models.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "core/debug_memory.h"
#include "core/unasm_view_core.h"
#include "core/view_registers.h"

struct FlatDebugMemory : DebugMemory {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(0x100000, 0);
  static uint32_t At(uint16_t offset, uint16_t segment) {
    return (uint32_t{segment} * 16u + offset) & 0xFFFFF;
  }
  uint8_t ReadByte(uint16_t segment, uint16_t offset) override {
    return bytes[At(offset, segment)];
  }
  void WriteByte(uint16_t segment, uint16_t offset, uint8_t value) override {
    bytes[At(offset, segment)] = value;
  }
  void Load(uint16_t segment, uint16_t offset, const std::vector<uint8_t>& code) {
    for (size_t i = 0; i < code.size(); ++i)
      WriteByte(segment, static_cast<uint16_t>(offset + i), code[i]);
  }
};

// Names and annotations by linear address; everything below 1 MB is code
// unless the area is set.
struct FakeSymbols : UnasmSymbols {
  std::map<uint32_t, std::string> names;
  std::map<uint32_t, std::vector<std::string>> sources;
  uint32_t codeStart = 0, codeEnd = 0xFFFFF;
  int32_t dgroup = -1;

  static uint32_t L(uint16_t segment, uint16_t offset) { return uint32_t{segment} * 16u + offset; }
  bool IsInCodeArea(uint16_t segment, uint16_t offset) const override {
    return L(segment, offset) >= codeStart && L(segment, offset) <= codeEnd;
  }
  std::string GetSymbolName(uint16_t segment, uint16_t offset) const override {
    auto it = names.find(L(segment, offset));
    return it == names.end() ? "" : it->second;
  }
  // As the tables build it: the name alone, or one line per source line.
  std::string GetSymbolSource(uint16_t segment, uint16_t offset, int32_t index,
                              int32_t& count) const override {
    count = 1;
    auto it = sources.find(L(segment, offset));
    if (it == sources.end()) return GetSymbolName(segment, offset);
    count = static_cast<int32_t>(it->second.size());
    return it->second[index >= 0 && index < count ? static_cast<size_t>(index) : 0];
  }
  int32_t DataGroupSegment() const override { return dgroup; }
};
