// The memory commands of the File and Edit menus without their dialogs:
// Memory Import and Export between a raw binary file and emulated memory,
// and the memory clipboard format with Copy, Paste and Paste To File.
// Memory goes through the debugger's accesses only (debug_memory.h).
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/debug_memory.h"

// Files move in chunks of this size, with a message pump after each.
inline constexpr size_t kMemoryChunk = 1024;

// The pump after each chunk; it returns false when the command must stop
// (the program is closing).
using ChunkPump = std::function<bool()>;

enum class MemoryFileResult { kDone, kNothingToDo, kFailOpen, kFailCreate, kStopped };

// Copies the whole file to memory from segment:offset on. Before each chunk
// the running linear address is split again into segment (linear >> 4) and
// offset (linear & 15), so the file may cross any 64 KB boundary.
MemoryFileResult ImportMemoryFile(DebugMemory& memory, const std::string& path, uint16_t segment,
                                  uint16_t offset, const ChunkPump& pump);
// Writes `size` bytes from segment:offset on to a new file; a size of 0, or
// a range that wraps the 32-bit linear address, writes nothing.
MemoryFileResult ExportMemoryFile(DebugMemory& memory, const std::string& path, uint16_t segment,
                                  uint16_t offset, uint32_t size, const ChunkPump& pump);

// The memory clipboard format: a signed 32-bit little-endian byte count n,
// then the n bytes in address order.
inline constexpr const char* kMemoryClipName = "CORVIUM MEMORYCLIPDATA";
inline constexpr const char* kMemoryClipMime = "application/x-corvium-memoryclipdata";
std::vector<uint8_t> EncodeMemoryClip(std::span<const uint8_t> bytes);
// The bytes of a block from the clipboard, which any program may have put
// there: a block shorter than its count gives only the bytes it holds, a
// negative count or a block without a whole count gives none.
std::vector<uint8_t> DecodeMemoryClip(std::span<const uint8_t> block);

// Copy: the selection's bytes, ((end - start) & 0xFFFF) + 1 of them from
// start on, the offset wrapping at 16 bits.
std::vector<uint8_t> CopyMemory(DebugMemory& memory, uint16_t segment, int32_t selStart,
                                int32_t selEnd);
// Paste: the bytes from offset on, the offset wrapping within the segment.
void PasteMemory(DebugMemory& memory, uint16_t segment, uint16_t offset,
                 std::span<const uint8_t> bytes);
// Clipboard text in the code page's bytes, up to its first NUL.
std::vector<uint8_t> TextPasteBytes(const std::string& codePageText);
// Paste To File: the bytes without the count; false when the file cannot be
// created or written.
bool WritePasteFile(const std::string& path, std::span<const uint8_t> bytes);

// What the Edit menu offers when it opens.
struct EditMenuState {
  bool copy = false, paste = false, pasteToFile = false;
};
EditMenuState EditMenuRules(bool dumpActive, bool clipHasText, bool clipHasMemory, int32_t selStart,
                            int32_t selEnd);

// The file's name without its directory, as the error boxes show it.
std::string FileNameOnly(const std::string& path);
