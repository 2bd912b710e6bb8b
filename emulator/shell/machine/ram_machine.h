// A machine with RAM on every chip select and nothing else: the memory
// manager over in-memory chip callbacks. For running a program without a
// project (the headless example runner, the run-loop benchmark).
#pragma once
#include <cstddef>
#include <cstdint>

// Starts the memory manager with zeroed RAM everywhere (image pages, page
// cache on), the processor state cleared, and copies `size` bytes to
// segment:offset through the debugger writes.
void StartRamMachine(uint8_t* portImage);
void LoadProgram(uint16_t segment, uint16_t offset, const uint8_t* bytes, size_t size);
