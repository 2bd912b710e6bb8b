/*
 * Reads HEX text into a list of records, each tied to its place in that text, then uses the list
 * to append an icon, patch image bytes or fetch them. ReadHexImage must run first, since the other
 * functions rely on its records, start and stopOffset. They also need the text those offsets were
 * taken from. PatchHexImage updates the text and the records together, so one HexImage can serve
 * several patches and a later append.
 */
#include "addinhex.h"

#include <algorithm>
#include <cstdio>

namespace common {
namespace {

bool Fail(HexImageError& err, HexImageError::Kind kind, int line, std::string message) {
  err.kind = kind;
  err.line = line;
  err.message = std::move(message);
  return false;
}

bool BlankFrom(std::string_view text, size_t pos) {
  for (size_t i = pos; i < text.size(); ++i) {
    char c = text[i];
    // Blank lines, and the end-of-file mark some editors still add.
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\x1A') return false;
  }
  return true;
}

}  // namespace

bool ReadHexImage(std::string_view text, HexImage& image, HexImageError& err) {
  image = HexImage{};
  err = HexImageError{};
  uint32_t base = 0;
  uint32_t lo = UINT32_MAX, hi = 0;
  // Holds when the loop runs out of lines without meeting an end record or a line that is no
  // record.
  image.stopOffset = text.size();
  for (const TextLine& l : SplitLines(text)) {
    std::string_view line = l.In(text);
    if (line.empty() || line[0] != ':') {
      // The test runs from this line to the end of the text, so a blank line with a record after
      // it is refused too.
      if (!BlankFrom(text, l.offset))
        return Fail(err, HexImageError::kNotRecord, l.number,
                    "line is not a HEX record, and the image would end here");
      image.stopOffset = l.offset;
      break;
    }
    // The record keeps the base in force at its own line, because a later segment record changes
    // it for the lines that follow.
    HexImageRecord r{l, {}, base};
    std::string fault = ParseHexRecord(line, r.record);
    if (!fault.empty()) return Fail(err, HexImageError::kBadRecord, l.number, fault);
    const HexRecord& rec = r.record;
    if (rec.type == kHexEnd) {
      // Nothing after the end record is looked at. stopOffset points at the start of its line, so
      // an append drops it.
      image.records.push_back(std::move(r));
      image.endRecord = true;
      image.stopOffset = l.offset;
      break;
    }
    if (rec.type == kHexSegment) {
      if (rec.data.size() != 2)
        return Fail(err, HexImageError::kBadRecord, l.number, "segment record without 2 bytes");
      // Data bytes 12 34 give 0x1234 * 16 = 0x12340. The largest base is 0xFFFF0, so adding an
      // address and a record's length cannot overflow 32 bits.
      base = static_cast<uint32_t>(rec.data[0] << 8 | rec.data[1]) * 16;
      r.base = base;
    } else if (rec.type == kHexData) {
      // An empty data record holds no byte and must not move the bounds, but it is still stored.
      if (!rec.data.empty()) {
        uint32_t first = base + rec.address;
        lo = std::min(lo, first);
        hi = std::max(hi, first + static_cast<uint32_t>(rec.data.size()));
        image.hasData = true;
      }
    } else {
      char buf[64];
      std::snprintf(buf, sizeof buf, "record type %02X does not belong in an add-in image",
                    rec.type);
      return Fail(err, HexImageError::kIllegalType, l.number, buf);
    }
    image.records.push_back(std::move(r));
  }
  if (image.hasData) {
    image.start = lo;
    image.end = hi;
  }
  return true;
}

bool AppendIconHex(std::string_view program, const HexImage& image, std::string_view iconHex,
                   std::string& out, uint32_t& iconOffset, HexImageError& err) {
  err = HexImageError{};
  if (!image.hasData)
    return Fail(err, HexImageError::kNoData, 0, "the image holds no data records");
  // end is one past the last byte, so this is the paragraph after the one holding that byte: end
  // 0x1230 gives 0x123, end 0x1231 gives 0x124. hasData ensures that end is at least 1, so the
  // subtraction cannot wrap.
  uint32_t segment = ((image.end - 1) >> 4) + 1;
  if (segment > 0xFFFF)
    return Fail(err, HexImageError::kTooHigh, 0, "no room for an icon above the image");
  out.assign(program.substr(0, image.stopOffset));
  // The last record may have ended the text without a line end; the segment record would then run
  // on in the same line.
  if (!out.empty() && out.back() != '\n') out += kHexLineEnd;
  out += FormatHexRecord(MakeSegmentRecord(static_cast<uint16_t>(segment)));
  out += kHexLineEnd;
  out += iconHex;
  iconOffset = segment * 16 - image.start;
  return true;
}

bool PatchHexImage(std::string& text, HexImage& image, uint32_t offset,
                   std::span<const uint8_t> field, HexImageError& err) {
  err = HexImageError{};
  // 64-bit sums keep start + offset from wrapping round to low addresses.
  const uint64_t first = static_cast<uint64_t>(image.start) + offset;
  const uint64_t last = first + field.size();
  // This first pass only marks which field bytes are held and by which records, so a failure
  // returns before text or image is altered. An empty field touches nothing and succeeds.
  std::vector<bool> covered(field.size(), false);
  std::vector<size_t> touched;
  for (size_t i = 0; i < image.records.size(); ++i) {
    const HexImageRecord& r = image.records[i];
    if (r.record.type != kHexData) continue;
    uint64_t at = static_cast<uint64_t>(r.base) + r.record.address;
    bool hit = false;
    for (size_t k = 0; k < r.record.data.size(); ++k)
      if (at + k >= first && at + k < last) covered[at + k - first] = hit = true;
    if (hit) touched.push_back(i);
  }
  for (size_t i = 0; i < covered.size(); ++i)
    if (!covered[i]) {
      char buf[96];
      std::snprintf(buf, sizeof buf, "header byte %u is in no data record",
                    static_cast<unsigned>(offset + i));
      return Fail(err, HexImageError::kNotCovered, 0, buf);
    }
  // Where two records hold the same address, both take the new byte. With a field of 4 bytes at
  // 0x105, a record at 0x100 changes at positions 5 to 8.
  for (size_t i : touched) {
    HexImageRecord& r = image.records[i];
    uint64_t at = static_cast<uint64_t>(r.base) + r.record.address;
    for (size_t k = 0; k < r.record.data.size(); ++k)
      if (at + k >= first && at + k < last) r.record.data[k] = field[at + k - first];
    std::string line = FormatHexRecord(r.record);
    // Same count, same length: the record goes back over its own line.
    text.replace(r.line.offset, r.line.length, line);
  }
  return true;
}

// When records overlap, the one later in the file decides the byte.
std::vector<uint8_t> HexImageBytes(const HexImage& image, uint32_t offset, size_t n, uint8_t fill) {
  std::vector<uint8_t> out(n, fill);
  const uint64_t first = static_cast<uint64_t>(image.start) + offset;
  for (const HexImageRecord& r : image.records) {
    if (r.record.type != kHexData) continue;
    uint64_t at = static_cast<uint64_t>(r.base) + r.record.address;
    for (size_t k = 0; k < r.record.data.size(); ++k)
      if (at + k >= first && at + k < first + n) out[at + k - first] = r.record.data[k];
  }
  return out;
}

}  // namespace common
