// The port space: latches, masks, the write and read dispatch, and the small
// units that live behind single ports (touch A/D, pin groups, the bit
// transpose unit, the index/data pair).
#include "cpu/cpu.h"
#include "io.h"
#include "io/port_table.h"
#include "memif.h"
#include "plugins/include/plugin_abi.h"
#include "settings.h"

uint8_t IOPortImage[65536];
uint16_t AdResults[4];
// Full scale of a 10-bit reading.
uint16_t BatteryLevel = 0x3FF;
int32_t PenX = -1, PenY = -1;
uint16_t TabletWidth, TabletHeight;
uint8_t PinState[16];
uint8_t PinResetState[16] = {0, 0, 4, 0, 0, 0};
uint8_t IndexRegister;
uint8_t IndexedRegisters[8];
uint8_t OffModeFlag;

namespace {

constexpr const LatchedPortTables& kPorts = kLatchedPortTables;

inline uint8_t& Port(unsigned p) {
  return IOPortImage[p];
}
inline bool AdUnitOn() {
  return Port(kPortUnitControl) & kAdUnitOn;
}

// The general-purpose pin groups: the external level where the pin is an
// input, the latch where it is an output.
inline uint8_t PinGroup(uint8_t pins, uint8_t inputBits, uint8_t latch) {
  // inputBits picks the source of each bit: pins 0xA5, inputBits 0xF0 and latch 0x3C give 0xA0 |
  // 0x0C = 0xAC.
  return static_cast<uint8_t>((pins & inputBits) | (latch & ~inputBits));
}

// Pins of group 3 that port 0xD1 gives to other functions.
uint8_t Group3Claimed(uint8_t d1) {
  uint8_t c = 0;
  for (const PinClaim& claim : kGroup3Claims)
    if (d1 & claim.functionBits) c |= claim.pins;
  return c;
}

// Touch A/D control (port 0x3A).
void WriteAdControl(uint8_t v) {
  // With the unit off the whole write is lost; the control latch keeps its old value too.
  if (!AdUnitOn()) return;
  if (v & kAdStart) {
    Port(kPortAdStatus) |= kAdDone;
    // The conversion finishes inside this write, with no device time passing. Outside multi mode,
    // bit 0 chooses channel 0 when set and channel 2 when clear.
    if (v & kAdConvert) {
      if (!(v & kAdMulti)) {
        if (v & 1)
          AdResults[0] = ConvertTouchPosition(0);
        else
          AdResults[2] = ConvertTouchPosition(2);
      } else if (!(v & kAdAllChannels)) {
        AdResults[v & kAdChannel] = ConvertTouchPosition(v & kAdChannel);
      } else {
        for (int ch = 0; ch < 4; ++ch) AdResults[ch] = ConvertTouchPosition(ch);
      }
      Port(kPortAdStatus) |= kAdDone;
      // A result that arrives while its request is disabled raises nothing, and enabling the
      // request later does not bring it back.
      if (Port(kPortRequestEnable) & kRequestAd) Port(kPortRequestPending) |= kRequestAd;
    }
  }
  Port(kPortAdControl) = v;
}

// Port 0x3A/0x3B read the battery channel unless the unit is on and set to
// read result 3.
inline bool AdShowsResult3() {
  return AdUnitOn() && (Port(kPortAdControl) & kAdResult3Select) != kAdResult3Selected;
}
inline uint16_t AdShown() {
  return AdShowsResult3() ? AdResults[3] : BatteryLevel;
}

// Ports 0x3C-0x41: results 2, 1 and 0, low byte first.
uint8_t ReadAdResult(unsigned port) {
  if (!AdUnitOn()) return 0;
  const unsigned n = port - kPortAdResult2Low;
  // Each result takes two ports, and the result numbers run downwards: port 0x3F gives n = 3, the
  // high byte of AdResults[1].
  const uint16_t result = AdResults[2 - n / 2];
  return static_cast<uint8_t>((n & 1) ? result >> 8 : result);
}

uint8_t ReadLatchedPort(unsigned port) {
  const uint8_t latch = Port(port);
  switch (kPorts.read[port]) {
    case PortRead::kLatch: return latch;
    case PortRead::kPending2:
      // This bit follows the processor's interrupt flag at the moment of the read; the latch's own
      // bit is discarded.
      return static_cast<uint8_t>((latch & ~kRequest2InterruptFlag) |
                                  ((CpuRegisters[kRFLAGS] & kFIF) ? kRequest2InterruptFlag : 0));
    case PortRead::kPinGroup0: {
      // A direction bit of 0 means input. Pins claimed through the function port leave the input
      // mask, so they read their latch bit whatever their direction.
      const uint8_t in =
          static_cast<uint8_t>(~Port(kPortGroup0Direction) &
                               ~((Port(kPortGroup0Function) & kGroup0Claims) << kGroup0ClaimShift));
      return PinGroup(PinState[0], in, latch);
    }
    case PortRead::kPinGroup1: {
      // The direction bits share this port with the levels: shifted up, they mark the output pins.
      const uint8_t in = static_cast<uint8_t>(kGroup1Levels & ~(latch << kGroup1DirectionShift));
      return PinGroup(PinState[1], in, latch);
    }
    case PortRead::kKeyReturn: return ReadKeyMatrix();
    // The clock is read live, with no snapshot across its ports, so a carry can fall between two
    // reads. In a quiet stretch only the nanoseconds lag, not these fields.
    case PortRead::kClockSeconds: return RtcState.Seconds;
    case PortRead::kClockMinutes: return RtcState.Minutes;
    case PortRead::kClockHours: return RtcState.Hours;
    // The 17-bit day is spread over three ports: 0x12345 reads as 0x45, 0x23 and 0x01.
    case PortRead::kClockDay0: return static_cast<uint8_t>(RtcState.Day);
    case PortRead::kClockDay1: return static_cast<uint8_t>(RtcState.Day >> 8);
    case PortRead::kClockDay2: return static_cast<uint8_t>((RtcState.Day >> 16) & 1);
    case PortRead::kAdLow: return static_cast<uint8_t>(AdShown());
    case PortRead::kAdHigh: return static_cast<uint8_t>((AdShown() >> 8) | (latch & kAdDone));
    case PortRead::kAdResult: return ReadAdResult(port);
    case PortRead::kPinGroup2:
      return PinGroup(PinState[2], static_cast<uint8_t>(~Port(kPortGroup2Direction)), latch);
    case PortRead::kPinGroup3:
      return PinGroup(PinState[3],
                      static_cast<uint8_t>(~Port(kPortGroup3Direction) &
                                           ~Group3Claimed(Port(kPortGroup3Function))),
                      latch);
    case PortRead::kPinGroup4:
      // Groups 4 and 5 are claimed whole, not pin by pin as group 3 is: a claim empties the input
      // mask and the latch is read.
      return PinGroup(PinState[4],
                      (Port(kPortGroup3Function) & kGroup4Claimed)
                          ? 0
                          : static_cast<uint8_t>(~Port(kPortGroup4Direction)),
                      latch);
    case PortRead::kPinGroup5:
      return PinGroup(PinState[5],
                      (Port(kPortGroup3Function) & kGroup5Claimed)
                          ? 0
                          : static_cast<uint8_t>(~Port(kPortGroup5Direction)),
                      latch);
    case PortRead::kTransposed: return ReadTransposedPort(port - kPortTranspose0);
    case PortRead::kIndex:
    case PortRead::kIndexedData: break;  // not latched ports
  }
  return latch;
}

// value is already masked. Handlers that take it run while the latch still holds the old value;
// RecomputeTimerPeriods takes no argument, so there the latch is stored first.
void WriteLatchedPort(unsigned port, uint8_t value) {
  uint8_t& latch = Port(port);
  switch (kPorts.write[port]) {
    case PortWrite::kLatch:
    case PortWrite::kMemoryManager: latch = value; break;
    case PortWrite::kBuzzerControl:
      WriteBuzzerControl(value);
      latch = value;
      break;
    case PortWrite::kRequestEnable:
      // Disabling a request drops its pending bit: 0x0A's bits are those of
      // 0x0E, 0x0B's those of 0x0F.
      latch = value;
      // Pending 0x16 with a new enable value of 0x12 leaves 0x12; enabling sets no pending bit.
      Port(port == kPortRequestEnable ? kPortRequestPending : kPortRequestPending2) &= value;
      break;
    // Ones clear and zeros keep: latch 0x16 written with 0x02 becomes 0x14.
    case PortWrite::kClearOnOne: latch &= static_cast<uint8_t>(~value); break;
    case PortWrite::kClockSet: WriteRtcSetCommand(value); break;
    case PortWrite::kTimerEnables:
      WriteTimerEnables(value);
      latch = value;
      break;
    case PortWrite::kTimerPeriod:
      latch = value;
      RecomputeTimerPeriods();
      break;
    case PortWrite::kAdControl: WriteAdControl(value); break;
    case PortWrite::kIgnored: break;
    case PortWrite::kPenDetect:
      if (AdUnitOn()) latch = value;
      break;
    case PortWrite::kTimer3Enable:
      WriteTimer3Enable(value);
      latch = value;
      break;
    case PortWrite::kBuzzerOption:
      WriteBuzzerOption(value);
      latch = value;
      break;
    case PortWrite::kOffModeEnter: OffModeFlag = 1; break;
    case PortWrite::kOffModeLeave: OffModeFlag = 0; break;
    case PortWrite::kInputLines:
      // The line state and the latch each hold a copy of these bits. value is ORed in as it comes,
      // so the port's write mask has to confine it to kInputLinesWritable.
      InputLineState = static_cast<uint8_t>((InputLineState & ~kInputLinesWritable) | value);
      latch = static_cast<uint8_t>((latch & ~kInputLinesWritable) | value);
      break;
    case PortWrite::kPending3:
      if (value & kInt1Seen) latch &= static_cast<uint8_t>(~kInt1Seen);
      break;
    case PortWrite::kIndex:
    case PortWrite::kIndexedData: break;  // not latched ports
  }
}

}  // namespace

