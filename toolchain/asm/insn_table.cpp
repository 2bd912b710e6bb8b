/*
 * Maps an instruction mnemonic to the operand forms it can take and the opcode bytes of each. The
 * forms sit in one constant table with a row per form, most of them written through macros that
 * spell out a repeated shape. At compile time a second table groups neighbouring rows of the same
 * name into one entry and chains the entries into hash slots. A lookup hashes the name, walks one
 * chain and hands back the group of rows. Rows of one mnemonic must therefore stay adjacent. The
 * tables are constant, so lookups change no state.
 */
#include "insn_table.h"

#include <array>
#include <string_view>

#include "symbols.h"

namespace tas86 {

namespace {

// Fills the operand class slots a form does not use, so that each row lists three classes.
#define NO kCNone
// Row helpers: mnemonic, three classes, scheme, template bytes, digit, flags.
#define R0(m, e, fl, ...) \
  { m, {NO, NO, NO}, e, Count(__VA_ARGS__), {__VA_ARGS__}, -1, fl }
// The digit d is the instruction's number in the reg field of the ModRM byte, 0 to 7. It is -1
// where that field holds a register operand or where no such number applies.
#define R1(m, a, e, d, fl, ...) \
  { m, {a, NO, NO}, e, Count(__VA_ARGS__), {__VA_ARGS__}, d, fl }
// The scheme e decides how the template bytes are read. They may follow each other in the output,
// like 0F 02 of lar, or be alternatives, like 80 and 83 in the last ARITH row.
#define R2(m, a, b, e, d, fl, ...) \
  { m, {a, b, NO}, e, Count(__VA_ARGS__), {__VA_ARGS__}, d, fl }
// Needed for the three-operand imul, which names a destination, a source and an immediate.
#define R3(m, a, b, c, e, d, fl, ...) \
  { m, {a, b, c}, e, Count(__VA_ARGS__), {__VA_ARGS__}, d, fl }

// Gives the length of a template from its argument list, so a row's byte count cannot drift from
// its bytes: Count(0x80, 0x83) is 2. The argument values are ignored.
template <typename... T>
constexpr uint8_t Count(T...) {
  return sizeof...(T);
}

// add adc sub sbb cmp: reg,rm [op+2]; mem,reg [op]; acc,imm [op+4]; rm,imm 80+w, or 83
// for a word with a small immediate.
#define ARITH(m, op, d)                                                                        \
  R2(m, kCReg, kCRm, kEModrm, -1, kFW, (op) + 2), R2(m, kCMem, kCReg, kEModrm, -1, kFW, (op)), \
      R2(m, kCAcc, kCImm, kEAccImm, -1, 0, (op) + 4),                                          \
      R2(m, kCRm, kCImm, kEAluImm, d, 0, 0x80, 0x83)
// and or xor: rm,imm always 80+w.
#define LOGIC(m, op, d)                                                                        \
  R2(m, kCReg, kCRm, kEModrm, -1, kFW, (op) + 2), R2(m, kCMem, kCReg, kEModrm, -1, kFW, (op)), \
      R2(m, kCAcc, kCImm, kEAccImm, -1, 0, (op) + 4),                                          \
      R2(m, kCRm, kCImm, kEModrm, d, kFW | kFImmw, 0x80)
// These instructions share opcode F6 for bytes and F7 for words and differ only in the digit. With
// digit 3, neg bx encodes as F7 DB, whose middle three bits are 011.
#define UNARY(m, d) R1(m, kCRm, kEModrm, d, kFW, 0xF6)
// Opcode D2 shifts by cl. In the second row D0 is the shift by one and C0 the shift by an
// immediate count, two alternatives and not a sequence. shl and sal are the same operation and
// share digit 4.
#define SHIFT(m, d) \
  R2(m, kCRm, kCCl, kEModrm, d, kFW, 0xD2), R2(m, kCRm, kCImm8, kEShiftImm, d, 0, 0xD0, 0xC0)
// The first byte is the short conditional jump, which has an 8-bit displacement. The second, E9,
// is the near jump, needed when a target lies beyond that reach.
#define JCC(m, op) R1(m, kCImm, kEJcc, -1, 0, op, 0xE9)
// These jumps exist only with an 8-bit displacement, so unlike JCC the row offers no second
// opcode.
#define JSHORT(m, op) R1(m, kCImm, kEJshort, -1, 0, op)
// For one-byte instructions without flags. One that needs a flag, such as pusha with kFL1, is
// written with R0 instead.
#define ONE(m, op) R0(m, kEFixed, 0, op)
// Coprocessor arithmetic: none, m32, m64, st0,sti, sti,st0.
#define FARITH(m, n0, n1, d, s0, s1)                                                              \
  R0(m, kEFixed, kFWait, n0, n1), R1(m, kCMd, kEModrm, d, kFWait, 0xD8),                          \
      R1(m, kCMq, kEModrm, d, kFWait, 0xDC), R2(m, kCSt0, kCSti, kEFpuSti, -1, kFWait, 0xD8, s0), \
      R2(m, kCSti, kCSt0, kEFpuSti, -1, kFWait, 0xDC, s1)
// Differs from FARITH in two ways: the form without operands starts with D8 and not DE, and a
// single st(i) operand replaces the two register pairs.
#define FCOMx(m, n1, d, s)                                                 \
  R0(m, kEFixed, kFWait, 0xD8, n1), R1(m, kCMd, kEModrm, d, kFWait, 0xD8), \
      R1(m, kCMq, kEModrm, d, kFWait, 0xDC), R1(m, kCSti, kEFpuSti, -1, kFWait, 0xD8, s)
// The popping forms take registers only. The second byte s equals the last argument of the
// matching FARITH row, E8 for both fsub and fsubp; only the first byte changes from DC to DE.
#define FPOP(m, s) R2(m, kCSti, kCSt0, kEFpuSti, -1, kFWait, 0xDE, s)
// One digit serves both integer widths: fiadd is DE /0 for a word and DA /0 for a doubleword.
// fild, fist and fistp use other opcodes and so have rows of their own.
#define FINT(m, d) R1(m, kCMw, kEModrm, d, kFWait, 0xDE), R1(m, kCMd, kEModrm, d, kFWait, 0xDA)
// For a single memory operand. The opcode can change with the width, which is why fld has three
// such rows: D9 /0, DD /0 and DB /5.
#define FMEM(m, cls, op, d) R1(m, cls, kEModrm, d, kFWait, op)
// The same shape without kFWait, for the fn mnemonics. fstcw and fnstcw are both D9 /7 and differ
// in that flag alone.
#define FNMEM(m, cls, op, d) R1(m, cls, kEModrm, d, 0, op)
// Two fixed bytes and no operands, with kFWait set.
#define F2(m, a, b) R0(m, kEFixed, kFWait, a, b)
// The counterpart of F2 without the flag: finit and fninit are both DB E3.
#define FN2(m, a, b) R0(m, kEFixed, 0, a, b)
// Protected-mode instructions start with the 0F escape byte. The byte after it picks a family and
// the digit picks the member, so lgdt is 0F 01 /2 and lldt is 0F 00 /2.
#define PM1(m, cls, op2, d) R1(m, cls, kEModrm, d, kFL3, 0x0F, op2)

// One row per form (the macros above spell the repeated shapes), columns
// aligned: the table is read as rows, so clang-format leaves it alone.
// clang-format off
constexpr Form kForms[] = {
    ARITH("add", 0x00, 0),
    ARITH("adc", 0x10, 2),
    ARITH("sub", 0x28, 5),
    ARITH("sbb", 0x18, 3),
    ARITH("cmp", 0x38, 7),
    LOGIC("and", 0x20, 4),
    LOGIC("or",  0x08, 1),
    LOGIC("xor", 0x30, 6),

    R2("test", kCReg, kCRm,  kEModrm,   -1, kFW,          0x84),
    R2("test", kCMem, kCReg, kEModrm,   -1, kFW,          0x84),
    R2("test", kCAcc, kCImm, kEAccImm, -1, 0,            0xA8),
    R2("test", kCRm,  kCImm, kEModrm,   0,  kFW | kFImmw, 0xF6),

    R2("mov", kCAcc,  kCDmem, kEMovAcc, -1, 0,            0xA0),
    R2("mov", kCDmem, kCAcc,  kEMovAcc, -1, 0,            0xA2),
    R2("mov", kCReg,  kCRm,   kEModrm,   -1, kFW,          0x8A),
    R2("mov", kCMem,  kCReg,  kEModrm,   -1, kFW,          0x88),
    R2("mov", kCReg,  kCImm,  kEMovRi,   -1, 0,            0xB0),
    R2("mov", kCRm,   kCImm,  kEModrm,   0,  kFW | kFImmw, 0xC6),
    R2("mov", kCSreg, kCRm,   kEModrm,   -1, kFMeet,       0x8E),
    R2("mov", kCRm,   kCSreg, kEModrm,   -1, kFMeet,       0x8C),

    R2("xchg", kCAx,  kCReg, kERegPlus, -1, kFMeet, 0x90),
    R2("xchg", kCReg, kCAx,  kERegPlus, -1, kFMeet, 0x90),
    R2("xchg", kCReg, kCRm,  kEModrm,    -1, kFW,    0x86),
    R2("xchg", kCMem, kCReg, kEModrm,    -1, kFW,    0x86),

    R1("inc", kCReg16, kERegPlus, -1, 0,   0x40),
    R1("inc", kCRm,    kEModrm,    0,  kFW, 0xFE),
    R1("dec", kCReg16, kERegPlus, -1, 0,   0x48),
    R1("dec", kCRm,    kEModrm,    1,  kFW, 0xFE),

    R1("push", kCReg16, kERegPlus,   -1, 0,     0x50),
    R1("push", kCRm16,  kEModrm,     6,  kFSzw, 0xFF),
    R1("push", kCSreg,  kESregPlus, -1, 0,     0x06),
    R1("push", kCImm,   kEPushImm,   -1, kFL1,  0x68, 0x6A),
    R1("pop",  kCReg16, kERegPlus,   -1, 0,     0x58),
    R1("pop",  kCRm16,  kEModrm,     0,  kFSzw, 0x8F),
    R1("pop",  kCSreg,  kESregPlus, -1, 0,     0x07),

    UNARY("not",  2),
    UNARY("neg",  3),
    UNARY("mul",  4),
    UNARY("imul", 5),
    R2(   "imul", kCReg16, kCImm, kEImulImm, -1, kFL1, 0x69, 0x6B),
    R3(   "imul", kCReg16, kCRm16, kCImm, kEImul3, -1, kFL1 | kFMeet, 0x69, 0x6B),
    UNARY("div",  6),
    UNARY("idiv", 7),

    SHIFT("rol", 0),
    SHIFT("ror", 1),
    SHIFT("rcl", 2),
    SHIFT("rcr", 3),
    SHIFT("shl", 4),
    SHIFT("sal", 4),
    SHIFT("shr", 5),
    SHIFT("sar", 7),

    R1("call",  kCImm, kECall,  -1, 0,     0xE8),
    R1("call",  kCRm,  kEModrm, 2,  kFSzw, 0xFF),
    R1("jmp",   kCImm, kEJmp,   -1, 0,     0xE9, 0xEB),
    R1("jmp",   kCRm,  kEModrm, 4,  kFSzw, 0xFF),
    R1("callf", kCImm, kEFar,   -1, 0,     0x9A),
    R1("callf", kCRm,  kEModrm, 3,  kFSzd, 0xFF),
    R2("callf", kCImm, kCImm, kEFar2, -1, 0, 0x9A),
    R1("jmpf",  kCImm, kEFar,   -1, 0,     0xEA),
    R1("jmpf",  kCRm,  kEModrm, 5,  kFSzd, 0xFF),
    R2("jmpf",  kCImm, kCImm, kEFar2, -1, 0, 0xEA),
    R1("ljmp",  kCImm, kEJlong, -1, 0,     0xE9),

    JCC("ja",   0x77),
    JCC("jae",  0x73),
    JCC("jb",   0x72),
    JCC("jbe",  0x76),
    JCC("jc",   0x72),
    JCC("je",   0x74),
    JCC("jg",   0x7F),
    JCC("jge",  0x7D),
    JCC("jl",   0x7C),
    JCC("jle",  0x7E),
    JCC("jna",  0x76),
    JCC("jnae", 0x72),
    JCC("jnb",  0x73),
    JCC("jnbe", 0x77),
    JCC("jnc",  0x73),
    JCC("jne",  0x75),
    JCC("jng",  0x7E),
    JCC("jnge", 0x7C),
    JCC("jnl",  0x7D),
    JCC("jnle", 0x7F),
    JCC("jno",  0x71),
    JCC("jnp",  0x7B),
    JCC("jns",  0x79),
    JCC("jnz",  0x75),
    JCC("jo",   0x70),
    JCC("jp",   0x7A),
    JCC("jpe",  0x7A),
    JCC("jpo",  0x7B),
    JCC("js",   0x78),
    JCC("jz",   0x74),

    JSHORT("jmps",   0xEB),
    JSHORT("jcxz",   0xE3),
    JSHORT("loop",   0xE2),
    JSHORT("loope",  0xE1),
    JSHORT("loopz",  0xE1),
    JSHORT("loopne", 0xE0),
    JSHORT("loopnz", 0xE0),

    R0("ret",  kEFixed, 0, 0xC3),
    R1("ret",  kCImm,   kERetImm, -1, 0, 0xC2),
    R0("retf", kEFixed, 0, 0xCB),
    R1("retf", kCImm,   kERetImm, -1, 0, 0xCA),
    R1("int",  kCThree, kEFixed,   -1, 0, 0xCC),
    R1("int",  kCImm8,  kEIntImm, -1, 0, 0xCD),
    R2("in",   kCAcc,   kCImm8, kEPortImm, -1, 0,       0xE4),
    R2("in",   kCAcc,   kCDx,   kEPortDx,   -1, 0,       0xEC),
    R2("out",  kCImm8,  kCAcc,  kEPortImm, -1, 0,       0xE6),
    R2("out",  kCDx,    kCAcc,  kEPortDx,   -1, 0,       0xEE),
    R2("lea",  kCReg16, kCMem,  kEModrm,    -1, kFNopfx, 0x8D),
    R2("lds",  kCReg16, kCMem,  kEModrm,    -1, kFSzd,   0xC5),
    R2("les",  kCReg16, kCMem,  kEModrm,    -1, kFSzd,   0xC4),
    R2("esc",  kCImm,   kCRm,   kEEsc,      -1, 0,       0xD8),

    ONE("aaa",   0x37),
    ONE("aas",   0x3F),
    ONE("daa",   0x27),
    ONE("das",   0x2F),
    ONE("cbw",   0x98),
    ONE("cwd",   0x99),
    ONE("hlt",   0xF4),
    ONE("nop",   0x90),
    ONE("lahf",  0x9F),
    ONE("sahf",  0x9E),
    ONE("pushf", 0x9C),
    ONE("popf",  0x9D),
    ONE("iret",  0xCF),
    ONE("into",  0xCE),
    ONE("wait",  0x9B),
    ONE("xlat",  0xD7),
    ONE("clc",   0xF8),
    ONE("cld",   0xFC),
    ONE("cli",   0xFA),
    ONE("cmc",   0xF5),
    ONE("stc",   0xF9),
    ONE("std",   0xFD),
    ONE("sti",   0xFB),
    ONE("movsb", 0xA4),
    ONE("movsw", 0xA5),
    ONE("cmpsb", 0xA6),
    ONE("cmpsw", 0xA7),
    ONE("scasb", 0xAE),
    ONE("scasw", 0xAF),
    ONE("lodsb", 0xAC),
    ONE("lodsw", 0xAD),
    ONE("stosb", 0xAA),
    ONE("stosw", 0xAB),
    R0( "aad",   kEFixed, 0, 0xD5, 0x0A),
    R0( "aam",   kEFixed, 0, 0xD4, 0x0A),

    R0("pusha", kEFixed, kFL1, 0x60),
    R0("popa",  kEFixed, kFL1, 0x61),
    R0("insb",  kEFixed, kFL1, 0x6C),
    R0("insw",  kEFixed, kFL1, 0x6D),
    R0("outsb", kEFixed, kFL1, 0x6E),
    R0("outsw", kEFixed, kFL1, 0x6F),
    R0("leave", kEFixed, kFL1, 0xC9),
    R2("bound", kCReg16, kCMem,  kEModrm, -1, kFL1, 0x62),
    R2("enter", kCImm,   kCImm8, kEEnter, -1, kFL1, 0xC8),

    R2( "arpl", kCM16, kCReg, kEModrm, -1, kFL3 | kFMeet, 0x63),
    R0( "clts", kEFixed, kFL3, 0x0F, 0x06),
    R2( "lar",  kCReg, kCM16, kEModrm, -1, kFL3 | kFMeet, 0x0F, 0x02),
    R2( "lsl",  kCReg, kCM16, kEModrm, -1, kFL3 | kFMeet, 0x0F, 0x03),
    PM1("lgdt", kCM64, 0x01, 2),
    PM1("lidt", kCM64, 0x01, 3),
    PM1("lmsw", kCM16, 0x01, 6),
    PM1("sgdt", kCM64, 0x01, 0),
    PM1("sidt", kCM64, 0x01, 1),
    PM1("smsw", kCM16, 0x01, 4),
    PM1("lldt", kCM16, 0x00, 2),
    PM1("ltr",  kCM16, 0x00, 3),
    PM1("sldt", kCM16, 0x00, 0),
    PM1("str",  kCM16, 0x00, 1),
    PM1("verr", kCM16, 0x00, 4),
    PM1("verw", kCM16, 0x00, 5),

    // 8087 / 80287. Operand-less arithmetic acts on st(1).
    FARITH("fadd",   0xDE, 0xC1, 0, 0xC0, 0xC0),
    FARITH("fmul",   0xDE, 0xC9, 1, 0xC8, 0xC8),
    FCOMx( "fcom",   0xD1, 2, 0xD0),
    FCOMx( "fcomp",  0xD9, 3, 0xD8),
    FARITH("fsub",   0xDE, 0xE9, 4, 0xE0, 0xE8),
    FARITH("fsubr",  0xDE, 0xE1, 5, 0xE8, 0xE0),
    FARITH("fdiv",   0xDE, 0xF9, 6, 0xF0, 0xF8),
    FARITH("fdivr",  0xDE, 0xF1, 7, 0xF8, 0xF0),
    FPOP(  "faddp",  0xC0),
    FPOP(  "fmulp",  0xC8),
    FPOP(  "fsubp",  0xE8),
    FPOP(  "fsubrp", 0xE0),
    FPOP(  "fdivp",  0xF8),
    FPOP(  "fdivrp", 0xF0),

    F2(  "fld",   0xD9, 0xC1),
    R1(  "fld",   kCSti, kEFpuSti, -1, kFWait, 0xD9, 0xC0),
    FMEM("fld",   kCMd, 0xD9, 0),
    FMEM("fld",   kCMq, 0xDD, 0),
    FMEM("fld",   kCMt, 0xDB, 5),
    F2(  "fst",   0xDD, 0xD1),
    R1(  "fst",   kCSti, kEFpuSti, -1, kFWait, 0xDD, 0xD0),
    FMEM("fst",   kCMd, 0xD9, 2),
    FMEM("fst",   kCMq, 0xDD, 2),
    F2(  "fstp",  0xDD, 0xD9),
    R1(  "fstp",  kCSti, kEFpuSti, -1, kFWait, 0xDD, 0xD8),
    FMEM("fstp",  kCMd, 0xD9, 3),
    FMEM("fstp",  kCMq, 0xDD, 3),
    FMEM("fstp",  kCMt, 0xDB, 7),
    F2(  "fxch",  0xD9, 0xC9),
    R1(  "fxch",  kCSti, kEFpuSti, -1, kFWait, 0xD9, 0xC8),
    F2(  "ffree", 0xDD, 0xC1),
    R1(  "ffree", kCSti, kEFpuSti, -1, kFWait, 0xDD, 0xC0),

    FINT("fiadd",  0),
    FINT("fimul",  1),
    FINT("ficom",  2),
    FINT("ficomp", 3),
    FINT("fisub",  4),
    FINT("fisubr", 5),
    FINT("fidiv",  6),
    FINT("fidivr", 7),
    FMEM("fild",   kCMw,  0xDF, 0),
    FMEM("fild",   kCMd,  0xDB, 0),
    R1(  "fild",   kCM64, kEModrm, 5, kFWait | kFReq, 0xDF),
    FMEM("fist",   kCMw,  0xDF, 2),
    FMEM("fist",   kCMd,  0xDB, 2),
    FMEM("fistp",  kCMw,  0xDF, 3),
    FMEM("fistp",  kCMd,  0xDB, 3),
    R1(  "fistp",  kCM64, kEModrm, 7, kFWait | kFReq, 0xDF),
    FMEM("fbld",   kCM80, 0xDF, 4),
    FMEM("fbstp",  kCM80, 0xDF, 6),

    FMEM( "fldcw",   kCM16, 0xD9, 5),
    FMEM( "fstcw",   kCM16, 0xD9, 7),
    FMEM( "fldenv",  kCMem, 0xD9, 4),
    FMEM( "fstenv",  kCMem, 0xD9, 6),
    FMEM( "frstor",  kCMem, 0xDD, 4),
    FMEM( "fsave",   kCMem, 0xDD, 6),
    FMEM( "fstsw",   kCM16, 0xDD, 7),
    R1(   "fstsw",   kCAx, kEFixed, -1, kFWait | kFCp1, 0xDF, 0xE0),
    FNMEM("fnsave",  kCMem, 0xDD, 6),
    FNMEM("fnstcw",  kCM16, 0xD9, 7),
    FNMEM("fnstenv", kCMem, 0xD9, 6),
    FNMEM("fnstsw",  kCM16, 0xDD, 7),
    R1(   "fnstsw",  kCAx, kEFixed, -1, kFCp1,          0xDF, 0xE0),
    FN2(  "fnclex",  0xDB, 0xE2),
    FN2(  "fndisi",  0xDB, 0xE1),
    FN2(  "fneni",   0xDB, 0xE0),
    FN2(  "fninit",  0xDB, 0xE3),
    R0(   "fsetpm",  kEFixed, kFCp1, 0xDB, 0xE4),

    F2("f2xm1",   0xD9, 0xF0),
    F2("fabs",    0xD9, 0xE1),
    F2("fchs",    0xD9, 0xE0),
    F2("fclex",   0xDB, 0xE2),
    F2("fdecstp", 0xD9, 0xF6),
    F2("fdisi",   0xDB, 0xE1),
    F2("feni",    0xDB, 0xE0),
    F2("fincstp", 0xD9, 0xF7),
    F2("finit",   0xDB, 0xE3),
    F2("fld1",    0xD9, 0xE8),
    F2("fldl2e",  0xD9, 0xEA),
    F2("fldl2t",  0xD9, 0xE9),
    F2("fldlg2",  0xD9, 0xEC),
    F2("fldln2",  0xD9, 0xED),
    F2("fldpi",   0xD9, 0xEB),
    F2("fldz",    0xD9, 0xEE),
    F2("fnop",    0xD9, 0xD0),
    F2("fpatan",  0xD9, 0xF3),
    F2("fprem",   0xD9, 0xF8),
    F2("fptan",   0xD9, 0xF2),
    F2("frndint", 0xD9, 0xFC),
    F2("fscale",  0xD9, 0xFD),
    F2("fsqrt",   0xD9, 0xFA),
    F2("ftst",    0xD9, 0xE4),
    F2("fxam",    0xD9, 0xE5),
    F2("fxtract", 0xD9, 0xF4),
    F2("fyl2x",   0xD9, 0xF1),
    F2("fyl2xp1", 0xD9, 0xF9),
    F2("fcompp",  0xDE, 0xD9),
    R0("fwait",   kEFixed, 0, 0x9B),

    // Processor levels: the template byte is the level, the digit which one.
    R0(".8086", kELevel, 0, 0),
    R0(".186",  kELevel, 0, 1),
    R0(".286c", kELevel, 0, 2),
    R0(".286p", kELevel, 0, 3),
    {".8087", {NO, NO, NO}, kELevel, 1, {0}, 1, 0},
    {".287", {NO, NO, NO}, kELevel, 1, {1}, 1, 0},
};
// clang-format on

constexpr int kSlots = 300;

// The end of the run of rows that share the mnemonic of row i.
constexpr size_t RunEnd(size_t i) {
  // A string_view compares the text and not the pointer, so rows written by different macros still
  // join: the UNARY, R2 and R3 rows of imul form one run of three. The index i must be a valid
  // row.
  const std::string_view name = kForms[i].mnemonic;
  size_t j = i;
  while (j < std::size(kForms) && name == kForms[j].mnemonic) ++j;
  // Row i matches itself, so the result is at least i + 1 and loops that step by RunEnd always
  // advance. For the last run it is the size of the table.
  return j;
}

// Counts runs and not distinct names: a mnemonic split over two places would count twice. It is a
// function of its own because the array sizes below need the number as a constant before the table
// is filled.
constexpr size_t CountMnemonics() {
  size_t n = 0;
  for (size_t i = 0; i < std::size(kForms); i = RunEnd(i)) ++n;
  return n;
}

// A chained hash table without pointers: entries are numbered in table order, and the chains link
// those numbers.
struct MnemonicTable {
  struct Entry {
    std::string_view name;
    // Refers to the rows inside kForms by the first row's address and the number of rows.
    FormList forms;
  };
  std::array<Entry, CountMnemonics()> entries{};
  // The number of the first entry in each slot, or -1 for an empty slot.
  std::array<int, kSlots> head{};
  // For each entry, the next one in the same slot, or -1 at the end of the chain.
  std::array<int, CountMnemonics()> next{};

