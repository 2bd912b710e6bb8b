/*
 * Turns a group and pin number into bit masks and uses them to show and edit the port model's
 * state. The item functions build a cell from the ports or reset levels; the click functions flip
 * one bit and bring the caller's item into line with it. The public functions check group and pin
 * first, because the mask helpers index kPinGroups unchecked.
 */
#include "machine/pin_groups.h"

#include "io/io.h"
#include "io/port_table.h"

// Group 1 has direction and level in one port, so its level bits are shifted away from its
// direction bits.
const std::array<PinGroup, 6> kPinGroups = {{
    {"PORT 0~7", 0, 8, kPortGroup0Direction, kPortGroup0Data, 0},
    {"PORT 8~11", 8, 4, kPortGroup1, kPortGroup1, kGroup1DirectionShift},
    {"PORT 12~19", 12, 8, kPortGroup2Direction, kPortGroup2Data, 0},
    {"PORT 20~27", 20, 8, kPortGroup3Direction, kPortGroup3Data, 0},
    {"PORT 28~35", 28, 8, kPortGroup4Direction, kPortGroup4Data, 0},
    {"PORT 36~42", 36, 7, kPortGroup5Direction, kPortGroup5Data, 0},
}};

namespace {

bool InGroup(int group, int pin) {
  if (group < 0 || group >= static_cast<int>(kPinGroups.size())) return false;
  const PinGroup& g = kPinGroups[group];
  return pin >= g.firstPin && pin < g.firstPin + g.pinCount;
}

// Bit 0 is the group's first pin: pin 14 of group 2 gives 1 << (14 - 12) = 0x04.
uint8_t DirectionMask(int group, int pin) {
  return static_cast<uint8_t>(1u << (pin - kPinGroups[group].firstPin));
}
uint8_t LevelMask(int group, int pin) {
  const PinGroup& g = kPinGroups[group];
  return static_cast<uint8_t>(1u << (pin - g.firstPin + g.levelShift));
}

// Whether another function has taken the pin (ports 0xCF and 0xD1), as the
// data-port reads leave such pins out.
bool Available(int group, int pin) {
  const uint8_t functions = IOPortImage[kPortGroup3Function];
  switch (group) {
    case 1: return pin != 8 || (IOPortImage[kPortGroup0Function] & kPin8Claimed) == 0;
    case 3:
      // A pin is taken when one claim has both an active function bit and this pin's bit.
      for (const PinClaim& c : kGroup3Claims)
        if ((functions & c.functionBits) && (c.pins & DirectionMask(group, pin))) return false;
      return true;
    case 4: return (functions & kGroup4Claimed) == 0;
    case 5: return (functions & kGroup5Claimed) == 0;
    default: return true;
  }
}

bool ReadsHigh(int group, int pin) {
  return (ReadIOPort(kPinGroups[group].dataPort) & LevelMask(group, pin)) != 0;
}

void SetBit(uint8_t& byte, uint8_t mask, bool set) {
  byte = static_cast<uint8_t>(set ? byte | mask : byte & ~mask);
}

}  // namespace

TIODisplayItem PinStatusItem(int group, int pin) {
  TIODisplayItem item;
  if (!InGroup(group, pin)) return item;
  item.Direction = (ReadIOPort(kPinGroups[group].directionPort) & DirectionMask(group, pin)) == 0;
  item.Level = ReadsHigh(group, pin);
  item.Enabled = Available(group, pin);
  return item;
}

bool ClickPinStatus(int group, int pin, bool hiLow, TIODisplayItem& item) {
  if (!InGroup(group, pin) || item.Port == -1) return false;
  const PinGroup& g = kPinGroups[group];
  const uint8_t dir = DirectionMask(group, pin), level = LevelMask(group, pin);
  if (hiLow) {
    // A claimed pin keeps its direction, yet the click still counts as one inside the group.
    if (!item.Enabled) return true;
    const bool input = !item.Direction;
    SetBit(IOPortImage[g.directionPort], dir, !input);
    // The port model must hear of the new direction before the level is read back below.
    PortsChanged();
    item.Direction = input;
    item.Level = ReadsHigh(group, pin);  // an input now shows the external level
    return true;
  }
  const bool high = !item.Level;
  const bool output = (IOPortImage[g.directionPort] & dir) != 0;
  // An enabled input takes its level from outside, so PinState changes; an output or a claimed pin
  // changes its data latch.
  SetBit(output || !item.Enabled ? IOPortImage[g.dataPort] : PinState[group], level, high);
  PortsChanged();
  item.Level = high;
  return true;
}

TIODisplayItem PinResetItem(int group, int pin) {
  TIODisplayItem item;
  if (!InGroup(group, pin)) return item;
  item.Level = (PinResetState[group] & LevelMask(group, pin)) != 0;
  return item;
}

// Pin 8 gives bit (8 + 4) & 7 = 4, pin 12 gives 0 and pin 42 gives 6.
bool ClickPinReset(int group, int pin, TIODisplayItem& item) {
  if (!InGroup(group, pin) || item.Port == -1) return false;
  // The reset level's bit: pins 0-7 as they are, the others modulo 8 after
  // moving group 1's four pins to the high nibble.
  const int b = pin < 8 ? pin : (pin + 4) & 7;
  const bool high = !item.Level;
  SetBit(PinResetState[group], static_cast<uint8_t>(1u << b), high);
  item.Level = high;
  return true;
}
