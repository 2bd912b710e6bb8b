// The instruction prefixes of the processor: which bytes they are, what each
// one does and the longest run of them it executes. The core, the debugger's
// decoding, the assembler and the disassembler plug-in read them here.
#pragma once
#include <cstdint>

enum CpuPrefixKind : uint8_t {
  kPkNone = 0,  // not a prefix
  kPkSegment,   // segment override of the memory operand
  kPkRepeat,    // REPNE or REP/REPE of a string instruction
  kPkLock,      // bus lock; kept and cleared, no effect
};

struct CpuPrefixFact {
  uint8_t Byte;
  CpuPrefixKind Kind;
  uint8_t Segment;  // segment override: the register's encoding, ES CS SS DS = 0..3
};

// The prefix bytes.
constexpr uint8_t kPrefixEs = 0x26, kPrefixCs = 0x2E, kPrefixSs = 0x36, kPrefixDs = 0x3E;
constexpr uint8_t kPrefixLock = 0xF0;
constexpr uint8_t kPrefixRepne = 0xF2;  // REPNE/REPNZ
constexpr uint8_t kPrefixRepe = 0xF3;   // REP/REPE/REPZ

// clang-format off
constexpr CpuPrefixFact kCpuPrefixes[] = {
    {kPrefixEs,    kPkSegment, 0},  // ES:
    {kPrefixCs,    kPkSegment, 1},  // CS:
    {kPrefixSs,    kPkSegment, 2},  // SS:
    {kPrefixDs,    kPkSegment, 3},  // DS:
    {kPrefixLock,  kPkLock,   0},  // LOCK
    {kPrefixRepne, kPkRepeat, 0},  // REPNE
    {kPrefixRepe,  kPkRepeat, 0},  // REP/REPE
};
// clang-format on

// A run of prefixes is consumed in a loop. Fifteen is the longest run an
// instruction may carry here; a sixteenth prefix byte stops the processor
// with the undefined-opcode status, so that a segment full of prefixes can
// neither hang the emulator nor read past the fetched instruction bytes.
constexpr unsigned kMaxPrefixes = 15;

// The rows above by first byte, for the decoders.
struct CpuPrefixLookup {
  CpuPrefixKind Kind[256];
  uint8_t Segment[256];
  constexpr CpuPrefixLookup() : Kind{}, Segment{} {
    for (const CpuPrefixFact& p : kCpuPrefixes) {
      Kind[p.Byte] = p.Kind;
      Segment[p.Byte] = p.Segment;
    }
  }
};
inline constexpr CpuPrefixLookup kCpuPrefixLookup{};

constexpr CpuPrefixKind PrefixKindOf(uint8_t b) {
  return kCpuPrefixLookup.Kind[b];
}
constexpr bool IsPrefixByte(uint8_t b) {
  return PrefixKindOf(b) != kPkNone;
}
// The segment register's encoding (ES CS SS DS = 0..3) a segment override
// prefix selects; its word in the register file is 8 + this.
constexpr unsigned SegmentOfPrefix(uint8_t prefix) {
  return kCpuPrefixLookup.Segment[prefix];
}

// A repeated CMPS or SCAS ends after the element whose comparison found its
// operands equal (ZF set) under REPNE, or unequal (ZF clear) under REPE; CX
// reaching 0 ends it as well.
constexpr bool RepeatCompareEnds(uint8_t repeatPrefix, bool equal) {
  return repeatPrefix == kPrefixRepne ? equal : !equal;
}
