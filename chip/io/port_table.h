// The TK5502's I/O ports: one row per port, in port order, with its masks,
// its reset value, where the machine model sends a write, where it takes a
// read from, and whether the tick watches its latch. The port model's mask
// tables, its reset values and its read and write dispatch are built from
// these rows; the memory manager's control ports are rows too, their
// handling stays in the memory manager; the LCD controller's registers are
// latches here and the LCD plug-in's business. A port without a row is a
// plain latch with masks 0xFF below 0x100, and reads 0xFF with writes
// dropped from 0x100 up.
//
// The bits that the model tests are named beside their port. A new port is
// one row here and its handler.
#pragma once
#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Port numbers, in port order. Ports whose function the model does not know
// (it keeps their latch under their masks) are named kPortLatchNN.

enum PortNumber : uint16_t {
  kPortBuzzerControl = 0x00,
  kPortLcdMode = 0x02,  // the LCD controller's registers: kPortLcd...
  kPortLcdBlank = 0x03,
  kPortLatch04 = 0x04,
  kPortLatch05 = 0x05,
  kPortLcdVramLow = 0x06,
  kPortLcdVramHigh = 0x07,
  kPortEnableLow = 0x08,   // enable word bits 0-7
  kPortEnableHigh = 0x09,  // enable word bits 8-10
  kPortRequestEnable = 0x0A,
  kPortRequestEnable2 = 0x0B,
  kPortLineModes = 0x0C,
  kPortVectorBase = 0x0D,
  kPortRequestPending = 0x0E,
  kPortRequestPending2 = 0x0F,
  kPortGroup0Direction = 0x10,
  kPortGroup0Data = 0x11,
  kPortGroup1 = 0x12,  // directions in the low nibble, levels in the high one
  kPortKeyScanLow = 0x13,
  kPortKeyScanHigh = 0x14,
  kPortTimerPriority = 0x15,
  kPortClockControl = 0x16,
  kPortAlarmMinutes = 0x17,
  kPortAlarmHours = 0x18,
  kPortAlarmDay0 = 0x19,
  kPortAlarmDay1 = 0x1A,
  kPortAlarmDay2 = 0x1B,
  kPortClockFlags = 0x1C,
  kPortClockSeconds = 0x1D,
  kPortClockMinutes = 0x1E,
  kPortClockHours = 0x1F,
  kPortClockDay0 = 0x20,
  kPortClockDay1 = 0x21,
  kPortClockDay2 = 0x22,
  kPortLatch23 = 0x23,
  kPortTimerControl = 0x24,
  kPortLatch25 = 0x25,
  kPortMemoryExtension = 0x26,
  kPortEmsControl = 0x27,
  kPortTimer0Low = 0x28,
  kPortTimer0High = 0x29,
  kPortTimer1Low = 0x2A,
  kPortTimer1High = 0x2B,
  kPortTimer2Low = 0x2C,
  kPortTimer2High = 0x2D,
  kPortLatch2E = 0x2E,
  kPortChipSelectSize = 0x2F,
  kPortLatch30 = 0x30,
  kPortLatch31 = 0x31,
  kPortLatch32 = 0x32,
  kPortLatch33 = 0x33,
  kPortLatch34 = 0x34,
  kPortLatch35 = 0x35,
  kPortLatch36 = 0x36,
  kPortLatch37 = 0x37,
  kPortLatch38 = 0x38,
  kPortLatch39 = 0x39,
  kPortAdControl = 0x3A,
  kPortAdStatus = 0x3B,
  kPortAdResult2Low = 0x3C,
  kPortAdResult2High = 0x3D,
  kPortAdResult1Low = 0x3E,
  kPortAdResult1High = 0x3F,
  kPortAdResult0Low = 0x40,
  kPortAdResult0High = 0x41,
  kPortPenDetect = 0x42,
  kPortLatch43 = 0x43,
  kPortLatch44 = 0x44,
  kPortLatch45 = 0x45,
  kPortLatch46 = 0x46,
  kPortLatch47 = 0x47,
  kPortTimer3Low = 0x48,
  kPortTimer3High = 0x49,
  kPortTimer3Control = 0x4A,
  kPortLatch4B = 0x4B,
  kPortBuzzerOption = 0x4C,
  kPortLatch4D = 0x4D,
  kPortOffModeEnter = 0x4E,
  kPortLatch4F = 0x4F,
  kPortOffModeLeave = 0x50,
  kPortLatch51 = 0x51,
  kPortInputLines = 0x52,
  kPortLatch53 = 0x53,
  kPortBank0Low = 0x54,  // bank register w: low part at 0x54 + w
  kPortBank1Low = 0x55,
  kPortBank2Low = 0x56,
  kPortBank3Low = 0x57,
  kPortBank4Low = 0x58,
  kPortBank5Low = 0x59,
  kPortBank6Low = 0x5A,
  kPortBank0High = 0x5B,  // high part (bits 0-3) at 0x5B + w
  kPortBank1High = 0x5C,
  kPortBank2High = 0x5D,
  kPortBank3High = 0x5E,
  kPortBank4High = 0x5F,
  kPortBank5High = 0x60,
  kPortBank6High = 0x61,
  kPortSource12Priority = 0x62,
  kPortEnable3 = 0x63,  // enable word bits 11-15
  kPortRequestEnable3 = 0x64,
  kPortRequestPending3 = 0x65,
  kPortRequest66 = 0x66,
  kPortLatch67 = 0x67,
  kPortLatch68 = 0x68,
  kPortLatch69 = 0x69,
  kPortUnitControl = 0x6A,
  kPortLatch6B = 0x6B,
  kPortEmsSelect = 0x6C,
  kPortLatch6D = 0x6D,
  kPortEmsRegisterLow = 0x6E,
  kPortEmsRegisterHigh = 0x6F,
  kPortLatch70 = 0x70,
  kPortLatch71 = 0x71,
  kPortLcdLatch = 0x72,
  kPortLcdLines = 0x74,
  kPortLcdLineBytes = 0x75,
  kPortLatch77 = 0x77,
  kPortLatch7B = 0x7B,
  kPortDisplayControl = 0x7D,
  kPortLatch7F = 0x7F,
  kPortLatch80 = 0x80,
  kPortLatch81 = 0x81,
  kPortLatch82 = 0x82,
  kPortLatch83 = 0x83,
  kPortLatch84 = 0x84,
  kPortLatch85 = 0x85,
  kPortLatch86 = 0x86,
  kPortLatch87 = 0x87,
  kPortLatch88 = 0x88,
  kPortLatch89 = 0x89,
  kPortLatch8A = 0x8A,
  kPortLatch8B = 0x8B,
  kPortLatch8C = 0x8C,
  kPortLatch8D = 0x8D,
  kPortLatch8E = 0x8E,
  kPortLatch8F = 0x8F,
  kPortLatch90 = 0x90,
  kPortLatch91 = 0x91,
  kPortLatch92 = 0x92,
  kPortLatch93 = 0x93,
  kPortLatch94 = 0x94,
  kPortLatch95 = 0x95,
  kPortLatch98 = 0x98,
  kPortLatch9A = 0x9A,
  kPortLatch9B = 0x9B,
  kPortLatch9C = 0x9C,
  kPortLatch9D = 0x9D,
  kPortLatch9E = 0x9E,
  kPortLatch9F = 0x9F,
  kPortLatchA4 = 0xA4,
  kPortLatchA5 = 0xA5,
  kPortLatchA6 = 0xA6,
  kPortLatchA7 = 0xA7,
  kPortLatchA8 = 0xA8,
  kPortLatchA9 = 0xA9,
  kPortLatchAA = 0xAA,
  kPortLatchAB = 0xAB,
  kPortLatchB1 = 0xB1,
  kPortLatchB4 = 0xB4,
  kPortLatchB5 = 0xB5,
  kPortLatchB6 = 0xB6,
  kPortLatchB7 = 0xB7,
  kPortLatchB8 = 0xB8,
  kPortLatchB9 = 0xB9,
  kPortLatchBB = 0xBB,
  kPortLatchBD = 0xBD,
  kPortLatchBE = 0xBE,
  kPortGroup2Direction = 0xC0,
  kPortGroup3Direction = 0xC1,
  kPortGroup4Direction = 0xC2,
  kPortGroup5Direction = 0xC3,
  kPortGroup2Data = 0xC4,
  kPortGroup3Data = 0xC5,
  kPortGroup4Data = 0xC6,
  kPortGroup5Data = 0xC7,
  kPortFlagsC8 = 0xC8,  // flags that a written 1 clears
  kPortGroup0Function = 0xCF,
  kPortGroup3Function = 0xD1,
  kPortLatchD7 = 0xD7,
  kPortLatchDD = 0xDD,
  kPortLatchE0 = 0xE0,
  kPortLatchE1 = 0xE1,
  kPortFlashWindowLow = 0xE2,
  kPortFlashWindowHigh = 0xE3,
  kPortLatchE4 = 0xE4,
  kPortLatchE5 = 0xE5,
  kPortLatchE8 = 0xE8,
  kPortLatchE9 = 0xE9,
  kPortLatchEB = 0xEB,
  kPortLatchED = 0xED,
  kPortLatchEE = 0xEE,
  kPortLatchEF = 0xEF,
  kPortTranspose0 = 0xF0,  // the bit matrix of the transpose unit: 0xF0-0xF7
  kPortTranspose1 = 0xF1,
  kPortTranspose2 = 0xF2,
  kPortTranspose3 = 0xF3,
  kPortTranspose4 = 0xF4,
  kPortTranspose5 = 0xF5,
  kPortTranspose6 = 0xF6,
  kPortTranspose7 = 0xF7,
  kPortLatchF8 = 0xF8,
  kPortLatchF9 = 0xF9,
  kPortLatchFA = 0xFA,
  kPortLatchFB = 0xFB,
  kPortIndex = 0xFFA0,
  kPortIndexedData = 0xFFA1,
};

