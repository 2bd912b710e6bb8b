// The instruction handlers that fill OpcodeTable, one declaration per
// handler, grouped by the file that defines them. Private to the core.
#pragma once
#include <cstdint>

namespace cpu86 {

using Code = const uint8_t*;

// core.cpp: prefixes and undefined opcodes.
void OpPrefix(Code c);
void OpUndefined(Code c);

// transfer.cpp: moves, exchanges, stack, flag instructions.
void OpMovEbGb(Code c);
void OpMovEvGv(Code c);
void OpMovGbEb(Code c);
void OpMovGvEv(Code c);
void OpMovEwSw(Code c);
void OpMovSwEw(Code c);
void OpMovEbIb(Code c);
void OpMovEvIv(Code c);
void OpXchgEbGb(Code c);
void OpXchgEvGv(Code c);
void OpLea(Code c);
void OpLes(Code c);
void OpLds(Code c);
void OpMovALOb(Code c);
void OpMovAXOv(Code c);
void OpMovObAL(Code c);
void OpMovOvAX(Code c);
void OpMovRegIb(Code c);
void OpMovRegIv(Code c);
void OpNop(Code c);
void OpXchgAXReg(Code c);
void OpCbw(Code c);
void OpCwd(Code c);
void OpXlat(Code c);
void OpLahf(Code c);
void OpSahf(Code c);
void OpPushES(Code c);
void OpPushCS(Code c);
void OpPushSS(Code c);
void OpPushDS(Code c);
void OpPopES(Code c);
void OpPopSS(Code c);
void OpPopDS(Code c);
void OpPushReg(Code c);
void OpPopReg(Code c);
void OpPusha(Code c);
void OpPopa(Code c);
void OpPushIv(Code c);
void OpPushIb(Code c);
void OpPopEv(Code c);
void OpPushf(Code c);
void OpPopf(Code c);
void OpCmc(Code c);
void OpClc(Code c);
void OpStc(Code c);
void OpCli(Code c);
void OpSti(Code c);
void OpCld(Code c);
void OpStd(Code c);

// arith.cpp: the two-operand family (templated on the operation), TEST,
// INC/DEC, group 1, IMUL immediate, groups 3 and 4.
template <unsigned Op>
void OpAluEbGb(Code c);
template <unsigned Op>
void OpAluEvGv(Code c);
template <unsigned Op>
void OpAluGbEb(Code c);
template <unsigned Op>
void OpAluGvEv(Code c);
template <unsigned Op>
void OpAluALIb(Code c);
template <unsigned Op>
void OpAluAXIv(Code c);
void OpTestEbGb(Code c);
void OpTestEvGv(Code c);
void OpTestALIb(Code c);
void OpTestAXIv(Code c);
void OpIncReg(Code c);
void OpDecReg(Code c);
void OpGroup1EbIb(Code c);
void OpGroup1EvIv(Code c);
void OpGroup1EvIb(Code c);
void OpImulGvEvIv(Code c);
void OpImulGvEvIb(Code c);
void OpGroup3Eb(Code c);
void OpGroup3Ev(Code c);
void OpGroup4Eb(Code c);

// shift.cpp: group 2 and the decimal adjusts.
void OpGroup2EbIb(Code c);
void OpGroup2EvIb(Code c);
void OpGroup2Eb1(Code c);
void OpGroup2Ev1(Code c);
void OpGroup2EbCL(Code c);
void OpGroup2EvCL(Code c);
void OpDaa(Code c);
void OpDas(Code c);
void OpAaa(Code c);
void OpAas(Code c);
void OpAam(Code c);
void OpAad(Code c);

// string.cpp: string instructions and port I/O.
void OpMovsb(Code c);
void OpMovsw(Code c);
void OpCmpsb(Code c);
void OpCmpsw(Code c);
void OpStosb(Code c);
void OpStosw(Code c);
void OpLodsb(Code c);
void OpLodsw(Code c);
void OpScasb(Code c);
void OpScasw(Code c);
void OpInsb(Code c);
void OpInsw(Code c);
void OpOutsb(Code c);
void OpOutsw(Code c);
void OpInALIb(Code c);
void OpInAXIb(Code c);
void OpOutIbAL(Code c);
void OpOutIbAX(Code c);
void OpInALDX(Code c);
void OpInAXDX(Code c);
void OpOutDXAL(Code c);
void OpOutDXAX(Code c);

// control.cpp: jumps, calls, returns, interrupts, frames, BOUND, HLT, ESC.
template <unsigned Cond>
void OpJcc(Code c);
void OpLoopne(Code c);
void OpLoope(Code c);
void OpLoop(Code c);
void OpJcxz(Code c);
void OpCallRel(Code c);
void OpJmpRel16(Code c);
void OpJmpRel8(Code c);
void OpJmpFar(Code c);
void OpCallFar(Code c);
void OpRet(Code c);
void OpRetIw(Code c);
void OpRetf(Code c);
void OpRetfIw(Code c);
void OpGroup5Ev(Code c);
void OpInt3(Code c);
void OpIntIb(Code c);
void OpInto(Code c);
void OpIret(Code c);
void OpEnter(Code c);
void OpLeave(Code c);
void OpBound(Code c);
void OpHlt(Code c);
void OpWait(Code c);
void OpEscape(Code c);

}  // namespace cpu86
