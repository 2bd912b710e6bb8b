// Data transfer, stack and flag instructions. None of them touches an
// arithmetic flag except SAHF, POPF and the carry instructions.
#include "cpu/cpu_internal.h"
#include "cpu/handlers.h"

namespace cpu86 {

namespace {
template <unsigned W>
inline void MovRmReg(Code c) {  // r/m := reg
  ModRmOperand o;
  DecodeModRmInline(c, W == 8 ? kMkByte : kMkWord, o);
  AdvanceIP(o.Length);
  WriteRm<W>(o, ReadReg<W>(o.RegIndex));
}
template <unsigned W>
inline void MovRegRm(Code c) {  // reg := r/m
  ModRmOperand o;
  DecodeModRmInline(c, W == 8 ? kMkByte : kMkWord, o);
  AdvanceIP(o.Length);
  WriteReg<W>(o.RegIndex, ReadRm<W>(o));
}
template <unsigned W>
inline void Xchg(Code c) {
  ModRmOperand o;
  DecodeModRmInline(c, W == 8 ? kMkByte : kMkWord, o);
  AdvanceIP(o.Length);
  const uint16_t reg = ReadReg<W>(o.RegIndex);
  const uint16_t rm = ReadRm<W>(o);
  WriteReg<W>(o.RegIndex, rm);
  WriteRm<W>(o, reg);
}
// LES / LDS: register and segment from a 32-bit pointer in memory.
inline void LoadFarPointer(Code c, unsigned segIndex) {
  ModRmOperand o;
  DecodeModRmInline(c, kMkWord, o);
  AdvanceIP(o.Length);
  if (o.IsRegister) {
    CpuStatus = scIllegalOperand;
    return;
  }
  const uint16_t off = MemifReadWord(o.Offset, o.Segment);
  const uint16_t seg = MemifReadWord(static_cast<uint16_t>(o.Offset + 2), o.Segment);
  CpuRegisters[o.RegIndex] = off;
  CpuRegisters[segIndex] = seg;
}
inline void PushSeg(unsigned index) {
  AdvanceIP(1);
  Push(CpuRegisters[index]);
}
inline void PopSeg(unsigned index) {
  AdvanceIP(1);
  PopInto(index);
}
}  // namespace

void OpMovEbGb(Code c) {
  MovRmReg<8>(c);
}
void OpMovEvGv(Code c) {
  MovRmReg<16>(c);
}
void OpMovGbEb(Code c) {
  MovRegRm<8>(c);
}
void OpMovGvEv(Code c) {
  MovRegRm<16>(c);
}

void OpMovEwSw(Code c) {
  ModRmOperand o;
  DecodeModRmInline(c, kMkSegment, o);
  AdvanceIP(o.Length);
  WriteRm<16>(o, CpuRegisters[o.RegIndex]);
}

// Loading CS here takes effect at once: the next fetch is from the new CS:IP.
void OpMovSwEw(Code c) {
  ModRmOperand o;
  DecodeModRmInline(c, kMkSegment, o);
  AdvanceIP(o.Length);
  CpuRegisters[o.RegIndex] = ReadRm<16>(o);
}

// C6 / C7: the reg field is not examined.
void OpMovEbIb(Code c) {
  ModRmOperand o;
  DecodeModRmInline(c, kMkByte, o);
  AdvanceIP(o.Length + 1u);
  WriteRm<8>(o, c[o.Length]);
}
void OpMovEvIv(Code c) {
  ModRmOperand o;
  DecodeModRmInline(c, kMkWord, o);
  AdvanceIP(o.Length + 2u);
  WriteRm<16>(o, Imm16(c, o.Length));
}

void OpXchgEbGb(Code c) {
  Xchg<8>(c);
}
void OpXchgEvGv(Code c) {
  Xchg<16>(c);
}

void OpLea(Code c) {
  ModRmOperand o;
  DecodeModRmInline(c, kMkWord, o);
  AdvanceIP(o.Length);
  if (o.IsRegister) {
    CpuStatus = scIllegalOperand;
    return;
  }
  CpuRegisters[o.RegIndex] = o.Offset;
}
void OpLes(Code c) {
  LoadFarPointer(c, kRES);
}
void OpLds(Code c) {
  LoadFarPointer(c, kRDS);
}

void OpMovALOb(Code c) {
  AdvanceIP(3);
  ByteRegister(kBAL) = MemifReadByte(Imm16(c, 1), ResolveSegment(CpuRegisters[kRDS]));
}
void OpMovAXOv(Code c) {
  AdvanceIP(3);
  CpuRegisters[kRAX] = MemifReadWord(Imm16(c, 1), ResolveSegment(CpuRegisters[kRDS]));
}
void OpMovObAL(Code c) {
  AdvanceIP(3);
  MemifWriteByte(Imm16(c, 1), ResolveSegment(CpuRegisters[kRDS]), ByteRegister(kBAL));
}
void OpMovOvAX(Code c) {
  AdvanceIP(3);
  MemifWriteWord(Imm16(c, 1), ResolveSegment(CpuRegisters[kRDS]), CpuRegisters[kRAX]);
}

void OpMovRegIb(Code c) {
  AdvanceIP(2);
  ByteRegister(ByteRegisterIndex(c[0] & 7)) = c[1];
}
void OpMovRegIv(Code c) {
  AdvanceIP(3);
  CpuRegisters[c[0] & 7] = Imm16(c, 1);
}

void OpNop(Code) {
  AdvanceIP(1);
}

void OpXchgAXReg(Code c) {
  AdvanceIP(1);
  const unsigned r = c[0] & 7;
  const uint16_t t = CpuRegisters[kRAX];
  CpuRegisters[kRAX] = CpuRegisters[r];
  CpuRegisters[r] = t;
}

void OpCbw(Code) {
  AdvanceIP(1);
  CpuRegisters[kRAX] = SignExtend8(ByteRegister(kBAL));
}
void OpCwd(Code) {
  AdvanceIP(1);
  CpuRegisters[kRDX] = (CpuRegisters[kRAX] & 0x8000) ? 0xFFFF : 0;
}

void OpXlat(Code) {
  AdvanceIP(1);
  const uint16_t at = static_cast<uint16_t>(CpuRegisters[kRBX] + ByteRegister(kBAL));
  ByteRegister(kBAL) = MemifReadByte(at, ResolveSegment(CpuRegisters[kRDS]));
}

void OpLahf(Code) {
  AdvanceIP(1);
  ByteRegister(kBAH) = static_cast<uint8_t>(CpuRegisters[kRFLAGS]);
}
// SF, ZF, AF, PF and CF from AH; bits 1, 3, 5 and the high byte stay.
void OpSahf(Code) {
  AdvanceIP(1);
  CpuRegisters[kRFLAGS] =
      static_cast<uint16_t>((CpuRegisters[kRFLAGS] & 0xFF2A) | (ByteRegister(kBAH) & 0xD5));
}

void OpPushES(Code) {
  PushSeg(kRES);
}
void OpPushCS(Code) {
  PushSeg(kRCS);
}
void OpPushSS(Code) {
  PushSeg(kRSS);
}
void OpPushDS(Code) {
  PushSeg(kRDS);
}
// POP SS leaves no interrupt shadow on this core.
void OpPopES(Code) {
  PopSeg(kRES);
}
void OpPopSS(Code) {
  PopSeg(kRSS);
}
void OpPopDS(Code) {
  PopSeg(kRDS);
}

// PUSH SP pushes SP as it is after the decrement.
void OpPushReg(Code c) {
  AdvanceIP(1);
  const uint16_t sp = static_cast<uint16_t>(CpuRegisters[kRSP] - 2);
  CpuRegisters[kRSP] = sp;
  MemifWriteWord(sp, CpuRegisters[kRSS], CpuRegisters[c[0] & 7]);
}
void OpPopReg(Code c) {
  AdvanceIP(1);
  PopInto(c[0] & 7);
}

void OpPusha(Code) {
  AdvanceIP(1);
  const uint16_t sp = CpuRegisters[kRSP];
  const uint16_t ss = CpuRegisters[kRSS];
  for (unsigned i = 0; i < 8; ++i) {
    const uint16_t value = i == kRSP ? sp : CpuRegisters[i];
    MemifWriteWord(static_cast<uint16_t>(sp - 2 * (i + 1)), ss, value);
  }
  CpuRegisters[kRSP] = static_cast<uint16_t>(sp - 16);
}
// The stored SP word is skipped.
void OpPopa(Code) {
  AdvanceIP(1);
  const uint16_t sp = CpuRegisters[kRSP];
  const uint16_t ss = CpuRegisters[kRSS];
  for (unsigned i = 0; i < 8; ++i) {
    if (i == 3) continue;  // slot of SP: word at SP + 6
    CpuRegisters[7 - i] = MemifReadWord(static_cast<uint16_t>(sp + 2 * i), ss);
  }
  CpuRegisters[kRSP] = static_cast<uint16_t>(sp + 16);
}

void OpPushIv(Code c) {
  AdvanceIP(3);
  Push(Imm16(c, 1));
}
void OpPushIb(Code c) {
  AdvanceIP(2);
  Push(SignExtend8(c[1]));
}

// 8F: the reg field is not examined. With a register operand the word is
// popped and dropped, and the instruction stops as an illegal operand.
void OpPopEv(Code c) {
  ModRmOperand o;
  DecodeModRmInline(c, kMkWord, o);
  AdvanceIP(o.Length);
  const uint16_t value = Pop();
  if (o.IsRegister) {
    CpuStatus = scIllegalOperand;
    return;
  }
  MemifWriteWord(o.Offset, o.Segment, value);
}

void OpPushf(Code) {
  AdvanceIP(1);
  Push(CpuRegisters[kRFLAGS]);
}
void OpPopf(Code) {
  AdvanceIP(1);
  PopInto(kRFLAGS);
  InterruptShadow = 1;
}

void OpCmc(Code) {
  AdvanceIP(1);
  CpuRegisters[kRFLAGS] ^= kFCF;
}
void OpClc(Code) {
  AdvanceIP(1);
  CpuRegisters[kRFLAGS] &= static_cast<uint16_t>(~kFCF);
}
void OpStc(Code) {
  AdvanceIP(1);
  CpuRegisters[kRFLAGS] |= kFCF;
}
void OpCli(Code) {
  AdvanceIP(1);
  CpuRegisters[kRFLAGS] &= static_cast<uint16_t>(~kFIF);
}
void OpSti(Code) {
  AdvanceIP(1);
  CpuRegisters[kRFLAGS] |= kFIF;
  InterruptShadow = 1;
}
void OpCld(Code) {
  AdvanceIP(1);
  CpuRegisters[kRFLAGS] &= static_cast<uint16_t>(~kFDF);
}
void OpStd(Code) {
  AdvanceIP(1);
  CpuRegisters[kRFLAGS] |= kFDF;
}

}  // namespace cpu86
