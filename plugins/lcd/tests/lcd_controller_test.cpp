#include "lcd_controller.h"
#include "lcd_pattern.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using lcd::LcdController;
using namespace lcdtest;

inline bool BitmapPixel(const lcd::LcdController& c, int x, int y) {
  return (c.Bitmap()[size_t(y) * c.Stride() + x / 8] >> (7 - x % 8)) & 1;
}

// Configures and enables a kW x kH display: line-by-line VRAM of kH lines of
// kW / 8 bytes, chip select 3.
inline void Enable(lcd::LcdController& c, const std::string& drivers, bool busNormal,
                   bool cclkUp = false) {
  c.Reset();
  c.Config() = lcd::DisplayConfig{};
  for (const std::string& line :
       {drivers, std::string("DRV_CS=3"), std::string(cclkUp ? "CCLKDIR=UP" : "CCLKDIR=DOWN"),
        std::string("CLKDIR=LEFT"), std::string(busNormal ? "BUS=NORMAL" : "BUS=REVERSE"),
        std::string("PALETTE_W=0,0,0"), std::string("PALETTE_B=190,190,190")})
    c.Config().ParseLine(line);
  c.SetDisplaySize(kW, kH);
  c.WriteVram(0, 0x01);              // control byte
  c.WritePort(0x72, 0x08);           // latch on
  c.WritePort(0x74, (kH / 8) << 2);  // lines
  c.WritePort(0x75, kW / 8);         // bytes per line
  c.WritePort(0xE2, 0x30);           // chip select 3
  c.WritePort(0x02, 0x50);           // display on, line by line
  c.WritePort(0x03, 0x00);           // not blank
  c.SetDispOff(false);
}

struct Area {
  int32_t start, size;
  bool operator==(const Area&) const = default;
};
std::vector<Area> recordedAreas;
void RecordArea(int32_t start, int32_t size) {
  recordedAreas.push_back({start, size});
}

class RecordingSink : public lcd::DisplaySink {
 public:
  std::vector<int> events;  // row numbers, -1 for a full refresh
  void RowDirty(int row) override { events.push_back(row); }
  void FullRefresh() override { events.push_back(-1); }
};

TEST(LcdController, VramAreaAndRegisters) {
  LcdController c;
  recordedAreas.clear();
  c.SetVramAreaCallback(RecordArea);
  int32_t start = 0, size = 0;
  c.GetVramArea(&start, &size);
  EXPECT_EQ(start, -2);
  EXPECT_EQ(size, 1);
  c.WritePort(0x06, 0x00);
  c.WritePort(0x07, 0x20);
  c.GetVramArea(&start, &size);
  EXPECT_EQ(start, 0xF1FFF);
  c.WritePort(0x74, 0x40);
  c.WritePort(0x75, 0x14);
  EXPECT_EQ(c.Lines(), 128);
  EXPECT_EQ(c.BitsPerLine(), 160);
  EXPECT_EQ(c.VramSize(), 2560);
  const std::vector<Area> want = {{0xEFFFF, 1}, {0xF1FFF, 1}, {0xF1FFF, 1}, {0xF1FFF, 2561}};
  EXPECT_EQ(recordedAreas, want);
  // port 7 keeps 6 bits
  c.WritePort(0x07, 0xFF);
  EXPECT_EQ(c.PortValue(0x07), 0x3F);

  struct Cs {
    uint8_t value;
    int chipSelect;
  };
  for (const Cs& k : {Cs{0x35, 3}, Cs{0xC0, 0}, Cs{0xFF, 0}, Cs{0x0F, -1}, Cs{0x00, -1},
                      Cs{0x10, 1}, Cs{0xBF, 11}}) {
    c.WritePort(0xE2, k.value);
    EXPECT_EQ(c.ChipSelect(), k.chipSelect) << int(k.value);
  }
}

TEST(LcdController, BusOrderAndVramIndexes) {
  LcdController c;
  c.Config().ParseLine("BUS=REVERSE");
  c.WriteVram(1, 0x01);
  EXPECT_EQ(c.ReadVram(1), 0x80);
  c.WriteVram(0, 0x03);
  EXPECT_EQ(c.ReadVram(0), 0xC0);
  c.WriteVram(0x6000, 0x0F);
  EXPECT_EQ(c.ReadVram(0x6000), 0xF0);
  c.WriteVram(0x6001, 0x55);  // ignored
  EXPECT_EQ(c.ReadVram(0x6001), 0xFF);
  c.Config().ParseLine("BUS=NORMAL");
  c.WriteVram(1, 0x01);
  EXPECT_EQ(c.ReadVram(1), 0x01);
}

