// The boot information line the device reports: whatever arrives, a line
// is taken only when it holds 68 digits whose CRC agrees.
#include "appmgr/os/osupdate.h"
#include "common/crc16.h"

#include <array>
#include <cctype>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  std::array<uint8_t, 32> bytes{};
  if (appmgr::ParseBootLine(line, bytes)) {
    if (size != 68) __builtin_trap();
    const uint16_t crc = common::Crc16(bytes.data(), bytes.size());
    char digits[5];
    static const char hex[] = "0123456789ABCDEF";
    for (int i = 0; i < 4; ++i) digits[i] = hex[(crc >> (12 - 4 * i)) & 15];
    for (int i = 0; i < 4; ++i)
      if (std::toupper(static_cast<unsigned char>(line[64 + i])) != digits[i]) __builtin_trap();
  }
  return 0;
}
