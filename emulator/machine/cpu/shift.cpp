// Group 2 (rotates and shifts by 1, CL or an immediate) and the decimal
// adjusts. The count is masked to five bits, as on the 80186.
#include "cpu/cpu_internal.h"
#include "cpu/handlers.h"

namespace cpu86 {

// Choices where the 80186 leaves flags undefined: OF after a count above 1
// uses the one-bit formula on the final result; CF after SHL/SHR by the
// operand width is the last bit moved out, and 0 beyond it; AF after a shift
// is cleared.
template <unsigned W>
uint32_t ShiftRotate(unsigned op, uint32_t x, unsigned count) {
  constexpr uint32_t M = kMask<W>;
  constexpr uint32_t S = kSign<W>;
  uint32_t r;
  uint16_t cf;
  uint16_t of;
  switch (op) {
    case 0: {  // ROL
      const unsigned n = count % W;
      r = n ? ((x << n) | (x >> (W - n))) & M : x;
      cf = r & 1;
      of = ((r & S) ? 1 : 0) ^ cf;
      MergeFlags(static_cast<uint16_t>(cf | (of ? kFOF : 0)), kFlagsRotate);
      return r;
    }
    case 1: {  // ROR
      const unsigned n = count % W;
      r = n ? ((x >> n) | (x << (W - n))) & M : x;
      cf = (r & S) ? 1 : 0;
      of = ((r >> (W - 1)) ^ (r >> (W - 2))) & 1;
      MergeFlags(static_cast<uint16_t>(cf | (of ? kFOF : 0)), kFlagsRotate);
      return r;
    }
    case 2: {  // RCL: a cycle of W + 1 bits through CF
      constexpr uint32_t M1 = (1u << (W + 1)) - 1;
      const unsigned n = count % (W + 1);
      const uint32_t v = x | (CarryIn() << W);
      const uint32_t t = n ? ((v << n) | (v >> (W + 1 - n))) & M1 : v;
      r = t & M;
      cf = static_cast<uint16_t>(t >> W);
      of = ((r & S) ? 1 : 0) ^ cf;
      MergeFlags(static_cast<uint16_t>(cf | (of ? kFOF : 0)), kFlagsRotate);
      return r;
    }
    case 3: {  // RCR
      constexpr uint32_t M1 = (1u << (W + 1)) - 1;
      const unsigned n = count % (W + 1);
      const uint32_t v = x | (CarryIn() << W);
      const uint32_t t = n ? ((v >> n) | (v << (W + 1 - n))) & M1 : v;
      r = t & M;
      cf = static_cast<uint16_t>(t >> W);
      of = ((r >> (W - 1)) ^ (r >> (W - 2))) & 1;
      MergeFlags(static_cast<uint16_t>(cf | (of ? kFOF : 0)), kFlagsRotate);
      return r;
    }
    case 5: {  // SHR
      r = count >= W ? 0 : x >> count;
      cf = count <= W ? (x >> (count - 1)) & 1 : 0;
      of = (x & S) ? 1 : 0;
      break;
    }
    case 7: {  // SAR
      const int32_t sx = (x & S) ? static_cast<int32_t>(x | ~M) : static_cast<int32_t>(x);
      r = static_cast<uint32_t>(sx >> count) & M;
      cf = static_cast<uint16_t>((sx >> (count - 1)) & 1);
      of = 0;
      break;
    }
    default: {  // SHL, members 4 and 6
      const uint64_t t = uint64_t{x} << count;
      r = static_cast<uint32_t>(t) & M;
      cf = count <= W ? static_cast<uint16_t>((t >> W) & 1) : 0;
      of = ((r & S) ? 1 : 0) ^ cf;
      break;
    }
  }
  MergeFlags(static_cast<uint16_t>(SzpFlags<W>(r) | cf | (of ? kFOF : 0)), kFlagsArith);
  return r;
}
template uint32_t ShiftRotate<8>(unsigned, uint32_t, unsigned);
template uint32_t ShiftRotate<16>(unsigned, uint32_t, unsigned);

namespace {
// The operand is written back even when the masked count is 0 (a CPU write
// of the unchanged value); FLAGS changes only for a non-zero count.
template <unsigned W>
inline void Group2(Code c, const ModRmOperand& o, unsigned count) {
  const uint32_t x = ReadRm<W>(o);
  count &= 0x1F;
  const uint32_t r = count ? ShiftRotate<W>(ModRmReg(c), x, count) : x;
  WriteRm<W>(o, r);
}
enum CountSource { kCountImmediate, kCountOne, kCountCL };
template <unsigned W, CountSource Src>
inline void Group2Handler(Code c) {
  ModRmOperand o;
  DecodeModRmInline(c, W == 8 ? kMkByte : kMkWord, o);
  unsigned count;
  if constexpr (Src == kCountImmediate) {
    AdvanceIP(o.Length + 1u);
    count = c[o.Length];
  } else if constexpr (Src == kCountOne) {
    AdvanceIP(o.Length);
    count = 1;
  } else {
    AdvanceIP(o.Length);
    count = ByteRegister(kBCL);
  }
  Group2<W>(c, o, count);
}
}  // namespace

void OpGroup2EbIb(Code c) {
  Group2Handler<8, kCountImmediate>(c);
}
void OpGroup2EvIb(Code c) {
  Group2Handler<16, kCountImmediate>(c);
}
void OpGroup2Eb1(Code c) {
  Group2Handler<8, kCountOne>(c);
}
void OpGroup2Ev1(Code c) {
  Group2Handler<16, kCountOne>(c);
}
void OpGroup2EbCL(Code c) {
  Group2Handler<8, kCountCL>(c);
}
void OpGroup2EvCL(Code c) {
  Group2Handler<16, kCountCL>(c);
}

// Decimal adjusts. Where the 80186 leaves a flag undefined (OF after DAA and
// DAS; OF after AAA and AAS; OF, AF and CF after AAM and AAD) it is cleared;
// SF, ZF and PF follow the final AL throughout.
void OpDaa(Code) {
  AdvanceIP(1);
  const uint8_t oldAL = ByteRegister(kBAL);
  const bool oldCF = FlagSet(kFCF);
  uint8_t al = oldAL;
  uint16_t f = 0;
  if ((al & 0x0F) > 9 || FlagSet(kFAF)) {
    const unsigned sum = al + 6u;
    al = static_cast<uint8_t>(sum);
    if (oldCF || sum > 0xFF) f |= kFCF;
    f |= kFAF;
  }
  if (oldAL > 0x99 || oldCF) {
    al = static_cast<uint8_t>(al + 0x60);
    f |= kFCF;
  } else {
    f &= static_cast<uint16_t>(~kFCF);
  }
  ByteRegister(kBAL) = al;
  MergeFlags(static_cast<uint16_t>(f | SzpFlags<8>(al)), kFlagsArith);
}

void OpDas(Code) {
  AdvanceIP(1);
  const uint8_t oldAL = ByteRegister(kBAL);
  const bool oldCF = FlagSet(kFCF);
  uint8_t al = oldAL;
  uint16_t f = 0;
  if ((al & 0x0F) > 9 || FlagSet(kFAF)) {
    if (oldCF || al < 6) f |= kFCF;
    al = static_cast<uint8_t>(al - 6);
    f |= kFAF;
  }
  if (oldAL > 0x99 || oldCF) {
    al = static_cast<uint8_t>(al - 0x60);
    f |= kFCF;
  }
  ByteRegister(kBAL) = al;
  MergeFlags(static_cast<uint16_t>(f | SzpFlags<8>(al)), kFlagsArith);
}

void OpAaa(Code) {
  AdvanceIP(1);
  uint16_t f = 0;
  if ((ByteRegister(kBAL) & 0x0F) > 9 || FlagSet(kFAF)) {
    CpuRegisters[kRAX] = static_cast<uint16_t>(CpuRegisters[kRAX] + 0x106);
    f = kFAF | kFCF;
  }
  ByteRegister(kBAL) &= 0x0F;
  MergeFlags(static_cast<uint16_t>(f | SzpFlags<8>(ByteRegister(kBAL))), kFlagsArith);
}

void OpAas(Code) {
  AdvanceIP(1);
  uint16_t f = 0;
  if ((ByteRegister(kBAL) & 0x0F) > 9 || FlagSet(kFAF)) {
    CpuRegisters[kRAX] = static_cast<uint16_t>(CpuRegisters[kRAX] - 6);
    ByteRegister(kBAH) = static_cast<uint8_t>(ByteRegister(kBAH) - 1);
    f = kFAF | kFCF;
  }
  ByteRegister(kBAL) &= 0x0F;
  MergeFlags(static_cast<uint16_t>(f | SzpFlags<8>(ByteRegister(kBAL))), kFlagsArith);
}

// AAM and AAD skip their second byte: the base is always 10 on this core.
void OpAam(Code) {
  AdvanceIP(2);
  const uint8_t al = ByteRegister(kBAL);
  ByteRegister(kBAH) = static_cast<uint8_t>(al / 10);
  ByteRegister(kBAL) = static_cast<uint8_t>(al % 10);
  MergeFlags(SzpFlags<8>(ByteRegister(kBAL)), kFlagsArith);
}

void OpAad(Code) {
  AdvanceIP(2);
  ByteRegister(kBAL) = static_cast<uint8_t>(ByteRegister(kBAH) * 10 + ByteRegister(kBAL));
  ByteRegister(kBAH) = 0;
  MergeFlags(SzpFlags<8>(ByteRegister(kBAL)), kFlagsArith);
}

}  // namespace cpu86
