// Breakpoint tables: three process-wide sorted arrays (program, memory read,
// memory write) of at most 16 entries, which the run loops scan before every
// instruction, and the memory-break prediction that decodes the next
// instruction to find the addresses it will write or read.
//
// The checks are plain functions over the tables, called directly by the run
// loop; they allocate nothing. Addresses go through the memory manager's
// MemifPhysicalAddress, memory through its side-effect-free debugger reads,
// and the registers are the processor core's CpuRegisters.
#pragma once
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "cpu/cpu.h"
#include "cpu/opcodes.h"
#include "memif.h"

enum BreakKind : int32_t { kBkProgram = 0, kBkMemRead = 1, kBkMemWrite = 2 };
constexpr int kBreakKinds = 3;
constexpr int kMaxBreakEntries = 16;

// One breakpoint as the list window keeps it.
struct TBreakPointList {
  uint8_t Enabled = 0;
  uint16_t Segment = 0;  // physical memory breakpoints: the high 16 bits of the address
  uint16_t Offset = 0;   // physical memory breakpoints: the low 16 bits
  uint32_t Physical = 0;
  int32_t Kind = kBkProgram;
  uint8_t Logical = 0;  // compared as segment:offset (linear)
  std::string Comment;
};

struct BreakEntry {
  uint8_t Enabled;
  uint8_t Logical;
  uint32_t Physical;  // program: 0 for a logical entry
  uint32_t Linear;    // memory kinds: 0 for a physical entry
  uint16_t Segment, Offset;
  TBreakPointList* Item;
  char Comment[128];
};

extern BreakEntry BreakTables[kBreakKinds][kMaxBreakEntries];
extern int32_t BreakCounts[kBreakKinds];
// The lowest and highest Physical of each table's armed entries (low above
// high while none is armed): a byte address outside needs no scan. Kept by
// the functions below.
extern uint32_t BreakArmedLow[kBreakKinds];
extern uint32_t BreakArmedHigh[kBreakKinds];
// Every page the memory manager maps is 16 KB and 16 KB aligned, so a byte's
// physical address has the low 14 bits of its linear address. One bit per
// such page offset that an armed entry holds (for logical program entries,
// of their linear address): an address whose bit is clear cannot hit, and
// needs neither the translation nor the scan. An armed entry at physical 0,
// where every unmapped address lands, sets every bit. Kept by the functions
// below.
constexpr uint32_t kBreakPageOffsets = 0x4000;
extern uint64_t BreakOffsetBits[kBreakKinds][kBreakPageOffsets / 64];
inline bool BreakMayHit(int kind, uint32_t linear) {
  const uint32_t k = linear & (kBreakPageOffsets - 1);
  return (BreakOffsetBits[kind][k >> 6] >> (k & 63) & 1) != 0;
}

// Adds the item's entry to its kind's table; false when the table is full or
// the kind is none of the three.
bool AddBreakEntry(TBreakPointList* item);
void SortBreakTable(int kind);
void RemoveBreakEntry(TBreakPointList* item);
void SetBreakEntryEnabled(TBreakPointList* item, bool enabled);
void ClearBreakTables();

// Memory-break prediction for the instruction whose bytes `code` points at
// (at least 10, from MemifCodePointer(CS, IP)). True, with the matched entry,
// when it will write (read) an address of an armed entry.
bool PredictMemoryWrite(const uint8_t* code, BreakEntry** entry);
bool PredictMemoryRead(const uint8_t* code, BreakEntry** entry);

