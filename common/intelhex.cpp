/*
 * Parses and formats single HEX records, builds a HEX file from bytes, and splits text into lines
 * that remember their offsets. Formatting undoes parsing except that digits come out in upper
 * case. The count and checksum are not stored in HexRecord but worked out again by
 * FormatHexRecord, so changing a record's data is enough.
 */
#include "intelhex.h"

#include <algorithm>

namespace common {
int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

namespace {

void AppendHexByte(std::string& out, uint8_t b) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out += kDigits[b >> 4];
  out += kDigits[b & 15];
}

}  // namespace

std::string ParseHexRecord(std::string_view line, HexRecord& out) {
  if (line.empty() || line[0] != ':') return "record does not begin with ':'";
  // The colon plus the ten digits of a record without data.
  if (line.size() < 11) return "record too short";
  if ((line.size() - 1) % 2 != 0) return "record has an odd number of digits";
  std::vector<uint8_t> bytes((line.size() - 1) / 2);
  for (size_t i = 0; i < bytes.size(); ++i) {
    int hi = HexDigitValue(line[1 + 2 * i]);
    int lo = HexDigitValue(line[2 + 2 * i]);
    if (hi < 0 || lo < 0) return "non-hexadecimal digit in record";
    bytes[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  size_t count = bytes[0];
  // The five bytes besides the data are count, two address bytes, type and checksum.
  if (bytes.size() != count + 5) return "record length does not match its count";
  uint8_t sum = 0;
  for (uint8_t b : bytes) sum = static_cast<uint8_t>(sum + b);
  // The checksum byte is part of the sum: in :0100000041BE the first five bytes add up to 0x42,
  // and 0x42 + 0xBE is 0 modulo 256.
  if (sum != 0) return "bad record checksum";
  // `out` is written only once every check has passed, so a faulty line leaves it as it was.
  out.address = static_cast<uint16_t>(bytes[1] << 8 | bytes[2]);
  out.type = bytes[3];
  out.data.assign(bytes.begin() + 4, bytes.begin() + 4 + static_cast<std::ptrdiff_t>(count));
  return {};
}

uint8_t HexChecksum(const HexRecord& rec) {
  uint8_t sum =
      static_cast<uint8_t>(rec.data.size() + (rec.address >> 8) + (rec.address & 0xFF) + rec.type);
  for (uint8_t b : rec.data) sum = static_cast<uint8_t>(sum + b);
  return static_cast<uint8_t>(-sum);
}

std::string FormatHexRecord(const HexRecord& rec) {
  std::string out = ":";
  out.reserve(11 + 2 * rec.data.size());
  // The count is a single byte, so a record must not hold more than 255 data bytes.
  AppendHexByte(out, static_cast<uint8_t>(rec.data.size()));
  AppendHexByte(out, static_cast<uint8_t>(rec.address >> 8));
  AppendHexByte(out, static_cast<uint8_t>(rec.address));
  AppendHexByte(out, rec.type);
  for (uint8_t b : rec.data) AppendHexByte(out, b);
  AppendHexByte(out, HexChecksum(rec));
  return out;
}

HexRecord MakeSegmentRecord(uint16_t segment) {
  return HexRecord{
      kHexSegment, 0, {static_cast<uint8_t>(segment >> 8), static_cast<uint8_t>(segment)}};
}

std::string HexFileFromBytes(std::span<const uint8_t> bytes) {
  std::string out;
  // 40 bytes give records of 16, 16 and 8 bytes at addresses 0, 16 and 32; no bytes give the end
  // record alone.
  for (size_t pos = 0; pos < bytes.size(); pos += kHexDataPerRecord) {
    size_t n = std::min(kHexDataPerRecord, bytes.size() - pos);
    HexRecord rec{kHexData,
                  static_cast<uint16_t>(pos),
                  {bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                   bytes.begin() + static_cast<std::ptrdiff_t>(pos + n)}};
    out += FormatHexRecord(rec);
    out += kHexLineEnd;
  }
  out += kHexEndRecord;
  out += kHexLineEnd;
  return out;
}

// Empty text has no lines, and a line end that closes the text does not start another, empty line.
std::vector<TextLine> SplitLines(std::string_view text) {
  std::vector<TextLine> lines;
  size_t pos = 0;
  int number = 0;
  while (pos < text.size()) {
    TextLine l;
    l.offset = pos;
    l.number = ++number;
    size_t nl = text.find('\n', pos);
    size_t stop = nl == std::string_view::npos ? text.size() : nl;
    l.length = stop - pos;
    l.lineEnd = nl == std::string_view::npos ? 0 : 1;
    // The length test keeps an empty line from looking at the byte before it. A CR that ends the
    // text without an LF is also taken as a line end, of length 1.
    if (l.length > 0 && text[stop - 1] == '\r') {
      --l.length;
      ++l.lineEnd;
    }
    lines.push_back(l);
    pos = l.Next();
  }
  return lines;
}

}  // namespace common
