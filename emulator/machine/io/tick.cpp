// The interrupt controller and the per-instruction tick, the request
// buttons, and the machine resets.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "settings.h"
#include "tick_steps.h"

uint8_t NmiPending;
const uint8_t InterruptLineMasks[9] = {0x00, 0x00, 0x20, 0x10, 0x01, 0x02, 0x04, 0x40, 0x00};
uint32_t StepTime = 1000;
uint32_t FramePeriod = 1000000000u / 70;

namespace {

using iostep::Port;

// The fixed priority list, highest first: the pending-word bits of each
// entry, the source it yields, and the latch bits that accepting it clears.
struct PriorityEntry {
  uint16_t mask;
  uint8_t source;
  uint8_t clear0E, clear0F, clear65;
};
constexpr PriorityEntry kPriority[11] = {
    {0x4000, IntFrame, 0x00, 0x00, 0x02},  {0x0801, IntSource0, 0x00, 0x00, 0x21},
    {0x0002, IntRtc, 0x02, 0x00, 0x00},    {0x0004, IntInt0, 0x04, 0x00, 0x00},
    {0x0008, IntTimer2, 0x08, 0x00, 0x00}, {0x0010, IntAdConvert, 0x10, 0x00, 0x00},
    {0x1000, IntTimer3, 0x00, 0x00, 0x08}, {0x0020, IntPen, 0x20, 0x00, 0x00},
    {0x0040, IntKey, 0x40, 0x00, 0x00},    {0x2080, IntInt1, 0x80, 0x00, 0x04},
    {0x0100, IntBldSw, 0x00, 0x01, 0x00},
};
// The three sources with a programmable place in that list.
constexpr PriorityEntry kTimer0 = {0x0200, IntTimer0, 0x00, 0x02, 0x00};
constexpr PriorityEntry kTimer1 = {0x0400, IntTimer1, 0x00, 0x04, 0x00};
constexpr PriorityEntry kSource12 = {0x8000, IntSource12, 0x00, 0x00, 0x10};

// Bit 0 from port 0x65 bit 5, 1-7 port 0x0E, 8-10 port 0x0F, 11-15 port
// 0x65 bits 0, 3, 2, 1, 4.
inline uint16_t PendingWord() {
  const unsigned p65 = Port(0x65);
  return static_cast<uint16_t>(((p65 >> 5) & 1) | (Port(0x0E) & 0xFE) | ((Port(0x0F) & 7) << 8) |
                               ((p65 & 0x01) << 11) | ((p65 & 0x08) << 9) | ((p65 & 0x04) << 11) |
                               ((p65 & 0x02) << 13) | ((p65 & 0x10) << 11));
}
inline uint16_t EnableWord() {
  return static_cast<uint16_t>(((Port(0x08) | (Port(0x09) << 8)) & 0x7FF) |
                               ((Port(0x63) & 0x1F) << 11));
}

const PriorityEntry* Choose(uint16_t active) {
  const unsigned p15 = Port(0x15);
  const unsigned t0 = ((p15 >> 5) & 7) < 5 ? (p15 >> 5) & 7 : 5;
  const unsigned t1 = 10 - ((p15 & 7) < 4 ? p15 & 7 : 4);
  const unsigned s12 = 10 - ((Port(0x62) & 0x0F) < 10 ? Port(0x62) & 0x0F : 10);
  for (unsigned i = 0; i < 11; ++i) {
    if (active & kPriority[i].mask) return &kPriority[i];
    if (i == t0 && (active & kTimer0.mask)) return &kTimer0;
    if (i == t1 && (active & kTimer1.mask)) return &kTimer1;
    if (i == s12 && (active & kSource12.mask)) return &kSource12;
  }
  return nullptr;  // not reached: every active bit has a place
}

void Enter(uint8_t vector) {
  EnterInterrupt(vector);  // pushes FLAGS, CS, IP; loads the vector; FLAGS &= 0xFCFF
  OffModeFlag = 0;
  HaltFlag = 0;
}

void ResetCpuRegisters() {
  CpuRegisters.fill(0);
  CpuRegisters[rCS] = 0xFFFF;
}

}  // namespace

