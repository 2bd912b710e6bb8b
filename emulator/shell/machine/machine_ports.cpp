/*
 * Passes port reads and writes on to the port model's functions, while Latch goes straight to the
 * stored byte.
 */
#include "machine/machine_ports.h"

#include "io/io.h"

uint8_t MachinePorts::ReadIOPort(uint16_t port) {
  // The leading :: picks the port model's function; a plain ReadIOPort here would call this method
  // again without end.
  return ::ReadIOPort(port);
}
uint16_t MachinePorts::ReadIOPortWord(uint16_t port) {
  return ::ReadIOPortWord(port);
}
void MachinePorts::WriteIOPort(uint16_t port, uint8_t value) {
  ::WriteIOPort(port, value);
}
void MachinePorts::WriteIOPortWord(uint16_t port, uint16_t value) {
  ::WriteIOPortWord(port, value);
}
uint8_t& MachinePorts::Latch(uint16_t port) {
  // A write through this reference changes the stored byte without running a port handler.
  return IOPortImage[port];
}

MachinePorts& TheMachinePorts() {
  static MachinePorts ports;
  return ports;
}