// The latched ports: 0x00-0xFF; from here up only the index pair answers.
constexpr unsigned kLatchedPorts = 0x100;

// ---------------------------------------------------------------------------
// Named bits, by port.

// Request enables (0x0A) and pending requests (0x0E) share their bits.
enum RequestBit : uint8_t {
  kRequestRtc = 0x02,
  kRequestInt0 = 0x04,
  kRequestTimer2 = 0x08,
  kRequestAd = 0x10,
  kRequestPen = 0x20,
  kRequestKey = 0x40,
  kRequestInt1 = 0x80,
  kRequestPendingBits = 0xFE,  // bit 0 of 0x0E always reads 0
};
// Ports 0x0B (enables) and 0x0F (pending); bit 3 of 0x0F reads the
// processor's interrupt flag.
enum Request2Bit : uint8_t {
  kRequestBldSw = 0x01,
  kRequestTimer0 = 0x02,
  kRequestTimer1 = 0x04,
  kRequest2InterruptFlag = 0x08,
  kRequest2PendingBits = 0x07,
};
// Port 0x0C: the trigger modes of the external lines and the key request.
enum LineModeBit : uint8_t {
  kModePenEdge = 0x01,
  kModePenActiveLow = 0x02,
  kModeKeyEdge = 0x04,
  kModeBldSwBothHigh = 0x08,  // BLD2/SW request while both lines are 1 (else: not both)
  kModeInt0Edge = 0x10,
  kModeInt0ActiveLow = 0x20,
  kModeInt1Edge = 0x40,
  kModeInt1ActiveLow = 0x80,
};
// Port 0x0D: the vector base that the source number is ORed into.
constexpr uint8_t kVectorBaseBits = 0xF0;
// Ports 0x13/0x14: KO lines 1-12 in bits 0-11 of the scan word.
constexpr unsigned kKeyScanBits = 0xFFF;
// Port 0x15: the slots of Timer0 (bits 5-7) and Timer1 (bits 0-2).
constexpr unsigned kTimer0SlotShift = 5;
constexpr uint8_t kTimerSlotBits = 0x07;
// Port 0x62: the slot of source 12 (the port 0x66 request).
constexpr uint8_t kSource12SlotBits = 0x0F;
// Port 0x63: enable word bits 11-15.
constexpr uint8_t kEnable3Bits = 0x1F;
// Port 0x16: which clock events set a flag, and the alarm mode (bits 6-7:
// none, minutes, hours and minutes, day hours and minutes).
enum ClockControlBit : uint8_t {
  kClockEveryHalfSecond = 0x04,
  kClockEverySecond = 0x08,
  kClockEveryMinute = 0x10,
  kClockEveryHour = 0x20,
  kClockAlarmModeShift = 6,
};
// Port 0x1C: the clock flags (a written 1 clears); the flags take the bits
// of their enables in 0x16, the alarm bit 7.
constexpr uint8_t kClockFlagAlarm = 0x80;
// Port 0x1D, written: the set command.
enum ClockSetBit : uint8_t {
  kClockSetMinutes = 0x01,  // minutes from 0x1E, seconds to 0
  kClockSetHours = 0x02,    // hours from 0x1F
  kClockSetDay = 0x04,      // day from 0x20-0x22
};
// The day counter and the alarm day: 17 bits over three ports.
constexpr uint32_t kClockDayBits = 0x1FFFF;
// Port 0x24: the enables of Timer0-Timer2.
enum TimerControlBit : uint8_t {
  kTimer0Enable = 0x01,
  kTimer1Enable = 0x02,
  kTimer2Enable = 0x04,
  kTimer01Enables = 0x03,
  kTimerEnables = 0x07,
};
// Port 0x26.
constexpr uint8_t kMemoryExtensionEnable = 0x01;
// Port 0x27: EMS on, and the 64 KB frame (0xC0000, 0xD0000, 0xE0000; 3 is
// refused).
enum EmsControlBit : uint8_t {
  kEmsEnable = 0x10,
  kEmsFrameSelect = 0xC0,
  kEmsFrameShift = 6,
};
// Port 0x2F: the row of the chip-select size table.
constexpr unsigned kChipSelectRowShift = 6;
// Bank register w (ports 0x54 + w, 0x5B + w as its high byte): bit 7 maps
// the window's pages to bank ((high & 0x0F) << 7 | (low & 0x7F)) of 128 KB.
enum BankRegisterBit : uint16_t {
  kBankMapped = 0x0080,
  kBankLowBits = 0x007F,
  kBankHighBits = 0x0F,  // of the high byte
  kBankHighShift = 8,
};
// Port 0x6C: the values 0x80-0x9F select frame registers 0-7, a multiple of
// 4 at a time; every other value selects register 8 + (bits 2-3).
constexpr uint8_t kEmsSelectFirst = 0x80, kEmsSelectLast = 0x9F;
constexpr unsigned kEmsSelectShift = 2;
constexpr uint8_t kEmsSelectHighBits = 0x03;
// An EMS frame register (ports 0x6E/0x6F): bit 15 maps the page, bits 0-13
// give the 16 KB page of physical memory.
enum EmsRegisterBit : uint16_t {
  kEmsPageMapped = 0x8000,
  kEmsPageBits = 0x3FFF,
};
// The flash window register (ports 0xE2 low, 0xE3 high): bit 0 enables it,
// bits 8-10 give its size as 512 KB << n, bits 12-14 the chip select it
// covers (0-5: CS0-CS5, 6: CS9, 7: CS10).
constexpr uint16_t kFlashWindowEnable = 0x0001;
constexpr unsigned kFlashWindowSizeShift = 8, kFlashWindowCsShift = 12;
constexpr uint16_t kFlashWindowFieldBits = 0x07;
// Port 0x3A, written: the A/D command.
enum AdControlBit : uint8_t {
  kAdChannel = 0x03,
  kAdAllChannels = 0x04,
  kAdConvert = 0x08,
  kAdStart = 0x10,
  kAdMulti = 0x80,
  kAdResult3Select = 0x93,  // the bits that select result 3 for reading...
  kAdResult3Selected = 0x13,
};
// Port 0x3B: conversion done.
constexpr uint8_t kAdDone = 0x04;
// Port 0x42.
constexpr uint8_t kPenDetectEnable = 0x01;
// Port 0x4A.
constexpr uint8_t kTimer3Enable = 0x01;
// Port 0x4C: the buzzer takes its tone from Timer3.
constexpr uint8_t kBuzzerToneFromTimer3 = 0x01;
// Port 0x00 bit 7: the buzzer sounds.
constexpr uint8_t kBuzzerOn = 0x80;
// Port 0x52 holds the external line levels (InputLine bits of io.h); bit 7
// is the BLD3-as-NMI choice, the one bit a write changes.
constexpr uint8_t kInputLinesWritable = 0x80;
// Port 0x64.
enum RequestEnable3Bit : uint8_t {
  kRequestEnableTimer3 = 0x02,
  kRequestEnableFrame = 0x08,
};
// Port 0x65: pending requests, and bit 7 set by an INT1 request (a written
// bit 7 clears it).
enum RequestPending3Bit : uint8_t {
  kPendingSource0 = 0x01,
  kPendingFrame = 0x02,
  kPendingInt1 = 0x04,
  kPendingTimer3 = 0x08,
  kPendingPort66 = 0x10,
  kPendingSource0Alt = 0x20,
  kPending3Bits = 0x3F,
  kInt1Seen = 0x80,
};
// Port 0x6A: frame timer on, A/D unit on, frame timer at full speed.
enum UnitControlBit : uint8_t {
  kFrameTimerOn = 0x01,
  kAdUnitOn = 0x10,
  kFrameFullSpeed = 0x80,
};
// The LCD controller's registers, as the LCD plug-in reads them. Port 0x02:
// the display on, and the VRAM laid line by line (else column by column).
enum LcdModeBit : uint8_t {
  kLcdDisplayOn = 0x40,
  kLcdLineMajor = 0x10,
};
// Port 0x03.
constexpr uint8_t kLcdBlank = 0x80;
// Ports 0x06 (low) and 0x07 (high, under its write mask): the VRAM's offset
// in the internal RAM.
// Port 0x72: a written bit 3 latches the display on or off by the control
// byte.
constexpr uint8_t kLcdLatchUpdate = 0x08;
// Port 0x74 bits 2-7: the lines in units of 8; port 0x75 bits 0-6: the
// bytes per line.
constexpr unsigned kLcdLinesShift = 2;
constexpr uint8_t kLcdLinesBits = 0x3F;
constexpr uint8_t kLcdLineBytesBits = 0x7F;
constexpr unsigned kLcdLinesPerUnit = 8;
// Port 0xE2, the flash window's low byte, as the display driver reads it:
// its chip select in bits 4-7, 0 from 0xC0 up, none up to 0x0F.
constexpr uint16_t kPortLcdChipSelect = kPortFlashWindowLow;
constexpr unsigned kLcdChipSelectShift = 4;
constexpr uint8_t kLcdChipSelectZeroFrom = 0xC0, kLcdChipSelectNoneTo = 0x0F;
// Port 0x7D.
enum DisplayControlBit : uint8_t {
  kFrameRequestGate = 0x02,
  kTransposeReversed = 0x40,  // bit i of a transposed read from 0xF7 - i
};
// Port 0xCF: bits 4-6 take data bits 5-7 of group 0 away from it.
constexpr uint8_t kGroup0Claims = 0x70;
constexpr unsigned kGroup0ClaimShift = 1;
// Port 0xCF bit 7 gives pin 8 (group 1's first) to another function.
constexpr uint8_t kPin8Claimed = 0x80;
// Port 0x12: group 1's four pins in the high nibble, their directions in
// the low one (1 = output).
constexpr uint8_t kGroup1Levels = 0xF0;
constexpr unsigned kGroup1DirectionShift = 4;
// Port 0xD1: pins of groups 3, 4 and 5 given to other functions. Bits 0 and
// 1 take all of groups 5 and 4; bits 2-7 take pins of group 3.
enum GroupFunctionBit : uint8_t {
  kGroup5Claimed = 0x01,
  kGroup4Claimed = 0x02,
};
struct PinClaim {
  uint8_t functionBits;  // any of these set in 0xD1...
  uint8_t pins;          // ...takes these pins of group 3
};
inline constexpr PinClaim kGroup3Claims[] = {
    {0x80, 0x01}, {0x40, 0x0E}, {0x20, 0x10}, {0x10, 0x80}, {0x0C, 0x60},
};
// Port 0xFFA0: the index of the register behind 0xFFA1, and the write masks
// of the eight registers there.
constexpr uint8_t kIndexBits = 0x07;
inline constexpr uint8_t kIndexedRegisterMasks[8] = {0xFF, 0x01, 0x01, 0xFF,
                                                     0xFF, 0xFF, 0xFF, 0xF0};

