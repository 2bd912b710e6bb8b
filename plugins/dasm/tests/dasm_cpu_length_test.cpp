// The disassembler and the processor core are two separate decoders of the
// same instruction set: for every first byte x second byte (and two tails)
// the line's length must equal how far the core moves IP. A prefix that the
// disassembler returns as a line of its own is joined with the line after
// it, as the run control steps over it. Control transfers (which set IP
// rather than advance it) are left out, and so are the forms listed below,
// which the disassembler decodes its own way by design.
#include "dasm_core.h"

#include "cpu/cpu.h"
#include "cpu/flatmem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

bool IsPrefixLine(const char* line) {
  static const char* const kPrefixes[] = {
      "ES:     ", "CS:     ", "SS:     ", "DS:     ", "LOCK    ", "REPNE   ", "REPE    "};
  for (const char* p : kPrefixes)
    if (std::strcmp(line, p) == 0) return true;
  return false;
}

bool IsPrefix(uint8_t b) {
  return b == 0x26 || b == 0x2E || b == 0x36 || b == 0x3E || b == 0xF0 || b == 0xF2 || b == 0xF3;
}

// Sets IP from its operands, or enters a vector.
bool TransfersControl(const uint8_t* p) {
  while (IsPrefix(*p)) ++p;
  const uint8_t op = p[0], reg = (p[1] >> 3) & 7;
  if (op >= 0x70 && op <= 0x7F) return true;
  if (op >= 0xE0 && op <= 0xE3) return true;
  switch (op) {
    case 0x9A:
    case 0xC2:
    case 0xC3:
    case 0xCA:
    case 0xCB:
    case 0xCC:
    case 0xCD:
    case 0xCE:
    case 0xCF:
    case 0xE8:
    case 0xE9:
    case 0xEA:
    case 0xEB: return true;
    case 0xFF: return reg >= 2 && reg <= 5;
    default: return false;
  }
}

// Where the disassembler's length is its own by design.
bool DecodedOtherwise(const uint8_t* p) {
  const uint8_t op = p[0], reg = (p[1] >> 3) & 7;
  if ((op == 0xD4 || op == 0xD5) && p[1] != 0x0A) return true;  // "???" for AAM/AAD n, 1 byte
  if (op == 0xFF && reg == 7) return true;                      // "???" (1 byte)
  if (op == 0x0F) return true;                                  // "???": the prefix returns alone
  // The disassembly shows 82 as the byte form of group 1 (like 80), while
  // the core executes 82 as an undefined one-byte opcode.
  if (op == 0x82) return true;
  return false;
}

TEST(DasmAgainstCpu, LengthEqualsIpAdvance) {
  const uint8_t tails[2][6] = {{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC},
                               {0xFE, 0xFF, 0x80, 0x00, 0xF0, 0x81}};
  int compared = 0;
  std::string mismatches;
  for (const auto& tail : tails) {
    for (int a = 0; a < 256; ++a) {
      for (int b = 0; b < 256; ++b) {
        uint8_t code[16] = {uint8_t(a), uint8_t(b)};
        std::memcpy(code + 2, tail, 6);
        std::memset(code + 8, 0x90, 8);
        if (TransfersControl(code)) continue;
        const uint8_t* body = code;
        while (IsPrefix(*body) && body < code + 4) ++body;
        if (DecodedOtherwise(body) || DecodedOtherwise(code)) continue;

        int total = 0;
        for (;;) {
          char line[64];
          total += dasm::DisassembleLine(line, uint16_t(0x0100 + total), code + total);
          if (!IsPrefixLine(line) || total >= 4) break;
        }

        flatmem::Reset();
        ResetCpuState();
        CpuRegisters[kRCS] = 0x1000;
        CpuRegisters[kRIP] = 0x0100;
        CpuRegisters[kRSS] = 0x3000;
        CpuRegisters[kRSP] = 0x8000;
        CpuRegisters[kRDS] = 0x4000;
        CpuRegisters[kRES] = 0x5000;
        CpuRegisters[kRCX] = 0;  // repeated string instructions run no rounds
        flatmem::Load(0x1000, 0x0100, code, sizeof code);
        ExecuteInstruction(nullptr);
        const int advance = uint16_t(CpuRegisters[kRIP] - 0x0100);
        HaltFlag = 0;
        ++compared;
        if (advance != total && mismatches.size() < 4000) {
          char buf[96];
          std::snprintf(buf, sizeof buf, "%02X %02X %02X: line %d, core %d\n", a, b, tail[0], total,
                        advance);
          mismatches += buf;
        }
      }
    }
  }
  std::printf("%d starts compared\n", compared);
  EXPECT_GT(compared, 100000);
  EXPECT_TRUE(mismatches.empty()) << mismatches;
}

}  // namespace
