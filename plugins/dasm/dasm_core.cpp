#include "dasm_core.h"

#include <cstring>

#include "cpu/opcodes.h"

namespace dasm {
namespace {

// The segment override prefixes' own lines and operand text: the opcode
// map's names for them.
constexpr const char* SegmentPrefixText(unsigned segment) {
  constexpr uint8_t kPrefixOf[4] = {kPrefixEs, kPrefixCs, kPrefixSs, kPrefixDs};
  return kOpcodeMap[kPrefixOf[segment]].Name;
}
const char* const kAlu[8] = {"ADD", "OR", "ADC", "SBB", "AND", "SUB", "XOR", "CMP"};
const char* const kGroup3Names[8] = {"TEST", "???", "NOT", "NEG", "MUL", "IMUL", "DIV", "IDIV"};
// Shift group by the reg field: RO/RC/SH/SA + L/R; reg 6 has no instruction.
const char* const kShift[8] = {"ROL", "ROR", "RCL", "RCR", "SHL", "SHR", "???", "SAR"};

constexpr int kNone = -1;   // pending segment prefix: none
constexpr int kTwice = -2;  // a second prefix met while one was pending

using enum OpcodeForm;

// A bounded text builder.
struct Text {
  char buf[kMaxLine];
  int n = 0;
  void Put(char c) {
    if (n < kMaxLine - 1) buf[n++] = c;
  }
  void Put(const char* s) {
    while (*s) Put(*s++);
  }
  void Hex(unsigned v, int digits) {
    static const char kDigits[] = "0123456789ABCDEF";
    for (int i = digits - 1; i >= 0; --i) Put(kDigits[(v >> (4 * i)) & 0xF]);
  }
  void Hex2(unsigned v) { Hex(v & 0xFF, 2); }
  void Hex4(unsigned v) { Hex(v & 0xFFFF, 4); }
  // The mnemonic field: exactly 8 characters, padded or cut.
  // Kept out of line: inlined into a call with a short literal, g++ 12
  // warns about the reads its unrolled loop can never reach.
  [[gnu::noinline]] void Mnemonic(const char* s) {
    int i = 0;
    for (; i < 8 && s[i]; ++i) Put(s[i]);
    for (; i < 8; ++i) Put(' ');
  }
  void Finish(char* dest) const {
    std::memcpy(dest, buf, n);
    dest[n] = '\0';
  }
};

// Decodes one instruction (or one prefix byte) at p. `pending` is the segment
// prefix waiting to be used; a memory operand or string mnemonic that prints
// it resets it to kNone.
class Decoder {
 public:
  Decoder(const uint8_t* p, uint16_t ip, int& pending) : p_(p), ip_(ip), pending_(pending) {}

  // Returns the length of what was decoded and leaves its text in Line().
  int Run();
  const Text& Line() const { return t_; }

 private:
  unsigned U8(int i) const { return p_[i]; }
  unsigned U16(int i) const { return p_[i] | (p_[i + 1] << 8); }
  int S8(int i) const { return static_cast<int8_t>(p_[i]); }

