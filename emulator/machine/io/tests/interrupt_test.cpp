// The interrupt controller: priority with the programmable slots, masking,
// waking from halt, the shadow, NMI, the push order, the request buttons and
// the resets.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "io_fixture.h"
#include "tick_steps.h"

using namespace iotest;

namespace {

// Both segments differ from the starting CS of 0x1000, so a changed CS proves that a handler was
// entered. The stack segment starts at linear 0x30000, which is the block that TickState copies.
constexpr uint16_t kHandlerSeg = 0x2000, kStackSeg = 0x3000;

// Fixture with a filled vector table and known CS, IP and stack, so that a taken interrupt can be
// read back from the registers alone.
class InterruptTest : public IoTest {
 protected:
  // Also called by the tests themselves, once per table row or random machine, because a taken
  // interrupt moves CS, IP and SP and the next row must not start from there.
  void SetUp() override {
    IoTest::SetUp();
    // Vector v points at 2000:(0x100 + v), so IP tells which was taken.
    for (unsigned v = 0; v < 256; ++v) {
      // An entry is four bytes, offset first and segment second. Vector 0x26 therefore has 0x0126
      // at address 0x98 and 0x2000 at 0x9A, and Taken() turns IP 0x0126 back into 0x26.
      PokeWord(0, static_cast<uint16_t>(v * 4), static_cast<uint16_t>(0x100 + v));
      PokeWord(0, static_cast<uint16_t>(v * 4 + 2), kHandlerSeg);
    }
    CpuRegisters[kRCS] = 0x1000;
    CpuRegisters[kRIP] = 0x0042;
    CpuRegisters[kRSS] = kStackSeg;
    CpuRegisters[kRSP] = 0x0800;
  }
  // Spreads one enable word over three ports: bits 0-7 to 0x08, bits 8-10 to 0x09 and bits 11-15
  // to 0x63. For example 0xFFFD gives 0xFD, 0x07 and 0x1F, which disables just the source of bit
  // 1. The image is written directly, so code that depends on the tick's short cut has to call
  // PortsChanged() afterwards.
  static void Enable(uint16_t word) {
    IOPortImage[0x08] = static_cast<uint8_t>(word);
    IOPortImage[0x09] = static_cast<uint8_t>((word >> 8) & 7);
    IOPortImage[0x63] = static_cast<uint8_t>(word >> 11);
  }
  // The vector taken, or -1.
  static int Taken() { return CpuRegisters[kRCS] == kHandlerSeg ? CpuRegisters[kRIP] - 0x100 : -1; }
};

// Each row sets the request ports, dispatches once and checks the vector, the halt state and which
// request bits are left. Only the accepted request may be cleared; the losers must stay pending
// for a later dispatch.
TEST_F(InterruptTest, PriorityMaskingAndWaking) {
  // Requests are given as raw port values and the enables as the combined word that Enable()
  // splits. The After fields hold the whole port, so a wrongly cleared neighbour bit fails too.
  struct Case {
    const char* what;
    uint8_t p0E, p0F, p65;
    uint16_t enable;
    uint8_t p15, p62, p0D;
    bool interruptFlag, halted;
    int vector;  // -1: none taken
    bool haltedAfter;
    uint8_t p0EAfter, p0FAfter, p65After;
  };
  // Worked row "frame first": with nearly everything requested, vector 11 wins and only bit 1 of
  // port 0x65 goes, 0x1F to 0x1D. In "Timer1 slot 10 below BLD/SW" port 0x0F holds 0x05; vector 8
  // takes bit 0 and leaves 0x04. The halted rows show two kinds of request: one in port 0x0E ends
  // the halt even when disabled and is not taken in that same call, while the port 0x66 request
  // ends it only by being accepted.
  const Case cases[] = {
      {"clock", 0x02, 0, 0, 0xFFFF, 0, 0, 0, true, false, 1, false, 0x00, 0, 0},
      {"disabled request", 0x02, 0, 0, 0xFFFD, 0, 0, 0, true, false, -1, false, 0x02, 0, 0},
      {"interrupt flag clear", 0x02, 0, 0, 0xFFFF, 0, 0, 0, false, false, -1, false, 0x02, 0, 0},
      {"frame first", 0x7E, 0x07, 0x1F, 0xFFFF, 0, 0, 0, true, false, 11, false, 0x7E, 0x07, 0x1D},
      {"INT0 over Timer2", 0x0C, 0, 0, 0xFFFF, 0, 0, 0, true, false, 2, false, 0x08, 0, 0},
      {"Timer0 slot 5 below A/D", 0x10, 0x02, 0, 0xFFFF, 0xE0, 0, 0, true, false, 4, false, 0x00,
       0x02, 0},
      {"Timer0 slot 5 above Timer3", 0, 0x02, 0x08, 0xFFFF, 0xE0, 0, 0, true, false, 9, false, 0,
       0x00, 0x08},
      {"Timer0 slot 0 above source 0", 0, 0x02, 0x01, 0xFFFF, 0x00, 0, 0, true, false, 9, false, 0,
       0x00, 0x01},
      {"Timer0 slot 0 below frame", 0, 0x02, 0x02, 0xFFFF, 0x00, 0, 0, true, false, 11, false, 0,
       0x02, 0x00},
      {"source 0 by port 0x65 bit 5", 0, 0, 0x21, 0xFFFF, 0xE0, 0, 0, true, false, 0, false, 0, 0,
       0x00},
      {"Timer1 slot 10 below BLD/SW", 0, 0x05, 0, 0xFFFF, 0, 0, 0, true, false, 8, false, 0, 0x04,
       0},
      {"Timer1 slot 6 above pen", 0x20, 0x04, 0, 0xFFFF, 0x04, 0, 0, true, false, 10, false, 0x20,
       0, 0},
      {"Timer1 slot 6 below Timer3", 0, 0x04, 0x08, 0xFFFF, 0x04, 0, 0, true, false, 13, false, 0,
       0x04, 0},
      {"0x66 slot 10 last", 0, 0x01, 0x10, 0xFFFF, 0, 0x00, 0, true, false, 8, false, 0, 0, 0x10},
      {"0x66 below Timer1 of slot 10", 0, 0x04, 0x10, 0xFFFF, 0, 0x00, 0, true, false, 10, false, 0,
       0, 0x10},
      {"0x66 alone", 0, 0, 0x10, 0xFFFF, 0, 0x00, 0, true, false, 12, false, 0, 0, 0x00},
      {"0x66 slot 0 above source 0", 0, 0, 0x11, 0xFFFF, 0xE0, 0x0A, 0, true, false, 12, false, 0,
       0, 0x01},
      {"0x66 slot 0 below Timer0 slot 0", 0, 0x02, 0x10, 0xFFFF, 0, 0x0A, 0, true, false, 9, false,
       0, 0, 0x10},
      {"0x66 slot 0 below frame", 0, 0, 0x12, 0xFFFF, 0xE0, 0x0F, 0, true, false, 11, false, 0, 0,
       0x10},
      {"INT1 by port 0x65 bit 2", 0x80, 0, 0x84, 0xFFFF, 0, 0, 0, true, false, 7, false, 0x00, 0,
       0x80},
      {"key with vector base 0x20", 0x40, 0, 0, 0xFFFF, 0, 0, 0x20, true, false, 0x26, false, 0, 0,
       0},
      {"halted, disabled request: wake only", 0x40, 0, 0, 0x0000, 0, 0, 0, true, true, -1, false,
       0x40, 0, 0},
      {"halted, enabled request: wake first", 0x40, 0, 0, 0xFFFF, 0, 0, 0, true, true, -1, false,
       0x40, 0, 0},
      {"halted, IF clear: wake", 0x40, 0, 0, 0xFFFF, 0, 0, 0, false, true, -1, false, 0x40, 0, 0},
      {"halted, 0x66 request does not wake", 0, 0, 0x10, 0x0000, 0, 0, 0, true, true, -1, true, 0,
       0, 0x10},
      {"halted, enabled 0x66 request is taken", 0, 0, 0x10, 0xFFFF, 0, 0, 0, true, true, 12, false,
       0, 0, 0},
  };
  for (const Case& c : cases) {
    SetUp();
    IOPortImage[0x0E] = c.p0E;
    IOPortImage[0x0F] = c.p0F;
    IOPortImage[0x65] = c.p65;
    Enable(c.enable);
    IOPortImage[0x15] = c.p15;
    IOPortImage[0x62] = c.p62;
    IOPortImage[0x0D] = c.p0D;
    CpuRegisters[kRFLAGS] = c.interruptFlag ? kFIF : 0;
    HaltFlag = c.halted;
    // OFF mode is set together with the halt, because both must end together: the two flags are
    // checked against the same haltedAfter value.
    OffModeFlag = c.halted;
    DispatchInterrupt();
    EXPECT_EQ(Taken(), c.vector) << c.what;
    EXPECT_EQ(HaltFlag != 0, c.haltedAfter) << c.what;
    EXPECT_EQ(OffModeFlag != 0, c.haltedAfter) << c.what;
    EXPECT_EQ(IOPortImage[0x0E], c.p0EAfter) << c.what;
    EXPECT_EQ(IOPortImage[0x0F], c.p0FAfter) << c.what;
    EXPECT_EQ(IOPortImage[0x65], c.p65After) << c.what;
  }
}

// The return frame must have FLAGS at the highest address, then CS, then IP, or an interrupt
// return would load the wrong registers. Request bit 6 plus the base 0x20 in port 0x0D gives
// vector 0x26.
TEST_F(InterruptTest, PushOrderAndFlags) {
  IOPortImage[0x0D] = 0x20;
  IOPortImage[0x0E] = 0x40;
  Enable(0xFFFF);
  CpuRegisters[kRFLAGS] = 0x0FD5 | kFIF | kFTF;
  // Kept before dispatch, since the pushed word must still have the interrupt and trap flags set
  // while the live register loses them: 0x0FD5 is pushed and 0x0CD5 remains.
  const uint16_t flags = CpuRegisters[kRFLAGS];
  DispatchInterrupt();
  EXPECT_EQ(Taken(), 0x26);
  // Three words of two bytes: SP goes from 0x0800 to 0x07FA, where IP is stored.
  EXPECT_EQ(CpuRegisters[kRSP], 0x0800 - 6);
  EXPECT_EQ(PeekWord(kStackSeg, 0x07FE), flags);  // pushed first
  EXPECT_EQ(PeekWord(kStackSeg, 0x07FC), 0x1000);
  EXPECT_EQ(PeekWord(kStackSeg, 0x07FA), 0x0042);
  EXPECT_EQ(CpuRegisters[kRFLAGS], flags & 0xFCFF);
}

// With the interrupt flag clear and no enable bits set, vector 2 must still be taken, and it must
// end the halt as well.
TEST_F(InterruptTest, NmiIgnoresTheInterruptFlagAndFreezesTheTick) {
  IOPortImage[0x0D] = 0x20;  // no base for NMI
  IOPortImage[0x24] = 0x04;
  // Gives the running Timer2 a period, so that its accumulator would move if the tick updated it.
  // The ports were written directly, hence the explicit recomputation that follows.
  IOPortImage[0x2C] = 1;
  RecomputeTimerPeriods();
  CpuRegisters[kRFLAGS] = 0;
  HaltFlag = 1;
  SetInterruptRequestLine(1, 1);
  EXPECT_EQ(NmiPending, 1);
  TickPeripherals();
  EXPECT_EQ(Taken(), 2);
  EXPECT_EQ(NmiPending, 0);
  EXPECT_EQ(HaltFlag, 0);
  EXPECT_EQ(Timer2.Accumulator, 0u);  // nothing was updated on that tick
  EXPECT_EQ(RtcState.Nanoseconds, 0u);
  // With the NMI gone, the next tick counts again and the clock gains one step of 1000 ns.
  TickPeripherals();
  EXPECT_EQ(RtcState.Nanoseconds, 1000u);
}

// The same line is pressed twice, and only the setting of port 0x52 bit 7 in between makes it an
// NMI. It is released first so that the second press starts from the idle state.
TEST_F(InterruptTest, Bld3ActsAsNmiWhenPort52Bit7IsSet) {
  SetInterruptRequestLine(7, 1);
  EXPECT_EQ(NmiPending, 0);
  SetInterruptRequestLine(0, 0);
  WriteIOPort(0x52, 0x80);
  SetInterruptRequestLine(7, 1);
  EXPECT_EQ(NmiPending, 1);
}

// The request is ready from the start, yet the shadowed tick neither takes it nor advances the
// clock; it only uses up the shadow. The following tick does both, giving vector 6 and 1000 ns.
TEST_F(InterruptTest, ShadowSkipsOneWholeTick) {
  IOPortImage[0x0E] = 0x40;
  Enable(0xFFFF);
  CpuRegisters[kRFLAGS] = kFIF;
  InterruptShadow = 1;
  TickPeripherals();
  EXPECT_EQ(Taken(), -1);
  EXPECT_EQ(InterruptShadow, 0);
  EXPECT_EQ(RtcState.Nanoseconds, 0u);
  TickPeripherals();
  EXPECT_EQ(Taken(), 6);
  EXPECT_EQ(RtcState.Nanoseconds, 1000u);
}

// Shows that dispatch runs after the updates within one tick. If it ran before them, the request
// would still be in port 0x0E and no vector would have been taken.
TEST_F(InterruptTest, RequestRaisedAndAcceptedOnTheSameTickIsCleared) {
  // Timer2 expiring on every tick (period 0) raises, dispatch takes it.
  IOPortImage[0x0A] = 0x08;
  IOPortImage[0x24] = 0x04;
  Enable(0xFFFF);
  CpuRegisters[kRFLAGS] = kFIF;
  TickPeripherals();
  EXPECT_EQ(Taken(), 3);
  EXPECT_EQ(IOPortImage[0x0E], 0);
}

TEST_F(InterruptTest, RequestButtons) {
  InputLinePolarity = 0x77;  // every line active low
  InputLineState = 0x77;
  SetInterruptRequestLine(4, 1);  // BLD1
  EXPECT_EQ(InputLineState, 0x76);
  EXPECT_EQ(BatteryLevel, 0x100);
  SetInterruptRequestLine(2, 1);  // INT0: BLD1 goes back to idle
  EXPECT_EQ(InputLineState, 0x57);
  EXPECT_EQ(BatteryLevel, 0x100);
  SetInterruptRequestLine(3, 1);  // INT1 also sets port 0x65 bit 7
  EXPECT_EQ(InputLineState, 0x67);
  EXPECT_EQ(IOPortImage[0x65], 0x80);
  SetInterruptRequestLine(0, 0);
  EXPECT_EQ(InputLineState, 0x77);
  EXPECT_EQ(BatteryLevel, 0x3FF);
  InputLineState = 0xF7;  // bit 7 survives presses and releases
  SetInterruptRequestLine(6, 1);
  EXPECT_EQ(InputLineState, 0xF3);
  SetInterruptRequestLine(0, 0);
  EXPECT_EQ(InputLineState, 0xF7);
  // Numbers outside the range must be ignored without even the return to idle, so the state stays
  // as the last release left it.
  SetInterruptRequestLine(9, 1);  // no such line
  SetInterruptRequestLine(-1, 1);
  EXPECT_EQ(InputLineState, 0xF7);
}

// The button only changes the line level; the request appears when the tick samples it. The first
// tick sees the idle high level and must take nothing, the second sees INT0 low and takes vector 2
// at once.
TEST_F(InterruptTest, ButtonLevelsReachTheControllerThroughTheTick) {
  InputLinePolarity = InputLineState = 0x77;
  IOPortImage[0x0A] = 0x04;
  IOPortImage[0x0C] = 0x20;  // INT0 active low, level
  Enable(0xFFFF);
  CpuRegisters[kRFLAGS] = kFIF;
  TickPeripherals();
  EXPECT_EQ(Taken(), -1);
  SetInterruptRequestLine(2, 1);
  TickPeripherals();
  EXPECT_EQ(Taken(), 2);
}

// Everything is filled with values unlike the reset state first, so a field that the resets forget
// shows up instead of passing because it was already zero.
TEST_F(InterruptTest, ResetsLeaveThePowerOnState) {
  MachineSettings.SetClock(20);
  MachineSettings.SetLcdcFreq(60);
  // Takes bit 5 out of the polarity, so the expected value is 0x57 instead of 0x77, and the idle
  // line state must match it.
  MachineSettings.Int0Negative = false;
  PinResetState[3] = 0x5A;
  for (unsigned p = 0; p < 65536; ++p) IOPortImage[p] = 0xFF;
  for (auto& r : CpuRegisters) r = 0x1234;
  HaltFlag = OffModeFlag = NmiPending = InterruptShadow = 1;
  RtcState.Nanoseconds = 12345;
  RtcState.Minutes = 7;
  IndexRegister = 5;
  IndexedRegisters[5] = 0x55;
  FlashWriteDone = 1;
  BatteryLevel = 0x100;
  BuzzerPattern = 3;

  // The order matters for the port check below: the second reset preserves parts of some ports,
  // and these come out as zero only because the first one has cleared them already.
  EXPECT_EQ(ResetPeripherals(), 0);
  ResetRegistersAndPorts();

  EXPECT_EQ(CpuRegisters[kRCS], 0xFFFF);
  for (unsigned r = 0; r < kCpuRegisterCount; ++r) {
    if (r == kRCS) continue;
    EXPECT_EQ(CpuRegisters[r], 0) << r;
  }
  EXPECT_EQ(StepTime, 2000u);
  // The division truncates: 1000000000 / 60 gives 16666666 ns.
  EXPECT_EQ(FramePeriod, 1000000000u / 60);
  EXPECT_EQ(InputLinePolarity, 0x57);
  EXPECT_EQ(InputLineState, 0x57);
  EXPECT_EQ(PinState[3], 0x5A);
  for (unsigned p = 0; p < 65536; ++p) {
    uint8_t expect = 0;
    if (p >= 0x31 && p <= 0x33) expect = 0xAA;
    if (p >= 0x34 && p <= 0x39) expect = 0x88;
    if (p == 0x81 || p == 0x83) expect = 0x40;
    if (p == 0x9B) expect = 0x60;
    if (p == 0xE5) expect = 0x84;
    if (p == 0xE8) expect = 0x1B;
    // An assertion rather than an expectation, so one wrong port ends the test instead of
    // reporting up to 65536 failures.
    ASSERT_EQ(IOPortImage[p], expect) << std::hex << p;
  }
  EXPECT_EQ(HaltFlag | OffModeFlag | NmiPending | InterruptShadow, 0);
  EXPECT_EQ(RtcState.Nanoseconds, 0u);
  EXPECT_EQ(RtcState.Minutes, 7);  // the time of day is kept
  EXPECT_EQ(IndexRegister | IndexedRegisters[5], 0);
  EXPECT_EQ(FlashWriteDone, 0);
  EXPECT_EQ(BatteryLevel, 0x3FF);
  EXPECT_EQ(BuzzerPattern, 0);
  EXPECT_EQ(TabletWidth, 39 + 16 + 161);
  EXPECT_EQ(TabletHeight, 50 + 50 + 198);

  // The register-and-port reset alone keeps parts of three ports.
  IOPortImage[0x9C] = IOPortImage[0x9D] = IOPortImage[0xB8] = IOPortImage[0x9E] = 0xFF;
  // Starting from 0xFF shows which bits survive: the upper four of port 0x9C, all of 0x9D and the
  // upper three of 0xB8. Port 0x9E is the contrast, being cleared completely.
  ResetRegistersAndPorts();
  EXPECT_EQ(IOPortImage[0x9C], 0xF0);
  EXPECT_EQ(IOPortImage[0x9D], 0xFF);
  EXPECT_EQ(IOPortImage[0xB8], 0xE0);
  EXPECT_EQ(IOPortImage[0x9E], 0x00);
}

TEST_F(InterruptTest, WakeFromHalt) {
  HaltFlag = 1;
  OffModeFlag = 1;
  WakeFromHalt();
  EXPECT_EQ(HaltFlag | OffModeFlag, 0);
  OffModeFlag = 1;  // not halted: OFF mode stays armed
  WakeFromHalt();
  EXPECT_EQ(OffModeFlag, 1);
}

}  // namespace