// Every address an instruction can touch lies in the 64 KB window of one of
// the four segment registers (an offset wraps inside its segment), or, for
// the interrupt instructions' vector fetch, in the vector table at 0:0000-03FF.
// Where a window holds an armed entry of a table depends only on the
// segment value, on the memory map and on the table, so it is worked out
// when one of the three changes and read with a few compares per instruction.
// A window in blocks of 16 bytes: bit (offset >> 4) is set when an armed
// entry can match one of those 16 offsets of the window.
constexpr unsigned kBreakBlockShift = 4;
constexpr unsigned kBreakBlockWords = (0x10000u >> kBreakBlockShift) / 64;
struct BreakWindowCache {
  // ES, CS, SS, DS, the processor's own order: compared with the registers
  // as one 8-byte word.
  alignas(8) uint16_t Segments[4];
  // MemifMapChanges when worked out, and 0 (1 before the first time and
  // after a change of the tables) right after it: both together are
  // compared with the map count as one 8-byte word.
  uint32_t MapChanges = 0;
  uint32_t Spoiled = 1;
  // Per table, bit i: the window of Segments[i] holds an armed entry; bit 4:
  // the vector table does.
  uint8_t Armed[kBreakKinds];
  uint8_t SlotArmed[4];  // per window, bit `kind`: it holds an armed entry of that table
  uint8_t VectorArmed;   // the same for the vector table
  // Bit 0: the window of CS holds an armed program entry; bit 1: some
  // window, or the vector table, holds an armed memory entry.
  uint8_t Reach;
  uint8_t MemoryWindows;  // bit i: the window of Segments[i] holds an armed memory entry
  // The offsets from the first to the last marked program block in the
  // window of CS, for a look before the blocks (0 and 0 while none is marked).
  uint16_t ProgramLow, ProgramSpan;
  // Per table and window, the blocks that hold an armed entry; per window,
  // those of either memory table.
  uint64_t Blocks[kBreakKinds][4][kBreakBlockWords];
  uint64_t MemoryBlocks[4][kBreakBlockWords];
  // Per window, bit b: memory block b or the one after it (wrapping in the
  // window) is marked. An operand of at most 4 bytes at an offset in block b
  // lies in blocks b and b + 1, so one bit answers for all of it.
  uint64_t MemoryPairs[4][kBreakBlockWords];
};
extern BreakWindowCache BreakWindows;
static_assert(kRCS == kRES + 1 && kRSS == kRES + 2 && kRDS == kRES + 3);
constexpr unsigned kWindowES = 0, kWindowCS = 1, kWindowSS = 2, kWindowDS = 3;
// Works the cache out afresh for the segment registers as they stand.
void RefreshBreakWindows();
// Makes the next look work the cache out afresh: the tables changed.
void InvalidateBreakWindows();
// Whether the cache holds for the segment registers, map and tables as they stand.
inline bool BreakWindowsCurrent() {
  const BreakWindowCache& w = BreakWindows;
  static_assert(offsetof(BreakWindowCache, Spoiled) == offsetof(BreakWindowCache, MapChanges) + 4);
  uint64_t held, now, heldMap;
  std::memcpy(&held, w.Segments, sizeof held);
  std::memcpy(&now, &CpuRegisters[kRES], sizeof now);
  std::memcpy(&heldMap, &w.MapChanges, sizeof heldMap);
  return ((held ^ now) | (heldMap ^ uint64_t{MemifMapChanges})) == 0;  // one branch
}
// The cache, worked out for the segment registers, map and tables as they stand.
inline const BreakWindowCache& CurrentBreakWindows() {
  if (!BreakWindowsCurrent()) [[unlikely]]
    RefreshBreakWindows();
  return BreakWindows;
}
// Whether the 16-byte block of `offset` in a window holds an armed entry.
inline bool BreakBlockArmed(const uint64_t* blocks, uint16_t offset) {
  return (blocks[offset >> (kBreakBlockShift + 6)] >> (offset >> kBreakBlockShift & 63) & 1) != 0;
}
// The same for offsets first to first + span (span below 16, wrapping in
// the window): they lie in at most two blocks.
inline bool BreakSpanArmed(const uint64_t* blocks, uint16_t first, unsigned span) {
  return BreakBlockArmed(blocks, first) ||
         BreakBlockArmed(blocks, static_cast<uint16_t>(first + span));
}

// The index of the program entry that stops at segment:offset, or -1.
inline int CheckProgramBreak(uint16_t segment, uint16_t offset) {
  const int count = BreakCounts[kBkProgram];
  if (count == 0) return -1;
  const uint32_t linear = uint32_t{segment} * 16u + offset;
  if (!BreakMayHit(kBkProgram, linear)) return -1;
  const uint32_t physical = MemifPhysicalAddress(segment, offset);
  const BreakEntry* t = BreakTables[kBkProgram];
  for (int i = 0; i < count; ++i) {
    if (t[i].Logical) {
      if (t[i].Linear == linear && t[i].Enabled) return i;
    } else {
      if (t[i].Physical > physical) break;
      if (t[i].Physical == physical && t[i].Enabled) return i;
    }
  }
  return -1;
}