void DispatchInterrupt() {
  PortsChanged();
  iostep::DispatchIfPending();
}

void iostep::Dispatch() {
  if (NmiPending) {
    NmiPending = 0;
    Enter(2);
    return;
  }
  const uint16_t pending = PendingWord();
  if (!pending) return;
  // Any request wakes a halted processor, enabled or not (the port 0x66
  // request excepted); the interrupt itself is taken on a later tick.
  if ((pending & 0x7FFF) && HaltFlag) {
    OffModeFlag = 0;
    HaltFlag = 0;
    return;
  }
  if (!(CpuRegisters[rFLAGS] & fIF)) return;
  const uint16_t active = pending & EnableWord();
  if (!active) return;
  const PriorityEntry* e = Choose(active);
  if (!e) return;
  Port(0x0E) &= static_cast<uint8_t>(~e->clear0E);
  Port(0x0F) &= static_cast<uint8_t>(~e->clear0F);
  Port(0x65) &= static_cast<uint8_t>(~e->clear65);
  Enter(static_cast<uint8_t>(e->source | (Port(0x0D) & 0xF0)));
}

namespace {

// The tick in full, step by step, when the quiet tick cannot do.
[[gnu::noinline]] void FullTick() {
  if (!NmiPending) {
    iostep::FlashInterrupt();
    iostep::TimeBase();
    iostep::KeyInterrupt();
    iostep::InputLines();
    iostep::Port66Request();
  }
  iostep::DispatchIfPending();
}

// The quiet stretch granted by the last worked tick: how many ticks it
// covered, and what each of them adds to which counter.
struct QuietGrant {
  uint32_t ticks;
  uint32_t step, frameStep;
  uint8_t counters;  // kCount* bits
};
enum : uint8_t { kCountT0 = 1, kCountT1 = 2, kCountT2 = 4, kCountT3 = 8, kCountFrame = 16 };
QuietGrant Granted;
// The countdown stops early when this becomes non-zero.
constexpr int32_t kNothingToWatch = 0;
const int32_t* QuietWatch = &kNothingToWatch;

// The time of n quiet ticks of the grant, into the counters that ran.
void CatchUp(uint32_t n) {
  if (!n) return;
  const uint32_t ns = n * Granted.step;
  const uint8_t c = Granted.counters;
  RtcState.Nanoseconds += ns;
  if (c & kCountT0) Timer0.Accumulator += ns;
  if (c & kCountT1) Timer1.Accumulator += ns;
  if (c & kCountT2) Timer2.Accumulator += ns;
  if (c & kCountT3) Timer3.Accumulator += ns;
  if (c & kCountFrame) FrameAccumulator += n * Granted.frameStep;
}

// Ticks that a counter at acc can take, step by step, before one of them
// reaches period (none if it already has).
inline uint32_t Room(uint32_t acc, uint32_t period, uint32_t step) {
  if (acc >= period) return 0;
  return step ? (period - 1 - acc) / step : UINT32_MAX;
}

// After a worked tick: how many of the following ticks are certain to be
// quiet ticks (QuietTick would do them) whatever the processor does in
// between, as long as nothing else touches the port model. The processor
// alone can halt (HLT) or leave a halt: so the lines must make no request
// in either state (halted, INT0 and INT1 are level-sensitive), and OFF mode
// with Timer0 or Timer1 running is not granted (a HLT would stop them).
// The flash chips raise FlashWriteDone from inside a memory write, so with
// the flash-complete pulse enabled the countdown watches it.
void Grant() {
  using namespace iostep;
  if (NmiPending | (InputLinesPrimed ^ 1)) return;
  // A key change stays pending while the key request is disabled; the tick
  // then only copies the matrix, which this one has done unless it took an
  // NMI instead.
  if (KeyChanged && ((Port(0x0A) & 0x40) || PrevAllLineKeyState != AllLineKeyState ||
                     std::memcmp(PrevKeyMatrix, KeyMatrix, sizeof KeyMatrix) != 0))
    return;
  QuietWatch = &kNothingToWatch;
  if (FlashIntConfig & 0x80000000u) {
    // At rest the pulse only holds the line at its rest level (and, on
    // INT1, port 0x65 bit 7 set), which this tick has done unless it took
    // an NMI instead.
    const uint8_t line = (FlashIntConfig & 1) ? ilInt1 : ilInt0;
    const uint8_t rest = (FlashIntConfig & 2) ? 0 : line;
    if (FlashWriteDone || (InputLineState & line) != rest ||
        ((FlashIntConfig & 1) && !(Port(0x65) & 0x80)))
      return;
    QuietWatch = &FlashWriteDone;
  }
  if (PenVisible() | Port(0x66) | (Port(0x0E) & 0xFE) | (Port(0x0F) & 0x07) | (Port(0x65) & 0x3F))
    return;
  const uint8_t lines = InputLineState;
  if (PrevLineLevels != lines || Port(0x52) != lines) return;
  if (((Port(0x0B) & 0x01) | (Port(0x0A) & 0xA4)) && LineRequestBitsEitherHalt(lines)) return;
  const uint8_t timers = Port(0x24) & 0x07, frame = Port(0x6A);
  if (OffModeFlag && (timers & 0x03)) return;

  const uint32_t step = StepTime;
  const uint32_t frameStep = (frame & 0x80) ? 2 * (step / 2) : step / 2;
  uint8_t counters = 0;
  uint32_t n = Room(RtcState.Nanoseconds, 500000000u, step);
  auto count = [&](bool runs, uint8_t bit, const IntervalTimer& t) {
    if (!runs) return;
    counters |= bit;
    n = std::min(n, Room(t.Accumulator, t.Period, step));
  };
  count(timers & 0x01, kCountT0, Timer0);
  count(timers & 0x02, kCountT1, Timer1);
  count(timers & 0x04, kCountT2, Timer2);
  count(Port(0x4A) & 0x01, kCountT3, Timer3);
  if (frame & 0x01) {
    counters |= kCountFrame;
    n = std::min(n, Room(FrameAccumulator, FramePeriod, frameStep));
  } else if (FrameAccumulator) {
    return;  // a quiet tick would still have to hold it at 0
  }
  if (!n) return;
  Granted = QuietGrant{n, step, frameStep, counters};
  QuietTicksLeft = n;
}

// A tick that has to be worked out: the quiet stretch before it is caught
// up, the tick itself runs, and the next stretch is granted.
[[gnu::noinline]] void WorkedTick() {
  if (Granted.ticks) PortsChanged();
  if (iostep::PenVisible()) {  // the mouse is asked on every tick: neither quiet nor granted
    FullTick();
    return;
  }
  if (!iostep::QuietTick()) FullTick();
  Grant();
}

}  // namespace

