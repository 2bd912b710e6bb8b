// The debugger behind the disassembly view: the symbol window's tables, the
// breakpoint list's state of an address and the configuration's options.
// (Memory comes through MachineDebugMemory, memif_memory.h.)
#pragma once
#include <cstdint>

#include "core/unasm_view_core.h"
#include "symbols.h"

DebugMemory& MachineDebugMemory();

// The symbol tables as the disassembly asks them.
class TablesSymbols : public UnasmSymbols {
 public:
  explicit TablesSymbols(const SymbolTables& tables) : tables_(tables) {}
  bool IsInCodeArea(uint16_t segment, uint16_t offset) const override {
    return tables_.IsInCodeArea(segment, offset);
  }
  std::string GetSymbolName(uint16_t segment, uint16_t offset) const override {
    return tables_.GetSymbolName(segment, offset);
  }
  std::string GetSymbolSource(uint16_t segment, uint16_t offset, int32_t index,
                              int32_t& count) const override {
    return tables_.GetSymbolSource(segment, offset, index, count);
  }
  int32_t DataGroupSegment() const override { return tables_.DGroupSeg; }

 private:
  const SymbolTables& tables_;
};

// 1 disabled, 2 enabled, 3 none, from the breakpoint window's list (3
// without it).
uint8_t BreakStateAt(uint16_t segment, uint16_t offset);

// The hardware configuration's options for the disassembly's memory operands.
UnasmOptions ConfiguredUnasmOptions();
