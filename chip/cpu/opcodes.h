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
  uint8_t Base;   // kRBX or kRBP, or kEaNone
  uint8_t Index;  // kRSI or kRDI, or kEaNone
  bool Stack;     // SS by default
};
// clang-format off
inline constexpr EaForm kEaForms[8] = {
    /* 0 */ {kRBX, kRSI, false},     /* 1 */ {kRBX, kRDI, false},
    /* 2 */ {kRBP, kRSI, true},      /* 3 */ {kRBP, kRDI, true},
    /* 4 */ {kEaNone, kRSI, false}, /* 5 */ {kEaNone, kRDI, false},
    /* 6 */ {kRBP, kEaNone, true},  /* 7 */ {kRBX, kEaNone, false},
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
  kPlain,      // mnemonic alone, 1 byte
  kUndef,      // "???", 1 byte: a hole of the opcode map
  kEscape,     // "???", 1 byte: a coprocessor escape
  kSegPrefix,  // ES: CS: SS: DS:, waiting for the memory operand after it
  kPrefix,     // LOCK, REPNE, REPE: alone, 1 byte
  kImm16,      // 4 digits
  kImm8,       // 2 digits
  kRel8,       // target = ip + 2 + signed byte
  kRel16,      // target = ip + 3 + word
  kFarPtr,     // segment:offset
  kEnter,      // 4 digits,2 digits
  kAamAad,     // 2 bytes with 0A, else "???"
  kString,     // mnemonic followed by the pending segment text
  // The accumulator or a register the opcode names:
  kSegReg,    // PUSH/POP of the segment register in bits 4-3
  kReg16,     // INC/DEC/PUSH/POP of the word register in bits 2-0
  kXchgAx,    // AX,register
  kAccMoffs,  // AL/AX,[addr]
  kMoffsAcc,  // [addr],AL/AX
  kAccImm,    // AL,2 digits / AX,4 digits
  kRegImm8,   // 8-bit register,2 digits
  kRegImm16,  // 16-bit register,4 digits
  kInImm,     // AL/AX,2 digits
  kInDx,      // AL/AX,DX
  kOutImm,    // 2 digits,AL/AX
  kOutDx,     // DX,AL/AX
  // A ModR/M byte under a mnemonic of its own:
  kBound,      // R,M word
  kImulI16,    // R,M,4 digits
  kImulI8,     // R,M,2 digits (unsigned)
  kMemReg,     // M,R
  kRegMem,     // R,M
  kMemSeg,     // M (word),segment register
  kSegMem,     // segment register,M (word)
  kLea,        // R,M without size keyword
  kPopMem,     // M without size keyword
  kLoadFar,    // LES/LDS: R,DWord Ptr M
  kMovMemImm,  // M,I
  // Groups, the member named by the reg field:
  kGroup1,    // ALU name by reg, M,I (0x83: signed byte)
  kShiftImm,  // shift group M,2 digits
  kShift1,    // shift group M,1
  kShiftCl,   // shift group M,CL
  kGroup3,    // F6/F7
  kGroup4,    // FE
  kGroup5,    // FF
};

constexpr bool FormHasModRm(OpcodeForm f) {
  return f >= OpcodeForm::kBound;
}

// How the processor executes a first byte.
enum class OpcodeRun : uint8_t {
  kDefined,    // an instruction
  kUndefined,  // IP + 1, status 2
  kEscape,     // a coprocessor escape
  kPrefix,     // one of the prefixes (cpu/prefixes.h)
};

struct OpcodeRow {
  const char* Name;  // the mnemonic ("" where the reg field names it)
  OpcodeForm Form;
  OpcodeRun Run;
};

