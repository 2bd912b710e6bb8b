// The emulated machine as the run commands drive it: the processor core,
// the memory access functions and the peripheral model, called directly.
// Every member on the per-instruction path is an inline call of a plain
// function; the disassembler and the reset's plug-in and chip steps are
// reached through pointers, since they run once per command.
#pragma once
#include <cstdint>

#include "cpu/cpu.h"
#include "io/io.h"
#include "memif.h"

struct RealMachine {
  // One disassembly line for the bytes at `code` (at least 8), as the
  // disassembler plug-in's Unasm1Line writes it; returns the length.
  using UnasmFn = int32_t (*)(char* dest, uint32_t ip, const uint8_t* code);
  // The reset's steps outside the machine model: the memory manager
  // stopped with the chip images saved (false: the user keeps a chip whose
  // image cannot be written, and the reset does not happen; null: the
  // manager stops alone), the display cleared and switched on again around
  // the machine reset. Any may be null.
  struct ResetSteps {
    bool (*stopMemory)() = nullptr;
    void (*clearDisplay)() = nullptr;
    void (*displayOn)(int32_t flag) = nullptr;
  };

  UnasmFn unasm = nullptr;
  ResetSteps resetSteps;

  uint16_t Execute(const uint8_t* code) { return ExecuteInstruction(code); }
  void Tick() { TickPeripherals(); }
  uint16_t CS() const { return CpuRegisters[kRCS]; }
  uint16_t IP() const { return CpuRegisters[kRIP]; }
  uint8_t Halt() const { return HaltFlag; }
  const uint8_t* CodePointer(uint16_t cs, uint16_t ip) { return MemifCodePointer(cs, ip); }
  uint32_t PhysicalAddress(uint16_t cs, uint16_t ip) { return MemifPhysicalAddress(cs, ip); }
  void SetupTiming() { ::SetupTiming(); }
  void ClearKeysAndWake() { ::ClearKeysAndWake(); }
  void WakeFromHalt() { ::WakeFromHalt(); }

  // The bytes through the debugger reads: no flash status, no side effects.
  int Unasm(char* text, uint16_t segment, uint16_t offset) {
    uint8_t bytes[10];
    for (int i = 0; i < 10; ++i)
      bytes[i] = MemifDebugReadByte(static_cast<uint16_t>(offset + i), segment);
    if (!unasm) {  // no disassembler: an unknown byte, stepped as one instruction
      text[0] = 'J';
      text[1] = '\0';
      return 1;
    }
    return unasm(text, offset, bytes);
  }

  // The Reset command's machine part; CS:IP is FFFF:0000 afterwards. False
  // when the memory could not stop: the machine runs on as it was.
  bool ResetMachine() {
    if (!resetSteps.stopMemory)
      MemifShutdown();
    else if (!resetSteps.stopMemory())
      return false;
    if (resetSteps.clearDisplay) resetSteps.clearDisplay();
    ResetPeripherals();
    ResetRegistersAndPorts();
    MemifReset();
    if (resetSteps.displayOn) resetSteps.displayOn(1);
    return true;
  }
};
