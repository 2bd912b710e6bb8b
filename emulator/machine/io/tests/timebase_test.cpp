// The time base: clock roll-overs, flags and alarms, the set command, timer
// periods, expiries and enables, the frame timer and OFF mode.
#include "io_fixture.h"

using namespace iotest;

namespace {

// Puts the clock fields straight into the state before a roll-over, so that one call of the time
// base crosses it.
class ClockTest : public IoTest {
 protected:
  // One half-second step of the clock.
  static void HalfSecond() {
    // Leaves the counter one step short of 500,000,000 ns, so the single update below completes
    // the half second: at the default step, 499,999,000 + 1,000. This stands in for 500,000 ticks.
    RtcState.Nanoseconds = 500000000u - StepTime;
    UpdateTimeBase();
  }
  // Nanoseconds is left as it was; `half` is in milliseconds, 0 or 500.
  static void SetTime(uint32_t day, uint8_t h, uint8_t m, uint8_t s, uint16_t half) {
    RtcState.Day = day;
    RtcState.Hours = h;
    RtcState.Minutes = m;
    RtcState.Seconds = s;
    RtcState.HalfSecond = half;
  }
};

TEST_F(ClockTest, HalfSecondEvery500000TicksAtTheDefaultClock) {
  SetupTiming();
  ASSERT_EQ(StepTime, 1000u);
  // One tick short: 499,999 x 1,000 ns = 499,999,000 ns, so HalfSecond must still read 0.
  for (unsigned i = 0; i < 499999; ++i) UpdateTimeBase();
  EXPECT_EQ(RtcState.HalfSecond, 0);
  UpdateTimeBase();
  EXPECT_EQ(RtcState.HalfSecond, 500);
  EXPECT_EQ(RtcState.Nanoseconds, 0u);
  for (unsigned i = 0; i < 500000; ++i) UpdateTimeBase();
  EXPECT_EQ(RtcState.HalfSecond, 0);
  EXPECT_EQ(RtcState.Seconds, 1);
}

TEST_F(ClockTest, RollOversAndFlags) {
  struct Case {
    const char* what;
    uint32_t day;
    uint8_t h, m, s;
    uint16_t half;
    uint32_t dayAfter;
    uint8_t hAfter, mAfter, sAfter;
    uint16_t halfAfter;
    uint8_t flags;  // with every flag enabled (port 0x16 = 0x3C)
  };
  // The flags add up, since a larger roll-over includes the smaller ones: a minute gives 0x04 |
  // 0x08 | 0x10 = 0x1C. A new day has no flag of its own and reads like an hour. The day counter
  // has 17 bits, so 0x1FFFF wraps to 0.
  const Case cases[] = {
      {"half second", 5, 10, 20, 30, 0, 5, 10, 20, 30, 500, 0x04},
      {"second", 5, 10, 20, 30, 500, 5, 10, 20, 31, 0, 0x0C},
      {"minute", 5, 10, 20, 59, 500, 5, 10, 21, 0, 0, 0x1C},
      {"hour", 5, 10, 59, 59, 500, 5, 11, 0, 0, 0, 0x3C},
      {"day", 5, 23, 59, 59, 500, 6, 0, 0, 0, 0, 0x3C},
      {"last day", 0x1FFFF, 23, 59, 59, 500, 0, 0, 0, 0, 0, 0x3C},
  };
  for (const Case& c : cases) {
    ResetAll();
    IOPortImage[0x16] = 0x3C;
    SetTime(c.day, c.h, c.m, c.s, c.half);
    HalfSecond();
    EXPECT_EQ(RtcState.Day, c.dayAfter) << c.what;
    EXPECT_EQ(RtcState.Hours, c.hAfter) << c.what;
    EXPECT_EQ(RtcState.Minutes, c.mAfter) << c.what;
    EXPECT_EQ(RtcState.Seconds, c.sAfter) << c.what;
    EXPECT_EQ(RtcState.HalfSecond, c.halfAfter) << c.what;
    EXPECT_EQ(IOPortImage[0x1C], c.flags) << c.what;
    EXPECT_EQ(IOPortImage[0x0E], 0) << c.what;  // request not enabled
  }
}

TEST_F(ClockTest, FlagsNeedTheirEnablesAndRaiseTheClockRequest) {
  // The next half second rolls seconds, minutes and hours over together, yet only the flag enabled
  // in port 0x16 may be set.
  SetTime(0, 10, 59, 59, 500);
  IOPortImage[0x16] = 0x08;  // seconds only
  IOPortImage[0x0A] = 0x02;
  HalfSecond();
  EXPECT_EQ(IOPortImage[0x1C], 0x08);
  EXPECT_EQ(IOPortImage[0x0E], 0x02);
  IOPortImage[0x1C] = IOPortImage[0x0E] = 0;
  // The request enable in port 0x0A stays on, so a clear port 0x0E shows that a roll-over without
  // an enabled flag makes no request.
  IOPortImage[0x16] = 0x00;
  HalfSecond();
  EXPECT_EQ(IOPortImage[0x1C] | IOPortImage[0x0E], 0);
}

// Alarm modes 1-3 compared at each minute roll-over (with no flag enabled);
// counted over two days from day 7, 00:00.
TEST_F(ClockTest, AlarmModes) {
  struct Case {
    uint8_t mode;
    int expected;
  };
  // The two days run from day 7, 00:00 to day 9, 00:00. 0x40 compares the minute alone (xx:30, 48
  // times), 0x80 hour and minute (13:30, twice), 0xC0 the day as well (day 8, once).
  const Case cases[] = {{0x00, 0}, {0x40, 48}, {0x80, 2}, {0xC0, 1}};
  for (const Case& c : cases) {
    ResetAll();
    IOPortImage[0x16] = c.mode;
    IOPortImage[0x17] = 30;    // minute
    IOPortImage[0x18] = 13;    // hour
    IOPortImage[0x19] = 8;     // day 8
    // Bit 0 is day bit 16 and is clear here. Were the upper bits compared too, day 8 would not
    // match and mode 0xC0 would count 0.
    IOPortImage[0x1B] = 0xFE;  // above bit 16: ignored
    IOPortImage[0x1C] = 0;
    SetTime(7, 0, 0, 0, 0);
    int alarms = 0;
    for (int minute = 0; minute < 2 * 24 * 60; ++minute) {
      // 120 half seconds are one minute, so each pass ends just on a roll-over and Minutes already
      // holds the new minute.
      for (int half = 0; half < 120; ++half) HalfSecond();
      if (IOPortImage[0x1C] & 0x80) {
        ++alarms;
        EXPECT_EQ(RtcState.Minutes, 30);
        IOPortImage[0x1C] = 0;
      }
    }
    EXPECT_EQ(alarms, c.expected) << int(c.mode);
  }
}

// Ports 0x1E to 0x22 only stage values; a write to port 0x1D copies the parts its bits select:
// 0x04 the day, 0x02 the hours, 0x01 the minutes. Each step also checks that an unselected part
// kept its old value.
TEST_F(ClockTest, SetCommand) {
  SetTime(3, 4, 5, 6, 500);
  RtcState.Nanoseconds = 777;
  WriteIOPort(0x1E, 0x2A);  // minutes
  WriteIOPort(0x1F, 0x11);  // hours
  WriteIOPort(0x20, 0x34);  // day, little-endian, 17 bits
  WriteIOPort(0x21, 0x12);
  WriteIOPort(0x22, 0x01);
  WriteIOPort(0x1D, 0x04);
  EXPECT_EQ(RtcState.Day, 0x11234u);
  EXPECT_EQ(RtcState.Hours, 4);
  WriteIOPort(0x1D, 0x02);
  EXPECT_EQ(RtcState.Hours, 0x11);
  EXPECT_EQ(RtcState.Minutes, 5);
  // Setting the minutes also zeroes seconds and half second, but not the nanoseconds below them.
  WriteIOPort(0x1D, 0x01);
  EXPECT_EQ(RtcState.Minutes, 0x2A);
  EXPECT_EQ(RtcState.Seconds, 0);
  EXPECT_EQ(RtcState.HalfSecond, 0);
  EXPECT_EQ(RtcState.Nanoseconds, 777u);
  EXPECT_EQ(IOPortImage[0x1D], 0);  // no latch
}

TEST_F(IoTest, TimerPeriods) {
  struct Case {
    uint16_t low;
    uint16_t word;
    const IntervalTimer* timer;
    uint32_t period;
  };
  // Timer0 and Timer1 count units of 200 ns, Timer2 and Timer3 units of 1/16,384 s (61,035.16 ns).
  // Multiplying before truncating matters for large words: 65,535 x 61,035 would be 10,239 ns
  // short.
  const Case cases[] = {
      {0x28, 1, &Timer0, 200},
      {0x28, 0xFFFF, &Timer0, 65535u * 200},
      {0x2A, 0x1234, &Timer1, 0x1234u * 200},
      {0x2C, 1, &Timer2, 61035},
      {0x2C, 3, &Timer2, 183105},            // 183,105.47 truncated
      {0x48, 0xFFFF, &Timer3, 3999938964u},  // the product, not 65,535 x 61,035
      {0x48, 0, &Timer3, 0},
  };
  for (const Case& c : cases) {
    WriteIOPortWord(c.low, c.word);
    EXPECT_EQ(c.timer->Period, c.period) << std::hex << c.low << " " << c.word;
  }
}

TEST_F(IoTest, TimerExpiriesRaiseOnlyWhenEnabled) {
  SetupTiming();
  WriteIOPortWord(0x2C, 1);  // Timer2: 61,035 ns
  WriteIOPort(0x24, 0x04);
  int raised = 0;
  for (int t = 0; t < 1000000; ++t) {
    UpdateTimeBase();
    if (IOPortImage[0x0E] & 0x08) {
      ++raised;
      IOPortImage[0x0E] = 0;
    }
    // Expiries before this point must not be remembered: 16,384 in the whole second less 8,192 in
    // the first half leaves 8,192. The count also needs each expiry to carry its remainder over,
    // because 61,035 ns is no whole number of 1,000 ns ticks.
    if (t == 499999) IOPortImage[0x0A] = 0x08;  // the request enabled half-way
  }
  // 1,000,000 us hold 16 periods of 61.035 us...: the second half alone raises.
  EXPECT_EQ(raised, int(1000000000ull / 61035) - int(500000000ull / 61035));
}

TEST_F(IoTest, TimerWithPeriodZeroExpiresEveryTick) {
  IOPortImage[0x0B] = 0x06;
  WriteIOPort(0x24, 0x03);  // Timer0 and Timer1, word 0
  for (int t = 0; t < 5; ++t) {
    IOPortImage[0x0F] = 0;
    UpdateTimeBase();
    EXPECT_EQ(IOPortImage[0x0F], 0x06) << t;
  }
}

TEST_F(IoTest, NewPeriodAfterPeriodZeroStartsWithoutABurst) {
  IOPortImage[0x0A] = 0x08;
  WriteIOPort(0x24, 0x04);  // Timer2 with word 0: every tick
  // If these ticks piled up in the accumulator, 100,000,000 ns would be left, over 1,600 of the
  // new periods, and the loop below would see a request on every tick.
  for (int t = 0; t < 100000; ++t) UpdateTimeBase();
  WriteIOPortWord(0x2C, 1);
  int raised = 0;
  for (int t = 0; t < 200; ++t) {
    IOPortImage[0x0E] = 0;
    UpdateTimeBase();
    raised += (IOPortImage[0x0E] & 0x08) ? 1 : 0;
  }
  EXPECT_LE(raised, 4);  // 200 us hold three periods of 61 us
}

TEST_F(IoTest, EnableEdgeRestartsATimer) {
  WriteIOPortWord(0x28, 100);  // Timer0: 20 us
  WriteIOPort(0x24, 0x01);
  // 7,000 ns is below the 20,000 ns period, so no expiry disturbs the accumulator and only a
  // restart can clear it.
  for (int t = 0; t < 7; ++t) UpdateTimeBase();
  EXPECT_EQ(Timer0.Accumulator, 7000u);
  WriteIOPort(0x24, 0x01);  // already enabled: no restart
  EXPECT_EQ(Timer0.Accumulator, 7000u);
  WriteIOPort(0x24, 0x00);
  WriteIOPort(0x24, 0x01);
  EXPECT_EQ(Timer0.Accumulator, 0u);
  for (int t = 0; t < 3; ++t) UpdateTimeBase();
  WriteIOPort(0x4A, 1);  // Timer3's own enable
  // An arbitrary mark: it must survive a repeated enable and vanish on a change from 0 to 1.
  Timer3.Accumulator = 55;
  WriteIOPort(0x4A, 1);
  EXPECT_EQ(Timer3.Accumulator, 55u);
  WriteIOPort(0x4A, 0);
  WriteIOPort(0x4A, 1);
  EXPECT_EQ(Timer3.Accumulator, 0u);
}

TEST_F(IoTest, FrameTimerHalfAndFullSpeed) {
  SetupTiming();  // 70 Hz: 14,285,714 ns
  struct Case {
    uint8_t control;
    unsigned ticks;
  };
  // Full speed adds 1,000 ns a tick and half speed 500, so 14,285,714 ns are reached on tick
  // 14,286 or 28,572.
  const Case cases[] = {{0x01, 28572}, {0x81, 14286}};
  for (const Case& c : cases) {
    ResetAll();
    SetupTiming();
    IOPortImage[0x64] = 0x08;
    IOPortImage[0x7D] = 0x02;
    IOPortImage[0x6A] = c.control;
    unsigned first = 0, second = 0;
    for (unsigned t = 1; t <= 3 * c.ticks && !second; ++t) {
      UpdateTimeBase();
      if (IOPortImage[0x65] & 0x02) {
        (first ? second : first) = t;
        IOPortImage[0x65] = 0;
      }
    }
    EXPECT_EQ(first, c.ticks) << int(c.control);
    // The overshoot carries into the next frame, so the second interval can be a tick shorter: at
    // half speed the second frame comes on tick 57,143, after 28,571 ticks.
    EXPECT_NEAR(double(second - first), double(c.ticks), 1.0) << int(c.control);
  }
  // Without the gate of port 0x7D bit 1 nothing is raised; off holds it at 0.
  ResetAll();
  SetupTiming();
  IOPortImage[0x64] = 0x08;
  IOPortImage[0x6A] = 0x81;
  // 20,000 ticks at full speed pass the frame period, so an open gate would have raised a request.
  for (unsigned t = 0; t < 20000; ++t) UpdateTimeBase();
  EXPECT_EQ(IOPortImage[0x65], 0);
  IOPortImage[0x6A] = 0x00;
  UpdateTimeBase();
  EXPECT_EQ(FrameAccumulator, 0u);
}

TEST_F(IoTest, OffModeStopsOnlyTimer0AndTimer1) {
  WriteIOPortWord(0x28, 1000);
  WriteIOPortWord(0x2A, 1000);
  WriteIOPortWord(0x2C, 1000);
  WriteIOPortWord(0x48, 1000);
  WriteIOPort(0x24, 0x07);
  WriteIOPort(0x4A, 0x01);
  IOPortImage[0x6A] = 0x01;
  WriteIOPort(0x4E, 1);
  // Timer0 and Timer1 stop only while OFF mode and the halt hold together; no program runs here,
  // so the halt is set by hand. The ten ticks stay below every period, which lets the accumulators
  // show the elapsed time directly.
  HaltFlag = 1;
  for (int t = 0; t < 10; ++t) UpdateTimeBase();
  EXPECT_EQ(Timer0.Accumulator, 0u);
  EXPECT_EQ(Timer1.Accumulator, 0u);
  EXPECT_EQ(Timer2.Accumulator, 10000u);
  EXPECT_EQ(Timer3.Accumulator, 10000u);
  EXPECT_EQ(FrameAccumulator, 5000u);
  EXPECT_EQ(RtcState.Nanoseconds, 10000u);
  HaltFlag = 0;  // halted alone, or OFF alone, does not stop them
  UpdateTimeBase();
  EXPECT_EQ(Timer0.Accumulator, 1000u);
}

}  // namespace
