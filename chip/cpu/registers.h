// The processor's registers as its instructions name them: the word, byte
// and segment registers by encoding (the reg and r/m fields, the register in
// the low bits of an opcode), their names, and the order of the register
// file that the core keeps and other modules index by number. Headers alone.
#pragma once
#include <cstdint>

// ---------------------------------------------------------------------------
// Register file. Fourteen words in a fixed order: the general registers in
// instruction-encoding order, then the segment registers (encoding s is word
// 8 + s), IP and FLAGS.
enum CpuRegisterIndex : unsigned {
  kRAX = 0,
  kRCX = 1,
  kRDX = 2,
  kRBX = 3,
  kRSP = 4,
  kRBP = 5,
  kRSI = 6,
  kRDI = 7,
  kRES = 8,
  kRCS = 9,
  kRSS = 10,
  kRDS = 11,
  kRIP = 12,
  kRFLAGS = 13,
};
constexpr unsigned kCpuRegisterCount = 14;

// Byte registers are the halves of AX, CX, DX, BX. The byte register with
// encoding r (AL CL DL BL AH CH DH BH = 0..7) is byte 2r of the record for
// r < 4 and byte 2r - 7 otherwise: AL 0, AH 1, CL 2, CH 3, DL 4, DH 5, BL 6, BH 7.
enum CpuByteRegisterIndex : unsigned {
  kBAL = 0,
  kBAH = 1,
  kBCL = 2,
  kBCH = 3,
  kBDL = 4,
  kBDH = 5,
  kBBL = 6,
  kBBH = 7,
};
constexpr unsigned ByteRegisterIndex(unsigned encoding) {
  return encoding < 4 ? 2 * encoding : 2 * encoding - 7;
}

// The names by encoding, as the disassembly and the register entries write
// them.
inline constexpr const char* kWordRegisterNames[8] = {"AX", "CX", "DX", "BX",
                                                      "SP", "BP", "SI", "DI"};
inline constexpr const char* kByteRegisterNames[8] = {"AL", "CL", "DL", "BL",
                                                      "AH", "CH", "DH", "BH"};
inline constexpr const char* kSegmentRegisterNames[4] = {"ES", "CS", "SS", "DS"};
