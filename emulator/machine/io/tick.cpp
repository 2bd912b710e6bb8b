// The interrupt controller and the per-instruction tick, the request
// buttons, and the machine resets.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "settings.h"
#include "tick_steps.h"

uint8_t NmiPending;
const uint8_t InterruptLineMasks[9] = {0, 0, kIlInt0, kIlInt1, kIlBld1, kIlBld2, kIlSw, kIlBld3, 0};
uint32_t StepTime = 1000;
uint32_t FramePeriod = 1000000000u / 70;

namespace {

using iostep::Port;

// The pending word (and the enable word, bit for bit): bits 1-7 are port
// 0x0E's, 8-10 port 0x0F's bits 0-2, the others come from port 0x65's
// (PendingWord puts each where it goes).
enum PendingWordBit : uint16_t {
  kWordSource0Alt = 1u << 0,
  kWordRtc = kRequestRtc,
  kWordInt0 = kRequestInt0,
  kWordTimer2 = kRequestTimer2,
  kWordAd = kRequestAd,
  kWordPen = kRequestPen,
  kWordKey = kRequestKey,
  kWordInt1 = kRequestInt1,
  kWordBldSw = kRequestBldSw << 8,
  kWordTimer0 = kRequestTimer0 << 8,
  kWordTimer1 = kRequestTimer1 << 8,
  kWordSource0 = 1u << 11,
  kWordTimer3 = 1u << 12,
  kWordInt1Alt = 1u << 13,
  kWordFrame = 1u << 14,
  kWordPort66 = 1u << 15,  // does not wake a halted processor
  kWordEnableLow = 0x7FF,  // the bits that ports 0x08/0x09 enable
};

// The fixed priority list, highest first: the pending-word bits of each
// entry, the source it yields, and the latch bits that accepting it clears.
struct PriorityEntry {
  uint16_t mask;
  uint8_t source;
  uint8_t clearPending, clearPending2, clearPending3;  // ports 0x0E, 0x0F, 0x65
};
constexpr PriorityEntry kPriority[11] = {
    {kWordFrame, IntFrame, 0, 0, kPendingFrame},
    {kWordSource0 | kWordSource0Alt, IntSource0, 0, 0, kPendingSource0 | kPendingSource0Alt},
    {kWordRtc, IntRtc, kRequestRtc, 0, 0},
    {kWordInt0, IntInt0, kRequestInt0, 0, 0},
    {kWordTimer2, IntTimer2, kRequestTimer2, 0, 0},
    {kWordAd, IntAdConvert, kRequestAd, 0, 0},
    {kWordTimer3, IntTimer3, 0, 0, kPendingTimer3},
    {kWordPen, IntPen, kRequestPen, 0, 0},
    {kWordKey, IntKey, kRequestKey, 0, 0},
    {kWordInt1 | kWordInt1Alt, IntInt1, kRequestInt1, 0, kPendingInt1},
    {kWordBldSw, IntBldSw, 0, kRequestBldSw, 0},
};
// The three sources with a programmable place in that list.
constexpr PriorityEntry kTimer0 = {kWordTimer0, IntTimer0, 0, kRequestTimer0, 0};
constexpr PriorityEntry kTimer1 = {kWordTimer1, IntTimer1, 0, kRequestTimer1, 0};
constexpr PriorityEntry kSource12 = {kWordPort66, IntSource12, 0, 0, kPendingPort66};

inline uint16_t Bit(bool set, uint16_t bit) {
  return set ? bit : 0;
}
inline uint16_t PendingWord() {
  const unsigned p65 = Port(kPortRequestPending3);
  return static_cast<uint16_t>(
      (Port(kPortRequestPending) & kRequestPendingBits) |
      ((Port(kPortRequestPending2) & kRequest2PendingBits) << 8) |
      Bit(p65 & kPendingSource0Alt, kWordSource0Alt) | Bit(p65 & kPendingSource0, kWordSource0) |
      Bit(p65 & kPendingTimer3, kWordTimer3) | Bit(p65 & kPendingInt1, kWordInt1Alt) |
      Bit(p65 & kPendingFrame, kWordFrame) | Bit(p65 & kPendingPort66, kWordPort66));
}
// Bits 0-10 from ports 0x08/0x09, 11-15 from port 0x63 bits 0-4.
inline uint16_t EnableWord() {
  return static_cast<uint16_t>(
      ((Port(kPortEnableLow) | (Port(kPortEnableHigh) << 8)) & kWordEnableLow) |
      ((Port(kPortEnable3) & kEnable3Bits) << 11));
}

// The slots of the three programmable sources: Timer0 at min(port 0x15 bits
// 5-7, 5), Timer1 at 10 - min(bits 0-2, 4), source 12 at 10 - min(port 0x62,
// 10).
const PriorityEntry* Choose(uint16_t active) {
  const unsigned p15 = Port(kPortTimerPriority);
  const unsigned t0 = std::min((p15 >> kTimer0SlotShift) & kTimerSlotBits, 5u);
  const unsigned t1 = 10 - std::min(p15 & kTimerSlotBits, 4u);
  const unsigned s12 =
      10 - std::min<unsigned>(Port(kPortSource12Priority) & kSource12SlotBits, 10u);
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
  CpuRegisters[kRCS] = 0xFFFF;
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
  if ((pending & ~kWordPort66) && HaltFlag) {
    OffModeFlag = 0;
    HaltFlag = 0;
    return;
  }
  if (!(CpuRegisters[kRFLAGS] & kFIF)) return;
  const uint16_t active = pending & EnableWord();
  if (!active) return;
  const PriorityEntry* e = Choose(active);
  if (!e) return;
  Port(kPortRequestPending) &= static_cast<uint8_t>(~e->clearPending);
  Port(kPortRequestPending2) &= static_cast<uint8_t>(~e->clearPending2);
  Port(kPortRequestPending3) &= static_cast<uint8_t>(~e->clearPending3);
  Enter(static_cast<uint8_t>(e->source | (Port(kPortVectorBase) & kVectorBaseBits)));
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
  if (KeyChanged &&
      ((Port(kPortRequestEnable) & kRequestKey) || PrevAllLineKeyState != AllLineKeyState ||
       std::memcmp(PrevKeyMatrix, KeyMatrix, sizeof KeyMatrix) != 0))
    return;
  QuietWatch = &kNothingToWatch;
  if (FlashIntConfig & kFlashIntEnable) {
    // At rest the pulse only holds the line at its rest level (and, on
    // INT1, port 0x65 bit 7 set), which this tick has done unless it took
    // an NMI instead.
    const bool int1 = FlashIntConfig & kFlashIntOnInt1;
    const uint8_t line = int1 ? kIlInt1 : kIlInt0;
    const uint8_t rest = (FlashIntConfig & kFlashIntNegative) ? 0 : line;
    if (FlashWriteDone || (InputLineState & line) != rest ||
        (int1 && !(Port(kPortRequestPending3) & kInt1Seen)))
      return;
    QuietWatch = &FlashWriteDone;
  }
  if (Port(kPortRequest66) | AnyPending()) return;
  // With the pen visible the lines hold the pen as this tick sampled it (a
  // tick that took an NMI sampled nothing): the mouse moves only while the
  // shell processes messages, and the shell calls PortsChanged() after
  // that, which ends the stretch.
  const bool pen = PenVisible();
  if (pen && !PenSampled) return;
  const uint8_t lines = pen ? Port(kPortInputLines) : InputLineState;
  if (pen && ((lines ^ InputLineState) & ~kIlPen)) return;
  if (PrevLineLevels != lines || Port(kPortInputLines) != lines) return;
  if (LinesEnabled() && LineRequestBitsEitherHalt(lines)) return;
  const uint8_t timers = Port(kPortTimerControl), frame = Port(kPortUnitControl);
  if (OffModeFlag && (timers & kTimer01Enables)) return;

  const uint32_t step = StepTime;
  const uint32_t frameStep = (frame & kFrameFullSpeed) ? 2 * (step / 2) : step / 2;
  uint8_t counters = 0;
  uint32_t n = Room(RtcState.Nanoseconds, 500000000u, step);
  auto count = [&](bool runs, uint8_t bit, const IntervalTimer& t) {
    if (!runs) return;
    counters |= bit;
    n = std::min(n, Room(t.Accumulator, t.Period, step));
  };
  count(timers & kTimer0Enable, kCountT0, Timer0);
  count(timers & kTimer1Enable, kCountT1, Timer1);
  count(timers & kTimer2Enable, kCountT2, Timer2);
  count(Port(kPortTimer3Control) & kTimer3Enable, kCountT3, Timer3);
  if (frame & kFrameTimerOn) {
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
  iostep::PenSampled = 0;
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
    InputLineState = static_cast<uint8_t>(
        ((InputLineState & kIlBld3IsNmi) | (InputLinePolarity & ~kIlBld3IsNmi)) ^
        InterruptLineMasks[line]);
    if (line == 4) BatteryLevel = 0x100;  // BLD1: the battery reads low
    if (line == 3) Port(kPortRequestPending3) |= kInt1Seen;
    if ((InputLineState & kIlBld3IsNmi) && line == 7) line = 1;
    if (line == 1) NmiPending = 1;
  } else {
    InputLineState =
        static_cast<uint8_t>((InputLineState & kIlBld3IsNmi) | (InputLinePolarity & ~kIlBld3IsNmi));
    BatteryLevel = 0x3FF;
  }
}

void LogicReset() {
  PortsChanged();
  const uint8_t p = MachineSettings.LinePolarity();
  InputLineState = InputLinePolarity = p;
  Port(kPortInputLines) = p;
}

int ResetPeripherals() {
  PortsChanged();
  SetupTiming();
  LogicReset();
  ResetCpuRegisters();
  std::memset(IOPortImage, 0, kLatchedPorts);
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
  // Every latch to its reset value, but for the bits a reset keeps.
  const LatchedPortTables& t = kLatchedPortTables;
  for (unsigned p = 0; p < kLatchedPorts; ++p)
    Port(p) = static_cast<uint8_t>((Port(p) & t.resetKeeps[p]) | t.resetValue[p]);
  std::memset(IOPortImage + kLatchedPorts, 0, sizeof IOPortImage - kLatchedPorts);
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