  // mod-reg-r/m byte at offset 1
  unsigned Mod() const { return ModRmModOf(p_[1]); }
  unsigned Reg() const { return ModRmRegOf(p_[1]); }
  unsigned Rm() const { return ModRmRmOf(p_[1]); }
  // Bytes taken by the mod-reg-r/m byte and its displacement.
  int ModRmLength() const { return 1 + static_cast<int>(ModRmDisplacementOf(p_[1])); }
  void SegText() {
    if (pending_ >= 0) {
      t_.Put(SegmentPrefixText(pending_));
      pending_ = kNone;
    }
  }
  void RegName(unsigned r, bool word) {
    t_.Put(word ? kWordRegisterNames[r] : kByteRegisterNames[r]);
  }
  // The r/m operand: a register for mod 3, else the memory form.
  void MemOperand(bool word, bool sizeKeyword) {
    if (Mod() == 3) {
      RegName(Rm(), word);
      return;
    }
    if (sizeKeyword) t_.Put(word ? "Word Ptr " : "Byte Ptr ");
    SegText();
    t_.Put('[');
    if (ModRmIsDirect(p_[1])) {
      t_.Hex4(U16(2));
      t_.Put(']');
      return;
    }
    const EaForm& form = kEaForms[Rm()];
    if (form.Base != kEaNone) t_.Put(kWordRegisterNames[form.Base]);
    if (form.Base != kEaNone && form.Index != kEaNone) t_.Put('+');
    if (form.Index != kEaNone) t_.Put(kWordRegisterNames[form.Index]);
    if (Mod() == 1) {
      const int d = S8(2);
      t_.Put(d < 0 ? '-' : '+');
      t_.Hex2(d < 0 ? -d : d);
    } else if (Mod() == 2) {
      const unsigned d = U16(2);
      if (d & 0x8000) {
        t_.Put('-');
        t_.Hex4(0x10000 - d);
      } else {
        t_.Put('+');
        t_.Hex4(d);
      }
    }
    t_.Put(']');
  }
  void Target(int next, int delta) { t_.Hex4(static_cast<unsigned>(ip_ + next + delta)); }
  void ShiftName() { t_.Mnemonic(kShift[Reg()]); }
  int DecodeRow();  // in the stages below
  int DecodeNoModRm(const OpcodeRow& info);
  int DecodeAccumulator(const OpcodeRow& info);
  int DecodeModRm(const OpcodeRow& info);
  int DecodeGroup(const OpcodeRow& info);

