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
  C_NONE,
  C_ACC,  // al or ax
  C_CL,
  C_DX,
  C_AX,
  C_REG,    // general register, 8 or 16 bit
  C_REG16,  // ax .. di
  C_SREG,   // es cs ss ds
  C_RM,     // general register or memory
  C_RM16,   // 16-bit register or memory
  C_MEM,    // memory
  C_DMEM,   // memory without base or index
  C_IMM,    // plain value: absolute, relocatable, external or group
  C_IMM8,   // absolute value below 256
  C_THREE,  // the absolute value 3
  C_ST0,    // st or st(0)
  C_STI,    // st(i), i below 8
  C_M16,    // memory of unknown or word size
  C_M64,    // memory of unknown or qword size
  C_M80,    // memory of unknown or tbyte size
  // Exact sizes: the coprocessor's m16/32, m32/64 and m>16 forms are one row
  // per size, because the size picks the opcode.
  C_MW,
  C_MD,
  C_MQ,
  C_MT,
};

enum Enc : uint8_t {
  E_FIXED,      // the template bytes
  E_MODRM,      // opcode bytes (w into the last), mod-reg-r/m, optional immediate
  E_ALU_IMM,    // t[0]+w /n imm, or t[1] /n ib for a word with a small absolute immediate
  E_ACC_IMM,    // opcode+w, immediate
  E_REG_PLUS,   // opcode + register number
  E_MOV_RI,     // t[0] + 8w + register, immediate
  E_SREG_PLUS,  // opcode + 8 x segment register
  E_MOV_ACC,    // A0+w / A2+w, 16-bit address
  E_PUSH_IMM,   // t[1] ib for a small value, else t[0] iw
  E_IMUL_IMM,   // t[1] ib / t[0] iw, r/m is the register itself
  E_IMUL3,      // t[1] ib / t[0] iw: reg16,rm16,imm
  E_SHIFT_IMM,  // t[1]+w /n ib (80186), or t[0]+w /n repeated
  E_CALL,       // E8 rel16
  E_JMP,        // t[1] rel8 or t[0] rel16
  E_JCC,        // t[0] rel8, or the opposite condition over t[1] rel16
  E_JSHORT,     // short only
  E_JLONG,      // E9 rel16 always
  E_FAR,        // opcode and a far pointer
  E_FAR2,       // opcode, the first operand's word, the second's
  E_RET_IMM,    // opcode iw
  E_INT_IMM,    // opcode ib
  E_PORT_IMM,   // opcode+w ib
  E_PORT_DX,    // opcode+w
  E_ESC,        // t[0] + (v >> 3 & 7), /(v & 7)
  E_ENTER,      // t[0] iw ib
  E_FPU_STI,    // two bytes, the second + i
  E_LEVEL,      // .8086 .186 .286c .286p .8087 .287
};

enum FormFlags : uint16_t {
  F_W = 1 << 0,      // w bit in the (last) opcode byte
  F_IMMW = 1 << 1,   // immediate of the operation's size (E_MODRM)
  F_MEET = 1 << 2,   // register and r/m must agree in size (no w bit)
  F_SZW = 1 << 3,    // word size required
  F_SZD = 1 << 4,    // dword size required
  F_REQ = 1 << 5,    // a size must be given
  F_WAIT = 1 << 6,   // 9B first
  F_NOPFX = 1 << 7,  // no segment override prefix
  F_L1 = 1 << 8,     // CPU level 1 (80186)
  F_L3 = 1 << 9,     // CPU level 3 (80286 protected mode)
  F_CP1 = 1 << 10,   // coprocessor level 1 (80287)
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