const uint8_t (&PortWriteMask)[256] = kPorts.writeMask;
const uint8_t (&PortReadMask)[256] = kPorts.readMask;

void WriteIOPort(uint16_t port, uint8_t value) {
  // This comes before any change, so that the quiet ticks so far are counted under the old timer
  // periods and enables.
  PortsChanged();
  // The plug-in and the memory manager get the raw value, before the write mask is applied.
  viewSetIOPortEx(port, value, 0);
  MemifPortWrite(port, value);  // the memory manager sees it; the latch is still ours
  if (port >= kLatchedPorts) {
    if (port == kPortIndex)
      IndexRegister = value & kIndexBits;
    else if (port == kPortIndexedData)
      IndexedRegisters[IndexRegister & kIndexBits] =
          value & kIndexedRegisterMasks[IndexRegister & kIndexBits];
    return;
  }
  WriteLatchedPort(port, value & kPorts.writeMask[port]);
}

uint8_t ReadIOPort(uint16_t port) {
  // The order of the tests is the precedence: plug-in, memory manager, then latch. Only the
  // latch's answer goes through the read mask.
  if (viewIsUseIO(port)) return static_cast<uint8_t>(viewReadIOPortEx(port, 0));
  uint8_t byte = 0;
  if (MemifPortRead(port, &byte)) return byte;
  if (port < kLatchedPorts) return ReadLatchedPort(port) & kPorts.readMask[port];
  if (port == kPortIndex) return IndexRegister;
  if (port == kPortIndexedData) return IndexedRegisters[IndexRegister & kIndexBits];
  return 0xFF;
}

