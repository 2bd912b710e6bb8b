// The flash chip model on arbitrary input: byte 0 picks the part and the bus
// width, bytes 1-2 give the length of a chip image file that follows, the
// rest is a sequence of bus cycles (kind, 24-bit offset, 16-bit value).
// Whatever the file and the cycles, nothing is read or written outside the
// image, and a flush writes exactly the part's size.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "flash29.h"
#include "scratch_dir.h"

namespace {

std::string Dir() {
  return ScratchDir("flash29_fuzz");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const FlashPartInfo& part = FlashPart(data[0] % kFlashPartCount);
  int bus = (data[0] & 0x80) ? 16 : 8;
  size_t fileLength = static_cast<size_t>(data[1] | data[2] << 8);
  if (fileLength > size - 3) fileLength = size - 3;
  std::string file = Dir() + "/chip.bin";
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(data + 3, 1, fileLength, f);
  std::fclose(f);

  FlashInitAll();
  int32_t done = 0;
  uint8_t* status = nullptr;
  int32_t h = FlashOpen(part.ShortName, bus, file.c_str(), &done, &status);
  if (h != 0) std::abort();
  bool flushed = false;
  for (size_t i = 3 + fileLength; i + 6 <= size; i += 6) {
    const uint8_t* c = data + i;
    uint32_t offset = static_cast<uint32_t>(c[1] | c[2] << 8 | c[3] << 16);
    int32_t value = c[4] | c[5] << 8;
    int32_t width = c[0] & 1;
    switch ((c[0] >> 1) % 6) {
      case 0: FlashCpuAccess(h, offset, value, width); break;
      case 1: FlashCpuAccess(h, offset, -1, width); break;
      case 2: FlashDebugAccess(h, offset, value, width); break;
      case 3: FlashDebugAccess(h, offset, -1, width); break;
      case 4: FlashResetAll(); break;
      case 5:
        if (!flushed && !FlashFlush(h)) std::abort();
        flushed = true;
        break;
    }
    if (*status > 6) std::abort();
  }
  if (flushed) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || static_cast<uint32_t>(st.st_size) != part.Size)
      std::abort();
  }
  FlashInitAll();
  return 0;
}