// The pattern written byte by byte must show as the pattern transformed by
// the wiring: BUS=NORMAL mirrors each byte, a descending segment driver
// reverses the byte order and (without bit reversal) mirrors the bytes, a
// descending common driver turns the picture upside down.
TEST(LcdController, PatternThroughBusAndDriverDirections) {
  struct Case {
    const char* drivers;
    bool busNormal;
    bool cclkUp;
    std::function<bool(int, int)> expect;  // ink at (x, y)?
  };
  const Case cases[] = {
      {"DRIVERS=C5[0,15],S5[0,31]", false, false, [](int x, int y) { return Pattern(x, y); }},
      {"DRIVERS=C5[0,15],S5[0,31]", true, false,
       [](int x, int y) { return Pattern((x / 8) * 8 + 7 - x % 8, y); }},
      {"DRIVERS=C5[0,15],S5[31,0]", false, false,
       [](int x, int y) { return Pattern(kW - 1 - x, y); }},
      {"DRIVERS=C5[0,15],S5[31,0]", true, false,
       [](int x, int y) { return Pattern((kW / 8 - 1 - x / 8) * 8 + x % 8, y); }},
      {"DRIVERS=C5[15,0],S5[0,31]", false, false,
       [](int x, int y) { return Pattern(x, kH - 1 - y); }},
      // two common drivers clocked upwards: the halves swap
      {"DRIVERS=C5[0,7],C5[0,7],S5[0,31]", false, true,
       [](int x, int y) { return Pattern(x, (y + 8) % 16); }},
      // two segment drivers, the second descending
      {"DRIVERS=C5[0,15],S5[0,15],S5[15,0]", false, false,
       [](int x, int y) { return x < 16 ? Pattern(x, y) : Pattern(47 - x, y); }},
  };
  const std::vector<uint8_t> vram = PatternVram();
  for (const Case& k : cases) {
    LcdController c;
    Enable(c, k.drivers, k.busNormal, k.cclkUp);
    ASSERT_TRUE(c.DisplayEnabled()) << k.drivers;
    // VRAM holds the bytes as the device's bus delivers them: with the
    // default wiring the two reversals cancel.
    for (size_t i = 0; i < vram.size(); ++i) c.WriteVram(uint32_t(i + 1), vram[i]);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        ASSERT_EQ(BitmapPixel(c, x, y), k.expect(x, y))
            << k.drivers << (k.busNormal ? " NORMAL" : " REVERSE") << " at " << x << "," << y;
    // A full redraw from the mirror gives the same picture.
    LcdController d;
    Enable(d, k.drivers, k.busNormal, k.cclkUp);
    d.SetDispOff(true);
    for (size_t i = 0; i < vram.size(); ++i) d.WriteVram(uint32_t(i + 1), vram[i]);
    d.SetDispOff(false);
    EXPECT_EQ(d.Bitmap(), c.Bitmap()) << k.drivers;
  }
}

TEST(LcdController, ColumnMajorOrder) {
  LcdController c;
  Enable(c, "DRIVERS=C5[0,15],S5[0,31]", false);
  c.WritePort(0x02, 0x40);  // bit 4 clear: column-major
  ASSERT_TRUE(c.ColumnMajor());
  const std::vector<uint8_t> vram = PatternVram();  // line by line
  // Column-major VRAM: all lines of byte column 0, then column 1 ...
  for (int col = 0; col < kW / 8; ++col)
    for (int line = 0; line < kH; ++line)
      c.WriteVram(uint32_t(col * kH + line + 1), vram[size_t(line) * (kW / 8) + col]);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) ASSERT_EQ(BitmapPixel(c, x, y), Pattern(x, y)) << x << "," << y;
  // A full redraw in column-major order reproduces it.
  const std::vector<uint8_t> before = c.Bitmap();
  c.ClearDisp();
  c.ReWriteDisp();
  EXPECT_EQ(c.Bitmap(), before);
}

