// The memory half of flatmem: a flat 1 MB memory behind the Memif functions,
// for the processor core's and the port model's tests and benchmarks.
// Physical address = segment * 16 + offset, wrapping at 1 MB, word accesses
// wrapping within their segment, and one optional read-only range where CPU
// writes are dropped. It defines neither the port functions nor the memory
// manager's port hooks, so it links beside the real port model; flatmem.h
// adds the recording port bus for the core alone.
#pragma once
#include <cstddef>
#include <cstdint>

namespace flatmem {

constexpr uint32_t kSize = 1u << 20;
// The emulated memory (16 spare bytes keep a 10-byte code pointer near the
// top inside the array; they are never addressed).
extern uint8_t Memory[kSize + 16];

inline uint32_t Linear(uint16_t segment, uint16_t offset) {
  return ((uint32_t{segment} << 4) + offset) & (kSize - 1);
}

// CPU-form accesses counted since the last Reset (debugger forms are not).
struct Counters {
  uint64_t byteReads, wordReads, byteWrites, wordWrites, codeFetches;
};
extern Counters Count;

// Optional log of CPU data accesses, off after Reset. Keeps the first
// kLogCapacity entries.
struct Access {
  char kind;  // 'r' byte read, 'R' word read, 'w' byte write, 'W' word write
  uint16_t segment, offset, value;
};
constexpr size_t kLogCapacity = 4096;
void SetLogging(bool on);
size_t LogSize();
const Access& LogAt(size_t i);

// CPU writes into [begin, end) are counted and logged but change nothing.
void SetReadOnly(uint32_t begin, uint32_t end);

// Makes every following code fetch set CpuStatus to `status` (0: off), as
// the memory manager does when a fetch fails.
void SetFetchStatus(uint16_t status);

// Copies bytes in at segment:offset (linear, wrapping at 1 MB).
void Load(uint16_t segment, uint16_t offset, const void* data, size_t size);
uint8_t Peek(uint16_t segment, uint16_t offset);
uint16_t PeekWord(uint16_t segment, uint16_t offset);
void Poke(uint16_t segment, uint16_t offset, uint8_t value);
void PokeWord(uint16_t segment, uint16_t offset, uint16_t value);

// Zero memory; clear counters, the access log, the read-only range and the
// fetch status. (Reset in flatmem.h does this and clears the port side.)
void ResetMemory();

}  // namespace flatmem
