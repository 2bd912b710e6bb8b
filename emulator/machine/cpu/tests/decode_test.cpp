// Operand decoding, prefixes, halt, undefined opcodes and the flag merge.
#include "cpu/handlers.h"
#include "cpu/opcodes.h"
#include "cpu_fixture.h"

using namespace cputest;

namespace {

struct ModRmCase {
  const char* what;
  uint8_t prefix;  // 0: none
  unsigned kind;
  std::vector<uint8_t> bytes;  // opcode, ModRM, displacement
  uint16_t regIndex, rmIndex, offset, segment;
  uint8_t isRegister;
  uint16_t length;
};

TEST_F(CpuTest, DecodeModRmForms) {
  // BX=0x1111 SI=0x2222 DI=0x3333 BP=0x4444; DS/SS/ES/CS from the fixture.
  const ModRmCase cases[] = {
      {"[BX+SI]", 0, kMkWord, {0x8B, 0x00}, 0, 0, 0x3333, kData, 0, 2},
      {"[BX+DI]", 0, kMkWord, {0x8B, 0x01}, 0, 0, 0x4444, kData, 0, 2},
      {"[BP+SI] in SS", 0, kMkWord, {0x8B, 0x02}, 0, 0, 0x6666, kStack, 0, 2},
      {"[BP+DI] in SS", 0, kMkWord, {0x8B, 0x03}, 0, 0, 0x7777, kStack, 0, 2},
      {"[SI]", 0, kMkWord, {0x8B, 0x04}, 0, 0, 0x2222, kData, 0, 2},
      {"[DI]", 0, kMkWord, {0x8B, 0x05}, 0, 0, 0x3333, kData, 0, 2},
      {"direct address in DS", 0, kMkWord, {0x8B, 0x06, 0x34, 0x12}, 0, 0, 0x1234, kData, 0, 4},
      {"[BX]", 0, kMkWord, {0x8B, 0x07}, 0, 0, 0x1111, kData, 0, 2},
      {"[BP+d8] in SS", 0, kMkWord, {0x8B, 0x46, 0x10}, 0, 0, 0x4454, kStack, 0, 3},
      {"negative d8", 0, kMkWord, {0x8B, 0x47, 0xFF}, 0, 0, 0x1110, kData, 0, 3},
      {"[BP+d16]", 0, kMkWord, {0x8B, 0x86, 0x00, 0x01}, 0, 0, 0x4544, kStack, 0, 4},
      {"d16 wraps past 0xFFFF", 0, kMkWord, {0x8B, 0x87, 0x00, 0xF0}, 0, 0, 0x0111, kData, 0, 4},
      {"reg field, word", 0, kMkWord, {0x8B, 0x38}, 7, 0, 0x3333, kData, 0, 2},
      {"register operand, word", 0, kMkWord, {0x8B, 0xC3}, 0, 3, 0, 0, 1, 2},
      {"byte: AH/BH are bytes 1 and 7", 0, kMkByte, {0x8A, 0xE7}, 1, 7, 0, 0, 1, 2},
      {"byte: CL/DH", 0, kMkByte, {0x8A, 0xCE}, 2, 5, 0, 0, 1, 2},
      {"segment kind: DS", 0, kMkSegment, {0x8E, 0xD8}, 11, 0, 0, 0, 1, 2},
      {"segment kind: field 5 folds onto CS", 0, kMkSegment, {0x8E, 0xE8}, 9, 0, 0, 0, 1, 2},
      {"segment kind: field 7 folds onto DS",
       0,
       kMkSegment,
       {0x8C, 0x3F},
       11,
       0,
       0x1111,
       kData,
       0,
       2},
      {"CS override on [BP+SI]", 0x2E, kMkWord, {0x8B, 0x02}, 0, 0, 0x6666, kCode, 0, 2},
      {"ES override on direct address",
       0x26,
       kMkWord,
       {0x8B, 0x06, 0x00, 0x80},
       0,
       0,
       0x8000,
       kExtra,
       0,
       4},
      {"DS override on [BP]", 0x3E, kMkWord, {0x8B, 0x46, 0x00}, 0, 0, 0x4444, kData, 0, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ResetMachine();
    CpuRegisters[kRBX] = 0x1111;
    CpuRegisters[kRSI] = 0x2222;
    CpuRegisters[kRDI] = 0x3333;
    CpuRegisters[kRBP] = 0x4444;
    PrefixState.Segment = c.prefix;
    std::vector<uint8_t> b = c.bytes;
    b.resize(10, 0);
    ModRmOperand o{};
    DecodeModRm(b.data(), c.kind, o);
    PrefixState = CpuPrefixState{};
    EXPECT_EQ(o.RegIndex, c.regIndex);
    EXPECT_EQ(o.IsRegister, c.isRegister);
    EXPECT_EQ(o.Length, c.length);
    if (c.isRegister) {
      EXPECT_EQ(o.RmIndex, c.rmIndex);
    } else {
      EXPECT_EQ(o.Offset, c.offset);
      EXPECT_EQ(o.Segment, c.segment);
    }
  }
}

TEST_F(CpuTest, ByteRegistersAreHalvesOfTheFirstFourWords) {
  const struct {
    uint8_t opcode;
    unsigned word;
    uint16_t expect;
  } cases[] = {{0xB0, kRAX, 0x00A5}, {0xB4, kRAX, 0xA500}, {0xB1, kRCX, 0x00A5},
               {0xB5, kRCX, 0xA500}, {0xB2, kRDX, 0x00A5}, {0xB6, kRDX, 0xA500},
               {0xB3, kRBX, 0x00A5}, {0xB7, kRBX, 0xA500}};
  for (const auto& c : cases) {
    ResetMachine();
    ASSERT_EQ(Exec({c.opcode, 0xA5}), scNone);
    EXPECT_EQ(CpuRegisters[c.word], c.expect) << std::hex << int{c.opcode};
  }
  EXPECT_EQ(ByteRegisterIndex(4), 1u);  // AH
  EXPECT_EQ(ByteRegisterIndex(7), 7u);  // BH
}

TEST_F(CpuTest, PrefixesExecuteWithTheirInstructionAndClearAfterwards) {
  // ES prefix before an undefined opcode: status 2, IP past both, slot clear.
  EXPECT_EQ(Exec({0x26, 0x0F}), scIllegalOperand);
  EXPECT_EQ(CpuRegisters[kRIP], kStart + 2);
  EXPECT_EQ(PrefixState.Segment, 0);

  // A prefix before NOP: two bytes, nothing else changes.
  ResetMachine();
  const CpuRegisterFile before = CpuRegisters;
  EXPECT_EQ(Exec({0x2E, 0x90}), scNone);
  CpuRegisterFile expect = before;
  expect[kRIP] = kStart + 2;
  EXPECT_EQ(CpuRegisters, expect);

  // Two segment prefixes: the second is in force.
  ResetMachine();
  flatmem::Poke(kExtra, 0x0010, 0xEE);
  flatmem::Poke(kCode, 0x0010, 0xCC);
  EXPECT_EQ(Exec({0x2E, 0x26, 0xA0, 0x10, 0x00}), scNone);  // CS: ES: MOV AL,[0x10]
  EXPECT_EQ(CpuRegisters[kRAX] & 0xFF, 0xEE);

  // All three slots clear after a status from inside a prefixed instruction.
  ResetMachine();
  EXPECT_EQ(Exec({0xF0, 0xF3, 0x36, 0xF6, 0xF0}), scZeroDivide);  // DIV AL by 0
  EXPECT_EQ(PrefixState.Segment, 0);
  EXPECT_EQ(PrefixState.Repeat, 0);
  EXPECT_EQ(PrefixState.Lock, 0);
  EXPECT_EQ(CpuRegisters[kRIP], kStart + 5);
}

TEST_F(CpuTest, LongPrefixRunsStopWithoutRecursion) {
  // Fifteen prefixes in front of an instruction still execute it.
  std::vector<uint8_t> code(15, 0x3E);
  code.push_back(0x40);  // INC AX
  EXPECT_EQ(Exec(code), scNone);
  EXPECT_EQ(CpuRegisters[kRAX], 1);
  EXPECT_EQ(CpuRegisters[kRIP], kStart + 16);

  // A whole segment of prefixes: each call consumes fifteen and stops with
  // status 2, and IP keeps moving through the segment (and wraps).
  ResetMachine();
  CpuRegisters[kRIP] = 0;
  std::vector<uint8_t> seg(0x10000, 0x26);
  flatmem::Load(kCode, 0, seg.data(), seg.size());
  uint32_t expectIp = 0;
  for (int i = 0; i < 5000; ++i) {
    ASSERT_EQ(ExecuteInstruction(nullptr), scIllegalOperand);
    expectIp = (expectIp + 15) & 0xFFFF;
    ASSERT_EQ(CpuRegisters[kRIP], expectIp);
    ASSERT_EQ(PrefixState.Segment, 0);
  }
}

TEST_F(CpuTest, HaltedProcessorExecutesNothing) {
  EXPECT_EQ(Exec({0xF4}), scNone);
  EXPECT_EQ(HaltFlag, 1);
  EXPECT_EQ(CpuRegisters[kRIP], kStart + 1);
  Place({0x40});  // INC AX at the IP after HLT
  const CpuRegisterFile before = CpuRegisters;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ExecuteInstruction(nullptr), scNone);
  EXPECT_EQ(CpuRegisters, before);
  HaltFlag = 0;
  EXPECT_EQ(ExecuteInstruction(nullptr), scNone);
  EXPECT_EQ(CpuRegisters[kRAX], 1);
}

TEST_F(CpuTest, UndefinedOpcodesAdvanceOneByteAndStop) {
  for (uint8_t op : {0x0F, 0x63, 0x64, 0x65, 0x66, 0x67, 0x82, 0xD6, 0xF1}) {
    ResetMachine();
    CpuRegisters[kRFLAGS] = 0x0ED5;
    const CpuRegisterFile before = CpuRegisters;
    EXPECT_EQ(Exec({op, 0xC0, 0x12, 0x34}), scIllegalOperand) << std::hex << int{op};
    CpuRegisterFile expect = before;
    expect[kRIP] = kStart + 1;
    EXPECT_EQ(CpuRegisters, expect) << std::hex << int{op};
    EXPECT_EQ(flatmem::Count.byteWrites + flatmem::Count.wordWrites, 0u);
  }
}

// The dispatch table has its holes, escapes and prefixes where the opcode map
// the debugger and the disassembler read has them.
TEST(OpcodeMap, DispatchTableAgrees) {
  for (unsigned op = 0; op < 256; ++op) {
    const OpcodeRun run = kOpcodeMap[op].Run;
    const OpcodeHandler h = OpcodeTable[op];
    EXPECT_EQ(h == cpu86::OpUndefined, run == OpcodeRun::kUndefined) << std::hex << op;
    EXPECT_EQ(h == cpu86::OpEscape, run == OpcodeRun::kEscape) << std::hex << op;
    EXPECT_EQ(h == cpu86::OpPrefix, run == OpcodeRun::kPrefix) << std::hex << op;
  }
}

TEST_F(CpuTest, ExecuteUsesTheBytesItIsGiven) {
  Place({0x40});                     // memory says INC AX
  const uint8_t given[10] = {0x48};  // the caller hands DEC AX
  EXPECT_EQ(ExecuteInstruction(given), scNone);
  EXPECT_EQ(CpuRegisters[kRAX], 0xFFFF);
  EXPECT_EQ(flatmem::Count.codeFetches, 0u);
}

TEST_F(CpuTest, AFailedFetchStopsBeforeExecuting) {
  Place({0x40});
  flatmem::SetFetchStatus(scIllegalIO);
  EXPECT_EQ(ExecuteInstruction(nullptr), scIllegalIO);
  EXPECT_EQ(CpuRegisters[kRIP], kStart);
  EXPECT_EQ(CpuRegisters[kRAX], 0);

  // The fetch after a prefix fails: the prefix is consumed, nothing more.
  const uint8_t given[10] = {0x26, 0x40};
  EXPECT_EQ(ExecuteInstruction(given), scIllegalIO);
  EXPECT_EQ(CpuRegisters[kRIP], kStart + 1);
  EXPECT_EQ(CpuRegisters[kRAX], 0);
  EXPECT_EQ(PrefixState.Segment, 0);

  // The status is cleared at the start of the next call.
  flatmem::SetFetchStatus(scNone);
  CpuRegisters[kRIP] = kStart;
  EXPECT_EQ(ExecuteInstruction(nullptr), scNone);
  EXPECT_EQ(CpuStatus, scNone);
  EXPECT_EQ(CpuRegisters[kRAX], 1);
}

TEST_F(CpuTest, ArithmeticKeepsControlFlags) {
  CpuRegisters[kRFLAGS] = kFTF | kFIF | kFDF | 0xF000 | 0x002A;  // also the reserved bits
  EXPECT_EQ(Exec({0x04, 0x00}), scNone);                         // ADD AL,0 -> ZF PF
  EXPECT_EQ(CpuRegisters[kRFLAGS], kFTF | kFIF | kFDF | 0xF000 | 0x002A | kFZF | kFPF);
  MergeFlags(0xFFFF, kFlagsRotate);
  EXPECT_EQ(CpuRegisters[kRFLAGS],
            kFTF | kFIF | kFDF | 0xF000 | 0x002A | kFZF | kFPF | kFOF | kFCF);
}

}  // namespace
