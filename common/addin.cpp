/*
 * Checks, reads and edits the 256-byte header of an add-in image, and handles the stamps, body
 * checksum and icon records that go with it. CheckAddinImage works on the whole file, while
 * AddinHeader keeps its own copy of the header bytes, so edits reach a file only when the caller
 * writes Bytes() back. The typed accessors are thin layers over that one array and decode on each
 * call, with no cached values.
 */
#include "addin.h"

#include "crc16.h"

#include <algorithm>
#include <cstdio>

namespace common {

// The order matters: the length test makes the magic and size reads valid. The size must match
// exactly, so a file with even one trailing byte is kSizeMismatch.
AddinFileStatus CheckAddinImage(std::span<const uint8_t> file) {
  if (file.size() < kAddinHeaderSize) return AddinFileStatus::kTooShort;
  if (!std::equal(kAddinMagic.begin(), kAddinMagic.end(), file.begin() + addin_field::kMagic))
    return AddinFileStatus::kBadMagic;
  AddinHeader h(file);
  if (h.ImageSize() != file.size()) return AddinFileStatus::kSizeMismatch;
  return AddinFileStatus::kOk;
}

namespace {

// Two ASCII digits to 0-99, or -1 if either is not a digit: "24" gives 24, "0A" gives -1.
int DecimalPair(const uint8_t* p) {
  if (p[0] < '0' || p[0] > '9' || p[1] < '0' || p[1] > '9') return -1;
  return (p[0] - '0') * 10 + (p[1] - '0');
}

}  // namespace

// A span under 16 bytes leaves every field -1. Pairs are judged separately, so one bad pair spoils
// only its own field, and no calendar ranges are checked: month "99" reads as 99.
AddinStamp ParseAddinStamp(std::span<const uint8_t> s) {
  AddinStamp st;
  if (s.size() < addin_field::kStampSize) return st;
  int hi = DecimalPair(&s[0]), lo = DecimalPair(&s[2]);
  // The year needs both pairs: "2024" gives 20 * 100 + 24.
  if (hi >= 0 && lo >= 0) st.year = hi * 100 + lo;
  st.month = DecimalPair(&s[4]);
  st.day = DecimalPair(&s[6]);
  st.hour = DecimalPair(&s[8]);
  st.minute = DecimalPair(&s[10]);
  st.versionMajor = DecimalPair(&s[12]);
  st.versionMinor = DecimalPair(&s[14]);
  return st;
}

std::string FormatProgramStamp(const std::tm& t, uint16_t version) {
  // Four digits of year whatever the clock says, so the stamp stays 16 characters.
  int year = (t.tm_year + 1900) % 10000;
  // The C++ remainder keeps the sign of the dividend, so a negative year is brought back into
  // 0-9999.
  if (year < 0) year += 10000;
  char buf[40];
  std::snprintf(buf, sizeof buf, "%4d%02d%02d%02d%02d%04X", year, (t.tm_mon + 1) % 100,
                t.tm_mday % 100, t.tm_hour % 100, t.tm_min % 100, static_cast<unsigned>(version));
  return std::string(buf, addin_field::kStampSize);
}

AddinHeader::AddinHeader(std::span<const uint8_t> image) {
  bytes_.fill(0);
  std::copy_n(image.begin(), std::min(image.size(), kAddinHeaderSize), bytes_.begin());
}

bool AddinHeader::HasMagic() const {
  return std::equal(kAddinMagic.begin(), kAddinMagic.end(), bytes_.begin() + addin_field::kMagic);
}

// Test this before using Name(), which would return the single character 0xFF for a reference.
bool AddinHeader::HasMessageReference() const {
  return bytes_[addin_field::kName] == 0xFF && bytes_[addin_field::kName + 1] == 0x00;
}

uint16_t AddinHeader::MessageNumber() const {
  return static_cast<uint16_t>(bytes_[addin_field::kName + 2] | bytes_[addin_field::kName + 3]
                                                                    << 8);
}

// Number 0x1234 is stored as FF 00 34 12; the other 12 bytes of the field stay as they were.
void AddinHeader::SetMessageReference(uint16_t number) {
  bytes_[addin_field::kName] = 0xFF;
  bytes_[addin_field::kName + 1] = 0x00;
  bytes_[addin_field::kName + 2] = static_cast<uint8_t>(number);
  bytes_[addin_field::kName + 3] = static_cast<uint8_t>(number >> 8);
}

std::string AddinHeader::Text(size_t offset, size_t width) const {
  auto first = bytes_.begin() + static_cast<std::ptrdiff_t>(offset);
  auto last = first + static_cast<std::ptrdiff_t>(width);
  auto nul = std::find(first, last, 0);
  if (nul == last) return {};
  return std::string(first, nul);
}

std::string AddinHeader::Name() const {
  return Text(addin_field::kName, addin_field::kNameSize);
}

void AddinHeader::SetName(std::string_view chars) {
  std::fill_n(bytes_.begin() + addin_field::kName, addin_field::kNameSize, 0xFF);
  WriteNameText(chars);
}

void AddinHeader::WriteNameText(std::string_view chars) {
  auto field = bytes_.begin() + addin_field::kName;
  // Stopping at 15 keeps the NUL inside the 16-byte field, at its last byte for the longest name.
  size_t n = std::min(chars.size(), addin_field::kNameMaxChars);
  std::copy_n(chars.begin(), n, field);
  field[static_cast<std::ptrdiff_t>(n)] = 0;
}

AddinStamp AddinHeader::ProgramStamp() const {
  return ParseAddinStamp(
      std::span(bytes_).subspan(addin_field::kProgramStamp, addin_field::kStampSize));
}

AddinStamp AddinHeader::LibraryStamp() const {
  return ParseAddinStamp(
      std::span(bytes_).subspan(addin_field::kLibraryStamp, addin_field::kStampSize));
}

std::string AddinHeader::ProgramStampText() const {
  return std::string(bytes_.begin() + addin_field::kProgramStamp,
                     bytes_.begin() + addin_field::kProgramStamp + addin_field::kStampSize);
}

std::string AddinHeader::LibraryStampText() const {
  return std::string(bytes_.begin() + addin_field::kLibraryStamp,
                     bytes_.begin() + addin_field::kLibraryStamp + addin_field::kStampSize);
}

std::string AddinHeader::Comment() const {
  return Text(addin_field::kComment, addin_field::kCommentSize);
}

void AddinHeader::SetComment(std::string_view chars) {
  size_t n = std::min(chars.size(), addin_field::kCommentSize);
  std::copy_n(chars.begin(), n, bytes_.begin() + addin_field::kComment);
  // A full 64-character text gets no NUL, as that would land at offset 144, past the field.
  if (n < addin_field::kCommentSize) bytes_[addin_field::kComment + n] = 0;
}

uint16_t AddinHeader::BodyCrc() const {
  return static_cast<uint16_t>(bytes_[addin_field::kBodyCrc] | bytes_[addin_field::kBodyCrc + 1]
                                                                   << 8);
}

void AddinHeader::SetBodyCrc(uint16_t crc) {
  bytes_[addin_field::kBodyCrc] = static_cast<uint8_t>(crc);
  bytes_[addin_field::kBodyCrc + 1] = static_cast<uint8_t>(crc >> 8);
}

// The offset is not checked: o + 3 must stay below 256. Widening before the shift keeps a top byte
// of 0x80 or more out of the sign bit of an int.
uint32_t AddinHeader::Get32(size_t o) const {
  return static_cast<uint32_t>(bytes_[o]) | static_cast<uint32_t>(bytes_[o + 1]) << 8 |
         static_cast<uint32_t>(bytes_[o + 2]) << 16 | static_cast<uint32_t>(bytes_[o + 3]) << 24;
}

void AddinHeader::Put32(size_t o, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes_[o + i] = static_cast<uint8_t>(v >> (8 * i));
}

uint16_t ComputeAddinBodyCrc(std::span<const uint8_t> file) {
  // Without a body the subtraction below would give 0 or wrap around, so the CRC is taken over
  // zero bytes.
  if (file.size() <= kAddinHeaderSize) return Crc16(nullptr, 0);
  return Crc16(file.data() + kAddinHeaderSize, file.size() - kAddinHeaderSize);
}

bool AddinIcon::Pixel(unsigned x, unsigned y) const {
  if (x >= width || y >= height) return false;
  // With width 10 a row takes 2 bytes, so pixel (9, 1) is in byte 1 * 2 + 1 = 3, at bit 6.
  size_t i = y * RowBytes(width) + (x >> 3);
  // The index test covers rows holding fewer bytes than width and height call for; such pixels
  // read as light.
  return i < rows.size() && (rows[i] >> (7 - (x & 7)) & 1);
}

std::vector<uint8_t> AddinIcon::Serialize() const {
  std::vector<uint8_t> out(4 + rows.size());
  out[0] = static_cast<uint8_t>(width);
  out[1] = static_cast<uint8_t>(width >> 8);
  out[2] = static_cast<uint8_t>(height);
  out[3] = static_cast<uint8_t>(height >> 8);
  std::copy(rows.begin(), rows.end(), out.begin() + 4);
  return out;
}

bool ParseAddinIcon(std::span<const uint8_t> bytes, AddinIcon& icon) {
  if (bytes.size() < 4) return false;
  icon.width = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
  icon.height = static_cast<uint16_t>(bytes[2] | bytes[3] << 8);
  // A 10 by 3 icon needs 2 * 3 = 6 row bytes after the 4-byte head. A zero width or height needs
  // none, so the head alone parses, as an empty icon.
  size_t n = AddinIcon::RowBytes(icon.width) * icon.height;
  // Bytes past the rows are ignored. On this failure width and height are already overwritten but
  // rows is not, so use the icon only after true.
  if (bytes.size() - 4 < n) return false;
  icon.rows.assign(bytes.begin() + 4, bytes.begin() + 4 + static_cast<std::ptrdiff_t>(n));
  return true;
}

}  // namespace common
