// The processor's instruction encoding, as facts that need no machine: the
// fields of the ModR/M byte, the displacement after it, the 16-bit
// addressing forms, and the opcode map by first byte (the mnemonic, the
// operand form, and how the processor executes it). The core's dispatch
// table, the debugger's decoding and the disassembler plug-in read them here.
#pragma once
#include <cstdint>

#include "cpu/prefixes.h"
#include "cpu/registers.h"

// ---------------------------------------------------------------------------
// The ModR/M byte (0-255): mod (bits 7-6), reg (5-3: a register or a group
// member) and r/m (2-0).
constexpr unsigned ModRmModOf(unsigned modrm) {
  return modrm >> 6;
}
constexpr unsigned ModRmRegOf(unsigned modrm) {
  return (modrm >> 3) & 7;
}
constexpr unsigned ModRmRmOf(unsigned modrm) {
  return modrm & 7;
}
// The displacement bytes after the ModR/M byte: mod 0 with r/m 6 is a direct
// word address, mod 1 a signed byte, mod 2 a word, mod 3 a register.
constexpr unsigned ModRmDisplacementOf(unsigned modrm) {
  switch (ModRmModOf(modrm)) {
    case 0: return ModRmRmOf(modrm) == 6 ? 2 : 0;
    case 1: return 1;
    case 2: return 2;
    default: return 0;
  }
}

// The 16-bit effective address of a memory operand by the r/m field: base
// register plus index register (word-register encodings, kEaNone where there
// is none) plus the displacement. The BP forms take SS by default, the others
// DS. Mod 0 with r/m 6 is the direct word address instead, in DS.
constexpr uint8_t kEaNone = 0xFF;
struct EaForm {
  uint8_t Base;   // rBX or rBP, or kEaNone
  uint8_t Index;  // rSI or rDI, or kEaNone
  bool Stack;     // SS by default
};
// clang-format off
inline constexpr EaForm kEaForms[8] = {
    /* 0 */ {rBX, rSI, false},     /* 1 */ {rBX, rDI, false},
    /* 2 */ {rBP, rSI, true},      /* 3 */ {rBP, rDI, true},
    /* 4 */ {kEaNone, rSI, false}, /* 5 */ {kEaNone, rDI, false},
    /* 6 */ {rBP, kEaNone, true},  /* 7 */ {rBX, kEaNone, false},
};
// clang-format on
constexpr bool ModRmIsDirect(unsigned modrm) {
  return ModRmModOf(modrm) == 0 && ModRmRmOf(modrm) == 6;
}
// A memory operand (mod 0-2) whose default segment is SS.
constexpr bool ModRmDefaultsToStack(unsigned modrm) {
  return !ModRmIsDirect(modrm) && kEaForms[ModRmRmOf(modrm)].Stack;
}

// ---------------------------------------------------------------------------
// The operand form of an opcode: the bytes after it and how they are shown.
enum class OpcodeForm : uint8_t {
  // Bytes after the opcode, no ModR/M byte:
  Plain,      // mnemonic alone, 1 byte
  Undef,      // "???", 1 byte: a hole of the opcode map
  Escape,     // "???", 1 byte: a coprocessor escape
  SegPrefix,  // ES: CS: SS: DS:, waiting for the memory operand after it
  Prefix,     // LOCK, REPNE, REPE: alone, 1 byte
  Imm16,      // 4 digits
  Imm8,       // 2 digits
  Rel8,       // target = ip + 2 + signed byte
  Rel16,      // target = ip + 3 + word
  FarPtr,     // segment:offset
  Enter,      // 4 digits,2 digits
  AamAad,     // 2 bytes with 0A, else "???"
  String,     // mnemonic followed by the pending segment text
  // The accumulator or a register the opcode names:
  SegReg,    // PUSH/POP of the segment register in bits 4-3
  Reg16,     // INC/DEC/PUSH/POP of the word register in bits 2-0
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
  // A ModR/M byte under a mnemonic of its own:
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
  // Groups, the member named by the reg field:
  Group1,    // ALU name by reg, M,I (0x83: signed byte)
  ShiftImm,  // shift group M,2 digits
  Shift1,    // shift group M,1
  ShiftCl,   // shift group M,CL
  Group3,    // F6/F7
  Group4,    // FE
  Group5,    // FF
};

