// The port half of flatmem: recording ports in place of the port model, and
// the memory manager's port hooks, which claim no port.
#include "cpu/flatmem.h"

#include <cstring>

#include "ioport.h"
#include "memif.h"

namespace flatmem {

uint8_t PortInput[65536];

namespace {
PortAccess portLog[kLogCapacity];
size_t portCount = 0;
PortWriteHook portHook = nullptr;
}  // namespace

size_t PortLogSize() {
  return portCount;
}
const PortAccess& PortLogAt(size_t i) {
  return portLog[i];
}
void SetPortWriteHook(PortWriteHook hook) {
  portHook = hook;
}

void Reset() {
  ResetMemory();
  std::memset(PortInput, 0, sizeof PortInput);
  portCount = 0;
  portHook = nullptr;
}

}  // namespace flatmem

using namespace flatmem;

uint8_t ReadIOPort(uint16_t port) {
  const uint8_t v = PortInput[port];
  if (portCount < kLogCapacity) portLog[portCount++] = PortAccess{false, port, v};
  return v;
}
void WriteIOPort(uint16_t port, uint8_t value) {
  if (portCount < kLogCapacity) portLog[portCount++] = PortAccess{true, port, value};
  if (portHook) portHook(port, value);
}
uint16_t ReadIOPortWord(uint16_t port) {
  const uint8_t low = ReadIOPort(port);
  return static_cast<uint16_t>(low | (ReadIOPort(static_cast<uint16_t>(port + 1)) << 8));
}
void WriteIOPortWord(uint16_t port, uint16_t value) {
  WriteIOPort(port, static_cast<uint8_t>(value));
  WriteIOPort(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
}