// ---------------------------------------------------------------------------
// The rows.

// Where a write goes after the write mask (the memory manager has seen the
// unmasked value already, for every port).
enum class PortWrite : uint8_t {
  kLatch,          // latch = value
  kBuzzerControl,  // the buzzer (0x00), then the latch
  kRequestEnable,  // latch, then the pending port &= value (0x0A, 0x0B)
  kClearOnOne,     // latch &= ~value
  kClockSet,       // the clock's set command, no latch
  kTimerEnables,   // the timer enables, then the latch
  kTimerPeriod,    // latch, then the periods recomputed
  kAdControl,      // the touch A/D command
  kIgnored,        // nothing stored
  kPenDetect,      // latch only while the A/D unit is on
  kTimer3Enable,   // Timer3's enable, then the latch
  kBuzzerOption,   // the buzzer option, then the latch
  kOffModeEnter,   // OffModeFlag = 1, no latch
  kOffModeLeave,   // OffModeFlag = 0, no latch
  kInputLines,     // bit 7 into the line state and the latch
  kPending3,       // a written bit 7 clears the latch's bit 7
  kMemoryManager,  // the memory manager's control port; then the latch
  kIndex,          // IndexRegister (0xFFA0)
  kIndexedData,    // IndexedRegisters[IndexRegister] under its mask (0xFFA1)
};

