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
  rAX = 0,
  rCX = 1,
  rDX = 2,
  rBX = 3,
  rSP = 4,
  rBP = 5,
  rSI = 6,
  rDI = 7,
  rES = 8,
  rCS = 9,
  rSS = 10,
  rDS = 11,
  rIP = 12,
  rFLAGS = 13,
};
constexpr unsigned kCpuRegisterCount = 14;

// Byte registers are the halves of AX, CX, DX, BX. The byte register with
// encoding r (AL CL DL BL AH CH DH BH = 0..7) is byte 2r of the record for
// r < 4 and byte 2r - 7 otherwise: AL 0, AH 1, CL 2, CH 3, DL 4, DH 5, BL 6, BH 7.
enum CpuByteRegisterIndex : unsigned {
  bAL = 0,
  bAH = 1,
  bCL = 2,
  bCH = 3,
  bDL = 4,
  bDH = 5,
  bBL = 6,
  bBH = 7,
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