constexpr bool FormHasModRm(OpcodeForm f) {
  return f >= OpcodeForm::Bound;
}

// How the processor executes a first byte.
enum class OpcodeRun : uint8_t {
  Defined,    // an instruction
  Undefined,  // IP + 1, status 2
  Escape,     // a coprocessor escape
  Prefix,     // one of the prefixes (cpu/prefixes.h)
};

struct OpcodeRow {
  const char* Name;  // the mnemonic ("" where the reg field names it)
  OpcodeForm Form;
  OpcodeRun Run;
};

namespace opcodemap {
using enum OpcodeForm;
constexpr OpcodeRun D = OpcodeRun::Defined, U = OpcodeRun::Undefined, E = OpcodeRun::Escape,
                    P = OpcodeRun::Prefix;

// The opcode map in opcode order. 0x82 is the one row whose form and run
// differ: the processor leaves it undefined, while the disassembly and the
// memory-break tables read it as 0x80.
// clang-format off
constexpr OpcodeRow kMap[256] = {
    /* 00 */ {"ADD", MemReg, D},   {"ADD", MemReg, D},   {"ADD", RegMem, D},    {"ADD", RegMem, D},
    /* 04 */ {"ADD", AccImm, D},   {"ADD", AccImm, D},   {"PUSH", SegReg, D},   {"POP", SegReg, D},
    /* 08 */ {"OR", MemReg, D},    {"OR", MemReg, D},    {"OR", RegMem, D},     {"OR", RegMem, D},
    /* 0C */ {"OR", AccImm, D},    {"OR", AccImm, D},    {"PUSH", SegReg, D},   {"???", Undef, U},
    /* 10 */ {"ADC", MemReg, D},   {"ADC", MemReg, D},   {"ADC", RegMem, D},    {"ADC", RegMem, D},
    /* 14 */ {"ADC", AccImm, D},   {"ADC", AccImm, D},   {"PUSH", SegReg, D},   {"POP", SegReg, D},
    /* 18 */ {"SBB", MemReg, D},   {"SBB", MemReg, D},   {"SBB", RegMem, D},    {"SBB", RegMem, D},
    /* 1C */ {"SBB", AccImm, D},   {"SBB", AccImm, D},   {"PUSH", SegReg, D},   {"POP", SegReg, D},
    /* 20 */ {"AND", MemReg, D},   {"AND", MemReg, D},   {"AND", RegMem, D},    {"AND", RegMem, D},
    /* 24 */ {"AND", AccImm, D},   {"AND", AccImm, D},   {"ES:", SegPrefix, P}, {"DAA", Plain, D},
    /* 28 */ {"SUB", MemReg, D},   {"SUB", MemReg, D},   {"SUB", RegMem, D},    {"SUB", RegMem, D},
    /* 2C */ {"SUB", AccImm, D},   {"SUB", AccImm, D},   {"CS:", SegPrefix, P}, {"DAS", Plain, D},
    /* 30 */ {"XOR", MemReg, D},   {"XOR", MemReg, D},   {"XOR", RegMem, D},    {"XOR", RegMem, D},
    /* 34 */ {"XOR", AccImm, D},   {"XOR", AccImm, D},   {"SS:", SegPrefix, P}, {"AAA", Plain, D},
    /* 38 */ {"CMP", MemReg, D},   {"CMP", MemReg, D},   {"CMP", RegMem, D},    {"CMP", RegMem, D},
    /* 3C */ {"CMP", AccImm, D},   {"CMP", AccImm, D},   {"DS:", SegPrefix, P}, {"AAS", Plain, D},
    /* 40 */ {"INC", Reg16, D},    {"INC", Reg16, D},    {"INC", Reg16, D},     {"INC", Reg16, D},
    /* 44 */ {"INC", Reg16, D},    {"INC", Reg16, D},    {"INC", Reg16, D},     {"INC", Reg16, D},
    /* 48 */ {"DEC", Reg16, D},    {"DEC", Reg16, D},    {"DEC", Reg16, D},     {"DEC", Reg16, D},
    /* 4C */ {"DEC", Reg16, D},    {"DEC", Reg16, D},    {"DEC", Reg16, D},     {"DEC", Reg16, D},
    /* 50 */ {"PUSH", Reg16, D},   {"PUSH", Reg16, D},   {"PUSH", Reg16, D},    {"PUSH", Reg16, D},
    /* 54 */ {"PUSH", Reg16, D},   {"PUSH", Reg16, D},   {"PUSH", Reg16, D},    {"PUSH", Reg16, D},
    /* 58 */ {"POP", Reg16, D},    {"POP", Reg16, D},    {"POP", Reg16, D},     {"POP", Reg16, D},
    /* 5C */ {"POP", Reg16, D},    {"POP", Reg16, D},    {"POP", Reg16, D},     {"POP", Reg16, D},
    /* 60 */ {"PUSHA", Plain, D},  {"POPA", Plain, D},   {"BOUND", Bound, D},   {"???", Undef, U},
    /* 64 */ {"???", Undef, U},    {"???", Undef, U},    {"???", Undef, U},     {"???", Undef, U},
    /* 68 */ {"PUSH", Imm16, D},   {"IMUL", ImulI16, D}, {"PUSH", Imm8, D},     {"IMUL", ImulI8, D},
    /* 6C */ {"INSB", Plain, D},   {"INSW", Plain, D},   {"OUTSB", Plain, D},   {"OUTSW", Plain, D},
    /* 70 */ {"JO", Rel8, D},      {"JNO", Rel8, D},     {"JB", Rel8, D},       {"JNB", Rel8, D},
    /* 74 */ {"JZ", Rel8, D},      {"JNZ", Rel8, D},     {"JBE", Rel8, D},      {"JA", Rel8, D},
    /* 78 */ {"JS", Rel8, D},      {"JNS", Rel8, D},     {"JPE", Rel8, D},      {"JPO", Rel8, D},
    /* 7C */ {"JL", Rel8, D},      {"JGE", Rel8, D},     {"JLE", Rel8, D},      {"JG", Rel8, D},
    /* 80 */ {"", Group1, D},      {"", Group1, D},      {"", Group1, U},       {"", Group1, D},
    /* 84 */ {"TEST", MemReg, D},  {"TEST", MemReg, D},  {"XCHG", MemReg, D},   {"XCHG", MemReg, D},
    /* 88 */ {"MOV", MemReg, D},   {"MOV", MemReg, D},   {"MOV", RegMem, D},    {"MOV", RegMem, D},
    /* 8C */ {"MOV", MemSeg, D},   {"LEA", Lea, D},      {"MOV", SegMem, D},    {"POP", PopMem, D},
    /* 90 */ {"NOP", Plain, D},    {"XCHG", XchgAx, D},  {"XCHG", XchgAx, D},   {"XCHG", XchgAx, D},
    /* 94 */ {"XCHG", XchgAx, D},  {"XCHG", XchgAx, D},  {"XCHG", XchgAx, D},   {"XCHG", XchgAx, D},
    /* 98 */ {"CBW", Plain, D},    {"CWD", Plain, D},    {"CALL", FarPtr, D},   {"WAIT", Plain, D},
    /* 9C */ {"PUSHF", Plain, D},  {"POPF", Plain, D},   {"SAHF", Plain, D},    {"LAHF", Plain, D},
    /* A0 */ {"MOV", AccMoffs, D}, {"MOV", AccMoffs, D}, {"MOV", MoffsAcc, D},  {"MOV", MoffsAcc, D},
    /* A4 */ {"MOVSB", String, D}, {"MOVSW", String, D}, {"CMPSB", String, D},  {"CMPSW", String, D},
    /* A8 */ {"TEST", AccImm, D},  {"TEST", AccImm, D},  {"STOSB", String, D},  {"STOSW", String, D},
    /* AC */ {"LODSB", String, D}, {"LODSW", String, D}, {"SCASB", String, D},  {"SCASW", String, D},
    /* B0 */ {"MOV", RegImm8, D},  {"MOV", RegImm8, D},  {"MOV", RegImm8, D},   {"MOV", RegImm8, D},
    /* B4 */ {"MOV", RegImm8, D},  {"MOV", RegImm8, D},  {"MOV", RegImm8, D},   {"MOV", RegImm8, D},
    /* B8 */ {"MOV", RegImm16, D}, {"MOV", RegImm16, D}, {"MOV", RegImm16, D},  {"MOV", RegImm16, D},
    /* BC */ {"MOV", RegImm16, D}, {"MOV", RegImm16, D}, {"MOV", RegImm16, D},  {"MOV", RegImm16, D},
    /* C0 */ {"", ShiftImm, D},    {"", ShiftImm, D},    {"RET", Imm16, D},     {"RET", Plain, D},
    /* C4 */ {"LES", LoadFar, D},  {"LDS", LoadFar, D},  {"MOV", MovMemImm, D}, {"MOV", MovMemImm, D},
    /* C8 */ {"ENTER", Enter, D},  {"LEAVE", Plain, D},  {"RETF", Imm16, D},    {"RETF", Plain, D},
    /* CC */ {"INT3", Plain, D},   {"INT", Imm8, D},     {"INTO", Plain, D},    {"IRET", Plain, D},
    /* D0 */ {"", Shift1, D},      {"", Shift1, D},      {"", ShiftCl, D},      {"", ShiftCl, D},
    /* D4 */ {"AAM", AamAad, D},   {"AAD", AamAad, D},   {"???", Undef, U},     {"XLAT", Plain, D},
    /* D8 */ {"???", Escape, E},   {"???", Escape, E},   {"???", Escape, E},    {"???", Escape, E},
    /* DC */ {"???", Escape, E},   {"???", Escape, E},   {"???", Escape, E},    {"???", Escape, E},
    /* E0 */ {"LOOPNZ", Rel8, D},  {"LOOPZ", Rel8, D},   {"LOOP", Rel8, D},     {"JCXZ", Rel8, D},
    /* E4 */ {"IN", InImm, D},     {"IN", InImm, D},     {"OUT", OutImm, D},    {"OUT", OutImm, D},
    /* E8 */ {"CALL", Rel16, D},   {"JMP", Rel16, D},    {"JMP", FarPtr, D},    {"JMP", Rel8, D},
    /* EC */ {"IN", InDx, D},      {"IN", InDx, D},      {"OUT", OutDx, D},     {"OUT", OutDx, D},
    /* F0 */ {"LOCK", Prefix, P},  {"???", Undef, U},    {"REPNE", Prefix, P},  {"REPE", Prefix, P},
    /* F4 */ {"HLT", Plain, D},    {"CMC", Plain, D},    {"", Group3, D},       {"", Group3, D},
    /* F8 */ {"CLC", Plain, D},    {"STC", Plain, D},    {"CLI", Plain, D},     {"STI", Plain, D},
    /* FC */ {"CLD", Plain, D},    {"STD", Plain, D},    {"", Group4, D},       {"", Group5, D},
};
// clang-format on
}  // namespace opcodemap

inline constexpr const OpcodeRow (&kOpcodeMap)[256] = opcodemap::kMap;

// The prefix rows are the processor's prefixes, the segment overrides among
// them the SegPrefix rows.
constexpr bool OpcodeMapPrefixesAgree() {
  for (unsigned op = 0; op < 256; ++op) {
    const CpuPrefixKind kind = PrefixKindOf(static_cast<uint8_t>(op));
    const OpcodeRow& row = kOpcodeMap[op];
    if ((row.Run == OpcodeRun::Prefix) != (kind != pkNone)) return false;
    if ((row.Form == OpcodeForm::SegPrefix) != (kind == pkSegment)) return false;
  }
  return true;
}
static_assert(OpcodeMapPrefixesAgree(), "the opcode map's prefix rows differ from the prefixes");
