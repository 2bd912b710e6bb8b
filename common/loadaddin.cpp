/*
 * Reads a loadable add-in from disk and decides whether it meets the loader's rules.
 * ReadLoadableAddin pulls a bounded number of bytes into memory and hands them to
 * CheckLoadableAddin, which tests the length, the header rules, truncation and last the two
 * checksums. Each stage leans on the ones before it, so the order settles both which status comes
 * back and whether later slices stay in range. Once the bytes are read, header and body are filled
 * in even if the check fails, so the status has to be looked at first.
 */
#include "common/loadaddin.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/crc16.h"

namespace common {
namespace f = loadable_field;

LoadableAddinHeader::LoadableAddinHeader(std::span<const uint8_t> file) {
  bytes_.fill(0);
  std::copy_n(file.begin(), std::min(file.size(), bytes_.size()), bytes_.begin());
}

std::array<uint8_t, f::kCreatedSize> LoadableAddinHeader::Created() const {
  std::array<uint8_t, f::kCreatedSize> c{};
  std::copy_n(bytes_.begin() + f::kCreated, c.size(), c.begin());
  return c;
}

std::string LoadableAddinHeader::Title() const {
  auto begin = bytes_.begin() + f::kTitle;
  auto end = std::find(begin, begin + f::kTitleSize, uint8_t{0});
  return std::string(begin, end);
}

// None of the four accessors checks its offset: a 16-bit access needs at most 126, a 32-bit one at
// most 124. The bytes CA 40 read as 0x40CA.
uint16_t LoadableAddinHeader::Get16(size_t offset) const {
  return static_cast<uint16_t>(bytes_[offset] | bytes_[offset + 1] << 8);
}

uint32_t LoadableAddinHeader::Get32(size_t offset) const {
  // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would run
  // into the sign bit.
  return uint32_t{bytes_[offset]} | uint32_t{bytes_[offset + 1]} << 8 |
         uint32_t{bytes_[offset + 2]} << 16 | uint32_t{bytes_[offset + 3]} << 24;
}

void LoadableAddinHeader::Put16(size_t offset, uint16_t v) {
  bytes_[offset] = static_cast<uint8_t>(v);
  bytes_[offset + 1] = static_cast<uint8_t>(v >> 8);
}

void LoadableAddinHeader::Put32(size_t offset, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes_[offset + i] = static_cast<uint8_t>(v >> (8 * i));
}

LoadableAddinSums ComputeLoadableAddinSums(const LoadableAddinHeader& header,
                                           std::span<const uint8_t> body) {
  const auto& h = header.Bytes();
  LoadableAddinSums s;
  // The CRC field itself is left out; the sum field at 126 is covered.
  s.crc = Crc16Update(0xFFFF, h.data(), f::kCrc);
  // Resumes at byte 40 and takes the remaining 128 - 38 - 2 = 88 header bytes.
  s.crc = Crc16Update(s.crc, h.data() + f::kCrc + 2, h.size() - f::kCrc - 2);
  s.crc = Crc16Update(s.crc, body.data(), body.size());
  // The sum wraps at 16 bits: 0xFFFF plus 2 gives 1.
  for (uint8_t b : body) s.sum = static_cast<uint16_t>(s.sum + b);
  return s;
}

namespace {

// Stops at the first broken rule, so moving a test changes the status reported for a header that
// breaks several.
LoadableAddinStatus CheckHeaderRules(const LoadableAddinHeader& header) {
  using S = LoadableAddinStatus;
  const auto& h = header.Bytes();
  if (h[f::kMagic] != kLoadableMagic[0] || h[f::kMagic + 1] != kLoadableMagic[1])
    return S::kBadMagic;
  if (header.Get16(f::kReserved) != 0) return S::kBadReserved;
  if (h[f::kFixedOne1] != 1 || h[f::kFixedOne2] != 1) return S::kBadFixedBytes;
  // Byte 7 is the top byte of the little-endian attributes, so a value below 0x40 means bits 30
  // and 31 are clear.
  if (h[f::kAttributes + 3] >= 0x40) return S::kBadAttributeTop;
  if ((header.Flags() & 0x01) == 0) return S::kBadFlags;
  constexpr uint32_t kBits20To29 = 0x3FF00000u;
  if ((header.Attributes() & kBits20To29) != kBits20To29) return S::kBadAttributes;
  for (size_t i = 0; i < 4; ++i)
    if (h[f::kModelCode + i] != ' ') return S::kBadModelCode;
  if (header.TotalLength() >= kLoadableLengthLimit) return S::kTooLong;
  if ((header.Attributes() & (1u << 19)) == 0) return S::kBadAttributeBit19;
  return S::kOk;
}

}  // namespace

LoadableAddinStatus CheckLoadableAddin(std::span<const uint8_t> file) {
  using S = LoadableAddinStatus;
  // Has to come first: the header constructor would pad a short file with zeros, and subspan below
  // needs 128 bytes to skip.
  if (file.size() < kLoadableHeaderSize) return S::kTooShort;
  LoadableAddinHeader header(file);
  if (S rule = CheckHeaderRules(header); rule != S::kOk) return rule;
  // The rules above keep the total length below 0x8000, so the body the
  // check covers lies within the bytes the loader reads.
  size_t covered =
      header.TotalLength() > kLoadableHeaderSize ? header.TotalLength() - kLoadableHeaderSize : 0;
  std::span<const uint8_t> rest = file.subspan(kLoadableHeaderSize);
  // A total length of 200 covers 72 body bytes, and whatever follows them enters neither sum. A
  // total length of 128 or less covers none, so the stored sum must then be 0.
  if (rest.size() < covered) return S::kTruncated;
  LoadableAddinSums sums = ComputeLoadableAddinSums(header, rest.first(covered));
  if (header.BodySum() != sums.sum) return S::kBadSum;
  if (header.Crc() != sums.crc) return S::kBadCrc;
  return S::kOk;
}

LoadableAddinFile ReadLoadableAddin(const std::string& path) {
  LoadableAddinFile out;
  // O_NONBLOCK keeps a FIFO from blocking the open; fstat then refuses it
  // before anything is read.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return out;
  struct stat st {};
  bool statted = ::fstat(fd, &st) == 0;
  if (!statted || !S_ISREG(st.st_mode)) {
    if (statted) out.status = LoadableAddinStatus::kNotRegularFile;
    ::close(fd);
    return out;
  }
  std::vector<uint8_t> data(kLoadableHeaderSize + kLoadableBodyLimit);
  size_t got = 0;
  // A read may deliver less than asked, so the loop goes on until end of file or a full buffer. A
  // longer file is cut at 32,896 bytes without an error.
  while (got < data.size()) {
    ssize_t n = ::read(fd, data.data() + got, data.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      // The status is still the default kCannotRead, and bytes already read are dropped.
      return out;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  data.resize(got);
  out.status = CheckLoadableAddin(data);
  out.header = LoadableAddinHeader(data);
  if (got > kLoadableHeaderSize) out.body.assign(data.begin() + kLoadableHeaderSize, data.end());
  return out;
}

const char* LoadableAddinStatusName(LoadableAddinStatus s) {
  using S = LoadableAddinStatus;
  switch (s) {
    case S::kOk: return "Ok";
    case S::kCannotRead: return "CannotRead";
    case S::kNotRegularFile: return "NotRegularFile";
    case S::kTooShort: return "TooShort";
    case S::kBadMagic: return "BadMagic";
    case S::kBadReserved: return "BadReserved";
    case S::kBadFixedBytes: return "BadFixedBytes";
    case S::kBadAttributeTop: return "BadAttributeTop";
    case S::kBadFlags: return "BadFlags";
    case S::kBadAttributes: return "BadAttributes";
    case S::kBadModelCode: return "BadModelCode";
    case S::kTooLong: return "TooLong";
    case S::kBadAttributeBit19: return "BadAttributeBit19";
    case S::kTruncated: return "Truncated";
    case S::kBadSum: return "BadSum";
    case S::kBadCrc: return "BadCrc";
  }
  return "?";
}

}  // namespace common
