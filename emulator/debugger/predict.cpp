// Memory-break prediction: before an instruction runs, the addresses it will
// write or read are worked out from its bytes and the registers, and each
// byte address is looked up (physically) in the matching table. The tables
// of what each opcode touches follow the instruction set; a few forms are
// predicted on purpose otherwise than they run: read-modify-write operands
// count as writes only, LODS with a repeat prefix checks one element, and
// INTO always counts its pushes.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <initializer_list>

#include "breaks.h"
#include "cpu/cpu.h"
#include "cpu/prefixes.h"
#include "decode.h"

using namespace debugdecode;

namespace {

// One prediction: the table it looks in and where it stopped.
class Predictor {
 public:
  Predictor(int kind, const CodeBytes& c) : kind_(kind), c_(c) {}

  int Run(bool write) {
    pos_ = ReadPrefixes(c_, p_);
    if (pos_ < 0) return -1;
    return write ? Write() : Read();
  }

 private:
  // The first armed entry at the physical address of segment:offset.
  int Byte(uint16_t segment, uint16_t offset) const {
    if (!BreakMayHit(kind_, uint32_t{segment} * 16u + offset)) return -1;
    const uint32_t physical = MemifPhysicalAddress(segment, offset);
    if (physical < BreakArmedLow[kind_] || physical > BreakArmedHigh[kind_]) return -1;
    const BreakEntry* t = BreakTables[kind_];
    for (int i = 0; i < BreakCounts[kind_]; ++i)
      if (t[i].Physical == physical && t[i].Enabled) return i;
    return -1;
  }
  // `size` consecutive bytes, the offset wrapping in the segment.
  int Bytes(uint16_t segment, uint16_t offset, int size) const {
    for (int k = 0; k < size; ++k) {
      const int hit = Byte(segment, static_cast<uint16_t>(offset + k));
      if (hit >= 0) return hit;
    }
    return -1;
  }
  int Ea(int size) const {
    const EffectiveAddress ea = DecodeEffectiveAddress(c_, pos_, p_);
    return ea.isRegister ? -1 : Bytes(ea.segment, ea.offset, size);
  }
  uint16_t Sp() const { return CpuRegisters[kRSP]; }
  uint16_t Ss() const { return CpuRegisters[kRSS]; }
  // Words pushed below SP: SP-2, SP-1, then SP-4, SP-3, ...
  int Pushes(int words) const {
    for (int w = 1; w <= words; ++w) {
      const int hit = Bytes(Ss(), static_cast<uint16_t>(Sp() - 2 * w), 2);
      if (hit >= 0) return hit;
    }
    return -1;
  }
  uint16_t SourceSegment() const {
    return p_.segment ? OverrideValue(p_.segment) : CpuRegisters[kRDS];
  }
  // A string operand: one element, or CX elements under a repeat prefix,
  // stepping by the element size, downward when DF is set.
  int StringOperand(uint16_t segment, uint16_t start, int size, bool repeatable) const {
    uint32_t elements = 1;
    if (repeatable && p_.repeat) elements = CpuRegisters[kRCX];
    const bool down = (CpuRegisters[kRFLAGS] & kFDF) != 0;
    uint16_t offset = start;
    for (uint32_t n = 0; n < elements; ++n) {
      const int hit = Bytes(segment, offset, size);
      if (hit >= 0) return hit;
      offset = static_cast<uint16_t>(down ? offset - size : offset + size);
    }
    return -1;
  }
  // CMPS (both operands) and SCAS (ES:DI against AL/AX): the walk under a
  // repeat prefix ends where the instruction would end, by the values the
  // debugger reads find.
  int CompareString(int size, bool cmps) const {
    const auto& r = CpuRegisters;
    uint32_t elements = p_.repeat ? r[kRCX] : 1;
    const bool down = (r[kRFLAGS] & kFDF) != 0;
    const uint16_t srcSeg = SourceSegment();
    uint16_t si = r[kRSI], di = r[kRDI];
    for (uint32_t n = 0; n < elements; ++n) {
      int hit = cmps ? Bytes(srcSeg, si, size) : -1;
      if (hit < 0) hit = Bytes(r[kRES], di, size);
      if (hit >= 0) return hit;
      uint16_t a, b;
      if (size == 1) {
        a = cmps ? MemifDebugReadByte(si, srcSeg) : static_cast<uint16_t>(r[kRAX] & 0xFF);
        b = MemifDebugReadByte(di, r[kRES]);
      } else {
        a = cmps ? MemifDebugReadWord(si, srcSeg) : r[kRAX];
        b = MemifDebugReadWord(di, r[kRES]);
      }
      if (RepeatCompareEnds(p_.repeat, a == b)) break;
      const int step = down ? -size : size;
      si = static_cast<uint16_t>(si + step);
      di = static_cast<uint16_t>(di + step);
    }
    return -1;
  }

