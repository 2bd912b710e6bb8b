/*
 * Collects hexadecimal entries and then makes one byte or word access to the ports; a prompt that
 * returns false ends the command before any port is touched.
 */
#include "core/port_commands.h"

#include <cstdio>

#include "emulator/texts.h"

namespace {
using corvium::text::kIllegalParameter;
constexpr const char* kPortPrompt = "Input I/O Port Number";
}  // namespace

void PortCommands::ExecWriteIO(bool word) {
  uint32_t port = 0, value = 0;
  if (!asker.GetInputHex({corvium::text::kWriteIoPort, kPortPrompt, ""}, port, false,
                         kIllegalParameter))
    return;
  if (!asker.GetInputHex(
          {corvium::text::kWriteIoPort, "Input Output Data write selected I/O Port", ""}, value,
          false, kIllegalParameter))
    return;
  // The casts drop high bits: a port entry of 0x12345 addresses 0x2345, and a byte value of 0x1FF
  // is written as 0xFF.
  if (word)
    ports.WriteIOPortWord(static_cast<uint16_t>(port), static_cast<uint16_t>(value));
  else
    ports.WriteIOPort(static_cast<uint16_t>(port), static_cast<uint8_t>(value & 0xFF));
  if (refreshAllWindows) refreshAllWindows();
}

void PortCommands::ExecReadIO(bool word) {
  uint32_t entered = 0;
  if (!asker.GetInputHex({"Read I/O Port", kPortPrompt, ""}, entered, false, kIllegalParameter))
    return;
  const auto port = static_cast<uint16_t>(entered);
  // The mask belongs to the byte read alone, since & binds tighter than ?:.
  const unsigned value = word ? ports.ReadIOPortWord(port) : ports.ReadIOPort(port) & 0xFFu;
  char text[64];
  std::snprintf(text, sizeof text, "Port $%.04x Value = $%.04x", unsigned{port}, value);
  prompts.Information(text);
}
