// The hardware settings that the peripheral model reads: the time base clock
// and the LCD frame rate (stored in the project as CLOCK and LCDC_FREQ), the
// tablet geometry and the interrupt-line logic. The configuration dialog and
// the project file write them here; the model never asks a widget. Every
// setter clamps to the range of the dialog's spin edit, so a stored project
// with an out-of-range number behaves as the dialog would have let it.
#pragma once
#include <cstdint>
#include <string>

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

  // The display: its size in device pixels (32-320 each), the zoom of its
  // window (1-4) and where the display sits on the background.
  static constexpr int32_t kDispMin = 32, kDispMax = 320;
  static constexpr int32_t kMultMin = 1, kMultMax = 4;
  int32_t DispWidth() const { return dispWidth_; }
  int32_t DispHeight() const { return dispHeight_; }
  int32_t DispMult() const { return dispMult_; }
  void SetDispWidth(int32_t v) { dispWidth_ = Clamp(v, kDispMin, kDispMax); }
  void SetDispHeight(int32_t v) { dispHeight_ = Clamp(v, kDispMin, kDispMax); }
  void SetDispMult(int32_t v) { dispMult_ = Clamp(v, kMultMin, kMultMax); }
  int32_t BitmapXofs = 17, BitmapYofs = 18;
  // The tablet and the background picture around the display.
  bool UseTablet = true;
  bool UseBack = true;
  int32_t BackXofs = 0, BackYofs = 0;  // the picture's file is the project's
  // "General": memory reference marks, ES override, no break dialog, and the
  // system RAM segment as hexadecimal text.
  bool MemRef = false;
  bool ESOverride = false;
  bool DisableBrkDlg = false;
  std::string SystemRamSeg = "1840";
  // "ADD-in": the segment Import .ADI loads to and Boot starts at, as
  // hexadecimal text; not stored with the project.
  std::string AddinSeg = "1040";
  // "Program Memory Interrupt": enabled, and the channel (0 "INT0(Active)",
  // 1 "INT1(Active)", 2 "INT0(Neg.)", 3 "INT1(Neg.)").
  bool ProgIntEn = false;
  int32_t FlashIntKind() const { return flashIntKind_; }
  void SetFlashIntKind(int32_t v) { flashIntKind_ = Clamp(v, 0, 3); }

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
  int32_t dispWidth_ = 128, dispHeight_ = 128, dispMult_ = 2;
  int32_t flashIntKind_ = 0;
};

// The one instance the machine reads.
extern HardwareSettings MachineSettings;
