/*
 * Translates between the bank and EMS frame registers and the base values that the window shows
 * and accepts. Bank rows are read from port latches and frame rows from a callback that delivers
 * all twelve registers at once. Bank commands write their ports directly, while EMS commands run
 * inside WithEmsPortsOpen, which saves and restores the gate and index ports. A frame register is
 * reached in two steps, first its index and then its data bytes, so that order must be kept.
 */
#include "machine/ems_bank_model.h"

#include <cstdio>

#include "emulator/texts.h"
#include "io/port_table.h"

namespace {

// The window's ports and bits, from the port table.
constexpr uint16_t kPortBankLow = kPortBank0Low;
constexpr uint16_t kPortBankHigh = kPortBank0High;
constexpr uint8_t kBankEnable = kBankMapped;
constexpr uint16_t kPortEmsGate = kPortMemoryExtension;
constexpr uint16_t kPortEmsIndex = kPortEmsSelect;
constexpr uint16_t kPortEmsDataLow = kPortEmsRegisterLow;
constexpr uint16_t kPortEmsDataHigh = kPortEmsRegisterHigh;
// The high byte of a frame register: bit 7 maps the page.
constexpr uint8_t kFrameEnable = kEmsPageMapped >> 8;

using corvium::text::kIllegalParameter;
using corvium::text::kInputDataError;

std::string Hex4(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%.4x", v);
  return b;
}

}  // namespace

uint32_t EmsBankModel::Value(int row) const {
  if (IsBankRow(row)) {
    const uint32_t low = ports_.Latch(static_cast<uint16_t>(kPortBankLow + row)) & kBankLowBits;
    const uint32_t high = ports_.Latch(static_cast<uint16_t>(kPortBankHigh + row));
    // The low field starts at bit 5 and the high byte at bit 12: a field of 3 and a high byte of 1
    // give 0x1060.
    return low * 32 | high * 4096;
  }
  if (!IsFrameRow(row)) return 0;
  int32_t regs[12] = {};
  frames_(regs);
  // The mask drops the mapped bit, and the page number counts in steps of 4: page 5 reads as 0014.
  return (static_cast<uint32_t>(regs[row - kFrameRow0]) & kEmsPageBits) * 4;
}

std::string EmsBankModel::ValueText(int row) const {
  return Hex4(Value(row));
}

bool EmsBankModel::Enabled(int row) const {
  if (IsBankRow(row))
    return (ports_.Latch(static_cast<uint16_t>(kPortBankLow + row)) & kBankEnable) != 0;
  if (!IsFrameRow(row)) return false;
  int32_t regs[12] = {};
  frames_(regs);
  return (regs[row - kFrameRow0] & kEmsPageMapped) != 0;
}

std::string EmsBankModel::RowName(int row) {
  if (IsBankRow(row)) return "BANK" + std::to_string(row) + " = ";
  if (!IsFrameRow(row)) return "";
  const int r = row - kFrameRow0;
  return "FRAME" + std::to_string(r) + (r < 10 ? "  = " : " = ");
}

bool EmsBankModel::EmsEnabled() const {
  return (ports_.Latch(kPortEmsControl) & kEmsEnable) != 0;
}

int EmsBankModel::FrameSelect() const {
  return (ports_.Latch(kPortEmsControl) & kEmsFrameSelect) >> kEmsFrameShift;
}

void EmsBankModel::BankToggle(int row) {
  if (!IsBankRow(row)) return;
  const auto port = static_cast<uint16_t>(kPortBankLow + row);
  ports_.WriteIOPort(port, ports_.Latch(port) ^ kBankEnable);
  Refresh();
}

void EmsBankModel::BankSet(int row, std::optional<char> typed) {
  if (!IsBankRow(row)) return;
  const std::string current = ValueText(row);
  const AddressPrompt p{
      "Bank Register Setting",
      "BANK" + std::to_string(row) + corvium::text::kRegisterCurrentValue + current,
      typed ? std::string(1, *typed) : current};
  uint16_t segment = 0, v = 0;
  if (!asker_ || !asker_->GetInputHexData(p, segment, v, true, false, false, kIllegalParameter))
    return;
  // The register pair has no place for bits 0 to 4, so an entry using them is refused before any
  // write: 1060 passes, 1070 does not.
  if (v & 0x1F) {
    prompts_.Error(kInputDataError);
    return;
  }
  const auto low = static_cast<uint16_t>(kPortBankLow + row);
  // The enable bit is carried over from the latch, so setting a base neither maps nor unmaps the
  // bank.
  ports_.WriteIOPort(
      low, static_cast<uint8_t>(((v >> 5) & kBankLowBits) | (ports_.Latch(low) & kBankEnable)));
  ports_.WriteIOPort(static_cast<uint16_t>(kPortBankHigh + row), static_cast<uint8_t>(v >> 12));
  Refresh();
}

