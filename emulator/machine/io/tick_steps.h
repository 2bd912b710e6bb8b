// The per-instruction path: the steps of TickPeripherals, inlined into it.
// Each step is a few tests on plain variables; the rare work (a half second
// of the clock, a key change, a flash pulse, the mouse, a request to
// dispatch) is called out of line. QuietTick, tried first, is the whole tick
// of a machine in which only time passes. Private to the port model.
#pragma once
#include <cstdint>

#include "cpu/cpu.h"
#include "io.h"
#include "io/port_table.h"

namespace iostep {

#define IOSTEP_INLINE [[gnu::always_inline]] inline

IOSTEP_INLINE uint8_t& Port(unsigned p) {
  return IOPortImage[p];
}

// Ticks granted as quiet and not run yet (tick.cpp).
extern uint32_t QuietTicksLeft;
// Set when a tick asked the mouse (SamplePen); the worked tick clears it.
extern uint8_t PenSampled;

// Out of line (inputs.cpp, timebase.cpp, tick.cpp).
void FlashPulse();
void ClockHalfSecond();
void KeyRequest();
uint8_t SamplePen(uint8_t lines);
void Dispatch();

IOSTEP_INLINE void FlashInterrupt() {
  if (FlashIntConfig & kFlashIntEnable) FlashPulse();
}

// Is any of the timers or the frame timer on?
IOSTEP_INLINE uint8_t AnyCounterRuns() {
  return (Port(kPortTimerControl) & kTimerEnables) | (Port(kPortTimer3Control) & kTimer3Enable) |
         (Port(kPortUnitControl) & kFrameTimerOn);
}

// One subtraction per tick: a timer expires at most once per tick. What is
// left over beyond one period (a period of 0, one shorter than StepTime, or
// one just shortened by the program) is dropped, so the accumulator never
// runs ahead and a freshly written period is not followed by a burst of
// expiries.
IOSTEP_INLINE bool Expired(IntervalTimer& t) {
  t.Accumulator += StepTime;
  if (t.Accumulator < t.Period) return false;
  t.Accumulator -= t.Period;
  if (t.Accumulator >= t.Period) t.Accumulator = t.Period ? t.Accumulator % t.Period : 0;
  return true;
}

IOSTEP_INLINE void TimeBase() {
  RtcState.Nanoseconds += StepTime;
  if (RtcState.Nanoseconds >= 500000000u) ClockHalfSecond();

  if (!AnyCounterRuns()) {
    FrameAccumulator = 0;
    return;  // no timer runs
  }
  if ((Port(kPortTimerControl) & kTimer2Enable) && Expired(Timer2) &&
      (Port(kPortRequestEnable) & kRequestTimer2))
    Port(kPortRequestPending) |= kRequestTimer2;
  if ((Port(kPortTimer3Control) & kTimer3Enable) && Expired(Timer3) &&
      (Port(kPortRequestEnable3) & kRequestEnableTimer3))
    Port(kPortRequestPending3) |= kPendingTimer3;

  const uint8_t frame = Port(kPortUnitControl);
  if (frame & kFrameTimerOn) {
    FrameAccumulator += StepTime / 2;
    if (frame & kFrameFullSpeed) FrameAccumulator += StepTime / 2;
    if (FrameAccumulator >= FramePeriod) {
      FrameAccumulator -= FramePeriod;
      if ((Port(kPortRequestEnable3) & kRequestEnableFrame) &&
          (Port(kPortDisplayControl) & kFrameRequestGate))
        Port(kPortRequestPending3) |= kPendingFrame;
    }
  } else {
    FrameAccumulator = 0;
  }

  if (HaltFlag && OffModeFlag) return;  // OFF mode stops Timer0 and Timer1 only
  if ((Port(kPortTimerControl) & kTimer0Enable) && Expired(Timer0) &&
      (Port(kPortRequestEnable2) & kRequestTimer0))
    Port(kPortRequestPending2) |= kRequestTimer0;
  if ((Port(kPortTimerControl) & kTimer1Enable) && Expired(Timer1) &&
      (Port(kPortRequestEnable2) & kRequestTimer1))
    Port(kPortRequestPending2) |= kRequestTimer1;
}

IOSTEP_INLINE void KeyInterrupt() {
  if (KeyChanged) KeyRequest();
}

// The INT0, INT1 and pen lines (port 0x52 bits 5, 4, 3) side by side: per
// line an enable (port 0x0A bits 2, 7, 5), an active-low choice (port 0x0C
// bits 5, 7, 1) and an edge choice (port 0x0C bits 4, 6, 0; for INT0 and
// INT1 only while the processor runs: a halted processor has no clock to
// latch an edge, so they are level-sensitive then).
struct LineMasks {
  uint8_t enable[256], activeLow[256], edge[256], edgeHalted[256];
};
constexpr LineMasks MakeLineMasks() {
  LineMasks m{};
  for (unsigned v = 0; v < 256; ++v) {
    m.enable[v] =
        static_cast<uint8_t>((v & kRequestInt0 ? kIlInt0 : 0) | (v & kRequestInt1 ? kIlInt1 : 0) |
                             (v & kRequestPen ? kIlPen : 0));
    m.activeLow[v] = static_cast<uint8_t>((v & kModeInt0ActiveLow ? kIlInt0 : 0) |
                                          (v & kModeInt1ActiveLow ? kIlInt1 : 0) |
                                          (v & kModePenActiveLow ? kIlPen : 0));
    m.edge[v] =
        static_cast<uint8_t>((v & kModeInt0Edge ? kIlInt0 : 0) | (v & kModeInt1Edge ? kIlInt1 : 0) |
                             (v & kModePenEdge ? kIlPen : 0));
    m.edgeHalted[v] = static_cast<uint8_t>(v & kModePenEdge ? kIlPen : 0);
  }
  return m;
}
inline constexpr LineMasks kLineMasks = MakeLineMasks();

// The requests that the enabled lines make at these levels: port 0x0E bits
// (INT0, pen, INT1) and, in bit 0, port 0x0F's BLD2/SW request.
// A line requests while at its active level (level mode), or when it has
// arrived there since the previous tick (edge mode).
IOSTEP_INLINE uint8_t LineRequestBits(uint8_t lines, bool halted) {
  const uint8_t enable = Port(kPortRequestEnable), modes = Port(kPortLineModes);
  uint8_t r = 0;
  if (Port(kPortRequestEnable2) & kRequestBldSw) {
    const bool bothHigh = (lines & (kIlBld2 | kIlSw)) == (kIlBld2 | kIlSw);
    if (bothHigh == ((modes & kModeBldSwBothHigh) != 0)) r |= kRequestBldSw;
  }
  const uint8_t low = kLineMasks.activeLow[modes];
  const uint8_t edge = halted ? kLineMasks.edgeHalted[modes] : kLineMasks.edge[modes];
  const uint8_t active = static_cast<uint8_t>(lines ^ low);
  const uint8_t wasActive = static_cast<uint8_t>(PrevLineLevels ^ low);
  const uint8_t req = kLineMasks.enable[enable] & active & ~(edge & wasActive);
  if (req & kIlInt0) r |= kRequestInt0;
  if (req & kIlInt1) r |= kRequestInt1;
  if (req & kIlPen) r |= kRequestPen;
  return r;
}
IOSTEP_INLINE uint8_t LineRequestBits(uint8_t lines) {
  return LineRequestBits(lines, HaltFlag);
}
// Halted or not: a halt only turns edge-triggered lines level-sensitive, so
// the halted requests include the running ones.
IOSTEP_INLINE uint8_t LineRequestBitsEitherHalt(uint8_t lines) {
  return LineRequestBits(lines, true);
}

// Is the pen visible to the program: through the A/D unit (port 0x6A bit 4)
// or pen detection (port 0x42 bit 0)? Only then is the mouse asked; without
// either, port 0x52 bit 3 stays 0 and no conversion can run before the next
// tick asks again.
IOSTEP_INLINE bool PenVisible() {
  return (Port(kPortUnitControl) & kAdUnitOn) | (Port(kPortPenDetect) & kPenDetectEnable);
}

// Is a line request enabled: BLD2/SW (port 0x0B) or INT0, INT1, pen (port
// 0x0A)?
IOSTEP_INLINE uint8_t LinesEnabled() {
  return (Port(kPortRequestEnable2) & kRequestBldSw) |
         (Port(kPortRequestEnable) & (kRequestInt0 | kRequestInt1 | kRequestPen));
}

IOSTEP_INLINE void InputLines() {
  uint8_t lines = InputLineState;
  if (PenVisible()) lines = SamplePen(lines);
  Port(kPortInputLines) = lines;
  if (!InputLinesPrimed) {
    PrevLineLevels = lines;
    InputLinesPrimed = 1;
  }
  if (const uint8_t r = LineRequestBits(lines)) {
    if (r & kRequestBldSw) Port(kPortRequestPending2) |= kRequestBldSw;
    Port(kPortRequestPending) |= r & kRequestPendingBits;
    if (r & kRequestInt1) Port(kPortRequestPending3) |= kInt1Seen;
  }
  PrevLineLevels = lines;
}

IOSTEP_INLINE void Port66Request() {
  const uint8_t p65 = Port(kPortRequestPending3);
  const uint8_t want =
      static_cast<uint8_t>(Port(kPortRequest66) ? p65 | kPendingPort66 : p65 & ~kPendingPort66);
  if (want != p65) Port(kPortRequestPending3) = want;
}

// Nothing to dispatch unless an NMI waits or some pending bit is set (port
// 0x0E bits 1-7, 0x0F bits 0-2, 0x65 bits 0-5).
IOSTEP_INLINE uint8_t AnyPending() {
  return (Port(kPortRequestPending) & kRequestPendingBits) |
         (Port(kPortRequestPending2) & kRequest2PendingBits) |
         (Port(kPortRequestPending3) & kPending3Bits);
}
IOSTEP_INLINE void DispatchIfPending() {
  if (NmiPending | AnyPending()) Dispatch();
}

// The whole tick of a machine in which nothing happens but time passing:
// no NMI, flash pulse, key change, visible pen, line request, port 0x66
// request or pending bit, and no counter reaching its next step. It reads
// until it knows that (and then returns false having changed nothing, so the
// full tick runs), or does the little that such a tick does and returns
// true. Every step of the full tick would find nothing to do: this is the
// same tick, without the tests and calls that lead nowhere.
IOSTEP_INLINE bool Quiet(const IntervalTimer& t, uint32_t step) {
  return t.Period > t.Accumulator && t.Period - t.Accumulator > step;
}

// The running counters of a quiet tick: false when one would reach its step.
IOSTEP_INLINE bool QuietTimers(uint32_t step) {
  const uint8_t timers = Port(kPortTimerControl), frame = Port(kPortUnitControl);
  const bool t3 = Port(kPortTimer3Control) & kTimer3Enable;
  const bool t01 = !(HaltFlag && OffModeFlag);
  const uint32_t frameStep = (frame & kFrameFullSpeed) ? 2 * (step / 2) : step / 2;
  if ((timers & kTimer2Enable) && !Quiet(Timer2, step)) return false;
  if (t3 && !Quiet(Timer3, step)) return false;
  if ((frame & kFrameTimerOn) &&
      !(FramePeriod > FrameAccumulator && FramePeriod - FrameAccumulator > frameStep))
    return false;
  if (t01 && (timers & kTimer0Enable) && !Quiet(Timer0, step)) return false;
  if (t01 && (timers & kTimer1Enable) && !Quiet(Timer1, step)) return false;
  if (timers & kTimer2Enable) Timer2.Accumulator += step;
  if (t3) Timer3.Accumulator += step;
  FrameAccumulator = (frame & kFrameTimerOn) ? FrameAccumulator + frameStep : 0;
  if (t01 && (timers & kTimer0Enable)) Timer0.Accumulator += step;
  if (t01 && (timers & kTimer1Enable)) Timer1.Accumulator += step;
  return true;
}

IOSTEP_INLINE bool QuietTick() {
  if (NmiPending | KeyChanged | (InputLinesPrimed ^ 1)) return false;
  if (FlashIntConfig & kFlashIntEnable) return false;
  if (PenVisible() | Port(kPortRequest66) | AnyPending()) return false;
  if (LinesEnabled() && LineRequestBits(InputLineState)) return false;
  const uint32_t step = StepTime;
  if (RtcState.Nanoseconds >= 500000000u - step) return false;
  if (AnyCounterRuns()) {
    if (!QuietTimers(step)) return false;
  } else {
    FrameAccumulator = 0;
  }
  RtcState.Nanoseconds += step;
  Port(kPortInputLines) = PrevLineLevels = InputLineState;
  return true;
}

#undef IOSTEP_INLINE

}  // namespace iostep
