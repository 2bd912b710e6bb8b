// Register allocation over one generation pass's code list: webs, live
// analysis, interference, copy coalescing and colouring, with a register
// saved by PUSH and POP around the stretches where another value needs it
// as the alternative to keeping a value out of registers. A source
// variable that gets no register is kept in memory and the body is
// generated again; a temporary that gets none makes the body generated
// again with every variable in memory, and where that still leaves one
// without a register, the temporary lives in a word of the frame.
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
  std::set<int> toMemory;
  // Source variables whose ranges changed.
  std::set<int> changed;
  // A temporary got no register (with a range list: the body is to be
  // generated again with its variables in memory).
  bool temporariesSpilled = false;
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

// The range list of one function: from a position on, a source variable
// lives in memory or back in a register. A position is a statement of the
// body (its trees in the order they are read, the same on every pass), so
// that a variable's memory statements hold whole webs: the references of
// a web are all memory operands or all registers, and no value has to
// move between the two. The records survive the generation passes of a
// body; the pass driver keeps, per pass, where each statement's code ends.
struct RangeRecord {
  int number = 0;  // source variable
  int position = 0;
  bool memory = false;
  bool operator==(const RangeRecord&) const = default;
};
struct Ranges {
  std::vector<RangeRecord> records;  // by variable, then position
  // This pass: the number of code entries (in text order) after each
  // statement.
  std::vector<int> statementEnds;
  // The latest record of `number` at or before `statement` says memory.
  bool InMemory(int number, int statement) const;
  // `number` in memory from the start to the end.
  void KeepInMemory(int number);
  std::set<int> Numbers() const;
};

// Colours the variables of `coke`'s code list (Variable::colour), inserts
// the PUSH and POP entries that save a register, and sets the function's
// registers-written mask. With `ranges`, the webs that got no register
// put their statements into the range list (not settled when it changed);
// without, their variables are in `toMemory`. A temporary left without
// a register is gen error (spill) without `ranges`; with them the result
// says so and is not settled. `progress` (-v) gets "." between the steps
// and ":" for every colouring. With `spillTemporaries` (a body whose
// variables are all in memory), temporaries left without a register are
// given words of the frame instead, loaded before and stored after each
// entry that names them, and the list is coloured again.
AllocationResult AllocateRegisters(Coke& coke, const AllocationTraces& traces = {},
                                   std::string* progress = nullptr, Ranges* ranges = nullptr,
                                   bool spillTemporaries = false);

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