  int Write() const {
    const uint8_t op = c_[pos_];
    const auto& r = CpuRegisters;
    switch (op) {
      case 0x00:
      case 0x08:
      case 0x10:
      case 0x18:
      case 0x20:
      case 0x28:
      case 0x30:
      case 0x86:
      case 0x88:
      case 0xC0:
      case 0xC6:
      case 0xD0:
      case 0xD2: return Ea(1);
      case 0x01:
      case 0x09:
      case 0x11:
      case 0x19:
      case 0x21:
      case 0x29:
      case 0x31:
      case 0x87:
      case 0x89:
      case 0x8C:
      case 0x8F:
      case 0xC1:
      case 0xC7:
      case 0xD1:
      case 0xD3: return Ea(2);
      case 0x80:
      case 0x82: return RegField(c_, pos_) == 7 ? -1 : Ea(1);
      case 0x81:
      case 0x83: return RegField(c_, pos_) == 7 ? -1 : Ea(2);
      case 0xF6:
      case 0xF7: {
        const unsigned reg = RegField(c_, pos_);
        return reg == 2 || reg == 3 ? Ea(op == 0xF6 ? 1 : 2) : -1;
      }
      case 0xFE: return RegField(c_, pos_) <= 1 ? Ea(1) : -1;
      case 0xFF:
        switch (RegField(c_, pos_)) {
          case 0:
          case 1: return Ea(2);
          case 2:
          case 6: return Pushes(1);
          case 3: return Pushes(2);
          default: return -1;
        }
      case 0x06:
      case 0x0E:
      case 0x16:
      case 0x1E:
      case 0x50:
      case 0x51:
      case 0x52:
      case 0x53:
      case 0x54:
      case 0x55:
      case 0x56:
      case 0x57:
      case 0x68:
      case 0x6A:
      case 0x9C:
      case 0xE8: return Pushes(1);
      case 0x60: return Pushes(8);
      case 0x9A: return Pushes(2);
      case 0xCC:
      case 0xCD:
      case 0xCE: return Pushes(3);
      case 0xC8: return Pushes(1 + (c_[pos_ + 3] & 31));
      case 0xA2: return Bytes(SourceSegment(), c_.Word(pos_ + 1), 1);
      case 0xA3: return Bytes(SourceSegment(), c_.Word(pos_ + 1), 2);
      case 0x6C:
      case 0xA4:
      case 0xAA: return StringOperand(r[kRES], r[kRDI], 1, true);
      case 0x6D:
      case 0xA5:
      case 0xAB: return StringOperand(r[kRES], r[kRDI], 2, true);
      default: return -1;
    }
  }

