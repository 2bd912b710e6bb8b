/*
 * Turns the words of the stack segment into text lines and moves a cursor word over them. Keys,
 * jumps and register changes set TopOffset and EditOffset, then rebuild Lines through
 * RefreshStackWindow; a mouse press moves only the cursor. Registers and memory are read at each
 * rebuild, so Lines shows the state of the last one. Offsets are 16 bits wide and wrap within SS.
 */
#include "core/stack_view_core.h"

#include <cstdio>

#include "emulator/texts.h"

uint16_t StackViewModel::WordAt(uint16_t offset) const {
  const uint16_t ss = regs_[kRegSS];
  return static_cast<uint16_t>(memory_.ReadByte(ss, offset) |
                               memory_.ReadByte(ss, static_cast<uint16_t>(offset + 1)) << 8);
}

std::string StackViewModel::Make1StackDump(uint16_t offset) const {
  char text[32];
  int n;
  if (!FrameMode) {
    n = std::snprintf(text, sizeof text, "SS:%.4x  ", offset);
  } else {
    const uint16_t bp = regs_[kRegBP];
    // The 16-bit difference is taken as signed: with BP 0x0100, offset 0x00FE gives 0xFFFE, whose
    // top bit selects the label BP-0002.
    const uint16_t above = static_cast<uint16_t>(offset - bp);
    if (above & 0x8000)
      n = std::snprintf(text, sizeof text, "SS:BP-%.4x ", static_cast<uint16_t>(bp - offset));
    else
      n = std::snprintf(text, sizeof text, "SS:BP+%.4x ", above);
  }
  // Appends at the label's end; the four digits and the blank are the five characters ValueColumn
  // counts back over.
  std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "%.4x ", WordAt(offset));
  return text;
}

void StackViewModel::RefreshStackWindow(int pageLines) {
  // A negative count would become a huge size in the resize below.
  PageLines = pageLines < 0 ? 0 : pageLines;
  Lines.resize(static_cast<size_t>(PageLines));
  for (int i = 0; i < PageLines; ++i) Lines[static_cast<size_t>(i)] = Make1StackDump(LineOffset(i));
}

void StackViewModel::FormResize(int pageLines) {
  TopOffset = EditOffset = regs_[kRegSP];
  RefreshStackWindow(pageLines);
}

bool StackViewModel::RefreshStackOfs(int row) {
  if (row != 8 && row != 9 && !(row == 10 && FrameMode)) return false;
  FormResize(PageLines);
  return true;
}

bool StackViewModel::IsStackPointerLine(int line) const {
  return LineOffset(line) == regs_[kRegSP];
}

void StackViewModel::PageUp() {
  TopOffset = static_cast<uint16_t>(TopOffset - 2 * PageLines);
  EditOffset = static_cast<uint16_t>(EditOffset - 2 * PageLines);
  RefreshStackWindow(PageLines);
}

void StackViewModel::PageDown() {
  TopOffset = static_cast<uint16_t>(TopOffset + 2 * PageLines);
  EditOffset = static_cast<uint16_t>(EditOffset + 2 * PageLines);
  RefreshStackWindow(PageLines);
}

void StackViewModel::LineUp() {
  if (GetStackEditingLine() == 0) TopOffset = static_cast<uint16_t>(TopOffset - 2);
  EditOffset = static_cast<uint16_t>(EditOffset - 2);
  RefreshStackWindow(PageLines);
}

void StackViewModel::LineDown() {
  // The page scrolls only when the cursor is already on the last line; the test must come before
  // EditOffset moves.
  if (GetStackEditingLine() >= PageLines - 1) TopOffset = static_cast<uint16_t>(TopOffset + 2);
  EditOffset = static_cast<uint16_t>(EditOffset + 2);
  RefreshStackWindow(PageLines);
}

void StackViewModel::TypeDigit(uint8_t digit) {
  const uint16_t ss = regs_[kRegSS];
  // The cast drops the old top digit: 0x1234 with digit 5 becomes 0x2345.
  const uint16_t w = static_cast<uint16_t>(WordAt(EditOffset) << 4 | (digit & 0xF));
  memory_.WriteByte(ss, EditOffset, static_cast<uint8_t>(w));
  memory_.WriteByte(ss, static_cast<uint16_t>(EditOffset + 1), static_cast<uint8_t>(w >> 8));
  RefreshStackWindow(PageLines);
  // The count is 0 to 2 for the first three digits, so the fourth finds 3 and moves on.
  if (DigitCount > 2) {
    DigitCount = 0;
    LineDown();
  } else {
    ++DigitCount;
  }
}

// The value column starts after the label: presses on the label do nothing.
bool StackViewModel::Press(int column, int line) {
  if (line < 0 || line >= PageLines) return false;
  const std::string& text = Lines[static_cast<size_t>(line)];
  if (column < ValueColumn(text)) return false;
  EditOffset = LineOffset(line);
  return true;
}

bool StackViewModel::Jump(AddressAsker& asker) {
  char prompt[64];
  std::snprintf(prompt, sizeof prompt, "Current Stack Display Address = SS:%.4x", TopOffset);
  uint16_t segment = regs_[kRegSS], offset = 0;
  if (!asker.GetInputHexData({corvium::text::kJumpSelectedAddress, prompt, ""}, segment, offset,
                             true, FrameMode, true, corvium::text::kIllegalAddress))
    return false;
  // The sum wraps, which makes negative distances work: with BP 0x0100, -2 is 0xFFFE and gives
  // 0x00FE.
  if (FrameMode) offset = static_cast<uint16_t>(offset + regs_[kRegBP]);
  TopOffset = EditOffset = offset;
  RefreshStackWindow(PageLines);
  return true;
}

void StackViewModel::ToggleFrameMode(int pageLines) {
  // Flipped before the rebuild, because the labels depend on it.
  FrameMode = !FrameMode;
  FormResize(pageLines);
}
