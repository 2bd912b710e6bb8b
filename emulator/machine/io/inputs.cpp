// Inputs that the tick samples: the key matrix, the pen and the external
// request lines, the flash-complete pulse and the port 0x66 request.
#include <cstring>

#include "cpu/cpu.h"
#include "io.h"
#include "memif.h"
#include "plugins/include/plugin_abi.h"
#include "tick_steps.h"

uint8_t KeyMatrix[12];
uint8_t PrevKeyMatrix[12];
uint8_t AllLineKeyMask;
uint8_t AllLineKeyState;
uint8_t PrevAllLineKeyState;
uint8_t KeyChanged;
uint8_t InputLineState = 0x77;
uint8_t InputLinePolarity = 0x77;
uint8_t PrevLineLevels;
uint8_t InputLinesPrimed;
uint32_t FlashIntConfig;
int32_t FlashWriteDone;
int32_t FlashPulseCounter;

namespace {

using iostep::Port;

// KO lines 1-12 in bits 0-11 of ports 0x13/0x14.
inline unsigned ScanWord() {
  return (Port(kPortKeyScanLow) | (Port(kPortKeyScanHigh) << 8)) & kKeyScanBits;
}

}  // namespace

void SetKeyMatrix(int bit, int row, int pressed) {
  // The key plug-in's values are bounded, but the message is outside input:
  // a bit outside KI 1-8 or a row outside 1-12 (other than all lines) is
  // dropped rather than indexing past the matrix.
  if (bit < 1 || bit > 8) return;
  PortsChanged();
  const uint8_t mask = static_cast<uint8_t>(1u << (bit - 1));
  if (row == 255) {
    if (pressed) {
      AllLineKeyMask |= mask;
      AllLineKeyState |= mask;
    } else {
      AllLineKeyState &= static_cast<uint8_t>(~mask);
    }
  } else if (row >= 1 && row <= 12) {
    if (pressed)
      KeyMatrix[row - 1] |= mask;
    else
      KeyMatrix[row - 1] &= static_cast<uint8_t>(~mask);
  } else {
    return;
  }
  KeyChanged = 1;
}

uint8_t ReadKeyMatrix() {
  const unsigned scan = ScanWord();
  uint8_t result = 0;
  for (unsigned r = 0; r < 12; ++r)
    if (scan & (1u << r)) result |= PrevKeyMatrix[r];
  // An all-lines key answers on every scan line.
  return static_cast<uint8_t>((result & ~AllLineKeyMask) | (PrevAllLineKeyState & AllLineKeyMask));
}

void UpdateKeyInterrupt() {
  PortsChanged();
  iostep::KeyInterrupt();
}

// The key request, while KeyChanged is set.
void iostep::KeyRequest() {
  if (Port(kPortRequestEnable) & kRequestKey) {
    const unsigned scan = ScanWord();
    bool request = false;
    if (Port(kPortLineModes) & kModeKeyEdge) {  // edge: a key that was not down before
      for (unsigned r = 0; r < 12; ++r)
        if ((scan & (1u << r)) && (KeyMatrix[r] & ~PrevKeyMatrix[r])) request = true;
      if ((AllLineKeyMask & AllLineKeyState) & ~(AllLineKeyMask & PrevAllLineKeyState))
        request = true;
    } else {  // level: any key down
      for (unsigned r = 0; r < 12; ++r)
        if ((scan & (1u << r)) && KeyMatrix[r]) request = true;
      if (AllLineKeyMask & AllLineKeyState) request = true;
    }
    if (request) Port(kPortRequestPending) |= kRequestKey;
    if (!(Port(kPortRequestPending) & kRequestKey)) KeyChanged = 0;
  }
  std::memcpy(PrevKeyMatrix, KeyMatrix, sizeof KeyMatrix);
  PrevAllLineKeyState = AllLineKeyState;
}

void UpdateInputLines() {
  PortsChanged();
  iostep::InputLines();
}

// Pen position and port 0x52 bit 3 from the LCD window's mouse.
uint8_t iostep::PenSampled;

uint8_t iostep::SamplePen(uint8_t lines) {
  PenSampled = 1;
  int32_t button = -1, x = -1, y = -1;
  viewGetMouseStatus(&button, &x, &y);
  const bool detect = Port(kPortPenDetect) & kPenDetectEnable;
  if (button == 0 && x >= 0 && x < TabletWidth && y >= 0 && y < TabletHeight) {
    PenX = x;
    PenY = y;
    return static_cast<uint8_t>(detect ? lines | kIlPen : lines & ~kIlPen);
  }
  PenX = PenY = -1;
  return static_cast<uint8_t>(detect ? lines & ~kIlPen : lines);
}

void UpdateFlashInterrupt() {
  PortsChanged();
  iostep::FlashInterrupt();
}

// The pulse itself, while FlashIntConfig bit 31 is set.
void iostep::FlashPulse() {
  const bool int1 = FlashIntConfig & 1;
  const uint8_t bit = int1 ? kIlInt1 : kIlInt0;
  const bool restHigh = !(FlashIntConfig & 2);
  auto drive = [bit](bool high) {
    InputLineState = static_cast<uint8_t>(high ? InputLineState | bit : InputLineState & ~bit);
  };
  if (!FlashWriteDone) {
    drive(restHigh);
    if (int1) Port(kPortRequestPending3) |= kInt1Seen;
  } else if (FlashPulseCounter == 0) {
    FlashResetAll();
    drive(!restHigh);
    ++FlashPulseCounter;
  } else if (FlashPulseCounter > 10) {
    FlashResetAll();
    drive(restHigh);
    FlashWriteDone = 0;
    FlashPulseCounter = 0;
    if (int1) Port(kPortRequestPending3) |= kInt1Seen;
  } else {
    ++FlashPulseCounter;  // the line is held at its active level
  }
}

void UpdatePort66Request() {
  PortsChanged();
  iostep::Port66Request();
}
