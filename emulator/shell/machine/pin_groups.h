// The six general-purpose pin groups as the port status and pin reset
// dialogs show them, without the dialogs: each pin's cell state from the
// ports, and what a click on a cell changes. The dialogs edit the latches in
// IOPortImage and the levels in PinState and PinResetState directly (no port
// handler runs, no request is raised); each change of IOPortImage or
// PinState tells the port model (PortsChanged).
#pragma once
#include <array>
#include <cstdint>

#include "core/iodisplay_core.h"

struct PinGroup {
  const char* label;
  int firstPin;
  int pinCount;
  uint16_t directionPort;
  uint16_t dataPort;
  int levelShift;  // the level bit of bit index k is k + levelShift
};
extern const std::array<PinGroup, 6> kPinGroups;

// The port status dialog ("Generic Port Status"). Direction set = input;
// Enabled clear = the pin is given to another function (ports 0xCF, 0xD1).
TIODisplayItem PinStatusItem(int group, int pin);
// A click on the upper (hiLow) or lower cell of a pin; `item` is the strip's
// item, updated. False when the pin is not in the group.
bool ClickPinStatus(int group, int pin, bool hiLow, TIODisplayItem& item);

// The pin reset dialog ("I/O Resrt Status Configration"): Level alone.
TIODisplayItem PinResetItem(int group, int pin);
bool ClickPinReset(int group, int pin, TIODisplayItem& item);
