// String instructions with repeat prefixes, and port I/O.
#include <cstring>

#include "cpu_fixture.h"

using namespace cputest;
using flatmem::Peek;
using flatmem::PeekWord;
using flatmem::Poke;
using flatmem::PokeWord;

namespace {

// The length comes from strlen, so the terminating zero is not written and the byte after the text
// keeps its value.
void LoadText(uint16_t seg, uint16_t off, const char* s) {
  flatmem::Load(seg, off, s, std::strlen(s));
}

// With DF set the pointers start at the last byte of each block and move down, yet the text keeps
// its order. Three steps take SI from 0x12 to 0x0F and DI from 0x52 to 0x4F, one below the first
// byte of each block.
TEST_F(CpuTest, RepMovsbDownwards) {
  LoadText(kData, 0x0010, "abc");
  CpuRegisters[kRSI] = 0x0012;
  CpuRegisters[kRDI] = 0x0052;
  CpuRegisters[kRCX] = 3;
  CpuRegisters[kRFLAGS] = kFDF;
  EXPECT_EQ(Exec({0xF3, 0xA4}), scNone);
  EXPECT_EQ(Peek(kExtra, 0x0050), 'a');
  EXPECT_EQ(Peek(kExtra, 0x0051), 'b');
  EXPECT_EQ(Peek(kExtra, 0x0052), 'c');
  EXPECT_EQ(CpuRegisters[kRSI], 0x000F);
  EXPECT_EQ(CpuRegisters[kRDI], 0x004F);
  EXPECT_EQ(CpuRegisters[kRCX], 0);
  EXPECT_EQ(CpuRegisters[kRIP], kStart + 2);
}

// The override and the repeat prefix must both take effect on one instruction. The override
// replaces DS for the source, so the words come from the code segment, while the destination stays
// in ES.
TEST_F(CpuTest, SourceOverrideAndFixedDestination) {
  PokeWord(kCode, 0x0000, 0x1111);
  PokeWord(kCode, 0x0002, 0x2222);
  CpuRegisters[kRCX] = 2;
  EXPECT_EQ(Exec({0x2E, 0xF3, 0xA5}), scNone);  // CS: REP MOVSW
  EXPECT_EQ(PeekWord(kExtra, 0x0000), 0x1111);
  EXPECT_EQ(PeekWord(kExtra, 0x0002), 0x2222);
  EXPECT_EQ(CpuRegisters[kRSI], 4);
  EXPECT_EQ(CpuRegisters[kRDI], 4);

  // A segment override never moves the destination off ES.
  ResetMachine();
  CpuRegisters[kRAX] = 0x00AA;
  EXPECT_EQ(Exec({0x3E, 0xAA}), scNone);  // DS: STOSB
  EXPECT_EQ(Peek(kExtra, 0x0000), 0xAA);
  EXPECT_EQ(Peek(kData, 0x0000), 0x00);
}

// The matching element is counted before the repeat ends: 'x' and 'y' use two of the ten counts,
// leaving CX at 8 and DI one past the match.
TEST_F(CpuTest, RepneScasbStopsOnTheMatch) {
  LoadText(kExtra, 0x0000, "xyz");
  CpuRegisters[kRAX] = 'y';
  CpuRegisters[kRCX] = 10;
  EXPECT_EQ(Exec({0xF2, 0xAE}), scNone);
  EXPECT_EQ(CpuRegisters[kRCX], 8);
  EXPECT_EQ(CpuRegisters[kRDI], 2);
  EXPECT_TRUE(CpuRegisters[kRFLAGS] & kFZF);
}

TEST_F(CpuTest, RepeCmpsb) {
  LoadText(kData, 0x0000, "same");
  LoadText(kExtra, 0x0000, "same");
  CpuRegisters[kRCX] = 4;
  EXPECT_EQ(Exec({0xF3, 0xA6}), scNone);
  // The repeat ends because the count runs out; ZF is still set, which is how a program tells
  // equal strings from a mismatch.
  EXPECT_EQ(CpuRegisters[kRCX], 0);
  EXPECT_TRUE(CpuRegisters[kRFLAGS] & kFZF);
  EXPECT_EQ(CpuRegisters[kRSI], 4);

  // Stops after the first difference, with the flags of source - destination.
  ResetMachine();
  LoadText(kData, 0x0000, "abXd");
  LoadText(kExtra, 0x0000, "abYd");
  CpuRegisters[kRCX] = 4;
  EXPECT_EQ(Exec({0xF3, 0xA6}), scNone);
  // The third pair differs and is still counted, so CX is 4 - 3 = 1 and SI is 3, one past the
  // difference.
  EXPECT_EQ(CpuRegisters[kRCX], 1);
  EXPECT_EQ(CpuRegisters[kRSI], 3);
  EXPECT_FALSE(CpuRegisters[kRFLAGS] & kFZF);
  EXPECT_TRUE(CpuRegisters[kRFLAGS] & kFCF);  // 'X' < 'Y'

  // CX = 0: nothing read, FLAGS unchanged.
  ResetMachine();
  // With no element compared there is no result to take flags from, so the six arithmetic flags
  // set here must survive.
  CpuRegisters[kRFLAGS] = 0x08D5;
  EXPECT_EQ(Exec({0xF3, 0xA7}), scNone);
  EXPECT_EQ(CpuRegisters[kRFLAGS], 0x08D5);
  EXPECT_EQ(flatmem::Count.byteReads + flatmem::Count.wordReads, 0u);
}

// This core loads a single element whatever the prefix says, and leaves CX alone. A full repeat
// would end with SI at 5 and CX at 0.
TEST_F(CpuTest, LodsIgnoresRepeat) {
  LoadText(kData, 0x0000, "pq");
  CpuRegisters[kRCX] = 5;
  EXPECT_EQ(Exec({0xF3, 0xAC}), scNone);
  EXPECT_EQ(CpuRegisters[kRAX] & 0xFF, 'p');
  EXPECT_EQ(CpuRegisters[kRCX], 5);
  EXPECT_EQ(CpuRegisters[kRSI], 1);
  // SI now stands at 1, so the word is placed there. The LODSW continues from the state the first
  // instruction left, without a reset.
  PokeWord(kData, 0x0001, 0xBEEF);
  EXPECT_EQ(Exec({0xAD}), scNone);  // LODSW
  EXPECT_EQ(CpuRegisters[kRAX], 0xBEEF);
  EXPECT_EQ(CpuRegisters[kRSI], 3);
}

TEST_F(CpuTest, RepWithZeroCountOnlyMovesIP) {
  CpuRegisters[kRAX] = 0x1234;
  CpuRegisters[kRFLAGS] = 0x0ED5;
  // Comparing the whole register file catches a stray change in any register, which separate
  // checks could miss. IP is the one entry patched to its expected value.
  CpuRegisterFile before = CpuRegisters;
  EXPECT_EQ(Exec({0xF3, 0xAB}), scNone);  // REP STOSW, CX = 0
  before[kRIP] = kStart + 2;
  EXPECT_EQ(CpuRegisters, before);
  EXPECT_EQ(flatmem::Count.byteWrites + flatmem::Count.wordWrites, 0u);
}

// 65535 bytes from offset 1 fill the segment up to 0xFFFF, and the last step wraps DI to 0. Offset
// 0 must stay clear: a loop that ran one element too many would write it.
TEST_F(CpuTest, RepStosbOverAWholeSegmentInOneCall) {
  CpuRegisters[kRAX] = 0x00CD;
  CpuRegisters[kRCX] = 0xFFFF;
  CpuRegisters[kRDI] = 0x0001;
  EXPECT_EQ(Exec({0xF3, 0xAA}), scNone);
  EXPECT_EQ(CpuRegisters[kRCX], 0);
  EXPECT_EQ(CpuRegisters[kRDI], 0x0000);  // wrapped
  EXPECT_EQ(flatmem::Count.byteWrites, 0xFFFFu);
  EXPECT_EQ(Peek(kExtra, 0xFFFF), 0xCD);
  EXPECT_EQ(Peek(kExtra, 0x0000), 0x00);  // the one byte not written
}

// The second element must come from offset 0 of the same segment and go to offset 0 of ES, not to
// the 64 KiB beyond.
TEST_F(CpuTest, IndexRegistersWrapWithinTheirSegments) {
  Poke(kData, 0xFFFF, 0x11);
  Poke(kData, 0x0000, 0x22);
  CpuRegisters[kRSI] = 0xFFFF;
  CpuRegisters[kRDI] = 0xFFFF;
  CpuRegisters[kRCX] = 2;
  EXPECT_EQ(Exec({0xF3, 0xA4}), scNone);
  EXPECT_EQ(Peek(kExtra, 0xFFFF), 0x11);
  EXPECT_EQ(Peek(kExtra, 0x0000), 0x22);
  EXPECT_EQ(CpuRegisters[kRSI], 1);
  EXPECT_EQ(CpuRegisters[kRDI], 1);
}

TEST_F(CpuTest, PortInstructions) {
  flatmem::PortInput[0x0040] = 0x12;
  flatmem::PortInput[0x0041] = 0x34;
  flatmem::PortInput[0x1234] = 0x56;
  EXPECT_EQ(Exec({0xE4, 0x40}), scNone);  // IN AL,0x40
  EXPECT_EQ(CpuRegisters[kRAX] & 0xFF, 0x12);
  // IN leaves the interrupt shadow at 0, whereas the OUT forms further down set it to 1.
  EXPECT_EQ(InterruptShadow, 0);
  EXPECT_EQ(Exec({0xE5, 0x40}), scNone);  // IN AX,0x40: low port first
  EXPECT_EQ(CpuRegisters[kRAX], 0x3412);
  CpuRegisters[kRDX] = 0x1234;
  EXPECT_EQ(Exec({0xEC}), scNone);  // IN AL,DX
  EXPECT_EQ(CpuRegisters[kRAX] & 0xFF, 0x56);
  EXPECT_EQ(InterruptShadow, 0);
  // The log has run on since the first IN: one entry for IN AL, two for IN AX and one for IN
  // AL,DX. Entries 1 and 2 are therefore the halves of the word.
  ASSERT_EQ(flatmem::PortLogSize(), 4u);
  EXPECT_EQ(flatmem::PortLogAt(1).port, 0x40);
  EXPECT_EQ(flatmem::PortLogAt(2).port, 0x41);

  // `bytes` is the number of port writes expected, since a word goes out as two byte writes.
  const struct {
    std::vector<uint8_t> code;
    uint16_t port;
    unsigned bytes;
  } outs[] = {{{0xE6, 0x80}, 0x0080, 1},
              {{0xE7, 0x80}, 0x0080, 2},
              {{0xEE}, 0x1234, 1},
              {{0xEF}, 0x1234, 2}};
  for (const auto& o : outs) {
    // Starts each form with an empty port log and a clear shadow, so that both checks speak for
    // this OUT alone.
    ResetMachine();
    CpuRegisters[kRAX] = 0xBBAA;
    CpuRegisters[kRDX] = 0x1234;
    EXPECT_EQ(Exec(o.code), scNone);
    EXPECT_EQ(InterruptShadow, 1);
    ASSERT_EQ(flatmem::PortLogSize(), o.bytes);
    EXPECT_TRUE(flatmem::PortLogAt(0).write);
    EXPECT_EQ(flatmem::PortLogAt(0).port, o.port);
    // The low byte goes to the named port first; for a word the high byte follows at the next
    // port.
    EXPECT_EQ(flatmem::PortLogAt(0).value, 0xAA);
    if (o.bytes == 2) {
      EXPECT_EQ(flatmem::PortLogAt(1).port, o.port + 1);
      EXPECT_EQ(flatmem::PortLogAt(1).value, 0xBB);
    }
  }
}

TEST_F(CpuTest, RepeatedPortStrings) {
  // REP OUTSB with an ES override reads from ES:SI.
  LoadText(kExtra, 0x0000, "out");
  // A decoy at the same offset in DS: if the override were ignored, these letters would reach the
  // port.
  LoadText(kData, 0x0000, "bad");
  CpuRegisters[kRCX] = 3;
  CpuRegisters[kRDX] = 0x0300;
  EXPECT_EQ(Exec({0x26, 0xF3, 0x6E}), scNone);
  ASSERT_EQ(flatmem::PortLogSize(), 3u);
  EXPECT_EQ(flatmem::PortLogAt(0).value, 'o');
  EXPECT_EQ(flatmem::PortLogAt(2).value, 't');
  EXPECT_EQ(InterruptShadow, 1);

  // OUTS sets the shadow even when CX = 0 sends nothing.
  ResetMachine();
  EXPECT_EQ(Exec({0xF3, 0x6F}), scNone);
  EXPECT_EQ(flatmem::PortLogSize(), 0u);
  EXPECT_EQ(InterruptShadow, 1);

  // REP INSW: two byte reads per word, low port first, stored at ES:DI.
  ResetMachine();
  flatmem::PortInput[0x0060] = 0x34;
  flatmem::PortInput[0x0061] = 0x12;
  CpuRegisters[kRCX] = 2;
  CpuRegisters[kRDX] = 0x0060;
  EXPECT_EQ(Exec({0xF3, 0x6D}), scNone);
  // The simulated ports give the same value on each read, so both words are 0x1234: 0x34 from port
  // 0x60 is the low byte and 0x12 from port 0x61 the high one.
  EXPECT_EQ(PeekWord(kExtra, 0x0000), 0x1234);
  EXPECT_EQ(PeekWord(kExtra, 0x0002), 0x1234);
  EXPECT_EQ(CpuRegisters[kRDI], 4);
  // Two words make four byte reads. Unlike OUTS, INS leaves the shadow at 0.
  EXPECT_EQ(flatmem::PortLogSize(), 4u);
  EXPECT_EQ(InterruptShadow, 0);
}

// A port write in the middle of a repeated OUTSB changes what memory holds
// (as a bank switch would); the following elements must read the new bytes.
void RemapOnPort54(uint16_t port, uint8_t) {
  // Reloads the text on each write to the port, so the first write already replaces what the later
  // elements read.
  if (port == 0x54) flatmem::Load(kData, 0x0000, "NEW!", 4);
}
TEST_F(CpuTest, RepOutsbSeesMemoryChangedByItsOwnPortWrite) {
  LoadText(kData, 0x0000, "old.");
  flatmem::SetPortWriteHook(RemapOnPort54);
  CpuRegisters[kRCX] = 4;
  CpuRegisters[kRDX] = 0x0054;
  EXPECT_EQ(Exec({0xF3, 0x6E}), scNone);
  ASSERT_EQ(flatmem::PortLogSize(), 4u);
  // The first byte was read before the write that changes memory, so it is the old 'o'. SI then
  // stands at 1, and the rest comes from "NEW!" starting at its second letter. A core that fetched
  // the string ahead would send "old." instead.
  EXPECT_EQ(flatmem::PortLogAt(0).value, 'o');
  EXPECT_EQ(flatmem::PortLogAt(1).value, 'E');
  EXPECT_EQ(flatmem::PortLogAt(2).value, 'W');
  EXPECT_EQ(flatmem::PortLogAt(3).value, '!');
}

// A memory-control port that refuses its value sets status 6 from inside
// the port write; the repeated instruction still runs to its end.
void RefuseSecondWrite(uint16_t, uint8_t) {
  // The status is set once, when the log holds two entries. The writes that follow neither set it
  // again nor may clear it.
  if (flatmem::PortLogSize() == 2) CpuStatus = scIllegalIO;
}
TEST_F(CpuTest, RefusedPortValueDoesNotCutTheInstructionShort) {
  LoadText(kData, 0x0000, "abcd");
  flatmem::SetPortWriteHook(RefuseSecondWrite);
  CpuRegisters[kRCX] = 4;
  CpuRegisters[kRDX] = 0x0054;
  // The status raised during the instruction is what the call returns, although the four bytes are
  // sent, CX reaches 0 and IP moves past the instruction.
  EXPECT_EQ(Exec({0xF3, 0x6E}), scIllegalIO);
  EXPECT_EQ(flatmem::PortLogSize(), 4u);
  EXPECT_EQ(CpuRegisters[kRCX], 0);
  EXPECT_EQ(CpuRegisters[kRIP], kStart + 2);
}

}  // namespace
