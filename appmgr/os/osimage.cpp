/*
 * Builds the update image in memory from Intel HEX text and notes which flash sectors received
 * bytes. Hex2Mem clears the image, checks the identification file beside the HEX file, then hands
 * the open file to Hex2MemStream, which cuts it into lines; TakeLine sorts these by record type
 * and DataRecord stores the bytes. Allocate must have succeeded first, because storing indexes the
 * buffer directly. CheckID belongs after a successful load and before GetChecksum, since it blanks
 * the identification pattern and so changes the sum.
 */
#include "appmgr/os/osimage.h"

#include "appmgr/os/ostexts.h"
#include "platform/base/paths.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <new>
#include <sstream>

namespace appmgr {
namespace {

// Upper-case digits only: the update files are written that way, and a
// lower-case digit marks a file from elsewhere.
int UpperHexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Each digit shifts the value up by four bits, so "01F0" gives 0x1F0. An empty string is a
// failure. The callers pass four or eight digits, so nothing is shifted out of the 64 bits.
bool UpperHexNumber(std::string_view digits, uint64_t& value) {
  value = 0;
  for (char c : digits) {
    int d = UpperHexDigit(c);
    if (d < 0) return false;
    value = value << 4 | static_cast<unsigned>(d);
  }
  return !digits.empty();
}

// A line without its end: LF, or CR LF.
std::string_view WithoutLineEnd(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// The longest line worth keeping: a record of 255 data bytes is 521
// characters. Longer lines are read past, and refused if they are records.
constexpr size_t kMaxLine = 1024;

// An identification file is two short lines; anything larger is not one.
constexpr size_t kMaxIdFile = 4096;

}  // namespace

// From sector 2 on, the number is one more than the 64 KB bank: sector 2 starts at 0x10000, and 33
// gives 0x200000, the end of sector 32.
uint32_t OsSectorStart(int sector) {
  if (sector <= 0) return 0;
  if (sector == 1) return 0x4000;
  return static_cast<uint32_t>(sector - 1) * 0x10000;
}

int OsSectorOf(uint32_t address) {
  if (address < 0x4000) return 0;
  if (address < 0x10000) return 1;
  return static_cast<int>(address >> 16) + 1;
}

// The dot is looked for only after the last slash, so one in a folder name does not count:
// a.b/os.v2.HEX gives a.b/os.ID.
std::string OsIdFileName(const std::string& hexPath) {
  const size_t slash = hexPath.rfind('/');
  const size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = hexPath.find('.', nameAt);
  return hexPath.substr(0, dot == std::string::npos ? hexPath.size() : dot) + ".ID";
}

bool OsImage::Allocate() {
  if (Allocated()) return true;
  try {
    bytes_.assign(kOsImageSize, 0xFF);
  } catch (const std::bad_alloc&) {
    bytes_.clear();
    return false;
  }
  Clear();
  return true;
}

void OsImage::Release() {
  // Swapping with an empty vector gives the memory back, which clear() need not do; Allocated() is
  // false afterwards.
  std::vector<uint8_t>().swap(bytes_);
}

void OsImage::Clear() {
  std::fill(bytes_.begin(), bytes_.end(), 0xFF);
  used_.fill(false);
  upperHalf_ = false;
  idChecksum_.reset();
}

bool OsImage::CheckIdText(const std::optional<std::string>& idText) {
  if (!idText) return true;
  std::string_view text = *idText;
  const size_t end1 = text.find('\n');
  // The first line must end in LF; the second may end with the text, and whatever follows it is
  // ignored.
  if (end1 == std::string_view::npos) return false;
  const std::string_view line1 = WithoutLineEnd(text.substr(0, end1 + 1));
  text.remove_prefix(end1 + 1);
  const std::string_view line2 = WithoutLineEnd(text.substr(0, text.find('\n')));
  const std::string_view prefix = text::kIdFileChecksum;
  uint64_t value = 0;
  // The length is compared first, so exactly eight digits follow the prefix and the value fits 32
  // bits.
  if (line1 != text::kIdFileFirstLine || line2.size() != prefix.size() + 8 ||
      line2.substr(0, prefix.size()) != prefix ||
      !UpperHexNumber(line2.substr(prefix.size()), value))
    return false;
  idChecksum_ = static_cast<uint32_t>(value);
  return true;
}

bool OsImage::CheckUpdateFile(const std::string& hexPath) {
  // Found as named, else with the letter case ignored (files copied from
  // a system that ignores it).
  const std::string idPath = ResolveCaseInsensitive(OsIdFileName(hexPath));
  struct stat st {};
  if (::stat(idPath.c_str(), &st) != 0) return CheckIdText(std::nullopt);
  std::ifstream in(idPath, std::ios::binary);
  if (!in || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > kMaxIdFile) return false;
  std::ostringstream text;
  text << in.rdbuf();
  return CheckIdText(text.str());
}

bool OsImage::Hex2Mem(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    ui_.Error(text::kCannotOpenFile);
    return false;
  }
  struct stat st {};
  const uint64_t size = ::fstat(fileno(f), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  ui_.BusyCursor(true);
  // Clear has to come before CheckUpdateFile, because it also drops the checksum that this check
  // stores.
  Clear();
  bool ok = CheckUpdateFile(path);
  if (!ok) {
    ui_.Error(text::kWrongFormat);
  } else {
    ok = Hex2MemStream(f, size, std::nullopt);
  }
  std::fclose(f);
  ui_.BusyCursor(false);
  return ok;
}

bool OsImage::Hex2MemStream(std::FILE* f, uint64_t size, const std::optional<std::string>& idText) {
  if (idText && !CheckIdText(idText)) {
    ui_.Error(text::kWrongFormat);
    return false;
  }
  uint64_t segmentBase = 0, linearBase = 0, counted = 0;
  std::string line;
  bool overlong = false;
  int lines = 0;
  auto take = [&]() -> Line {
    // Two bytes are counted for each line end, so a file with bare LFs can run ahead of its size;
    // hence the cap at 100.
    counted += WithoutLineEnd(line).size() + 2;
    if (++lines % kLinesPerProgressStep == 0) {
      const uint64_t percent = size ? std::min<uint64_t>(100, counted * 100 / size) : 100;
      ui_.Status(2, text::kLoading + std::to_string(percent) + "%");
      if (pump_) pump_();
    }
    Line r = Line::kGo;
    if (overlong)
      r = !line.empty() && line[0] == ':' ? (ui_.Warning(text::kWrongFormat), Line::kFail)
                                          : Line::kGo;
    else
      r = TakeLine(WithoutLineEnd(line), segmentBase, linearBase);
    line.clear();
    overlong = false;
    return r;
  };
  std::vector<char> block(1 << 16);
  for (size_t got; (got = std::fread(block.data(), 1, block.size(), f)) > 0;) {
    for (size_t at = 0; at < got;) {
      const char* nl = static_cast<const char*>(std::memchr(block.data() + at, '\n', got - at));
      const size_t n = nl ? static_cast<size_t>(nl - block.data()) + 1 - at : got - at;
      if (line.size() + n <= kMaxLine + 1)
        line.append(block.data() + at, n);
      else
        overlong = true;
      at += n;
      // The block ended inside a line: the piece waits in `line` for the next block to complete
      // it.
      if (!nl) break;
      const Line r = take();
      if (r != Line::kGo) return r == Line::kEnd;
    }
  }
  // The end of the file without an end record ends the load as well.
  return line.empty() || take() != Line::kFail;
}

OsImage::Line OsImage::TakeLine(std::string_view line, uint64_t& segmentBase,
                                uint64_t& linearBase) {
  auto base = [&](uint64_t scale, uint64_t& into) {
    // The base records' checksums are not checked; their digits must be
    // there to be read.
    uint64_t v = 0;
    // The base is the four digits after colon, count, address and type. :020000040010EA gives
    // 0x0010 * 0x10000 = 0x100000.
    if (line.size() < 13 || !UpperHexNumber(line.substr(9, 4), v)) {
      ui_.Warning(text::kWrongFormat);
      return Line::kFail;
    }
    into = v * scale;
    return Line::kGo;
  };
  if (line.starts_with(":02000002")) return base(16, segmentBase);
  if (line.starts_with(":02000004")) return base(0x10000, linearBase);
  if (line.starts_with(":00000001FF")) return Line::kEnd;
  if (line.starts_with(":04000003") || line.starts_with(":04000005")) {
    ui_.Error(text::kExtendedAddress);
    return Line::kFail;
  }
  // Both bases are added, and each stays in force until the next record of its own kind.
  if (line.starts_with(":")) return DataRecord(line, segmentBase + linearBase);
  return Line::kGo;
}

OsImage::Line OsImage::DataRecord(std::string_view line, uint64_t base) {
  auto fail = [&](bool warning) {
    if (warning)
      ui_.Warning(text::kWrongFormat);
    else
      ui_.Error(text::kWrongFormat);
    return Line::kFail;
  };
  // byteAt does not test its digits, so all of them are checked before it is used.
  for (char c : line.substr(1))
    if (UpperHexDigit(c) < 0) return fail(true);
  auto byteAt = [&](size_t i) {
    return static_cast<uint8_t>(UpperHexDigit(line[1 + 2 * i]) << 4 |
                                UpperHexDigit(line[2 + 2 * i]));
  };
  if (line.size() < 12) return fail(true);
  const size_t count = byteAt(0);
  // The colon, count, address, type and checksum make 11 characters, and each data byte adds two:
  // 16 bytes need 43.
  if (line.size() != 2 * count + 11) return fail(true);
  // Only data records carry bytes; a type we do not know is no data.
  const uint8_t type = byteAt(3);
  if (type != 0x00) return fail(true);
  const uint64_t address = base + (uint64_t{byteAt(1)} << 8 | byteAt(2));
  uint8_t sum = static_cast<uint8_t>(count + byteAt(1) + byteAt(2) + type + byteAt(4 + count));
  for (size_t i = 0; i < count; ++i) {
    const uint8_t b = byteAt(4 + i);
    sum = static_cast<uint8_t>(sum + b);
    const uint64_t at = address + i;
    // A place may be filled only once: a byte that is no longer 0xFF means that records overlap.
    if (at >= kOsImageSize || bytes_[at] != 0xFF) return fail(false);
    bytes_[at] = b;
    used_[static_cast<size_t>(OsSectorOf(static_cast<uint32_t>(at)))] = true;
    if (at >= kOsLowerHalf) upperHalf_ = true;
  }
  // The bytes are stored by now, so a record refused here leaves them in the image until the next
  // Clear.
  if (sum != 0) return fail(true);
  return Line::kGo;
}

bool OsImage::CheckID() {
  if (!std::equal(kIdPattern.begin(), kIdPattern.end(), bytes_.begin() + kIdPatternAt)) {
    ui_.Error(text::kWrongFormat);
    return false;
  }
  // The pattern fills exactly one 16-byte paragraph, so the blanked image has nothing to send
  // there.
  std::fill_n(bytes_.begin() + kIdPatternAt, kIdPattern.size(), 0xFF);
  used_[static_cast<size_t>(OsSectorOf(kIdPatternAt))] = true;
  return true;
}

uint32_t OsImage::GetChecksum() const {
  const uint32_t end = upperHalf_ ? kOsImageSize : kOsLowerHalf;
  uint32_t sum = 0;
  for (uint32_t i = 0; i < end; ++i) sum += bytes_[i];
  return sum;
}

}  // namespace appmgr
