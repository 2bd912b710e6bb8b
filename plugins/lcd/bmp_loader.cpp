#include "bmp_loader.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>

namespace lcd {
namespace {

uint32_t Le32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24);
}
uint16_t Le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Pictures larger than this are refused as unallocatable.
constexpr int kMaxSide = 8192;

}  // namespace

bool LoadBackgroundPicture(const std::string& path, BackgroundPicture* out, std::string* error) {
  // A directory opens for reading here, and reading it fails: either way
  // the file cannot be read. istream::read turns a failing read into a
  // state bit; it must never leave the plug-in as an exception.
  std::error_code ec;
  std::ifstream in;
  if (!std::filesystem::is_directory(path, ec)) in.open(path, std::ios::binary);
  if (!in.is_open()) {
    *error = kBmpOpenError;
    return false;
  }
  std::vector<uint8_t> data;
  char chunk[65536];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0)
    data.insert(data.end(), chunk, chunk + in.gcount());
  if (in.bad()) {
    *error = kBmpOpenError;
    return false;
  }
  return DecodeBackgroundPicture(data.data(), data.size(), out, error);
}

bool DecodeBackgroundPicture(const uint8_t* data, size_t size, BackgroundPicture* out,
                             std::string* error) {
  if (size < 14 || data[0] != 'B' || data[1] != 'M') {
    *error = kBmpHeaderError;
    return false;
  }
  const uint32_t fileSize = Le32(data + 2);
  const uint32_t dataOffset = Le32(data + 10);
  if (size < 18) {
    *error = kBmpShort;
    return false;
  }
  if (Le32(data + 14) != 40) {
    *error = kBmpPmFormat;
    return false;
  }
  if (size < 54) {
    *error = kBmpShort;
    return false;
  }
  const uint8_t* info = data + 14;
  const int32_t width = static_cast<int32_t>(Le32(info + 4));
  const int32_t rawHeight = static_cast<int32_t>(Le32(info + 8));
  const uint16_t bpp = Le16(info + 14);
  const uint32_t compression = Le32(info + 16);
  if (Le16(info + 12) != 1 || compression != 0 || (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24) ||
      width <= 0 || rawHeight == 0 || rawHeight == INT32_MIN) {
    *error = kBmpHeaderError;
    return false;
  }
  const bool topDown = rawHeight < 0;
  const int32_t height = topDown ? -rawHeight : rawHeight;
  if (width > kMaxSide || height > kMaxSide) {
    *error = kBmpNoMemory;
    return false;
  }
  // The pixel data the header announces must be there, and must hold
  // every row that width, height and depth need.
  const uint64_t stride = ((uint64_t(width) * bpp + 31) / 32) * 4;
  const uint64_t needed = stride * uint64_t(height);
  if (fileSize > size || fileSize < dataOffset || dataOffset < 54 ||
      uint64_t(fileSize - dataOffset) < needed || uint64_t(dataOffset) + needed > size) {
    *error = kBmpShort;
    return false;
  }
  // The colour table follows the information header; a short one (a
  // 2-colour file has 8 bytes) reads as black for the missing entries.
  uint32_t palette[256] = {};
  const int entries = bpp <= 8 ? (1 << bpp) : 0;
  const size_t tableEnd = std::min<size_t>(dataOffset, size);
  for (int i = 0; i < entries; ++i) {
    const size_t at = 54 + size_t(i) * 4;
    if (at + 4 > tableEnd) break;
    palette[i] = 0xFF000000u | (data[at + 2] << 16) | (data[at + 1] << 8) | data[at];
  }
  try {
    out->pixels.assign(size_t(width) * height, 0);
  } catch (const std::bad_alloc&) {
    *error = kBmpNoMemory;
    return false;
  }
  out->width = width;
  out->height = height;
  const uint8_t* pix = data + dataOffset;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = pix + stride * uint64_t(topDown ? y : height - 1 - y);
    uint32_t* dst = &out->pixels[size_t(y) * width];
    for (int32_t x = 0; x < width; ++x) {
      switch (bpp) {
        case 1: dst[x] = palette[(row[x >> 3] >> (7 - (x & 7))) & 1]; break;
        case 4: dst[x] = palette[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF]; break;
        case 8: dst[x] = palette[row[x]]; break;
        default: {
          const uint8_t* p = row + x * 3;
          dst[x] = 0xFF000000u | (p[2] << 16) | (p[1] << 8) | p[0];
          break;
        }
      }
    }
  }
  return true;
}

}  // namespace lcd
