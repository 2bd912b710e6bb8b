#include "machine/view_machine.h"

#include "core/inputhex_core.h"
#include "io/settings.h"
#include "machine/shell_debugger.h"

uint8_t BreakStateAt(uint16_t segment, uint16_t offset) {
  if (!DebuggerBreakList) return kLineNoBreak;
  return static_cast<uint8_t>(DebuggerBreakList->GetLAddressState(segment, offset));
}

// The system RAM segment is kept as hexadecimal text; what does not read as
// one counts as 0.
UnasmOptions ConfiguredUnasmOptions() {
  UnasmOptions o;
  o.MemRef = MachineSettings.MemRef;
  o.ESOverride = MachineSettings.ESOverride;
  uint32_t v = 0;
  if (!ParseHexEntry(MachineSettings.SystemRamSeg, v) || v > 0xFFFF) v = 0;
  o.SystemRamSeg = static_cast<uint16_t>(v);
  return o;
}
