// The display configuration file: how the LCD controller's VRAM reaches the
// panel through its common (row) and segment (column) driver chips.
//
//   DRIVERS=C5[0,127],S5[0,159]   drivers in wiring order: C = common,
//                                 S = segment, 5 = 160 outputs, 6 = 120,
//                                 [first output, last output] used
//   DRV_CS=3                      chip select the controller answers to, 1-7
//   CCLKDIR=DOWN|UP               common clock direction
//   CLKDIR=LEFT|RIGHT             segment clock direction
//   BUS=NORMAL|REVERSE            data bus bit order
//   PALETTE_W=r,g,b  PALETTE_B=r,g,b   colours of bitmap bits 1 and 0
//
// White space is ignored anywhere, ';' starts a comment, case does not
// matter. All eight settings must be present (DRV_CS only counts after a
// valid DRIVERS line). Bad lines are ignored: the file then reads as
// incomplete.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lcd {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
};

struct DriverEntry {
  int first = -1;    // first output used
  int last = -1;     // last output used
  int outputs = -1;  // 160 (type 5) or 120 (type 6); -1: no driver
  int width = 0;     // |last - first| + 1, set by validation
  bool ascending = false;
  bool used() const { return outputs > 0; }
};

class DisplayConfig {
 public:
  // Seen-flag bits, one per setting.
  static constexpr uint8_t kCommon = 0x01, kSegment = 0x02, kDrvCs = 0x04, kBus = 0x08,
                           kCclkDir = 0x10, kClkDir = 0x20, kPaletteW = 0x40, kPaletteB = 0x80;
  static constexpr int kMaxDrivers = 3;
  // Output numbers beyond this are a syntax error (no driver has as many).
  static constexpr int kMaxOutput = 9999;
  static constexpr size_t kMaxLineLength = 256;

  // Reads the file; false when it cannot be opened or a setting is missing.
  bool ReadFile(const std::string& path);
  // Parses one line (without its line end).
  void ParseLine(std::string_view line);
  bool Complete() const { return flags == 0xFF; }

  // VRAM line -> display row; false when the line lies beyond the drivers.
  bool MapLine(int line, int* row) const;
  // VRAM byte column -> display byte column and whether the byte's bits are
  // reversed on the way; false when the column lies beyond the drivers.
  bool MapByteColumn(int column, int* displayColumn, bool* reverse) const;

  uint8_t flags = 0;
  int drvCs = 0;
  bool cclkUp = false;     // CCLKDIR: DOWN (false) or UP
  bool clkRight = false;   // CLKDIR: LEFT (false) or RIGHT
  bool busNormal = false;  // BUS: REVERSE (false) or NORMAL
  Rgb paletteW{0, 0, 0};
  Rgb paletteB{190, 190, 190};

  DriverEntry common[kMaxDrivers];
  DriverEntry segment[kMaxDrivers];
  int commonCount = 0;
  int segmentCount = 0;
  bool commonFirst = false;
  int totalRows = 0;   // sum of the common drivers' widths
  int totalWidth = 0;  // sum of the segment drivers' widths, in pixels

 private:
  void ParseDrivers(std::string_view value);
  bool Validate();
  void BuildMaps();
  void ClearDrivers();

  bool driversValid_ = false;
  // Per driver: display row of each position, display byte column of each
  // byte position (reversal: ascending segment drivers).
  std::vector<int> rowMap_[kMaxDrivers];
  std::vector<int> columnMap_[kMaxDrivers];
};

}  // namespace lcd
