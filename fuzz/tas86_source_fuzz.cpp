// Any source text: the assembler must end normally, and every object it
// writes for a clean run must frame and index correctly.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "assembler.h"
#include "omf_walker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  tas86::AsmOptions o;
  o.sourceName = "f.a86";
  o.moduleName = "f";
  o.debugRecords = data[0] & 1;
  o.noJumpOptimisation = data[0] & 2;
  o.listing = data[0] & 4;
  o.maxPasses = 6;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  tas86::AsmResult r = tas86::Assemble(text, o);
  if (r.status == 0) {
    omftest::Module m = omftest::ReadModule(r.object);
    if (!m.error.empty()) __builtin_trap();
  }
  return 0;
}
