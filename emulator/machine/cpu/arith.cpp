// Arithmetic and logic: the two-operand family in its six encodings and in
// group 1, TEST, INC and DEC, IMUL with an immediate, groups 3 and 4.
#include "cpu/cpu_internal.h"
#include "cpu/handlers.h"

namespace cpu86 {

namespace {
// Applies op to the r/m destination; CMP (7) stores nothing.
template <unsigned W>
inline void AluOnRm(unsigned op, const ModRmOperand& o, uint32_t source) {
  uint16_t f;
  const uint32_t r = Alu<W>(op, ReadRm<W>(o), source, f);
  if (op != kAluCmp) WriteRm<W>(o, r);
  MergeFlags(f, kFlagsArith);
}
template <unsigned W>
inline void AluOnReg(unsigned op, unsigned reg, uint32_t source) {
  uint16_t f;
  const uint32_t r = Alu<W>(op, ReadReg<W>(reg), source, f);
  if (op != kAluCmp) WriteReg<W>(reg, r);
  MergeFlags(f, kFlagsArith);
}
template <unsigned W>
inline void TestRmReg(Code c) {
  ModRmOperand o;
  DecodeModRmInline(c, W == 8 ? kMkByte : kMkWord, o);
  AdvanceIP(o.Length);
  const uint32_t reg = ReadReg<W>(o.RegIndex);
  uint16_t f;
  LogicFlags<W>(reg & ReadRm<W>(o), f);
  MergeFlags(f, kFlagsArith);
}
}  // namespace

template <unsigned Op>
void OpAluEbGb(Code c) {
  ModRmOperand o;
  DecodeModRmInline(c, kMkByte, o);
  AdvanceIP(o.Length);
  uint16_t f;
  const uint32_t d = ReadRm<8>(o);
  const uint32_t r = Alu<8>(Op, d, ByteRegister(o.RegIndex), f);
  if (Op != kAluCmp) WriteRm<8>(o, r);
  MergeFlags(f, kFlagsArith);
}
template <unsigned Op>
void OpAluEvGv(Code c) {
  ModRmOperand o;
  DecodeModRmInline(c, kMkWord, o);
  AdvanceIP(o.Length);
  uint16_t f;
  const uint32_t d = ReadRm<16>(o);
  const uint32_t r = Alu<16>(Op, d, CpuRegisters[o.RegIndex], f);
  if (Op != kAluCmp) WriteRm<16>(o, r);
  MergeFlags(f, kFlagsArith);
}
template <unsigned Op>
void OpAluGbEb(Code c) {
  ModRmOperand o;
  DecodeModRmInline(c, kMkByte, o);
  AdvanceIP(o.Length);
  AluOnReg<8>(Op, o.RegIndex, ReadRm<8>(o));
}
template <unsigned Op>
void OpAluGvEv(Code c) {
  ModRmOperand o;
  DecodeModRmInline(c, kMkWord, o);
  AdvanceIP(o.Length);
  AluOnReg<16>(Op, o.RegIndex, ReadRm<16>(o));
}
template <unsigned Op>
void OpAluALIb(Code c) {
  AdvanceIP(2);
  AluOnReg<8>(Op, kBAL, c[1]);
}
template <unsigned Op>
void OpAluAXIv(Code c) {
  AdvanceIP(3);
  AluOnReg<16>(Op, kRAX, Imm16(c, 1));
}

#define KIT_ALU_INSTANCES(Op)        \
  template void OpAluEbGb<Op>(Code); \
  template void OpAluEvGv<Op>(Code); \
  template void OpAluGbEb<Op>(Code); \
  template void OpAluGvEv<Op>(Code); \
  template void OpAluALIb<Op>(Code); \
  template void OpAluAXIv<Op>(Code);
KIT_ALU_INSTANCES(kAluAdd)
KIT_ALU_INSTANCES(kAluOr)
KIT_ALU_INSTANCES(kAluAdc)
KIT_ALU_INSTANCES(kAluSbb)
KIT_ALU_INSTANCES(kAluAnd)
KIT_ALU_INSTANCES(kAluSub)
KIT_ALU_INSTANCES(kAluXor)
KIT_ALU_INSTANCES(kAluCmp)
#undef KIT_ALU_INSTANCES

void OpTestEbGb(Code c) {
  TestRmReg<8>(c);
}
void OpTestEvGv(Code c) {
  TestRmReg<16>(c);
}
void OpTestALIb(Code c) {
  AdvanceIP(2);
  uint16_t f;
  LogicFlags<8>(ByteRegister(kBAL) & c[1], f);
  MergeFlags(f, kFlagsArith);
}
void OpTestAXIv(Code c) {
  AdvanceIP(3);
  uint16_t f;
  LogicFlags<16>(CpuRegisters[kRAX] & Imm16(c, 1), f);
  MergeFlags(f, kFlagsArith);
}

void OpIncReg(Code c) {
  AdvanceIP(1);
  const unsigned r = c[0] & 7;
  CpuRegisters[r] = static_cast<uint16_t>(IncDec<16>(false, CpuRegisters[r]));
}
void OpDecReg(Code c) {
  AdvanceIP(1);
  const unsigned r = c[0] & 7;
  CpuRegisters[r] = static_cast<uint16_t>(IncDec<16>(true, CpuRegisters[r]));
}

// Group 1: the immediate follows the displacement.
void OpGroup1EbIb(Code c) {
  ModRmOperand o;
  DecodeModRmInline(c, kMkByte, o);
  AdvanceIP(o.Length + 1u);
  AluOnRm<8>(ModRmReg(c), o, c[o.Length]);
}
void OpGroup1EvIv(Code c) {
  ModRmOperand o;
  DecodeModRmInline(c, kMkWord, o);
  AdvanceIP(o.Length + 2u);
  AluOnRm<16>(ModRmReg(c), o, Imm16(c, o.Length));
}
void OpGroup1EvIb(Code c) {
  ModRmOperand o;
  DecodeModRmInline(c, kMkWord, o);
  AdvanceIP(o.Length + 1u);
  AluOnRm<16>(ModRmReg(c), o, SignExtend8(c[o.Length]));
}

namespace {
// Signed 16 x 16 product; CF and OF tell that it does not fit 16 bits. SF, ZF
// and PF (undefined) follow the low word, AF (undefined) is cleared.
inline void ImulImmediate(const ModRmOperand& o, uint16_t imm) {
  const int32_t p =
      int32_t{static_cast<int16_t>(ReadRm<16>(o))} * int32_t{static_cast<int16_t>(imm)};
  const uint16_t low = static_cast<uint16_t>(p);
  uint16_t f = SzpFlags<16>(low);
  if (p != static_cast<int16_t>(low)) f |= kFCF | kFOF;
  CpuRegisters[o.RegIndex] = low;
  MergeFlags(f, kFlagsArith);
}
}  // namespace

void OpImulGvEvIv(Code c) {
  ModRmOperand o;
  DecodeModRmInline(c, kMkWord, o);
  AdvanceIP(o.Length + 2u);
  ImulImmediate(o, Imm16(c, o.Length));
}
void OpImulGvEvIb(Code c) {
  ModRmOperand o;
  DecodeModRmInline(c, kMkWord, o);
  AdvanceIP(o.Length + 1u);
  ImulImmediate(o, SignExtend8(c[o.Length]));
}

namespace {
// The members of group 3 for width W, on the operand x already read.
template <unsigned W>
inline void TestImmediate(Code c, const ModRmOperand& o, uint32_t x) {
  const uint32_t imm = W == 8 ? c[o.Length] : Imm16(c, o.Length);
  AdvanceIP(W / 8);
  uint16_t f;
  LogicFlags<W>(x & imm, f);
  MergeFlags(f, kFlagsArith);
}
template <unsigned W>
inline void Neg(const ModRmOperand& o, uint32_t x) {
  uint16_t f;
  WriteRm<W>(o, SubFlags<W>(0, x, 0, f));
  MergeFlags(f, kFlagsArith);
}
// MUL and IMUL leave SF, ZF, PF of the low half and AF clear (undefined); CF
// and OF tell that the product does not fit the low half.
template <unsigned W>
inline void Mul(uint32_t x) {
  uint16_t f;
  if constexpr (W == 8) {
    const uint16_t p = static_cast<uint16_t>(ByteRegister(kBAL) * x);
    CpuRegisters[kRAX] = p;
    f = SzpFlags<8>(p);
    if (p >> 8) f |= kFCF | kFOF;
  } else {
    const uint32_t p = uint32_t{CpuRegisters[kRAX]} * x;
    CpuRegisters[kRAX] = static_cast<uint16_t>(p);
    CpuRegisters[kRDX] = static_cast<uint16_t>(p >> 16);
    f = SzpFlags<16>(p);
    if (p >> 16) f |= kFCF | kFOF;
  }
  MergeFlags(f, kFlagsArith);
}
template <unsigned W>
inline void Imul(uint32_t x) {
  uint16_t f;
  if constexpr (W == 8) {
    const int16_t p = static_cast<int16_t>(int{static_cast<int8_t>(ByteRegister(kBAL))} *
                                           int{static_cast<int8_t>(x)});
    CpuRegisters[kRAX] = static_cast<uint16_t>(p);
    f = SzpFlags<8>(static_cast<uint16_t>(p));
    if (p != static_cast<int8_t>(p)) f |= kFCF | kFOF;
  } else {
    const int32_t p =
        int32_t{static_cast<int16_t>(CpuRegisters[kRAX])} * int32_t{static_cast<int16_t>(x)};
    CpuRegisters[kRAX] = static_cast<uint16_t>(p);
    CpuRegisters[kRDX] = static_cast<uint16_t>(static_cast<uint32_t>(p) >> 16);
    f = SzpFlags<16>(static_cast<uint32_t>(p));
    if (p != static_cast<int16_t>(p)) f |= kFCF | kFOF;
  }
  MergeFlags(f, kFlagsArith);
}
// DIV and IDIV leave the (undefined) arithmetic flags as they were; a zero
// divisor or a quotient out of range stops with the divide status.
template <unsigned W>
inline void Div(uint32_t x) {
  if (x == 0) {
    CpuStatus = scZeroDivide;
    return;
  }
  if constexpr (W == 8) {
    const uint32_t n = CpuRegisters[kRAX];
    const uint32_t q = n / x;
    if (q > 0xFF) {
      CpuStatus = scZeroDivide;
      return;
    }
    ByteRegister(kBAL) = static_cast<uint8_t>(q);
    ByteRegister(kBAH) = static_cast<uint8_t>(n % x);
  } else {
    const uint32_t n = (uint32_t{CpuRegisters[kRDX]} << 16) | CpuRegisters[kRAX];
    const uint32_t q = n / x;
    if (q > 0xFFFF) {
      CpuStatus = scZeroDivide;
      return;
    }
    CpuRegisters[kRAX] = static_cast<uint16_t>(q);
    CpuRegisters[kRDX] = static_cast<uint16_t>(n % x);
  }
}
// IDIV: truncated toward zero, remainder with the dividend's sign.
template <unsigned W>
inline void Idiv(uint32_t x) {
  if (x == 0) {
    CpuStatus = scZeroDivide;
    return;
  }
  if constexpr (W == 8) {
    const int32_t n = static_cast<int16_t>(CpuRegisters[kRAX]);
    const int32_t d = static_cast<int8_t>(x);
    const int32_t q = n / d;
    if (q < -128 || q > 127) {
      CpuStatus = scZeroDivide;
      return;
    }
    ByteRegister(kBAL) = static_cast<uint8_t>(q);
    ByteRegister(kBAH) = static_cast<uint8_t>(n % d);
  } else {
    const int64_t n =
        static_cast<int32_t>((uint32_t{CpuRegisters[kRDX]} << 16) | CpuRegisters[kRAX]);
    const int64_t d = static_cast<int16_t>(x);
    const int64_t q = n / d;
    if (q < -32768 || q > 32767) {
      CpuStatus = scZeroDivide;
      return;
    }
    CpuRegisters[kRAX] = static_cast<uint16_t>(q);
    CpuRegisters[kRDX] = static_cast<uint16_t>(n % d);
  }
}

// Group 3 for width W: the operand is read for every member, then the reg
// field picks the member.
template <unsigned W>
void Group3(Code c) {
  ModRmOperand o;
  DecodeModRmInline(c, W == 8 ? kMkByte : kMkWord, o);
  AdvanceIP(o.Length);
  const uint32_t x = ReadRm<W>(o);
  switch (ModRmReg(c)) {
    case 0: TestImmediate<W>(c, o, x); return;
    case 1: CpuStatus = scIllegalOperand; return;
    case 2: WriteRm<W>(o, ~x); return;
    case 3: Neg<W>(o, x); return;
    case 4: Mul<W>(x); return;
    case 5: Imul<W>(x); return;
    case 6: Div<W>(x); return;
    default: Idiv<W>(x); return;
  }
}
}  // namespace

void OpGroup3Eb(Code c) {
  Group3<8>(c);
}
void OpGroup3Ev(Code c) {
  Group3<16>(c);
}

// Group 4: INC and DEC of a byte; members 2-7 stop after the read.
void OpGroup4Eb(Code c) {
  ModRmOperand o;
  DecodeModRmInline(c, kMkByte, o);
  AdvanceIP(o.Length);
  const uint32_t x = ReadRm<8>(o);
  const unsigned member = ModRmReg(c);
  if (member > 1) {
    CpuStatus = scIllegalOperand;
    return;
  }
  WriteRm<8>(o, IncDec<8>(member == 1, x));
}

}  // namespace cpu86
