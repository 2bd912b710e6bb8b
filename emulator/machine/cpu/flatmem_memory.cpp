/*
 * Backs the Memif functions with a plain 1 MB array, so the processor core can run without a
 * memory manager. CPU-form accesses are counted, optionally logged, and written through Store,
 * which honours the read-only range. Load, Peek, Poke and the debug forms reach the array directly
 * and leave no trace in counters or log. All state is global and persists until ResetMemory clears
 * it.
 */
#include "cpu/flatmem_memory.h"

#include <cstring>

#include "cpu/cpu.h"
#include "memif.h"

namespace flatmem {

uint8_t Memory[kSize + 16];
Counters Count;

namespace {
bool logging = false;
Access accessLog[kLogCapacity];
size_t accessCount = 0;
uint32_t readOnlyBegin = 0, readOnlyEnd = 0;
// Backs code pointers that cannot point into Memory; the next such fetch overwrites it, so a
// pointer is good only until then.
uint8_t scratch[16];
uint16_t fetchStatus = 0;

inline void Log(char kind, uint16_t segment, uint16_t offset, uint16_t value) {
  if (logging && accessCount < kLogCapacity)
    accessLog[accessCount++] = Access{kind, segment, offset, value};
}
inline void Store(uint32_t linear, uint8_t value) {
  // With begin equal to end, as after a reset, no address matches and all writes pass.
  if (linear >= readOnlyBegin && linear < readOnlyEnd) return;
  Memory[linear] = value;
}
}  // namespace

void SetLogging(bool on) {
  logging = on;
}
size_t LogSize() {
  return accessCount;
}
const Access& LogAt(size_t i) {
  return accessLog[i];
}
void SetReadOnly(uint32_t begin, uint32_t end) {
  readOnlyBegin = begin;
  readOnlyEnd = end;
}
void SetFetchStatus(uint16_t status) {
  fetchStatus = status;
}

void Load(uint16_t segment, uint16_t offset, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  const uint32_t base = Linear(segment, offset);
  // Wraps on the linear address, so data running past offset 0xFFFF continues into the following
  // paragraph instead of returning to the segment's start. The read-only range does not apply,
  // which lets a test fill it.
  for (size_t i = 0; i < size; ++i) Memory[(base + i) & (kSize - 1)] = p[i];
}
uint8_t Peek(uint16_t segment, uint16_t offset) {
  return Memory[Linear(segment, offset)];
}
uint16_t PeekWord(uint16_t segment, uint16_t offset) {
  // The offset wraps at 16 bits: a word at offset 0xFFFF takes its high byte from offset 0 of the
  // same segment.
  return static_cast<uint16_t>(Peek(segment, offset) |
                               (Peek(segment, static_cast<uint16_t>(offset + 1)) << 8));
}
void Poke(uint16_t segment, uint16_t offset, uint8_t value) {
  Memory[Linear(segment, offset)] = value;
}
void PokeWord(uint16_t segment, uint16_t offset, uint16_t value) {
  Poke(segment, offset, static_cast<uint8_t>(value));
  Poke(segment, static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
}

void ResetMemory() {
  std::memset(Memory, 0, sizeof Memory);
  Count = Counters{};
  logging = false;
  accessCount = 0;
  readOnlyBegin = readOnlyEnd = 0;
  fetchStatus = 0;
}

}  // namespace flatmem

using namespace flatmem;

uint8_t MemifReadByte(uint16_t offset, uint16_t segment) {
  ++Count.byteReads;
  const uint8_t v = Memory[Linear(segment, offset)];
  Log('r', segment, offset, v);
  return v;
}
uint16_t MemifReadWord(uint16_t offset, uint16_t segment) {
  ++Count.wordReads;
  const uint16_t v = PeekWord(segment, offset);
  Log('R', segment, offset, v);
  return v;
}
void MemifWriteByte(uint16_t offset, uint16_t segment, uint8_t value) {
  ++Count.byteWrites;
  Log('w', segment, offset, value);
  Store(Linear(segment, offset), value);
}
void MemifWriteWord(uint16_t offset, uint16_t segment, uint16_t value) {
  ++Count.wordWrites;
  Log('W', segment, offset, value);
  // Each byte is checked against the read-only range by itself, so a word straddling its edge is
  // half written.
  Store(Linear(segment, offset), static_cast<uint8_t>(value));
  Store(Linear(segment, static_cast<uint16_t>(offset + 1)), static_cast<uint8_t>(value >> 8));
}

uint8_t MemifDebugReadByte(uint16_t offset, uint16_t segment) {
  return Peek(segment, offset);
}
uint16_t MemifDebugReadWord(uint16_t offset, uint16_t segment) {
  return PeekWord(segment, offset);
}
void MemifDebugWriteByte(uint16_t offset, uint16_t segment, uint8_t value) {
  Poke(segment, offset, value);
}

// Straight into the array while ten bytes lie inside the segment and below
// 1 MB; otherwise a copy whose offsets wrap within the segment.
const uint8_t* MemifCodePointer(uint16_t segment, uint16_t offset) {
  ++Count.codeFetches;
  // Only the status reports the failure; a readable pointer is still returned, so callers must
  // test CpuStatus before executing from it.
  if (fetchStatus) CpuStatus = fetchStatus;
  const uint32_t linear = Linear(segment, offset);
  // From offset 0xFFF6 the tenth byte is at 0xFFFF, the last in the segment. At FFFF:0007 the
  // linear address 0xFFFF7 plus 10 exceeds 1 MB, so that fetch is copied.
  if (offset <= 0xFFF6 && linear + 10 <= kSize) return &Memory[linear];
  for (unsigned i = 0; i < 10; ++i) scratch[i] = Peek(segment, static_cast<uint16_t>(offset + i));
  return scratch;
}
uint32_t MemifPhysicalAddress(uint16_t segment, uint16_t offset) {
  return Linear(segment, offset);
}
// The flat memory's map never changes.
uint32_t MemifMapChanges = 0;
