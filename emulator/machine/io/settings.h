// The hardware settings that the peripheral model reads: the time base clock
// and the LCD frame rate (stored in the project as CLOCK and LCDC_FREQ), the
// tablet geometry and the interrupt-line logic. The configuration dialog and
// the project file write them here; the model never asks a widget. Every
// setter clamps to the range of the dialog's spin edit, so a stored project
// with an out-of-range number behaves as the dialog would have let it.
#pragma once
#include <cstdint>

class HardwareSettings {
 public:
  static constexpr int32_t kClockMin = 1, kClockMax = 100, kClockDefault = 10;
  static constexpr int32_t kFrameMin = 1, kFrameMax = 200, kFrameDefault = 70;
  static constexpr int32_t kSpaceMin = 0, kSpaceMax = 512;

  // "TIME BASE CLOCK(MHz)": StepTime = Clock x 100 ns.
  int32_t Clock() const { return clock_; }
  void SetClock(int32_t v) { clock_ = Clamp(v, kClockMin, kClockMax); }
  // "LCDC V-SYNC Freqency(Hz)".
  int32_t LcdcFreq() const { return lcdcFreq_; }
  void SetLcdcFreq(int32_t v) { lcdcFreq_ = Clamp(v, kFrameMin, kFrameMax); }

  // Tablet spaces around the program window, 0-512 each.
  int32_t LeftSpace() const { return left_; }
  int32_t RightSpace() const { return right_; }
  int32_t TopSpace() const { return top_; }
  int32_t BottomSpace() const { return bottom_; }
  void SetLeftSpace(int32_t v) { left_ = Clamp(v, kSpaceMin, kSpaceMax); }
  void SetRightSpace(int32_t v) { right_ = Clamp(v, kSpaceMin, kSpaceMax); }
  void SetTopSpace(int32_t v) { top_ = Clamp(v, kSpaceMin, kSpaceMax); }
  void SetBottomSpace(int32_t v) { bottom_ = Clamp(v, kSpaceMin, kSpaceMax); }
  // The program window; its spin edits have no range of their own. The
  // tablet size is a 16-bit sum, as the hardware register is.
  int32_t WindowWidth() const { return windowWidth_; }
  int32_t WindowHeight() const { return windowHeight_; }
  void SetWindowWidth(int32_t v) { windowWidth_ = v; }
  void SetWindowHeight(int32_t v) { windowHeight_ = v; }

  // "INT,I/O Logic Setting": a checked "... Negative" box makes that line
  // active low (its idle level is 1).
  bool Int0Negative = true;
  bool Int1Negative = true;
  bool SwNegative = true;
  bool Bld1Negative = true;
  bool Bld2Negative = true;
  bool Bld3Negative = true;
  // The polarity byte of the request lines: INT0 0x20, INT1 0x10, SW 0x04,
  // BLD1 0x01, BLD2 0x02, BLD3 0x40.
  uint8_t LinePolarity() const;

 private:
  static int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }
  int32_t clock_ = kClockDefault;
  int32_t lcdcFreq_ = kFrameDefault;
  int32_t left_ = 39, right_ = 16, top_ = 50, bottom_ = 50;
  int32_t windowWidth_ = 161, windowHeight_ = 198;
};

// The one instance the machine reads.
extern HardwareSettings MachineSettings;
