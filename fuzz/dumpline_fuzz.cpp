// The dump window's line over arbitrary memory bytes: the character column
// with its double-byte pairs, converted to cells; the marks of a selection
// taken from the input.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/dump_core.h"

namespace {
struct Bytes : DebugMemory {
  uint8_t bytes[32] = {};
  uint8_t ReadByte(uint16_t, uint16_t offset) override { return bytes[offset & 31]; }
  void WriteByte(uint16_t, uint16_t, uint8_t) override {}
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes memory;
  std::memcpy(memory.bytes, data, size < 32 ? size : 32);
  const std::string line = Make1Dump(memory, 0, 0);
  if (line.size() != static_cast<size_t>(kDumpLineLength)) __builtin_trap();
  const auto cells = DumpCharCells(line.substr(kDumpCharColumn));
  if (cells.size() != 16) __builtin_trap();
  DumpModel model(memory);
  model.PageLines = 4;
  if (size >= 36) {
    model.SelStart = data[32] | data[33] << 8;
    model.SelEnd = data[34] | data[35] << 8;
    model.HScroll = (data[32] % 13) * 5;
    for (int i = 0; i < model.PageLines; ++i) (void)model.LineMarks(i);
  }
  return 0;
}
