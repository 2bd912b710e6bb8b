// The register window without its widgets: the row and flag tables, the
// marks of what changed since the previous stop against the snapshot, and
// the edit commands (dialog, Inc, Dec, Zero, flag toggle).
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/debug_memory.h"
#include "core/inputhex_core.h"
#include "core/view_registers.h"

// The rows in display order. Row 13 (FLAGS) is compared but never shown.
struct RegisterRow {
  const char* label;
  unsigned word;
};
inline constexpr int kRegisterRowCount = 14, kShownRegisterRows = 13;
inline constexpr RegisterRow kRegisterRows[kRegisterRowCount] = {
    {"AX =", kRegAX}, {"BX =", kRegBX}, {"CX =", kRegCX}, {"DX =", kRegDX}, {"SI =", kRegSI},
    {"DI =", kRegDI}, {"DS =", kRegDS}, {"ES =", kRegES}, {"SS =", kRegSS}, {"SP =", kRegSP},
    {"BP =", kRegBP}, {"CS =", kRegCS}, {"IP =", kRegIP}, {"", kRegFLAGS},
};
// The rows the stack window follows.
inline constexpr int kRowSS = 8, kRowSP = 9, kRowBP = 10;

// The flags in display order with their bit of FLAGS.
struct FlagRow {
  const char* label;
  uint16_t bit;
};
inline constexpr int kFlagRowCount = 8;
inline constexpr FlagRow kFlagRows[kFlagRowCount] = {
    {"CF =", 0x0001}, {"ZF =", 0x0040}, {"SF =", 0x0080}, {"DF =", 0x0400},
    {"IF =", 0x0200}, {"OF =", 0x0800}, {"PF =", 0x0004}, {"AF =", 0x0010},
};

// The marks: one bit per row, one per flag row. They and the snapshot outlive
// the window.
struct RegisterMarks {
  RegisterWords snapshot{};
  uint16_t changedRegisters = 0;
  uint8_t changedFlags = 0;

  bool RowChanged(int row) const { return (changedRegisters >> row & 1) != 0; }
  bool FlagChanged(int flag) const { return (changedFlags >> flag & 1) != 0; }
  // At every stop and after every animated instruction: mark what differs
  // from the snapshot, then take the snapshot.
  void UpdateChangedValue(const RegisterWords& registers);
  // After a reset or a project opening: nothing differs.
  void TakeSnapshot(const RegisterWords& registers) { snapshot = registers; }
  void ClearMarks() { changedRegisters = 0, changedFlags = 0; }
};
extern RegisterMarks RegisterSnapshot;

// "%.4x" of a row's register, "1"/"0" of a flag row.
std::string RegisterValueText(const RegisterWords& registers, int row);
std::string FlagValueText(const RegisterWords& registers, int flag);

// The window's commands on the selected row; `registers` is the processor's
// register file, `registerChanged` tells the stack window (its row number).
class RegisterEditor {
 public:
  RegisterEditor(RegisterWords& registers, std::function<void(int row)> registerChanged)
      : regs_(registers), changed_(std::move(registerChanged)) {}

  int selectedRow = -1;

  // The register dialog: `typed` is a hexadecimal digit typed into the list,
  // which starts the entry (caret after it, nothing selected); without one
  // the entry shows the current value selected. True when the register took
  // the entry. `core` is the dialog's own (for KeepSelection).
  bool Edit(AddressAsker& asker, InputHexCore& core, std::optional<char> typed);
  // The popup's commands (16-bit wrap); nothing without a selected row.
  void Inc() { Change(+1); }
  void Dec() { Change(-1); }
  void Zero();
  // Double click or Enter on a flag row: the bit inverted.
  void ToggleFlag(int flag);

 private:
  void Change(int delta);
  void Set(int row, uint16_t value);

  RegisterWords& regs_;
  std::function<void(int)> changed_;
};