  int Read() const {
    const uint8_t op = c_[pos_];
    const auto& r = CpuRegisters;
    switch (op) {
      case 0x02:
      case 0x0A:
      case 0x12:
      case 0x1A:
      case 0x22:
      case 0x2A:
      case 0x32:
      case 0x3A:
      case 0x38:
      case 0x84:
      case 0x8A: return Ea(1);
      case 0x03:
      case 0x0B:
      case 0x13:
      case 0x1B:
      case 0x23:
      case 0x2B:
      case 0x33:
      case 0x3B:
      case 0x39:
      case 0x85:
      case 0x8B:
      case 0x8E:
      case 0x69:
      case 0x6B: return Ea(2);
      case 0x62:
      case 0xC4:
      case 0xC5: return Ea(4);
      case 0x80:
      case 0x82: return RegField(c_, pos_) == 7 ? Ea(1) : -1;
      case 0x81:
      case 0x83: return RegField(c_, pos_) == 7 ? Ea(2) : -1;
      case 0xF6:
      case 0xF7: {
        const unsigned reg = RegField(c_, pos_);
        return reg == 0 || reg >= 4 ? Ea(op == 0xF6 ? 1 : 2) : -1;
      }
      case 0xFF:
        switch (RegField(c_, pos_)) {
          case 2:
          case 4:
          case 6: return Ea(2);
          case 3:
          case 5: return Ea(4);
          default: return -1;
        }
      case 0x07:
      case 0x17:
      case 0x1F:
      case 0x58:
      case 0x59:
      case 0x5A:
      case 0x5B:
      case 0x5C:
      case 0x5D:
      case 0x5E:
      case 0x5F:
      case 0x8F:
      case 0x9D:
      case 0xC2:
      case 0xC3: return Bytes(Ss(), Sp(), 2);
      case 0xC9: return Bytes(Ss(), r[kRBP], 2);
      case 0x61: return Bytes(Ss(), Sp(), 16);
      case 0xCA:
      case 0xCB: return Bytes(Ss(), Sp(), 4);
      case 0xCF: return Bytes(Ss(), Sp(), 6);
      case 0xC8: {
        const int level = c_[pos_ + 3] & 31;
        for (int w = 1; w < level; ++w) {
          const int hit = Bytes(Ss(), static_cast<uint16_t>(r[kRBP] - 2 * w), 2);
          if (hit >= 0) return hit;
        }
        return -1;
      }
      case 0xCC: return Bytes(0, 0x0C, 4);
      case 0xCD: return Bytes(0, static_cast<uint16_t>(c_[pos_ + 1] * 4), 4);
      case 0xCE: return Bytes(0, 0x10, 4);
      case 0xA0: return Bytes(SourceSegment(), c_.Word(pos_ + 1), 1);
      case 0xA1: return Bytes(SourceSegment(), c_.Word(pos_ + 1), 2);
      case 0x6E:
      case 0xA4: return StringOperand(SourceSegment(), r[kRSI], 1, true);
      case 0x6F:
      case 0xA5: return StringOperand(SourceSegment(), r[kRSI], 2, true);
      case 0xA6: return CompareString(1, true);
      case 0xA7: return CompareString(2, true);
      case 0xAC: return StringOperand(SourceSegment(), r[kRSI], 1, false);
      case 0xAD: return StringOperand(SourceSegment(), r[kRSI], 2, false);
      case 0xAE: return CompareString(1, false);
      case 0xAF: return CompareString(2, false);
      case 0xD7:
        return Bytes(SourceSegment(), static_cast<uint16_t>(r[kRBX] + (r[kRAX] & 0xFF)), 1);
      default: return -1;
    }
  }

  int kind_;
  const CodeBytes& c_;
  Prefixes p_;
  int pos_ = 0;
};

bool Predict(int kind, bool write, const uint8_t* code, BreakEntry** entry) {
  if (CpuStatus != 0) return false;
  const CodeBytes c{code, code ? 10 : 0, CpuRegisters[kRCS], CpuRegisters[kRIP]};
  const int hit = Predictor(kind, c).Run(write);
  if (hit < 0) return false;
  if (entry) *entry = &BreakTables[kind][hit];
  return true;
}

}  // namespace

// What an opcode can touch in one direction, before any decode: nothing; a
// ModR/M operand only (nothing when it is a register); or more (stack,
// string and direct operands, prefixes), which the predictor works out.
enum PredictReach : uint8_t { kPrNone = 0, kPrModRM = 1, kPrDecode = 2 };

// What each opcode can touch, as the predictors above decide it: kPrModRM
// where the only access is the ModR/M operand, kPrDecode where a stack,
// string or direct operand (or a prefix) needs the predictor. Built from
// the same opcode lists as the two switches.
static constexpr std::array<uint8_t, 256> MakeReach(std::initializer_list<uint8_t> modrm,
                                                    std::initializer_list<uint8_t> decode) {
  std::array<uint8_t, 256> r{};
  for (uint8_t op : modrm) r[op] = kPrModRM;
  for (uint8_t op : decode) r[op] = kPrDecode;
  for (const CpuPrefixFact& p : kCpuPrefixes) r[p.Byte] = kPrDecode;
  return r;
}

// An access through the ModR/M operand alone needs an opcode with a ModR/M byte.
static constexpr bool ModRmReachHasModRm(const std::array<uint8_t, 256>& reach) {
  for (unsigned op = 0; op < 256; ++op)
    if (reach[op] == kPrModRM && !FormHasModRm(kOpcodeMap[op].Form)) return false;
  return true;
}

