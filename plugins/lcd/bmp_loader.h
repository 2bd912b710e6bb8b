// The background picture of the display window: an uncompressed Windows
// bitmap file (14-byte file header, 40-byte information header, colour
// table, pixel rows bottom-up unless the height is negative), 1, 4, 8 or 24
// bits per pixel.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace lcd {

struct BackgroundPicture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // 0xAARRGGBB, top-down, width x height
};

// The texts of the loader's message box.
inline constexpr const char* kBmpOpenError = "error";
inline constexpr const char* kBmpHeaderError = "header error.";
inline constexpr const char* kBmpPmFormat = "pm format not support";
inline constexpr const char* kBmpNoMemory = "bitmap memory cannot allocate.";
inline constexpr const char* kBmpShort = "bitmap file shorten.";

// Loads the file into `out`; on failure returns false with the message text.
bool LoadBackgroundPicture(const std::string& path, BackgroundPicture* out, std::string* error);
// The same from bytes already read.
bool DecodeBackgroundPicture(const uint8_t* data, size_t size, BackgroundPicture* out,
                             std::string* error);

}  // namespace lcd
