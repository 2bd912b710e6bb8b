// The per-instruction path: the steps of TickPeripherals, inlined into it.
// Each step is a few tests on plain variables; the rare work (a half second
// of the clock, a key change, a flash pulse, a request to dispatch) is
// called out of line. Private to the port model.
#pragma once
#include <cstdint>

#include "cpu/cpu.h"
#include "io.h"

namespace iostep {

#define IOSTEP_INLINE [[gnu::always_inline]] inline

IOSTEP_INLINE uint8_t& Port(unsigned p) { return IOPortImage[p]; }

// Out of line (inputs.cpp, timebase.cpp, tick.cpp).
void FlashPulse();
void ClockHalfSecond();
void KeyRequest();
uint8_t SamplePen(uint8_t lines);
void LineRequests(uint8_t lines);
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

// The pen and the external lines. The mouse is asked only while the program
// can see the pen: through the A/D unit (port 0x6A bit 4) or pen detection
// (port 0x42 bit 0). Otherwise port 0x52 bit 3 stays 0 and no conversion
// can run before the next tick asks again.
IOSTEP_INLINE void InputLines() {
  uint8_t lines = InputLineState;
  if ((Port(0x6A) & 0x10) | (Port(0x42) & 0x01)) lines = SamplePen(lines);
  Port(0x52) = lines;
  if (!InputLinesPrimed) {
    PrevLineLevels = lines;
    InputLinesPrimed = 1;
  }
  if ((Port(0x0B) & 0x01) | (Port(0x0A) & 0xA4)) LineRequests(lines);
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

#undef IOSTEP_INLINE

}  // namespace iostep
