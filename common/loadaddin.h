// A loadable add-in file: the program as the device's loader takes it, a
// 128-byte header followed by the code and data. The emulator copies the body
// to its add-in segment; the applications manager sends such files to the
// device's loader. Both decide with the one check here.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace common {

inline constexpr size_t kLoadableHeaderSize = 128;
// The loader never takes more than this many bytes after the header.
inline constexpr size_t kLoadableBodyLimit = 0x8000;

// Header layout; multi-byte numbers are little-endian.
namespace loadable_field {
inline constexpr size_t kMagic = 0;       // 0xCA 0x40
inline constexpr size_t kFlags = 2;       // bit 0 set
inline constexpr size_t kAttributes = 4;  // 32 bits, see kAttributeMask
inline constexpr size_t kName = 8;        // 8 + 3 characters, no dot
inline constexpr size_t kTotalLength = 20;
inline constexpr size_t kCreated = 24;    // 7 BCD bytes: century, year, month, day, h, m, s
inline constexpr size_t kModelCode = 32;  // four blanks
inline constexpr size_t kFixedOne1 = 36;  // 1
inline constexpr size_t kFixedOne2 = 37;  // 1
inline constexpr size_t kCrc = 38;
inline constexpr size_t kReserved = 40;  // 16 bits, 0
inline constexpr size_t kTitle = 64;     // NUL-padded
inline constexpr size_t kBodySum = 126;
inline constexpr size_t kNameSize = 11;
inline constexpr size_t kCreatedSize = 7;
inline constexpr size_t kTitleSize = 62;
}  // namespace loadable_field

inline constexpr std::array<uint8_t, 2> kLoadableMagic = {0xCA, 0x40};
// The loader wants attribute bits 19 to 29 set and 30, 31 clear; bits 0 to
// 18 are the program's own.
inline constexpr uint32_t kAttributeMask = 0xFFF80000u;
inline constexpr uint32_t kAttributeWanted = 0x3FF80000u;
// The total length (header and body) stays below the loader's 32 KB window.
inline constexpr uint32_t kLoadableLengthLimit = 0x8000;

// A view of the 128 header bytes with the fields by name.
class LoadableAddinHeader {
 public:
  LoadableAddinHeader() { bytes_.fill(0); }
  // Takes the first 128 bytes; a shorter span leaves the rest 0.
  explicit LoadableAddinHeader(std::span<const uint8_t> file);

  const std::array<uint8_t, kLoadableHeaderSize>& Bytes() const { return bytes_; }
  std::array<uint8_t, kLoadableHeaderSize>& Bytes() { return bytes_; }

  uint8_t Flags() const { return bytes_[loadable_field::kFlags]; }
  uint32_t Attributes() const { return Get32(loadable_field::kAttributes); }
  uint32_t TotalLength() const { return Get32(loadable_field::kTotalLength); }
  std::array<uint8_t, loadable_field::kCreatedSize> Created() const;
  uint16_t Crc() const { return Get16(loadable_field::kCrc); }
  uint16_t BodySum() const { return Get16(loadable_field::kBodySum); }
  // The title's bytes up to the first NUL (at most 62), in the device's
  // character set.
  std::string Title() const;

  uint16_t Get16(size_t offset) const;
  uint32_t Get32(size_t offset) const;
  void Put16(size_t offset, uint16_t v);
  void Put32(size_t offset, uint32_t v);

 private:
  std::array<uint8_t, kLoadableHeaderSize> bytes_;
};

// The running values of the check: a CRC-16/CCITT-FALSE over the header
// without its CRC field and then the body, and the 16-bit sum of the body.
struct LoadableAddinSums {
  uint16_t crc = 0;
  uint16_t sum = 0;
};
// `body` is the part the header's total length covers.
LoadableAddinSums ComputeLoadableAddinSums(const LoadableAddinHeader& header,
                                           std::span<const uint8_t> body);

// Why a file is or is not a loadable add-in, the header rules in the order
// the loader tests them.
enum class LoadableAddinStatus {
  kOk,
  kCannotRead,      // missing, unreadable, or a read error
  kNotRegularFile,  // a folder, FIFO or device: never read
  kTooShort,        // fewer than 128 bytes
  kBadMagic,
  kBadReserved,      // the word at 40 is not 0
  kBadFixedBytes,    // bytes 36 and 37 are not 1
  kBadAttributeTop,  // byte 7 at or above 0x40
  kBadFlags,         // bit 0 of byte 2 clear
  kBadAttributes,    // one of attribute bits 20 to 29 clear
  kBadModelCode,     // not four blanks
  kTooLong,          // total length at or above 0x8000
  kBadAttributeBit19,
  kTruncated,  // the file ends before its total length
  kBadSum,
  kBadCrc,
};
const char* LoadableAddinStatusName(LoadableAddinStatus s);

// Checks the bytes of a whole file (only the first 128 + 32,768 count).
LoadableAddinStatus CheckLoadableAddin(std::span<const uint8_t> file);

// A file as the loader takes it: the header, and every byte after it up to
// 32,768 (which may be more than the total length covers).
struct LoadableAddinFile {
  LoadableAddinStatus status = LoadableAddinStatus::kCannotRead;
  LoadableAddinHeader header;
  std::vector<uint8_t> body;
};
// Opens regular files only, without blocking, and reads at most
// 128 + 32,768 bytes; `status` tells the result of the check.
LoadableAddinFile ReadLoadableAddin(const std::string& path);

inline bool CheckAddinFile(const std::string& path) {
  return ReadLoadableAddin(path).status == LoadableAddinStatus::kOk;
}

}  // namespace common
