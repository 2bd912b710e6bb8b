// The port space: latches, masks, the write and read dispatch, and the small
// units that live behind single ports (touch A/D, pin groups, the bit
// transpose unit, the index/data pair).
#include "cpu/cpu.h"
#include "io.h"
#include "memif.h"
#include "plugins/include/plugin_abi.h"
#include "settings.h"

uint8_t IOPortImage[65536];
uint16_t AdResults[4];
uint16_t BatteryLevel = 0x3FF;
int32_t PenX = -1, PenY = -1;
uint16_t TabletWidth, TabletHeight;
uint8_t PinState[16];
uint8_t PinResetState[16] = {0, 0, 4, 0, 0, 0};
uint8_t IndexRegister;
uint8_t IndexedRegisters[8];
uint8_t OffModeFlag;

namespace {

// Ports whose masks are not 0xFF, as ranges: first, last, write, read.
struct MaskRow {
  uint8_t first, last, write, read;
};
constexpr MaskRow kMaskRows[] = {
    {0x00, 0x00, 0x8F, 0x8F}, {0x02, 0x02, 0x7F, 0x7F}, {0x04, 0x05, 0x00, 0x00},
    {0x07, 0x07, 0x3F, 0x3F}, {0x09, 0x09, 0x07, 0x07}, {0x0B, 0x0B, 0x07, 0x07},
    {0x0D, 0x0D, 0xF0, 0xF0}, {0x0E, 0x0E, 0x00, 0xFE}, {0x0F, 0x0F, 0x00, 0x0F},
    {0x14, 0x14, 0x0F, 0x0F}, {0x15, 0x15, 0xE7, 0xE7}, {0x16, 0x16, 0xFC, 0xFC},
    {0x17, 0x17, 0x3F, 0x3F}, {0x18, 0x18, 0x1F, 0x1F}, {0x1B, 0x1B, 0x01, 0x01},
    {0x1C, 0x1C, 0xBC, 0xBF}, {0x1D, 0x1D, 0x07, 0x3F}, {0x1E, 0x1E, 0x3F, 0x3F},
    {0x1F, 0x1F, 0x1F, 0x1F}, {0x22, 0x22, 0x01, 0x01}, {0x23, 0x23, 0x0F, 0x0F},
    {0x24, 0x24, 0x07, 0x07}, {0x25, 0x25, 0x1D, 0x1D}, {0x26, 0x26, 0x01, 0x01},
    {0x27, 0x27, 0xD0, 0xD0}, {0x2E, 0x2E, 0x0F, 0x0F}, {0x2F, 0x2F, 0xC7, 0xC7},
    {0x30, 0x30, 0x0F, 0x0F}, {0x3B, 0x3B, 0xEF, 0x07}, {0x3C, 0x3E, 0x00, 0xFF},
    {0x3F, 0x3F, 0x00, 0x03}, {0x40, 0x40, 0x00, 0xFF}, {0x41, 0x41, 0x00, 0x03},
    {0x42, 0x42, 0x01, 0x01}, {0x43, 0x47, 0x00, 0x00}, {0x4A, 0x4A, 0x01, 0x01},
    {0x4B, 0x4B, 0x00, 0x00}, {0x4C, 0x4C, 0x01, 0x01}, {0x4D, 0x4D, 0x00, 0x00},
    {0x4E, 0x4E, 0x01, 0x01}, {0x4F, 0x4F, 0x00, 0x00}, {0x50, 0x50, 0x01, 0x01},
    {0x51, 0x51, 0x00, 0x00}, {0x52, 0x52, 0x80, 0xFF}, {0x53, 0x53, 0x00, 0x00},
    {0x5B, 0x62, 0x0F, 0x0F}, {0x63, 0x63, 0x1F, 0x1F}, {0x64, 0x64, 0x0F, 0x0F},
    {0x65, 0x65, 0x80, 0xFF}, {0x67, 0x69, 0x00, 0x00}, {0x6A, 0x6A, 0x9F, 0x9F},
    {0x6B, 0x6B, 0x00, 0x00}, {0x6C, 0x6C, 0xFC, 0xFC}, {0x6D, 0x6D, 0x00, 0x00},
    {0x6F, 0x6F, 0xBF, 0xBF}, {0x70, 0x70, 0x0D, 0x07}, {0x71, 0x71, 0x00, 0x00},
    {0x72, 0x72, 0xFB, 0xFB}, {0x77, 0x77, 0x01, 0x01}, {0x7B, 0x7B, 0x7F, 0x7F},
    {0x7D, 0x7D, 0xC3, 0xC3}, {0x7F, 0x7F, 0x3F, 0x3F}, {0x80, 0x83, 0x7F, 0x7F},
    {0x84, 0x84, 0x97, 0x97}, {0x85, 0x85, 0x00, 0x83}, {0x86, 0x86, 0xCB, 0xCB},
    {0x87, 0x87, 0x00, 0x03}, {0x88, 0x93, 0x00, 0xFF}, {0x94, 0x95, 0x00, 0x00},
    {0x98, 0x98, 0xCF, 0xCF}, {0x9A, 0x9A, 0x1F, 0x1F}, {0x9C, 0x9C, 0x0F, 0x0F},
    {0x9E, 0x9E, 0x0F, 0x0F}, {0x9F, 0x9F, 0x1F, 0x1F}, {0xA4, 0xA4, 0xC0, 0xE7},
    {0xA5, 0xA5, 0xC0, 0xE3}, {0xA6, 0xA6, 0x8F, 0x8F}, {0xA7, 0xA7, 0xC3, 0xC3},
    {0xA8, 0xAB, 0x00, 0xFF}, {0xB1, 0xB1, 0x00, 0xFF}, {0xB4, 0xB4, 0xAD, 0xAF},
    {0xB5, 0xB5, 0xE9, 0xEB}, {0xB6, 0xB7, 0x00, 0xFF}, {0xB8, 0xB8, 0xE0, 0xE0},
    {0xB9, 0xB9, 0x80, 0x80}, {0xBB, 0xBB, 0x00, 0x00}, {0xBD, 0xBD, 0x00, 0xFF},
    {0xBE, 0xBE, 0xCF, 0xCF}, {0xC3, 0xC3, 0x7F, 0x7F}, {0xC7, 0xC7, 0x7F, 0x7F},
    {0xD1, 0xD1, 0xF3, 0xFF}, {0xD7, 0xD7, 0x87, 0x87}, {0xDD, 0xDD, 0x07, 0x07},
    {0xE0, 0xE1, 0x7F, 0x7F}, {0xE3, 0xE3, 0x77, 0x77}, {0xE4, 0xE4, 0x7F, 0x7F},
    {0xE5, 0xE5, 0xF7, 0xF7}, {0xE9, 0xE9, 0x3F, 0x3F}, {0xEB, 0xEB, 0x3F, 0x3F},
    {0xED, 0xED, 0x3F, 0x3F}, {0xEE, 0xEF, 0x00, 0x00}, {0xF8, 0xFB, 0x00, 0x00},
};

struct MaskTables {
  uint8_t write[256], read[256];
};
constexpr MaskTables BuildMasks() {
  MaskTables t{};
  for (int p = 0; p < 256; ++p) t.write[p] = t.read[p] = 0xFF;
  for (const MaskRow& r : kMaskRows)
    for (int p = r.first; p <= r.last; ++p) {
      t.write[p] = r.write;
      t.read[p] = r.read;
    }
  return t;
}
constexpr MaskTables kMasks = BuildMasks();

// Write masks of the eight registers behind the index/data pair.
constexpr uint8_t kIndexedMasks[8] = {0xFF, 0x01, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0};

inline uint8_t& Port(unsigned p) {
  return IOPortImage[p];
}
inline bool AdUnitOn() {
  return Port(0x6A) & 0x10;
}

// The general-purpose pin groups: the external level where the pin is an
// input, the latch where it is an output.
inline uint8_t PinGroup(uint8_t pins, uint8_t inputBits, uint8_t latch) {
  return static_cast<uint8_t>((pins & inputBits) | (latch & ~inputBits));
}

// Pins of group 3 that port 0xD1 gives to other functions.
uint8_t Group3Claimed(uint8_t d1) {
  uint8_t c = 0;
  if (d1 & 0x80) c |= 0x01;
  if (d1 & 0x40) c |= 0x0E;
  if (d1 & 0x20) c |= 0x10;
  if (d1 & 0x10) c |= 0x80;
  if (d1 & 0x0C) c |= 0x60;
  return c;
}

// Touch A/D control (port 0x3A).
void WriteAdControl(uint8_t v) {
  if (!AdUnitOn()) return;
  if (v & 0x10) {
    Port(0x3B) |= 0x04;
    if (v & 0x08) {
      if (!(v & 0x80)) {
        if (v & 1)
          AdResults[0] = ConvertTouchPosition(0);
        else
          AdResults[2] = ConvertTouchPosition(2);
      } else if (!(v & 0x04)) {
        AdResults[v & 3] = ConvertTouchPosition(v & 3);
      } else {
        for (int ch = 0; ch < 4; ++ch) AdResults[ch] = ConvertTouchPosition(ch);
      }
      Port(0x3B) |= 0x04;
      if (Port(0x0A) & 0x10) Port(0x0E) |= 0x10;
    }
  }
  Port(0x3A) = v;
}

// Port 0x3A/0x3B read the battery channel unless the unit is on and set to
// read result 3.
inline bool AdShowsResult3() {
  return AdUnitOn() && (Port(0x3A) & 0x93) != 0x13;
}

uint8_t ReadPortBelow100(unsigned port) {
  const uint8_t latch = Port(port);
  switch (port) {
    case 0x0F:
      return static_cast<uint8_t>((latch & ~0x08) | ((CpuRegisters[rFLAGS] & fIF) ? 0x08 : 0));
    case 0x11: {
      const uint8_t in = static_cast<uint8_t>(~Port(0x10) & ~((Port(0xCF) & 0x70) << 1));
      return PinGroup(PinState[0], in, latch);
    }
    case 0x12: {
      const uint8_t in = static_cast<uint8_t>(0xF0 & ~(latch << 4));
      return PinGroup(PinState[1], in, latch);
    }
    case 0x13: return ReadKeyMatrix();
    case 0x1D: return RtcState.Seconds;
    case 0x1E: return RtcState.Minutes;
    case 0x1F: return RtcState.Hours;
    case 0x20: return static_cast<uint8_t>(RtcState.Day);
    case 0x21: return static_cast<uint8_t>(RtcState.Day >> 8);
    case 0x22: return static_cast<uint8_t>((RtcState.Day >> 16) & 1);
    case 0x3A: return static_cast<uint8_t>(AdShowsResult3() ? AdResults[3] : BatteryLevel);
    case 0x3B:
      return static_cast<uint8_t>(((AdShowsResult3() ? AdResults[3] : BatteryLevel) >> 8) |
                                  (latch & 0x04));
    case 0x3C: return AdUnitOn() ? static_cast<uint8_t>(AdResults[2]) : 0;
    case 0x3D: return AdUnitOn() ? static_cast<uint8_t>(AdResults[2] >> 8) : 0;
    case 0x3E: return AdUnitOn() ? static_cast<uint8_t>(AdResults[1]) : 0;
    case 0x3F: return AdUnitOn() ? static_cast<uint8_t>(AdResults[1] >> 8) : 0;
    case 0x40: return AdUnitOn() ? static_cast<uint8_t>(AdResults[0]) : 0;
    case 0x41: return AdUnitOn() ? static_cast<uint8_t>(AdResults[0] >> 8) : 0;
    case 0xC4: return PinGroup(PinState[2], static_cast<uint8_t>(~Port(0xC0)), latch);
    case 0xC5:
      return PinGroup(PinState[3], static_cast<uint8_t>(~Port(0xC1) & ~Group3Claimed(Port(0xD1))),
                      latch);
    case 0xC6:
      return PinGroup(PinState[4], (Port(0xD1) & 0x02) ? 0 : static_cast<uint8_t>(~Port(0xC2)),
                      latch);
    case 0xC7:
      return PinGroup(PinState[5], (Port(0xD1) & 0x01) ? 0 : static_cast<uint8_t>(~Port(0xC3)),
                      latch);
    case 0xF0:
    case 0xF1:
    case 0xF2:
    case 0xF3:
    case 0xF4:
    case 0xF5:
    case 0xF6:
    case 0xF7: return ReadTransposedPort(port & 7);
    default: return latch;
  }
}

void WritePortBelow100(unsigned port, uint8_t value) {
  uint8_t& latch = Port(port);
  switch (port) {
    case 0x00:
      WriteBuzzerControl(value);
      latch = value;
      break;
    case 0x0A:
      latch = value;
      Port(0x0E) &= value;  // disabling a request drops its pending bit
      break;
    case 0x0B:
      latch = value;
      Port(0x0F) &= value;
      break;
    case 0x0D: latch = value & 0xF0; break;
    case 0x1C: latch &= static_cast<uint8_t>(~value); break;  // clock flags: 1 clears
    case 0x1D: WriteRtcSetCommand(value); break;
    case 0x24:
      WriteTimerEnables(value);
      latch = value & 7;
      break;
    case 0x28:
    case 0x29:
    case 0x2A:
    case 0x2B:
    case 0x2C:
    case 0x2D:
    case 0x48:
    case 0x49:
      latch = value;
      RecomputeTimerPeriods();
      break;
    case 0x3A: WriteAdControl(value); break;
    case 0x3B: break;
    case 0x42:
      if (AdUnitOn()) latch = value & 1;
      break;
    case 0x4A:
      WriteTimer3Enable(value);
      latch = value & 1;
      break;
    case 0x4C:
      WriteBuzzerOption(value);
      latch = value;
      break;
    case 0x4E: OffModeFlag = 1; break;
    case 0x50: OffModeFlag = 0; break;
    case 0x52:
      InputLineState = static_cast<uint8_t>((InputLineState & 0x7F) | (value & 0x80));
      latch = static_cast<uint8_t>((latch & 0x7F) | (value & 0x80));
      break;
    case 0x65:
      if (value & 0x80) latch &= 0x7F;
      break;
    case 0xC8: latch &= static_cast<uint8_t>(~value); break;
    default: latch = value; break;
  }
}

}  // namespace

