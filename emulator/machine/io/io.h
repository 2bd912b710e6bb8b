// The TK5502's on-chip peripherals as the processor sees them through its
// 64 K I/O port space: the port latches with their masks and handlers, the
// interrupt controller, the per-instruction peripheral tick, the resets, the
// real-time clock, the interval and frame timers, the touch A/D converter,
// the key matrix, the external request lines, the general-purpose pin groups
// and the buzzer.
//
// Plain modules with process-wide state, as the processor core is: the port
// functions of ioport.h are defined here, and everything below is read and
// written directly by the shell, the port dialogs and the configuration.
// Everything runs on the GUI thread; nothing is locked.
//
// Outside parties are reached through plain functions resolved at link time:
// the LCD plug-in's port and mouse exports (plugin_abi.h), the memory
// manager's port hooks, the CPU memory accesses and the flash model's
// FlashResetAll (memif.h). The buzzer's sound goes to a BuzzerSink (buzzer.h).
//
// Files: chip/io/port_table.h (one row per port: masks, reset value,
// handler, named bits; shared with the LCD plug-in), ports.cpp (port space, masks, read and write
// dispatch, A/D, pin groups, transpose unit, index pair), inputs.cpp (pen, external lines, key
// matrix, flash-complete pulse), tick.cpp (tick, dispatch, timing, request
// buttons, resets), timebase.cpp (clock, timers, frame timer), buzzer.cpp
// (tone selection and the WAV image), settings.cpp (hardware settings);
// tick_steps.h holds the per-instruction steps, inlined into the tick.
#pragma once
#include <cstdint>

#include "ioport.h"

// ---------------------------------------------------------------------------
// Port space (ports.cpp)

// One latch per port 0x0000-0xFFFF. Unless a handler says otherwise a write
// stores the masked value and a read returns it. The memory manager reads
// its control ports straight from here; the port dialogs edit pin latches in
// place.
extern uint8_t IOPortImage[65536];
// ANDed into every value written to / read from a port below 0x100.
extern const uint8_t (&PortWriteMask)[256];
extern const uint8_t (&PortReadMask)[256];

// Touch A/D: four 10-bit results, and the battery channel that the BLD1
// button pulls down.
extern uint16_t AdResults[4];
extern uint16_t BatteryLevel;

// Pen position in tablet pixels, -1 when up or outside the tablet; the
// tablet is (0, 0) to (TabletWidth, TabletHeight), exclusive.
extern int32_t PenX, PenY;
extern uint16_t TabletWidth, TabletHeight;
// Tablet = the window plus its spaces, from the hardware settings.
void UpdateTabletSize();
// 1023 when the pen is up or the A/D unit is off; else the channel's value.
uint16_t ConvertTouchPosition(int channel);

// External pin levels of the six general-purpose groups (entries 0-5 used;
// group 1 keeps its four pins in bits 4-7), and the levels a reset copies in.
extern uint8_t PinState[16];
extern uint8_t PinResetState[16];

// The index/data pair at 0xFFA0/0xFFA1.
extern uint8_t IndexRegister;
extern uint8_t IndexedRegisters[8];

// Set by a write to port 0x4E, cleared by a write to port 0x50, by an
// accepted interrupt and by the resets. With HaltFlag it freezes Timer0/1.
extern uint8_t OffModeFlag;

// Bit n of each latch of ports 0xF0-0xF7, gathered into one byte in the
// order port 0x7D bit 6 selects.
uint8_t ReadTransposedPort(unsigned n);

// ---------------------------------------------------------------------------
// Inputs (inputs.cpp)

// Key matrix: row 1-12 at index 0-11, bit n-1 = return line KI n pressed.
extern uint8_t KeyMatrix[12];
extern uint8_t PrevKeyMatrix[12];  // as of the last tick that processed a change
extern uint8_t AllLineKeyMask;     // KI bits pressed by an all-lines key since the last clear
extern uint8_t AllLineKeyState;    // KI bits of all-lines keys held now
extern uint8_t PrevAllLineKeyState;
extern uint8_t KeyChanged;
// A key event: bit 1-8 (KI line), row 1-12 or 255 (every output line),
// pressed non-zero for a press. Anything outside those ranges is ignored.
void SetKeyMatrix(int bit, int row, int pressed);
// The return lines that the scan word of ports 0x13/0x14 selects.
uint8_t ReadKeyMatrix();

// External request lines: BLD1 bit 0, BLD2 1, SW 2, INT1 4, INT0 5, BLD3 6;
// bit 7 of the state makes BLD3 act as NMI. Polarity 1 = active low.
enum InputLine : uint8_t {
  kIlBld1 = 0x01,
  kIlBld2 = 0x02,
  kIlSw = 0x04,
  kIlPen = 0x08,
  kIlInt1 = 0x10,
  kIlInt0 = 0x20,
  kIlBld3 = 0x40,
  kIlBld3IsNmi = 0x80,
};
extern uint8_t InputLineState;
extern uint8_t InputLinePolarity;
extern uint8_t PrevLineLevels;    // port 0x52 as of the previous tick
extern uint8_t InputLinesPrimed;  // cleared by reset: the next tick sees no edge

// Flash-complete pulse: FlashIntConfig bit 31 enable, bit 0 INT1 instead of
// INT0, bit 1 the "Neg." choices. The flash chips set FlashWriteDone when a
// program operation completes.
enum FlashIntBit : uint32_t {
  kFlashIntOnInt1 = 0x01,
  kFlashIntNegative = 0x02,
  kFlashIntEnable = 0x80000000u,
};
extern uint32_t FlashIntConfig;
extern int32_t FlashWriteDone;
extern int32_t FlashPulseCounter;

