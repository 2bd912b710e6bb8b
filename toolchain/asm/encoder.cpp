// The instruction encoder: the first form whose classes match is encoded;
// sizes, segment override prefixes, mod-reg-r/m and jump sizing.
#include "assembler.h"
#include "cpu/prefixes.h"
#include "messages.h"

namespace tas86 {

namespace {

bool IsMemoryClass(OpClass c) {
  switch (c) {
    case C_RM:
    case C_RM16:
    case C_MEM:
    case C_DMEM:
    case C_M16:
    case C_M64:
    case C_M80:
    case C_MW:
    case C_MD:
    case C_MQ:
    case C_MT: return true;
    default: return false;
  }
}

bool IsRegisterClass(OpClass c) {
  return c == C_REG || c == C_REG16 || c == C_SREG;
}
bool IsImmediateClass(OpClass c) {
  return c == C_IMM || c == C_IMM8 || c == C_THREE;
}

// Register number within its group of eight (al..bh, ax..di) or four (es..ds).
int RegField(uint8_t r) {
  if (r >= R_AL && r <= R_BH) return r - R_AL;
  if (r >= R_AX && r <= R_DI) return r - R_AX;
  if (r >= R_ES && r <= R_DS) return r - R_ES;
  return 0;
}

// Prefixes, not instructions of their own: the coprocessor forms wait for
// the 8087 first, and an override names the segment register in bits 3-4.
constexpr uint8_t kWaitPrefix = 0x9B;
constexpr uint8_t kSegmentOverrideEs = kPrefixEs;

bool Small(const Operand& v) {
  return v.kind == OpKind::Abs && v.Signed() >= -128 && v.Signed() <= 127;
}

}  // namespace

int Assembler::SizeOf(const Operand& op) const {
  if (op.IsRegister()) {
    if (op.reg >= R_AL && op.reg <= R_BH) return 1;
    if (op.reg >= R_AX && op.reg <= R_DS) return 2;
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
    case C_NONE: return false;
    case C_ACC: return r == R_AL || r == R_AX;
    case C_CL: return r == R_CL;
    case C_DX: return r == R_DX;
    case C_AX: return r == R_AX;
    case C_REG: return r >= R_AL && r <= R_DI;
    case C_REG16: return r >= R_AX && r <= R_DI;
    case C_SREG: return r >= R_ES && r <= R_DS;
    case C_RM: return (r >= R_AL && r <= R_DI) || mem;
    case C_RM16: return (r >= R_AX && r <= R_DI) || mem;
    case C_MEM: return mem;
    case C_DMEM: return mem && !op.base && !op.index;
    case C_IMM: return op.Plain();
    case C_IMM8: return op.Plain() && op.kind == OpKind::Abs && op.value < 256;
    case C_THREE: return op.Plain() && op.kind == OpKind::Abs && op.value == 3;
    case C_ST0: return r == R_ST && op.value == 0;
    case C_STI: return r == R_ST && op.value < 8;
    case C_M16: return mem && (size == 0 || size == 2);
    case C_M64: return mem && (size == 0 || size == 4);
    case C_M80: return mem && (size == 0 || size == 5);
    case C_MW: return mem && size == 2;
    case C_MD: return mem && size == 3;
    case C_MQ: return mem && size == 4;
    case C_MT: return mem && size == 5;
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
        ok = f.cls[k] == C_NONE;
      }
    }
    if (ok && ops.size() <= 3) chosen = &f;
  }
  if (!chosen) {
    Error(msg::kOperandUnmatch);
    return;
  }
  const uint16_t fl = chosen->flags;
  if (((fl & F_L1) && cpuLevel_ < 1) || ((fl & F_L3) && cpuLevel_ < 3) ||
      ((fl & F_CP1) && fpuLevel_ < 1))
    Error(msg::kOperandUnmatch);
  Encode(*chosen, ops);
}