namespace {

// Everything a tick can change.
struct TickState {
  // Only the first 0x100 ports are saved and compared; a tick that wrote to a higher port would
  // need this range extended.
  std::vector<uint8_t> ports;
  // The 0x800 bytes below the initial SP of 3000:0800, where dispatch pushes its return frames.
  std::vector<uint8_t> stack;
  RtcRecord rtc;
  // The timers are saved and restored whole, but equality looks only at their accumulators.
  IntervalTimer t0, t1, t2, t3;
  uint32_t frame;
  uint8_t lines, prevLines, primed, keyChanged, halt, off, nmi, shadow;
  uint8_t prevKeys[12], keys[12], allMask, allState, prevAll;
  uint16_t ad[4], battery;
  int32_t penX, penY, flashDone, flashCounter;
  // StepTime, FramePeriod, FlashIntConfig and the mouse are not part of the state. A test that
  // changes them between Take() and Put() has to restore them itself.
  CpuRegisterFile regs;
  int flashResets;

  // Both bring the time base up to date first (the rule for direct access).
  static TickState Take() {
    PortsChanged();
    TickState s;
    s.ports.assign(IOPortImage, IOPortImage + 0x100);
    s.stack.assign(&Memory[0x30000], &Memory[0x30800]);
    s.rtc = RtcState;
    s.t0 = Timer0, s.t1 = Timer1, s.t2 = Timer2, s.t3 = Timer3;
    s.frame = FrameAccumulator;
    s.lines = InputLineState, s.prevLines = PrevLineLevels, s.primed = InputLinesPrimed;
    s.keyChanged = KeyChanged, s.halt = HaltFlag, s.off = OffModeFlag, s.nmi = NmiPending;
    s.shadow = InterruptShadow;
    std::memcpy(s.prevKeys, PrevKeyMatrix, 12);
    std::memcpy(s.keys, KeyMatrix, 12);
    s.allMask = AllLineKeyMask, s.allState = AllLineKeyState, s.prevAll = PrevAllLineKeyState;
    std::memcpy(s.ad, AdResults, sizeof s.ad);
    s.battery = BatteryLevel;
    s.penX = PenX, s.penY = PenY, s.flashDone = FlashWriteDone, s.flashCounter = FlashPulseCounter;
    s.regs = CpuRegisters;
    s.flashResets = FlashResets;
    return s;
  }
  void Put() const {
    // Must come before the copies: time still owed by a quiet stretch belongs to the old state and
    // would otherwise be added to the restored accumulators later.
    PortsChanged();
    std::memcpy(IOPortImage, ports.data(), 0x100);
    std::memcpy(&Memory[0x30000], stack.data(), stack.size());
    RtcState = rtc;
    Timer0 = t0, Timer1 = t1, Timer2 = t2, Timer3 = t3;
    FrameAccumulator = frame;
    InputLineState = lines, PrevLineLevels = prevLines, InputLinesPrimed = primed;
    KeyChanged = keyChanged, HaltFlag = halt, OffModeFlag = off, NmiPending = nmi;
    InterruptShadow = shadow;
    std::memcpy(PrevKeyMatrix, prevKeys, 12);
    std::memcpy(KeyMatrix, keys, 12);
    AllLineKeyMask = allMask, AllLineKeyState = allState, PrevAllLineKeyState = prevAll;
    std::memcpy(AdResults, ad, sizeof ad);
    BatteryLevel = battery;
    PenX = penX, PenY = penY, FlashWriteDone = flashDone, FlashPulseCounter = flashCounter;
    CpuRegisters = regs;
    FlashResets = flashResets;
  }
  // A new field has to be added here as well as in Take() and Put(), otherwise the comparison
  // silently ignores it.
  bool operator==(const TickState& o) const {
    return ports == o.ports && stack == o.stack && std::memcmp(&rtc, &o.rtc, sizeof rtc) == 0 &&
           t0.Accumulator == o.t0.Accumulator && t1.Accumulator == o.t1.Accumulator &&
           t2.Accumulator == o.t2.Accumulator && t3.Accumulator == o.t3.Accumulator &&
           frame == o.frame && lines == o.lines && prevLines == o.prevLines && primed == o.primed &&
           keyChanged == o.keyChanged && halt == o.halt && off == o.off && nmi == o.nmi &&
           shadow == o.shadow && std::memcmp(prevKeys, o.prevKeys, 12) == 0 &&
           std::memcmp(keys, o.keys, 12) == 0 && allMask == o.allMask && allState == o.allState &&
           prevAll == o.prevAll && std::memcmp(ad, o.ad, sizeof ad) == 0 && battery == o.battery &&
           penX == o.penX && penY == o.penY && flashDone == o.flashDone &&
           flashCounter == o.flashCounter && regs == o.regs && flashResets == o.flashResets;
  }
};

// What differs between two states, for the failure message.
std::string Difference(const TickState& a, const TickState& b) {
  // Lists the ports and the more telling fields. Others that equality covers, such as the stack,
  // the A/D results and the pen position, are reported only as "(elsewhere)", and only when
  // nothing listed differs.
  std::string d;
  char buf[96];
  for (unsigned p = 0; p < 0x100; ++p)
    if (a.ports[p] != b.ports[p]) {
      std::snprintf(buf, sizeof buf, " port %02X: %02X/%02X", p, a.ports[p], b.ports[p]);
      d += buf;
    }
  auto num = [&](const char* what, uint64_t x, uint64_t y) {
    if (x == y) return;
    std::snprintf(buf, sizeof buf, " %s: %llu/%llu", what, static_cast<unsigned long long>(x),
                  static_cast<unsigned long long>(y));
    d += buf;
  };
  num("clock ns", a.rtc.Nanoseconds, b.rtc.Nanoseconds);
  num("seconds", a.rtc.Seconds, b.rtc.Seconds);
  num("Timer0", a.t0.Accumulator, b.t0.Accumulator);
  num("Timer1", a.t1.Accumulator, b.t1.Accumulator);
  num("Timer2", a.t2.Accumulator, b.t2.Accumulator);
  num("Timer3", a.t3.Accumulator, b.t3.Accumulator);
  num("frame", a.frame, b.frame);
  num("lines", a.lines, b.lines);
  num("prev lines", a.prevLines, b.prevLines);
  num("halt", a.halt, b.halt);
  num("off", a.off, b.off);
  num("nmi", a.nmi, b.nmi);
  num("key changed", a.keyChanged, b.keyChanged);
  num("IP", a.regs[kRIP], b.regs[kRIP]);
  // Going through uint32_t keeps a negative value at 32 bits: -1 prints as 4294967295 and not as a
  // sign-extended 64-bit number.
  num("flash done", static_cast<uint32_t>(a.flashDone), static_cast<uint32_t>(b.flashDone));
  num("flash counter", static_cast<uint32_t>(a.flashCounter),
      static_cast<uint32_t>(b.flashCounter));
  return d.empty() ? " (elsewhere)" : d;
}

// A hash of everything a tick can change except the time-base accumulators,
// which lag behind during a quiet stretch until PortsChanged(); the rest
// must be exact after every tick.
uint64_t ExactStateHash() {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](const void* p, size_t n) {  // eight bytes at a time
    const uint8_t* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; i += 8) {
      uint64_t w = 0;
      // The last piece may be short. Ten bytes of flags are mixed as eight and then two, with the
      // rest of w zero, so nothing beyond the array is read.
      std::memcpy(&w, b + i, std::min<size_t>(8, n - i));
      h = (h ^ w) * 1099511628211ull;
    }
  };
  mix(IOPortImage, 0x100);
  // The clock's fields are mixed one by one to leave out Nanoseconds, which may lag. The next call
  // takes three bytes from Seconds onwards and so depends on the layout of the record.
  mix(&RtcState.HalfSecond, sizeof RtcState.HalfSecond);
  mix(&RtcState.Seconds, 3);
  mix(&RtcState.Day, sizeof RtcState.Day);
  const uint8_t flags[] = {InputLineState,  PrevLineLevels,     InputLinesPrimed, KeyChanged,
                           HaltFlag,        OffModeFlag,        NmiPending,       InterruptShadow,
                           AllLineKeyState, PrevAllLineKeyState};
  mix(flags, sizeof flags);
  mix(PrevKeyMatrix, sizeof PrevKeyMatrix);
  const int32_t words[] = {PenX, PenY, FlashWriteDone, FlashPulseCounter, FlashResets};
  mix(words, sizeof words);
  mix(CpuRegisters.data(), sizeof CpuRegisters);
  return h;
}

