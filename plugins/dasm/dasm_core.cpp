#include "dasm_core.h"

#include <cstring>

#include "cpu/opcodes.h"

namespace dasm {
namespace {

const char* const kReg8[8] = {"AL", "CL", "DL", "BL", "AH", "CH", "DH", "BH"};
const char* const kReg16Names[8] = {"AX", "CX", "DX", "BX", "SP", "BP", "SI", "DI"};
const char* const kSegRegNames[4] = {"ES", "CS", "SS", "DS"};
const char* const kSegText[4] = {"ES:", "CS:", "SS:", "DS:"};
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
  void put(char c) {
    if (n < kMaxLine - 1) buf[n++] = c;
  }
  void put(const char* s) {
    while (*s) put(*s++);
  }
  void hex(unsigned v, int digits) {
    static const char kDigits[] = "0123456789ABCDEF";
    for (int i = digits - 1; i >= 0; --i) put(kDigits[(v >> (4 * i)) & 0xF]);
  }
  void hex2(unsigned v) { hex(v & 0xFF, 2); }
  void hex4(unsigned v) { hex(v & 0xFFFF, 4); }
  // The mnemonic field: exactly 8 characters, padded or cut.
  // Kept out of line: inlined into a call with a short literal, g++ 12
  // warns about the reads its unrolled loop can never reach.
  [[gnu::noinline]] void mnemonic(const char* s) {
    int i = 0;
    for (; i < 8 && s[i]; ++i) put(s[i]);
    for (; i < 8; ++i) put(' ');
  }
  void finish(char* dest) const {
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

  // Returns the length of what was decoded and leaves its text in text().
  int run();
  const Text& text() const { return t_; }

 private:
  unsigned u8(int i) const { return p_[i]; }
  unsigned u16(int i) const { return p_[i] | (p_[i + 1] << 8); }
  int s8(int i) const { return static_cast<int8_t>(p_[i]); }

  // mod-reg-r/m byte at offset 1
  unsigned mod() const { return ModRmModOf(p_[1]); }
  unsigned reg() const { return ModRmRegOf(p_[1]); }
  unsigned rm() const { return ModRmRmOf(p_[1]); }
  // Bytes taken by the mod-reg-r/m byte and its displacement.
  int modrmLength() const { return 1 + static_cast<int>(ModRmDisplacementOf(p_[1])); }
  void segText() {
    if (pending_ >= 0) {
      t_.put(kSegText[pending_]);
      pending_ = kNone;
    }
  }
  void regName(unsigned r, bool word) { t_.put(word ? kReg16Names[r] : kReg8[r]); }
  // The r/m operand: a register for mod 3, else the memory form.
  void memOperand(bool word, bool sizeKeyword) {
    if (mod() == 3) {
      regName(rm(), word);
      return;
    }
    if (sizeKeyword) t_.put(word ? "Word Ptr " : "Byte Ptr ");
    segText();
    t_.put('[');
    if (mod() == 0 && rm() == 6) {
      t_.hex4(u16(2));
      t_.put(']');
      return;
    }
    static const char* const kBase[8] = {"BX", "BX", "BP", "BP", "", "", "BP", "BX"};
    static const char* const kIndex[8] = {"SI", "DI", "SI", "DI", "SI", "DI", "", ""};
    const char* base = kBase[rm()];
    const char* index = kIndex[rm()];
    t_.put(base);
    if (*base && *index) t_.put('+');
    t_.put(index);
    if (mod() == 1) {
      const int d = s8(2);
      t_.put(d < 0 ? '-' : '+');
      t_.hex2(d < 0 ? -d : d);
    } else if (mod() == 2) {
      const unsigned d = u16(2);
      if (d & 0x8000) {
        t_.put('-');
        t_.hex4(0x10000 - d);
      } else {
        t_.put('+');
        t_.hex4(d);
      }
    }
    t_.put(']');
  }
  void target(int next, int delta) { t_.hex4(static_cast<unsigned>(ip_ + next + delta)); }
  void shiftName() { t_.mnemonic(kShift[reg()]); }
  int decodeRow();  // in the stages below
  int decodeNoModRm(const OpcodeRow& info);
  int decodeAccumulator(const OpcodeRow& info);
  int decodeModRm(const OpcodeRow& info);
  int decodeGroup(const OpcodeRow& info);

  const uint8_t* p_;
  uint16_t ip_;
  int& pending_;
  Text t_;
};

int Decoder::run() {
  const unsigned op = u8(0);
  if (PrefixKindOf(static_cast<uint8_t>(op)) == pkSegment) {
    const unsigned s = SegmentOfPrefix(static_cast<uint8_t>(op));
    pending_ = pending_ == kNone ? static_cast<int>(s) : kTwice;
    t_.mnemonic(kSegText[s]);
    return 1;
  }
  return decodeRow();
}

// An opcode by its row of the opcode map. Each stage decodes the forms it
// knows and returns 0 for the others.
int Decoder::decodeRow() {
  const OpcodeRow& info = kOpcodeMap[u8(0)];
  if (const int n = decodeNoModRm(info)) return n;
  if (const int n = decodeAccumulator(info)) return n;
  if (const int n = decodeModRm(info)) return n;
  if (const int n = decodeGroup(info)) return n;
  t_.mnemonic("???");
  return 1;
}

// The forms whose operands, if any, are the bytes after the opcode: plain
// mnemonics, immediates, jump targets and far pointers.
int Decoder::decodeNoModRm(const OpcodeRow& info) {
  switch (info.Form) {
    case Plain:
    case Undef:
    case Escape:
    case Prefix: t_.mnemonic(info.Name); return 1;
    case Imm16:
      t_.mnemonic(info.Name);
      t_.hex4(u16(1));
      return 3;
    case Imm8:
      t_.mnemonic(info.Name);
      t_.hex2(u8(1));
      return 2;
    case Rel8:
      t_.mnemonic(info.Name);
      target(2, s8(1));
      return 2;
    case Rel16:
      t_.mnemonic(info.Name);
      target(3, static_cast<int>(u16(1)));
      return 3;
    case FarPtr:
      t_.mnemonic(info.Name);
      t_.hex4(u16(3));
      t_.put(':');
      t_.hex4(u16(1));
      return 5;
    case Enter:
      t_.mnemonic(info.Name);
      t_.hex4(u16(1));
      t_.put(',');
      t_.hex2(u8(3));
      return 4;
    case AamAad:
      if (u8(1) != 0x0A) {
        t_.mnemonic("???");
        return 1;
      }
      t_.mnemonic(info.Name);
      return 2;
    case String:
      t_.mnemonic(info.Name);
      segText();
      return 1;
    default: return 0;
  }
}

// The forms on the accumulator or on a register the opcode names: moves,
// exchanges and port accesses.
int Decoder::decodeAccumulator(const OpcodeRow& info) {
  const unsigned op = u8(0);
  const bool word = op & 1;
  switch (info.Form) {
    case SegReg:
      t_.mnemonic(info.Name);
      t_.put(kSegRegNames[(op >> 3) & 3]);
      return 1;
    case Reg16:
      t_.mnemonic(info.Name);
      t_.put(kReg16Names[op & 7]);
      return 1;
    case XchgAx:
      t_.mnemonic(info.Name);
      t_.put("AX,");
      t_.put(kReg16Names[op & 7]);
      return 1;
    case AccMoffs:
      t_.mnemonic(info.Name);
      t_.put(word ? "AX," : "AL,");
      segText();
      t_.put('[');
      t_.hex4(u16(1));
      t_.put(']');
      return 3;
    case MoffsAcc:
      t_.mnemonic(info.Name);
      segText();
      t_.put('[');
      t_.hex4(u16(1));
      t_.put("],");
      t_.put(word ? "AX" : "AL");
      return 3;
    case AccImm:
      t_.mnemonic(info.Name);
      if (word) {
        t_.put("AX,");
        t_.hex4(u16(1));
        return 3;
      }
      t_.put("AL,");
      t_.hex2(u8(1));
      return 2;
    case RegImm8:
      t_.mnemonic(info.Name);
      t_.put(kReg8[op & 7]);
      t_.put(',');
      t_.hex2(u8(1));
      return 2;
    case RegImm16:
      t_.mnemonic(info.Name);
      t_.put(kReg16Names[op & 7]);
      t_.put(',');
      t_.hex4(u16(1));
      return 3;
    case InImm:
      t_.mnemonic(info.Name);
      t_.put(word ? "AX," : "AL,");
      t_.hex2(u8(1));
      return 2;
    case InDx:
      t_.mnemonic(info.Name);
      t_.put(word ? "AX,DX" : "AL,DX");
      return 1;
    case OutImm:
      t_.mnemonic(info.Name);
      t_.hex2(u8(1));
      t_.put(word ? ",AX" : ",AL");
      return 2;
    case OutDx:
      t_.mnemonic(info.Name);
      t_.put(word ? "DX,AX" : "DX,AL");
      return 1;
    default: return 0;
  }
}

// The forms with a mod-reg-r/m byte under a mnemonic of their own.
int Decoder::decodeModRm(const OpcodeRow& info) {
  const unsigned op = u8(0);
  const bool word = op & 1;
  const int m = modrmLength();
  switch (info.Form) {
    case Bound:
      t_.mnemonic(info.Name);
      regName(reg(), true);
      t_.put(',');
      memOperand(true, true);
      return 1 + m;
    case ImulI16:
    case ImulI8:
      t_.mnemonic(info.Name);
      regName(reg(), true);
      t_.put(',');
      memOperand(true, true);
      t_.put(',');
      if (info.Form == ImulI16) {
        t_.hex4(u16(1 + m));
        return 3 + m;
      }
      t_.hex2(u8(1 + m));
      return 2 + m;
    case MemReg:
      t_.mnemonic(info.Name);
      memOperand(word, true);
      t_.put(',');
      regName(reg(), word);
      return 1 + m;
    case RegMem:
      t_.mnemonic(info.Name);
      regName(reg(), word);
      t_.put(',');
      memOperand(word, true);
      return 1 + m;
    case MemSeg:
      t_.mnemonic(info.Name);
      memOperand(true, true);
      t_.put(',');
      t_.put(kSegRegNames[reg() & 3]);
      return 1 + m;
    case SegMem:
      t_.mnemonic(info.Name);
      t_.put(kSegRegNames[reg() & 3]);
      t_.put(',');
      memOperand(true, true);
      return 1 + m;
    case Lea:
      t_.mnemonic(info.Name);
      regName(reg(), true);
      t_.put(',');
      memOperand(true, false);
      return 1 + m;
    case PopMem:
      t_.mnemonic(info.Name);
      memOperand(true, false);
      return 1 + m;
    case LoadFar:
      // The far pointer operand is the word memory form behind a "D":
      // "DWord Ptr [BX]", and with mod 3 the register name ("DAX").
      t_.mnemonic(info.Name);
      regName(reg(), true);
      t_.put(",D");
      memOperand(true, true);
      return 1 + m;
    case MovMemImm:
      t_.mnemonic(info.Name);
      memOperand(word, true);
      t_.put(',');
      if (word) {
        t_.hex4(u16(1 + m));
        return 3 + m;
      }
      t_.hex2(u8(1 + m));
      return 2 + m;
    default: return 0;
  }
}

// The groups: a mod-reg-r/m byte whose reg field picks the mnemonic.
int Decoder::decodeGroup(const OpcodeRow& info) {
  const unsigned op = u8(0);
  const bool word = op & 1;
  const int m = modrmLength();
  switch (info.Form) {
    case Group1: {
      t_.mnemonic(kAlu[reg()]);
      const bool w = op == 0x81 || op == 0x83;
      memOperand(w, true);
      t_.put(',');
      if (op == 0x81) {
        t_.hex4(u16(1 + m));
        return 3 + m;
      }
      if (op == 0x83) {
        const int v = s8(1 + m);
        t_.put(v < 0 ? '-' : '+');
        t_.hex2(v < 0 ? -v : v);
      } else {
        t_.hex2(u8(1 + m));
      }
      return 2 + m;
    }
    case ShiftImm:
      shiftName();
      memOperand(word, true);
      t_.put(',');
      t_.hex2(u8(1 + m));
      return 2 + m;
    case Shift1:
      shiftName();
      memOperand(word, true);
      t_.put(",1");
      return 1 + m;
    case ShiftCl:
      shiftName();
      memOperand(word, true);
      t_.put(",CL");
      return 1 + m;
    case Group3:
      t_.mnemonic(kGroup3Names[reg()]);
      memOperand(word, true);
      if (reg() != 0) return 1 + m;
      t_.put(',');
      if (word) {
        t_.hex4(u16(1 + m));
        return 3 + m;
      }
      t_.hex2(u8(1 + m));
      return 2 + m;
    case Group4:
      t_.mnemonic(reg() & 1 ? "DEC" : "INC");
      memOperand(false, true);
      return 1 + m;
    case Group5:
      switch (reg()) {
        case 0:
        case 1:
          t_.mnemonic(reg() == 0 ? "INC" : "DEC");
          memOperand(true, true);
          return 1 + m;
        case 2:
        case 4:
          t_.mnemonic(reg() == 2 ? "CALL" : "JMP");
          memOperand(true, false);
          return 1 + m;
        case 3:
        case 5:
          t_.mnemonic(reg() == 3 ? "CALL" : "JMP");
          t_.put("FAR ");
          memOperand(true, false);
          return 1 + m;
        case 6:
          t_.mnemonic("PUSH");
          memOperand(true, false);
          return 1 + m;
        default: t_.mnemonic("???"); return 1;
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
    const int len = d.run();
    total += len;
    const bool escapeAfterPrefix = code[total - len] == 0x0F && before != kNone;
    if (pending == kTwice || escapeAfterPrefix) {
      saved.finish(dest);
      return 1;
    }
    if (pending != kNone) {
      if (!haveSaved) {  // the byte was the prefix itself: decode what follows
        saved = d.text();
        haveSaved = true;
        continue;
      }
      saved.finish(dest);  // the instruction after the prefix did not use it
      return 1;
    }
    d.text().finish(dest);
    return total;
  }
}

}  // namespace dasm
