// The background bitmap decoder on arbitrary bytes: it either refuses the
// file with one of its messages or returns exactly width x height pixels.
#include "bmp_loader.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lcd::BackgroundPicture pic;
  std::string error;
  if (lcd::DecodeBackgroundPicture(data, size, &pic, &error)) {
    if (pic.pixels.size() != size_t(pic.width) * size_t(pic.height)) std::abort();
  } else if (error.empty()) {
    std::abort();
  }
  return 0;
}