namespace opcodemap {
using enum OpcodeForm;
constexpr OpcodeRun D = OpcodeRun::kDefined, U = OpcodeRun::kUndefined, E = OpcodeRun::kEscape,
                    P = OpcodeRun::kPrefix;

// The opcode map in opcode order. 0x82 is the one row whose form and run
// differ: the processor leaves it undefined, while the disassembly and the
// memory-break tables read it as 0x80.
// clang-format off
constexpr OpcodeRow kMap[256] = {
    /* 00 */ {"ADD", kMemReg, D},   {"ADD", kMemReg, D},   {"ADD", kRegMem, D},    {"ADD", kRegMem, D},
    /* 04 */ {"ADD", kAccImm, D},   {"ADD", kAccImm, D},   {"PUSH", kSegReg, D},   {"POP", kSegReg, D},
    /* 08 */ {"OR", kMemReg, D},    {"OR", kMemReg, D},    {"OR", kRegMem, D},     {"OR", kRegMem, D},
    /* 0C */ {"OR", kAccImm, D},    {"OR", kAccImm, D},    {"PUSH", kSegReg, D},   {"???", kUndef, U},
    /* 10 */ {"ADC", kMemReg, D},   {"ADC", kMemReg, D},   {"ADC", kRegMem, D},    {"ADC", kRegMem, D},
    /* 14 */ {"ADC", kAccImm, D},   {"ADC", kAccImm, D},   {"PUSH", kSegReg, D},   {"POP", kSegReg, D},
    /* 18 */ {"SBB", kMemReg, D},   {"SBB", kMemReg, D},   {"SBB", kRegMem, D},    {"SBB", kRegMem, D},
    /* 1C */ {"SBB", kAccImm, D},   {"SBB", kAccImm, D},   {"PUSH", kSegReg, D},   {"POP", kSegReg, D},
    /* 20 */ {"AND", kMemReg, D},   {"AND", kMemReg, D},   {"AND", kRegMem, D},    {"AND", kRegMem, D},
    /* 24 */ {"AND", kAccImm, D},   {"AND", kAccImm, D},   {"ES:", kSegPrefix, P}, {"DAA", kPlain, D},
    /* 28 */ {"SUB", kMemReg, D},   {"SUB", kMemReg, D},   {"SUB", kRegMem, D},    {"SUB", kRegMem, D},
    /* 2C */ {"SUB", kAccImm, D},   {"SUB", kAccImm, D},   {"CS:", kSegPrefix, P}, {"DAS", kPlain, D},
    /* 30 */ {"XOR", kMemReg, D},   {"XOR", kMemReg, D},   {"XOR", kRegMem, D},    {"XOR", kRegMem, D},
    /* 34 */ {"XOR", kAccImm, D},   {"XOR", kAccImm, D},   {"SS:", kSegPrefix, P}, {"AAA", kPlain, D},
    /* 38 */ {"CMP", kMemReg, D},   {"CMP", kMemReg, D},   {"CMP", kRegMem, D},    {"CMP", kRegMem, D},
    /* 3C */ {"CMP", kAccImm, D},   {"CMP", kAccImm, D},   {"DS:", kSegPrefix, P}, {"AAS", kPlain, D},
    /* 40 */ {"INC", kReg16, D},    {"INC", kReg16, D},    {"INC", kReg16, D},     {"INC", kReg16, D},
    /* 44 */ {"INC", kReg16, D},    {"INC", kReg16, D},    {"INC", kReg16, D},     {"INC", kReg16, D},
    /* 48 */ {"DEC", kReg16, D},    {"DEC", kReg16, D},    {"DEC", kReg16, D},     {"DEC", kReg16, D},
    /* 4C */ {"DEC", kReg16, D},    {"DEC", kReg16, D},    {"DEC", kReg16, D},     {"DEC", kReg16, D},
    /* 50 */ {"PUSH", kReg16, D},   {"PUSH", kReg16, D},   {"PUSH", kReg16, D},    {"PUSH", kReg16, D},
    /* 54 */ {"PUSH", kReg16, D},   {"PUSH", kReg16, D},   {"PUSH", kReg16, D},    {"PUSH", kReg16, D},
    /* 58 */ {"POP", kReg16, D},    {"POP", kReg16, D},    {"POP", kReg16, D},     {"POP", kReg16, D},
    /* 5C */ {"POP", kReg16, D},    {"POP", kReg16, D},    {"POP", kReg16, D},     {"POP", kReg16, D},
    /* 60 */ {"PUSHA", kPlain, D},  {"POPA", kPlain, D},   {"BOUND", kBound, D},   {"???", kUndef, U},
    /* 64 */ {"???", kUndef, U},    {"???", kUndef, U},    {"???", kUndef, U},     {"???", kUndef, U},
    /* 68 */ {"PUSH", kImm16, D},   {"IMUL", kImulI16, D}, {"PUSH", kImm8, D},     {"IMUL", kImulI8, D},
    /* 6C */ {"INSB", kPlain, D},   {"INSW", kPlain, D},   {"OUTSB", kPlain, D},   {"OUTSW", kPlain, D},
    /* 70 */ {"JO", kRel8, D},      {"JNO", kRel8, D},     {"JB", kRel8, D},       {"JNB", kRel8, D},
    /* 74 */ {"JZ", kRel8, D},      {"JNZ", kRel8, D},     {"JBE", kRel8, D},      {"JA", kRel8, D},
    /* 78 */ {"JS", kRel8, D},      {"JNS", kRel8, D},     {"JPE", kRel8, D},      {"JPO", kRel8, D},
    /* 7C */ {"JL", kRel8, D},      {"JGE", kRel8, D},     {"JLE", kRel8, D},      {"JG", kRel8, D},
    /* 80 */ {"", kGroup1, D},      {"", kGroup1, D},      {"", kGroup1, U},       {"", kGroup1, D},
    /* 84 */ {"TEST", kMemReg, D},  {"TEST", kMemReg, D},  {"XCHG", kMemReg, D},   {"XCHG", kMemReg, D},
    /* 88 */ {"MOV", kMemReg, D},   {"MOV", kMemReg, D},   {"MOV", kRegMem, D},    {"MOV", kRegMem, D},
    /* 8C */ {"MOV", kMemSeg, D},   {"LEA", kLea, D},      {"MOV", kSegMem, D},    {"POP", kPopMem, D},
    /* 90 */ {"NOP", kPlain, D},    {"XCHG", kXchgAx, D},  {"XCHG", kXchgAx, D},   {"XCHG", kXchgAx, D},
    /* 94 */ {"XCHG", kXchgAx, D},  {"XCHG", kXchgAx, D},  {"XCHG", kXchgAx, D},   {"XCHG", kXchgAx, D},
    /* 98 */ {"CBW", kPlain, D},    {"CWD", kPlain, D},    {"CALL", kFarPtr, D},   {"WAIT", kPlain, D},
    /* 9C */ {"PUSHF", kPlain, D},  {"POPF", kPlain, D},   {"SAHF", kPlain, D},    {"LAHF", kPlain, D},
    /* A0 */ {"MOV", kAccMoffs, D}, {"MOV", kAccMoffs, D}, {"MOV", kMoffsAcc, D},  {"MOV", kMoffsAcc, D},
    /* A4 */ {"MOVSB", kString, D}, {"MOVSW", kString, D}, {"CMPSB", kString, D},  {"CMPSW", kString, D},
    /* A8 */ {"TEST", kAccImm, D},  {"TEST", kAccImm, D},  {"STOSB", kString, D},  {"STOSW", kString, D},
    /* AC */ {"LODSB", kString, D}, {"LODSW", kString, D}, {"SCASB", kString, D},  {"SCASW", kString, D},
    /* B0 */ {"MOV", kRegImm8, D},  {"MOV", kRegImm8, D},  {"MOV", kRegImm8, D},   {"MOV", kRegImm8, D},
    /* B4 */ {"MOV", kRegImm8, D},  {"MOV", kRegImm8, D},  {"MOV", kRegImm8, D},   {"MOV", kRegImm8, D},
    /* B8 */ {"MOV", kRegImm16, D}, {"MOV", kRegImm16, D}, {"MOV", kRegImm16, D},  {"MOV", kRegImm16, D},
    /* BC */ {"MOV", kRegImm16, D}, {"MOV", kRegImm16, D}, {"MOV", kRegImm16, D},  {"MOV", kRegImm16, D},
    /* C0 */ {"", kShiftImm, D},    {"", kShiftImm, D},    {"RET", kImm16, D},     {"RET", kPlain, D},
    /* C4 */ {"LES", kLoadFar, D},  {"LDS", kLoadFar, D},  {"MOV", kMovMemImm, D}, {"MOV", kMovMemImm, D},
    /* C8 */ {"ENTER", kEnter, D},  {"LEAVE", kPlain, D},  {"RETF", kImm16, D},    {"RETF", kPlain, D},
    /* CC */ {"INT3", kPlain, D},   {"INT", kImm8, D},     {"INTO", kPlain, D},    {"IRET", kPlain, D},
    /* D0 */ {"", kShift1, D},      {"", kShift1, D},      {"", kShiftCl, D},      {"", kShiftCl, D},
    /* D4 */ {"AAM", kAamAad, D},   {"AAD", kAamAad, D},   {"???", kUndef, U},     {"XLAT", kPlain, D},
    /* D8 */ {"???", kEscape, E},   {"???", kEscape, E},   {"???", kEscape, E},    {"???", kEscape, E},
    /* DC */ {"???", kEscape, E},   {"???", kEscape, E},   {"???", kEscape, E},    {"???", kEscape, E},
    /* E0 */ {"LOOPNZ", kRel8, D},  {"LOOPZ", kRel8, D},   {"LOOP", kRel8, D},     {"JCXZ", kRel8, D},
    /* E4 */ {"IN", kInImm, D},     {"IN", kInImm, D},     {"OUT", kOutImm, D},    {"OUT", kOutImm, D},
    /* E8 */ {"CALL", kRel16, D},   {"JMP", kRel16, D},    {"JMP", kFarPtr, D},    {"JMP", kRel8, D},
    /* EC */ {"IN", kInDx, D},      {"IN", kInDx, D},      {"OUT", kOutDx, D},     {"OUT", kOutDx, D},
    /* F0 */ {"LOCK", kPrefix, P},  {"???", kUndef, U},    {"REPNE", kPrefix, P},  {"REPE", kPrefix, P},
    /* F4 */ {"HLT", kPlain, D},    {"CMC", kPlain, D},    {"", kGroup3, D},       {"", kGroup3, D},
    /* F8 */ {"CLC", kPlain, D},    {"STC", kPlain, D},    {"CLI", kPlain, D},     {"STI", kPlain, D},
    /* FC */ {"CLD", kPlain, D},    {"STD", kPlain, D},    {"", kGroup4, D},       {"", kGroup5, D},
};
// clang-format on
}  // namespace opcodemap

inline constexpr const OpcodeRow (&kOpcodeMap)[256] = opcodemap::kMap;

// The prefix rows are the processor's prefixes, the segment overrides among
// them the kSegPrefix rows.
constexpr bool OpcodeMapPrefixesAgree() {
  for (unsigned op = 0; op < 256; ++op) {
    const CpuPrefixKind kind = PrefixKindOf(static_cast<uint8_t>(op));
    const OpcodeRow& row = kOpcodeMap[op];
    if ((row.Run == OpcodeRun::kPrefix) != (kind != kPkNone)) return false;
    if ((row.Form == OpcodeForm::kSegPrefix) != (kind == kPkSegment)) return false;
  }
  return true;
}
static_assert(OpcodeMapPrefixesAgree(), "the opcode map's prefix rows differ from the prefixes");
