// Moves, exchanges, stack and flag instructions.
#include "cpu_fixture.h"

using namespace cputest;
using flatmem::Peek;
using flatmem::PeekWord;
using flatmem::Poke;
using flatmem::PokeWord;

namespace {

TEST_F(CpuTest, MovForms) {
  CpuRegisters[kRBX] = 0x0010;
  CpuRegisters[kRAX] = 0xBEEF;
  EXPECT_EQ(Exec({0x89, 0x07}), scNone);  // MOV [BX],AX
  EXPECT_EQ(PeekWord(kData, 0x0010), 0xBEEF);
  EXPECT_EQ(CpuRegisters[kRIP], kStart + 2);

  ResetMachine();
  PokeWord(kData, 0x1234, 0x5678);
  EXPECT_EQ(Exec({0x8B, 0x0E, 0x34, 0x12}), scNone);  // MOV CX,[0x1234]
  EXPECT_EQ(CpuRegisters[kRCX], 0x5678);
  EXPECT_EQ(CpuRegisters[kRIP], kStart + 4);

  ResetMachine();
  CpuRegisters[kRDX] = 0x00AB;
  EXPECT_EQ(Exec({0x88, 0xD4}), scNone);  // MOV AH,DL
  EXPECT_EQ(CpuRegisters[kRAX], 0xAB00);

  // C6 with reg field 3 stores its immediate like reg field 0.
  ResetMachine();
  CpuRegisters[kRSI] = 0x0020;
  EXPECT_EQ(Exec({0xC6, 0x5C, 0x02, 0x77}), scNone);  // MOV byte [SI+2],0x77 (reg 3)
  EXPECT_EQ(Peek(kData, 0x0022), 0x77);
  EXPECT_EQ(CpuRegisters[kRIP], kStart + 4);

  ResetMachine();
  EXPECT_EQ(Exec({0xC7, 0x06, 0x00, 0x01, 0x34, 0x12}), scNone);  // MOV word [0x100],0x1234
  EXPECT_EQ(PeekWord(kData, 0x0100), 0x1234);
  EXPECT_EQ(CpuRegisters[kRIP], kStart + 6);

  // Direct-address forms honour a segment override.
  ResetMachine();
  CpuRegisters[kRAX] = 0x4321;
  EXPECT_EQ(Exec({0x26, 0xA3, 0x08, 0x00}), scNone);  // MOV ES:[8],AX
  EXPECT_EQ(PeekWord(kExtra, 0x0008), 0x4321);
  EXPECT_EQ(CpuRegisters[kRIP], kStart + 4);
}

TEST_F(CpuTest, SegmentRegisterMoves) {
  CpuRegisters[kRAX] = 0x5555;
  EXPECT_EQ(Exec({0x8E, 0xD0}), scNone);  // MOV SS,AX
  EXPECT_EQ(CpuRegisters[kRSS], 0x5555);
  EXPECT_EQ(InterruptShadow, 0);

  // MOV CS takes effect at once: the next instruction comes from the new CS.
  ResetMachine();
  CpuRegisters[kRBX] = 0x6000;
  EXPECT_EQ(Exec({0x8E, 0xCB}), scNone);  // MOV CS,BX
  EXPECT_EQ(CpuRegisters[kRCS], 0x6000);
  Poke(0x6000, kStart + 2, 0x40);  // INC AX at the new CS:IP
  EXPECT_EQ(ExecuteInstruction(nullptr), scNone);
  EXPECT_EQ(CpuRegisters[kRAX], 1);

  // Segment fields 4-7 fold onto ES, CS, SS, DS.
  ResetMachine();
  EXPECT_EQ(Exec({0x8C, 0xF8}), scNone);  // MOV AX, sreg 7 -> DS
  EXPECT_EQ(CpuRegisters[kRAX], kData);
  ResetMachine();
  CpuRegisters[kRCX] = 0x1234;
  EXPECT_EQ(Exec({0x8E, 0xE1}), scNone);  // MOV sreg 4,CX -> ES
  EXPECT_EQ(CpuRegisters[kRES], 0x1234);
}

TEST_F(CpuTest, ExchangeReadsOnceAndWritesOnce) {
  CpuRegisters[kRBX] = 0x0040;
  CpuRegisters[kRCX] = 0x1111;
  PokeWord(kData, 0x0040, 0x2222);
  flatmem::SetLogging(true);
  EXPECT_EQ(Exec({0x87, 0x0F}), scNone);  // XCHG [BX],CX
  EXPECT_EQ(CpuRegisters[kRCX], 0x2222);
  EXPECT_EQ(PeekWord(kData, 0x0040), 0x1111);
  ASSERT_EQ(flatmem::LogSize(), 2u);
  EXPECT_EQ(flatmem::LogAt(0).kind, 'R');
  EXPECT_EQ(flatmem::LogAt(1).kind, 'W');

  ResetMachine();
  CpuRegisters[kRAX] = 1;
  CpuRegisters[kRDI] = 2;
  EXPECT_EQ(Exec({0x97}), scNone);  // XCHG AX,DI
  EXPECT_EQ(CpuRegisters[kRAX], 2);
  EXPECT_EQ(CpuRegisters[kRDI], 1);

  ResetMachine();
  CpuRegisters[kRAX] = 0x1234;
  EXPECT_EQ(Exec({0x86, 0xC4}), scNone);  // XCHG AL,AH
  EXPECT_EQ(CpuRegisters[kRAX], 0x3412);
}

TEST_F(CpuTest, AddressLoads) {
  CpuRegisters[kRBP] = 0x1000;
  CpuRegisters[kRDI] = 0x0234;
  EXPECT_EQ(Exec({0x8D, 0x43, 0xFE}), scNone);  // LEA AX,[BP+DI-2]
  EXPECT_EQ(CpuRegisters[kRAX], 0x1232);
  EXPECT_EQ(flatmem::Count.wordReads + flatmem::Count.byteReads, 0u);

  ResetMachine();
  PokeWord(kData, 0x0010, 0xAAAA);
  PokeWord(kData, 0x0012, 0xBBBB);
  EXPECT_EQ(Exec({0xC4, 0x1E, 0x10, 0x00}), scNone);  // LES BX,[0x10]
  EXPECT_EQ(CpuRegisters[kRBX], 0xAAAA);
  EXPECT_EQ(CpuRegisters[kRES], 0xBBBB);
  ResetMachine();
  PokeWord(kData, 0x0010, 0xAAAA);
  PokeWord(kData, 0x0012, 0xBBBB);
  CpuRegisters[kRSI] = 0x0010;
  EXPECT_EQ(Exec({0xC5, 0x34}), scNone);  // LDS SI,[SI]
  EXPECT_EQ(CpuRegisters[kRSI], 0xAAAA);
  EXPECT_EQ(CpuRegisters[kRDS], 0xBBBB);

  // Register operands are illegal; IP is past the instruction, nothing else moves.
  for (uint8_t op : {0x8D, 0xC4, 0xC5}) {
    ResetMachine();
    const CpuRegisterFile before = CpuRegisters;
    EXPECT_EQ(Exec({op, 0xC0}), scIllegalOperand);
    CpuRegisterFile expect = before;
    expect[kRIP] = kStart + 2;
    EXPECT_EQ(CpuRegisters, expect);
  }
}

TEST_F(CpuTest, SmallDataInstructions) {
  const struct {
    const char* what;
    uint8_t op;
    uint16_t ax, dx, flags;
    uint16_t expectAx, expectDx, expectFlags;
  } cases[] = {
      {"CBW positive", 0x98, 0x1234, 0, 0, 0x0034, 0, 0},
      {"CBW negative", 0x98, 0x0080, 0, 0, 0xFF80, 0, 0},
      {"CWD negative", 0x99, 0x8000, 0x1234, 0, 0x8000, 0xFFFF, 0},
      {"CWD positive", 0x99, 0x7FFF, 0x1234, 0, 0x7FFF, 0x0000, 0},
      {"LAHF copies all eight low bits", 0x9F, 0x0000, 0, 0x0FFF, 0xFF00, 0, 0x0FFF},
      {"SAHF keeps OF TF IF DF and bits 1,3,5", 0x9E, 0x0000, 0, 0x0F2A | 0xF000, 0x0000, 0,
       0x0F2A | 0xF000},
      {"SAHF sets SF ZF AF PF CF only", 0x9E, 0xFF00, 0, 0x0000, 0xFF00, 0, 0x00D5},
      {"CMC", 0xF5, 0, 0, 0x0001, 0, 0, 0x0000},
      {"CLC", 0xF8, 0, 0, 0x0FFF, 0, 0, 0x0FFE},
      {"STC", 0xF9, 0, 0, 0x0000, 0, 0, 0x0001},
      {"CLI", 0xFA, 0, 0, 0x0FFF, 0, 0, 0x0DFF},
      {"CLD", 0xFC, 0, 0, 0x0FFF, 0, 0, 0x0BFF},
      {"STD", 0xFD, 0, 0, 0x0000, 0, 0, 0x0400},
      {"NOP", 0x90, 0x1111, 0x2222, 0x0ED5, 0x1111, 0x2222, 0x0ED5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ResetMachine();
    CpuRegisters[kRAX] = c.ax;
    CpuRegisters[kRDX] = c.dx;
    CpuRegisters[kRFLAGS] = c.flags;
    EXPECT_EQ(Exec({c.op}), scNone);
    EXPECT_EQ(CpuRegisters[kRAX], c.expectAx);
    EXPECT_EQ(CpuRegisters[kRDX], c.expectDx);
    EXPECT_EQ(CpuRegisters[kRFLAGS], c.expectFlags);
    EXPECT_EQ(CpuRegisters[kRIP], kStart + 1);
  }
}

TEST_F(CpuTest, XlatWrapsWithinTheSegment) {
  CpuRegisters[kRBX] = 0xFFFF;
  CpuRegisters[kRAX] = 0x0002;
  Poke(kData, 0x0001, 0x5A);
  EXPECT_EQ(Exec({0xD7}), scNone);
  EXPECT_EQ(CpuRegisters[kRAX], 0x005A);
  ResetMachine();
  CpuRegisters[kRBX] = 0x0100;
  CpuRegisters[kRAX] = 0x0003;
  Poke(kExtra, 0x0103, 0xA5);
  EXPECT_EQ(Exec({0x26, 0xD7}), scNone);  // ES: XLAT
  EXPECT_EQ(CpuRegisters[kRAX], 0x00A5);
}

TEST_F(CpuTest, StackPushesAndPops) {
  // PUSH SP stores SP after its decrement.
  CpuRegisters[kRSP] = 0x0100;
  EXPECT_EQ(Exec({0x54}), scNone);
  EXPECT_EQ(PeekWord(kStack, 0x00FE), 0x00FE);
  EXPECT_EQ(CpuRegisters[kRSP], 0x00FE);

  // POP SP: the popped word, then the increment.
  ResetMachine();
  PokeWord(kStack, kSp, 0x1234);
  EXPECT_EQ(Exec({0x5C}), scNone);
  EXPECT_EQ(CpuRegisters[kRSP], 0x1236);

  // Segment registers, immediates, FLAGS.
  ResetMachine();
  EXPECT_EQ(Exec({0x1E}), scNone);  // PUSH DS
  EXPECT_EQ(Pushed(0), kData);
  EXPECT_EQ(Exec({0x07}), scNone);  // POP ES
  EXPECT_EQ(CpuRegisters[kRES], kData);
  EXPECT_EQ(CpuRegisters[kRSP], kSp);
  EXPECT_EQ(Exec({0x6A, 0x80}), scNone);  // PUSH -128
  EXPECT_EQ(Pushed(0), 0xFF80);
  EXPECT_EQ(Exec({0x68, 0x34, 0x12}), scNone);
  EXPECT_EQ(Pushed(0), 0x1234);
  CpuRegisters[kRFLAGS] = 0xFFFF;
  EXPECT_EQ(Exec({0x9C}), scNone);  // PUSHF: all sixteen bits
  EXPECT_EQ(Pushed(0), 0xFFFF);

  // POP SS leaves no shadow.
  ResetMachine();
  PokeWord(kStack, kSp, 0x7000);
  EXPECT_EQ(Exec({0x17}), scNone);
  EXPECT_EQ(CpuRegisters[kRSS], 0x7000);
  EXPECT_EQ(InterruptShadow, 0);

  // SP wraps at 16 bits.
  ResetMachine();
  CpuRegisters[kRSP] = 0x0000;
  CpuRegisters[kRAX] = 0xCAFE;
  EXPECT_EQ(Exec({0x50}), scNone);
  EXPECT_EQ(CpuRegisters[kRSP], 0xFFFE);
  EXPECT_EQ(PeekWord(kStack, 0xFFFE), 0xCAFE);
}

TEST_F(CpuTest, PopfAndStiSetTheShadowEvenWithoutChange) {
  CpuRegisters[kRFLAGS] = kFIF;
  EXPECT_EQ(Exec({0xFB}), scNone);  // STI with IF already set
  EXPECT_EQ(InterruptShadow, 1);
  ResetMachine();
  PokeWord(kStack, kSp, 0xFFFF);
  EXPECT_EQ(Exec({0x9D}), scNone);  // POPF loads all sixteen bits
  EXPECT_EQ(CpuRegisters[kRFLAGS], 0xFFFF);
  EXPECT_EQ(InterruptShadow, 1);
  ResetMachine();
  EXPECT_EQ(Exec({0xFA}), scNone);  // CLI: no shadow
  EXPECT_EQ(InterruptShadow, 0);
}

TEST_F(CpuTest, PushaPopaRoundTrip) {
  const uint16_t values[8] = {0x1111, 0x2222, 0x3333, 0x4444, kSp, 0x6666, 0x7777, 0x8888};
  for (unsigned i = 0; i < 8; ++i) CpuRegisters[i] = values[i];
  EXPECT_EQ(Exec({0x60}), scNone);
  EXPECT_EQ(CpuRegisters[kRSP], kSp - 16);
  for (unsigned i = 0; i < 8; ++i)
    EXPECT_EQ(PeekWord(kStack, static_cast<uint16_t>(kSp - 2 * (i + 1))), values[i]);
  PokeWord(kStack, kSp - 10, 0xDEAD);  // the stored SP: POPA skips it
  for (unsigned i = 0; i < 8; ++i)
    if (i != kRSP) CpuRegisters[i] = 0;
  EXPECT_EQ(Exec({0x61}), scNone);
  for (unsigned i = 0; i < 8; ++i) EXPECT_EQ(CpuRegisters[i], values[i]) << i;
}

TEST_F(CpuTest, PopToMemoryAndTheRegisterForm) {
  PokeWord(kStack, kSp, 0xABCD);
  CpuRegisters[kRBX] = 0x0030;
  EXPECT_EQ(Exec({0x8F, 0x47, 0x02}), scNone);  // POP [BX+2]
  EXPECT_EQ(PeekWord(kData, 0x0032), 0xABCD);
  EXPECT_EQ(CpuRegisters[kRSP], kSp + 2);
  EXPECT_EQ(CpuRegisters[kRIP], kStart + 3);

  // 8F C0 pops and drops the word: AX unchanged, status 2, SP + 2.
  ResetMachine();
  PokeWord(kStack, kSp, 0xABCD);
  CpuRegisters[kRAX] = 0x1111;
  EXPECT_EQ(Exec({0x8F, 0xC0}), scIllegalOperand);
  EXPECT_EQ(CpuRegisters[kRAX], 0x1111);
  EXPECT_EQ(CpuRegisters[kRSP], kSp + 2);
  EXPECT_EQ(CpuRegisters[kRIP], kStart + 2);
}

}  // namespace
