// imgtag: finishes the Intel HEX image of a linked add-in. It turns up to
// two monochrome bitmaps into icons, appends them to the image, and writes
// the header fields (icon offsets, image size, type, install kind, modes,
// name or message number, date and version stamp) into the data records
// that already hold the header.
#pragma once
#include "common/addin.h"

#include <cstdint>
#include <ctime>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace imgtag {

// The exit status of every failure: -1 as the shell sees it.
inline constexpr int kFailure = 255;

// Runs imgtag on its arguments (without the program name) with `now` as the
// local time of the stamp. Messages go to `out`. Returns the exit status.
int RunImgtag(const std::vector<std::string>& args, const std::tm& now, std::ostream& out);

// A 1-bit bitmap file as an icon.
struct BitmapIcon {
  enum Error { kNone, kNotBmp, kNotMono } error = kNone;
  std::string reason;  // what is wrong, for kNotBmp
  // The icon bit is the inverse of the pixel index whatever the palette
  // says; this tells that the palette's first colour is the lighter one,
  // so that the icon comes out inverted.
  bool lightFirst = false;
  common::AddinIcon icon;
};
BitmapIcon IconFromBitmap(std::span<const uint8_t> file);

}  // namespace imgtag
