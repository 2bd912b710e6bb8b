// The instruction encoder: the first form whose classes match is encoded;
// sizes, segment override prefixes, mod-reg-r/m and jump sizing.
#include "assembler.h"
#include "cpu/prefixes.h"
#include "messages.h"

namespace tas86 {

namespace {

bool IsMemoryClass(OpClass c) {
  switch (c) {
    case kCRm:
    case kCRm16:
    case kCMem:
    case kCDmem:
    case kCM16:
    case kCM64:
    case kCM80:
    case kCMw:
    case kCMd:
    case kCMq:
    case kCMt: return true;
    default: return false;
  }
}

bool IsRegisterClass(OpClass c) {
  return c == kCReg || c == kCReg16 || c == kCSreg;
}
bool IsImmediateClass(OpClass c) {
  return c == kCImm || c == kCImm8 || c == kCThree;
}

// Register number within its group of eight (al..bh, ax..di) or four (es..ds).
int RegField(uint8_t r) {
  if (r >= kRAl && r <= kRBh) return r - kRAl;
  if (r >= kRAx && r <= kRDi) return r - kRAx;
  if (r >= kREs && r <= kRDs) return r - kREs;
  return 0;
}

// Prefixes, not instructions of their own: the coprocessor forms wait for
// the 8087 first, and an override names the segment register in bits 3-4.
constexpr uint8_t kWaitPrefix = 0x9B;
constexpr uint8_t kSegmentOverrideEs = kPrefixEs;

bool Small(const Operand& v) {
  return v.kind == OpKind::kAbs && v.Signed() >= -128 && v.Signed() <= 127;
}

}  // namespace

int Assembler::SizeOf(const Operand& op) const {
  if (op.IsRegister()) {
    if (op.reg >= kRAl && op.reg <= kRBh) return 1;
    if (op.reg >= kRAx && op.reg <= kRDs) return 2;
    return 0;
  }
  return op.size;
}

int Assembler::Meet(const Operand& a, const Operand& b) {
  const int sa = SizeOf(a), sb = SizeOf(b);
  if (!sa && !sb) {
    Error(msg::kMissingType);
    return 0;
  }
  if (sa && sb && sa != sb) {
    Error(msg::kOperandTypeMismatch);
    return sa;
  }
  return sa ? sa : sb;
}

int Assembler::Alone(const Operand& a) {
  const int s = SizeOf(a);
  if (!s) Error(msg::kMissingType);
  return s;
}

bool Assembler::Matches(OpClass c, const Operand& op) const {
  const bool reg = op.IsRegister();
  const bool mem = op.indirect;
  const uint8_t r = reg ? op.reg : 0;
  const int size = op.size;
  switch (c) {
    case kCNone: return false;
    case kCAcc: return r == kRAl || r == kRAx;
    case kCCl: return r == kRCl;
    case kCDx: return r == kRDx;
    case kCAx: return r == kRAx;
    case kCReg: return r >= kRAl && r <= kRDi;
    case kCReg16: return r >= kRAx && r <= kRDi;
    case kCSreg: return r >= kREs && r <= kRDs;
    case kCRm: return (r >= kRAl && r <= kRDi) || mem;
    case kCRm16: return (r >= kRAx && r <= kRDi) || mem;
    case kCMem: return mem;
    case kCDmem: return mem && !op.base && !op.index;
    case kCImm: return op.Plain();
    case kCImm8: return op.Plain() && op.kind == OpKind::kAbs && op.value < 256;
    case kCThree: return op.Plain() && op.kind == OpKind::kAbs && op.value == 3;
    case kCSt0: return r == kRSt && op.value == 0;
    case kCSti: return r == kRSt && op.value < 8;
    case kCM16: return mem && (size == 0 || size == 2);
    case kCM64: return mem && (size == 0 || size == 4);
    case kCM80: return mem && (size == 0 || size == 5);
    case kCMw: return mem && size == 2;
    case kCMd: return mem && size == 3;
    case kCMq: return mem && size == 4;
    case kCMt: return mem && size == 5;
  }
  return false;
}

void Assembler::Instruction(const std::string& mnemonic, std::vector<Operand>& ops) {
  const FormList forms = LookupMnemonic(Lower(mnemonic));
  if (!forms.count) {
    Error(msg::kUnknownOpcode, mnemonic);
    return;
  }
  const Form* chosen = nullptr;
  for (size_t i = 0; i < forms.count && !chosen; ++i) {
    const Form& f = forms.first[i];
    bool ok = true;
    for (size_t k = 0; k < 3 && ok; ++k) {
      if (k < ops.size()) {
        ok = Matches(f.cls[k], ops[k]);
      } else {
        ok = f.cls[k] == kCNone;
      }
    }
    if (ok && ops.size() <= 3) chosen = &f;
  }
  if (!chosen) {
    Error(msg::kOperandUnmatch);
    return;
  }
  const uint16_t fl = chosen->flags;
  if (((fl & kFL1) && cpuLevel_ < 1) || ((fl & kFL3) && cpuLevel_ < 3) ||
      ((fl & kFCp1) && fpuLevel_ < 1))
    Error(msg::kOperandUnmatch);
  Encode(*chosen, ops);
}

void Assembler::EmitPrefixes(const Form& f, const Operand* mem) {
  if (f.flags & kFWait) Byte(kWaitPrefix);
  if (!mem || !mem->indirect || (f.flags & kFNopfx)) return;
  int reg = mem->override;
  if (!reg && mem->kind == OpKind::kReloc && mem->seg && !mem->segFlag) reg = mem->seg->assumeReg;
  const int standard = mem->base == kRBp ? kRSs : kRDs;
  if (reg && reg != standard) Byte(static_cast<uint8_t>(kSegmentOverrideEs + 8 * (reg - kREs)));
}

void Assembler::EmitModRM(int regField, const Operand& rm) {
  const uint8_t reg = static_cast<uint8_t>((regField & 7) << 3);
  if (rm.IsRegister()) {
    Byte(static_cast<uint8_t>(0xC0 | reg | RegField(rm.reg)));
    return;
  }
  if (!rm.base && !rm.index) {
    Byte(static_cast<uint8_t>(0x06 | reg));
    EmitImm16(rm);
    return;
  }
  static constexpr struct {
    uint8_t base, index, rm;
  } kRm[] = {{kRBx, kRSi, 0}, {kRBx, kRDi, 1}, {kRBp, kRSi, 2}, {kRBp, kRDi, 3},
             {0, kRSi, 4},    {0, kRDi, 5},    {kRBp, 0, 6},    {kRBx, 0, 7}};
  uint8_t code = 0;
  for (const auto& e : kRm)
    if (e.base == rm.base && e.index == rm.index) code = e.rm;
  const bool needDisp = rm.IsRef() || rm.value != 0 || (rm.base == kRBp && !rm.index);
  if (!needDisp) {
    Byte(static_cast<uint8_t>(reg | code));
  } else if (Small(rm)) {
    Byte(static_cast<uint8_t>(0x40 | reg | code));
    Byte(static_cast<uint8_t>(rm.value));
  } else {
    Byte(static_cast<uint8_t>(0x80 | reg | code));
    EmitImm16(rm);
  }
}

// The forms with a sign-extended byte immediate beside their word one (83
// beside 81, 6A beside 68, 6B beside 69): the byte form where a word's
// value is a constant of -128..127 (ib), else the word form with the
// immediate at the operation's size (iw, or ib for a byte operation). The
// mod-reg-r/m, where the form has one, goes between opcode and immediate.
void Assembler::EmitByteOrWordImm(uint8_t wordOpcode, uint8_t byteOpcode, bool w, int regField,
                                  const Operand* rm, const Operand& imm) {
  const bool small = w && Small(imm);
  Byte(small ? byteOpcode : wordOpcode);
  if (rm) EmitModRM(regField, *rm);
  EmitImm(w && !small, imm);
}

void Assembler::Encode(const Form& f, std::vector<Operand>& ops) {
  const Operand* rm = nullptr;
  const Operand* reg = nullptr;
  const Operand* imm = nullptr;
  const Operand* sti = nullptr;
  const Operand* acc = nullptr;
  for (size_t k = 0; k < ops.size(); ++k) {
    const OpClass c = f.cls[k];
    if (IsMemoryClass(c) && !rm) rm = &ops[k];
    if (IsRegisterClass(c) && !reg) reg = &ops[k];
    if (IsImmediateClass(c) && !imm) imm = &ops[k];
    if (c == kCSti && !sti) sti = &ops[k];
    if ((c == kCAcc || c == kCAx) && !acc) acc = &ops[k];
  }
  const uint16_t fl = f.flags;

  switch (f.enc) {
    case kELevel:
      if (f.digit < 0) {
        cpuLevel_ = f.t[0];
      } else {
        fpuLevel_ = f.t[0];
      }
      return;

    case kEFixed:
      EmitPrefixes(f, nullptr);
      EmitBytes(f.t, f.n);
      return;

    case kEModrm: {
      int size = 0;
      if (fl & kFW) {
        if (reg && rm) {
          size = Meet(*reg, *rm);
        } else if (rm && imm) {
          size = Meet(*rm, *imm);
        } else if (rm) {
          size = Alone(*rm);
        }
      }
      if ((fl & kFMeet) && reg && rm) Meet(*reg, *rm);
      if (rm) {
        const int s = SizeOf(*rm);
        if ((fl & kFSzw) && s && s != 2) Error(msg::kIllegalType);
        if ((fl & kFSzd) && s && s != 3) Error(msg::kIllegalType);
        if ((fl & kFReq) && !s) Error(msg::kMissingType);
      }
      const uint8_t w = size == 2 ? 1 : 0;
      EmitPrefixes(f, rm);
      uint8_t op[3] = {f.t[0], f.t[1], f.t[2]};
      if (fl & kFW) op[f.n - 1] |= w;
      EmitBytes(op, f.n);
      EmitModRM(f.digit >= 0 ? f.digit : RegField(reg ? reg->reg : 0), *rm);
      if (fl & kFImmw) EmitImm(w, *imm);
      return;
    }

    case kEAluImm: {
      const uint8_t w = Meet(*rm, *imm) == 2 ? 1 : 0;
      EmitPrefixes(f, rm);
      EmitByteOrWordImm(static_cast<uint8_t>(f.t[0] | w), f.t[1], w, f.digit, rm, *imm);
      return;
    }

    case kEAccImm: {
      const uint8_t w = Meet(*acc, *imm) == 2 ? 1 : 0;
      Byte(static_cast<uint8_t>(f.t[0] | w));
      EmitImm(w, *imm);
      return;
    }

    case kERegPlus: {
      if (fl & kFMeet) Meet(ops[0], ops[1]);
      const Operand* r = reg;
      for (size_t k = 0; k < ops.size(); ++k)
        if (f.cls[k] == kCReg || f.cls[k] == kCReg16) r = &ops[k];
      Byte(static_cast<uint8_t>(f.t[0] + RegField(r->reg)));
      return;
    }

    case kEMovRi: {
      const uint8_t w = Meet(*reg, *imm) == 2 ? 1 : 0;
      Byte(static_cast<uint8_t>(f.t[0] + 8 * w + RegField(reg->reg)));
      EmitImm(w, *imm);
      return;
    }

    case kESregPlus: Byte(static_cast<uint8_t>(f.t[0] + 8 * RegField(reg->reg))); return;

    case kEMovAcc: {
      const uint8_t w = Meet(*acc, *rm) == 2 ? 1 : 0;
      EmitPrefixes(f, rm);
      Byte(static_cast<uint8_t>(f.t[0] | w));
      EmitImm16(*rm);
      return;
    }

    case kEPushImm: EmitByteOrWordImm(f.t[0], f.t[1], true, 0, nullptr, *imm); return;

    case kEImulImm:
      EmitByteOrWordImm(f.t[0], f.t[1], true, RegField(ops[0].reg), &ops[0], ops[1]);
      return;

    case kEImul3: {
      Meet(ops[0], ops[1]);
      EmitPrefixes(f, &ops[1]);
      EmitByteOrWordImm(f.t[0], f.t[1], true, RegField(ops[0].reg), &ops[1], ops[2]);
      return;
    }

    case kEShiftImm: {
      const uint8_t w = Alone(*rm) == 2 ? 1 : 0;
      uint32_t count = imm->value;
      if (cpuLevel_ >= 1 && count != 1) {
        EmitPrefixes(f, rm);
        Byte(static_cast<uint8_t>(f.t[1] | w));
        EmitModRM(f.digit, *rm);
        Byte(static_cast<uint8_t>(count));
        return;
      }
      // The 8086 shifts by an immediate only by one: repeat the instruction.
      if (count > 15) {
        Error(msg::kOperandUnmatch);
        count = 15;
      }
      for (uint32_t i = 0; i < count; ++i) {
        EmitPrefixes(f, rm);
        Byte(static_cast<uint8_t>(f.t[0] | w));
        EmitModRM(f.digit, *rm);
      }
      return;
    }

    case kECall:
    case kEJmp:
    case kEJcc:
    case kEJshort:
    case kEJlong: Jump(f, ops[0]); return;

    case kEFar: {
      const Operand& t = ops[0];
      if (!t.IsRef() && !t.undef) Error(msg::kOperandUnmatch);
      Byte(f.t[0]);
      EmitFarPointer(t);
      return;
    }

    case kEFar2:
      Byte(f.t[0]);
      EmitImm16(ops[0]);
      EmitImm16(ops[1]);
      return;

    case kERetImm:
      Byte(f.t[0]);
      EmitImm16(*imm);
      return;

    case kEIntImm:
      Byte(f.t[0]);
      Byte(static_cast<uint8_t>(imm->value));
      return;

    case kEPortImm:
      Byte(static_cast<uint8_t>(f.t[0] | (acc->reg == kRAx ? 1 : 0)));
      Byte(static_cast<uint8_t>(imm->value));
      return;

    case kEPortDx: Byte(static_cast<uint8_t>(f.t[0] | (acc->reg == kRAx ? 1 : 0))); return;

    case kEEsc: {
      uint32_t v = ops[0].value;
      if (v >= 64) {
        Error(msg::kOverflowEsc);
        v &= 63;
      }
      EmitPrefixes(f, &ops[1]);
      Byte(static_cast<uint8_t>(f.t[0] + ((v >> 3) & 7)));
      EmitModRM(static_cast<int>(v & 7), ops[1]);
      return;
    }

    case kEEnter:
      Byte(f.t[0]);
      EmitImm16(ops[0]);
      Byte(static_cast<uint8_t>(ops[1].value));
      return;

    case kEFpuSti: {
      EmitPrefixes(f, nullptr);
      const uint8_t b[2] = {f.t[0], static_cast<uint8_t>(f.t[1] + (sti ? sti->value : 0))};
      EmitBytes(b, 2);
      return;
    }
  }
}

// Jumps: a target in the current segment gets its displacement now (from the
// previous pass for a forward label); another segment or an external gets a
// self-relative fixup.
void Assembler::Jump(const Form& f, const Operand& target) {
  if (!cur_) Abort(msg::kMissingSegmentDirective);
  const uint32_t at = cur_->offset;
  const bool inCurrent = target.kind == OpKind::kReloc && target.seg == cur_ && !target.segFlag;
  const bool other = (target.kind == OpKind::kReloc && target.seg != cur_ && !target.segFlag) ||
                     target.kind == OpKind::kExt;
  if (!inCurrent && !other && !target.undef) Error(msg::kOperandUnmatch);
  // A forward label still holds where it was in the pass before. The code
  // between here and there keeps its size from that pass, but everything
  // before this line that shrank in this pass moves the label back by as
  // much: without that, each pass could shorten only the jumps within 127
  // bytes of the first shrunk one, and the passes would grow with the code.
  // Either way a jump is made short only where the code between fits, so
  // the layout settles on the same sizes. The bytes use the label's value
  // itself: in the settled pass nothing has moved and the two agree.
  const uint32_t targetNow =
      inCurrent && target.forward ? static_cast<uint32_t>(target.value + lineMoved_) : target.value;
  const int32_t shortDisp = static_cast<int32_t>(target.value - (at + 2));
  const bool inRange = shortDisp >= -128 && shortDisp <= 127;
  const int32_t expectedDisp = static_cast<int32_t>(targetNow - (at + 2));
  const bool useShort =
      !opt_.noJumpOptimisation && inCurrent && expectedDisp >= -128 && expectedDisp <= 127;
  if ((f.enc == kEJmp || f.enc == kEJcc) && !opt_.noJumpOptimisation) ++sizedJumps_;

  switch (f.enc) {
    case kEJshort:
      Byte(f.t[0]);
      if (inCurrent) {
        if (!inRange) {
          if (deferLayoutErrors_) {
            layoutErrorDeferred_ = true;
          } else {
            Error(msg::kCant, msg::kJump);
          }
        }
        Byte(static_cast<uint8_t>(shortDisp));
      } else if (other) {
        const uint8_t b = static_cast<uint8_t>(target.value);
        FixupRequest fx{kLocLowByte, true, TargetOf(target)};
        EmitBytes(&b, 1, &fx);
      } else {
        Byte(0);
      }
      return;
    case kEJmp:
      if (useShort) {
        Byte(f.t[1]);
        Byte(static_cast<uint8_t>(shortDisp));
      } else {
        Byte(f.t[0]);
        EmitRel16(target, at + 3, inCurrent, other);
      }
      return;
    case kEJcc:
      if (useShort) {
        Byte(f.t[0]);
        Byte(static_cast<uint8_t>(shortDisp));
      } else {
        // The opposite condition skips the near jump that follows it.
        Byte(static_cast<uint8_t>(f.t[0] ^ 1));
        Byte(3);
        Byte(f.t[1]);
        EmitRel16(target, at + 5, inCurrent, other);
      }
      return;
    default:  // call, ljmp
      Byte(f.t[0]);
      EmitRel16(target, at + 3, inCurrent, other);
      return;
  }
}

void Assembler::EmitRel16(const Operand& target, uint32_t next, bool inCurrent, bool other) {
  if (inCurrent) {
    const uint32_t d = target.value - next;
    const uint8_t b[2] = {static_cast<uint8_t>(d), static_cast<uint8_t>(d >> 8)};
    EmitBytes(b, 2);
  } else if (other) {
    const uint8_t b[2] = {static_cast<uint8_t>(target.value),
                          static_cast<uint8_t>(target.value >> 8)};
    FixupRequest fx{kLocOffset, true, TargetOf(target)};
    EmitBytes(b, 2, &fx);
  } else {
    const uint8_t b[2] = {0, 0};
    EmitBytes(b, 2);
  }
}

}  // namespace tas86