uint32_t iostep::QuietTicksLeft;
using iostep::QuietTicksLeft;

void PortsChanged() {
  CatchUp(Granted.ticks - QuietTicksLeft);
  Granted.ticks = QuietTicksLeft = 0;
}

void TickPeripherals() {
  if (InterruptShadow) {  // the instruction after STI, POPF, IRET, OUT, OUTS
    InterruptShadow = 0;
    return;
  }
  if (QuietTicksLeft && !*QuietWatch) {  // nothing can happen on this tick but time passing
    --QuietTicksLeft;
    return;
  }
  WorkedTick();
}

void SetupTiming() {
  PortsChanged();
  StepTime = static_cast<uint32_t>(MachineSettings.Clock()) * 100u;
  FramePeriod = 1000000000u / static_cast<uint32_t>(MachineSettings.LcdcFreq());
}

void SetInterruptRequestLine(int line, uint8_t pressed) {
  if (line < 0 || line > 8) return;
  PortsChanged();
  if (pressed) {
    // Pressing one button releases the others.
    InputLineState = static_cast<uint8_t>(((InputLineState & 0x80) | (InputLinePolarity & 0x7F)) ^
                                          InterruptLineMasks[line]);
    if (line == 4) BatteryLevel = 0x100;  // BLD1: the battery reads low
    if (line == 3) Port(0x65) |= 0x80;
    if ((InputLineState & ilBld3IsNmi) && line == 7) line = 1;
    if (line == 1) NmiPending = 1;
  } else {
    InputLineState = static_cast<uint8_t>((InputLineState & 0x80) | (InputLinePolarity & 0x7F));
    BatteryLevel = 0x3FF;
  }
}

