// Instruction-byte access and ModR/M effective addresses shared by the
// memory-break prediction and the operand preview.
#pragma once
#include <cstdint>

#include "cpu/cpu.h"
#include "memif.h"

namespace debugdecode {

// The longest prefix run the processor executes; one more prefix byte stops it.
constexpr int kMaxPrefixes = 15;

// The bytes of the instruction at cs:ip: the first `avail` from a buffer,
// the rest through the debugger reads at cs:ip + k (wrapping in the segment),
// so that a long prefix run never reads past the buffer.
struct CodeBytes {
  const uint8_t* bytes;
  int avail;
  uint16_t cs, ip;
  uint8_t operator[](int k) const {
    return k < avail ? bytes[k] : MemifDebugReadByte(static_cast<uint16_t>(ip + k), cs);
  }
  uint16_t Word(int k) const { return static_cast<uint16_t>((*this)[k] | ((*this)[k + 1] << 8)); }
};

// Pending prefixes of one decode.
struct Prefixes {
  uint8_t segment = 0;  // 0x26 ES, 0x2E CS, 0x36 SS, 0x3E DS
  uint8_t repeat = 0;   // 0xF2, 0xF3
  uint8_t lock = 0;     // 0xF0, recorded only
};

constexpr bool IsPrefix(uint8_t b) {
  return b == 0x26 || b == 0x2E || b == 0x36 || b == 0x3E || b == 0xF0 || b == 0xF2 || b == 0xF3;
}

// Consumes the prefix run; returns the opcode's position, or -1 when the
// run is longer than the processor executes.
inline int ReadPrefixes(const CodeBytes& c, Prefixes& p) {
  int pos = 0;
  for (; IsPrefix(c[pos]); ++pos) {
    if (pos == kMaxPrefixes) return -1;
    const uint8_t b = c[pos];
    if (b == 0xF0)
      p.lock = b;
    else if (b == 0xF2 || b == 0xF3)
      p.repeat = b;
    else
      p.segment = b;
  }
  return pos;
}

inline uint16_t OverrideValue(uint8_t prefix) {
  switch (prefix) {
    case 0x26: return CpuRegisters[rES];
    case 0x2E: return CpuRegisters[rCS];
    case 0x36: return CpuRegisters[rSS];
    default: return CpuRegisters[rDS];
  }
}
inline const char* OverrideName(uint8_t prefix) {
  switch (prefix) {
    case 0x26: return "ES";
    case 0x2E: return "CS";
    case 0x36: return "SS";
    default: return "DS";
  }
}

struct EffectiveAddress {
  uint16_t offset = 0;
  uint16_t segment = 0;
  char name[3] = {};
  bool isRegister = false;
};

// The ModR/M operand of the opcode at `pos`: the 8086 16-bit addressing
// table, SS by default for BP-based forms, a pending override replacing the
// default segment.
inline EffectiveAddress DecodeEffectiveAddress(const CodeBytes& c, int pos, const Prefixes& p) {
  EffectiveAddress ea;
  const uint8_t modrm = c[pos + 1];
  const unsigned mod = modrm >> 6, rm = modrm & 7;
  if (mod == 3) {
    ea.isRegister = true;
    return ea;
  }
  const auto& r = CpuRegisters;
  static constexpr unsigned kBase[8] = {rBX, rBX, rBP, rBP, rSI, rDI, rBP, rBX};
  static constexpr int kIndex[8] = {rSI, rDI, rSI, rDI, -1, -1, -1, -1};
  uint16_t offset = 0;
  bool stack = rm == 2 || rm == 3;
  if (mod == 0 && rm == 6) {
    offset = c.Word(pos + 2);
  } else {
    offset = r[kBase[rm]];
    if (kIndex[rm] >= 0) offset = static_cast<uint16_t>(offset + r[kIndex[rm]]);
    if (rm == 6) stack = true;
    if (mod == 1) offset = static_cast<uint16_t>(offset + static_cast<int8_t>(c[pos + 2]));
    if (mod == 2) offset = static_cast<uint16_t>(offset + c.Word(pos + 2));
  }
  ea.offset = offset;
  if (p.segment) {
    ea.segment = OverrideValue(p.segment);
    const char* n = OverrideName(p.segment);
    ea.name[0] = n[0];
    ea.name[1] = n[1];
  } else {
    ea.segment = stack ? r[rSS] : r[rDS];
    ea.name[0] = stack ? 'S' : 'D';
    ea.name[1] = 'S';
  }
  return ea;
}

// The reg field of the ModR/M byte after the opcode at `pos`.
inline unsigned RegField(const CodeBytes& c, int pos) {
  return (c[pos + 1] >> 3) & 7;
}

}  // namespace debugdecode