// The per-tick updaters, in the order TickPeripherals runs them (with
// UpdateTimeBase between the first and the second).
void UpdateFlashInterrupt();
void UpdateKeyInterrupt();
void UpdateInputLines();
void UpdatePort66Request();

// ---------------------------------------------------------------------------
// Interrupt controller, tick and resets (tick.cpp)

extern uint8_t NmiPending;
// InputLineState bit of each request line, by the shell's button number:
// 1 NMI, 2 INT0, 3 INT1, 4 BLD1, 5 BLD2, 6 SW, 7 BLD3, 8 none (0 unused).
extern const uint8_t InterruptLineMasks[9];
// Nanoseconds of device time per executed instruction, and between frame
// timer expiries.
extern uint32_t StepTime;
extern uint32_t FramePeriod;

// Interrupt sources: the numbers added to the vector base (port 0x0D).
enum InterruptSource : uint8_t {
  IntSource0 = 0,
  IntRtc = 1,
  IntInt0 = 2,
  IntTimer2 = 3,
  IntAdConvert = 4,
  IntPen = 5,
  IntKey = 6,
  IntInt1 = 7,
  IntBldSw = 8,
  IntTimer0 = 9,
  IntTimer1 = 10,
  IntFrame = 11,
  IntSource12 = 12,
  IntTimer3 = 13,
};

// After every executed instruction. Most ticks of a running program change
// nothing but the time: a tick that has to work the machine out also grants
// the number of following ticks that are certain to be like that (until a
// counter reaches its next step, at the latest), and those ticks only count
// down; their time reaches the counters when the grant runs out or when
// PortsChanged() is called.
void TickPeripherals();
// Direct access to the port model's state. Everything that changes its state
// through the functions here (the port functions, the key and button events,
// the resets, SetupTiming, the updaters and handlers) keeps the tick exact by
// itself, and so do the processor's own flags (HaltFlag, InterruptShadow,
// FLAGS) and the flash chips' FlashWriteDone. Code that reads or writes the
// variables of this header directly instead (the port dialogs editing
// latches in IOPortImage, the configuration setting FlashIntConfig, tests)
// calls PortsChanged() first: it brings the clock, timer and frame
// accumulators up to date and makes the next tick work the machine out
// afresh. For latches and flags, calling it right after the change (before
// the next tick) does as well; for the accumulators and StepTime it must
// come before. Which latches the tick reads is the tickWatches column of
// port_table.h; the memory manager's own latches, which it writes through
// its pointer to IOPortImage, play no part in the tick.
void PortsChanged();
void DispatchInterrupt();
// StepTime and FramePeriod from the hardware settings' clock and frame rate.
void SetupTiming();
// The interrupt buttons: line 0-8 and 1 on a press, (0, 0) on release.
void SetInterruptRequestLine(int line, uint8_t pressed);
// The reset command calls both, in this order. Registers to their power-on
// values (CS:IP = FFFF:0000), port latches and peripherals to reset state.
int ResetPeripherals();
void ResetRegistersAndPorts();
void SetPortResetValues();
// The start of a run (keys released, halt ended) and of a trace step.
void ClearKeysAndWake();
void WakeFromHalt();
// The interrupt-line levels and polarities from the hardware settings'
// "Negative" boxes; port 0x52 takes them too.
void LogicReset();
// Every variable of the port model back to its value at process start (the
// resets above leave the clock, the timers, the keys and the A/D results
// alone); the tests call it.
void ResetIoState();

// ---------------------------------------------------------------------------
// Real-time clock, interval timers, frame timer (timebase.cpp)
//
// During a quiet stretch of ticks the nanosecond accumulators below lag
// behind; PortsChanged() brings them up to date (see TickPeripherals).

struct RtcRecord {
  uint32_t Nanoseconds;  // towards the next half second
  uint16_t HalfSecond;   // 0 or 500 (milliseconds)
  uint8_t Seconds, Minutes, Hours;
  uint32_t Day;  // 17 bits
};
extern RtcRecord RtcState;

struct IntervalTimer {
  uint32_t Accumulator;  // ns since the last expiry
  uint32_t Period;       // ns; 0 expires on every tick
};
extern IntervalTimer Timer0, Timer1, Timer2, Timer3;
extern uint32_t FrameAccumulator;

// The clock and timer step, second in the tick.
void UpdateTimeBase();
// Port-write handlers (value already masked).
void WriteRtcSetCommand(uint8_t value);  // 0x1D
void WriteTimerEnables(uint8_t value);   // 0x24
void WriteTimer3Enable(uint8_t value);   // 0x4A
void RecomputeTimerPeriods();            // after 0x28-0x2D, 0x48, 0x49

// ---------------------------------------------------------------------------
// Buzzer (buzzer.cpp; the sink is in buzzer.h)

constexpr uint32_t kWaveBytes = 44144;
constexpr uint32_t kWaveHeaderBytes = 44;
constexpr uint32_t kWaveSamples = 44100;
extern int32_t BuzzerPattern;  // 0 continuous, 1-3 beeps
extern uint8_t WaveBuffer[kWaveBytes];
// Builds the one-second WAV image (unless this pattern and tone were the
// last built). tone is in hertz; below 1 counts as 1.
void BuildToneWave(int32_t pattern, uint32_t tone, uint8_t* buffer);
// The next request builds afresh.
void ForgetToneWave();
// Handlers of ports 0x00 (control) and 0x4C (option), value already masked.
void WriteBuzzerControl(uint8_t value);
void WriteBuzzerOption(uint8_t value);
// The buzzer sounds only while a command runs the machine: the end of a run
// and the reset stop the sink; a run that starts with the buzzer on in port
// 0x00 (bit 7) plays its sound again.
void StopBuzzer();
void ResumeBuzzer();
