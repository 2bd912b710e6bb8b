// The "Ems & Bank" window without its widget: the seven bank registers and
// the twelve EMS frame registers of the memory manager as the physical bases
// they select (in 4 KB units), and the window's commands. Every change is
// made by port writes, so the memory manager remaps as it would for the
// device's own code; the EMS commands open the EMS ports around their writes
// (port 0x26 bit 0) and put ports 0x26 and 0x6C back afterwards.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/inputhex_core.h"
#include "core/port_access.h"
#include "platform/base/prompts.h"

class EmsBankModel {
 public:
  // The list's rows: 0-6 the bank registers, 7 a separator, 8-19 the EMS
  // frame registers 0-11.
  static constexpr int kRows = 20;
  static constexpr int kBankRows = 7;
  static constexpr int kSeparatorRow = 7;
  static constexpr int kFrameRow0 = 8;
  static bool IsBankRow(int row) { return row >= 0 && row < kBankRows; }
  static bool IsFrameRow(int row) { return row >= kFrameRow0 && row < kRows; }

  // asker: where the Set commands ask for the value (may be null).
  // frames: the memory manager's twelve frame registers (GetEmsFrameRegisters).
  EmsBankModel(PortAccess& ports, AddressAsker* asker, Prompts& prompts,
               std::function<void(int32_t* registers12)> frames,
               std::function<void()> refreshAllWindows)
      : ports_(ports),
        asker_(asker),
        prompts_(prompts),
        frames_(std::move(frames)),
        refresh_(std::move(refreshAllWindows)) {}

  // A row's value, its text ("%.4x") and whether it is enabled (blue).
  uint32_t Value(int row) const;
  std::string ValueText(int row) const;
  bool Enabled(int row) const;
  // The name drawn before the value: "BANK0 = ", "FRAME0  = ", "FRAME10 = ".
  static std::string RowName(int row);
  // Port 0x27: EMS on (bit 4) and the frame select (bits 6-7: C0000, D0000,
  // E0000, none).
  bool EmsEnabled() const;
  int FrameSelect() const;

  // The bank pop-up and double click; `typed` is a hexadecimal digit that
  // the user typed to start the entry.
  void BankToggle(int row);
  void BankSet(int row, std::optional<char> typed = std::nullopt);
  // The EMS pop-up: "EMS E&nable", the three frame choices (0-2), "&Toggle"
  // and "&Set" on a frame row.
  void EmsEnable();
  void SelectFrame(int frame);
  void FrameToggle(int row);
  void FrameSet(int row);

 private:
  // Runs a write sequence with the EMS ports open, then restores 0x26 and 0x6C.
  void WithEmsPortsOpen(const std::function<void()>& writes);
  uint8_t FrameSelectorForToggle(int row) const;
  uint8_t FrameSelectorForSet(int row) const;
  void Refresh() {
    if (refresh_) refresh_();
  }

  PortAccess& ports_;
  AddressAsker* asker_;  // null: the Set commands ask nothing and do nothing
  Prompts& prompts_;
  std::function<void(int32_t*)> frames_;
  std::function<void()> refresh_;
};
