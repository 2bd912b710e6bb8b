// The I/O menu's port commands: Write Byte/Word asks for a port and a value
// and writes them through the port functions, Read Byte/Word asks for a port
// and shows what the port functions return. The port is 16 bits: an entry
// above 0xFFFF addresses its low 16 bits, and the read's box names the port
// that was read.
#pragma once
#include <functional>

#include "core/inputhex_core.h"
#include "core/port_access.h"
#include "platform/base/prompts.h"

struct PortCommands {
  AddressAsker& asker;
  PortAccess& ports;
  Prompts& prompts;
  std::function<void()> refreshAllWindows;

  void ExecWriteIO(bool word);
  void ExecReadIO(bool word);
};
