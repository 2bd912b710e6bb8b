// Emulated I/O port access: the CPU's IN, INS, OUT and OUTS, the shell's port
// commands and the port dialogs. Plain functions resolved at link time: the
// port model provides them in the emulator, a recording stub in the core's
// tests. The word forms are two byte accesses, low port first.
#pragma once
#include <cstdint>

uint8_t ReadIOPort(uint16_t port);
void WriteIOPort(uint16_t port, uint8_t value);
uint16_t ReadIOPortWord(uint16_t port);
void WriteIOPortWord(uint16_t port, uint16_t value);
