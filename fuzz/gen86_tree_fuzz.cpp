// Feeds arbitrary bytes to the code generator as a tree file. The first
// byte picks the options (symbol modes, far code, stack check), so that
// every reader path is reached; the pass must end with a status, never a
// crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "options.h"
#include "pass.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  gen86::Options o;
  std::uint8_t pick = data[0];
  o.lineMarkers = pick & 1;
  o.symbolMode = pick & 2;
  o.equSymbols = (pick & 6) == 6;
  o.farCode = pick & 8;
  o.stackCheck = pick & 16;
  o.verbose = pick & 32;
  gen86::PassResult r =
      gen86::RunPass(o, std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  if (r.status != 0 && r.status != 1 && r.status != 2) __builtin_trap();
  return 0;
}
