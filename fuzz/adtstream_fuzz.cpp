// An .ADT data file from outside, through the stream the manager reads it
// with: the header, every record whole, and partial reads into a small
// buffer. A memory file stands in for the disk.
#include "appmgr/core/adtstream.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int fd = memfd_create("adt", 0);
  if (fd < 0) return 0;
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  appmgr::DataFileContents contents;
  std::string why;
  if (appmgr::ReadDataFileFd(fd, contents, why)) {
    size_t bytes = 0;
    for (const appmgr::DataRecord& r : contents.records) bytes += 4 + r.bytes.size();
    // Whole records never claim more than the file holds.
    if (bytes + appmgr::kDataHeaderSize > size) __builtin_trap();
  }
  try {
    appmgr::TAddinDataStream s(fd, false);
    uint8_t buffer[7];
    bool flag = false;
    for (int i = 0; i < 64; ++i) {
      size_t length = sizeof buffer;
      if (s.ReadRecord(i % 2 ? buffer : nullptr, length, flag) < 0) break;
      if (length > sizeof buffer) __builtin_trap();
    }
  } catch (const appmgr::EAddinDataStream&) {
  }
  return 0;
}
