// hexjoin: appends one Intel HEX file to another. The first file loses its
// end record and whatever follows it, the whole second file comes after,
// and the result replaces the first file.
#pragma once
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace hexjoin {

inline constexpr int kFailure = 255;  // -1 as the shell sees it

int RunHexjoin(const std::vector<std::string>& args, std::ostream& out);

// The joined text. Records are checked on the way: on a bad one, returns
// false with its file (0 or 1), its line and what is wrong. A second file
// without an end record is refused too (line 0: the file as a whole).
struct JoinFault {
  int file = 0;
  int line = 0;
  std::string message;
};
bool JoinHex(std::string_view first, std::string_view second, std::string& joined,
             JoinFault& fault);

}  // namespace hexjoin
