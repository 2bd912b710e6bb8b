// Character sets of the device and of the PC.
//
// Names and comments on the device are stored in its own 8-bit character
// set. The PC side is Windows code page 1252: 0x20-0x7F are shared, the upper
// half is a different arrangement of the Western European letters and signs.
// Code 0 in either table means "cannot be represented".
//
// Programs on Linux see UTF-8 (argv, files) or UTF-16 (Qt), so the CP1252
// half comes with its own Unicode table; Qt 6 has no CP1252 codec.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace common {

extern const std::array<uint8_t, 256> DeviceToPcTable;
extern const std::array<uint8_t, 256> PcToDeviceTable;

// Every byte through the table; a byte that maps to 0 becomes a space.
std::string DeviceToPcString(std::string_view device);
std::string PcToDeviceString(std::string_view pc);

// The device code of one PC (CP1252) character, 0 when the device cannot show it.
inline uint8_t PcCharToDevice(uint8_t pc) {
  return PcToDeviceTable[pc];
}

// CP1252 <-> Unicode. The five codes CP1252 leaves undefined (81 8D 8F 90 9D)
// stand for the C1 controls of the same number, as Windows converts them.
char32_t Cp1252ToUnicode(uint8_t pc);
// The CP1252 byte of a code point, or -1 when CP1252 has none.
int UnicodeToCp1252(char32_t c);

// The device code of a Unicode character, 0 when not representable
// (what an input field that refuses characters asks).
uint8_t UnicodeToDevice(char32_t c);
// The Unicode character of a device code, U+0000 when it has none.
char32_t DeviceToUnicode(uint8_t device);

// Decodes UTF-8 one code point at a time. A malformed sequence yields
// U+FFFD for its first byte and decoding resumes at the next byte.
char32_t NextUtf8(std::string_view text, size_t& pos);
void AppendUtf8(std::string& out, char32_t c);

// UTF-8 -> CP1252 bytes. Characters with no CP1252 code are replaced by
// `replacement` (when it is 0 they are dropped); `complete` tells whether
// every character had a code.
std::string Utf8ToCp1252(std::string_view utf8, bool* complete = nullptr, char replacement = 0);
std::string Cp1252ToUtf8(std::string_view pc);

// UTF-8 text as device codes for a name field: characters the device cannot
// show are dropped (the name rewriter's rule).
std::string Utf8ToDeviceDropping(std::string_view utf8);
// Device codes as UTF-8 for display; unrepresentable codes become spaces.
std::string DeviceToUtf8(std::string_view device);

}  // namespace common
