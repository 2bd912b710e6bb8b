// The time base: the real-time clock in half-second steps with its alarm,
// the four interval timers and the LCD frame timer. Each tick adds StepTime
// nanoseconds of device time to every running counter.
#include "tick_steps.h"

RtcRecord RtcState;
IntervalTimer Timer0, Timer1, Timer2, Timer3;
uint32_t FrameAccumulator;

namespace {

using iostep::Port;
inline uint16_t PortWord(unsigned low) {
  return static_cast<uint16_t>(Port(low) | (Port(low + 1) << 8));
}
inline uint32_t PortDword(unsigned low) {
  return Port(low) | (Port(low + 1) << 8) | (Port(low + 2) << 16) | (uint32_t{Port(low + 3)} << 24);
}

constexpr uint32_t kHalfSecond = 500000000;

// Timer0/1 count 200 ns units; Timer2/3 count 1/16,384 s, the product
// truncated to whole nanoseconds (65,535 units stay below 2^32 ns).
inline uint32_t FastPeriod(uint16_t word) {
  return uint32_t{word} * 200u;
}
inline uint32_t SlowPeriod(uint16_t word) {
  return static_cast<uint32_t>(uint64_t{word} * 1000000000u / 16384u);
}

}  // namespace

// A half second has passed: roll the time of day over, raise the flags the
// program enabled, compare the alarm once a minute.
void iostep::ClockHalfSecond() {
  RtcRecord& c = RtcState;
  c.Nanoseconds -= kHalfSecond;

  bool second = false, minute = false, hour = false;
  c.HalfSecond = static_cast<uint16_t>(c.HalfSecond + 500);
  if (c.HalfSecond >= 1000) {
    c.HalfSecond = 0;
    second = true;
    if (++c.Seconds >= 60) {
      c.Seconds = 0;
      minute = true;
      if (++c.Minutes >= 60) {
        c.Minutes = 0;
        hour = true;
        if (++c.Hours >= 24) {
          c.Hours = 0;
          c.Day = (c.Day + 1) & kClockDayBits;
        }
      }
    }
  }

  const uint8_t enables = Port(kPortClockControl);
  uint8_t flags = 0;
  if (hour && (enables & kClockEveryHour)) flags |= kClockEveryHour;
  if (minute) {
    if (enables & kClockEveryMinute) flags |= kClockEveryMinute;
    // The alarm has its own enable (the mode); it is compared at every
    // minute roll-over whether or not the minute flag is enabled.
    bool match = false;
    switch (enables >> kClockAlarmModeShift) {
      case 1: match = c.Minutes == Port(kPortAlarmMinutes); break;
      case 2:
        match = c.Hours == Port(kPortAlarmHours) && c.Minutes == Port(kPortAlarmMinutes);
        break;
      case 3:
        match = c.Day == (PortDword(kPortAlarmDay0) & kClockDayBits) &&
                c.Hours == Port(kPortAlarmHours) && c.Minutes == Port(kPortAlarmMinutes);
        break;
      default: break;
    }
    if (match) flags |= kClockFlagAlarm;
  }
  if (second && (enables & kClockEverySecond)) flags |= kClockEverySecond;
  if (enables & kClockEveryHalfSecond) flags |= kClockEveryHalfSecond;
  if (flags) {
    Port(kPortClockFlags) |= flags;
    if (Port(kPortRequestEnable) & kRequestRtc) Port(kPortRequestPending) |= kRequestRtc;
  }
}

void UpdateTimeBase() {
  PortsChanged();
  iostep::TimeBase();
}

void WriteRtcSetCommand(uint8_t value) {
  PortsChanged();
  if (value & kClockSetDay) RtcState.Day = PortDword(kPortClockDay0) & kClockDayBits;
  if (value & kClockSetHours) RtcState.Hours = Port(kPortClockHours);
  if (value & kClockSetMinutes) {
    RtcState.Minutes = Port(kPortClockMinutes);
    RtcState.Seconds = 0;
    RtcState.HalfSecond = 0;
  }
}

void WriteTimerEnables(uint8_t value) {
  PortsChanged();
  const uint8_t rising = static_cast<uint8_t>(value & ~Port(kPortTimerControl));
  if (rising & kTimer0Enable) Timer0.Accumulator = 0;
  if (rising & kTimer1Enable) Timer1.Accumulator = 0;
  if (rising & kTimer2Enable) Timer2.Accumulator = 0;
}

void WriteTimer3Enable(uint8_t value) {
  PortsChanged();
  if ((value & kTimer3Enable) && !(Port(kPortTimer3Control) & kTimer3Enable))
    Timer3.Accumulator = 0;
}

void RecomputeTimerPeriods() {
  PortsChanged();
  Timer0.Period = FastPeriod(PortWord(kPortTimer0Low));
  Timer1.Period = FastPeriod(PortWord(kPortTimer1Low));
  Timer2.Period = SlowPeriod(PortWord(kPortTimer2Low));
  Timer3.Period = SlowPeriod(PortWord(kPortTimer3Low));
}
