// Arithmetic and logic instructions: an exhaustive 8-bit sweep against a
// reference written from the flag definitions, then the special cases.
#include <bit>

#include "cpu_fixture.h"

using namespace cputest;
using flatmem::Peek;
using flatmem::PeekWord;
using flatmem::Poke;
using flatmem::PokeWord;

namespace {

// The flags the arithmetic instructions may change. The sweep compares these with the reference,
// and the remaining bits with their value before the instruction.
constexpr uint16_t kSixFlags = kFOF | kFSF | kFZF | kFAF | kFPF | kFCF;

// Flags of an 8-bit result from their definitions: unsigned and signed
// range of the exact sum, the carry out of the low nibble, and the parity of
// the low byte.
uint16_t ResultFlags(unsigned r) {
  uint16_t f = 0;
  // Only the low byte counts, so a sum of 0x100 would also be zero.
  if ((r & 0xFF) == 0) f |= kFZF;
  if (r & 0x80) f |= kFSF;
  // PF means an even number of one bits: 0x03 sets it, 0x01 does not, and a zero result sets it
  // together with ZF.
  if (std::popcount(r & 0xFF) % 2 == 0) f |= kFPF;
  return f;
}
// Works in int, where the sum cannot wrap, and compares it with the byte ranges instead of copying
// the core's bit formulas. For 0x7F + 1 the unsigned sum 128 gives no CF, the signed sum 128 gives
// OF, the nibble sum 16 gives AF, and r is 0x80.
uint16_t RefAdd(int a, int b, int c, unsigned& r) {
  r = static_cast<unsigned>(a + b + c) & 0xFF;
  uint16_t f = ResultFlags(r);
  if (a + b + c > 0xFF) f |= kFCF;
  // The casts reread the same bytes as signed, so 0xFF + 0 with carry is -1 + 0 + 1 = 0: CF is
  // set, OF is not.
  const int s = static_cast<int8_t>(a) + static_cast<int8_t>(b) + c;
  if (s < -128 || s > 127) f |= kFOF;
  if ((a & 15) + (b & 15) + c > 15) f |= kFAF;
  return f;
}
// The counterpart of RefAdd, with c as the incoming borrow. For 0x80 - 1 the signed difference is
// -129, so OF is set, and r is 0x7F.
uint16_t RefSub(int a, int b, int c, unsigned& r) {
  r = static_cast<unsigned>(a - b - c) & 0xFF;
  uint16_t f = ResultFlags(r);
  // b + c is an int and can reach 256. With b = 0xFF and a borrow it exceeds every a, so CF is
  // set; a byte sum would wrap to 0 and lose it. The nibble test below depends on the same thing
  // with 15 + 1.
  if (a < b + c) f |= kFCF;
  const int s = static_cast<int8_t>(a) - static_cast<int8_t>(b) - c;
  if (s < -128 || s > 127) f |= kFOF;
  if ((a & 15) < (b & 15) + c) f |= kFAF;
  return f;
}

// Selects the reference calculation in the sweep's switch. A new member needs a case there, or r
// and f stay 0.
enum class Ref { kAdd, kAdc, kSub, kSbb, kCmp, kAnd, kOr, kXor, kTest, kNeg, kInc, kDec };
// One instruction of the sweep. An empty code stands for the immediate form, whose bytes depend on
// the second operand and are built inside the loop.
struct SweepOp {
  const char* name;
  std::vector<uint8_t> code;  // operating on AL (and CL)
  Ref ref;
  // When false the loop over b runs once with b = 0, giving 256 x 2 = 512 cases instead of 256 x
  // 256 x 2 = 131072.
  bool twoOperands;
};

// Runs each instruction over every AL value, every second operand where it has one, and both carry
// states, then compares AL, AH and FLAGS with the reference.
TEST_F(CpuTest, ExhaustiveByteFlags) {
  const SweepOp ops[] = {
      {"ADD AL,CL", {0x00, 0xC8}, Ref::kAdd, true},   {"ADC AL,CL", {0x10, 0xC8}, Ref::kAdc, true},
      {"SUB AL,CL", {0x28, 0xC8}, Ref::kSub, true},   {"SBB AL,CL", {0x18, 0xC8}, Ref::kSbb, true},
      {"CMP AL,CL", {0x38, 0xC8}, Ref::kCmp, true},   {"AND AL,CL", {0x20, 0xC8}, Ref::kAnd, true},
      {"OR AL,CL", {0x08, 0xC8}, Ref::kOr, true},     {"XOR AL,CL", {0x30, 0xC8}, Ref::kXor, true},
      {"TEST AL,CL", {0x84, 0xC8}, Ref::kTest, true}, {"ADD CL,imm (80 /0)", {}, Ref::kAdd, true},
      {"NEG AL", {0xF6, 0xD8}, Ref::kNeg, false},     {"INC AL", {0xFE, 0xC0}, Ref::kInc, false},
      {"DEC AL", {0xFE, 0xC8}, Ref::kDec, false},
  };
  for (const auto& op : ops) {
    SCOPED_TRACE(op.name);
    ResetMachine();
    const bool immediateForm = op.code.empty();
    // Limits the output of a broken instruction. The two outer loops test the count but the carry
    // loop does not, so an instruction can report up to six failures before the sweep moves on to
    // the next one.
    unsigned failures = 0;
    for (int a = 0; a < 256 && failures < 5; ++a) {
      for (int b = 0; b < (op.twoOperands ? 256 : 1) && failures < 5; ++b) {
        // Both carry states run even for instructions that ignore CF. This shows that ADD, SUB and
        // CMP do not pick it up, and that INC and DEC hand it on.
        for (int cin = 0; cin < 2; ++cin) {
          std::vector<uint8_t> code = op.code;
          if (immediateForm)
            code = {0x80, 0xC0, static_cast<uint8_t>(b)};  // ADD AL,imm8 via group 1
          // The previous case moved IP past the instruction, so it has to be set back each time.
          CpuRegisters[kRIP] = kStart;
          // The code is placed once per instruction, in its first case, and reused by the others.
          if (a == 0 && b == 0 && cin == 0) Place(code);
          // The immediate is the third byte, after opcode and ModRM, so the placed code is patched
          // there for each b.
          if (immediateForm) flatmem::Poke(kCode, kStart + 2, static_cast<uint8_t>(b));
          // AH holds the marker 0x55, which exposes a byte instruction that writes or carries
          // beyond AL.
          CpuRegisters[kRAX] = static_cast<uint16_t>(0x5500 | a);
          CpuRegisters[kRCX] = static_cast<uint16_t>(b);
          // The three control flags start set so that an instruction clearing them is caught by
          // the last comparison below.
          const uint16_t oldFlags =
              static_cast<uint16_t>(0x0700 | (cin ? kFCF : 0));  // TF IF DF set
          CpuRegisters[kRFLAGS] = oldFlags;
          // Fatal on purpose: an instruction that does not complete ends the whole test, since the
          // comparisons after it would mean nothing.
          ASSERT_EQ(ExecuteInstruction(nullptr), scNone);
          unsigned r = 0;
          // The mask starts with all six flags; a case removes those it makes no claim about.
          uint16_t f = 0, mask = kSixFlags;
          bool stores = true;
          switch (op.ref) {
            case Ref::kAdd: f = RefAdd(a, b, 0, r); break;
            case Ref::kAdc: f = RefAdd(a, b, cin, r); break;
            case Ref::kSub: f = RefSub(a, b, 0, r); break;
            case Ref::kSbb: f = RefSub(a, b, cin, r); break;
            case Ref::kCmp:
              f = RefSub(a, b, 0, r);
              // The difference is needed for the flags only; AL must still hold a afterwards.
              stores = false;
              break;
            case Ref::kAnd:
              r = a & b;
              f = ResultFlags(r);
              // AF is undefined after the logic instructions, so it is not compared. CF and OF
              // stay in the mask, and as ResultFlags does not set them, the core has to clear
              // both.
              mask &= ~kFAF;
              break;
            case Ref::kOr:
              r = a | b;
              f = ResultFlags(r);
              mask &= ~kFAF;
              break;
            case Ref::kXor:
              r = a ^ b;
              f = ResultFlags(r);
              mask &= ~kFAF;
              break;
            case Ref::kTest:
              r = a & b;
              f = ResultFlags(r);
              mask &= ~kFAF;
              stores = false;
              break;
            // NEG is checked as 0 - a: CF is set for every a but 0, and OF for 0x80 alone, where 0
            // - (-128) = 128 is out of range.
            case Ref::kNeg: f = RefSub(0, a, 0, r); break;
            case Ref::kInc:
              // INC keeps CF, so the reference carry is replaced by the incoming one. For a = 0xFF
              // and cin = 0, RefAdd sets CF, which is dropped, leaving ZF, PF and AF.
              f = static_cast<uint16_t>((RefAdd(a, 1, 0, r) & ~kFCF) | (cin ? kFCF : 0));
              break;
            case Ref::kDec:
              // DEC treats the borrow the same way: a = 0 and cin = 0 gives 0xFF with SF, PF and
              // AF but no CF.
              f = static_cast<uint16_t>((RefSub(a, 1, 0, r) & ~kFCF) | (cin ? kFCF : 0));
              break;
          }
          const unsigned expectAl = stores ? r : static_cast<unsigned>(a);
          // All four must hold: the expected AL, the untouched marker in AH, the compared flags,
          // and every other FLAGS bit as it was loaded.
          const bool ok = (CpuRegisters[kRAX] & 0xFF) == expectAl &&
                          (CpuRegisters[kRAX] >> 8) == 0x55 &&
                          (CpuRegisters[kRFLAGS] & mask) == (f & mask) &&
                          (CpuRegisters[kRFLAGS] & ~kSixFlags) == (oldFlags & ~kSixFlags);
          if (!ok) {
            ++failures;
            // A non-fatal failure, so the sweep goes on and the next few cases show whether there
            // is a pattern. All numbers are printed in hexadecimal.
            ADD_FAILURE() << std::hex << "a=" << a << " b=" << b << " cin=" << cin
                          << ": AX=" << CpuRegisters[kRAX] << " FLAGS=" << CpuRegisters[kRFLAGS]
                          << ", expected AL=" << expectAl << " flags=" << f;
          }
        }
      }
    }
  }
}

// Single instructions with hand-worked results for what the byte sweep does not reach: word forms,
// accumulator and group encodings, multiplication, division and undefined group members.
TEST_F(CpuTest, ArithmeticEdgeCases) {
  // One row is the code, the registers and flags before it, and the state expected after it. For
  // DIV BL, 0x1000 / 0x11 is 240 remainder 16, so AX becomes 0x10F0 with the remainder in AH.
  // 0x1000 / 0x10 is 0x100, which does not fit AL, so the row expects the divide status and an
  // unchanged AX.
  struct Case {
    const char* what;
    std::vector<uint8_t> code;
    uint16_t ax, bx, cx, dx, flags;
    // The ip member is the distance from kStart, not an address. A failed division is expected to
    // leave IP after the instruction, and an undefined group member leaves it after the ModRM
    // byte, so the F6 /1 row has three code bytes but expects 2.
    uint16_t status, expectAx, expectDx, expectFlags, ip;
  };
  const uint16_t keep = 0xFFFF;  // for expectDx: not checked
  // clang-format off
  const Case cases[] = {
      // what                              code                      ax      bx      cx      dx      flags      status            expectAx  expectDx  expectFlags            ip
      {"ADD AL,0x7F with AL=1",            {0x04, 0x7F},             0x0001, 0,      0,      0,      0,         scNone,           0x0080,   keep,     kFOF | kFSF | kFAF,      2},
      {"ADC adds the carry",               {0x14, 0x01},             0x0001, 0,      0,      0,      kFCF,      scNone,           0x0003,   keep,     kFPF,                  2},
      {"SBB subtracts the borrow",         {0x1C, 0x01},             0x0003, 0,      0,      0,      kFCF,      scNone,           0x0001,   keep,     0,                     2},
      {"ADD AX,imm16",                     {0x05, 0x01, 0x80},       0x7FFF, 0,      0,      0,      0,         scNone,           0x0000,   keep,     kFZF | kFPF | kFCF | kFAF, 3},
      {"INC AX from 0xFFFF keeps CF",      {0x40},                   0xFFFF, 0,      0,      0,      kFCF,      scNone,           0x0000,   keep,     kFZF | kFPF | kFAF | kFCF, 1},
      {"DEC AX to 0x7FFF sets OF",         {0x48},                   0x8000, 0,      0,      0,      0,         scNone,           0x7FFF,   keep,     kFOF | kFAF | kFPF,      1},
      {"83 /0 sign-extends",               {0x83, 0xC0, 0xFF},       0x0001, 0,      0,      0,      0,         scNone,           0x0000,   keep,     kFZF | kFPF | kFCF | kFAF, 3},
      {"81 /5 SUB imm16",                  {0x81, 0xE8, 0x00, 0x01}, 0x0100, 0,      0,      0,      0,         scNone,           0x0000,   keep,     kFZF | kFPF,            4},
      {"DIV BL: quotient 0x100",           {0xF6, 0xF3},             0x1000, 0x0010, 0,      0,      0x0001,    scZeroDivide,     0x1000,   keep,     0x0001,                2},
      {"DIV BL in range",                  {0xF6, 0xF3},             0x1000, 0x0011, 0,      0,      0,         scNone,           0x10F0,   keep,     0,                     2},
      {"DIV by zero",                      {0xF6, 0xF3},             0x1000, 0x0000, 0,      0,      0x08D5,    scZeroDivide,     0x1000,   keep,     0x08D5,                2},
      {"IDIV BL: -256/2 = -128",           {0xF6, 0xFB},             0xFF00, 0x0002, 0,      0,      0,         scNone,           0x0080,   keep,     0,                     2},
      {"IDIV BL: -256/1 overflows",        {0xF6, 0xFB},             0xFF00, 0x0001, 0,      0,      0,         scZeroDivide,     0xFF00,   keep,     0,                     2},
      {"IDIV BL: -7/2 = -3 rem -1",        {0xF6, 0xFB},             0xFFF9, 0x0002, 0,      0,      0,         scNone,           0xFFFD,   keep,     0,                     2},
      {"IDIV BL: 7/-2 = -3 rem 1",         {0xF6, 0xFB},             0x0007, 0x00FE, 0,      0,      0,         scNone,           0x01FD,   keep,     0,                     2},
      {"REP has no effect on IDIV",        {0xF3, 0xF6, 0xFB},       0xFFF9, 0x0002, 0,      0,      0,         scNone,           0xFFFD,   keep,     0,                     3},
      {"DIV CX: 0x10000/1 overflows",      {0xF7, 0xF1},             0x0000, 0,      0x0001, 0x0001, 0,         scZeroDivide,     0x0000,   0x0001,   0,                     2},
      {"DIV CX in range",                  {0xF7, 0xF1},             0x0005, 0,      0x0002, 0x0001, 0,         scNone,           0x8002,   0x0001,   0,                     2},
      {"IDIV CX: -32768 accepted",         {0xF7, 0xF9},             0x0000, 0,      0x0002, 0xFFFF, 0,         scNone,           0x8000,   0x0000,   0,                     2},
      {"IDIV CX: 0x80000000/-1 overflows", {0xF7, 0xF9},             0x0000, 0,      0xFFFF, 0x8000, 0,         scZeroDivide,     0x0000,   0x8000,   0,                     2},
      {"MUL BL, zero upper half",          {0xF6, 0xE3},             0x0010, 0x0002, 0,      0,      kFCF | kFOF, scNone,           0x0020,   keep,     0,                     2},
      {"MUL BL, upper half set",           {0xF6, 0xE3},             0x0080, 0x0002, 0,      0,      0,         scNone,           0x0100,   keep,     kFCF | kFOF | kFZF | kFPF, 2},
      {"MUL CX into DX:AX",                {0xF7, 0xE1},             0x8000, 0,      0x0004, 0,      0,         scNone,           0x0000,   0x0002,   kFCF | kFOF | kFZF | kFPF, 2},
      {"IMUL BL: -1 x -1",                 {0xF6, 0xEB},             0x00FF, 0x00FF, 0,      0,      kFCF | kFOF, scNone,           0x0001,   keep,     0,                     2},
      {"IMUL BL: -128 x 2",                {0xF6, 0xEB},             0x0080, 0x0002, 0,      0,      0,         scNone,           0xFF00,   keep,     kFCF | kFOF | kFZF | kFPF, 2},
      {"IMUL CX: -2 x 3 fits",             {0xF7, 0xE9},             0xFFFE, 0,      0x0003, 0,      0,         scNone,           0xFFFA,   0xFFFF,   kFSF | kFPF,            2},
      {"6B: -1 x -32768",                  {0x6B, 0xC1, 0xFF},       0x1234, 0,      0x8000, 0,      0,         scNone,           0x8000,   keep,     kFCF | kFOF | kFSF | kFPF, 3},
      {"69: 3 x 0x1000",                   {0x69, 0xC1, 0x00, 0x10}, 0x1234, 0,      0x0003, 0,      0,         scNone,           0x3000,   keep,     kFPF,                  4},
      {"NEG 0 leaves CF clear",            {0xF6, 0xD8},             0x0000, 0,      0,      0,      kFCF,      scNone,           0x0000,   keep,     kFZF | kFPF,            2},
      {"NEG 0x80 sets OF",                 {0xF6, 0xD8},             0x0080, 0,      0,      0,      0,         scNone,           0x0080,   keep,     kFOF | kFSF | kFCF,      2},
      {"NOT changes no flag",              {0xF7, 0xD0},             0x00FF, 0,      0,      0,      0x08D5,    scNone,           0xFF00,   keep,     0x08D5,                2},
      {"TEST AX,imm",                      {0xA9, 0x00, 0x80},       0x8001, 0,      0,      0,      kFCF | kFOF, scNone,           0x8001,   keep,     kFSF | kFPF,            3},
      {"F6 /0 TEST imm8",                  {0xF6, 0xC0, 0x0F},       0x00F0, 0,      0,      0,      0,         scNone,           0x00F0,   keep,     kFZF | kFPF,            3},
      {"F7 /0 TEST imm16",                 {0xF7, 0xC0, 0x00, 0x01}, 0x0100, 0,      0,      0,      0,         scNone,           0x0100,   keep,     kFPF,                  4},
      {"F6 /1 is undefined",               {0xF6, 0xC8, 0x0F},       0x00F0, 0,      0,      0,      0,         scIllegalOperand, 0x00F0,   keep,     0,                     2},
      {"FE /2 is undefined",               {0xFE, 0xD0},             0x00F0, 0,      0,      0,      0,         scIllegalOperand, 0x00F0,   keep,     0,                     2},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row starts from a reset machine, so rows do not depend on their order. The reset has to
    // come before the register loads.
    ResetMachine();
    CpuRegisters[kRAX] = c.ax;
    CpuRegisters[kRBX] = c.bx;
    CpuRegisters[kRCX] = c.cx;
    CpuRegisters[kRDX] = c.dx;
    CpuRegisters[kRFLAGS] = c.flags;
    // Non-fatal, so the registers are still compared when the status is wrong. Rows that expect a
    // stop pass through the same checks, which proves that the failed instruction left AX and
    // FLAGS alone.
    EXPECT_EQ(Exec(c.code), c.status);
    EXPECT_EQ(CpuRegisters[kRAX], c.expectAx);
    if (c.expectDx != keep) {
      EXPECT_EQ(CpuRegisters[kRDX], c.expectDx);
    }
    // Compares the whole register without a mask. The rows therefore also fix what this core does
    // with flags the processor leaves undefined, such as ZF and PF after MUL: 0x80 x 2 = 0x100 has
    // a zero low byte and expects both, along with CF and OF for the upper half.
    EXPECT_EQ(CpuRegisters[kRFLAGS], c.expectFlags);
    EXPECT_EQ(CpuRegisters[kRIP], kStart + c.ip);
  }
}

// Checks that a read-modify-write instruction accesses its memory operand once in each direction,
// which matters where an access has side effects.
TEST_F(CpuTest, MemoryOperandsReadOnceAndWriteOnce) {
  CpuRegisters[kRBX] = 0x0040;
  CpuRegisters[kRAX] = 0x0001;
  Poke(kData, 0x0040, 0xFF);
  flatmem::SetLogging(true);
  EXPECT_EQ(Exec({0x00, 0x07}), scNone);  // ADD [BX],AL
  // 0xFF + 1 wraps to 0 in the byte.
  EXPECT_EQ(Peek(kData, 0x0040), 0x00);
  // Fatal, because the entries 0 and 1 are read next. A size of exactly two also means that opcode
  // fetches do not appear in the log.
  ASSERT_EQ(flatmem::LogSize(), 2u);
  EXPECT_EQ(flatmem::LogAt(0).kind, 'r');
  EXPECT_EQ(flatmem::LogAt(1).kind, 'w');

  ResetMachine();
  PokeWord(kData, 0x1000, 0x7FFF);
  // The address follows the ModRM byte with its low half first, so 0x00, 0x10 is 0x1000. The word
  // steps from 0x7FFF to 0x8000, the one increment that sets OF.
  EXPECT_EQ(Exec({0xFF, 0x06, 0x00, 0x10}), scNone);  // INC word [0x1000]
  EXPECT_EQ(PeekWord(kData, 0x1000), 0x8000);
  EXPECT_EQ(CpuRegisters[kRFLAGS] & kFOF, kFOF);

  // Group 4 member 2 reads its operand, then stops.
  ResetMachine();
  // ModRM 0x17 is member 2 with the operand at [BX].
  EXPECT_EQ(Exec({0xFE, 0x17}), scIllegalOperand);
  // The exact counts depend on the reset above, as the earlier instructions also accessed memory.
  EXPECT_EQ(flatmem::Count.byteReads, 1u);
  EXPECT_EQ(flatmem::Count.byteWrites, 0u);
}

// Covers the instructions that set flags and store no result, in their register and immediate
// forms, all with a memory operand at [BX].
TEST_F(CpuTest, CompareAndTestNeverWrite) {
  // A read-only page: no write may even be attempted by these.
  const uint32_t page = flatmem::Linear(kData, 0);
  flatmem::SetReadOnly(page, page + 0x4000);
  // The range is already read-only here, so the test relies on PokeWord to store regardless of the
  // protection. The final check of the word would fail otherwise.
  PokeWord(kData, 0x0010, 0x1234);
  CpuRegisters[kRBX] = 0x0010;
  CpuRegisters[kRAX] = 0x1234;
  // The bytes after ModRM are immediates: 0x83 has a single byte for a word operand, while 0x81
  // and 0xF7 have two, low byte first.
  const std::vector<std::vector<uint8_t>> codes = {
      {0x80, 0x3F, 0x34},        // CMP byte [BX],0x34
      {0x81, 0x3F, 0x34, 0x12},  // CMP word [BX],0x1234
      {0x83, 0x3F, 0x00},        // CMP word [BX],0
      {0x38, 0x07},              // CMP [BX],AL
      {0x39, 0x07},              // CMP [BX],AX
      {0x3A, 0x07},              // CMP AL,[BX]
      {0x84, 0x07},              // TEST [BX],AL
      {0x85, 0x07},              // TEST [BX],AX
      {0xF6, 0x07, 0xFF},        // TEST byte [BX],0xFF
      {0xF7, 0x07, 0xFF, 0xFF},  // TEST word [BX],0xFFFF
  };
  for (const auto& code : codes) {
    // Only IP is set back between the codes. The registers and memory must survive from one to the
    // next, which holds because none of these instructions changes them.
    CpuRegisters[kRIP] = kStart;
    EXPECT_EQ(Exec(code), scNone);
    // The counters are not cleared in the loop, so the sum covers every code run so far. After a
    // stray write all later codes fail as well, and the first opcode reported is the one that
    // wrote.
    EXPECT_EQ(flatmem::Count.byteWrites + flatmem::Count.wordWrites, 0u)
        << std::hex << int{code[0]};
  }
  // The word and AX still hold their starting values after all ten codes, so no form stored its
  // result, including CMP AL,[BX], whose left operand is the register.
  EXPECT_EQ(PeekWord(kData, 0x0010), 0x1234);
  EXPECT_EQ(CpuRegisters[kRAX], 0x1234);
}

}  // namespace
