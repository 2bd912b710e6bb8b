// tallyrep: the execution counts of a profiled program beside its C source
// lines, or per function. The profile data holds one block per module: the
// source name ended by a 0 byte, a u16 counter count and that many u32
// counters (little-endian).
#pragma once
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace tallyrep {

struct Module {
  std::string source;
  std::vector<uint32_t> counters;
};

// Files of this size or more are refused.
constexpr std::size_t kMaxData = 65536;

// The modules of a profile data file, up to the first block that does not
// fit in the data (a name without its 0 byte, counters past the end).
std::vector<Module> ReadProfileData(const std::vector<uint8_t>& data);

int TallyrepMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace tallyrep
