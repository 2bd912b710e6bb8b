// The profile data reader on arbitrary bytes: names without their 0 byte
// and counter counts past the end must end the block list, never a read
// beyond the data.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tallyrep.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  std::size_t total = 0;
  for (const tallyrep::Module& m : tallyrep::ReadProfileData(bytes))
    total += m.source.size() + 3 + 4 * m.counters.size();
  if (total > size) __builtin_trap();
  return 0;
}