// Where a read comes from before the read mask.
enum class PortRead : uint8_t {
  kLatch,
  kPending2,   // the latch with bit 3 from the interrupt flag (0x0F)
  kPinGroup0,  // 0x11
  kPinGroup1,  // 0x12
  kKeyReturn,  // the key return lines (0x13)
  kClockSeconds,
  kClockMinutes,
  kClockHours,
  kClockDay0,
  kClockDay1,
  kClockDay2,
  kAdLow,     // result 3 or the battery, low byte (0x3A)
  kAdHigh,    // high byte, with the done bit (0x3B)
  kAdResult,  // results 2, 1, 0 at 0x3C-0x41, low byte first; 0 while off
  kPinGroup2,
  kPinGroup3,
  kPinGroup4,
  kPinGroup5,
  kTransposed,  // ReadTransposedPort(port & 7)
  kIndex,
  kIndexedData,
};

struct PortRow {
  uint16_t number;
  const char* name;
  uint8_t writeMask, readMask;
  uint8_t resetValue;
  uint8_t resetKeeps;  // the bits that a reset leaves as they are
  PortWrite write;
  PortRead read;
  bool tickWatches;  // the tick reads the latch: a direct write needs PortsChanged()
};

namespace porttable {
using W = PortWrite;
using R = PortRead;
constexpr bool kTick = true, kNoTick = false;
#define KIT_PORT(n) n, #n
// clang-format off
inline constexpr PortRow kPortTable[] = {
  // port                                  wmask read  reset keeps write               read               tick
  {KIT_PORT(kPortBuzzerControl),           0x8F, 0x8F, 0x00, 0x00, W::kBuzzerControl,  R::kLatch,         kNoTick},
  {KIT_PORT(kPortLcdMode),                 0x7F, 0x7F, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLcdBlank),                0xFF, 0xFF, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatch04),                 0x00, 0x00, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatch05),                 0x00, 0x00, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLcdVramLow),              0xFF, 0xFF, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLcdVramHigh),             0x3F, 0x3F, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortEnableLow),               0xFF, 0xFF, 0x00, 0x00, W::kLatch,          R::kLatch,         kTick},
  {KIT_PORT(kPortEnableHigh),              0x07, 0x07, 0x00, 0x00, W::kLatch,          R::kLatch,         kTick},
  {KIT_PORT(kPortRequestEnable),           0xFF, 0xFF, 0x00, 0x00, W::kRequestEnable,  R::kLatch,         kTick},
  {KIT_PORT(kPortRequestEnable2),          0x07, 0x07, 0x00, 0x00, W::kRequestEnable,  R::kLatch,         kTick},
  {KIT_PORT(kPortLineModes),               0xFF, 0xFF, 0x00, 0x00, W::kLatch,          R::kLatch,         kTick},
  {KIT_PORT(kPortVectorBase),              0xF0, 0xF0, 0x00, 0x00, W::kLatch,          R::kLatch,         kTick},
  {KIT_PORT(kPortRequestPending),          0x00, 0xFE, 0x00, 0x00, W::kLatch,          R::kLatch,         kTick},
  {KIT_PORT(kPortRequestPending2),         0x00, 0x0F, 0x00, 0x00, W::kLatch,          R::kPending2,      kTick},
  {KIT_PORT(kPortGroup0Direction),         0xFF, 0xFF, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortGroup0Data),              0xFF, 0xFF, 0x00, 0x00, W::kLatch,          R::kPinGroup0,     kNoTick},
  {KIT_PORT(kPortGroup1),                  0xFF, 0xFF, 0x00, 0x00, W::kLatch,          R::kPinGroup1,     kNoTick},
  {KIT_PORT(kPortKeyScanLow),              0xFF, 0xFF, 0x00, 0x00, W::kLatch,          R::kKeyReturn,     kTick},
  {KIT_PORT(kPortKeyScanHigh),             0x0F, 0x0F, 0x00, 0x00, W::kLatch,          R::kLatch,         kTick},
  {KIT_PORT(kPortTimerPriority),           0xE7, 0xE7, 0x00, 0x00, W::kLatch,          R::kLatch,         kTick},
  {KIT_PORT(kPortClockControl),            0xFC, 0xFC, 0x00, 0x00, W::kLatch,          R::kLatch,         kTick},
  {KIT_PORT(kPortAlarmMinutes),            0x3F, 0x3F, 0x00, 0x00, W::kLatch,          R::kLatch,         kTick},
  {KIT_PORT(kPortAlarmHours),              0x1F, 0x1F, 0x00, 0x00, W::kLatch,          R::kLatch,         kTick},
  {KIT_PORT(kPortAlarmDay0),               0xFF, 0xFF, 0x00, 0x00, W::kLatch,          R::kLatch,         kTick},
  {KIT_PORT(kPortAlarmDay1),               0xFF, 0xFF, 0x00, 0x00, W::kLatch,          R::kLatch,         kTick},
  {KIT_PORT(kPortAlarmDay2),               0x01, 0x01, 0x00, 0x00, W::kLatch,          R::kLatch,         kTick},
  {KIT_PORT(kPortClockFlags),              0xBC, 0xBF, 0x00, 0x00, W::kClearOnOne,     R::kLatch,         kNoTick},
  {KIT_PORT(kPortClockSeconds),            0x07, 0x3F, 0x00, 0x00, W::kClockSet,       R::kClockSeconds,  kNoTick},
  {KIT_PORT(kPortClockMinutes),            0x3F, 0x3F, 0x00, 0x00, W::kLatch,          R::kClockMinutes,  kNoTick},
  {KIT_PORT(kPortClockHours),              0x1F, 0x1F, 0x00, 0x00, W::kLatch,          R::kClockHours,    kNoTick},
  {KIT_PORT(kPortClockDay0),               0xFF, 0xFF, 0x00, 0x00, W::kLatch,          R::kClockDay0,     kNoTick},
  {KIT_PORT(kPortClockDay1),               0xFF, 0xFF, 0x00, 0x00, W::kLatch,          R::kClockDay1,     kNoTick},
  {KIT_PORT(kPortClockDay2),               0x01, 0x01, 0x00, 0x00, W::kLatch,          R::kClockDay2,     kNoTick},
  {KIT_PORT(kPortLatch23),                 0x0F, 0x0F, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortTimerControl),            0x07, 0x07, 0x00, 0x00, W::kTimerEnables,   R::kLatch,         kTick},
  {KIT_PORT(kPortLatch25),                 0x1D, 0x1D, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortMemoryExtension),         0x01, 0x01, 0x00, 0x00, W::kMemoryManager,  R::kLatch,         kNoTick},
  {KIT_PORT(kPortEmsControl),              0xD0, 0xD0, 0x00, 0x00, W::kMemoryManager,  R::kLatch,         kNoTick},
  {KIT_PORT(kPortTimer0Low),               0xFF, 0xFF, 0x00, 0x00, W::kTimerPeriod,    R::kLatch,         kNoTick},
  {KIT_PORT(kPortTimer0High),              0xFF, 0xFF, 0x00, 0x00, W::kTimerPeriod,    R::kLatch,         kNoTick},
  {KIT_PORT(kPortTimer1Low),               0xFF, 0xFF, 0x00, 0x00, W::kTimerPeriod,    R::kLatch,         kNoTick},
  {KIT_PORT(kPortTimer1High),              0xFF, 0xFF, 0x00, 0x00, W::kTimerPeriod,    R::kLatch,         kNoTick},
  {KIT_PORT(kPortTimer2Low),               0xFF, 0xFF, 0x00, 0x00, W::kTimerPeriod,    R::kLatch,         kNoTick},
  {KIT_PORT(kPortTimer2High),              0xFF, 0xFF, 0x00, 0x00, W::kTimerPeriod,    R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatch2E),                 0x0F, 0x0F, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortChipSelectSize),          0xC7, 0xC7, 0x00, 0x00, W::kMemoryManager,  R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatch30),                 0x0F, 0x0F, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatch31),                 0xFF, 0xFF, 0xAA, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatch32),                 0xFF, 0xFF, 0xAA, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatch33),                 0xFF, 0xFF, 0xAA, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatch34),                 0xFF, 0xFF, 0x88, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatch35),                 0xFF, 0xFF, 0x88, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatch36),                 0xFF, 0xFF, 0x88, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatch37),                 0xFF, 0xFF, 0x88, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatch38),                 0xFF, 0xFF, 0x88, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatch39),                 0xFF, 0xFF, 0x88, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortAdControl),               0xFF, 0xFF, 0x00, 0x00, W::kAdControl,      R::kAdLow,         kNoTick},
  {KIT_PORT(kPortAdStatus),                0xEF, 0x07, 0x00, 0x00, W::kIgnored,        R::kAdHigh,        kNoTick},
  {KIT_PORT(kPortAdResult2Low),            0x00, 0xFF, 0x00, 0x00, W::kLatch,          R::kAdResult,      kNoTick},
  {KIT_PORT(kPortAdResult2High),           0x00, 0xFF, 0x00, 0x00, W::kLatch,          R::kAdResult,      kNoTick},
  {KIT_PORT(kPortAdResult1Low),            0x00, 0xFF, 0x00, 0x00, W::kLatch,          R::kAdResult,      kNoTick},
  {KIT_PORT(kPortAdResult1High),           0x00, 0x03, 0x00, 0x00, W::kLatch,          R::kAdResult,      kNoTick},
  {KIT_PORT(kPortAdResult0Low),            0x00, 0xFF, 0x00, 0x00, W::kLatch,          R::kAdResult,      kNoTick},
  {KIT_PORT(kPortAdResult0High),           0x00, 0x03, 0x00, 0x00, W::kLatch,          R::kAdResult,      kNoTick},
  {KIT_PORT(kPortPenDetect),               0x01, 0x01, 0x00, 0x00, W::kPenDetect,      R::kLatch,         kTick},
  {KIT_PORT(kPortLatch43),                 0x00, 0x00, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatch44),                 0x00, 0x00, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatch45),                 0x00, 0x00, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatch46),                 0x00, 0x00, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatch47),                 0x00, 0x00, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortTimer3Low),               0xFF, 0xFF, 0x00, 0x00, W::kTimerPeriod,    R::kLatch,         kNoTick},
  {KIT_PORT(kPortTimer3High),              0xFF, 0xFF, 0x00, 0x00, W::kTimerPeriod,    R::kLatch,         kNoTick},
  {KIT_PORT(kPortTimer3Control),           0x01, 0x01, 0x00, 0x00, W::kTimer3Enable,   R::kLatch,         kTick},
  {KIT_PORT(kPortLatch4B),                 0x00, 0x00, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortBuzzerOption),            0x01, 0x01, 0x00, 0x00, W::kBuzzerOption,   R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatch4D),                 0x00, 0x00, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortOffModeEnter),            0x01, 0x01, 0x00, 0x00, W::kOffModeEnter,   R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatch4F),                 0x00, 0x00, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortOffModeLeave),            0x01, 0x01, 0x00, 0x00, W::kOffModeLeave,   R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatch51),                 0x00, 0x00, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortInputLines),              0x80, 0xFF, 0x00, 0x00, W::kInputLines,     R::kLatch,         kTick},
  {KIT_PORT(kPortLatch53),                 0x00, 0x00, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortBank0Low),                0xFF, 0xFF, 0x00, 0x00, W::kMemoryManager,  R::kLatch,         kNoTick},
  {KIT_PORT(kPortBank1Low),                0xFF, 0xFF, 0x00, 0x00, W::kMemoryManager,  R::kLatch,         kNoTick},
  {KIT_PORT(kPortBank2Low),                0xFF, 0xFF, 0x00, 0x00, W::kMemoryManager,  R::kLatch,         kNoTick},
  {KIT_PORT(kPortBank3Low),                0xFF, 0xFF, 0x00, 0x00, W::kMemoryManager,  R::kLatch,         kNoTick},
  {KIT_PORT(kPortBank4Low),                0xFF, 0xFF, 0x00, 0x00, W::kMemoryManager,  R::kLatch,         kNoTick},
  {KIT_PORT(kPortBank5Low),                0xFF, 0xFF, 0x00, 0x00, W::kMemoryManager,  R::kLatch,         kNoTick},
  {KIT_PORT(kPortBank6Low),                0xFF, 0xFF, 0x00, 0x00, W::kMemoryManager,  R::kLatch,         kNoTick},
  {KIT_PORT(kPortBank0High),               0x0F, 0x0F, 0x00, 0x00, W::kMemoryManager,  R::kLatch,         kNoTick},
  {KIT_PORT(kPortBank1High),               0x0F, 0x0F, 0x00, 0x00, W::kMemoryManager,  R::kLatch,         kNoTick},
  {KIT_PORT(kPortBank2High),               0x0F, 0x0F, 0x00, 0x00, W::kMemoryManager,  R::kLatch,         kNoTick},
  {KIT_PORT(kPortBank3High),               0x0F, 0x0F, 0x00, 0x00, W::kMemoryManager,  R::kLatch,         kNoTick},
  {KIT_PORT(kPortBank4High),               0x0F, 0x0F, 0x00, 0x00, W::kMemoryManager,  R::kLatch,         kNoTick},
  {KIT_PORT(kPortBank5High),               0x0F, 0x0F, 0x00, 0x00, W::kMemoryManager,  R::kLatch,         kNoTick},
  {KIT_PORT(kPortBank6High),               0x0F, 0x0F, 0x00, 0x00, W::kMemoryManager,  R::kLatch,         kNoTick},
  {KIT_PORT(kPortSource12Priority),        0x0F, 0x0F, 0x00, 0x00, W::kLatch,          R::kLatch,         kTick},
  {KIT_PORT(kPortEnable3),                 0x1F, 0x1F, 0x00, 0x00, W::kLatch,          R::kLatch,         kTick},
  {KIT_PORT(kPortRequestEnable3),          0x0F, 0x0F, 0x00, 0x00, W::kLatch,          R::kLatch,         kTick},
  {KIT_PORT(kPortRequestPending3),         0x80, 0xFF, 0x00, 0x00, W::kPending3,       R::kLatch,         kTick},
  {KIT_PORT(kPortRequest66),               0xFF, 0xFF, 0x00, 0x00, W::kLatch,          R::kLatch,         kTick},
  {KIT_PORT(kPortLatch67),                 0x00, 0x00, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatch68),                 0x00, 0x00, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatch69),                 0x00, 0x00, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortUnitControl),             0x9F, 0x9F, 0x00, 0x00, W::kLatch,          R::kLatch,         kTick},
  {KIT_PORT(kPortLatch6B),                 0x00, 0x00, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortEmsSelect),               0xFC, 0xFC, 0x00, 0x00, W::kMemoryManager,  R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatch6D),                 0x00, 0x00, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortEmsRegisterLow),          0xFF, 0xFF, 0x00, 0x00, W::kMemoryManager,  R::kLatch,         kNoTick},
  {KIT_PORT(kPortEmsRegisterHigh),         0xBF, 0xBF, 0x00, 0x00, W::kMemoryManager,  R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatch70),                 0x0D, 0x07, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatch71),                 0x00, 0x00, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLcdLatch),                0xFB, 0xFB, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLcdLines),                0xFF, 0xFF, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLcdLineBytes),            0xFF, 0xFF, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatch77),                 0x01, 0x01, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatch7B),                 0x7F, 0x7F, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortDisplayControl),          0xC3, 0xC3, 0x00, 0x00, W::kLatch,          R::kLatch,         kTick},
  {KIT_PORT(kPortLatch7F),                 0x3F, 0x3F, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatch80),                 0x7F, 0x7F, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatch81),                 0x7F, 0x7F, 0x40, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatch82),                 0x7F, 0x7F, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatch83),                 0x7F, 0x7F, 0x40, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatch84),                 0x97, 0x97, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatch85),                 0x00, 0x83, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatch86),                 0xCB, 0xCB, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatch87),                 0x00, 0x03, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatch88),                 0x00, 0xFF, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatch89),                 0x00, 0xFF, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatch8A),                 0x00, 0xFF, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatch8B),                 0x00, 0xFF, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatch8C),                 0x00, 0xFF, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatch8D),                 0x00, 0xFF, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatch8E),                 0x00, 0xFF, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatch8F),                 0x00, 0xFF, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatch90),                 0x00, 0xFF, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatch91),                 0x00, 0xFF, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatch92),                 0x00, 0xFF, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatch93),                 0x00, 0xFF, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatch94),                 0x00, 0x00, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatch95),                 0x00, 0x00, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatch98),                 0xCF, 0xCF, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatch9A),                 0x1F, 0x1F, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatch9B),                 0xFF, 0xFF, 0x60, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatch9C),                 0x0F, 0x0F, 0x00, 0xF0, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatch9D),                 0xFF, 0xFF, 0x00, 0xFF, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatch9E),                 0x0F, 0x0F, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatch9F),                 0x1F, 0x1F, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatchA4),                 0xC0, 0xE7, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatchA5),                 0xC0, 0xE3, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatchA6),                 0x8F, 0x8F, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatchA7),                 0xC3, 0xC3, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatchA8),                 0x00, 0xFF, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatchA9),                 0x00, 0xFF, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatchAA),                 0x00, 0xFF, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatchAB),                 0x00, 0xFF, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatchB1),                 0x00, 0xFF, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatchB4),                 0xAD, 0xAF, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatchB5),                 0xE9, 0xEB, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatchB6),                 0x00, 0xFF, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatchB7),                 0x00, 0xFF, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatchB8),                 0xE0, 0xE0, 0x00, 0xE0, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatchB9),                 0x80, 0x80, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatchBB),                 0x00, 0x00, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatchBD),                 0x00, 0xFF, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatchBE),                 0xCF, 0xCF, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortGroup2Direction),         0xFF, 0xFF, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortGroup3Direction),         0xFF, 0xFF, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortGroup4Direction),         0xFF, 0xFF, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortGroup5Direction),         0x7F, 0x7F, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortGroup2Data),              0xFF, 0xFF, 0x00, 0x00, W::kLatch,          R::kPinGroup2,     kNoTick},
  {KIT_PORT(kPortGroup3Data),              0xFF, 0xFF, 0x00, 0x00, W::kLatch,          R::kPinGroup3,     kNoTick},
  {KIT_PORT(kPortGroup4Data),              0xFF, 0xFF, 0x00, 0x00, W::kLatch,          R::kPinGroup4,     kNoTick},
  {KIT_PORT(kPortGroup5Data),              0x7F, 0x7F, 0x00, 0x00, W::kLatch,          R::kPinGroup5,     kNoTick},
  {KIT_PORT(kPortFlagsC8),                 0xFF, 0xFF, 0x00, 0x00, W::kClearOnOne,     R::kLatch,         kNoTick},
  {KIT_PORT(kPortGroup0Function),          0xFF, 0xFF, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortGroup3Function),          0xF3, 0xFF, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatchD7),                 0x87, 0x87, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatchDD),                 0x07, 0x07, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatchE0),                 0x7F, 0x7F, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatchE1),                 0x7F, 0x7F, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortFlashWindowLow),          0xFF, 0xFF, 0x00, 0x00, W::kMemoryManager,  R::kLatch,         kNoTick},
  {KIT_PORT(kPortFlashWindowHigh),         0x77, 0x77, 0x00, 0x00, W::kMemoryManager,  R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatchE4),                 0x7F, 0x7F, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatchE5),                 0xF7, 0xF7, 0x84, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatchE8),                 0xFF, 0xFF, 0x1B, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatchE9),                 0x3F, 0x3F, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatchEB),                 0x3F, 0x3F, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatchED),                 0x3F, 0x3F, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatchEE),                 0x00, 0x00, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatchEF),                 0x00, 0x00, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortTranspose0),              0xFF, 0xFF, 0x00, 0x00, W::kLatch,          R::kTransposed,    kNoTick},
  {KIT_PORT(kPortTranspose1),              0xFF, 0xFF, 0x00, 0x00, W::kLatch,          R::kTransposed,    kNoTick},
  {KIT_PORT(kPortTranspose2),              0xFF, 0xFF, 0x00, 0x00, W::kLatch,          R::kTransposed,    kNoTick},
  {KIT_PORT(kPortTranspose3),              0xFF, 0xFF, 0x00, 0x00, W::kLatch,          R::kTransposed,    kNoTick},
  {KIT_PORT(kPortTranspose4),              0xFF, 0xFF, 0x00, 0x00, W::kLatch,          R::kTransposed,    kNoTick},
  {KIT_PORT(kPortTranspose5),              0xFF, 0xFF, 0x00, 0x00, W::kLatch,          R::kTransposed,    kNoTick},
  {KIT_PORT(kPortTranspose6),              0xFF, 0xFF, 0x00, 0x00, W::kLatch,          R::kTransposed,    kNoTick},
  {KIT_PORT(kPortTranspose7),              0xFF, 0xFF, 0x00, 0x00, W::kLatch,          R::kTransposed,    kNoTick},
  {KIT_PORT(kPortLatchF8),                 0x00, 0x00, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatchF9),                 0x00, 0x00, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatchFA),                 0x00, 0x00, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortLatchFB),                 0x00, 0x00, 0x00, 0x00, W::kLatch,          R::kLatch,         kNoTick},
  {KIT_PORT(kPortIndex),                   0xFF, 0xFF, 0x00, 0x00, W::kIndex,          R::kIndex,         kNoTick},
  {KIT_PORT(kPortIndexedData),             0xFF, 0xFF, 0x00, 0x00, W::kIndexedData,    R::kIndexedData,   kNoTick},
};
// clang-format on
#undef KIT_PORT