static constexpr std::array<uint8_t, 256> kWriteReach = MakeReach(
    {0x00, 0x01, 0x08, 0x09, 0x10, 0x11, 0x18, 0x19, 0x20, 0x21, 0x28, 0x29,
     0x30, 0x31, 0x80, 0x81, 0x82, 0x83, 0x86, 0x87, 0x88, 0x89, 0x8C, 0x8F,
     0xC0, 0xC1, 0xC6, 0xC7, 0xD0, 0xD1, 0xD2, 0xD3, 0xF6, 0xF7, 0xFE},
    {0x06, 0x0E, 0x16, 0x1E, 0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x60, 0x68, 0x6A, 0x6C,
     0x6D, 0x9A, 0x9C, 0xA2, 0xA3, 0xA4, 0xA5, 0xAA, 0xAB, 0xC8, 0xCC, 0xCD, 0xCE, 0xE8, 0xFF});
static constexpr std::array<uint8_t, 256> kReadReach =
    MakeReach({0x02, 0x03, 0x0A, 0x0B, 0x12, 0x13, 0x1A, 0x1B, 0x22, 0x23, 0x2A, 0x2B,
               0x32, 0x33, 0x38, 0x39, 0x3A, 0x3B, 0x62, 0x69, 0x6B, 0x80, 0x81, 0x82,
               0x83, 0x84, 0x85, 0x8A, 0x8B, 0x8E, 0xC4, 0xC5, 0xF6, 0xF7, 0xFF},
              {0x07, 0x17, 0x1F, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F, 0x61, 0x6E,
               0x6F, 0x8F, 0x9D, 0xA0, 0xA1, 0xA4, 0xA5, 0xA6, 0xA7, 0xAC, 0xAD, 0xAE, 0xAF,
               0xC2, 0xC3, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF, 0xD7});
static_assert(ModRmReachHasModRm(kWriteReach) && ModRmReachHasModRm(kReadReach),
              "a ModR/M access listed for an opcode without a ModR/M byte");

// The window filter's view of the same opcodes: a ModR/M-only opcode keeps
// its operand; the predictor's own opcodes are sorted into the stack ones
// (at most 16 bytes next to SP: pushes, calls and INT's three words below
// it; pops and returns above it), the direct addresses, and the rest
// (string operands, ENTER, LEAVE, XLAT, the vector fetch, repeat and lock
// prefixes), which the predictor decodes.
static constexpr std::array<uint8_t, 256> MakeFilter(const std::array<uint8_t, 256>& reach,
                                                     std::initializer_list<uint8_t> stack,
                                                     std::initializer_list<uint8_t> direct,
                                                     std::initializer_list<uint8_t> both = {}) {
  std::array<uint8_t, 256> f{};
  for (unsigned op = 0; op < 256; ++op) {
    if (reach[op] == kPrModRM) f[op] = kBfModRM;
    if (reach[op] == kPrDecode) f[op] = kBfPredict;
  }
  for (uint8_t op : stack) f[op] = kBfStack;
  for (uint8_t op : direct) f[op] = kBfDirect;
  for (uint8_t op : both) f[op] = kBfModRM | kBfStack;
  for (const CpuPrefixFact& p : kCpuPrefixes)
    if (p.Kind == kPkSegment) f[p.Byte] = kBfOverride;
  return f;
}

// Every opcode the predictor decodes is one of the filter's, and every
// opcode it finds nothing for passes the filter as touching nothing.
static constexpr bool FilterCoversReach(const std::array<uint8_t, 256>& filter,
                                        const std::array<uint8_t, 256>& reach) {
  for (unsigned op = 0; op < 256; ++op) {
    if ((reach[op] == kPrNone) != (filter[op] == 0)) return false;
    if (reach[op] == kPrModRM && filter[op] != kBfModRM) return false;
  }
  return true;
}

// FF: INC and DEC write the ModR/M operand, CALL and PUSH push (whatever the
// operand); 8F reads the stack (its ModR/M write is the write table's).
static constexpr std::array<uint8_t, 256> kWriteFilter =
    MakeFilter(kWriteReach, {0x06, 0x0E, 0x16, 0x1E, 0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56,
                             0x57, 0x60, 0x68, 0x6A, 0x9A, 0x9C, 0xCC, 0xCD, 0xCE, 0xE8},
               {0xA2, 0xA3}, {0xFF});