// The tick spelled out step by step through the public updaters.
void StepByStepTick() {
  // A shadowed tick ends here, before the updates and the dispatch, even with an NMI pending.
  if (InterruptShadow) {
    InterruptShadow = 0;
    return;
  }
  if (!NmiPending) {
    // The order is part of the reference. The flash pulse changes InputLineState, so it must
    // precede UpdateInputLines() to be sampled on the same tick, and dispatch comes last to see
    // every request raised above it.
    UpdateFlashInterrupt();
    UpdateTimeBase();
    UpdateKeyInterrupt();
    UpdateInputLines();
    UpdatePort66Request();
  }
  DispatchInterrupt();
}

// The tick takes a short cut when nothing happens; over random machine
// states (half of them quiet in each respect) it must end where the step by
// step tick ends.
TEST_F(InterruptTest, ShortCutTickMatchesTheStepByStepTick) {
  // The fixed seed makes each run use the same machines, so the case number in a failure message
  // is enough to find it again.
  std::mt19937 rng(5502);
  auto chance = [&rng] { return rng() % 2 == 0; };
  auto bits = [&rng](uint8_t mask) { return static_cast<uint8_t>(rng() & mask); };
  MachineSettings.SetWindowWidth(100);
  MachineSettings.SetWindowHeight(100);
  UpdateTabletSize();
  int differing = 0;
  for (int i = 0; i < 4000; ++i) {
    SetUp();
    UpdateTabletSize();
    CpuRegisters[kRFLAGS] = chance() ? kFIF : 0;
    StepTime = chance() ? 1000 : 100 * (1 + rng() % 100);
    FramePeriod = 1000000000u / (1 + rng() % 200);
    const uint32_t step = StepTime;
    // Places an accumulator one to three steps before its period, so that expiry falls on or just
    // after the tick under test. With a step of 1000 and a period of 10000 the result lies between
    // 7001 and 9000; only 9000 expires on this tick. Periods of up to two steps start at 0.
    auto near = [&](uint32_t period) {
      return period > 2 * step ? period - step - rng() % (2 * step) : 0u;
    };
    // Where chance() says no, the port keeps its value from SetUp(), which is how half the
    // machines stay quiet in that respect. It makes no difference to the odds whether the
    // condition is negated.
    if (chance()) IOPortImage[0x24] = bits(7);
    if (chance()) IOPortImage[0x4A] = bits(1);
    if (chance()) IOPortImage[0x6A] = bits(0x81);
    // ORed in, so the bits chosen on the line above are kept.
    if (!chance()) IOPortImage[0x6A] |= bits(0x10);
    if (!chance()) IOPortImage[0x42] = bits(1);
    if (chance()) IOPortImage[0x0A] = bits(0xFE);
    if (chance()) IOPortImage[0x0B] = bits(0x07);
    IOPortImage[0x0C] = bits(0xFF);
    IOPortImage[0x64] = bits(0x0A);
    IOPortImage[0x7D] = bits(0x02);
    if (!chance()) IOPortImage[0x0E] = bits(0xFE);
    if (!chance()) IOPortImage[0x0F] = bits(0x07);
    if (!chance()) IOPortImage[0x65] = bits(0xBF);
    if (!chance()) IOPortImage[0x66] = bits(0x03);
    Enable(static_cast<uint16_t>(rng()));
    // Periods are set directly instead of through the ports, and may be 0, which means expiry on
    // every tick. They have to be chosen before the accumulators, which near() derives from them.
    Timer0.Period = chance() ? 200 * (rng() % 200) : 0;
    Timer1.Period = 200 * (rng() % 200);
    Timer2.Period = 61035 * (rng() % 4);
    Timer3.Period = 61035 * (rng() % 4);
    for (IntervalTimer* t : {&Timer0, &Timer1, &Timer2, &Timer3}) t->Accumulator = near(t->Period);
    FrameAccumulator = chance() ? near(FramePeriod) : rng() % 1000;
    RtcState.Nanoseconds = chance() ? near(500000000u) : rng() % 1000000;
    InputLineState = bits(0xF7);
    PrevLineLevels = bits(0xFF);
    // True in three cases of four. The flags below with two negated chances are set in one of
    // four, since an NMI or a shadow on every other machine would hide most of the update code.
    InputLinesPrimed = chance() || chance();
    HaltFlag = bits(1);
    OffModeFlag = bits(1);
    NmiPending = !chance() && !chance();
    InterruptShadow = !chance() && !chance();
    KeyChanged = !chance() && !chance();
    if (!chance() && !chance()) {
      FlashIntConfig = 0x80000000u | bits(3);
      FlashWriteDone = bits(1);
      FlashPulseCounter = rng() % 12;
    }
    MouseButton = static_cast<int32_t>(rng() % 3) - 1;
    // From -100 to 299 against a window of 100, so the mouse falls inside as well as on either
    // side.
    MouseX = static_cast<int32_t>(rng() % 400) - 100;
    MouseY = static_cast<int32_t>(rng() % 400) - 100;

    const TickState before = TickState::Take();
    TickPeripherals();
    const TickState shortCut = TickState::Take();
    // Rewinds to the same starting point, so both ticks work on identical input. The mouse and
    // timing variables need no rewinding, as nothing between the two ticks assigns them here.
    before.Put();
    StepByStepTick();
    const TickState stepByStep = TickState::Take();
    if (!(shortCut == stepByStep)) ++differing;
    // Lets a few failures accumulate before stopping; the check after the loop still demands none
    // at all.
    ASSERT_LT(differing, 5) << "case " << i;
  }
  EXPECT_EQ(differing, 0);
}

