// The stack window without its widgets: one word of SS per line, labelled
// by its offset or, in stack-frame mode, by its distance from BP; the
// cursor word, typed digits shifted into it, the keys, the mouse and Jump.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/debug_memory.h"
#include "core/inputhex_core.h"
#include "core/view_registers.h"

class StackViewModel {
 public:
  StackViewModel(DebugMemory& memory, const RegisterWords& registers)
      : memory_(memory), regs_(registers) {}

  uint16_t TopOffset = 0;
  uint16_t EditOffset = 0;
  int PageLines = 0;
  uint8_t DigitCount = 0;
  bool FrameMode = false;  // "&Stack Frame"
  std::vector<std::string> Lines;

  // The word at SS:offset, low byte first, the high byte's offset wrapping.
  uint16_t WordAt(uint16_t offset) const;
  std::string Make1StackDump(uint16_t offset) const;
  // Lines 0 to pageLines - 1 from TopOffset.
  void RefreshStackWindow(int pageLines);
  // Back to SP with the cursor on it (every resize and refresh of all windows).
  void FormResize(int pageLines);
  // After a register change in the register window (its row number): SS and
  // SP bring the view back to SP, BP too in frame mode. True when it moved.
  bool RefreshStackOfs(int row);
  int GetStackEditingLine() const { return static_cast<uint16_t>(EditOffset - TopOffset) / 2; }
  uint16_t LineOffset(int line) const { return static_cast<uint16_t>(TopOffset + 2 * line); }
  bool IsStackPointerLine(int line) const;
  // Where the cursor's four value digits start in the line's text.
  static int ValueColumn(const std::string& line) { return static_cast<int>(line.size()) - 5; }

  void PageUp();
  void PageDown();
  void LineUp();    // Left or Up
  void LineDown();  // Right or Down
  // A hexadecimal digit typed on the cursor word: shifted in from the right;
  // the fourth digit in a row moves the cursor to the next word.
  void TypeDigit(uint8_t digit);
  // A left press at a text column and line (the label part does nothing);
  // true when the cursor moved.
  bool Press(int column, int line);
  // The popup's Jump: an offset, a signed decimal distance from BP in frame mode.
  bool Jump(AddressAsker& asker);
  void ToggleFrameMode(int pageLines);

 private:
  DebugMemory& memory_;
  const RegisterWords& regs_;
};
