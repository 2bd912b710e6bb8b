// The code page of the views' character columns: the device and the PC tools
// write Japanese text as double-byte CP932 (a lead byte 0x81-0x9F or
// 0xE0-0xFC, then a trail byte 0x40-0x7E or 0x80-0xFC). The views decide
// the pairs from the lead-byte table and convert them through iconv.
#pragma once
#include <cstdint>
#include <string>

namespace codepage {

inline bool IsLeadByte(uint8_t b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
inline bool IsTrailByte(uint8_t b) {
  return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}

// The character of a lead and trail byte as UTF-8; "" when the code page
// assigns none to the pair.
std::string DoubleByteToUtf8(uint8_t lead, uint8_t trail);
// A whole CP932 text as UTF-8; undecodable bytes become "?".
std::string ToUtf8(const std::string& cp932);
// UTF-8 text as CP932 bytes; characters the code page lacks become "?".
std::string FromUtf8(const std::string& utf8);

}  // namespace codepage
