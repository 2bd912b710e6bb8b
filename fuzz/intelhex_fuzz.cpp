// An Intel HEX file from outside, through every reader of the image tools:
// the image scan, icon append and header patch, the segment mover and the
// joiner.
#include "common/addinhex.h"
#include "imagetools/hexjoin/hexjoin.h"
#include "imagetools/segmove/segmove.h"
#include "imagetools/shared/toolfiles.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The tools read a file through the bounded reader: what it refuses
  // (a line no record fills, more text than any image) never reaches them.
  imagetools::BoundedText bounded(imagetools::kHexReadLimits);
  if (!bounded.Feed({reinterpret_cast<const char*>(data), size})) return 0;
  const std::string text = std::move(bounded.Text());
  common::HexImage image;
  common::HexImageError err;
  if (common::ReadHexImage(text, image, err)) {
    (void)common::HexImageBytes(image, 0, 256);
    std::string patched = text;
    const uint8_t field[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    if (common::PatchHexImage(patched, image, 16, field, err) && patched.size() != text.size())
      __builtin_trap();
    std::string joined;
    uint32_t offset = 0;
    const uint8_t icon[] = {1, 0, 1, 0, 0x80};
    if (common::AppendIconHex(text, image, common::HexFileFromBytes(icon), joined, offset, err))
      (void)common::ReadHexImage(joined, image, err);
  }
  std::string moved;
  int line = 0;
  (void)segmove::MoveSegments(text, 0x3000, moved, line);
  std::string joined;
  hexjoin::JoinFault fault;
  size_t half = size / 2;
  (void)hexjoin::JoinHex(std::string_view(text).substr(0, half),
                         std::string_view(text).substr(half), joined, fault);
  return 0;
}
