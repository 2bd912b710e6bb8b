// Page-sized transfers between the memory manager's pages and RAM and ROM
// chip image files: positioned reads and writes into an existing file. A
// write never creates, truncates or shortens the file, so the bytes outside
// the range stay as they were whatever happens.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Reads up to `length` bytes from file position `position` into `dest`.
// A file shorter than the range leaves the rest of `dest` untouched; `got`
// (may be null) receives the number of bytes read. False when the file
// cannot be opened or read (then `dest` is untouched too).
bool ReadChipImage(const std::string& path, uint64_t position, uint8_t* dest, size_t length,
                   size_t* got);

// Writes `length` bytes at file position `position` of an existing file.
// False when the file does not exist, cannot be opened for writing, or the
// write fails part-way.
bool WriteChipImage(const std::string& path, uint64_t position, const uint8_t* src, size_t length);
