// Shared pieces of the instruction handlers: operand access, the stack, the
// flag arithmetic and the inline ModRM decoder. Private to the core.
#pragma once
#include "cpu/cpu.h"
#include "cpu/opcodes.h"
#include "memif.h"

namespace cpu86 {

// Little-endian word at instruction byte i.
inline uint16_t Imm16(const uint8_t* code, unsigned i) {
  return static_cast<uint16_t>(code[i] | (code[i + 1] << 8));
}
inline uint16_t SignExtend8(uint8_t b) {
  return static_cast<uint16_t>(static_cast<int16_t>(static_cast<int8_t>(b)));
}

inline uint16_t& Reg(unsigned wordIndex) {
  return CpuRegisters[wordIndex];
}
inline void AdvanceIP(unsigned n) {
  CpuRegisters[kRIP] = static_cast<uint16_t>(CpuRegisters[kRIP] + n);
}

inline bool FlagSet(uint16_t f) {
  return (CpuRegisters[kRFLAGS] & f) != 0;
}
inline uint32_t CarryIn() {
  return CpuRegisters[kRFLAGS] & kFCF;
}

// ---------------------------------------------------------------------------
// Stack: a push decrements SP and then writes at SS:SP; a pop reads at SS:SP
// and then increments SP. Both wrap at 16 bits.
inline void Push(uint16_t value) {
  uint16_t sp = static_cast<uint16_t>(CpuRegisters[kRSP] - 2);
  CpuRegisters[kRSP] = sp;
  MemifWriteWord(sp, CpuRegisters[kRSS], value);
}
inline uint16_t Pop() {
  uint16_t value = MemifReadWord(CpuRegisters[kRSP], CpuRegisters[kRSS]);
  CpuRegisters[kRSP] = static_cast<uint16_t>(CpuRegisters[kRSP] + 2);
  return value;
}
// POP into a register: the register receives the word before SP moves, so
// POP SP ends at the popped word + 2.
inline void PopInto(unsigned wordIndex) {
  CpuRegisters[wordIndex] = MemifReadWord(CpuRegisters[kRSP], CpuRegisters[kRSS]);
  CpuRegisters[kRSP] = static_cast<uint16_t>(CpuRegisters[kRSP] + 2);
}

// ---------------------------------------------------------------------------
// The reg field of the ModRM byte after the opcode at `code`: a register, or
// the member of an instruction group.
constexpr unsigned ModRmReg(const uint8_t* code) {
  return ModRmRegOf(code[1]);
}

// The base plus index of addressing form Rm (kEaForms) and its default
// segment, the registers chosen at compile time.
template <unsigned Rm>
inline void EaBaseAndSegment(const CpuRegisterFile& r, uint16_t& base, uint16_t& seg) {
  constexpr EaForm f = kEaForms[Rm];
  uint16_t v = 0;
  if constexpr (f.Base != kEaNone) v = r[f.Base];
  if constexpr (f.Index != kEaNone) v = static_cast<uint16_t>(v + r[f.Index]);
  base = v;
  seg = f.Stack ? r[kRSS] : r[kRDS];
}

// ModRM decoding, inlined into the handlers (the out-of-line DecodeModRm
// wraps this one).
inline void DecodeModRmInline(const uint8_t* code, unsigned kind, ModRmOperand& o) {
  const unsigned m = code[1];
  const unsigned mod = ModRmModOf(m), reg = ModRmRegOf(m), rm = ModRmRmOf(m);
  // A segment field of 4-7 names no register of the file: fold it onto ES-DS.
  o.RegIndex = static_cast<uint16_t>(kind == kMkWord      ? reg
                                     : kind == kMkSegment ? 8 + (reg & 3)
                                                          : ByteRegisterIndex(reg));
  if (mod == 3) {
    o.IsRegister = 1;
    o.Length = 2;
    o.RmIndex = static_cast<uint16_t>(kind == kMkByte ? ByteRegisterIndex(rm) : rm);
    o.Offset = 0;
    o.Segment = 0;
    return;
  }
  o.IsRegister = 0;
  o.RmIndex = 0;
  const CpuRegisterFile& r = CpuRegisters;
  uint16_t base;
  uint16_t seg;
  // One case per addressing form, each built from its row of kEaForms.
  switch (rm) {
    case 0: EaBaseAndSegment<0>(r, base, seg); break;
    case 1: EaBaseAndSegment<1>(r, base, seg); break;
    case 2: EaBaseAndSegment<2>(r, base, seg); break;
    case 3: EaBaseAndSegment<3>(r, base, seg); break;
    case 4: EaBaseAndSegment<4>(r, base, seg); break;
    case 5: EaBaseAndSegment<5>(r, base, seg); break;
    case 6: EaBaseAndSegment<6>(r, base, seg); break;
    default: EaBaseAndSegment<7>(r, base, seg); break;
  }
  if (mod == 0) {
    if (ModRmIsDirect(m)) {
      base = Imm16(code, 2);
      seg = r[kRDS];
      o.Length = 4;
    } else {
      o.Length = 2;
    }
  } else if (mod == 1) {
    base = static_cast<uint16_t>(base + SignExtend8(code[2]));
    o.Length = 3;
  } else {
    base = static_cast<uint16_t>(base + Imm16(code, 2));
    o.Length = 4;
  }
  o.Offset = base;
  o.Segment = ResolveSegment(seg);
}

// Operand access at width W (8 or 16).
template <unsigned W>
inline uint16_t ReadRm(const ModRmOperand& o) {
  if constexpr (W == 8) {
    return o.IsRegister ? ByteRegister(o.RmIndex) : MemifReadByte(o.Offset, o.Segment);
  } else {
    return o.IsRegister ? CpuRegisters[o.RmIndex] : MemifReadWord(o.Offset, o.Segment);
  }
}
template <unsigned W>
inline void WriteRm(const ModRmOperand& o, uint32_t value) {
  if constexpr (W == 8) {
    if (o.IsRegister)
      ByteRegister(o.RmIndex) = static_cast<uint8_t>(value);
    else
      MemifWriteByte(o.Offset, o.Segment, static_cast<uint8_t>(value));
  } else {
    if (o.IsRegister)
      CpuRegisters[o.RmIndex] = static_cast<uint16_t>(value);
    else
      MemifWriteWord(o.Offset, o.Segment, static_cast<uint16_t>(value));
  }
}
template <unsigned W>
inline uint16_t ReadReg(unsigned index) {
  if constexpr (W == 8)
    return ByteRegister(index);
  else
    return CpuRegisters[index];
}
template <unsigned W>
inline void WriteReg(unsigned index, uint32_t value) {
  if constexpr (W == 8)
    ByteRegister(index) = static_cast<uint8_t>(value);
  else
    CpuRegisters[index] = static_cast<uint16_t>(value);
}

// ---------------------------------------------------------------------------
// Flag arithmetic. Each helper returns the result at width W and puts the six
// arithmetic flags, as the 8086 family defines them, into `flags`.
extern const uint8_t ParityTable[256];  // kFPF for an even number of set bits

template <unsigned W>
constexpr uint32_t kMask = (1u << W) - 1;
template <unsigned W>
constexpr uint32_t kSign = 1u << (W - 1);

template <unsigned W>
inline uint16_t SzpFlags(uint32_t result) {
  result &= kMask<W>;
  uint16_t f = ParityTable[result & 0xFF];
  if (result == 0) f |= kFZF;
  if (result & kSign<W>) f |= kFSF;
  return f;
}

template <unsigned W>
inline uint32_t AddFlags(uint32_t a, uint32_t b, uint32_t carry, uint16_t& flags) {
  const uint32_t r = a + b + carry;
  flags = static_cast<uint16_t>(SzpFlags<W>(r) | ((r >> W) & 1) | ((a ^ b ^ r) & kFAF) |
                                (((a ^ r) & (b ^ r) & kSign<W>) ? kFOF : 0));
  return r & kMask<W>;
}

template <unsigned W>
inline uint32_t SubFlags(uint32_t a, uint32_t b, uint32_t borrow, uint16_t& flags) {
  const uint32_t r = a - b - borrow;
  flags = static_cast<uint16_t>(SzpFlags<W>(r) | ((r >> W) & 1) | ((a ^ b ^ r) & kFAF) |
                                (((a ^ b) & (a ^ r) & kSign<W>) ? kFOF : 0));
  return r & kMask<W>;
}

// AND, OR, XOR, TEST: CF and OF cleared; AF (undefined) cleared too.
template <unsigned W>
inline uint32_t LogicFlags(uint32_t r, uint16_t& flags) {
  flags = SzpFlags<W>(r);
  return r & kMask<W>;
}

// The eight two-operand operations in their encoding order.
enum AluOp : unsigned { kAluAdd = 0, kAluOr, kAluAdc, kAluSbb, kAluAnd, kAluSub, kAluXor, kAluCmp };

template <unsigned W>
inline uint32_t Alu(unsigned op, uint32_t a, uint32_t b, uint16_t& flags) {
  switch (op) {
    case kAluAdd: return AddFlags<W>(a, b, 0, flags);
    case kAluOr: return LogicFlags<W>(a | b, flags);
    case kAluAdc: return AddFlags<W>(a, b, CarryIn(), flags);
    case kAluSbb: return SubFlags<W>(a, b, CarryIn(), flags);
    case kAluAnd: return LogicFlags<W>(a & b, flags);
    case kAluSub: return SubFlags<W>(a, b, 0, flags);
    case kAluXor: return LogicFlags<W>(a ^ b, flags);
    default: return SubFlags<W>(a, b, 0, flags);  // CMP
  }
}

// INC/DEC: AddFlags/SubFlags with CF left out by the 0x08D4 mask.
template <unsigned W>
inline uint32_t IncDec(bool dec, uint32_t a) {
  uint16_t f;
  const uint32_t r = dec ? SubFlags<W>(a, 1, 0, f) : AddFlags<W>(a, 1, 0, f);
  MergeFlags(f, kFlagsIncDec);
  return r;
}

// Group 2 member `op` (0 ROL ... 7 SAR) with an already masked count.
// Returns the result; merges flags unless the count is 0.
template <unsigned W>
uint32_t ShiftRotate(unsigned op, uint32_t value, unsigned count);

}  // namespace cpu86
