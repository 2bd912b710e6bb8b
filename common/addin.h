// The add-in image: a 256-byte header, the program's code and data, then up
// to two icons. The same bytes travel as an Intel HEX image (see addinhex.h)
// and as a binary add-in file (".ADI", ".BIN") whose length equals the image
// size in the header.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace common {

inline constexpr size_t kAddinHeaderSize = 256;
// Bytes 2-7: "TAVRO" and 0x03, put there by the program's start-up code.
inline constexpr std::array<uint8_t, 6> kAddinMagic = {'T', 'A', 'V', 'R', 'O', 0x03};

// Header layout; multi-byte numbers are little-endian.
namespace addin_field {
inline constexpr size_t kMagic = 2;
inline constexpr size_t kType = 16;
inline constexpr size_t kInstallKind = 17;
inline constexpr size_t kSubMode = 18;
inline constexpr size_t kMainMode = 19;
inline constexpr size_t kName = 20;          // 16 bytes
inline constexpr size_t kImageSize = 36;     // 4 bytes
inline constexpr size_t kProgramStamp = 40;  // 16 characters
inline constexpr size_t kLibraryStamp = 56;  // 16 characters
inline constexpr size_t kIconOffset = 72;    // signed 4 bytes, -1 = none
inline constexpr size_t kListIconOffset = 76;
inline constexpr size_t kComment = 80;   // 64 bytes
inline constexpr size_t kBodyCrc = 254;  // 2 bytes
inline constexpr size_t kNameSize = 16;
inline constexpr size_t kNameMaxChars = 15;
inline constexpr size_t kStampSize = 16;
inline constexpr size_t kCommentSize = 64;
}  // namespace addin_field

enum AddinType : uint8_t { kAddinProgram = 0x01, kAddinProgramS = 0x81, kAddinData = 0x02 };
enum AddinInstallKind : uint8_t { kInstallPre = 0xFF, kInstallUser = 0x01 };

// Why a file is or is not a binary add-in. Every reader of add-in files
// decides with this one check.
enum class AddinFileStatus { kOk, kTooShort, kBadMagic, kSizeMismatch };
AddinFileStatus CheckAddinImage(std::span<const uint8_t> file);
inline bool IsAddinFile(std::span<const uint8_t> file) {
  return CheckAddinImage(file) == AddinFileStatus::kOk;
}

// A date and version stamp: "YYYYMMDDhhmm" and the version "XXxx" for XX.xx,
// all decimal digits. A pair that is not decimal reads as -1 (unknown).
struct AddinStamp {
  int year = -1, month = -1, day = -1, hour = -1, minute = -1;
  int versionMajor = -1, versionMinor = -1;
};
AddinStamp ParseAddinStamp(std::span<const uint8_t> sixteen);
// The header setter's stamp: the local time and the version given on its
// command line in hexadecimal, so that 0x0100 reads back as version 1.00.
std::string FormatProgramStamp(const std::tm& local, uint16_t version);

// A view of the 256 header bytes with the fields by name.
class AddinHeader {
 public:
  AddinHeader() { bytes_.fill(0); }
  // Takes the first 256 bytes; a shorter span leaves the rest 0.
  explicit AddinHeader(std::span<const uint8_t> image);

  const std::array<uint8_t, kAddinHeaderSize>& Bytes() const { return bytes_; }
  std::array<uint8_t, kAddinHeaderSize>& Bytes() { return bytes_; }

  bool HasMagic() const;
  uint8_t Type() const { return bytes_[addin_field::kType]; }
  void SetType(uint8_t v) { bytes_[addin_field::kType] = v; }
  uint8_t InstallKind() const { return bytes_[addin_field::kInstallKind]; }
  void SetInstallKind(uint8_t v) { bytes_[addin_field::kInstallKind] = v; }
  uint8_t SubMode() const { return bytes_[addin_field::kSubMode]; }
  void SetSubMode(uint8_t v) { bytes_[addin_field::kSubMode] = v; }
  uint8_t MainMode() const { return bytes_[addin_field::kMainMode]; }
  void SetMainMode(uint8_t v) { bytes_[addin_field::kMainMode] = v; }

  // The name field holds either a program name (device characters, NUL
  // ended) or a message-number reference: FF 00 and the number.
  bool HasMessageReference() const;
  uint16_t MessageNumber() const;
  void SetMessageReference(uint16_t number);
  // Device characters up to the first NUL; "" when the field holds none.
  std::string Name() const;
  // Fills the field with 0xFF, then at most 15 characters and a NUL (the
  // name rewriter's form).
  void SetName(std::string_view deviceChars);
  // At most 15 characters and a NUL; the rest of the field keeps its bytes
  // (the header setter's and the properties dialog's form).
  void WriteNameText(std::string_view deviceChars);

  uint32_t ImageSize() const { return Get32(addin_field::kImageSize); }
  void SetImageSize(uint32_t v) { Put32(addin_field::kImageSize, v); }
  AddinStamp ProgramStamp() const;
  AddinStamp LibraryStamp() const;
  std::string ProgramStampText() const;
  std::string LibraryStampText() const;
  int32_t IconOffset() const { return static_cast<int32_t>(Get32(addin_field::kIconOffset)); }
  void SetIconOffset(int32_t v) { Put32(addin_field::kIconOffset, static_cast<uint32_t>(v)); }
  int32_t ListIconOffset() const {
    return static_cast<int32_t>(Get32(addin_field::kListIconOffset));
  }
  void SetListIconOffset(int32_t v) {
    Put32(addin_field::kListIconOffset, static_cast<uint32_t>(v));
  }

  // Device characters up to the first NUL; "" when the field holds none.
  std::string Comment() const;
  // At most 64 characters; a NUL follows a shorter text and the bytes after
  // it keep their value.
  void SetComment(std::string_view deviceChars);

  uint16_t BodyCrc() const;
  void SetBodyCrc(uint16_t crc);

  uint32_t Get32(size_t offset) const;
  void Put32(size_t offset, uint32_t v);

 private:
  std::string Text(size_t offset, size_t width) const;
  std::array<uint8_t, kAddinHeaderSize> bytes_;
};

// CRC-16/CCITT-FALSE of the file bytes from offset 256 to the end; the
// applications manager stores it at 254 in the copy it sends to the device.
uint16_t ComputeAddinBodyCrc(std::span<const uint8_t> file);

// An icon: width and height (2 bytes each, little-endian), then the rows top
// first, ((width - 1) >> 3) + 1 bytes a row, bit 7 the leftmost pixel, 1 =
// dark. Bits past the width in a row's last byte are 0.
struct AddinIcon {
  uint16_t width = 0;
  uint16_t height = 0;
  std::vector<uint8_t> rows;

  static size_t RowBytes(uint16_t width) { return width == 0 ? 0 : ((width - 1u) >> 3) + 1; }
  // An icon of width or height 0 counts as no icon.
  bool Empty() const { return width == 0 || height == 0; }
  bool Pixel(unsigned x, unsigned y) const;
  std::vector<uint8_t> Serialize() const;
};

// Reads an icon record from the start of `bytes` (an icon bitmap file, or an
// image from an icon offset on). Returns false when the bytes are too short
// for the rows the record claims.
bool ParseAddinIcon(std::span<const uint8_t> bytes, AddinIcon& icon);

}  // namespace common