  constexpr MnemonicTable() {
    // Zero is a valid entry number, so the zero-filled array would make empty slots point at the
    // first mnemonic.
    head.fill(-1);
    int id = 0;
    // Steps exactly as CountMnemonics does, so id stays below the size of entries and next.
    for (size_t i = 0; i < std::size(kForms); i = RunEnd(i), ++id) {
      entries[id] = Entry{kForms[i].mnemonic, {&kForms[i], RunEnd(i) - i}};
      // Held by reference because the new entry goes to the front of the chain. If the slot holds
      // 4 and entry 9 arrives, next[9] becomes 4 and the head becomes 9; the old head must be
      // saved before it is overwritten.
      int& h = head[Hash257(entries[id].name) % kSlots];
      next[id] = h;
      h = id;
    }
  }
};

// Being constexpr, the constructor runs in the compiler. There is no start-up cost or
// initialisation order to mind, and an index out of range would stop the build.
constexpr MnemonicTable kMnemonics;

}  // namespace

// Gives the rows in table order, including the processor levels at the end whose names begin with
// a dot. The view stays valid for the whole run, as the table is static.
std::span<const Form> InstructionForms() {
  return kForms;
}

// The name must already be in lower case, as the table's names are and the comparison is exact:
// "mov" is found, "MOV" is not.
FormList LookupMnemonic(std::string_view lowerName) {
  const MnemonicTable& t = kMnemonics;
  // Hash and slot count must match those of the constructor, or the search starts in the wrong
  // chain. The names are still compared because different mnemonics can share a slot.
  for (int i = t.head[Hash257(lowerName) % kSlots]; i >= 0; i = t.next[i])
    if (t.entries[i].name == lowerName) return t.entries[i].forms;
  // An unknown name is no error here; the caller gets an empty list and decides what it means.
  return {};
}

// Counts names, not forms: the four rows of add make one mnemonic.
size_t MnemonicCount() {
  return kMnemonics.entries.size();
}

}  // namespace tas86
