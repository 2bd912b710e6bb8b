// An OS update image as a file: linear-base records and 16-byte data
// records for every paragraph that is not blank, CR LF line ends.
#pragma once
#include "common/intelhex.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace ostest {

inline std::string HexOf(const std::vector<uint8_t>& img) {
  std::string text;
  int base = -1;
  for (uint32_t at = 0; at + 16 <= img.size(); at += 16) {
    if (std::all_of(img.begin() + at, img.begin() + at + 16, [](uint8_t b) { return b == 0xFF; }))
      continue;
    if (static_cast<int>(at >> 16) != base) {
      base = static_cast<int>(at >> 16);
      text += common::FormatHexRecord(
                  {0x04, 0, {static_cast<uint8_t>(base >> 8), static_cast<uint8_t>(base)}}) +
              "\r\n";
    }
    text +=
        common::FormatHexRecord({0x00, static_cast<uint16_t>(at),
                                 std::vector<uint8_t>(img.begin() + at, img.begin() + at + 16)}) +
        "\r\n";
  }
  return text + ":00000001FF\r\n";
}

}  // namespace ostest
