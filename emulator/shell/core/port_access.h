// How the shell's port commands and windows reach the emulated I/O ports:
// the port functions (the same path as the processor's IN and OUT, with the
// LCD plug-in and the port handlers seeing every access) and the latches
// themselves. The program passes the machine's ports; tests a recording fake.
#pragma once
#include <cstdint>

class PortAccess {
 public:
  virtual ~PortAccess() = default;
  virtual uint8_t ReadIOPort(uint16_t port) = 0;
  virtual uint16_t ReadIOPortWord(uint16_t port) = 0;
  virtual void WriteIOPort(uint16_t port, uint8_t value) = 0;
  virtual void WriteIOPortWord(uint16_t port, uint16_t value) = 0;
  // The latch of a port, changed in place: no handler runs.
  virtual uint8_t& Latch(uint16_t port) = 0;
};