// Runs of ticks over random machine states with random events in between:
// the processor's own (halting, leaving a halt, the shadow, the interrupt
// flag), the flash chips' completion and the mouse, none of which tells the
// port model; port writes, key events, buttons, timing and settings through
// the model's functions; and direct writes announced by PortsChanged. The
// tick with its granted quiet stretches must end every run where the step
// by step tick ends, and must have spent most ticks counting down.
TEST_F(InterruptTest, CountdownTickMatchesTheStepByStepTick) {
  constexpr int kRuns = 300, kTicks = 4000;
  // Ports the events write, weighted towards those the tick looks at.
  const uint8_t kPorts[] = {0x0A, 0x0B, 0x0C, 0x0E, 0x0F, 0x13, 0x14, 0x16, 0x24, 0x28, 0x2A, 0x2C,
                            0x2D, 0x3A, 0x42, 0x48, 0x4A, 0x4E, 0x50, 0x52, 0x62, 0x64, 0x65, 0x66,
                            0x6A, 0x7D, 0x08, 0x09, 0x63, 0x15, 0x0D, 0x80, 0x27, 0x1D};
  long countedDown = 0, ticks = 0;
  int differing = 0;
  for (int run = 0; run < kRuns; ++run) {
    SetUp();
    // Each run has its own seed, so a reported run number can be reproduced without playing the
    // ones before it.
    std::mt19937 rng(6000 + run);
    auto chance = [&rng](unsigned in) { return rng() % in == 0; };
    MachineSettings.SetWindowWidth(100);
    MachineSettings.SetWindowHeight(100);
    MachineSettings.SetClock(1 + rng() % 100);
    MachineSettings.SetLcdcFreq(1 + rng() % 200);
    // Derives the step time and the frame period from the clock and LCDC settings chosen just
    // above, so it has to follow them.
    ResetPeripherals();
    CpuRegisters[kRFLAGS] = chance(2) ? kFIF : 0;
    CpuRegisters[kRCS] = 0x1000, CpuRegisters[kRSS] = kStackSeg, CpuRegisters[kRSP] = 0x0800;
    // Mostly quiet machines with running counters, some of them close to
    // their next step.
    WriteIOPort(0x24, static_cast<uint8_t>(rng() & 7));
    WriteIOPort(0x4A, static_cast<uint8_t>(rng() & 1));
    WriteIOPort(0x6A, static_cast<uint8_t>(rng() & (chance(2) ? 0x91 : 0x81)));
    WriteIOPort(0x42, static_cast<uint8_t>(rng() & 1));  // pen detection, with the A/D unit on
    WriteIOPortWord(0x28, static_cast<uint16_t>(chance(3) ? rng() % 40 : rng()));
    WriteIOPortWord(0x2A, static_cast<uint16_t>(rng()));
    WriteIOPortWord(0x2C, static_cast<uint16_t>(rng() % 64));
    WriteIOPortWord(0x48, static_cast<uint16_t>(rng() % 8));
    // Half of the machines raise no request at all until an event says so;
    // the others mostly the clock's and the timers', some the lines' too.
    const uint8_t requests = chance(2) ? 0xFF : 0x00;
    const uint8_t lineRequests = chance(2) ? 0xFF : 0x00;
    // With requests on and lineRequests off the mask is 0x0A, leaving the clock and Timer2; with
    // both on it is 0xFE. With requests off the port is written as 0.
    WriteIOPort(0x0A, static_cast<uint8_t>(rng() & (0x0A | (0xF4 & lineRequests)) & requests));
    WriteIOPort(0x0B, static_cast<uint8_t>(rng() & (0x06 | (0x01 & lineRequests)) & requests));
    WriteIOPort(0x0C, static_cast<uint8_t>(rng()));
    WriteIOPort(0x64, static_cast<uint8_t>(rng() & 0x0A & requests));
    WriteIOPort(0x7D, static_cast<uint8_t>(rng() & 0x02));
    Enable(static_cast<uint16_t>(rng()));
    // Enable() has written the ports directly, so the change is announced here. It also settles
    // the time base before the clock is set by hand below.
    PortsChanged();
    // Some of them a whole number of ticks short of the half second: the
    // tick before it must still be a quiet one, the next one not.
    const uint32_t shortBy = chance(2) ? StepTime * (1 + rng() % 3000) : rng() % 3000000;
    // For example, with a step of 1000 and five ticks to go the clock starts at 499995000, and the
    // fifth tick must carry the half second.
    RtcState.Nanoseconds = chance(2) ? 500000000u - shortBy : rng() % 500000000u;
    if (chance(4)) FlashIntConfig = 0x80000000u | (rng() & 3);
    if (chance(2)) InputLineState = static_cast<uint8_t>(rng() & 0x77);
    const TickState start = TickState::Take();
    // Events change these during the first play, and TickState does not hold them, so they are
    // kept aside for the second.
    const uint32_t startStep = StepTime, startFrame = FramePeriod, startFlash = FlashIntConfig;
    // Drawn once and used by both plays, so that they see the same events on the same ticks. No
    // event may therefore draw a number depending on which tick function is running.
    const uint32_t seed = rng();

    // One run of the ticks; tick is the tick under test or the reference.
    auto play = [&](void (*tick)(), std::vector<TickState>& seen, std::vector<uint64_t>& hashes) {
      start.Put();
      StepTime = startStep, FramePeriod = startFrame, FlashIntConfig = startFlash;
      MouseButton = MouseX = MouseY = -1;
      std::mt19937 ev(seed);
      auto evChance = [&ev](unsigned in) { return ev() % in == 0; };
      for (int t = 0; t < kTicks; ++t) {
        if (evChance(50)) {  // the mouse over the LCD window, moved while messages are pumped
          MouseButton = static_cast<int32_t>(ev() % 3) - 1;
          MouseX = static_cast<int32_t>(ev() % 140) - 20;
          MouseY = static_cast<int32_t>(ev() % 140) - 20;
          PortsChanged();
        }
        // Changed without PortsChanged(), so the tick must notice by itself that a halt began or
        // ended inside a granted quiet stretch.
        if (evChance(100)) HaltFlag ^= 1;  // HLT, or the run control waking it
        if (evChance(150)) {
          // Seventeen equally likely values; port writes own four of them and so come up most
          // often.
          switch (ev() % 17) {
            case 0: HaltFlag = 1; break;  // HLT
            case 1: HaltFlag = 0; break;  // the run control
            case 2: InterruptShadow = 1; break;
            case 3: CpuRegisters[kRFLAGS] ^= kFIF; break;
            case 4: FlashWriteDone = 1; break;  // a program operation completed
            case 5:
            case 6:
            case 7:
            case 8: {
              const uint8_t port = kPorts[ev() % sizeof kPorts];
              WriteIOPort(port, static_cast<uint8_t>(ev()));
              break;
            }
            case 9: SetKeyMatrix(1 + ev() % 8, evChance(4) ? 255 : 1 + ev() % 12, ev() & 1); break;
            case 10:
              SetInterruptRequestLine(static_cast<int>(ev() % 9), static_cast<uint8_t>(ev() & 1));
              break;
            case 11: WakeFromHalt(); break;
            case 16:  // the message loop delivering the NMI button and more together
              // The NMI freezes the updates of the coming tick, so the key or port change made
              // beside it must not be lost but be handled on the tick after.
              SetInterruptRequestLine(1, 1);
              if (ev() & 1)
                SetKeyMatrix(1 + ev() % 8, 1 + ev() % 12, 1);
              else
                WriteIOPort(0x65, 0x80);
              break;
            case 12:
              // Changes the length of a step in mid-run. Ticks already counted down must be
              // accounted with the old step, not the new one.
              MachineSettings.SetClock(1 + ev() % 100);
              SetupTiming();
              break;
            case 13: {  // the port dialog or a test, behind the port functions' back
              const uint8_t port = kPorts[ev() % sizeof kPorts], value = static_cast<uint8_t>(ev());
              IOPortImage[port] = value;
              PortsChanged();
              break;
            }
            case 14:  // the configuration switching the flash-complete pulse
              // Switches the pulse off three times in four, possibly in the middle of a pulse.
              FlashIntConfig = evChance(4) ? 0x80000000u | (ev() & 3) : 0;
              PortsChanged();
              break;
            default: {  // the clock or a timer moved by hand
              // Called before the assignment here, unlike in the port case: the lagging
              // accumulators must be settled first, or the owed time would be added on top of the
              // value set by hand.
              PortsChanged();
              const uint32_t v = ev();
              // One random number serves three choices. Bit 1 asks for a whole number of ticks and
              // bit 0 picks the clock over Timer2: v = 3 puts the clock four steps before the half
              // second.
              const uint32_t shortBy = (v & 2) ? StepTime * (1 + v % 7) : v % 20000;
              if (v & 1)
                RtcState.Nanoseconds = 500000000u - shortBy;
              else
                Timer2.Accumulator = Timer2.Period > shortBy ? Timer2.Period - shortBy : 0;
              break;
            }
          }
        }
        // Looked at before the call, because the tick itself uses up the count. A shadowed tick is
        // left out, as it returns without counting down.
        if (tick == &TickPeripherals && iostep::QuietTicksLeft && !InterruptShadow) ++countedDown;
        tick();
        // Comparing after every tick pins a divergence to the tick where it began, even if the
        // states agree again later.
        hashes.push_back(ExactStateHash());
        // Four full snapshots per run add what the hash leaves out, such as the accumulators and
        // the stack. Take() settles the time base each time, so taking them much more often would
        // cut the quiet stretches short and test less.
        if (t % 1000 == 999) seen.push_back(TickState::Take());
      }
    };
    std::vector<TickState> counted, stepped;
    std::vector<uint64_t> countedHashes, steppedHashes;
    play(&TickPeripherals, counted, countedHashes);
    play(&StepByStepTick, stepped, steppedHashes);
    ticks += kTicks;
    ASSERT_EQ(counted.size(), stepped.size());
    // Both lists hold one hash per tick and are equally long, which the three-iterator form needs.
    // The reported index counts from 0.
    const auto mismatch =
        std::mismatch(countedHashes.begin(), countedHashes.end(), steppedHashes.begin());
    if (mismatch.first != countedHashes.end()) {
      ++differing;
      ADD_FAILURE() << "run " << run << " differs after tick "
                    << (mismatch.first - countedHashes.begin());
    }
    for (size_t i = 0; i < counted.size(); ++i)
      if (!(counted[i] == stepped[i])) {
        ++differing;
        ADD_FAILURE() << "run " << run << " differs at tick " << 1000 * (i + 1) << ":"
                      << Difference(counted[i], stepped[i]);
        // Later snapshots would mostly repeat the consequences of the first difference.
        break;
      }
    // A run can add two to the count, one for its hashes and one for its snapshots, so the limit
    // may be reached after three bad runs.
    ASSERT_LT(differing, 5);
  }
  EXPECT_EQ(differing, 0);
  // Many ticks of these machines are quiet: the countdown must carry them.
  EXPECT_GT(countedDown, ticks / 10) << countedDown << " of " << ticks;
}

}  // namespace
