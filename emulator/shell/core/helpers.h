// Small path and address helpers of the shell: its project file, directory
// settings and run loop, and the directory and memory configuration dialogs.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// How directory names are compared. Host: "/" and exact bytes (Linux).
// Windows: "\" and ASCII case ignored, for names written on Windows.
enum class PathPolicy { kHost, kWindows };

// Appends the separator unless the text is empty or already ends in one.
// A UTF-8 continuation byte never equals "/" or "\", so the last byte is
// the last character's test.
void AddTrailingBackslash(std::string& text, PathPolicy policy = PathPolicy::kHost);

// When `path` starts with `base` plus a trailing separator, `path` becomes
// the rest after it and the result is true; otherwise `path` stays as it is.
// Names are kept whole, however long.
bool MakeRelativePath(std::string_view base, std::string& path,
                      PathPolicy policy = PathPolicy::kHost);

// Two conventions for segment:offset pairs; keep them apart.
//  - Normal form (breakpoint list, disassembly window): a segment that is a
//    multiple of 0x1000, addresses above 1 MB wrapped to the bottom.
//  - Linear (run control, debugger tables): segment x 16 + offset in 32 bits,
//    no wrap (FFFF:0010 is 0x100000).
void NormalizeSegOfs(uint16_t& segment, uint16_t& offset);
bool SameSegOfs(uint16_t segment1, uint16_t offset1, uint16_t segment2, uint16_t offset2);
constexpr uint32_t LinearAddress(uint16_t segment, uint16_t offset) {
  return static_cast<uint32_t>(segment) * 16u + offset;
}
