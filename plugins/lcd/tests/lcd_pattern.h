// A picture pattern that shows mirroring, bit order and byte order: a
// one-pixel frame, a diagonal from the top-left corner and an "F".
#pragma once
#include <cstdint>
#include <vector>

namespace lcdtest {

constexpr int kW = 32, kH = 16;

// The picture, 1 = ink.
inline bool Pattern(int x, int y) {
  if (x == 0 || y == 0 || x == kW - 1 || y == kH - 1) return true;
  if (x == y) return true;
  // "F" at (20..25, 3..12)
  if (x == 20 && y >= 3 && y <= 12) return true;
  if (y == 3 && x >= 20 && x <= 25) return true;
  if (y == 7 && x >= 20 && x <= 23) return true;
  return false;
}

// VRAM bytes of the pattern, line by line, bit 7 leftmost.
inline std::vector<uint8_t> PatternVram() {
  std::vector<uint8_t> v;
  for (int y = 0; y < kH; ++y)
    for (int c = 0; c < kW / 8; ++c) {
      uint8_t b = 0;
      for (int i = 0; i < 8; ++i)
        if (Pattern(c * 8 + i, y)) b |= static_cast<uint8_t>(0x80 >> i);
      v.push_back(b);
    }
  return v;
}

}  // namespace lcdtest
