/*
 * Compares the processor's registers with a snapshot to mark changed rows, formats them as text,
 * and edits them in place. RegisterEditor works on a reference to the register file, so edits take
 * effect there at once and leave the snapshot alone. Register edits from the dialog and the popup
 * commands meet in Set, which also notifies the listener.
 */
#include "core/register_view_core.h"

#include <cstdio>

#include "emulator/texts.h"

RegisterMarks RegisterSnapshot;

void RegisterMarks::UpdateChangedValue(const RegisterWords& registers) {
  ClearMarks();
  for (int row = 0; row < kRegisterRowCount; ++row) {
    const unsigned w = kRegisterRows[row].word;
    // Marks are indexed by display row, not register number: a change in CX, row 2, sets 0x0004.
    if (registers[w] != snapshot[w]) changedRegisters |= static_cast<uint16_t>(1u << row);
  }
  for (int flag = 0; flag < kFlagRowCount; ++flag) {
    const uint16_t bit = kFlagRows[flag].bit;
    if ((registers[kRegFLAGS] & bit) != (snapshot[kRegFLAGS] & bit))
      changedFlags |= static_cast<uint8_t>(1u << flag);
  }
  // Comes last, since both loops need the old values.
  snapshot = registers;
}

std::string RegisterValueText(const RegisterWords& registers, int row) {
  char text[8];
  std::snprintf(text, sizeof text, "%.4x", registers[kRegisterRows[row].word]);
  return text;
}

std::string FlagValueText(const RegisterWords& registers, int flag) {
  return (registers[kRegFLAGS] & kFlagRows[flag].bit) ? "1" : "0";
}

bool RegisterEditor::Edit(AddressAsker& asker, InputHexCore& core, std::optional<char> typed) {
  if (selectedRow < 0 || selectedRow >= kShownRegisterRows) return false;
  const std::string value = RegisterValueText(regs_, selectedRow);
  const std::string label = std::string(kRegisterRows[selectedRow].label).substr(0, 2);
  AddressPrompt p{"Register Setting", "Register " + label + " Current Value = " + value, value};
  core.KeepSelection = true;
  if (typed) {
    p.preset = std::string(1, *typed);
    core.KeepSelection = false;
  }
  uint16_t segment = 0, offset = 0;
  if (!asker.GetInputHexData(p, segment, offset, true, false, false,
                             corvium::text::kIllegalParameter))
    return false;
  Set(selectedRow, offset);
  return true;
}

void RegisterEditor::Set(int row, uint16_t value) {
  regs_[kRegisterRows[row].word] = value;
  if (changed_) changed_(row);
}

void RegisterEditor::Change(int delta) {
  if (selectedRow < 0 || selectedRow >= kShownRegisterRows) return;
  // The cast wraps at 16 bits: 0xFFFF plus 1 gives 0, and 0 minus 1 gives 0xFFFF.
  Set(selectedRow, static_cast<uint16_t>(regs_[kRegisterRows[selectedRow].word] + delta));
}

void RegisterEditor::Zero() {
  if (selectedRow < 0 || selectedRow >= kShownRegisterRows) return;
  Set(selectedRow, 0);
}

void RegisterEditor::ToggleFlag(int flag) {
  if (flag < 0 || flag >= kFlagRowCount) return;
  // Written directly, without changed_, whose argument is a register row.
  regs_[kRegFLAGS] ^= kFlagRows[flag].bit;
}