uint16_t ReadIOPortWord(uint16_t port) {
  const uint8_t low = ReadIOPort(port);
  return static_cast<uint16_t>(low | (ReadIOPort(static_cast<uint16_t>(port + 1)) << 8));
}

// Low byte first matters: writing 0x1F03 to 0xFFA0 sets the index from 0x03, then sends 0x1F to
// the register it selects. A word written to a timer period recomputes twice, the first time with
// the old high byte.
void WriteIOPortWord(uint16_t port, uint16_t value) {
  WriteIOPort(port, static_cast<uint8_t>(value));
  WriteIOPort(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
}

uint8_t ReadTransposedPort(unsigned n) {
  n &= 7;
  const bool reversed = Port(kPortDisplayControl) & kTransposeReversed;
  uint8_t result = 0;
  for (unsigned i = 0; i < 8; ++i) {
    // Output bit i comes from the i-th latch, counted from 0xF0, or from 0xF7 when reversed. With
    // n = 2 and only port 0xF1 holding 0x04, the result is 0x02, or 0x40 reversed.
    const uint8_t src = Port(reversed ? kPortTranspose7 - i : kPortTranspose0 + i);
    result = static_cast<uint8_t>(result | (((src >> n) & 1) << i));
  }
  return result;
}

void UpdateTabletSize() {
  PortsChanged();
  const HardwareSettings& s = MachineSettings;
  // The default settings give 39 + 16 + 161 = 216 wide and 50 + 50 + 198 = 298 high.
  TabletWidth = static_cast<uint16_t>(s.LeftSpace() + s.RightSpace() + s.WindowWidth());
  TabletHeight = static_cast<uint16_t>(s.TopSpace() + s.BottomSpace() + s.WindowHeight());
}

// The panel is a resistive divider: each channel reads the pen's distance
// from one edge as a 10-bit fraction of the tablet's size (1,024 steps).
uint16_t ConvertTouchPosition(int channel) {
  if (PenX == -1 || PenY == -1 || !AdUnitOn()) return 1023;
  // A pen is only ever down inside the tablet, so the sizes are not zero
  // here; keep the guard anyway for a size changed under a held pen.
  const uint32_t h = TabletHeight, w = TabletWidth;
  switch (channel & 3) {
    // The factor is 1,024 / h scaled by 10,000 to stay in integers. With h = 298 it is 34,362, so
    // PenY = 149 gives 5,119,938 / 10,000 = 511. While PenY is below h the product stays under
    // 10,240,000 and the result under 1,024.
    case 0: return h ? static_cast<uint16_t>(uint32_t(PenY) * (10240000u / h) / 10000u) : 1023;
    case 1:
      // Measured from the opposite edge: the same pen is 148 pixels away and reads 508, so the two
      // channels do not add up to exactly 1,023.
      return h ? static_cast<uint16_t>((h - uint32_t(PenY) - 1) * (10240000u / h) / 10000u) : 1023;
    case 2: return w ? static_cast<uint16_t>(uint32_t(PenX) * (10240000u / w) / 10000u) : 1023;
    default:
      return w ? static_cast<uint16_t>((w - uint32_t(PenX) - 1) * (10240000u / w) / 10000u) : 1023;
  }
}
