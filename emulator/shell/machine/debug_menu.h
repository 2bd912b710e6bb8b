// The main window's "&Source" and "&Break" commands without their widgets:
// loading the linker's map file with its sources into the symbol tables and
// the source window's pages, and the breakpoint commands that ask for an
// address and act on the breakpoint list.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bplist.h"
#include "core/inputhex_core.h"
#include "platform/base/prompts.h"
#include "symbols.h"

// The source window as the map loading fills it: one page per source file
// of the map, in the order of the symbol tables' SourceFiles. The source
// window implements this; the main window finds it behind SourceForm.
class SourcePages {
 public:
  virtual ~SourcePages() = default;
  // A new tab captioned `fileName` over the file's lines (at most 256 pages;
  // the window ignores more).
  virtual void CreateNewPage(const std::string& fileName,
                             const std::vector<std::string>& lines) = 0;
  // After each page: the window lays out its lines again and repaints.
  virtual void PageAdded() = 0;
  // Whether a page exists; every page dropped (the line tables are gone).
  virtual bool HasSourcePages() const = 0;
  virtual void ClearSourcePages() = 0;
};

// The watch window's two commands of the Source menu ("&Add Watch",
// "E&valuate"); the watch window implements this.
class WatchCommands {
 public:
  virtual ~WatchCommands() = default;
  virtual void Add1Click() = 0;
  virtual void Evaluate1Click() = 0;
};

// The local-variable dialog as the disassembly popup asks it; the dialog
// implements this. `view` 1 is the disassembly window, 0 the source window.
class LocalVariables {
 public:
  virtual ~LocalVariables() = default;
  virtual bool LocalVarJudge(int view) = 0;
  virtual void LocalVarToWatch(uint16_t segment, uint16_t offset) = 0;
};

// The map file and its companions (.DBG, .LIN), then the source files, then
// one page per source file. False only when the map file does not exist;
// what the tables' loaders report they show themselves. `pages` may be null
// (no source window).
bool LoadSymbolFile(SymbolTables& tables, const std::string& path, SourcePages* pages);

inline constexpr const char* kFailLoadSymbolText = "Fail Load Previous Symbol File : ";
inline constexpr const char* kNoBreakpointText = "No Breakpoint at.";

// The result of a Load or Reload on the loaded map's name: a failure names
// the map held until now and forgets it, so that Reload stays off until a
// map loads.
void AfterSymbolLoad(bool loaded, const std::string& chosen, std::string& symbolFileName,
                     Prompts& prompts);

enum class BreakCommand { kAt, kDelete, kToggle, kMemoryRead, kMemoryWrite };

// What the breakpoint commands work with: the two address dialogs (the
// second offers physical addresses; its core holds that choice), the list,
// and the refresh of all windows.
struct BreakCommandContext {
  AddressAsker& plain;
  AddressAsker& physical;
  InputHexCore& physicalCore;
  BreakPointList& list;
  Prompts& prompts;
  std::function<void()> refreshAll;
};

// One command of the Break menu. `topSegment`: the disassembly window's
// first line's segment (preset of At, Delete, Toggle); `ds` the preset of
// the memory breaks. False when the entry was cancelled or refused.
bool RunBreakCommand(BreakCommand command, BreakCommandContext& c, uint16_t topSegment,
                     uint16_t ds);

// Delete or toggle whatever breakpoint lies at the address, the kinds tried
// in the order PROGRAM, M-READ, M-WRITE up to the first found; a physical
// address is never a PROGRAM breakpoint's. False when none is there.
bool DeleteBreakKinds(BreakPointList& list, uint16_t segment, uint16_t offset, bool physical);
bool ToggleBreakKinds(BreakPointList& list, uint16_t segment, uint16_t offset, bool physical);

// "All Disable", "All Enable", "All Delete" by the menu item's name; nothing
// on an empty list.
void AllExec(BreakPointList& list, const std::string& senderName);
