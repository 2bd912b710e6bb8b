// The instruction set as one table: one row per operand form, in the order
// the forms are tried. Both the encoder and the size of every instruction come
// from these rows (there is no separate size prediction: every pass encodes).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace tas86 {

enum OpClass : uint8_t {
  kCNone,
  kCAcc,  // al or ax
  kCCl,
  kCDx,
  kCAx,
  kCReg,    // general register, 8 or 16 bit
  kCReg16,  // ax .. di
  kCSreg,   // es cs ss ds
  kCRm,     // general register or memory
  kCRm16,   // 16-bit register or memory
  kCMem,    // memory
  kCDmem,   // memory without base or index
  kCImm,    // plain value: absolute, relocatable, external or group
  kCImm8,   // absolute value below 256
  kCThree,  // the absolute value 3
  kCSt0,    // st or st(0)
  kCSti,    // st(i), i below 8
  kCM16,    // memory of unknown or word size
  kCM64,    // memory of unknown or qword size
  kCM80,    // memory of unknown or tbyte size
  // Exact sizes: the coprocessor's m16/32, m32/64 and m>16 forms are one row
  // per size, because the size picks the opcode.
  kCMw,
  kCMd,
  kCMq,
  kCMt,
};

enum Enc : uint8_t {
  kEFixed,     // the template bytes
  kEModrm,     // opcode bytes (w into the last), mod-reg-r/m, optional immediate
  kEAluImm,    // t[0]+w /n imm, or t[1] /n ib for a word with a small absolute immediate
  kEAccImm,    // opcode+w, immediate
  kERegPlus,   // opcode + register number
  kEMovRi,     // t[0] + 8w + register, immediate
  kESregPlus,  // opcode + 8 x segment register
  kEMovAcc,    // A0+w / A2+w, 16-bit address
  kEPushImm,   // t[1] ib for a small value, else t[0] iw
  kEImulImm,   // t[1] ib / t[0] iw, r/m is the register itself
  kEImul3,     // t[1] ib / t[0] iw: reg16,rm16,imm
  kEShiftImm,  // t[1]+w /n ib (80186), or t[0]+w /n repeated
  kECall,      // E8 rel16
  kEJmp,       // t[1] rel8 or t[0] rel16
  kEJcc,       // t[0] rel8, or the opposite condition over t[1] rel16
  kEJshort,    // short only
  kEJlong,     // E9 rel16 always
  kEFar,       // opcode and a far pointer
  kEFar2,      // opcode, the first operand's word, the second's
  kERetImm,    // opcode iw
  kEIntImm,    // opcode ib
  kEPortImm,   // opcode+w ib
  kEPortDx,    // opcode+w
  kEEsc,       // t[0] + (v >> 3 & 7), /(v & 7)
  kEEnter,     // t[0] iw ib
  kEFpuSti,    // two bytes, the second + i
  kELevel,     // .8086 .186 .286c .286p .8087 .287
};

enum FormFlags : uint16_t {
  kFW = 1 << 0,      // w bit in the (last) opcode byte
  kFImmw = 1 << 1,   // immediate of the operation's size (kEModrm)
  kFMeet = 1 << 2,   // register and r/m must agree in size (no w bit)
  kFSzw = 1 << 3,    // word size required
  kFSzd = 1 << 4,    // dword size required
  kFReq = 1 << 5,    // a size must be given
  kFWait = 1 << 6,   // 9B first
  kFNopfx = 1 << 7,  // no segment override prefix
  kFL1 = 1 << 8,     // CPU level 1 (80186)
  kFL3 = 1 << 9,     // CPU level 3 (80286 protected mode)
  kFCp1 = 1 << 10,   // coprocessor level 1 (80287)
};

struct Form {
  const char* mnemonic;
  OpClass cls[3];
  Enc enc;
  uint8_t n;  // template bytes
  uint8_t t[3];
  int8_t digit;  // extension digit of the reg field, -1 when it is a register
  uint16_t flags;
};

// All rows, grouped by mnemonic.
std::span<const Form> InstructionForms();

// The mnemonic table: 300 slots indexed by the 257-hash modulo 300, collisions
// chained through a second array. Returns the forms of a lower-case mnemonic.
struct FormList {
  const Form* first = nullptr;
  size_t count = 0;
};
FormList LookupMnemonic(std::string_view lowerName);
size_t MnemonicCount();

}  // namespace tas86
