/*
 * Turns port and VRAM writes into pixels of a 1-bit bitmap and tells a sink which rows changed.
 * WritePort keeps the registers and the geometry derived from them, while WriteVram stores each
 * byte in a mirror and, if the display is enabled, draws it at once through DrawByte. Changes to
 * the registers that affect the picture go through ReWriteDisp, which rebuilds it from the mirror,
 * so data written while the display was off still appears later. Single rows are reported late,
 * through pendingRow_, to merge repeated writes to one row. Nothing is drawn until SetDisplaySize
 * has made a bitmap.
 */
#include "lcd_controller.h"

#include <algorithm>
#include <cstring>

#include "io/port_table.h"
#include "memory/address_map.h"

namespace lcd {

// The table is built on the first call and then only read. Bit b of the index sets bit 7 - b of
// the entry, so 0x12 (00010010) gives 0x48 (01001000).
uint8_t ReverseBits(uint8_t v) {
  static const struct Table {
    uint8_t t[256];
    Table() {
      for (int i = 0; i < 256; ++i) {
        uint8_t r = 0;
        for (int b = 0; b < 8; ++b)
          if (i & (1 << b)) r |= static_cast<uint8_t>(0x80 >> b);
        t[i] = r;
      }
    }
  } table;
  return table.t[v];
}

LcdController::LcdController() : mirror_(kMirrorSize, 0) {
  Reset();
}

// Leaves the bitmap, configuration, sink and callback as they are. Afterwards DisplayEnabled needs
// display-on, unblank, a latch write with a nonzero control byte, the matching chip select and
// SetDispOff(false).
void LcdController::Reset() {
  std::memset(ports_, 0, sizeof ports_);
  displayOn_ = false;
  columnMajor_ = true;
  blank_ = true;
  latchOff_ = true;
  dispOff_ = true;
  vramStart_ = -1;
  lines_ = bitsPerLine_ = vramSize_ = 0;
  chipSelect_ = -1;
  controlByte_ = 0;
  std::fill(mirror_.begin(), mirror_.end(), 0);
  pendingRow_ = -1;
}

// The old bitmap is dropped before the size is checked, so a refused size leaves HasBitmap false
// and the drawing calls do nothing.
bool LcdController::SetDisplaySize(int width, int height) {
  bitmap_.clear();
  width_ = height_ = stride_ = 0;
  pendingRow_ = -1;
  if (width < 1 || height < 1 || width > kMaxDisplaySize || height > kMaxDisplaySize) return false;
  width_ = width;
  height_ = height;
  // Rounds the row up to whole 32-bit units: width 160 gives 159 / 32 * 4 + 4 = 20 bytes, width
  // 161 gives 24.
  stride_ = ((width - 1) / 32) * 4 + 4;
  bitmap_.assign(static_cast<size_t>(stride_) * height_, 0xFF);
  return true;
}

void LcdController::SetDispOff(bool off) {
  dispOff_ = off;
  ReWriteDisp();
}

bool LcdController::DisplayEnabled() const {
  return !latchOff_ && displayOn_ && !blank_ && chipSelect_ == config_.drvCs && !dispOff_;
}

void LcdController::Recompute() {
  lines_ = ((ports_[kPortLcdLines] >> kLcdLinesShift) & kLcdLinesBits) * kLcdLinesPerUnit;
  bitsPerLine_ = (ports_[kPortLcdLineBytes] & kLcdLineBytesBits) * 8;
  vramSize_ = bitsPerLine_ / 8 * lines_;
}

void LcdController::ReportArea() const {
  if (!callback_) return;
  int32_t start = 0, size = 0;
  GetVramArea(&start, &size);
  callback_(start, size);
}

// The area includes the control byte, which sits just before the first VRAM byte: hence one less
// for the start and one more for the size.
void LcdController::GetVramArea(int32_t* start, int32_t* size) const {
  if (start) *start = vramStart_ - 1;
  if (size) *size = vramSize_ + 1;
}

void LcdController::WritePort(uint32_t port, uint8_t value) {
  switch (port) {
    case kPortLcdMode:
      ports_[port] = value;
      displayOn_ = value & kLcdDisplayOn;
      columnMajor_ = !(value & kLcdLineMajor);
      ReWriteDisp();
      break;
    case kPortLcdBlank:
      ports_[port] = value;
      blank_ = value & kLcdBlank;
      ReWriteDisp();
      break;
    case kPortLcdVramLow:
    case kPortLcdVramHigh:
      // The high byte keeps the bits its port keeps.
      ports_[port] = port == kPortLcdVramHigh ? value & PortWriteMaskOf(kPortLcdVramHigh) : value;
      vramStart_ = static_cast<int32_t>(
          kInsideBase + (ports_[kPortLcdVramLow] | (ports_[kPortLcdVramHigh] << 8)));
      ReportArea();
      break;
    case kPortLcdLatch:
      ports_[port] = value;
      if (value & kLcdLatchUpdate) {
        // The control byte is sampled only here. Writing it through WriteVram changes nothing on
        // the display until the next latch write.
        latchOff_ = controlByte_ == 0;
        ReWriteDisp();
        ReWriteDisp();
      }
      break;
    case kPortLcdLines:
    case kPortLcdLineBytes:
      ports_[port] = value;
      Recompute();
      ReportArea();
      ReWriteDisp();
      break;
    case kPortLcdChipSelect:
      ports_[port] = value;
      if (value >= kLcdChipSelectZeroFrom)
        chipSelect_ = 0;
      else if (value <= kLcdChipSelectNoneTo)
        chipSelect_ = -1;
      else
        chipSelect_ = value >> kLcdChipSelectShift;
      ReWriteDisp();
      break;
    default: break;
  }
}

// Reports the previous row only when drawing moves to another one, so a run of bytes in one row
// costs one RowDirty.
void LcdController::StoreRow(int row) {
  if (pendingRow_ >= 0 && pendingRow_ != row && sink_) sink_->RowDirty(pendingRow_);
  pendingRow_ = row;
}

int LcdController::DrawByte(int offset, uint8_t value, bool fullRedraw) {
  int column, line;
  if (columnMajor_) {
    column = offset / lines_;
    line = offset % lines_;
  } else {
    const int bytesPerLine = bitsPerLine_ / 8;
    column = offset % bytesPerLine;
    line = offset / bytesPerLine;
  }
  int displayColumn = 0;
  bool reverse = false;
  if (!config_.MapByteColumn(column, &displayColumn, &reverse)) return -1;
  int row = line;
  if (!config_.MapLine(line, &row)) {
    if (fullRedraw) return -1;
    row = line;  // an unmapped line is drawn at its own row number
  }
  // The last test keeps bytes out of the row padding: a width of 20 has byte columns 0 to 2,
  // although the stride is 4.
  if (row < 0 || row >= height_ || displayColumn < 0 || displayColumn >= stride_ ||
      displayColumn > (width_ - 1) / 8)
    return -1;
  bitmap_[static_cast<size_t>(row) * stride_ + displayColumn] =
      reverse ? ReverseBits(value) : value;
  return row;
}

void LcdController::WriteVram(uint32_t index, uint8_t value) {
  if (index > static_cast<uint32_t>(kMirrorSize)) return;
  if (!config_.busNormal) value = ReverseBits(value);
  if (index == 0) {
    controlByte_ = value;
    return;
  }
  mirror_[index - 1] = value;
  if (!DisplayEnabled() || vramSize_ == 0 || !HasBitmap()) return;
  // A window smaller than the mirror repeats: with vramSize_ 2560, index 2561 draws at offset 0
  // again.
  const int row = DrawByte(static_cast<int>((index - 1) % vramSize_), value, false);
  if (row >= 0) StoreRow(row);
}

uint8_t LcdController::ReadVram(uint32_t index) const {
  if (index == 0) return controlByte_;
  if (index <= static_cast<uint32_t>(kMirrorSize)) return mirror_[index - 1];
  return 0xFF;
}

// Writes straight to the bitmap, bypassing the mirror, the driver maps and the sink, so a later
// redraw can overwrite it. Indexes count rows without padding: at width 20 (3 bytes), index 7 is
// row 2, column 1, stored at 2 * 4 + 1 = 9.
void LcdController::WriteVramEx(uint32_t index, uint8_t value) {
  if (!HasBitmap()) return;
  const uint32_t columns = static_cast<uint32_t>((width_ - 1) / 8 + 1);
  const uint32_t column = index % columns;
  const uint32_t row = index / columns;
  if (row >= static_cast<uint32_t>(height_)) return;
  bitmap_[row * stride_ + column] = value;
}

void LcdController::Refresh() {
  pendingRow_ = -1;
  if (HasBitmap() && sink_) sink_->FullRefresh();
}

void LcdController::ClearDisp() {
  if (HasBitmap()) {
    // The controller's area may be larger than the panel: clip to it.
    const int columns = std::min(bitsPerLine_ / 8, (width_ - 1) / 8 + 1);
    const int rows = std::min(lines_, height_);
    for (int r = 0; r < rows; ++r)
      std::memset(&bitmap_[static_cast<size_t>(r) * stride_], 0, columns);
  }
  Refresh();
}

void LcdController::ReWriteDisp() {
  if (!HasBitmap()) return;
  if (!DisplayEnabled()) {
    // A blanked display keeps its old bitmap; one disabled for another reason is zeroed.
    if (!blank_) ClearDisp();
    return;
  }
  // In VRAM order: column by column (each holding all lines) when
  // column-major, else line by line; DrawByte places each offset. The
  // window may be larger than the mirror: draw only what is mirrored.
  const int size = std::min(vramSize_, kMirrorSize);
  for (int i = 0; i < size; ++i) DrawByte(i, mirror_[i], true);
  Refresh();
}

// Without this the last row written would stay unreported until another row was drawn.
void LcdController::FlushPendingRow() {
  if (pendingRow_ >= 0 && sink_) sink_->RowDirty(pendingRow_);
  pendingRow_ = -1;
}

}  // namespace lcd
