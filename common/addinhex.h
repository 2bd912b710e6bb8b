// An add-in image in its Intel HEX form: where the image starts and ends,
// how icons are appended, and how header fields are written into the data
// records that already cover them.
//
// Only records of type 00 (data), 01 (end) and 02 (segment) belong in an
// add-in image. A record's bytes lie at base + address + position, base being
// the last 02 record's segment x 16 (0 before the first). The image starts at
// its lowest data byte and ends after its highest; header offset N is the
// byte at start + N.
#pragma once
#include "intelhex.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace common {

struct HexImageError {
  enum Kind {
    kNone,
    kBadRecord,    // checksum, length or digits
    kIllegalType,  // a record type other than 00, 01, 02
    kNotRecord,    // a line that is no record, with more text after it
    kNoData,       // no data record before the end
    kTooHigh,      // a segment would pass FFFF
    kNotCovered,   // a header byte that no data record holds
  } kind = kNone;
  int line = 0;  // 0 when the fault is not one line's
  std::string message;
};

struct HexImageRecord {
  TextLine line;
  HexRecord record;
  uint32_t base = 0;
};

struct HexImage {
  // Every record read, in file order, the end record included.
  std::vector<HexImageRecord> records;
  // Where reading stopped: the end record's line, a line that is no record
  // (blank lines at the end of a file), or the end of the text.
  size_t stopOffset = 0;
  bool endRecord = false;
  bool hasData = false;
  uint32_t start = 0;  // lowest data-byte address
  uint32_t end = 0;    // one past the highest
  uint32_t Size() const { return end - start; }
};

// Reads records up to the end record, a line that does not begin with ':',
// or the end of the text. A line that is no record but has more non-blank
// text after it is refused, since that text would not be part of the image.
bool ReadHexImage(std::string_view text, HexImage& image, HexImageError& err);

// The program text with an icon HEX file appended: what follows the last
// record read is replaced by a 02 record naming the first whole paragraph
// after the image, the icon file's records and its end record. `iconOffset`
// is the icon's distance from the image start.
bool AppendIconHex(std::string_view programText, const HexImage& image, std::string_view iconHex,
                   std::string& out, uint32_t& iconOffset, HexImageError& err);

// Writes `field` at header offset `offset`: the image byte at start + offset
// + i takes field[i], in whichever records hold it, and each record touched
// is rewritten over its own line with a new checksum (lengths do not change,
// nor does any other byte). Nothing is changed when a field byte lies in no
// data record.
bool PatchHexImage(std::string& text, HexImage& image, uint32_t offset,
                   std::span<const uint8_t> field, HexImageError& err);

// `n` image bytes from header offset `offset`; bytes that no record holds
// read as `fill`.
std::vector<uint8_t> HexImageBytes(const HexImage& image, uint32_t offset, size_t n,
                                   uint8_t fill = 0xFF);

}  // namespace common