void LogicReset() {
  PortsChanged();
  const uint8_t p = MachineSettings.LinePolarity();
  InputLineState = InputLinePolarity = p;
  Port(0x52) = p;
}

int ResetPeripherals() {
  PortsChanged();
  SetupTiming();
  LogicReset();
  ResetCpuRegisters();
  std::memset(IOPortImage, 0, 0x100);
  std::memcpy(PinState, PinResetState, sizeof PinState);
  ForgetToneWave();
  SetPortResetValues();
  UpdateTabletSize();
  InputLinesPrimed = 0;
  RtcState.Nanoseconds = 0;
  OffModeFlag = 0;
  InterruptShadow = 0;
  HaltFlag = 0;
  NmiPending = 0;
  return 0;
}

void ResetRegistersAndPorts() {
  ResetCpuRegisters();
  SetPortResetValues();
}

void SetPortResetValues() {
  PortsChanged();
  const uint8_t p9C = Port(0x9C) & 0xF0, p9D = Port(0x9D), pB8 = Port(0xB8) & 0xE0;
  std::memset(IOPortImage, 0, sizeof IOPortImage);
  Port(0x9C) = p9C;
  Port(0x9D) = p9D;
  Port(0xB8) = pB8;
  Port(0x31) = Port(0x32) = Port(0x33) = 0xAA;
  for (unsigned p = 0x34; p <= 0x39; ++p) Port(p) = 0x88;
  Port(0x81) = 0x40;
  Port(0x83) = 0x40;
  Port(0x9B) = 0x60;
  Port(0xE5) = 0x84;
  Port(0xE8) = 0x1B;
  std::memset(IndexedRegisters, 0, sizeof IndexedRegisters);
  IndexRegister = 0;
  InputLineState = InputLinePolarity;
  BuzzerPattern = 0;
  FlashPulseCounter = 0;
  FlashWriteDone = 0;
  BatteryLevel = 0x3FF;
}

void ClearKeysAndWake() {
  PortsChanged();
  std::memset(KeyMatrix, 0, sizeof KeyMatrix);
  std::memset(PrevKeyMatrix, 0, sizeof PrevKeyMatrix);
  AllLineKeyMask = AllLineKeyState = PrevAllLineKeyState = 0;
  WakeFromHalt();
}

void WakeFromHalt() {
  PortsChanged();
  if (HaltFlag) OffModeFlag = 0;
  HaltFlag = 0;
}

void ResetIoState() {
  PortsChanged();
  std::memset(IOPortImage, 0, sizeof IOPortImage);
  std::memset(AdResults, 0, sizeof AdResults);
  BatteryLevel = 0x3FF;
  PenX = PenY = -1;
  TabletWidth = TabletHeight = 0;
  std::memset(PinState, 0, sizeof PinState);
  std::memset(PinResetState, 0, sizeof PinResetState);
  PinResetState[2] = 4;
  IndexRegister = 0;
  std::memset(IndexedRegisters, 0, sizeof IndexedRegisters);
  OffModeFlag = 0;
  std::memset(KeyMatrix, 0, sizeof KeyMatrix);
  std::memset(PrevKeyMatrix, 0, sizeof PrevKeyMatrix);
  AllLineKeyMask = AllLineKeyState = PrevAllLineKeyState = KeyChanged = 0;
  InputLineState = InputLinePolarity = 0x77;
  PrevLineLevels = InputLinesPrimed = 0;
  FlashIntConfig = 0;
  FlashWriteDone = FlashPulseCounter = 0;
  NmiPending = 0;
  StepTime = 1000;
  FramePeriod = 1000000000u / 70;
  RtcState = RtcRecord{};
  Timer0 = Timer1 = Timer2 = Timer3 = IntervalTimer{};
  FrameAccumulator = 0;
  BuzzerPattern = 0;
  std::memset(WaveBuffer, 0, sizeof WaveBuffer);
  ForgetToneWave();
}
