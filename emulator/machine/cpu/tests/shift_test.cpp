// Shifts and rotates beyond what the host judge covers (memory write-back,
// immediate counts), and the decimal adjusts judged by decimal arithmetic.
#include "cpu_fixture.h"

using namespace cputest;
using flatmem::Peek;
using flatmem::PeekWord;
using flatmem::Poke;
using flatmem::PokeWord;

namespace {

// A count of zero still performs the read and the write of a memory operand, which matters to
// anything that watches the bus. FLAGS starts as 0x08D5, with OF, SF, ZF, AF, PF and CF all set,
// so that a flag cleared by mistake shows.
TEST_F(CpuTest, ShiftCountZeroWritesBackAndKeepsFlags) {
  CpuRegisters[kRBX] = 0x0020;
  CpuRegisters[kRCX] = 0x0000;
  CpuRegisters[kRFLAGS] = 0x08D5;
  Poke(kData, 0x0020, 0x81);
  flatmem::SetLogging(true);
  EXPECT_EQ(Exec({0xD2, 0x27}), scNone);  // SHL byte [BX],CL with CL = 0
  EXPECT_EQ(CpuRegisters[kRFLAGS], 0x08D5);
  // Two accesses are logged: the read of the operand and then the write of the same value.
  ASSERT_EQ(flatmem::LogSize(), 2u);
  EXPECT_EQ(flatmem::LogAt(1).kind, 'w');
  EXPECT_EQ(flatmem::LogAt(1).value, 0x81);

  // An immediate count of 32 is a count of 0 after masking.
  ResetMachine();
  CpuRegisters[kRBX] = 0x0020;
  // The flags start clear this time, so a flag set by mistake shows, the opposite of the first
  // half.
  CpuRegisters[kRFLAGS] = 0;
  PokeWord(kData, 0x0020, 0x8001);
  flatmem::SetLogging(true);
  EXPECT_EQ(Exec({0xC1, 0x27, 0x20}), scNone);  // SHL word [BX],32
  EXPECT_EQ(PeekWord(kData, 0x0020), 0x8001);
  EXPECT_EQ(CpuRegisters[kRFLAGS], 0);
  EXPECT_EQ(flatmem::LogSize(), 2u);
  EXPECT_EQ(CpuRegisters[kRIP], kStart + 3);
}

// Each row runs one instruction on AX from given CX and FLAGS. The edge cases are counts above 31,
// counts beyond the operand's width, and rotates that go full circle.
TEST_F(CpuTest, ShiftAndRotateCases) {
  struct Case {
    const char* what;
    std::vector<uint8_t> code;
    uint16_t ax, cx, flags;
    // `flagMask` selects the flags a row judges. Those outside it, such as OF after a shift by
    // more than one, are left unchecked.
    uint16_t expectAx, expectFlags, flagMask;
    uint16_t ip;
  };
  // Covers the low twelve flag bits up to OF, so a row with this mask also requires that AF, DF,
  // IF and TF are clear.
  const uint16_t all = 0x0FFF;
  // The first row traced: 33 & 31 is 1, so 0x41 becomes 0x82. The bit shifted out is 0 and the new
  // top bit is 1, which sets OF and SF, and two set bits give even parity. RCL on a byte rotates
  // nine bits, CF included, so a count of 9 restores both. ROL by 16 leaves a word as it was but
  // still copies bit 0 into CF.
  const Case cases[] = {
      {"count 33 acts as 1 (C0)",
       {0xC0, 0xE0, 0x21},
       0x0041,
       0,
       0,
       0x0082,
       kFSF | kFOF | kFPF,
       all,
       3},
      {"CL = 33 acts as 1", {0xD2, 0xE0}, 0x0041, 0x0021, 0, 0x0082, kFSF | kFOF | kFPF, all, 2},
      {"member 6 shifts like SHL",
       {0xD0, 0xF0},
       0x0081,
       0,
       0,
       0x0002,
       kFCF | kFOF,
       kFCF | kFOF | kFZF | kFSF | kFPF,
       2},
      {"RCL byte by 9 is the identity", {0xC0, 0xD0, 0x09}, 0x00A5, 0, kFCF, 0x00A5, kFCF, kFCF, 3},
      {"RCL by 1 brings CF into bit 0",
       {0xD0, 0xD0},
       0x0040,
       0,
       kFCF,
       0x0081,
       kFOF,
       kFCF | kFOF,
       2},
      {"RCR by 1 brings CF into bit 7",
       {0xD0, 0xD8},
       0x0002,
       0,
       kFCF,
       0x0081,
       kFOF,
       kFCF | kFOF,
       2},
      {"ROL word by 16: unchanged, CF = bit 0",
       {0xC1, 0xC0, 0x10},
       0x8001,
       0,
       0,
       0x8001,
       kFCF,
       kFCF,
       3},
      {"ROL word by 16, bit 0 clear", {0xC1, 0xC0, 0x10}, 0x8002, 0, kFCF, 0x8002, 0, kFCF, 3},
      {"SAR 0x80 by 1", {0xD0, 0xF8}, 0x0080, 0, kFCF | kFOF, 0x00C0, kFSF | kFPF, all, 2},
      {"SHR by 1 sets OF from the old top bit",
       {0xD0, 0xE8},
       0x0081,
       0,
       0,
       0x0040,
       kFCF | kFOF,
       kFCF | kFOF | kFZF | kFSF,
       2},
      {"rotates leave SF ZF AF PF",
       {0xD0, 0xC0},
       0x0000,
       0,
       kFSF | kFZF | kFAF | kFPF,
       0x0000,
       kFSF | kFZF | kFAF | kFPF,
       kFSF | kFZF | kFAF | kFPF,
       2},
      {"SHL word by 16 clears it",
       {0xC1, 0xE0, 0x10},
       0xFFFF,
       0,
       0,
       0x0000,
       kFZF | kFPF | kFCF,
       kFZF | kFPF | kFSF | kFCF,
       3},
      {"SAR word by 20 fills the sign",
       {0xC1, 0xF8, 0x14},
       0x8000,
       0,
       0,
       0xFFFF,
       kFSF | kFPF | kFCF,
       kFZF | kFSF | kFPF | kFCF,
       3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Rows must not depend on each other, so registers and memory start afresh before the inputs
    // are loaded.
    ResetMachine();
    CpuRegisters[kRAX] = c.ax;
    CpuRegisters[kRCX] = c.cx;
    CpuRegisters[kRFLAGS] = c.flags;
    EXPECT_EQ(Exec(c.code), scNone);
    EXPECT_EQ(CpuRegisters[kRAX], c.expectAx);
    EXPECT_EQ(CpuRegisters[kRFLAGS] & c.flagMask, c.expectFlags & c.flagMask);
    EXPECT_EQ(CpuRegisters[kRIP], kStart + c.ip);
  }
}

// Packs two decimal digits into a byte: 47 becomes 4 * 16 + 7 = 0x47. The argument must be below
// 100, or the tens no longer fit in one hex digit.
unsigned Bcd(unsigned v) {
  return (v / 10) * 16 + v % 10;
}

// ADD then DAA, SUB then DAS, over every pair of two-digit BCD numbers (with
// and without an incoming carry through ADC/SBB): the result must be the
// decimal sum or difference modulo 100, with CF as the decimal carry.
TEST_F(CpuTest, PackedDecimalAdjustIsDecimalArithmetic) {
  for (const bool subtract : {false, true}) {
    for (const bool carryIn : {false, true}) {
      ResetMachine();
      // ADC/SBB AL,BL ; DAA/DAS
      Place({static_cast<uint8_t>(subtract ? 0x18 : 0x10), 0xD8,
             static_cast<uint8_t>(subtract ? 0x2F : 0x27)});
      for (unsigned a = 0; a < 100; ++a) {
        for (unsigned b = 0; b < 100; ++b) {
          // The two instructions are placed once per combination and rerun for each pair by
          // rewinding IP. AX, BX and FLAGS are rewritten each time, so nothing carries over from
          // the previous pair.
          CpuRegisters[kRIP] = kStart;
          CpuRegisters[kRAX] = static_cast<uint16_t>(Bcd(a));
          CpuRegisters[kRBX] = static_cast<uint16_t>(Bcd(b));
          CpuRegisters[kRFLAGS] = carryIn ? kFCF : 0;
          // The first call runs ADC or SBB, the second the adjust, which depends on the AF and CF
          // that the first one left.
          ASSERT_EQ(ExecuteInstruction(nullptr), scNone);
          ASSERT_EQ(ExecuteInstruction(nullptr), scNone);
          const int exact = subtract ? int(a) - int(b) - carryIn : int(a + b + carryIn);
          // C++ keeps the sign of the dividend in %, and the lowest difference is 0 - 99 - 1 =
          // -100, so 200 is added first. For 3 - 5 the exact value is -2, 198 % 100 is 98, and AL
          // must be 0x98 with CF set.
          const unsigned expect = Bcd(static_cast<unsigned>((exact + 200) % 100));
          const bool carry = subtract ? exact < 0 : exact >= 100;
          ASSERT_EQ(CpuRegisters[kRAX] & 0xFF, expect)
              << a << (subtract ? " - " : " + ") << b << " cin " << carryIn;
          ASSERT_EQ((CpuRegisters[kRFLAGS] & kFCF) != 0, carry)
              << a << (subtract ? " - " : " + ") << b;
          ASSERT_EQ((CpuRegisters[kRFLAGS] & kFZF) != 0, expect == 0);
          // SF follows the top bit of the packed byte, so it is set for decimal results of 80 and
          // above.
          ASSERT_EQ((CpuRegisters[kRFLAGS] & kFSF) != 0, (expect & 0x80) != 0);
        }
      }
    }
  }
}

// ADD then AAA, SUB then AAS on unpacked digits: AL gets the digit, AH the
// carry or borrow.
TEST_F(CpuTest, UnpackedDecimalAdjustIsDecimalArithmetic) {
  for (const bool subtract : {false, true}) {
    ResetMachine();
    Place({static_cast<uint8_t>(subtract ? 0x28 : 0x00), 0xD8,
           static_cast<uint8_t>(subtract ? 0x3F : 0x37)});
    for (unsigned a = 0; a < 10; ++a) {
      for (unsigned b = 0; b < 10; ++b) {
        CpuRegisters[kRIP] = kStart;
        // AH starts at 5 rather than 0, so that both a carry (6) and a borrow (4) show as a plain
        // change of one.
        CpuRegisters[kRAX] = static_cast<uint16_t>(0x0500 | a);
        CpuRegisters[kRBX] = static_cast<uint16_t>(b);
        ASSERT_EQ(ExecuteInstruction(nullptr), scNone);
        ASSERT_EQ(ExecuteInstruction(nullptr), scNone);
        const int exact = subtract ? int(a) - int(b) : int(a + b);
        const bool carry = subtract ? exact < 0 : exact >= 10;
        const unsigned ah = subtract ? (carry ? 4 : 5) : (carry ? 6 : 5);
        // Adding 10 keeps the remainder non-negative, since the lowest difference is -9. For 3 - 5
        // the digit is 8 with a borrow, so AX must be 0x0408.
        EXPECT_EQ(CpuRegisters[kRAX], (ah << 8) | static_cast<unsigned>((exact + 10) % 10))
            << a << " " << b;
        EXPECT_EQ((CpuRegisters[kRFLAGS] & kFCF) != 0, carry);
        EXPECT_EQ((CpuRegisters[kRFLAGS] & kFAF) != 0, carry);
      }
    }
  }
}

// Inputs the sweeps above do not reach, such as invalid digits and AAM and AAD with other base
// bytes. The adjusts run alone here, on AX and FLAGS set by hand.
TEST_F(CpuTest, DecimalAdjustCases) {
  struct Case {
    const char* what;
    std::vector<uint8_t> code;
    uint16_t ax, flags;
    uint16_t expectAx, expectFlags, flagMask, ip;
  };
  // The base rows are chosen so that honouring the byte would show: 99 split by 11 would give
  // 0x0900 instead of 0x0909, and 9 * 16 + 7 would give 0x97 instead of 0x61. In the AAA row with
  // 0xFB, adding 6 overflows AL, and that carry and the adjust each add one to AH.
  const Case cases[] = {
      {"DAA after 0x19 + 0x28", {0x27}, 0x0041, kFAF, 0x0047, kFAF, kFAF | kFCF, 1},
      {"DAA with AL > 0x99", {0x27}, 0x009A, 0, 0x0000, kFCF | kFAF | kFZF, kFCF | kFAF | kFZF, 1},
      {"AAA with AL = 0x0B", {0x37}, 0x000B, 0, 0x0101, kFCF | kFAF, kFCF | kFAF, 1},
      {"AAA carries through AL into AH", {0x37}, 0x00FB, 0, 0x0201, kFCF | kFAF, kFCF | kFAF, 1},
      {"AAS borrows", {0x3F}, 0x020F, 0, 0x0109, kFCF | kFAF, kFCF | kFAF, 1},
      {"AAM", {0xD4, 0x0A}, 0x0063, 0, 0x0909, 0, kFZF | kFSF, 2},
      {"AAM ignores its base byte", {0xD4, 0x0B}, 0x0063, 0, 0x0909, 0, kFZF | kFSF, 2},
      {"AAM 0", {0xD4, 0x00}, 0x0000, 0, 0x0000, kFZF | kFPF, kFZF | kFSF | kFPF, 2},
      {"AAD", {0xD5, 0x0A}, 0x0907, 0, 0x0061, 0, kFZF | kFSF, 2},
      {"AAD ignores its base byte", {0xD5, 0x10}, 0x0907, 0, 0x0061, 0, kFZF | kFSF, 2},
      {"AAD keeps the low byte of 26 * 10 + 9",
       {0xD5, 0x0A},
       0x1A09,
       0,
       0x000D,
       0,
       kFZF | kFSF | kFPF,
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ResetMachine();
    CpuRegisters[kRAX] = c.ax;
    CpuRegisters[kRFLAGS] = c.flags;
    EXPECT_EQ(Exec(c.code), scNone);
    EXPECT_EQ(CpuRegisters[kRAX], c.expectAx);
    // Unlike the shift table, the expected flags are not masked here, so a row may only expect
    // flags that its mask includes.
    EXPECT_EQ(CpuRegisters[kRFLAGS] & c.flagMask, c.expectFlags);
    EXPECT_EQ(CpuRegisters[kRIP], kStart + c.ip);
  }
}

}  // namespace
