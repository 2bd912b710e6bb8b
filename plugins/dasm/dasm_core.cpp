#include "dasm_core.h"

#include <cstring>

#include "cpu/prefixes.h"

namespace dasm {
namespace {

const char* const kReg8[8] = {"AL", "CL", "DL", "BL", "AH", "CH", "DH", "BH"};
const char* const kReg16[8] = {"AX", "CX", "DX", "BX", "SP", "BP", "SI", "DI"};
const char* const kSegReg[4] = {"ES", "CS", "SS", "DS"};
const char* const kSegText[4] = {"ES:", "CS:", "SS:", "DS:"};
const char* const kAlu[8] = {"ADD", "OR", "ADC", "SBB", "AND", "SUB", "XOR", "CMP"};
const char* const kIncDecPushPop[4] = {"INC", "DEC", "PUSH", "POP"};
const char* const kGroup3[8] = {"TEST", "???", "NOT", "NEG", "MUL", "IMUL", "DIV", "IDIV"};
// Shift group by the reg field: RO/RC/SH/SA + L/R; reg 6 has no instruction.
const char* const kShift[8] = {"ROL", "ROR", "RCL", "RCR", "SHL", "SHR", "???", "SAR"};

constexpr int kNone = -1;   // pending segment prefix: none
constexpr int kTwice = -2;  // a second prefix met while one was pending

// How an opcode of 0x60-0xFF is decoded.
enum Form : uint8_t {
  // Bytes after the opcode (decodeNoModRm):
  Plain,    // mnemonic alone, 1 byte
  Undef,    // "???", 1 byte
  Prefix,   // LOCK, REPNE, REPE: alone, 1 byte
  PushI16,  // 4 digits
  PushI8,   // 2 digits
  Rel8,     // target = ip + 2 + signed byte
  Rel16,    // target = ip + 3 + word
  FarPtr,   // segment:offset
  RetImm,   // 4 digits
  Enter,    // 4 digits,2 digits
  Int,      // 2 digits
  AamAad,   // 2 bytes with 0A, else "???"
  String,   // mnemonic followed by the pending segment text
  // Accumulator or a register named by the opcode (decodeAccumulator):
  XchgAx,    // AX,register
  AccMoffs,  // AL/AX,[addr]
  MoffsAcc,  // [addr],AL/AX
  AccImm,    // AL,2 digits / AX,4 digits
  RegImm8,   // 8-bit register,2 digits
  RegImm16,  // 16-bit register,4 digits
  InImm,     // AL/AX,2 digits
  InDx,      // AL/AX,DX
  OutImm,    // 2 digits,AL/AX
  OutDx,     // DX,AL/AX
  // Mod-reg-r/m under a mnemonic of their own (decodeModRm):
  Bound,      // R,M word
  ImulI16,    // R,M,4 digits
  ImulI8,     // R,M,2 digits (unsigned)
  MemReg,     // M,R
  RegMem,     // R,M
  MemSeg,     // M (word),segment register
  SegMem,     // segment register,M (word)
  Lea,        // R,M without size keyword
  PopMem,     // M without size keyword
  LoadFar,    // LES/LDS: R,DWord Ptr M
  MovMemImm,  // M,I
  // Groups by the reg field (decodeGroup):
  Group1,    // ALU name by reg, M,I (0x83: signed byte)
  ShiftImm,  // shift group M,2 digits
  Shift1,    // shift group M,1
  ShiftCl,   // shift group M,CL
  Group3,    // F6/F7
  Group4,    // FE
  Group5,    // FF
};

struct OpInfo {
  const char* name;
  Form form;
};

// Opcodes 0x60-0xFF in opcode order.
constexpr OpInfo kOps[160] = {
    /* 60 */ {"PUSHA", Plain},  {"POPA", Plain},   {"BOUND", Bound},   {"???", Undef},
    /* 64 */ {"???", Undef},    {"???", Undef},    {"???", Undef},     {"???", Undef},
    /* 68 */ {"PUSH", PushI16}, {"IMUL", ImulI16}, {"PUSH", PushI8},   {"IMUL", ImulI8},
    /* 6C */ {"INSB", Plain},   {"INSW", Plain},   {"OUTSB", Plain},   {"OUTSW", Plain},
    /* 70 */ {"JO", Rel8},      {"JNO", Rel8},     {"JB", Rel8},       {"JNB", Rel8},
    /* 74 */ {"JZ", Rel8},      {"JNZ", Rel8},     {"JBE", Rel8},      {"JA", Rel8},
    /* 78 */ {"JS", Rel8},      {"JNS", Rel8},     {"JPE", Rel8},      {"JPO", Rel8},
    /* 7C */ {"JL", Rel8},      {"JGE", Rel8},     {"JLE", Rel8},      {"JG", Rel8},
    /* 80 */ {"", Group1},      {"", Group1},      {"", Group1},       {"", Group1},
    /* 84 */ {"TEST", MemReg},  {"TEST", MemReg},  {"XCHG", MemReg},   {"XCHG", MemReg},
    /* 88 */ {"MOV", MemReg},   {"MOV", MemReg},   {"MOV", RegMem},    {"MOV", RegMem},
    /* 8C */ {"MOV", MemSeg},   {"LEA", Lea},      {"MOV", SegMem},    {"POP", PopMem},
    /* 90 */ {"NOP", Plain},    {"XCHG", XchgAx},  {"XCHG", XchgAx},   {"XCHG", XchgAx},
    /* 94 */ {"XCHG", XchgAx},  {"XCHG", XchgAx},  {"XCHG", XchgAx},   {"XCHG", XchgAx},
    /* 98 */ {"CBW", Plain},    {"CWD", Plain},    {"CALL", FarPtr},   {"WAIT", Plain},
    /* 9C */ {"PUSHF", Plain},  {"POPF", Plain},   {"SAHF", Plain},    {"LAHF", Plain},
    /* A0 */ {"MOV", AccMoffs}, {"MOV", AccMoffs}, {"MOV", MoffsAcc},  {"MOV", MoffsAcc},
    /* A4 */ {"MOVSB", String}, {"MOVSW", String}, {"CMPSB", String},  {"CMPSW", String},
    /* A8 */ {"TEST", AccImm},  {"TEST", AccImm},  {"STOSB", String},  {"STOSW", String},
    /* AC */ {"LODSB", String}, {"LODSW", String}, {"SCASB", String},  {"SCASW", String},
    /* B0 */ {"MOV", RegImm8},  {"MOV", RegImm8},  {"MOV", RegImm8},   {"MOV", RegImm8},
    /* B4 */ {"MOV", RegImm8},  {"MOV", RegImm8},  {"MOV", RegImm8},   {"MOV", RegImm8},
    /* B8 */ {"MOV", RegImm16}, {"MOV", RegImm16}, {"MOV", RegImm16},  {"MOV", RegImm16},
    /* BC */ {"MOV", RegImm16}, {"MOV", RegImm16}, {"MOV", RegImm16},  {"MOV", RegImm16},
    /* C0 */ {"", ShiftImm},    {"", ShiftImm},    {"RET", RetImm},    {"RET", Plain},
    /* C4 */ {"LES", LoadFar},  {"LDS", LoadFar},  {"MOV", MovMemImm}, {"MOV", MovMemImm},
    /* C8 */ {"ENTER", Enter},  {"LEAVE", Plain},  {"RETF", RetImm},   {"RETF", Plain},
    /* CC */ {"INT3", Plain},   {"INT", Int},      {"INTO", Plain},    {"IRET", Plain},
    /* D0 */ {"", Shift1},      {"", Shift1},      {"", ShiftCl},      {"", ShiftCl},
    /* D4 */ {"AAM", AamAad},   {"AAD", AamAad},   {"???", Undef},     {"XLAT", Plain},
    /* D8 */ {"???", Undef},    {"???", Undef},    {"???", Undef},     {"???", Undef},
    /* DC */ {"???", Undef},    {"???", Undef},    {"???", Undef},     {"???", Undef},
    /* E0 */ {"LOOPNZ", Rel8},  {"LOOPZ", Rel8},   {"LOOP", Rel8},     {"JCXZ", Rel8},
    /* E4 */ {"IN", InImm},     {"IN", InImm},     {"OUT", OutImm},    {"OUT", OutImm},
    /* E8 */ {"CALL", Rel16},   {"JMP", Rel16},    {"JMP", FarPtr},    {"JMP", Rel8},
    /* EC */ {"IN", InDx},      {"IN", InDx},      {"OUT", OutDx},     {"OUT", OutDx},
    /* F0 */ {"LOCK", Prefix},  {"???", Undef},    {"REPNE", Prefix},  {"REPE", Prefix},
    /* F4 */ {"HLT", Plain},    {"CMC", Plain},    {"", Group3},       {"", Group3},
    /* F8 */ {"CLC", Plain},    {"STC", Plain},    {"CLI", Plain},     {"STI", Plain},
    /* FC */ {"CLD", Plain},    {"STD", Plain},    {"", Group4},       {"", Group5},
};

// The rows that stand alone as prefixes are the processor's lock and repeat
// prefixes; its segment overrides are decoded before the table.
constexpr bool PrefixRowsAgree() {
  for (unsigned op = 0x60; op < 0x100; ++op) {
    const CpuPrefixKind kind = PrefixKindOf(static_cast<uint8_t>(op));
    if ((kOps[op - 0x60].form == Prefix) != (kind == pkLock || kind == pkRepeat)) return false;
  }
  return true;
}
static_assert(PrefixRowsAgree(), "the prefix rows differ from the processor's prefixes");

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
  unsigned mod() const { return u8(1) >> 6; }
  unsigned reg() const { return (u8(1) >> 3) & 7; }
  unsigned rm() const { return u8(1) & 7; }
  // Bytes taken by the mod-reg-r/m byte and its displacement.
  int modrmLength() const {
    switch (mod()) {
      case 0: return rm() == 6 ? 3 : 1;
      case 1: return 2;
      case 2: return 3;
      default: return 1;
    }
  }
  void segText() {
    if (pending_ >= 0) {
      t_.put(kSegText[pending_]);
      pending_ = kNone;
    }
  }
  void regName(unsigned r, bool word) { t_.put(word ? kReg16[r] : kReg8[r]); }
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
  int decodeLow();   // 0x00-0x5F
  int decodeHigh();  // 0x60-0xFF, in the stages below
  int decodeNoModRm(const OpInfo& info);
  int decodeAccumulator(const OpInfo& info);
  int decodeModRm(const OpInfo& info);
  int decodeGroup(const OpInfo& info);

