// The loadable add-in file: a device program as the device's loader takes
// it, a 128-byte header (LoadableAddinHeader) and the body. The emulator
// loads such files; the applications manager's device-side loader carries
// the same header.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace common {

inline constexpr size_t kLoadableHeaderSize = 128;
// The total length (header and body) must stay below this.
inline constexpr uint32_t kLoadableLengthLimit = 0x8000;

// Header layout; multi-byte numbers little-endian.
namespace loadable_field {
inline constexpr size_t kMagic = 0;         // 0xCA 0x40
inline constexpr size_t kFlags = 2;         // bit 0 must be set
inline constexpr size_t kAttributes = 4;    // 32 bits: (v & 0xFFF80000) == 0x3FF80000
inline constexpr size_t kName = 8;          // 8 + 3 characters, no dot
inline constexpr size_t kTotalLength = 20;  // 32 bits
inline constexpr size_t kCreated = 24;      // 7 BCD bytes: century, year ... second
inline constexpr size_t kModel = 32;        // four blanks
inline constexpr size_t kOne1 = 36;         // must be 1
inline constexpr size_t kOne2 = 37;         // must be 1
inline constexpr size_t kCrc = 38;          // CRC-16 of header (without itself) and body
inline constexpr size_t kZero = 40;         // 16 bits, must be 0
inline constexpr size_t kTitle = 64;        // 62 characters, NUL-padded
inline constexpr size_t kBodySum = 126;     // 16-bit sum of the body bytes
}  // namespace loadable_field

inline constexpr uint8_t kLoadableMagic0 = 0xCA;
inline constexpr uint8_t kLoadableMagic1 = 0x40;
inline constexpr uint32_t kLoadableAttributeMask = 0xFFF80000;
inline constexpr uint32_t kLoadableAttributeValue = 0x3FF80000;

class LoadableAddinHeader {
 public:
  LoadableAddinHeader() { bytes_.fill(0); }
  // The first 128 bytes; a shorter span leaves the rest 0.
  explicit LoadableAddinHeader(std::span<const uint8_t> file);

  const std::array<uint8_t, kLoadableHeaderSize>& Bytes() const { return bytes_; }
  uint32_t TotalLength() const { return Le32(loadable_field::kTotalLength); }
  uint16_t Crc() const { return Le16(loadable_field::kCrc); }
  uint16_t BodySum() const { return Le16(loadable_field::kBodySum); }
  // The fixed fields' rules, in the order the loader tests them.
  bool RulesHold() const;

 private:
  uint16_t Le16(size_t at) const { return static_cast<uint16_t>(bytes_[at] | bytes_[at + 1] << 8); }
  uint32_t Le32(size_t at) const { return Le16(at) | static_cast<uint32_t>(Le16(at + 2)) << 16; }
  std::array<uint8_t, kLoadableHeaderSize> bytes_;
};

// The CRC over header (without its CRC field) and the body, and the body's
// sum, as the check computes them; `body` is what follows the header, of
// which the total length's share is taken.
struct LoadableChecks {
  uint16_t crc = 0;
  uint16_t sum = 0;
};
LoadableChecks ComputeLoadableChecks(std::span<const uint8_t> header, std::span<const uint8_t> body,
                                     uint32_t totalLength);

// The whole file in memory: header rules, then CRC and sum. A file shorter
// than its total length fails.
bool CheckLoadableAddin(std::span<const uint8_t> file);
// The same for a file on disk; false when it cannot be read.
bool CheckAddinFile(const std::string& fileName);

}  // namespace common
