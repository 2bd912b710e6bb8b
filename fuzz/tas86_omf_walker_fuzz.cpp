// The tests' OMF walker on arbitrary bytes: it must report, never crash.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "omf_walker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  omftest::Module m = omftest::ReadModule(bytes);
  (void)m.SegmentBytes(1);
  return 0;
}
