// Register allocation over one generation pass's code list: webs, live
// analysis, interference, copy coalescing and colouring, with a register
// saved by PUSH and POP around the stretches where another value needs it
// as the alternative to keeping a value out of registers. A source
// variable that gets no register is kept in memory and the body is
// generated again; a temporary that gets none is an internal error.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "coke.h"
#include "format.h"

namespace gen86 {

struct AllocationResult {
  bool settled = true;
  // Source variables (front-end numbers) to keep in memory on the next pass.
  std::set<int> to_memory;
  // Source variables of which only some webs got no register.
  std::set<int> partly;
};

// Where the allocator's traces go (null: not written): R the webs, the
// interference graph and the program, W the renaming into webs, L every
// live-analysis iteration, C the colouring, U push/pop insertion, M the
// range list.
struct AllocationTraces {
  Sink* r = nullptr;
  Sink* w = nullptr;
  Sink* l = nullptr;
  Sink* c = nullptr;
  Sink* u = nullptr;
  Sink* m = nullptr;
};

// The range list of one function: from an instruction position on, a
// source variable lives in memory or back in a register. Positions count
// the code entries that carry a stack adjust. It survives the generation
// passes of a body.
struct RangeRecord {
  int number = 0;  // source variable
  int position = 0;
  bool memory = false;
};
using RangeList = std::vector<RangeRecord>;

// Colours the variables of `coke`'s code list (Variable::colour), inserts
// the PUSH and POP entries that save a register, and sets the function's
// registers-written mask. `ranges` is the function's range list (null: none
// kept). `progress` (-v) gets "." between the steps and ":" for every
// colouring.
AllocationResult AllocateRegisters(Coke& coke, const AllocationTraces& traces = {},
                                   std::string* progress = nullptr, RangeList* ranges = nullptr);

// The registers a variable with mask `allowed` may take: an unrestricted
// variable never takes ES, which only moves, pushes and pops can name.
inline std::uint8_t UsableRegisters(std::uint8_t allowed) {
  return allowed == 0x7F ? 0x3F : allowed;
}

// +1 for a PUSH the allocator inserted, -1 for its POP, 0 for any other
// entry. Its one mark names the saved variable (a use for the PUSH, a
// definition for the POP).
int InsertedSave(const CodeEntry& e);

}  // namespace gen86
