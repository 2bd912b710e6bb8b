// The disassembly window's page over fuzzed memory and symbols: the first
// bytes choose the options, the page size and the symbol names (each name
// given to every fourth address and used as the annotation of others), the
// rest is the code. Every line is built, scrolled down and back up.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/unasm_view_core.h"
#include "plugin_abi.h"

namespace {

struct Memory : DebugMemory {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(0x10000, 0);
  uint8_t ReadByte(uint16_t, uint16_t offset) override { return bytes[offset]; }
  void WriteByte(uint16_t, uint16_t offset, uint8_t v) override { bytes[offset] = v; }
};

struct Symbols : UnasmSymbols {
  std::map<uint16_t, std::string> names;
  bool IsInCodeArea(uint16_t, uint16_t) const override { return true; }
  std::string GetSymbolName(uint16_t, uint16_t offset) const override {
    auto it = names.find(offset);
    return it == names.end() ? "" : it->second;
  }
  std::string GetSymbolSource(uint16_t s, uint16_t offset, int32_t index,
                              int32_t& count) const override {
    count = offset % 3 == 0 ? 3 : 1;
    if (offset % 3 != 0) return GetSymbolName(s, offset);
    return "#F.C#" + std::to_string(index) + ":  " + GetSymbolName(s, offset & 0xFFF0);
  }
  int32_t DataGroupSegment() const override { return 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  Memory memory;
  Symbols symbols;
  UnasmViewModel view(memory, Unasm1Line);
  view.Symbols = data[0] & 1 ? &symbols : nullptr;
  view.Options = {(data[0] & 2) != 0, (data[0] & 4) != 0, 0};
  view.HScroll = (data[0] >> 3) % 11 * 5;
  const int lines = data[1] % 40;
  size_t i = 2;
  const size_t nameBytes = data[2] % 64;
  ++i;
  std::string name;
  for (size_t n = 0; n < nameBytes && i < size; ++n, ++i) {
    if (data[i] == 0 || name.size() > 20) {
      symbols.names[static_cast<uint16_t>(symbols.names.size() * 4)] = name;
      name.clear();
    } else {
      name += static_cast<char>(data[i]);
    }
  }
  for (size_t at = 0; i < size && at < memory.bytes.size(); ++i, ++at) memory.bytes[at] = data[i];
  view.FormResize(lines);
  for (int k = 0; k < lines + 2; ++k) view.LineDown();
  view.PageUp();
  view.LineUp();
  view.Press(lines / 2);
  view.OptimizeCursor();
  view.PC_OptimizeView(0, 0x10);
  return 0;
}
