// Jumps, loops, calls, returns, interrupts, frames, BOUND and the stops.
#include <functional>

#include "cpu_fixture.h"

using namespace cputest;
using flatmem::Peek;
using flatmem::PeekWord;
using flatmem::Poke;
using flatmem::PokeWord;

namespace {

TEST_F(CpuTest, ConditionalJumpsOverEveryFlagCombination) {
  // Truth from the condition definitions (signed: SF != OF means less).
  using Pred = std::function<bool(bool cf, bool zf, bool sf, bool of, bool pf)>;
  const struct {
    const char* name;
    Pred taken;
  } jumps[16] = {
      {"JO", [](bool, bool, bool, bool o, bool) { return o; }},
      {"JNO", [](bool, bool, bool, bool o, bool) { return !o; }},
      {"JB", [](bool c, bool, bool, bool, bool) { return c; }},
      {"JNB", [](bool c, bool, bool, bool, bool) { return !c; }},
      {"JZ", [](bool, bool z, bool, bool, bool) { return z; }},
      {"JNZ", [](bool, bool z, bool, bool, bool) { return !z; }},
      {"JBE", [](bool c, bool z, bool, bool, bool) { return c || z; }},
      {"JA", [](bool c, bool z, bool, bool, bool) { return !c && !z; }},
      {"JS", [](bool, bool, bool s, bool, bool) { return s; }},
      {"JNS", [](bool, bool, bool s, bool, bool) { return !s; }},
      {"JP", [](bool, bool, bool, bool, bool p) { return p; }},
      {"JNP", [](bool, bool, bool, bool, bool p) { return !p; }},
      {"JL", [](bool, bool, bool s, bool o, bool) { return s != o; }},
      {"JGE", [](bool, bool, bool s, bool o, bool) { return s == o; }},
      {"JLE", [](bool, bool z, bool s, bool o, bool) { return z || s != o; }},
      {"JG", [](bool, bool z, bool s, bool o, bool) { return !z && s == o; }},
  };
  for (unsigned j = 0; j < 16; ++j) {
    for (unsigned bits = 0; bits < 32; ++bits) {
      const bool cf = bits & 1, zf = bits & 2, sf = bits & 4, of = bits & 8, pf = bits & 16;
      ResetMachine();
      CpuRegisters[kRFLAGS] = static_cast<uint16_t>(
          (cf ? kFCF : 0) | (zf ? kFZF : 0) | (sf ? kFSF : 0) | (of ? kFOF : 0) | (pf ? kFPF : 0));
      ASSERT_EQ(Exec({static_cast<uint8_t>(0x70 + j), 0xF0}), scNone);  // displacement -16
      const uint16_t expect = jumps[j].taken(cf, zf, sf, of, pf) ? kStart + 2 - 16 : kStart + 2;
      EXPECT_EQ(CpuRegisters[kRIP], expect) << jumps[j].name << " flags " << bits;
    }
  }
}

TEST_F(CpuTest, LoopFamily) {
  const struct {
    const char* what;
    uint8_t op;
    uint16_t cx, flags;
    bool taken;
    uint16_t expectCx;
  } cases[] = {
      {"LOOP with CX=1 falls through", 0xE2, 1, 0, false, 0},
      {"LOOP with CX=0 jumps and wraps", 0xE2, 0, 0, true, 0xFFFF},
      {"LOOP with CX=5", 0xE2, 5, 0, true, 4},
      {"LOOPE with ZF set", 0xE1, 5, kFZF, true, 4},
      {"LOOPE with ZF clear", 0xE1, 5, 0, false, 4},
      {"LOOPNE with ZF clear", 0xE0, 5, 0, true, 4},
      {"LOOPNE with ZF set", 0xE0, 5, kFZF, false, 4},
      {"LOOPNE at CX=1", 0xE0, 1, 0, false, 0},
      {"JCXZ with CX=0", 0xE3, 0, 0, true, 0},
      {"JCXZ with CX=3 keeps CX", 0xE3, 3, 0, false, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ResetMachine();
    CpuRegisters[kRCX] = c.cx;
    CpuRegisters[kRFLAGS] = c.flags;
    EXPECT_EQ(Exec({c.op, 0x10}), scNone);
    EXPECT_EQ(CpuRegisters[kRIP], c.taken ? kStart + 2 + 0x10 : kStart + 2);
    EXPECT_EQ(CpuRegisters[kRCX], c.expectCx);
  }
}

TEST_F(CpuTest, NearAndFarTransfers) {
  EXPECT_EQ(Exec({0xE8, 0x00, 0xFF}), scNone);  // CALL -0x100
  EXPECT_EQ(Pushed(0), kStart + 3);
  EXPECT_EQ(CpuRegisters[kRIP], static_cast<uint16_t>(kStart + 3 - 0x100));

  ResetMachine();
  EXPECT_EQ(Exec({0xE9, 0xFD, 0xFE}), scNone);  // JMP rel16 wraps within the segment
  EXPECT_EQ(CpuRegisters[kRIP], static_cast<uint16_t>(kStart + 3 + 0xFEFD));

  ResetMachine();
  EXPECT_EQ(Exec({0xEB, 0x80}), scNone);
  EXPECT_EQ(CpuRegisters[kRIP], static_cast<uint16_t>(kStart + 2 - 0x80));

  ResetMachine();
  EXPECT_EQ(Exec({0xEA, 0x34, 0x12, 0x78, 0x56}), scNone);
  EXPECT_EQ(CpuRegisters[kRIP], 0x1234);
  EXPECT_EQ(CpuRegisters[kRCS], 0x5678);

  ResetMachine();
  EXPECT_EQ(Exec({0x9A, 0x34, 0x12, 0x78, 0x56}), scNone);  // CALL 5678:1234
  EXPECT_EQ(Pushed(0), kStart + 5);                         // IP on top, CS below it
  EXPECT_EQ(Pushed(1), kCode);
  EXPECT_EQ(CpuRegisters[kRIP], 0x1234);
  EXPECT_EQ(CpuRegisters[kRCS], 0x5678);
  PokeWord(0x5678, 0x1234, 0x00CB);  // RETF there
  EXPECT_EQ(ExecuteInstruction(nullptr), scNone);
  EXPECT_EQ(CpuRegisters[kRIP], kStart + 5);
  EXPECT_EQ(CpuRegisters[kRCS], kCode);
  EXPECT_EQ(CpuRegisters[kRSP], kSp);

  // RET 4 pops IP and then drops four more bytes.
  ResetMachine();
  PokeWord(kStack, kSp, 0x0777);
  EXPECT_EQ(Exec({0xC2, 0x04, 0x00}), scNone);
  EXPECT_EQ(CpuRegisters[kRIP], 0x0777);
  EXPECT_EQ(CpuRegisters[kRSP], kSp + 6);

  ResetMachine();
  PokeWord(kStack, kSp, 0x0777);
  PokeWord(kStack, kSp + 2, 0x9999);
  EXPECT_EQ(Exec({0xCA, 0x02, 0x00}), scNone);  // RETF 2
  EXPECT_EQ(CpuRegisters[kRIP], 0x0777);
  EXPECT_EQ(CpuRegisters[kRCS], 0x9999);
  EXPECT_EQ(CpuRegisters[kRSP], kSp + 6);
}

// A stack that ends right above the instruction: its pushes overwrite the
// instruction's own immediate bytes in memory. The processor has fetched the
// instruction before it pushes, so the transfer goes where the bytes said
// (the run loop hands the core a pointer straight into emulated memory).
TEST_F(CpuTest, PushesDoNotChangeTheImmediatesOfTheirOwnInstruction) {
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    uint16_t sp;  // with SS = CS: the pushes land on the instruction
    uint16_t ip, cs, spAfter;
  } cases[] = {
      {"CALL rel16", {0xE8, 0x10, 0x00}, kStart + 4, kStart + 3 + 0x10, kCode, kStart + 2},
      {"CALL far", {0x9A, 0x34, 0x12, 0x78, 0x56}, kStart + 6, 0x1234, 0x5678, kStart + 2},
      {"ENTER 6,0", {0xC8, 0x06, 0x00, 0x00}, kStart + 4, kStart + 4, kCode, kStart + 2 - 6},
  };
  for (const auto& c : cases) {
    ResetMachine();
    CpuRegisters[kRSS] = kCode;
    CpuRegisters[kRSP] = c.sp;
    CpuRegisters[kRBP] = 0x0A0B;  // what ENTER pushes over its own size word
    EXPECT_EQ(Exec(c.bytes), scNone) << c.name;
    EXPECT_EQ(CpuRegisters[kRIP], c.ip) << c.name;
    EXPECT_EQ(CpuRegisters[kRCS], c.cs) << c.name;
    EXPECT_EQ(CpuRegisters[kRSP], c.spAfter) << c.name;
  }
}

TEST_F(CpuTest, SoftwareInterruptAndReturn) {
  PokeWord(0, 0x21 * 4, 0x0400);
  PokeWord(0, 0x21 * 4 + 2, 0x0C00);
  CpuRegisters[kRFLAGS] = kFIF | kFTF | kFCF | 0xF000;
  EXPECT_EQ(Exec({0xCD, 0x21}), scNone);
  EXPECT_EQ(CpuRegisters[kRCS], 0x0C00);
  EXPECT_EQ(CpuRegisters[kRIP], 0x0400);
  EXPECT_EQ(CpuRegisters[kRFLAGS], kFCF | 0xF000);
  EXPECT_EQ(Pushed(0), kStart + 2);
  EXPECT_EQ(Pushed(1), kCode);
  EXPECT_EQ(Pushed(2), kFIF | kFTF | kFCF | 0xF000);
  EXPECT_EQ(CpuRegisters[kRSP], kSp - 6);
  EXPECT_EQ(InterruptShadow, 0);

  Poke(0x0C00, 0x0400, 0xCF);  // IRET
  EXPECT_EQ(ExecuteInstruction(nullptr), scNone);
  EXPECT_EQ(CpuRegisters[kRCS], kCode);
  EXPECT_EQ(CpuRegisters[kRIP], kStart + 2);
  EXPECT_EQ(CpuRegisters[kRFLAGS], kFIF | kFTF | kFCF | 0xF000);
  EXPECT_EQ(CpuRegisters[kRSP], kSp);
  EXPECT_EQ(InterruptShadow, 1);

  // INT3 and INTO use vectors 3 and 4.
  ResetMachine();
  PokeWord(0, 12, 0x0033);
  EXPECT_EQ(Exec({0xCC}), scNone);
  EXPECT_EQ(CpuRegisters[kRIP], 0x0033);
  EXPECT_EQ(Pushed(0), kStart + 1);

  ResetMachine();
  PokeWord(0, 16, 0x0044);
  EXPECT_EQ(Exec({0xCE}), scNone);  // OF clear: only IP moves
  EXPECT_EQ(CpuRegisters[kRIP], kStart + 1);
  EXPECT_EQ(CpuRegisters[kRSP], kSp);
  CpuRegisters[kRFLAGS] = kFOF;
  EXPECT_EQ(Exec({0xCE}), scNone);
  EXPECT_EQ(CpuRegisters[kRIP], 0x0044);
  EXPECT_EQ(Pushed(0), kStart + 2);

  // The entry the interrupt controller shares.
  ResetMachine();
  PokeWord(0, 0x26 * 4, 0x1111);
  PokeWord(0, 0x26 * 4 + 2, 0x2222);
  CpuRegisters[kRFLAGS] = 0xFFFF;
  EnterInterrupt(0x26);
  EXPECT_EQ(CpuRegisters[kRIP], 0x1111);
  EXPECT_EQ(CpuRegisters[kRCS], 0x2222);
  EXPECT_EQ(CpuRegisters[kRFLAGS], 0xFCFF);
  EXPECT_EQ(Pushed(0), kStart);
  EXPECT_EQ(Pushed(1), kCode);
  EXPECT_EQ(Pushed(2), 0xFFFF);
}

TEST_F(CpuTest, Group5) {
  // CALL near indirect through memory pushes the next IP.
  CpuRegisters[kRBX] = 0x0010;
  PokeWord(kData, 0x0010, 0x0ABC);
  EXPECT_EQ(Exec({0xFF, 0x17}), scNone);
  EXPECT_EQ(CpuRegisters[kRIP], 0x0ABC);
  EXPECT_EQ(Pushed(0), kStart + 2);

  // CALL far indirect: CS then IP pushed, both loaded from the pointer.
  ResetMachine();
  PokeWord(kData, 0x0020, 0x1234);
  PokeWord(kData, 0x0022, 0x5678);
  EXPECT_EQ(Exec({0xFF, 0x1E, 0x20, 0x00}), scNone);
  EXPECT_EQ(CpuRegisters[kRIP], 0x1234);
  EXPECT_EQ(CpuRegisters[kRCS], 0x5678);
  EXPECT_EQ(Pushed(0), kStart + 4);
  EXPECT_EQ(Pushed(1), kCode);

  // FF D8 (far call with a register operand): status 2, nothing pushed.
  ResetMachine();
  EXPECT_EQ(Exec({0xFF, 0xD8}), scIllegalOperand);
  EXPECT_EQ(CpuRegisters[kRIP], kStart + 2);
  EXPECT_EQ(CpuRegisters[kRSP], kSp);
  EXPECT_EQ(flatmem::Count.wordWrites, 0u);

  ResetMachine();
  CpuRegisters[kRSI] = 0x0BBB;
  EXPECT_EQ(Exec({0xFF, 0xE6}), scNone);  // JMP SI
  EXPECT_EQ(CpuRegisters[kRIP], 0x0BBB);

  ResetMachine();
  PokeWord(kData, 0x0020, 0x1234);
  PokeWord(kData, 0x0022, 0x5678);
  EXPECT_EQ(Exec({0xFF, 0x2E, 0x20, 0x00}), scNone);  // JMP far [0x20]
  EXPECT_EQ(CpuRegisters[kRIP], 0x1234);
  EXPECT_EQ(CpuRegisters[kRCS], 0x5678);

  ResetMachine();
  EXPECT_EQ(Exec({0xFF, 0xE8}), scIllegalOperand);  // JMP far, register
  EXPECT_EQ(CpuRegisters[kRIP], kStart + 2);

  // FF F4 pushes SP from before the push (0x54 pushes it after).
  ResetMachine();
  EXPECT_EQ(Exec({0xFF, 0xF4}), scNone);
  EXPECT_EQ(Pushed(0), kSp);
  EXPECT_EQ(CpuRegisters[kRSP], kSp - 2);

  // Member 7 stops after reading its operand.
  ResetMachine();
  EXPECT_EQ(Exec({0xFF, 0x3F}), scIllegalOperand);
  EXPECT_EQ(flatmem::Count.wordReads, 1u);
  EXPECT_EQ(CpuRegisters[kRSP], kSp);

  // INC and DEC keep CF.
  ResetMachine();
  CpuRegisters[kRFLAGS] = kFCF;
  PokeWord(kData, 0x0000, 0xFFFF);
  EXPECT_EQ(Exec({0xFF, 0x07}), scNone);  // INC word [BX]
  EXPECT_EQ(PeekWord(kData, 0x0000), 0x0000);
  EXPECT_EQ(CpuRegisters[kRFLAGS] & (kFCF | kFZF), kFCF | kFZF);
  EXPECT_EQ(Exec({0xFF, 0x0F}), scNone);  // DEC word [BX]
  EXPECT_EQ(PeekWord(kData, 0x0000), 0xFFFF);
}

TEST_F(CpuTest, EnterAndLeave) {
  CpuRegisters[kRBP] = 0x0900;
  EXPECT_EQ(Exec({0xC8, 0x08, 0x00, 0x00}), scNone);  // ENTER 8,0
  EXPECT_EQ(Pushed(4), 0x0900);                       // old BP just below the old SP
  EXPECT_EQ(CpuRegisters[kRBP], kSp - 2);
  EXPECT_EQ(CpuRegisters[kRSP], kSp - 2 - 8);
  EXPECT_EQ(CpuRegisters[kRIP], kStart + 4);
  EXPECT_EQ(Exec({0xC9}), scNone);  // LEAVE
  EXPECT_EQ(CpuRegisters[kRBP], 0x0900);
  EXPECT_EQ(CpuRegisters[kRSP], kSp);

  // ENTER 0,2: old BP, one word copied from the outer frame's list, then the
  // new frame pointer.
  ResetMachine();
  CpuRegisters[kRBP] = 0x0900;
  PokeWord(kStack, 0x08FE, 0xF00D);  // the outer frame's display entry at BP - 2
  EXPECT_EQ(Exec({0xC8, 0x00, 0x00, 0x02}), scNone);
  const uint16_t frame = kSp - 2;
  EXPECT_EQ(PeekWord(kStack, frame), 0x0900);
  EXPECT_EQ(PeekWord(kStack, frame - 2), 0xF00D);
  EXPECT_EQ(PeekWord(kStack, frame - 4), frame);
  EXPECT_EQ(CpuRegisters[kRBP], frame);
  EXPECT_EQ(CpuRegisters[kRSP], frame - 4);

  // The level is taken modulo 32.
  ResetMachine();
  EXPECT_EQ(Exec({0xC8, 0x00, 0x00, 0x20}), scNone);
  EXPECT_EQ(CpuRegisters[kRSP], kSp - 2);
}

TEST_F(CpuTest, BoundChecksSignedRange) {
  PokeWord(kData, 0x0040, static_cast<uint16_t>(-10));
  PokeWord(kData, 0x0042, 10);
  const struct {
    int16_t index;
    uint16_t status;
  } cases[] = {{-5, scNone},   {-10, scNone}, {10, scNone},
               {-11, scBound}, {11, scBound}, {-32768, scBound}};
  for (const auto& c : cases) {
    CpuRegisters[kRIP] = kStart;
    CpuRegisters[kRAX] = static_cast<uint16_t>(c.index);
    EXPECT_EQ(Exec({0x62, 0x06, 0x40, 0x00}), c.status) << c.index;  // BOUND AX,[0x40]
    EXPECT_EQ(CpuRegisters[kRIP], kStart + 4);
    EXPECT_EQ(CpuRegisters[kRAX], static_cast<uint16_t>(c.index));
    EXPECT_EQ(CpuRegisters[kRSP], kSp);
  }
  CpuRegisters[kRIP] = kStart;
  EXPECT_EQ(Exec({0x62, 0xC1}), scIllegalOperand);
  EXPECT_EQ(CpuRegisters[kRIP], kStart + 2);
}

TEST_F(CpuTest, CoprocessorStops) {
  EXPECT_EQ(Exec({0x9B}), scCoProcessor);
  EXPECT_EQ(CpuRegisters[kRIP], kStart + 1);
  for (uint8_t esc = 0xD8; esc != 0xE0; ++esc) {
    ResetMachine();
    EXPECT_EQ(Exec({esc, 0x06, 0x34, 0x12}), scCoProcessor);
    EXPECT_EQ(CpuRegisters[kRIP], kStart + 1);  // resting on the ModRM byte
    EXPECT_EQ(flatmem::Count.byteReads + flatmem::Count.wordReads, 0u);
  }
}

}  // namespace