// The gate is opened in the latch itself, not by a port write. Both saved values go back before
// Refresh, so the windows redraw with the ports as the program left them. A return inside `writes`
// leaves only the callback, so a cancelled entry is restored and refreshed as well.
void EmsBankModel::WithEmsPortsOpen(const std::function<void()>& writes) {
  const uint8_t gate = ports_.Latch(kPortEmsGate);
  const uint8_t index = ports_.Latch(kPortEmsIndex);
  ports_.Latch(kPortEmsGate) = kMemoryExtensionEnable;
  writes();
  ports_.Latch(kPortEmsGate) = gate;
  ports_.Latch(kPortEmsIndex) = index;
  Refresh();
}

void EmsBankModel::EmsEnable() {
  WithEmsPortsOpen([this] {
    ports_.WriteIOPort(kPortEmsControl, ports_.ReadIOPort(kPortEmsControl) ^ kEmsEnable);
  });
}

void EmsBankModel::SelectFrame(int frame) {
  if (frame < 0 || frame > 2) return;  // frame select 3 is never written
  WithEmsPortsOpen([this, frame] {
    const uint8_t f = static_cast<uint8_t>(frame << kEmsFrameShift);
    // Only the frame select bits are replaced; the EMS enable bit in the same port keeps its
    // state.
    ports_.WriteIOPort(kPortEmsControl,
                       (ports_.ReadIOPort(kPortEmsControl) & ~kEmsFrameSelect) | f);
  });
}

// The index of a frame register: FRAME00-07 directly, FRAME10-13 through the
// frame select (the toggle and the set name them by two different forms).
uint8_t EmsBankModel::FrameSelectorForToggle(int row) const {
  // Index values go in steps of 4, one step per register: row 10 lies 8 above the first. Rows 16
  // to 19 give 0 to 3 under `& 3`, and their base follows the current frame select, so the index
  // must be worked out anew for each access.
  const int item = row;
  if (item < kFrameRow0 + 8) return static_cast<uint8_t>(kEmsSelectFirst + 4 * (item - kFrameRow0));
  const int fs = FrameSelect();
  const uint8_t base = fs == 0 ? 0x40 : fs == 1 ? 0x50 : 0x60;
  return static_cast<uint8_t>(base | 4 * (item & 3));
}

uint8_t EmsBankModel::FrameSelectorForSet(int row) const {
  const int item = row;
  if (item < kFrameRow0 + 8) return static_cast<uint8_t>(kEmsSelectFirst + 4 * (item - kFrameRow0));
  const int fs = FrameSelect();
  if (fs == 3) return 0;
  const uint8_t base = fs == 0 ? 0xC0 : fs == 1 ? 0xD0 : 0xE0;
  return static_cast<uint8_t>(base + 4 * (item & 3));
}

void EmsBankModel::FrameToggle(int row) {
  if (!IsFrameRow(row)) return;
  WithEmsPortsOpen([this, row] {
    // The index must be in place before the data port is read, as it decides which register the
    // read and the write reach.
    ports_.Latch(kPortEmsIndex) = FrameSelectorForToggle(row);
    ports_.WriteIOPort(kPortEmsDataHigh, ports_.ReadIOPort(kPortEmsDataHigh) ^ kFrameEnable);
  });
}

void EmsBankModel::FrameSet(int row) {
  if (!IsFrameRow(row)) return;
  const int r = row - kFrameRow0;
  WithEmsPortsOpen([this, row, r] {
    ports_.Latch(kPortEmsIndex) = FrameSelectorForSet(row);
    const uint8_t high = ports_.ReadIOPort(kPortEmsDataHigh);
    const uint8_t low = ports_.ReadIOPort(kPortEmsDataLow);
    // The page's low byte starts at bit 2 and its upper six bits at bit 10: high 0x81 and low 0x05
    // read as 0414, without the mapped bit.
    const auto current = static_cast<uint16_t>(((high & 0x3F) << 10) | (low << 2));
    const AddressPrompt p{
        "EMS Frame Register Setting",
        "FRAME" + std::to_string(r) + corvium::text::kRegisterCurrentValue + Hex4(current),
        Hex4(current)};
    uint16_t segment = 0, v = 0;
    if (!asker_ || !asker_->GetInputHexData(p, segment, v, true, false, false, kIllegalParameter))
      return;
    // The reverse split: 0414 gives low 0x05 and high 0x01, to which the old mapped bit is added.
    // Bits 0 and 1 of the entry are dropped, so 0417 sets the same page.
    ports_.WriteIOPort(kPortEmsDataLow, static_cast<uint8_t>(v >> 2));
    ports_.WriteIOPort(kPortEmsDataHigh, static_cast<uint8_t>((v >> 10) | (high & kFrameEnable)));
  });
}
