// Control transfer: jumps, loops, calls and returns, group 5, software
// interrupts, ENTER/LEAVE, BOUND, HLT, and the coprocessor stops.
#include "cpu/cpu_internal.h"
#include "cpu/handlers.h"

namespace cpu86 {

namespace {
inline void JumpRel8(Code c, bool taken) {
  AdvanceIP(2);
  if (taken) AdvanceIP(SignExtend8(c[1]));
}
}  // namespace

// Conditions in the order of the opcode's low nibble; odd ones negate.
template <unsigned Cond>
void OpJcc(Code c) {
  const uint16_t f = CpuRegisters[kRFLAGS];
  bool t;
  switch (Cond >> 1) {
    case 0: t = f & kFOF; break;
    case 1: t = f & kFCF; break;
    case 2: t = f & kFZF; break;
    case 3: t = f & (kFCF | kFZF); break;
    case 4: t = f & kFSF; break;
    case 5: t = f & kFPF; break;
    case 6: t = ((f & kFSF) != 0) != ((f & kFOF) != 0); break;
    default: t = (f & kFZF) || (((f & kFSF) != 0) != ((f & kFOF) != 0)); break;
  }
  JumpRel8(c, (Cond & 1) ? !t : t);
}
template void OpJcc<0x0>(Code);
template void OpJcc<0x1>(Code);
template void OpJcc<0x2>(Code);
template void OpJcc<0x3>(Code);
template void OpJcc<0x4>(Code);
template void OpJcc<0x5>(Code);
template void OpJcc<0x6>(Code);
template void OpJcc<0x7>(Code);
template void OpJcc<0x8>(Code);
template void OpJcc<0x9>(Code);
template void OpJcc<0xA>(Code);
template void OpJcc<0xB>(Code);
template void OpJcc<0xC>(Code);
template void OpJcc<0xD>(Code);
template void OpJcc<0xE>(Code);
template void OpJcc<0xF>(Code);

void OpLoopne(Code c) {
  const uint16_t cx = --CpuRegisters[kRCX];
  JumpRel8(c, cx != 0 && !FlagSet(kFZF));
}
void OpLoope(Code c) {
  const uint16_t cx = --CpuRegisters[kRCX];
  JumpRel8(c, cx != 0 && FlagSet(kFZF));
}
void OpLoop(Code c) {
  const uint16_t cx = --CpuRegisters[kRCX];
  JumpRel8(c, cx != 0);
}
void OpJcxz(Code c) {
  JumpRel8(c, CpuRegisters[kRCX] == 0);
}

// The instruction's own bytes are taken before anything is pushed: a stack
// just above the instruction overwrites them in memory, and `c` may point
// straight into that memory.
void OpCallRel(Code c) {
  const uint16_t displacement = Imm16(c, 1);
  AdvanceIP(3);
  Push(CpuRegisters[kRIP]);
  AdvanceIP(displacement);
}
void OpJmpRel16(Code c) {
  AdvanceIP(3u + Imm16(c, 1));
}
void OpJmpRel8(Code c) {
  JumpRel8(c, true);
}
void OpJmpFar(Code c) {
  CpuRegisters[kRIP] = Imm16(c, 1);
  CpuRegisters[kRCS] = Imm16(c, 3);
}
void OpCallFar(Code c) {
  const uint16_t offset = Imm16(c, 1), segment = Imm16(c, 3);
  AdvanceIP(5);
  Push(CpuRegisters[kRCS]);
  CpuRegisters[kRCS] = segment;
  Push(CpuRegisters[kRIP]);
  CpuRegisters[kRIP] = offset;
}
void OpRet(Code) {
  CpuRegisters[kRIP] = Pop();
}
void OpRetIw(Code c) {
  CpuRegisters[kRIP] = Pop();
  CpuRegisters[kRSP] = static_cast<uint16_t>(CpuRegisters[kRSP] + Imm16(c, 1));
}
void OpRetf(Code) {
  CpuRegisters[kRIP] = Pop();
  CpuRegisters[kRCS] = Pop();
}
void OpRetfIw(Code c) {
  CpuRegisters[kRIP] = Pop();
  CpuRegisters[kRCS] = Pop();
  CpuRegisters[kRSP] = static_cast<uint16_t>(CpuRegisters[kRSP] + Imm16(c, 1));
}

// Group 5: the operand is read for every member before it acts.
void OpGroup5Ev(Code c) {
  ModRmOperand o;
  DecodeModRmInline(c, kMkWord, o);
  AdvanceIP(o.Length);
  const uint16_t x = ReadRm<16>(o);
  switch (ModRmReg(c)) {
    case 0: WriteRm<16>(o, IncDec<16>(false, x)); return;
    case 1: WriteRm<16>(o, IncDec<16>(true, x)); return;
    case 2:
      Push(CpuRegisters[kRIP]);
      CpuRegisters[kRIP] = x;
      return;
    case 3:
      // Far call through memory. The segment word is read after both pushes,
      // so a pointer lying in the four bytes just below SP is read back as
      // the pushes left it.
      if (o.IsRegister) {
        CpuStatus = scIllegalOperand;
        return;
      }
      Push(CpuRegisters[kRCS]);
      Push(CpuRegisters[kRIP]);
      CpuRegisters[kRIP] = x;
      CpuRegisters[kRCS] = MemifReadWord(static_cast<uint16_t>(o.Offset + 2), o.Segment);
      return;
    case 4: CpuRegisters[kRIP] = x; return;
    case 5:
      if (o.IsRegister) {
        CpuStatus = scIllegalOperand;
        return;
      }
      CpuRegisters[kRIP] = x;
      CpuRegisters[kRCS] = MemifReadWord(static_cast<uint16_t>(o.Offset + 2), o.Segment);
      return;
    case 6:
      Push(x);  // PUSH SP through here pushes SP from before the push
      return;
    default: CpuStatus = scIllegalOperand; return;
  }
}

void OpInt3(Code) {
  AdvanceIP(1);
  EnterInterrupt(3);
}
void OpIntIb(Code c) {
  AdvanceIP(2);
  EnterInterrupt(c[1]);
}
void OpInto(Code) {
  AdvanceIP(1);
  if (FlagSet(kFOF)) EnterInterrupt(4);
}
void OpIret(Code) {
  CpuRegisters[kRIP] = Pop();
  CpuRegisters[kRCS] = Pop();
  CpuRegisters[kRFLAGS] = Pop();
  InterruptShadow = 1;
}

void OpEnter(Code c) {
  const uint16_t size = Imm16(c, 1);
  const unsigned level = c[3] & 0x1F;
  AdvanceIP(4);
  Push(CpuRegisters[kRBP]);
  const uint16_t frame = CpuRegisters[kRSP];
  if (level > 0) {
    for (unsigned i = 1; i < level; ++i) {
      CpuRegisters[kRBP] = static_cast<uint16_t>(CpuRegisters[kRBP] - 2);
      Push(MemifReadWord(CpuRegisters[kRBP], CpuRegisters[kRSS]));
    }
    Push(frame);
  }
  CpuRegisters[kRBP] = frame;
  CpuRegisters[kRSP] = static_cast<uint16_t>(CpuRegisters[kRSP] - size);
}
void OpLeave(Code) {
  AdvanceIP(1);
  CpuRegisters[kRSP] = CpuRegisters[kRBP];
  PopInto(kRBP);
}

// BOUND stops the run instead of entering a vector.
void OpBound(Code c) {
  ModRmOperand o;
  DecodeModRmInline(c, kMkWord, o);
  AdvanceIP(o.Length);
  if (o.IsRegister) {
    CpuStatus = scIllegalOperand;
    return;
  }
  const auto lower = static_cast<int16_t>(MemifReadWord(o.Offset, o.Segment));
  const auto upper =
      static_cast<int16_t>(MemifReadWord(static_cast<uint16_t>(o.Offset + 2), o.Segment));
  const auto index = static_cast<int16_t>(CpuRegisters[o.RegIndex]);
  if (index < lower || index > upper) CpuStatus = scBound;
}

void OpHlt(Code) {
  AdvanceIP(1);
  HaltFlag = 1;
}

// There is no coprocessor: WAIT and the escapes stop with IP one byte on,
// resting on an escape's ModRM byte.
void OpWait(Code) {
  AdvanceIP(1);
  CpuStatus = scCoProcessor;
}
void OpEscape(Code) {
  AdvanceIP(1);
  CpuStatus = scCoProcessor;
}

}  // namespace cpu86
