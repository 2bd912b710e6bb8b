// The physical address space as the chip decodes it: how many address bits
// reach the chips, where the internal RAM lies, and which chip selects sit
// above the first megabyte. The memory manager maps pages by these; the LCD
// plug-in places its VRAM in the internal RAM by them.
#pragma once
#include <cstdint>

// 27 address bits reach the chips: physical addresses that differ only
// above them show the same memory.
constexpr uint32_t kChipAddressBits = 0x7FFFFFF;

// The internal area (INSIDE): the 64 KB at 0xF0000-0xFFFFF, whatever the
// chip-select row gives the rest of the first megabyte.
constexpr uint32_t kInsideBase = 0xF0000;
constexpr uint32_t kInsideSize = 0x10000;

// CS0-CS3 share the first megabyte by the chip-select row; from CS4 up each
// chip select has 16 MB of its own above it.
constexpr uint32_t kFirstMegabyte = 0x100000;
constexpr int32_t kFirstHighChipSelect = 4;
constexpr unsigned kHighChipSelectShift = 24;
constexpr uint32_t kHighChipSelectSpan = 1u << kHighChipSelectShift;
