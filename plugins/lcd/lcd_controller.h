// The LCD controller pair of the device as the emulator sees it: its
// registers (reached through port writes), a mirror of the VRAM window and
// the 1-bit display bitmap it draws into through the driver maps of the
// display configuration.
//
// VRAM index 0 is the controller's control byte; indexes 1-0x6000 are the
// VRAM bytes. The bitmap is top-down, one bit per pixel, bit 7 the leftmost
// pixel, rows padded to 4 bytes; bit value 1 shows PALETTE_W, 0 PALETTE_B.
#pragma once
#include "display_config.h"
#include "plugin_abi.h"

#include <cstdint>
#include <vector>

namespace lcd {

// Where the drawn pixels go: the window, or a recorder in tests.
class DisplaySink {
 public:
  virtual ~DisplaySink() = default;
  virtual void RowDirty(int row) = 0;  // copy one bitmap row to the screen
  virtual void FullRefresh() = 0;      // copy the whole bitmap
};

class LcdController {
 public:
  static constexpr int kMirrorSize = 0x6000;
  static constexpr int kMaxDisplaySize = 4096;

  LcdController();

  // The state at plug-in start: registers 0, VRAM start unset, display
  // blanked and latched off, column-major, no chip select.
  void Reset();
  DisplayConfig& Config() { return config_; }
  const DisplayConfig& Config() const { return config_; }
  void SetSink(DisplaySink* sink) { sink_ = sink; }
  void SetVramAreaCallback(VramAreaCallbackFn callback) { callback_ = callback; }

  // A new display bitmap, all bits 1; false (and no bitmap) for sizes
  // outside 1..kMaxDisplaySize.
  bool SetDisplaySize(int width, int height);
  void SetDispOff(bool off);  // viewDispON(flag): off = (flag == 0); full redraw

  void WritePort(uint32_t port, uint8_t value);
  void WriteVram(uint32_t index, uint8_t value);
  uint8_t ReadVram(uint32_t index) const;
  void WriteVramEx(uint32_t index, uint8_t value);
  void GetVramArea(int32_t* start, int32_t* size) const;

  void Refresh();          // the whole bitmap to the screen; no row pending
  void ClearDisp();        // zeroes the controller's area of the bitmap, then Refresh
  void ReWriteDisp();      // full redraw from the mirror
  void FlushPendingRow();  // the window timer

  bool DisplayEnabled() const;

  // State, readable for the window and tests.
  const std::vector<uint8_t>& Bitmap() const { return bitmap_; }
  bool HasBitmap() const { return !bitmap_.empty(); }
  int Width() const { return width_; }
  int Height() const { return height_; }
  int Stride() const { return stride_; }
  int PendingRow() const { return pendingRow_; }
  int ChipSelect() const { return chipSelect_; }
  int Lines() const { return lines_; }
  int BitsPerLine() const { return bitsPerLine_; }
  int VramSize() const { return vramSize_; }
  bool ColumnMajor() const { return columnMajor_; }
  uint8_t PortValue(uint8_t port) const { return ports_[port]; }

 private:
  void Recompute();
  void ReportArea() const;
  // Stores a mirror byte at VRAM offset `offset` into the bitmap, through
  // the driver maps. fullRedraw: unmapped lines are skipped, not drawn at
  // their own row number.
  int DrawByte(int offset, uint8_t value, bool fullRedraw);
  void StoreRow(int row);

  DisplayConfig config_;
  DisplaySink* sink_ = nullptr;
  VramAreaCallbackFn callback_ = nullptr;

  uint8_t ports_[256];
  bool displayOn_, columnMajor_, blank_, latchOff_, dispOff_;
  int32_t vramStart_;  // -1: unset
  int lines_, bitsPerLine_, vramSize_, chipSelect_;
  uint8_t controlByte_;
  std::vector<uint8_t> mirror_;

  int width_ = 0, height_ = 0, stride_ = 0;
  std::vector<uint8_t> bitmap_;
  int pendingRow_ = -1;
};

// Bit i to bit 7 - i.
uint8_t ReverseBits(uint8_t v);

}  // namespace lcd