// What the first byte of an instruction can touch in one direction, for the
// window filter: bits of a ModR/M operand, the stack next to SP (16 bytes
// below it for writes, 16 from it for reads), a direct address after the
// opcode; a segment override, after which the next byte is looked up; or
// anything else, which the predictor works out.
enum BreakFilterReach : uint8_t {
  kBfModRM = 1,
  kBfStack = 2,
  kBfDirect = 4,
  kBfOverride = 8,
  kBfPredict = 16,
};
extern const std::array<uint8_t, 256> WriteFilter;
extern const std::array<uint8_t, 256> ReadFilter;
// Both directions at once: the stack 16 bytes either side of SP.
extern const std::array<uint8_t, 256> MemoryFilter;

// False only when no address the instruction at `code` can touch in the
// table's direction lies in a block of its window that holds an armed entry.
// The operands' part (out of line) runs only while a window the instruction
// can reach holds one.
bool MemoryOperandsMayHit(int kind, uint8_t reach, const uint8_t* code);
inline bool MemoryBreakMayHit(const std::array<uint8_t, 256>& filter, int kind,
                              const uint8_t* code) {
  if (!code) return true;  // no bytes at hand: the predictor reads them itself
  const uint8_t reach = filter[code[0]];
  if (reach == 0 || (reach == kBfModRM && ModRmModOf(code[1]) == 3)) return false;
  if (CurrentBreakWindows().Armed[kind] == 0) return false;
  return MemoryOperandsMayHit(kind, reach, code);
}

// The kinds (bit `kind`) whose table holds an armed entry.
extern uint8_t BreakArmedKinds;

// The three checks at once, for the run loop: false only when none of them
// can stop before the instruction at CS:IP (`code` its bytes): no armed
// entry, or none in the block of CS:IP and none in a block of a window the
// instruction can touch memory in, either direction. Otherwise the checks
// decide.
bool MemoryOperandsMayHitEither(uint8_t reach, const uint8_t* code);

// The run loop's look at a first byte: MemoryFilter's answer sorted into the
// forms it works out in line (a ModR/M operand, the stack, both, a direct
// address, a segment override) and the rest, which goes to
// MemoryOperandsMayHitEither.
enum BreakLook : uint8_t {
  kBlNone,
  kBlModRM,
  kBlStack,
  kBlModRMStack,
  kBlDirect,
  kBlOverride,
  kBlOther,
};
constexpr uint8_t BreakLookOf(uint8_t reach) {
  switch (reach) {
    case 0: return kBlNone;
    case kBfModRM: return kBlModRM;
    case kBfStack: return kBlStack;
    case kBfModRM | kBfStack: return kBlModRMStack;
    case kBfDirect: return kBlDirect;
    case kBfOverride: return kBlOverride;
    default: return kBlOther;
  }
}
extern const std::array<uint8_t, 256> BreakLooks;
// The same by the first two bytes (the first in the low half): a ModR/M
// operand that is a register counts as none.
extern const std::array<uint8_t, 0x10000> BreakPairLooks;
inline uint8_t BreakLookAt(const uint8_t* code) {
  uint16_t word;
  std::memcpy(&word, code, sizeof word);
  return BreakPairLooks[word];
}

// The ModR/M operand's offset without prefixes, by the ModR/M byte: the
// 8086 16-bit addressing table as two base registers under masks, the
// displacement (the word after the ModR/M byte, shifted left and back
// arithmetically by Shift to sign-extend its first byte alone, under
// DisplacementMask), and where in BreakWindows the memory
// pairs of the default segment's window (SS or DS) lie. Rows of mod 3, a
// register, are never looked at.
struct alignas(16) BreakEaRow {
  uint16_t Mask1, Mask2, DisplacementMask;
  uint16_t PairsAt;
  uint8_t Base1, Base2, Shift;
};
extern const std::array<BreakEaRow, 256> BreakEaRows;
// Where the memory pairs of a window lie in BreakWindows.
constexpr uint16_t BreakPairsAt(unsigned window) {
  return static_cast<uint16_t>(offsetof(BreakWindowCache, MemoryPairs) +
                               window * sizeof(BreakWindowCache::MemoryPairs[0]));
}

// The ModR/M operand at `modrm` (the displacement follows it) against the
// memory blocks; `pairsAt` where the pairs of its window lie (0: its
// default segment's).
[[gnu::always_inline]] inline bool BreakModRmMayHit(const BreakWindowCache& w, const uint8_t* modrm,
                                                    uint16_t pairsAt) {
  const BreakEaRow& f = BreakEaRows[modrm[0]];
  const uint16_t* r = CpuRegisters.data();
  uint16_t word;
  std::memcpy(&word, modrm + 1, sizeof word);
  const uint16_t displacement =
      static_cast<uint16_t>(static_cast<int16_t>(word << f.Shift) >> f.Shift & f.DisplacementMask);
  const uint16_t offset =
      static_cast<uint16_t>((r[f.Base1] & f.Mask1) + (r[f.Base2] & f.Mask2) + displacement);
  const auto* pairs = reinterpret_cast<const uint64_t*>(reinterpret_cast<const char*>(&w) +
                                                        (pairsAt ? pairsAt : f.PairsAt));
  return BreakBlockArmed(pairs, offset);  // at most a doubleword
}

