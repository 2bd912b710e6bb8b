/*
 * Decides whether bytes form a loadable add-in by testing the size, the header's fixed fields, the
 * stated length, and finally the CRC and body sum. CheckAddinFile only reads the file and passes
 * the bytes to CheckLoadableAddin.
 */
#include "common/loadable.h"

#include "common/crc16.h"

#include <algorithm>
#include <fstream>
#include <vector>

namespace common {

LoadableAddinHeader::LoadableAddinHeader(std::span<const uint8_t> file) {
  bytes_.fill(0);
  std::copy_n(file.begin(), std::min(file.size(), bytes_.size()), bytes_.begin());
}

bool LoadableAddinHeader::RulesHold() const {
  using namespace loadable_field;
  const auto& b = bytes_;
  // The three attribute tests together equal the kLoadableAttributeMask comparison: byte 3 below
  // 0x40 clears bits 30 and 31, the mask wants bits 20 to 29 set, and 0x08 in byte 2 is bit 19.
  return b[kMagic] == kLoadableMagic0 && b[kMagic + 1] == kLoadableMagic1 && Le16(kZero) == 0 &&
         b[kOne1] == 1 && b[kOne2] == 1 && b[kAttributes + 3] < 0x40 && (b[kFlags] & 1) &&
         (Le32(kAttributes) & 0x3FF00000) == 0x3FF00000 &&
         std::all_of(b.begin() + kModel, b.begin() + kModel + 4,
                     [](uint8_t c) { return c == ' '; }) &&
         TotalLength() < kLoadableLengthLimit && (b[kAttributes + 2] & 0x08);
}

LoadableChecks ComputeLoadableChecks(std::span<const uint8_t> header, std::span<const uint8_t> body,
                                     uint32_t totalLength) {
  LoadableChecks c;
  // The CRC runs over bytes 0 to 37 and 40 to 127, skipping its own field. It does cover the body
  // sum at 126, so a writer must store the sum first.
  c.crc = Crc16Update(0xFFFF, header.data(), loadable_field::kCrc);
  c.crc = Crc16Update(c.crc, header.data() + loadable_field::kCrc + 2,
                      kLoadableHeaderSize - loadable_field::kCrc - 2);
  // A total length of 128 or less gives no body instead of a wrapped subtraction. Bytes beyond the
  // total length are ignored.
  const size_t n = totalLength > kLoadableHeaderSize
                       ? std::min<size_t>(body.size(), totalLength - kLoadableHeaderSize)
                       : 0;
  c.crc = Crc16Update(c.crc, body.data(), n);
  for (size_t i = 0; i < n; ++i) c.sum = static_cast<uint16_t>(c.sum + body[i]);
  return c;
}

bool CheckLoadableAddin(std::span<const uint8_t> file) {
  // Taking the first 128 bytes and the rest as spans below requires at least that many.
  if (file.size() < kLoadableHeaderSize) return false;
  const LoadableAddinHeader h(file);
  if (!h.RulesHold()) return false;
  const std::span<const uint8_t> body = file.subspan(kLoadableHeaderSize);
  // A file shorter than its header says: the check would take bytes it
  // does not hold.
  if (h.TotalLength() > file.size()) return false;
  const LoadableChecks c =
      ComputeLoadableChecks(file.first(kLoadableHeaderSize), body, h.TotalLength());
  return c.sum == h.BodySum() && c.crc == h.Crc();
}

bool CheckAddinFile(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) return false;
  // The header and at most 32,768 body bytes are read, as the loader does.
  std::vector<uint8_t> file(kLoadableHeaderSize + 0x8000);
  in.read(reinterpret_cast<char*>(file.data()), static_cast<std::streamsize>(file.size()));
  // A shorter file ends the read early; gcount tells how many bytes really arrived.
  file.resize(static_cast<size_t>(in.gcount()));
  return CheckLoadableAddin(file);
}

}  // namespace common