constexpr bool InPortOrder() {
  for (size_t i = 1; i < sizeof kPortTable / sizeof kPortTable[0]; ++i)
    if (kPortTable[i - 1].number >= kPortTable[i].number) return false;
  return true;
}
static_assert(InPortOrder(), "the port table is in port order, one row per port");

// The index of a port's row, or -1.
constexpr int Find(unsigned port) {
  for (size_t i = 0; i < sizeof kPortTable / sizeof kPortTable[0]; ++i)
    if (kPortTable[i].number == port) return static_cast<int>(i);
  return -1;
}
}  // namespace porttable

using porttable::kPortTable;

// The write mask of one port (0xFF for a port without a row), for code that
// handles a port itself, as the memory manager does.
constexpr uint8_t PortWriteMaskOf(unsigned port) {
  const int i = porttable::Find(port);
  return i < 0 ? 0xFF : kPortTable[i].writeMask;
}

// Per-port tables of the latched ports, built from the rows once at compile
// time: what the dispatch indexes.
struct LatchedPortTables {
  uint8_t writeMask[kLatchedPorts], readMask[kLatchedPorts];
  uint8_t resetValue[kLatchedPorts], resetKeeps[kLatchedPorts];
  PortWrite write[kLatchedPorts];
  PortRead read[kLatchedPorts];
};
constexpr LatchedPortTables BuildLatchedPortTables() {
  LatchedPortTables t{};
  for (unsigned p = 0; p < kLatchedPorts; ++p) {
    t.writeMask[p] = t.readMask[p] = 0xFF;
    t.write[p] = PortWrite::kLatch;
    t.read[p] = PortRead::kLatch;
  }
  for (const PortRow& r : kPortTable) {
    if (r.number >= kLatchedPorts) continue;
    t.writeMask[r.number] = r.writeMask;
    t.readMask[r.number] = r.readMask;
    t.resetValue[r.number] = r.resetValue;
    t.resetKeeps[r.number] = r.resetKeeps;
    t.write[r.number] = r.write;
    t.read[r.number] = r.read;
  }
  return t;
}
inline constexpr LatchedPortTables kLatchedPortTables = BuildLatchedPortTables();
