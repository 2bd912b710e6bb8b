// Intel HEX records as the add-in tools write and read them.
//
// A record is ":" count(2) address(4) type(2) data(2 x count) checksum(2),
// the checksum being the two's complement of the 8-bit sum of count, both
// address bytes, type and data. Writers use upper-case digits and end every
// line with CR LF; readers take either case and CR LF or a bare LF.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace common {

enum HexRecordType : uint8_t {
  kHexData = 0x00,
  kHexEnd = 0x01,
  kHexSegment = 0x02,  // data: a 16-bit segment; the address base becomes segment x 16
};

inline constexpr std::string_view kHexLineEnd = "\r\n";
inline constexpr std::string_view kHexEndRecord = ":00000001FF";
inline constexpr size_t kHexDataPerRecord = 16;

// The value of one hexadecimal digit, either case; -1 for any other character.
int HexDigitValue(char c);

struct HexRecord {
  uint8_t type = kHexData;
  uint16_t address = 0;
  std::vector<uint8_t> data;
};

// Parses one record line, given without its line end. Returns "" when the
// record is sound, else what is wrong with it (for a "file:line: ..." message).
std::string ParseHexRecord(std::string_view line, HexRecord& out);

uint8_t HexChecksum(const HexRecord& rec);
// The record as text, upper case, without a line end.
std::string FormatHexRecord(const HexRecord& rec);

HexRecord MakeSegmentRecord(uint16_t segment);

// Bytes as a stand-alone HEX file: data records of 16 bytes at addresses 0,
// 16, 32, ... (the last one shorter), then the end record, CR LF after each.
// The bytes must fit one 64 KB address space.
std::string HexFileFromBytes(std::span<const uint8_t> bytes);

// A line of a text file: where it starts, how long it is without its line
// end, and how long that line end is (0 at the end of the file, 1 for LF,
// 2 for CR LF).
struct TextLine {
  size_t offset = 0;
  size_t length = 0;
  size_t lineEnd = 0;
  int number = 0;  // counted from 1
  std::string_view In(std::string_view text) const { return text.substr(offset, length); }
  size_t Next() const { return offset + length + lineEnd; }
};

std::vector<TextLine> SplitLines(std::string_view text);

}  // namespace common
