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
#include <cstdint>
#include <cstring>
#include <string>

#include "cpu/cpu.h"
#include "cpu/opcodes.h"
#include "memif.h"

enum BreakKind : int32_t { bkProgram = 0, bkMemRead = 1, bkMemWrite = 2 };
constexpr int kBreakKinds = 3;
constexpr int kMaxBreakEntries = 16;

// One breakpoint as the list window keeps it.
struct TBreakPointList {
  uint8_t Enabled = 0;
  uint16_t Segment = 0;  // physical memory breakpoints: the high 16 bits of the address
  uint16_t Offset = 0;   // physical memory breakpoints: the low 16 bits
  uint32_t Physical = 0;
  int32_t Kind = bkProgram;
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

// The index of the program entry that stops at segment:offset, or -1.
inline int CheckProgramBreak(uint16_t segment, uint16_t offset) {
  const int count = BreakCounts[bkProgram];
  if (count == 0) return -1;
  const uint32_t linear = uint32_t{segment} * 16u + offset;
  if (!BreakMayHit(bkProgram, linear)) return -1;
  const uint32_t physical = MemifPhysicalAddress(segment, offset);
  const BreakEntry* t = BreakTables[bkProgram];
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

// Memory-break prediction for the instruction whose bytes `code` points at
// (at least 10, from MemifCodePointer(CS, IP)). True, with the matched entry,
// when it will write (read) an address of an armed entry.
bool PredictMemoryWrite(const uint8_t* code, BreakEntry** entry);
bool PredictMemoryRead(const uint8_t* code, BreakEntry** entry);

// What an opcode can touch in one direction, before any decode: nothing; a
// ModR/M operand only (nothing when it is a register); or more (stack,
// string and direct operands, prefixes), which the predictor works out.
enum PredictReach : uint8_t { prNone = 0, prModRM = 1, prDecode = 2 };
extern const std::array<uint8_t, 256> WriteReach;
extern const std::array<uint8_t, 256> ReadReach;
inline bool MayTouch(const std::array<uint8_t, 256>& reach, const uint8_t* code) {
  if (!code) return true;  // no bytes at hand: the predictor reads them itself
  const uint8_t r = reach[code[0]];
  return r == prDecode || (r == prModRM && ModRmModOf(code[1]) != 3);
}

// Every address an instruction can touch lies in the 64 KB window of one of
// the four segment registers (an offset wraps inside its segment), or, for
// the interrupt instructions' vector fetch, in the vector table at 0:0000-03FF.
// Whether a window holds an armed entry of a table depends only on the
// segment value, on the memory map and on the table, so it is worked out
// when one of the three changes and read with one compare per instruction.
// Bumped by every change of the tables (the functions below).
extern uint32_t BreakTableChanges;
struct BreakWindowCache {
  uint16_t Segments[4];  // ES, CS, SS, DS, the processor's own order
  uint32_t MapChanges;   // MemifMapChanges when worked out
  uint32_t TableChanges;
  // Per table, bit i: the window of Segments[i] holds an armed entry; bit 4:
  // the vector table does.
  uint8_t Armed[kBreakKinds];
  uint8_t SlotArmed[4];  // per window, bit `kind`: it holds an armed entry of that table
  uint8_t VectorArmed;   // the same for the vector table
  uint8_t Valid;         // 0 until first worked out
};
extern BreakWindowCache BreakWindows;
static_assert(rCS == rES + 1 && rSS == rES + 2 && rDS == rES + 3);
// Works the cache out afresh for the segment registers as they stand.
void RefreshBreakWindows();
// True when no address the next instruction can reach holds an armed entry
// of the table.
inline bool BreakWindowsClear(int kind) {
  const BreakWindowCache& w = BreakWindows;
  if (std::memcmp(w.Segments, &CpuRegisters[rES], sizeof w.Segments) != 0 ||
      w.MapChanges != MemifMapChanges || w.TableChanges != BreakTableChanges)
    RefreshBreakWindows();
  return w.Armed[kind] == 0;
}
// With no armed entry, with an instruction that cannot touch memory in the
// table's direction, or with no reachable window holding an armed entry, no
// prediction can hit: the instruction is not decoded.
inline bool CheckMemoryWriteBreak(const uint8_t* code, BreakEntry** entry) {
  if (BreakArmedLow[bkMemWrite] > BreakArmedHigh[bkMemWrite]) return false;
  if (!MayTouch(WriteReach, code)) return false;
  if (BreakWindowsClear(bkMemWrite)) return false;
  return PredictMemoryWrite(code, entry);
}
inline bool CheckMemoryReadBreak(const uint8_t* code, BreakEntry** entry) {
  if (BreakArmedLow[bkMemRead] > BreakArmedHigh[bkMemRead]) return false;
  if (!MayTouch(ReadReach, code)) return false;
  if (BreakWindowsClear(bkMemRead)) return false;
  return PredictMemoryRead(code, entry);
}

// The memory operand of the instruction at segment:offset and the value
// stored there, "[1000:0123] DS:0456=7F"; false when it has none.
bool PeekMemoryOperand(uint16_t offset, uint16_t segment, std::string& text);
