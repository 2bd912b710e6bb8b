/*
 * Plays the port model's outside parties: the write hooks and read queries append to one shared
 * log, and the scripted port numbers decide which accesses are claimed. ResetAll empties both, so
 * a test scripts its parties after calling it.
 */
#include "io_fixture.h"

#include "memif.h"
#include "plugins/include/plugin_abi.h"

namespace iotest {

std::vector<PartyCall> Calls;
int LcdPort = -1;
uint8_t LcdValue;
int MemPort = -1;
uint8_t MemValue;
int32_t MouseButton = -1, MouseX = -1, MouseY = -1;
int FlashResets;

void ResetAll() {
  flatmem::ResetMemory();
  ResetCpuState();
  ResetIoState();
  MachineSettings = HardwareSettings{};
  Calls.clear();
  LcdPort = MemPort = -1;
  LcdValue = MemValue = 0;
  MouseButton = MouseX = MouseY = -1;
  FlashResets = 0;
}

}  // namespace iotest

using namespace iotest;

// The memory manager's port hooks, recorded; it claims MemPort.
bool MemifPortWrite(uint16_t port, uint8_t value) {
  Calls.push_back({'M', port, value});
  // The call is logged whether or not the port is claimed. With MemPort at -1 nothing matches,
  // because a uint16_t widens to a non-negative int.
  return port == MemPort;
}
bool MemifPortRead(uint16_t port, uint8_t* value) {
  Calls.push_back({'m', port, 0});
  if (port != MemPort) return false;
  *value = MemValue;
  return true;
}

void FlashResetAll() {
  ++FlashResets;
}

// The LCD plug-in's port and mouse exports.
void viewSetIOPortEx(uint32_t port, uint32_t value, int32_t wordFlag) {
  Calls.push_back({'L', static_cast<uint16_t>(port), static_cast<uint8_t>(value)});
}
int32_t viewIsUseIO(uint32_t port) {
  Calls.push_back({'l', static_cast<uint16_t>(port), 0});
  return static_cast<int>(port) == LcdPort;
}
// Not logged, so a claimed read shows up as its single 'l' query.
uint32_t viewReadIOPortEx(uint32_t, int32_t) {
  return LcdValue;
}
void viewGetMouseStatus(int32_t* button, int32_t* x, int32_t* y) {
  *button = MouseButton;
  *x = MouseX;
  *y = MouseY;
}
