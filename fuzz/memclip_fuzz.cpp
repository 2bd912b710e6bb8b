// A memory clipboard block from any program: decoded, then pasted into a
// small memory at a wrapping offset.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/memcmd.h"

namespace {
struct Sink : DebugMemory {
  uint8_t bytes[0x10000] = {};
  uint8_t ReadByte(uint16_t, uint16_t offset) override { return bytes[offset]; }
  void WriteByte(uint16_t, uint16_t offset, uint8_t value) override { bytes[offset] = value; }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes = DecodeMemoryClip({data, size});
  if (size >= 4 && bytes.size() > size - 4) __builtin_trap();
  static Sink memory;
  PasteMemory(memory, 0, 0xFFF0, bytes);
  return 0;
}
