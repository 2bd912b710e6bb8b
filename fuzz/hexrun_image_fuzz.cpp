// hexrun's HEX image reader on arbitrary text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "hexrun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  hexrun::Image image;
  (void)hexrun::ReadHexImage(std::string(reinterpret_cast<const char*>(data), size), image);
  return 0;
}
