// The per-instruction path: the steps of TickPeripherals, inlined into it.
// Each step is a few tests on plain variables; the rare work (a half second
// of the clock, a key change, a flash pulse, the mouse, a request to
// dispatch) is called out of line. QuietTick, tried first, is the whole tick
// of a machine in which only time passes. Private to the port model.
#pragma once
#include <cstdint>

#include "cpu/cpu.h"
#include "io.h"

namespace iostep {

#define IOSTEP_INLINE [[gnu::always_inline]] inline

IOSTEP_INLINE uint8_t& Port(unsigned p) {
  return IOPortImage[p];
}

// Ticks granted as quiet and not run yet (tick.cpp).
extern uint32_t QuietTicksLeft;

// Out of line (inputs.cpp, timebase.cpp, tick.cpp).
void FlashPulse();
void ClockHalfSecond();
void KeyRequest();
uint8_t SamplePen(uint8_t lines);
void Dispatch();

IOSTEP_INLINE void FlashInterrupt() {
  if (FlashIntConfig & 0x80000000u) FlashPulse();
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

  if (!((Port(0x24) & 0x07) | (Port(0x4A) & 0x01) | (Port(0x6A) & 0x01))) {
    FrameAccumulator = 0;
    return;  // no timer runs
  }
  if ((Port(0x24) & 0x04) && Expired(Timer2) && (Port(0x0A) & 0x08)) Port(0x0E) |= 0x08;
  if ((Port(0x4A) & 0x01) && Expired(Timer3) && (Port(0x64) & 0x02)) Port(0x65) |= 0x08;

  const uint8_t frame = Port(0x6A);
  if (frame & 0x01) {
    FrameAccumulator += StepTime / 2;
    if (frame & 0x80) FrameAccumulator += StepTime / 2;  // full speed
    if (FrameAccumulator >= FramePeriod) {
      FrameAccumulator -= FramePeriod;
      if ((Port(0x64) & 0x08) && (Port(0x7D) & 0x02)) Port(0x65) |= 0x02;
    }
  } else {
    FrameAccumulator = 0;
  }

  if (HaltFlag && OffModeFlag) return;  // OFF mode stops Timer0 and Timer1 only
  if ((Port(0x24) & 0x01) && Expired(Timer0) && (Port(0x0B) & 0x02)) Port(0x0F) |= 0x02;
  if ((Port(0x24) & 0x02) && Expired(Timer1) && (Port(0x0B) & 0x04)) Port(0x0F) |= 0x04;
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
        static_cast<uint8_t>((v & 0x04 ? 0x20 : 0) | (v & 0x80 ? 0x10 : 0) | (v & 0x20 ? 0x08 : 0));
    m.activeLow[v] =
        static_cast<uint8_t>((v & 0x20 ? 0x20 : 0) | (v & 0x80 ? 0x10 : 0) | (v & 0x02 ? 0x08 : 0));
    m.edge[v] =
        static_cast<uint8_t>((v & 0x10 ? 0x20 : 0) | (v & 0x40 ? 0x10 : 0) | (v & 0x01 ? 0x08 : 0));
    m.edgeHalted[v] = static_cast<uint8_t>(v & 0x01 ? 0x08 : 0);
  }
  return m;
}
inline constexpr LineMasks kLineMasks = MakeLineMasks();

// The requests that the enabled lines make at these levels: port 0x0E bits
// (INT0 0x04, pen 0x20, INT1 0x80) and, as 0x01, port 0x0F bit 0 (BLD2/SW).
// A line requests while at its active level (level mode), or when it has
// arrived there since the previous tick (edge mode).
IOSTEP_INLINE uint8_t LineRequestBits(uint8_t lines, bool halted) {
  const uint8_t enable = Port(0x0A), modes = Port(0x0C);
  uint8_t r = 0;
  if (Port(0x0B) & 0x01) {
    const bool bothHigh = (lines & (ilBld2 | ilSw)) == (ilBld2 | ilSw);
    if (bothHigh == ((modes & 0x08) != 0)) r |= 0x01;
  }
  const uint8_t low = kLineMasks.activeLow[modes];
  const uint8_t edge = halted ? kLineMasks.edgeHalted[modes] : kLineMasks.edge[modes];
  const uint8_t active = static_cast<uint8_t>(lines ^ low);
  const uint8_t wasActive = static_cast<uint8_t>(PrevLineLevels ^ low);
  const uint8_t req = kLineMasks.enable[enable] & active & ~(edge & wasActive);
  if (req & ilInt0) r |= 0x04;
  if (req & ilInt1) r |= 0x80;
  if (req & ilPen) r |= 0x20;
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
  return (Port(0x6A) & 0x10) | (Port(0x42) & 0x01);
}