// BreakMayStop once a table holds an armed entry; `cs` is the processor's
// CS and `code` the bytes at CS:IP (never null).
[[gnu::always_inline]] inline bool BreakArmedMayStop(uint16_t cs, uint16_t ip,
                                                     const uint8_t* code) {
  assert(cs == CpuRegisters[kRCS] && code);
  (void)cs;
  const BreakWindowCache& w = CurrentBreakWindows();
  if (static_cast<uint16_t>(ip - w.ProgramLow) <= w.ProgramSpan &&
      BreakBlockArmed(w.Blocks[kBkProgram][kWindowCS], ip))
    return true;
  // Without an armed memory entry in reach every block below is clear.
  const uint8_t look = BreakLookAt(code);
  if (look == kBlNone) return false;
  if ((w.Reach & 2) == 0) return false;  // no armed memory entry in any window
  if (look == kBlModRM)  // a ModR/M operand without prefixes, the most frequent access
    return BreakModRmMayHit(w, code + 1, 0);
  if (look <= kBlModRMStack) {  // 16 bytes either side of SP: blocks b to b + 2 of SP - 16
    if (w.MemoryWindows >> kWindowSS & 1) {
      const uint16_t below = static_cast<uint16_t>(CpuRegisters[kRSP] - 16);
      const uint64_t* pairs = w.MemoryPairs[kWindowSS];
      if (BreakBlockArmed(pairs, below) ||
          BreakBlockArmed(pairs, static_cast<uint16_t>(below + 16)))
        return true;
    }
    return look == kBlModRMStack && BreakModRmMayHit(w, code + 1, 0);
  }
  if (look == kBlDirect) {
    uint16_t offset;
    std::memcpy(&offset, code + 1, sizeof offset);
    return BreakBlockArmed(w.MemoryPairs[kWindowDS], offset);
  }
  if (look == kBlOverride) {
    // The override's window for the ModR/M or direct operand of the next byte.
    const unsigned window = SegmentOfPrefix(code[0]);
    const uint8_t next = BreakLookAt(code + 1);
    if (next == kBlModRM) return BreakModRmMayHit(w, code + 2, BreakPairsAt(window));
    if (next == kBlNone) return false;
    if (next == kBlDirect) {
      uint16_t offset;
      std::memcpy(&offset, code + 2, sizeof offset);
      return BreakBlockArmed(w.MemoryPairs[window], offset);
    }
  }
  return (w.Reach & 2) != 0 && MemoryOperandsMayHitEither(MemoryFilter[code[0]], code);
}
inline bool BreakMayStop(uint16_t cs, uint16_t ip, const uint8_t* code) {
  if (BreakArmedKinds == 0) return false;
  if (!code) return true;
  if (cs != CpuRegisters[kRCS]) return true;  // the look reads the processor's registers
  return BreakArmedMayStop(cs, ip, code);
}

// With no armed entry, or with no address the instruction can touch in the
// table's direction in a block of its window that holds an armed entry, no
// prediction can hit: the instruction is not decoded further.
inline bool CheckMemoryWriteBreak(const uint8_t* code, BreakEntry** entry) {
  if (BreakArmedLow[kBkMemWrite] > BreakArmedHigh[kBkMemWrite]) return false;
  if (!MemoryBreakMayHit(WriteFilter, kBkMemWrite, code)) return false;
  return PredictMemoryWrite(code, entry);
}
inline bool CheckMemoryReadBreak(const uint8_t* code, BreakEntry** entry) {
  if (BreakArmedLow[kBkMemRead] > BreakArmedHigh[kBkMemRead]) return false;
  if (!MemoryBreakMayHit(ReadFilter, kBkMemRead, code)) return false;
  return PredictMemoryRead(code, entry);
}

// The memory operand of the instruction at segment:offset and the value
// stored there, "[1000:0123] DS:0456=7F"; false when it has none.
bool PeekMemoryOperand(uint16_t offset, uint16_t segment, std::string& text);