static constexpr std::array<uint8_t, 256> kReadFilter =
    MakeFilter(kReadReach,
               {0x07, 0x17, 0x1F, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F, 0x61, 0x8F, 0x9D,
                0xC2, 0xC3, 0xCA, 0xCB, 0xCF},
               {0xA0, 0xA1});
static_assert(FilterCoversReach(kWriteFilter, kWriteReach) &&
                  FilterCoversReach(kReadFilter, kReadReach),
              "the window filter and the predictor disagree on an opcode");
static_assert(kWriteFilter[0xFF] == (kBfModRM | kBfStack) && kReadFilter[0xFF] == kBfModRM);
const std::array<uint8_t, 256> WriteFilter = kWriteFilter;
const std::array<uint8_t, 256> ReadFilter = kReadFilter;
static constexpr std::array<uint8_t, 256> EitherFilter() {
  std::array<uint8_t, 256> f{};
  for (unsigned op = 0; op < 256; ++op) f[op] = kWriteFilter[op] | kReadFilter[op];
  return f;
}
const std::array<uint8_t, 256> MemoryFilter = EitherFilter();
static constexpr std::array<uint8_t, 256> Looks() {
  std::array<uint8_t, 256> f{};
  const std::array<uint8_t, 256> either = EitherFilter();
  for (unsigned op = 0; op < 256; ++op) f[op] = BreakLookOf(either[op]);
  return f;
}
const std::array<uint8_t, 256> BreakLooks = Looks();
static constexpr std::array<uint8_t, 0x10000> PairLooks() {
  std::array<uint8_t, 0x10000> f{};
  const std::array<uint8_t, 256> looks = Looks();
  for (unsigned word = 0; word < 0x10000; ++word) {
    uint8_t look = looks[word & 0xFF];
    if (ModRmModOf(word >> 8) == 3) {
      if (look == kBlModRM) look = kBlNone;
      if (look == kBlModRMStack) look = kBlStack;
    }
    f[word] = look;
  }
  return f;
}
const std::array<uint8_t, 0x10000> BreakPairLooks = PairLooks();

static constexpr std::array<BreakEaRow, 256> EaRows() {
  std::array<BreakEaRow, 256> f{};
  constexpr uint8_t kBase[8][2] = {{kRBX, kRSI}, {kRBX, kRDI}, {kRBP, kRSI}, {kRBP, kRDI},
                                   {kRSI, kRSI}, {kRDI, kRDI}, {kRBP, kRBP}, {kRBX, kRBX}};
  for (unsigned modrm = 0; modrm < 0xC0; ++modrm) {
    const unsigned mod = ModRmModOf(modrm), rm = ModRmRmOf(modrm);
    BreakEaRow& e = f[modrm];
    e.Base1 = kBase[rm][0];
    e.Base2 = kBase[rm][1];
    e.Mask1 = 0xFFFF;
    e.Mask2 = rm < 4 ? 0xFFFF : 0;
    e.DisplacementMask = mod == 0 ? 0 : 0xFFFF;
    e.Shift = mod == 1 ? 8 : 0;
    e.PairsAt = BreakPairsAt(rm == 2 || rm == 3 || (rm == 6 && mod != 0) ? kWindowSS : kWindowDS);
    if (mod == 0 && rm == 6) {  // the displacement alone
      e.Mask1 = 0;
      e.DisplacementMask = 0xFFFF;
    }
  }
  return f;
}
const std::array<BreakEaRow, 256> BreakEaRows = EaRows();
static_assert(BreakPairsAt(0) != 0);

