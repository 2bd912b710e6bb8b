// Register allocation over one generation pass's code list: live
// analysis, interference, copy coalescing and colouring. A source
// variable that gets no register is kept in memory and the body is
// generated again; a temporary that gets none is an internal error.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "coke.h"
#include "format.h"

namespace gen86 {

struct AllocationResult {
  bool settled = true;
  // Source variables (front-end numbers) to keep in memory on the next pass.
  std::set<int> to_memory;
};

// Colours the variables of `coke`'s code list (Variable::colour) and sets
// the function's registers-written mask. `trace_c` gets trace C.
AllocationResult AllocateRegisters(Coke& coke, Sink* trace_c = nullptr);

// The registers a variable with mask `allowed` may take: an unrestricted
// variable never takes ES, which only moves, pushes and pops can name.
inline std::uint8_t UsableRegisters(std::uint8_t allowed) {
  return allowed == 0x7F ? 0x3F : allowed;
}

}  // namespace gen86