TEST(LcdController, WhatIsNotDrawn) {
  LcdController c;
  Enable(c, "DRIVERS=C5[0,15],S5[0,31]", false);
  const std::vector<uint8_t> blank = c.Bitmap();
  // the control byte never draws
  c.WriteVram(0, 0x00);
  EXPECT_EQ(c.Bitmap(), blank);
  // chip select other than DRV_CS
  c.WritePort(0xE2, 0x40);
  EXPECT_FALSE(c.DisplayEnabled());
  c.WriteVram(1, 0x00);
  EXPECT_EQ(c.ReadVram(1), 0x00);
  c.WritePort(0xE2, 0x30);
  // Lines = 0: stored, not drawn
  LcdController d;
  Enable(d, "DRIVERS=C5[0,15],S5[0,31]", false);
  d.WritePort(0x74, 0x00);
  const std::vector<uint8_t> before = d.Bitmap();
  d.WriteVram(1, 0x00);
  EXPECT_EQ(d.ReadVram(1), 0x00);
  EXPECT_EQ(d.Bitmap(), before);
  // Without a bitmap nothing draws and nothing breaks.
  LcdController e;
  e.Config().ParseLine("DRIVERS=C5[0,15],S5[0,31]");
  e.WritePort(0x02, 0x50);
  e.WritePort(0x03, 0x00);
  e.WritePort(0x74, 0x08);
  e.WriteVram(1, 0x12);
  e.ClearDisp();
  e.ReWriteDisp();
  e.WriteVramEx(5, 1);
  EXPECT_FALSE(e.HasBitmap());
}

TEST(LcdController, PendingRowFlushOrder) {
  LcdController c;
  RecordingSink sink;
  Enable(c, "DRIVERS=C5[0,15],S5[0,31]", false);
  c.SetSink(&sink);
  sink.events.clear();
  c.WriteVram(1, 0xAA);  // row 0
  c.WriteVram(2, 0xAA);  // row 0
  c.WriteVram(5, 0xAA);  // row 1: row 0 goes out
  c.WriteVram(9, 0xAA);  // row 2: row 1 goes out
  EXPECT_EQ(sink.events, (std::vector<int>{0, 1}));
  EXPECT_EQ(c.PendingRow(), 2);
  c.FlushPendingRow();  // the window timer: the last row reaches the screen
  EXPECT_EQ(sink.events, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(c.PendingRow(), -1);
  c.FlushPendingRow();
  EXPECT_EQ(sink.events.size(), 3u);
  c.Refresh();
  EXPECT_EQ(sink.events.back(), -1);
}

TEST(LcdController, ClearAndRedrawStayInsideBitmapAndMirror) {
  LcdController c;
  Enable(c, "DRIVERS=C5[0,15],S5[0,31]", false);
  // The controller's area (63 x 8 lines of 127 bytes) is far larger than
  // the 32 x 16 panel and than the mirror.
  c.WritePort(0x74, 0xFC);
  c.WritePort(0x75, 0x7F);
  EXPECT_EQ(c.VramSize(), 127 * 504);
  c.ClearDisp();
  for (uint8_t b : c.Bitmap()) EXPECT_EQ(b, 0);
  c.ReWriteDisp();
  c.WriteVramEx(1000000, 0xFF);
  // Blanked and not enabled: a redraw leaves the bitmap alone.
  c.WritePort(0x03, 0x80);
  c.WriteVramEx(0, 0x5A);
  c.ReWriteDisp();
  EXPECT_EQ(c.Bitmap()[0], 0x5A);
  // Not enabled and not blank: a redraw clears.
  c.WritePort(0x03, 0x00);
  c.WritePort(0xE2, 0x00);
  EXPECT_EQ(c.Bitmap()[0], 0x00);
}

TEST(LcdController, WriteVramExAddressesBitmapDirectly) {
  LcdController c;
  c.SetDisplaySize(20, 3);  // 3 bytes of pixels a row, stride 4
  c.WriteVramEx(0, 0x00);
  c.WriteVramEx(4, 0x12);  // row 1, column 1
  c.WriteVramEx(9, 0x34);  // beyond the 3 rows
  EXPECT_EQ(c.Bitmap()[0], 0x00);
  EXPECT_EQ(c.Bitmap()[4 + 1], 0x12);
  EXPECT_EQ(c.Bitmap().size(), 12u);
}

}  // namespace