namespace {

// The offsets from the first marked block to the end of the last; 0 and 0
// (the first block, whose bit is clear) when none is marked.
void MarkedRange(const uint64_t* blocks, uint16_t& low, uint16_t& span) {
  int first = -1, last = -1;
  for (unsigned k = 0; k < kBreakBlockWords; ++k) {
    if (blocks[k] == 0) continue;
    if (first < 0)
      first = static_cast<int>(k * 64 + static_cast<unsigned>(std::countr_zero(blocks[k])));
    last = static_cast<int>(k * 64 + 63 - static_cast<unsigned>(std::countl_zero(blocks[k])));
  }
  if (first < 0) {
    low = span = 0;
    return;
  }
  low = static_cast<uint16_t>(first << kBreakBlockShift);
  span = static_cast<uint16_t>(((last - first + 1) << kBreakBlockShift) - 1);
}

void MarkBlocks(uint64_t* blocks, uint32_t first, uint32_t last) {
  for (uint32_t b = first >> kBreakBlockShift; b <= last >> kBreakBlockShift; ++b)
    blocks[b >> 6] |= uint64_t{1} << (b & 63);
}

// Per table (bit `kind`): offsets first..last of the segment reach an armed
// entry; with `blocks`, also the blocks of those offsets are marked, per
// table. Pages are 16 KB and 16 KB aligned, so each piece of the window
// inside one page is one physical run; an unmapped page answers 0 for all of
// its bytes. Anything else the translation answers counts as armed in the
// whole piece. Logical program entries match by linear address.
uint8_t ArmedInWindow(uint16_t segment, uint16_t first, uint16_t last,
                      uint64_t (*blocks)[4][kBreakBlockWords] = nullptr, unsigned window = 0) {
  uint8_t armed = 0;
  auto mark = [&](int kind, uint32_t from, uint32_t to) {
    armed = static_cast<uint8_t>(armed | 1u << kind);
    if (blocks) MarkBlocks(blocks[kind][window], from, to);
  };
  const uint32_t base = uint32_t{segment} * 16u;
  {
    const BreakEntry* t = BreakTables[kBkProgram];
    for (int i = 0; i < BreakCounts[kBkProgram]; ++i) {
      if (!t[i].Enabled || !t[i].Logical) continue;
      if (t[i].Linear >= base + first && t[i].Linear <= base + last)
        mark(kBkProgram, t[i].Linear - base, t[i].Linear - base);
    }
  }
  uint32_t offset = first;
  while (offset <= last) {
    const uint32_t linear = base + offset;
    const uint32_t end = std::min<uint32_t>(
        last, offset + (kBreakPageOffsets - 1 - (linear & (kBreakPageOffsets - 1))));
    const uint32_t low = MemifPhysicalAddress(segment, static_cast<uint16_t>(offset));
    const uint32_t high = MemifPhysicalAddress(segment, static_cast<uint16_t>(end));
    const bool run = high - low == end - offset;
    const bool unmapped = low == 0 && high == 0;
    for (int kind = 0; kind < kBreakKinds; ++kind) {
      const BreakEntry* t = BreakTables[kind];
      for (int i = 0; i < BreakCounts[kind]; ++i) {
        if (!t[i].Enabled || (kind == kBkProgram && t[i].Logical)) continue;
        const uint32_t physical = t[i].Physical;
        if (run) {
          if (physical >= low && physical <= high)
            mark(kind, offset + (physical - low), offset + (physical - low));
        } else if (!unmapped || physical == 0) {
          mark(kind, offset, end);
          break;
        }
      }
    }
    offset = end + 1;
  }
  return armed;
}

}  // namespace

void RefreshBreakWindows() {
  BreakWindowCache& w = BreakWindows;
  // A new map or table moves every window; a segment load only its own.
  const bool all = w.MapChanges != MemifMapChanges || w.Spoiled;
  w.MapChanges = MemifMapChanges;
  w.Spoiled = 0;
  for (int i = 0; i < 4; ++i) {
    const uint16_t segment = CpuRegisters[kRES + i];
    if (!all && w.Segments[i] == segment) continue;
    w.Segments[i] = segment;
    for (int kind = 0; kind < kBreakKinds; ++kind)
      if (w.SlotArmed[i] >> kind & 1) std::memset(w.Blocks[kind][i], 0, sizeof w.Blocks[kind][i]);
    w.SlotArmed[i] = ArmedInWindow(segment, 0, 0xFFFF, w.Blocks, static_cast<unsigned>(i));
  }
  if (all) w.VectorArmed = ArmedInWindow(0, 0, 0x3FF);
  for (int i = 0; i < 4; ++i) {
    for (unsigned k = 0; k < kBreakBlockWords; ++k)
      w.MemoryBlocks[i][k] = w.Blocks[kBkMemRead][i][k] | w.Blocks[kBkMemWrite][i][k];
    constexpr unsigned kLast = kBreakBlockWords - 1;
    for (unsigned k = 0; k < kBreakBlockWords; ++k) {  // bit b | bit b + 1, wrapping
      const uint64_t next = w.MemoryBlocks[i][k == kLast ? 0 : k + 1];
      w.MemoryPairs[i][k] = w.MemoryBlocks[i][k] | w.MemoryBlocks[i][k] >> 1 | next << 63;
    }
  }
  MarkedRange(w.Blocks[kBkProgram][kWindowCS], w.ProgramLow, w.ProgramSpan);
  for (int kind = 0; kind < kBreakKinds; ++kind) {
    uint8_t a = 0;
    for (int i = 0; i < 4; ++i)
      if (w.SlotArmed[i] >> kind & 1) a = static_cast<uint8_t>(a | 1u << i);
    if (w.VectorArmed >> kind & 1) a = static_cast<uint8_t>(a | 1u << 4);
    w.Armed[kind] = a;
  }
  w.MemoryWindows = 0;
  for (int i = 0; i < 4; ++i)
    if (w.SlotArmed[i] & (1u << kBkMemRead | 1u << kBkMemWrite))
      w.MemoryWindows = static_cast<uint8_t>(w.MemoryWindows | 1u << i);
  w.Reach = static_cast<uint8_t>((w.Armed[kBkProgram] >> kWindowCS & 1) |
                                 ((w.Armed[kBkMemRead] | w.Armed[kBkMemWrite]) != 0 ? 2 : 0));
}

