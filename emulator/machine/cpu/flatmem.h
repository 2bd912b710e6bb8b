// A flat 1 MB memory and a recording port bus behind the Memif and port
// functions, for the processor core's tests and benchmarks. Linking this
// library instead of the memory manager gives the core plain RAM: physical
// address = segment * 16 + offset, wrapping at 1 MB, word accesses wrapping
// within their segment, and one optional read-only range where CPU writes are
// dropped.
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

// Ports. ReadIOPort returns PortInput[port]; every byte access is logged
// (the first kLogCapacity of them). The word forms are two byte accesses,
// low port first. A hook, when set, sees every byte written.
extern uint8_t PortInput[65536];
struct PortAccess {
  bool write;
  uint16_t port;
  uint8_t value;
};
size_t PortLogSize();
const PortAccess& PortLogAt(size_t i);
using PortWriteHook = void (*)(uint16_t port, uint8_t value);
void SetPortWriteHook(PortWriteHook hook);

// Makes every following code fetch set CpuStatus to `status` (0: off), as
// the memory manager does when a fetch fails.
void SetFetchStatus(uint16_t status);

// Copies bytes in at segment:offset (linear, wrapping at 1 MB).
void Load(uint16_t segment, uint16_t offset, const void* data, size_t size);
uint8_t Peek(uint16_t segment, uint16_t offset);
uint16_t PeekWord(uint16_t segment, uint16_t offset);
void Poke(uint16_t segment, uint16_t offset, uint8_t value);
void PokeWord(uint16_t segment, uint16_t offset, uint16_t value);

// Zero memory and port inputs; clear counters, logs, the read-only range and
// the hook and the fetch status.
void Reset();

}  // namespace flatmem
