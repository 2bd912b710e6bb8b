// The debugger as the run commands see it: the process-wide breakpoint
// tables and memory-break prediction, the breakpoint list of the "Break
// Points" window and the symbol tables of the "Public Symbols" window.
// Every member is a direct call; the per-instruction ones (MayStop,
// CheckProgramBreak, the two memory checks, IsInCodeArea, IsExistLineNumber)
// allocate nothing.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "bplist.h"
#include "breaks.h"
#include "core/stop_message.h"
#include "symbols.h"

// The breakpoint list and the symbol tables of the two windows, set while
// the windows exist: without them no row is found and no source line exists.
extern BreakPointList* DebuggerBreakList;
extern SymbolTables* DebuggerSymbols;

struct ShellDebugger {
  using Entry = BreakEntry;

  // The tables change only from the windows, that is in the loop's hooks.
  bool Armed() const { return BreakArmedKinds != 0; }
  // Past Armed(): the look for the loop, `cs` the processor's CS and `code`
  // the machine's CodePointer there (never null).
  bool MayStop(uint16_t cs, uint16_t ip, const uint8_t* code) const {
    return BreakArmedMayStop(cs, ip, code);
  }
  int CheckProgramBreak(uint16_t cs, uint16_t ip) const { return ::CheckProgramBreak(cs, ip); }
  bool CheckMemoryWriteBreak(const uint8_t* code, Entry** entry) const {
    return ::CheckMemoryWriteBreak(code, entry);
  }
  bool CheckMemoryReadBreak(const uint8_t* code, Entry** entry) const {
    return ::CheckMemoryReadBreak(code, entry);
  }
  bool IsInCodeArea(uint16_t cs, uint16_t ip) const {
    return DebuggerSymbols && DebuggerSymbols->IsInCodeArea(cs, ip);
  }
  bool IsExistLineNumber(uint16_t cs, uint16_t ip) const {
    return DebuggerSymbols && DebuggerSymbols->IsExistLineNumber(cs, ip);
  }
  int GetLineNumber(uint16_t cs, uint16_t ip, int& count, std::string& source) const {
    count = 0;
    source.clear();
    if (!DebuggerSymbols) return -1;
    int32_t c = 0;
    const int32_t line = DebuggerSymbols->GetLineNumber(cs, ip, c, source);
    count = c;
    return line;
  }
  bool GetAddress(const std::string& source, int line, uint16_t& offset, uint16_t& segment) const {
    offset = segment = 0;
    return DebuggerSymbols && DebuggerSymbols->GetAddress(source, line, offset, segment);
  }
  // The program breakpoint row at the stop address.
  std::optional<BreakRowInfo> FindItem(uint16_t cs, uint16_t ip) const {
    if (!DebuggerBreakList) return std::nullopt;
    const int index = DebuggerBreakList->FindItem(cs, ip, kBkProgram);
    if (index < 0) return std::nullopt;
    const TBreakPointList& row = DebuggerBreakList->Row(index);
    return BreakRowInfo{row.Logical != 0, row.Comment};
  }
  uint32_t EntryPhysical(const Entry* entry) const { return entry->Physical; }
  bool PeekMemoryOperand(uint16_t ip, uint16_t cs, std::string& text) const {
    return ::PeekMemoryOperand(ip, cs, text);
  }
};