  const uint8_t* p_;
  uint16_t ip_;
  int& pending_;
  Text t_;
};

int Decoder::run() {
  const unsigned op = u8(0);
  if (op == 0x0F) {
    t_.mnemonic("???");
    return 1;
  }
  if (PrefixKindOf(static_cast<uint8_t>(op)) == pkSegment) {
    const unsigned s = SegmentOfPrefix(static_cast<uint8_t>(op));
    pending_ = pending_ == kNone ? static_cast<int>(s) : kTwice;
    t_.mnemonic(kSegText[s]);
    return 1;
  }
  return op < 0x60 ? decodeLow() : decodeHigh();
}

int Decoder::decodeLow() {
  const unsigned op = u8(0);
  if (op >= 0x40) {
    t_.mnemonic(kIncDecPushPop[(op >> 3) & 3]);
    t_.put(kReg16[op & 7]);
    return 1;
  }
  const unsigned low = op & 7;
  const unsigned bits35 = (op >> 3) & 7;
  switch (low) {
    case 6:  // 26 2E 36 3E, the segment prefixes, were taken above
      t_.mnemonic("PUSH");
      t_.put(kSegReg[bits35]);
      return 1;
    case 7: {
      if (bits35 >= 4) {
        static const char* const kAdjust[4] = {"DAA", "DAS", "AAA", "AAS"};
        t_.mnemonic(kAdjust[bits35 - 4]);
        return 1;
      }
      t_.mnemonic("POP");  // 0F was taken above
      t_.put(kSegReg[bits35]);
      return 1;
    }
    default: break;
  }
  t_.mnemonic(kAlu[bits35]);
  const bool word = op & 1;
  switch (low) {
    case 0:
    case 1:
      memOperand(word, true);
      t_.put(',');
      regName(reg(), word);
      return 1 + modrmLength();
    case 2:
    case 3:
      regName(reg(), word);
      t_.put(',');
      memOperand(word, true);
      return 1 + modrmLength();
    case 4:
      t_.put("AL,");
      t_.hex2(u8(1));
      return 2;
    default:
      t_.put("AX,");
      t_.hex4(u16(1));
      return 3;
  }
}

// Opcodes 0x60-0xFF by their row in kOps. Each stage decodes the forms it
// knows and returns 0 for the others.
int Decoder::decodeHigh() {
  const OpInfo& info = kOps[u8(0) - 0x60];
  if (const int n = decodeNoModRm(info)) return n;
  if (const int n = decodeAccumulator(info)) return n;
  if (const int n = decodeModRm(info)) return n;
  if (const int n = decodeGroup(info)) return n;
  t_.mnemonic("???");
  return 1;
}

// The forms whose operands, if any, are the bytes after the opcode: plain
// mnemonics, immediates, jump targets and far pointers.
int Decoder::decodeNoModRm(const OpInfo& info) {
  switch (info.form) {
    case Plain:
    case Undef:
    case Prefix: t_.mnemonic(info.name); return 1;
    case PushI16:
      t_.mnemonic(info.name);
      t_.hex4(u16(1));
      return 3;
    case PushI8:
      t_.mnemonic(info.name);
      t_.hex2(u8(1));
      return 2;
    case Rel8:
      t_.mnemonic(info.name);
      target(2, s8(1));
      return 2;
    case Rel16:
      t_.mnemonic(info.name);
      target(3, static_cast<int>(u16(1)));
      return 3;
    case FarPtr:
      t_.mnemonic(info.name);
      t_.hex4(u16(3));
      t_.put(':');
      t_.hex4(u16(1));
      return 5;
    case RetImm:
      t_.mnemonic(info.name);
      t_.hex4(u16(1));
      return 3;
    case Enter:
      t_.mnemonic(info.name);
      t_.hex4(u16(1));
      t_.put(',');
      t_.hex2(u8(3));
      return 4;
    case Int:
      t_.mnemonic(info.name);
      t_.hex2(u8(1));
      return 2;
    case AamAad:
      if (u8(1) != 0x0A) {
        t_.mnemonic("???");
        return 1;
      }
      t_.mnemonic(info.name);
      return 2;
    case String:
      t_.mnemonic(info.name);
      segText();
      return 1;
    default: return 0;
  }
}

// The forms on the accumulator or on a register the opcode names: moves,
// exchanges and port accesses.
int Decoder::decodeAccumulator(const OpInfo& info) {
  const unsigned op = u8(0);
  const bool word = op & 1;
  switch (info.form) {
    case XchgAx:
      t_.mnemonic(info.name);
      t_.put("AX,");
      t_.put(kReg16[op & 7]);
      return 1;
    case AccMoffs:
      t_.mnemonic(info.name);
      t_.put(word ? "AX," : "AL,");
      segText();
      t_.put('[');
      t_.hex4(u16(1));
      t_.put(']');
      return 3;
    case MoffsAcc:
      t_.mnemonic(info.name);
      segText();
      t_.put('[');
      t_.hex4(u16(1));
      t_.put("],");
      t_.put(word ? "AX" : "AL");
      return 3;
    case AccImm:
      t_.mnemonic(info.name);
      if (word) {
        t_.put("AX,");
        t_.hex4(u16(1));
        return 3;
      }
      t_.put("AL,");
      t_.hex2(u8(1));
      return 2;
    case RegImm8:
      t_.mnemonic(info.name);
      t_.put(kReg8[op & 7]);
      t_.put(',');
      t_.hex2(u8(1));
      return 2;
    case RegImm16:
      t_.mnemonic(info.name);
      t_.put(kReg16[op & 7]);
      t_.put(',');
      t_.hex4(u16(1));
      return 3;
    case InImm:
      t_.mnemonic(info.name);
      t_.put(word ? "AX," : "AL,");
      t_.hex2(u8(1));
      return 2;
    case InDx:
      t_.mnemonic(info.name);
      t_.put(word ? "AX,DX" : "AL,DX");
      return 1;
    case OutImm:
      t_.mnemonic(info.name);
      t_.hex2(u8(1));
      t_.put(word ? ",AX" : ",AL");
      return 2;
    case OutDx:
      t_.mnemonic(info.name);
      t_.put(word ? "DX,AX" : "DX,AL");
      return 1;
    default: return 0;
  }
}

// The forms with a mod-reg-r/m byte under a mnemonic of their own.
int Decoder::decodeModRm(const OpInfo& info) {
  const unsigned op = u8(0);
  const bool word = op & 1;
  const int m = modrmLength();
  switch (info.form) {
    case Bound:
      t_.mnemonic(info.name);
      regName(reg(), true);
      t_.put(',');
      memOperand(true, true);
      return 1 + m;
    case ImulI16:
    case ImulI8:
      t_.mnemonic(info.name);
      regName(reg(), true);
      t_.put(',');
      memOperand(true, true);
      t_.put(',');
      if (info.form == ImulI16) {
        t_.hex4(u16(1 + m));
        return 3 + m;
      }
      t_.hex2(u8(1 + m));
      return 2 + m;
    case MemReg:
      t_.mnemonic(info.name);
      memOperand(word, true);
      t_.put(',');
      regName(reg(), word);
      return 1 + m;
    case RegMem:
      t_.mnemonic(info.name);
      regName(reg(), word);
      t_.put(',');
      memOperand(word, true);
      return 1 + m;
    case MemSeg:
      t_.mnemonic(info.name);
      memOperand(true, true);
      t_.put(',');
      t_.put(kSegReg[reg() & 3]);
      return 1 + m;
    case SegMem:
      t_.mnemonic(info.name);
      t_.put(kSegReg[reg() & 3]);
      t_.put(',');
      memOperand(true, true);
      return 1 + m;
    case Lea:
      t_.mnemonic(info.name);
      regName(reg(), true);
      t_.put(',');
      memOperand(true, false);
      return 1 + m;
    case PopMem:
      t_.mnemonic(info.name);
      memOperand(true, false);
      return 1 + m;
    case LoadFar:
      // The far pointer operand is the word memory form behind a "D":
      // "DWord Ptr [BX]", and with mod 3 the register name ("DAX").
      t_.mnemonic(info.name);
      regName(reg(), true);
      t_.put(",D");
      memOperand(true, true);
      return 1 + m;
    case MovMemImm:
      t_.mnemonic(info.name);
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
int Decoder::decodeGroup(const OpInfo& info) {
  const unsigned op = u8(0);
  const bool word = op & 1;
  const int m = modrmLength();
  switch (info.form) {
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
      t_.mnemonic(kGroup3[reg()]);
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
