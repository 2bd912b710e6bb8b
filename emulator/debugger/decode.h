// Instruction-byte access and ModR/M effective addresses shared by the
// memory-break prediction and the operand preview.
#pragma once
#include <cstdint>

#include "cpu/cpu.h"
#include "cpu/opcodes.h"
#include "memif.h"

namespace debugdecode {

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

// Pending prefixes of one decode (cpu/prefixes.h), as the processor keeps them.
struct Prefixes {
  uint8_t segment = 0;  // the segment override prefix byte
  uint8_t repeat = 0;   // the repeat prefix byte
  uint8_t lock = 0;     // the lock prefix byte, recorded only
};

// Consumes the prefix run; returns the opcode's position, or -1 when the
// run is longer than the processor executes (one more prefix byte stops it).
inline int ReadPrefixes(const CodeBytes& c, Prefixes& p) {
  int pos = 0;
  for (; IsPrefixByte(c[pos]); ++pos) {
    if (pos == static_cast<int>(kMaxPrefixes)) return -1;
    const uint8_t b = c[pos];
    switch (PrefixKindOf(b)) {
      case kPkLock: p.lock = b; break;
      case kPkRepeat: p.repeat = b; break;
      default: p.segment = b; break;
    }
  }
  return pos;
}

// The value and the name of the segment register a segment override selects.
inline uint16_t OverrideValue(uint8_t prefix) {
  return CpuRegisters[kRES + SegmentOfPrefix(prefix)];
}
inline const char* OverrideName(uint8_t prefix) {
  return kSegmentRegisterNames[SegmentOfPrefix(prefix)];
}

struct EffectiveAddress {
  uint16_t offset = 0;
  uint16_t segment = 0;
  bool isRegister = false;
  bool stack = false;  // the default segment is SS (BP-based forms)
};

// The ModR/M operand of the opcode at `pos`: the 8086 16-bit addressing
// table, SS by default for BP-based forms, a pending override replacing the
// default segment.
inline EffectiveAddress DecodeEffectiveAddress(const CodeBytes& c, int pos, const Prefixes& p) {
  EffectiveAddress ea;
  const uint8_t modrm = c[pos + 1];
  const unsigned mod = ModRmModOf(modrm), rm = ModRmRmOf(modrm);
  if (mod == 3) {
    ea.isRegister = true;
    return ea;
  }
  const auto& r = CpuRegisters;
  const EaForm& form = kEaForms[rm];
  uint16_t offset = form.Base == kEaNone ? 0 : r[form.Base];
  if (form.Index != kEaNone) offset = static_cast<uint16_t>(offset + r[form.Index]);
  if (ModRmIsDirect(modrm)) offset = c.Word(pos + 2);
  if (mod == 1) offset = static_cast<uint16_t>(offset + static_cast<int8_t>(c[pos + 2]));
  if (mod == 2) offset = static_cast<uint16_t>(offset + c.Word(pos + 2));
  ea.offset = offset;
  ea.stack = ModRmDefaultsToStack(modrm);
  ea.segment = p.segment ? OverrideValue(p.segment) : ea.stack ? r[kRSS] : r[kRDS];
  return ea;
}

// The segment register's name of an operand: the override's, else "SS" or "DS".
inline const char* SegmentName(const EffectiveAddress& ea, const Prefixes& p) {
  return p.segment ? OverrideName(p.segment) : ea.stack ? "SS" : "DS";
}

// The reg field of the ModR/M byte after the opcode at `pos`.
inline unsigned RegField(const CodeBytes& c, int pos) {
  return ModRmRegOf(c[pos + 1]);
}

}  // namespace debugdecode