void Assembler::EmitPrefixes(const Form& f, const Operand* mem) {
  if (f.flags & F_WAIT) Byte(kWaitPrefix);
  if (!mem || !mem->indirect || (f.flags & F_NOPFX)) return;
  int reg = mem->override;
  if (!reg && mem->kind == OpKind::Reloc && mem->seg && !mem->segFlag) reg = mem->seg->assumeReg;
  const int standard = mem->base == R_BP ? R_SS : R_DS;
  if (reg && reg != standard) Byte(static_cast<uint8_t>(kSegmentOverrideEs + 8 * (reg - R_ES)));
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
  } kRm[] = {{R_BX, R_SI, 0}, {R_BX, R_DI, 1}, {R_BP, R_SI, 2}, {R_BP, R_DI, 3},
             {0, R_SI, 4},    {0, R_DI, 5},    {R_BP, 0, 6},    {R_BX, 0, 7}};
  uint8_t code = 0;
  for (const auto& e : kRm)
    if (e.base == rm.base && e.index == rm.index) code = e.rm;
  const bool needDisp = rm.IsRef() || rm.value != 0 || (rm.base == R_BP && !rm.index);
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
    if (c == C_STI && !sti) sti = &ops[k];
    if ((c == C_ACC || c == C_AX) && !acc) acc = &ops[k];
  }
  const uint16_t fl = f.flags;

  switch (f.enc) {
    case E_LEVEL:
      if (f.digit < 0) {
        cpuLevel_ = f.t[0];
      } else {
        fpuLevel_ = f.t[0];
      }
      return;

    case E_FIXED:
      EmitPrefixes(f, nullptr);
      EmitBytes(f.t, f.n);
      return;

    case E_MODRM: {
      int size = 0;
      if (fl & F_W) {
        if (reg && rm) {
          size = Meet(*reg, *rm);
        } else if (rm && imm) {
          size = Meet(*rm, *imm);
        } else if (rm) {
          size = Alone(*rm);
        }
      }
      if ((fl & F_MEET) && reg && rm) Meet(*reg, *rm);
      if (rm) {
        const int s = SizeOf(*rm);
        if ((fl & F_SZW) && s && s != 2) Error(msg::kIllegalType);
        if ((fl & F_SZD) && s && s != 3) Error(msg::kIllegalType);
        if ((fl & F_REQ) && !s) Error(msg::kMissingType);
      }
      const uint8_t w = size == 2 ? 1 : 0;
      EmitPrefixes(f, rm);
      uint8_t op[3] = {f.t[0], f.t[1], f.t[2]};
      if (fl & F_W) op[f.n - 1] |= w;
      EmitBytes(op, f.n);
      EmitModRM(f.digit >= 0 ? f.digit : RegField(reg ? reg->reg : 0), *rm);
      if (fl & F_IMMW) EmitImm(w, *imm);
      return;
    }

    case E_ALU_IMM: {
      const uint8_t w = Meet(*rm, *imm) == 2 ? 1 : 0;
      EmitPrefixes(f, rm);
      EmitByteOrWordImm(static_cast<uint8_t>(f.t[0] | w), f.t[1], w, f.digit, rm, *imm);
      return;
    }

    case E_ACC_IMM: {
      const uint8_t w = Meet(*acc, *imm) == 2 ? 1 : 0;
      Byte(static_cast<uint8_t>(f.t[0] | w));
      EmitImm(w, *imm);
      return;
    }

    case E_REG_PLUS: {
      if (fl & F_MEET) Meet(ops[0], ops[1]);
      const Operand* r = reg;
      for (size_t k = 0; k < ops.size(); ++k)
        if (f.cls[k] == C_REG || f.cls[k] == C_REG16) r = &ops[k];
      Byte(static_cast<uint8_t>(f.t[0] + RegField(r->reg)));
      return;
    }

    case E_MOV_RI: {
      const uint8_t w = Meet(*reg, *imm) == 2 ? 1 : 0;
      Byte(static_cast<uint8_t>(f.t[0] + 8 * w + RegField(reg->reg)));
      EmitImm(w, *imm);
      return;
    }

    case E_SREG_PLUS: Byte(static_cast<uint8_t>(f.t[0] + 8 * RegField(reg->reg))); return;

    case E_MOV_ACC: {
      const uint8_t w = Meet(*acc, *rm) == 2 ? 1 : 0;
      EmitPrefixes(f, rm);
      Byte(static_cast<uint8_t>(f.t[0] | w));
      EmitImm16(*rm);
      return;
    }

    case E_PUSH_IMM: EmitByteOrWordImm(f.t[0], f.t[1], true, 0, nullptr, *imm); return;

    case E_IMUL_IMM:
      EmitByteOrWordImm(f.t[0], f.t[1], true, RegField(ops[0].reg), &ops[0], ops[1]);
      return;

    case E_IMUL3: {
      Meet(ops[0], ops[1]);
      EmitPrefixes(f, &ops[1]);
      EmitByteOrWordImm(f.t[0], f.t[1], true, RegField(ops[0].reg), &ops[1], ops[2]);
      return;
    }

    case E_SHIFT_IMM: {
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

    case E_CALL:
    case E_JMP:
    case E_JCC:
    case E_JSHORT:
    case E_JLONG: Jump(f, ops[0]); return;

    case E_FAR: {
      const Operand& t = ops[0];
      if (!t.IsRef() && !t.undef) Error(msg::kOperandUnmatch);
      Byte(f.t[0]);
      EmitFarPointer(t);
      return;
    }

    case E_FAR2:
      Byte(f.t[0]);
      EmitImm16(ops[0]);
      EmitImm16(ops[1]);
      return;

    case E_RET_IMM:
      Byte(f.t[0]);
      EmitImm16(*imm);
      return;

    case E_INT_IMM:
      Byte(f.t[0]);
      Byte(static_cast<uint8_t>(imm->value));
      return;

    case E_PORT_IMM:
      Byte(static_cast<uint8_t>(f.t[0] | (acc->reg == R_AX ? 1 : 0)));
      Byte(static_cast<uint8_t>(imm->value));
      return;

    case E_PORT_DX: Byte(static_cast<uint8_t>(f.t[0] | (acc->reg == R_AX ? 1 : 0))); return;

    case E_ESC: {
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

    case E_ENTER:
      Byte(f.t[0]);
      EmitImm16(ops[0]);
      Byte(static_cast<uint8_t>(ops[1].value));
      return;

    case E_FPU_STI: {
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
  const bool inCurrent = target.kind == OpKind::Reloc && target.seg == cur_ && !target.segFlag;
  const bool other = (target.kind == OpKind::Reloc && target.seg != cur_ && !target.segFlag) ||
                     target.kind == OpKind::Ext;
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
  if ((f.enc == E_JMP || f.enc == E_JCC) && !opt_.noJumpOptimisation) ++sizedJumps_;

  switch (f.enc) {
    case E_JSHORT:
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
    case E_JMP:
      if (useShort) {
        Byte(f.t[1]);
        Byte(static_cast<uint8_t>(shortDisp));
      } else {
        Byte(f.t[0]);
        EmitRel16(target, at + 3, inCurrent, other);
      }
      return;
    case E_JCC:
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