IOSTEP_INLINE void InputLines() {
  uint8_t lines = InputLineState;
  if (PenVisible()) lines = SamplePen(lines);
  Port(0x52) = lines;
  if (!InputLinesPrimed) {
    PrevLineLevels = lines;
    InputLinesPrimed = 1;
  }
  if (const uint8_t r = LineRequestBits(lines)) {
    if (r & 0x01) Port(0x0F) |= 0x01;
    Port(0x0E) |= r & 0xFE;
    if (r & 0x80) Port(0x65) |= 0x80;
  }
  PrevLineLevels = lines;
}

IOSTEP_INLINE void Port66Request() {
  const uint8_t p65 = Port(0x65);
  const uint8_t want = static_cast<uint8_t>(Port(0x66) ? p65 | 0x10 : p65 & ~0x10);
  if (want != p65) Port(0x65) = want;
}

// Nothing to dispatch unless an NMI waits or some pending bit is set (port
// 0x0E bits 1-7, 0x0F bits 0-2, 0x65 bits 0-5).
IOSTEP_INLINE void DispatchIfPending() {
  if (NmiPending | (Port(0x0E) & 0xFE) | (Port(0x0F) & 0x07) | (Port(0x65) & 0x3F)) Dispatch();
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
  const uint8_t timers = Port(0x24), frame = Port(0x6A);
  const bool t3 = Port(0x4A) & 0x01;
  const bool t01 = !(HaltFlag && OffModeFlag);
  const uint32_t frameStep = (frame & 0x80) ? 2 * (step / 2) : step / 2;
  if ((timers & 0x04) && !Quiet(Timer2, step)) return false;
  if (t3 && !Quiet(Timer3, step)) return false;
  if ((frame & 0x01) &&
      !(FramePeriod > FrameAccumulator && FramePeriod - FrameAccumulator > frameStep))
    return false;
  if (t01 && (timers & 0x01) && !Quiet(Timer0, step)) return false;
  if (t01 && (timers & 0x02) && !Quiet(Timer1, step)) return false;
  if (timers & 0x04) Timer2.Accumulator += step;
  if (t3) Timer3.Accumulator += step;
  FrameAccumulator = (frame & 0x01) ? FrameAccumulator + frameStep : 0;
  if (t01 && (timers & 0x01)) Timer0.Accumulator += step;
  if (t01 && (timers & 0x02)) Timer1.Accumulator += step;
  return true;
}

IOSTEP_INLINE bool QuietTick() {
  if (NmiPending | KeyChanged | (InputLinesPrimed ^ 1)) return false;
  if (FlashIntConfig & 0x80000000u) return false;
  if (PenVisible() | Port(0x66) | (Port(0x0E) & 0xFE) | (Port(0x0F) & 0x07) | (Port(0x65) & 0x3F))
    return false;
  if (((Port(0x0B) & 0x01) | (Port(0x0A) & 0xA4)) && LineRequestBits(InputLineState)) return false;
  const uint32_t step = StepTime;
  if (RtcState.Nanoseconds >= 500000000u - step) return false;
  if ((Port(0x24) & 0x07) | (Port(0x4A) & 0x01) | (Port(0x6A) & 0x01)) {
    if (!QuietTimers(step)) return false;
  } else {
    FrameAccumulator = 0;
  }
  RtcState.Nanoseconds += step;
  Port(0x52) = PrevLineLevels = InputLineState;
  return true;
}

#undef IOSTEP_INLINE

}  // namespace iostep