  const uint8_t* p_;
  uint16_t ip_;
  int& pending_;
  Text t_;
};

int Decoder::Run() {
  const unsigned op = U8(0);
  if (PrefixKindOf(static_cast<uint8_t>(op)) == kPkSegment) {
    const unsigned s = SegmentOfPrefix(static_cast<uint8_t>(op));
    pending_ = pending_ == kNone ? static_cast<int>(s) : kTwice;
    t_.Mnemonic(SegmentPrefixText(s));
    return 1;
  }
  return DecodeRow();
}

// An opcode by its row of the opcode map. Each stage decodes the forms it
// knows and returns 0 for the others.
int Decoder::DecodeRow() {
  const OpcodeRow& info = kOpcodeMap[U8(0)];
  if (const int n = DecodeNoModRm(info)) return n;
  if (const int n = DecodeAccumulator(info)) return n;
  if (const int n = DecodeModRm(info)) return n;
  if (const int n = DecodeGroup(info)) return n;
  t_.Mnemonic("???");
  return 1;
}

// The forms whose operands, if any, are the bytes after the opcode: plain
// mnemonics, immediates, jump targets and far pointers.
int Decoder::DecodeNoModRm(const OpcodeRow& info) {
  switch (info.Form) {
    case kPlain:
    case kUndef:
    case kEscape:
    case kPrefix: t_.Mnemonic(info.Name); return 1;
    case kImm16:
      t_.Mnemonic(info.Name);
      t_.Hex4(U16(1));
      return 3;
    case kImm8:
      t_.Mnemonic(info.Name);
      t_.Hex2(U8(1));
      return 2;
    case kRel8:
      t_.Mnemonic(info.Name);
      Target(2, S8(1));
      return 2;
    case kRel16:
      t_.Mnemonic(info.Name);
      Target(3, static_cast<int>(U16(1)));
      return 3;
    case kFarPtr:
      t_.Mnemonic(info.Name);
      t_.Hex4(U16(3));
      t_.Put(':');
      t_.Hex4(U16(1));
      return 5;
    case kEnter:
      t_.Mnemonic(info.Name);
      t_.Hex4(U16(1));
      t_.Put(',');
      t_.Hex2(U8(3));
      return 4;
    case kAamAad:
      if (U8(1) != 0x0A) {
        t_.Mnemonic("???");
        return 1;
      }
      t_.Mnemonic(info.Name);
      return 2;
    case kString:
      t_.Mnemonic(info.Name);
      SegText();
      return 1;
    default: return 0;
  }
}

// The forms on the accumulator or on a register the opcode names: moves,
// exchanges and port accesses.
int Decoder::DecodeAccumulator(const OpcodeRow& info) {
  const unsigned op = U8(0);
  const bool word = op & 1;
  switch (info.Form) {
    case kSegReg:
      t_.Mnemonic(info.Name);
      t_.Put(kSegmentRegisterNames[(op >> 3) & 3]);
      return 1;
    case kReg16:
      t_.Mnemonic(info.Name);
      t_.Put(kWordRegisterNames[op & 7]);
      return 1;
    case kXchgAx:
      t_.Mnemonic(info.Name);
      t_.Put("AX,");
      t_.Put(kWordRegisterNames[op & 7]);
      return 1;
    case kAccMoffs:
      t_.Mnemonic(info.Name);
      t_.Put(word ? "AX," : "AL,");
      SegText();
      t_.Put('[');
      t_.Hex4(U16(1));
      t_.Put(']');
      return 3;
    case kMoffsAcc:
      t_.Mnemonic(info.Name);
      SegText();
      t_.Put('[');
      t_.Hex4(U16(1));
      t_.Put("],");
      t_.Put(word ? "AX" : "AL");
      return 3;
    case kAccImm:
      t_.Mnemonic(info.Name);
      if (word) {
        t_.Put("AX,");
        t_.Hex4(U16(1));
        return 3;
      }
      t_.Put("AL,");
      t_.Hex2(U8(1));
      return 2;
    case kRegImm8:
      t_.Mnemonic(info.Name);
      t_.Put(kByteRegisterNames[op & 7]);
      t_.Put(',');
      t_.Hex2(U8(1));
      return 2;
    case kRegImm16:
      t_.Mnemonic(info.Name);
      t_.Put(kWordRegisterNames[op & 7]);
      t_.Put(',');
      t_.Hex4(U16(1));
      return 3;
    case kInImm:
      t_.Mnemonic(info.Name);
      t_.Put(word ? "AX," : "AL,");
      t_.Hex2(U8(1));
      return 2;
    case kInDx:
      t_.Mnemonic(info.Name);
      t_.Put(word ? "AX,DX" : "AL,DX");
      return 1;
    case kOutImm:
      t_.Mnemonic(info.Name);
      t_.Hex2(U8(1));
      t_.Put(word ? ",AX" : ",AL");
      return 2;
    case kOutDx:
      t_.Mnemonic(info.Name);
      t_.Put(word ? "DX,AX" : "DX,AL");
      return 1;
    default: return 0;
  }
}

// The forms with a mod-reg-r/m byte under a mnemonic of their own.
int Decoder::DecodeModRm(const OpcodeRow& info) {
  const unsigned op = U8(0);
  const bool word = op & 1;
  const int m = ModRmLength();
  switch (info.Form) {
    case kBound:
      t_.Mnemonic(info.Name);
      RegName(Reg(), true);
      t_.Put(',');
      MemOperand(true, true);
      return 1 + m;
    case kImulI16:
    case kImulI8:
      t_.Mnemonic(info.Name);
      RegName(Reg(), true);
      t_.Put(',');
      MemOperand(true, true);
      t_.Put(',');
      if (info.Form == kImulI16) {
        t_.Hex4(U16(1 + m));
        return 3 + m;
      }
      t_.Hex2(U8(1 + m));
      return 2 + m;
    case kMemReg:
      t_.Mnemonic(info.Name);
      MemOperand(word, true);
      t_.Put(',');
      RegName(Reg(), word);
      return 1 + m;
    case kRegMem:
      t_.Mnemonic(info.Name);
      RegName(Reg(), word);
      t_.Put(',');
      MemOperand(word, true);
      return 1 + m;
    case kMemSeg:
      t_.Mnemonic(info.Name);
      MemOperand(true, true);
      t_.Put(',');
      t_.Put(kSegmentRegisterNames[Reg() & 3]);
      return 1 + m;
    case kSegMem:
      t_.Mnemonic(info.Name);
      t_.Put(kSegmentRegisterNames[Reg() & 3]);
      t_.Put(',');
      MemOperand(true, true);
      return 1 + m;
    case kLea:
      t_.Mnemonic(info.Name);
      RegName(Reg(), true);
      t_.Put(',');
      MemOperand(true, false);
      return 1 + m;
    case kPopMem:
      t_.Mnemonic(info.Name);
      MemOperand(true, false);
      return 1 + m;
    case kLoadFar:
      // The far pointer operand is the word memory form behind a "D":
      // "DWord Ptr [BX]", and with mod 3 the register name ("DAX").
      t_.Mnemonic(info.Name);
      RegName(Reg(), true);
      t_.Put(",D");
      MemOperand(true, true);
      return 1 + m;
    case kMovMemImm:
      t_.Mnemonic(info.Name);
      MemOperand(word, true);
      t_.Put(',');
      if (word) {
        t_.Hex4(U16(1 + m));
        return 3 + m;
      }
      t_.Hex2(U8(1 + m));
      return 2 + m;
    default: return 0;
  }
}

// The groups: a mod-reg-r/m byte whose reg field picks the mnemonic.
int Decoder::DecodeGroup(const OpcodeRow& info) {
  const unsigned op = U8(0);
  const bool word = op & 1;
  const int m = ModRmLength();
  switch (info.Form) {
    case kGroup1: {
      t_.Mnemonic(kAlu[Reg()]);
      const bool w = op == 0x81 || op == 0x83;
      MemOperand(w, true);
      t_.Put(',');
      if (op == 0x81) {
        t_.Hex4(U16(1 + m));
        return 3 + m;
      }
      if (op == 0x83) {
        const int v = S8(1 + m);
        t_.Put(v < 0 ? '-' : '+');
        t_.Hex2(v < 0 ? -v : v);
      } else {
        t_.Hex2(U8(1 + m));
      }
      return 2 + m;
    }
    case kShiftImm:
      ShiftName();
      MemOperand(word, true);
      t_.Put(',');
      t_.Hex2(U8(1 + m));
      return 2 + m;
    case kShift1:
      ShiftName();
      MemOperand(word, true);
      t_.Put(",1");
      return 1 + m;
    case kShiftCl:
      ShiftName();
      MemOperand(word, true);
      t_.Put(",CL");
      return 1 + m;
    case kGroup3:
      t_.Mnemonic(kGroup3Names[Reg()]);
      MemOperand(word, true);
      if (Reg() != 0) return 1 + m;
      t_.Put(',');
      if (word) {
        t_.Hex4(U16(1 + m));
        return 3 + m;
      }
      t_.Hex2(U8(1 + m));
      return 2 + m;
    case kGroup4:
      t_.Mnemonic(Reg() & 1 ? "DEC" : "INC");
      MemOperand(false, true);
      return 1 + m;
    case kGroup5:
      switch (Reg()) {
        case 0:
        case 1:
          t_.Mnemonic(Reg() == 0 ? "INC" : "DEC");
          MemOperand(true, true);
          return 1 + m;
        case 2:
        case 4:
          t_.Mnemonic(Reg() == 2 ? "CALL" : "JMP");
          MemOperand(true, false);
          return 1 + m;
        case 3:
        case 5:
          t_.Mnemonic(Reg() == 3 ? "CALL" : "JMP");
          t_.Put("FAR ");
          MemOperand(true, false);
          return 1 + m;
        case 6:
          t_.Mnemonic("PUSH");
          MemOperand(true, false);
          return 1 + m;
        default: t_.Mnemonic("???"); return 1;
      }
    default: return 0;
  }
}

}  // namespace

int DisassembleLine(char* dest, uint16_t ip, const uint8_t* code) {
  int pending = kNone;
  int total = 0;
  Text saved;
  bool haveSaved = false;
  for (;;) {
    const int before = pending;
    Decoder d(code + total, static_cast<uint16_t>(ip + total), pending);
    const int len = d.Run();
    total += len;
    const bool escapeAfterPrefix = code[total - len] == 0x0F && before != kNone;
    if (pending == kTwice || escapeAfterPrefix) {
      saved.Finish(dest);
      return 1;
    }
    if (pending != kNone) {
      if (!haveSaved) {  // the byte was the prefix itself: decode what follows
        saved = d.Line();
        haveSaved = true;
        continue;
      }
      saved.Finish(dest);  // the instruction after the prefix did not use it
      return 1;
    }
    d.Line().Finish(dest);
    return total;
  }
}

}  // namespace dasm
