// The disassembly window without its widgets: a page of lines from
// TopSegment:TopOffset, each an instruction (address, bytes, the
// disassembler's text with symbol names put in) or a bold annotation line
// (symbol name and C source line) before the instruction it belongs to; the
// cursor, the keys, the mouse and the popup's state.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/debug_memory.h"
#include "core/inputhex_core.h"
#include "core/view_registers.h"

// The map file's symbols as the disassembly asks for them.
class UnasmSymbols {
 public:
  virtual ~UnasmSymbols() = default;
  virtual bool IsInCodeArea(uint16_t segment, uint16_t offset) const = 0;
  virtual std::string GetSymbolName(uint16_t segment, uint16_t offset) const = 0;
  // Annotation `index` of an address ("" when none) and how many it has.
  virtual std::string GetSymbolSource(uint16_t segment, uint16_t offset, int32_t index,
                                      int32_t& count) const = 0;
  // The map's DGROUP segment, -1 when it has none.
  virtual int32_t DataGroupSegment() const = 0;
};

// The hardware configuration's symbol options for memory operands.
struct UnasmOptions {
  bool MemRef = false;      // memory operands are looked up as symbols
  bool ESOverride = false;  // an ES: operand is a system RAM reference
  uint16_t SystemRamSeg = 0;
};

// The disassembler: one line for the bytes at `code` (8 bytes), returns its length.
using UnasmLineFn = int32_t (*)(char* dest, uint32_t ip, const uint8_t* code);

// Breakpoint states of an address, as the breakpoint list gives them.
inline constexpr uint8_t kLineDisabled = 1, kLineEnabled = 2, kLineNoBreak = 3;

struct TUnasmLineObject {
  uint16_t Segment = 0;
  uint16_t Offset = 0;
  uint8_t State = kLineNoBreak;
  std::string SourceText;  // empty on an instruction line
  int SourceIndex = 0;
  int SourceCount = 1;
  bool IsSource() const { return !SourceText.empty(); }
  uint32_t Linear() const { return uint32_t{Segment} * 16u + Offset; }
};

// ParseBranchTarget's result: where the target starts (its "FAR" or first
// digit), the value (segment x 16 + offset with bit 31 set after a ':'),
// and whether it is exactly four digits, or four and four around the colon.
struct BranchTarget {
  size_t position = 0;
  uint32_t value = 0;
  bool hasSegment = false;
  bool wordForm = false;
};
std::optional<BranchTarget> ParseBranchTarget(std::string_view text);

class UnasmViewModel {
 public:
  UnasmViewModel(DebugMemory& memory, UnasmLineFn unasm) : memory_(memory), unasm_(unasm) {}

  // What the page reads besides memory; set before each refresh. Null
  // symbols: no symbol window.
  const UnasmSymbols* Symbols = nullptr;
  UnasmOptions Options;
  std::function<uint8_t(uint16_t segment, uint16_t offset)> BreakState;

  uint16_t TopSegment = 0, TopOffset = 0;
  int PageLines = 0;
  int CursorLine = -1;
  int HScroll = 0;  // 0 to 50 in steps of 5
  bool SearchDown = true;
  // Lines 0 to PageLines (the last one below the page); an empty optional
  // is a line without an object.
  std::vector<std::optional<TUnasmLineObject>> Objects;
  std::vector<std::string> Texts;

  // One instruction's text with the symbols put in; returns its length.
  int LUnasm1Line(std::string& text, uint32_t address, uint16_t segment, uint16_t offset) const;
  std::string Make1AsmDump(uint16_t segment, uint16_t offset, int length) const;
  std::string StoreVramFix(std::string_view text) const;
  void RefreshUnasmView();
  // A new line count (the window's height), then the page rebuilt.
  void FormResize(int pageLines);
  void ViewUnasmAt(uint16_t segment, uint16_t offset);
  // Re-bases the page at CS:IP unless CS:IP's instruction is on it; the
  // caller refreshes.
  void PC_OptimizeView(uint16_t cs, uint16_t ip);
  int SearchPrevLine(uint16_t segment, uint16_t offset) const;
  int SearchPrevPage(uint16_t offset) const;
  bool GetCursorAddress(uint16_t& segment, uint16_t& offset) const;
  const TUnasmLineObject* Object(int line) const;

  // Keys and scroll bar codes.
  void PageUp();
  void PageDown();
  void LineUp();
  void LineDown();
  void ScrollLeft();
  void ScrollRight();
  void OptimizeCursor();
  // A press on a line (left or right button): false on a source line, which
  // takes no cursor (and opens no menu).
  bool Press(int line);
  // Leaving the edit or the window.
  void DropCursor() { CursorLine = -1; }

  struct PopupState {
    bool run, step, trace, here, abort, jump, add, del, toggle, localVariable;
  };
  PopupState Popup(bool running, bool localVariables) const;
  // The popup's Jump; the cursor goes to line 0 when there was one.
  bool Jump(AddressAsker& asker);

 private:
  void Substitute(std::string& text, uint16_t segment) const;
  TUnasmLineObject InstructionObject(uint16_t segment, uint16_t offset) const;
  void StoreInstruction(int line, const TUnasmLineObject& object, int length,
                        const std::string& text);

  DebugMemory& memory_;
  UnasmLineFn unasm_;
};
