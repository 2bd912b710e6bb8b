// The emulated machine's I/O ports for the shell's port commands and
// windows: the port functions of the port model and its latches.
#pragma once
#include "core/port_access.h"

class MachinePorts : public PortAccess {
 public:
  uint8_t ReadIOPort(uint16_t port) override;
  uint16_t ReadIOPortWord(uint16_t port) override;
  void WriteIOPort(uint16_t port, uint8_t value) override;
  void WriteIOPortWord(uint16_t port, uint16_t value) override;
  uint8_t& Latch(uint16_t port) override;
};

// The one instance the windows use.
MachinePorts& TheMachinePorts();
