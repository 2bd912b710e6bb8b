// The instruction prefixes of the processor: which bytes they are, what each
// one does and the longest run of them it executes. The core, the debugger's
// decoding and the disassembler plug-in read them here. The header needs
// nothing else, so the plug-in includes it without linking the core.
#pragma once
#include <cstdint>

enum CpuPrefixKind : uint8_t {
  pkNone = 0,  // not a prefix
  pkSegment,   // segment override of the memory operand
  pkRepeat,    // REPNE or REP/REPE of a string instruction
  pkLock,      // bus lock; kept and cleared, no effect
};

struct CpuPrefixFact {
  uint8_t Byte;
  CpuPrefixKind Kind;
  uint8_t Segment;  // segment override: the register's encoding, ES CS SS DS = 0..3
};

// clang-format off
constexpr CpuPrefixFact kCpuPrefixes[] = {
    {0x26, pkSegment, 0},  // ES:
    {0x2E, pkSegment, 1},  // CS:
    {0x36, pkSegment, 2},  // SS:
    {0x3E, pkSegment, 3},  // DS:
    {0xF0, pkLock,    0},  // LOCK
    {0xF2, pkRepeat,  0},  // REPNE
    {0xF3, pkRepeat,  0},  // REP/REPE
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
  return PrefixKindOf(b) != pkNone;
}
// The segment register's encoding (ES CS SS DS = 0..3) a segment override
// prefix selects; its word in the register file is 8 + this.
constexpr unsigned SegmentOfPrefix(uint8_t prefix) {
  return kCpuPrefixLookup.Segment[prefix];
}