namespace {

// The operands of the instruction at `code` whose first byte's reach is
// `reach` (of `filter`), against the blocks of each window: true when one
// may lie in a marked block. The stack is looked at from SP + stackFirst,
// stackSpan + 1 bytes.
bool OperandsMayHit(const std::array<uint8_t, 256>& filter,
                    const uint64_t (*blocks)[kBreakBlockWords], int stackFirst, unsigned stackSpan,
                    uint8_t reach, const uint8_t* code) {
  int pos = 0;
  unsigned window = 4;  // none: each operand's own default
  if (reach & kBfOverride) {
    window = SegmentOfPrefix(code[0]);
    pos = 1;
    reach = filter[code[1]];
    if (reach & kBfOverride) return true;
  }
  if (reach & kBfPredict) return true;
  const auto& r = CpuRegisters;
  if (reach & kBfStack) {
    const uint16_t first = static_cast<uint16_t>(r[kRSP] + stackFirst);
    if (BreakSpanArmed(blocks[kWindowSS], first, std::min(stackSpan, 15u)) ||
        (stackSpan > 15 &&
         BreakSpanArmed(blocks[kWindowSS], static_cast<uint16_t>(first + 16), stackSpan - 16)))
      return true;
  }
  if (reach & kBfModRM) {
    const CodeBytes c{code, 10, r[kRCS], r[kRIP]};
    Prefixes p;
    if (pos) p.segment = code[0];
    const EffectiveAddress ea = DecodeEffectiveAddress(c, pos, p);
    if (!ea.isRegister) {
      const unsigned at = window < 4 ? window : ea.stack ? kWindowSS : kWindowDS;
      if (BreakSpanArmed(blocks[at], ea.offset, 3)) return true;  // at most a doubleword
    }
  }
  if (reach & kBfDirect) {
    const uint16_t offset = static_cast<uint16_t>(code[pos + 1] | code[pos + 2] << 8);
    if (BreakSpanArmed(blocks[window < 4 ? window : kWindowDS], offset, 1)) return true;
  }
  return false;
}

}  // namespace

// Writes reach 16 bytes below SP, reads 16 from SP on.
bool MemoryOperandsMayHit(int kind, uint8_t reach, const uint8_t* code) {
  return kind == kBkMemWrite
             ? OperandsMayHit(WriteFilter, BreakWindows.Blocks[kind], -16, 15, reach, code)
             : OperandsMayHit(ReadFilter, BreakWindows.Blocks[kind], 0, 15, reach, code);
}

bool MemoryOperandsMayHitEither(uint8_t reach, const uint8_t* code) {
  return OperandsMayHit(MemoryFilter, BreakWindows.MemoryBlocks, -16, 31, reach, code);
}

bool PredictMemoryWrite(const uint8_t* code, BreakEntry** entry) {
  return Predict(kBkMemWrite, true, code, entry);
}

bool PredictMemoryRead(const uint8_t* code, BreakEntry** entry) {
  return Predict(kBkMemRead, false, code, entry);
}
