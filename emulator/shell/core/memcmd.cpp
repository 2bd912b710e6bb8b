/*
 * Moves bytes between emulated memory and files or clipboard blocks. Import and export walk a
 * linear address chunk by chunk, splitting it anew into segment and offset, and a result code
 * tells how the loop ended. Copy and paste instead stay in one segment and step a 16-bit offset.
 * Encoding and decoding add and strip the count in front of the clipboard bytes.
 */
#include "core/memcmd.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

MemoryFileResult ImportMemoryFile(DebugMemory& memory, const std::string& path, uint16_t segment,
                                  uint16_t offset, const ChunkPump& pump) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return MemoryFileResult::kFailOpen;
  uint32_t linear = uint32_t{segment} * 16 + offset;
  uint8_t chunk[kMemoryChunk];
  MemoryFileResult result = MemoryFileResult::kDone;
  for (;;) {
    const size_t n = std::fread(chunk, 1, sizeof chunk, f);
    // Tested before the chunk is stored, so a failed read writes none of its bytes; chunks already
    // copied stay in memory.
    if (std::ferror(f)) {
      result = MemoryFileResult::kFailOpen;
      break;
    }
    // The offset starts at 15 at most, so 1024 steps cannot wrap it. The cast wraps the segment
    // past 1 MB: linear 100000h becomes 0000:0000.
    const auto seg = static_cast<uint16_t>(linear >> 4);
    auto off = static_cast<uint16_t>(linear & 0xF);
    for (size_t i = 0; i < n; ++i) memory.WriteByte(seg, off++, chunk[i]);
    if (pump && !pump()) {
      result = MemoryFileResult::kStopped;
      break;
    }
    linear += static_cast<uint32_t>(n);
    // A short read ends the loop; a file of exactly 2048 bytes takes a third, empty turn, which
    // also calls the pump.
    if (n < kMemoryChunk) break;
  }
  std::fclose(f);
  return result;
}

MemoryFileResult ExportMemoryFile(DebugMemory& memory, const std::string& path, uint16_t segment,
                                  uint16_t offset, uint32_t size, const ChunkPump& pump) {
  const uint32_t start = uint32_t{segment} * 16 + offset;
  const uint32_t last = start + size - 1;
  if (last < start) return MemoryFileResult::kNothingToDo;
  // Opened only after the range test, since "wb" empties an existing file.
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return MemoryFileResult::kFailCreate;
  uint8_t chunk[kMemoryChunk];
  uint32_t current = start;
  uint32_t left = size;  // last - current + 1
  MemoryFileResult result = MemoryFileResult::kDone;
  for (;;) {
    const size_t n = std::min<uint32_t>(left, kMemoryChunk);
    const auto seg = static_cast<uint16_t>(current >> 4);
    auto off = static_cast<uint16_t>(current & 0xF);
    for (size_t i = 0; i < n; ++i) chunk[i] = memory.ReadByte(seg, off++);
    if (std::fwrite(chunk, 1, n, f) != n) {
      result = MemoryFileResult::kFailCreate;
      break;
    }
    if (pump && !pump()) {
      result = MemoryFileResult::kStopped;
      break;
    }
    current += static_cast<uint32_t>(n);
    left -= static_cast<uint32_t>(n);
    if (n != kMemoryChunk) break;
  }
  // Closing can still fail while buffered bytes are flushed, so its result counts too; an earlier
  // stop or error is kept.
  if (std::fclose(f) != 0 && result == MemoryFileResult::kDone)
    result = MemoryFileResult::kFailCreate;
  return result;
}

std::vector<uint8_t> EncodeMemoryClip(std::span<const uint8_t> bytes) {
  std::vector<uint8_t> block(4 + bytes.size());
  const auto n = static_cast<uint32_t>(bytes.size());
  for (int i = 0; i < 4; ++i) block[i] = static_cast<uint8_t>(n >> (8 * i));
  if (!bytes.empty()) std::memcpy(block.data() + 4, bytes.data(), bytes.size());
  return block;
}

std::vector<uint8_t> DecodeMemoryClip(std::span<const uint8_t> block) {
  if (block.size() < 4) return {};
  const auto n = static_cast<int32_t>(uint32_t{block[0]} | uint32_t{block[1]} << 8 |
                                      uint32_t{block[2]} << 16 | uint32_t{block[3]} << 24);
  if (n <= 0) return {};
  // Bounded by what the block holds: a count of 10 with 6 bytes behind it gives 6.
  const size_t count = std::min(static_cast<size_t>(n), block.size() - 4);
  return std::vector<uint8_t>(block.begin() + 4, block.begin() + 4 + static_cast<ptrdiff_t>(count));
}

std::vector<uint8_t> CopyMemory(DebugMemory& memory, uint16_t segment, int32_t selStart,
                                int32_t selEnd) {
  // The cast comes before the + 1, so a full segment gives 65536 and not 0. From FFFEh to 1 the
  // difference is 3, giving 4 bytes at FFFEh, FFFFh, 0 and 1.
  const size_t n = static_cast<size_t>(static_cast<uint16_t>(selEnd - selStart)) + 1;
  std::vector<uint8_t> bytes(n);
  auto off = static_cast<uint16_t>(selStart);
  for (auto& b : bytes) b = memory.ReadByte(segment, off++);
  return bytes;
}

void PasteMemory(DebugMemory& memory, uint16_t segment, uint16_t offset,
                 std::span<const uint8_t> bytes) {
  for (uint8_t b : bytes) memory.WriteByte(segment, offset++, b);
}

std::vector<uint8_t> TextPasteBytes(const std::string& text) {
  const size_t end = text.find('\0');
  const std::string_view bytes(text.data(), end == std::string::npos ? text.size() : end);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

bool WritePasteFile(const std::string& path, std::span<const uint8_t> bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose stands first so that the file is closed even after a short write.
  return std::fclose(f) == 0 && written;
}

EditMenuState EditMenuRules(bool dumpActive, bool clipHasText, bool clipHasMemory, int32_t selStart,
                            int32_t selEnd) {
  EditMenuState s;
  s.paste = dumpActive && (clipHasText || clipHasMemory);
  s.pasteToFile = dumpActive && clipHasMemory;
  // Offset 0 can be selected, so only a negative bound turns Copy off.
  s.copy = dumpActive && selStart >= 0 && selEnd >= 0;
  return s;
}

std::string FileNameOnly(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}