const uint8_t (&PortWriteMask)[256] = kMasks.write;
const uint8_t (&PortReadMask)[256] = kMasks.read;

void WriteIOPort(uint16_t port, uint8_t value) {
  PortsChanged();
  viewSetIOPortEx(port, value, 0);
  MemifPortWrite(port, value);  // the memory manager sees it; the latch is still ours
  if (port >= 0x100) {
    if (port == 0xFFA0)
      IndexRegister = value & 7;
    else if (port == 0xFFA1)
      IndexedRegisters[IndexRegister & 7] = value & kIndexedMasks[IndexRegister & 7];
    return;
  }
  WritePortBelow100(port, value & kMasks.write[port]);
}

uint8_t ReadIOPort(uint16_t port) {
  if (viewIsUseIO(port)) return static_cast<uint8_t>(viewReadIOPortEx(port, 0));
  uint8_t byte = 0;
  if (MemifPortRead(port, &byte)) return byte;
  if (port < 0x100) return ReadPortBelow100(port) & kMasks.read[port];
  if (port == 0xFFA0) return IndexRegister;
  if (port == 0xFFA1) return IndexedRegisters[IndexRegister & 7];
  return 0xFF;
}

uint16_t ReadIOPortWord(uint16_t port) {
  const uint8_t low = ReadIOPort(port);
  return static_cast<uint16_t>(low | (ReadIOPort(static_cast<uint16_t>(port + 1)) << 8));
}

void WriteIOPortWord(uint16_t port, uint16_t value) {
  WriteIOPort(port, static_cast<uint8_t>(value));
  WriteIOPort(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
}

uint8_t ReadTransposedPort(unsigned n) {
  n &= 7;
  const bool reversed = Port(0x7D) & 0x40;
  uint8_t result = 0;
  for (unsigned i = 0; i < 8; ++i) {
    const uint8_t src = Port(reversed ? 0xF7 - i : 0xF0 + i);
    result = static_cast<uint8_t>(result | (((src >> n) & 1) << i));
  }
  return result;
}

void UpdateTabletSize() {
  PortsChanged();
  const HardwareSettings& s = MachineSettings;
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
    case 0: return h ? static_cast<uint16_t>(uint32_t(PenY) * (10240000u / h) / 10000u) : 1023;
    case 1:
      return h ? static_cast<uint16_t>((h - uint32_t(PenY) - 1) * (10240000u / h) / 10000u) : 1023;
    case 2: return w ? static_cast<uint16_t>(uint32_t(PenX) * (10240000u / w) / 10000u) : 1023;
    default:
      return w ? static_cast<uint16_t>((w - uint32_t(PenX) - 1) * (10240000u / w) / 10000u) : 1023;
  }
}
