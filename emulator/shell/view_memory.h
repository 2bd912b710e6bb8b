// The machine as the views see it: emulated memory through the debugger
// reads and writes (no flash commands, no side effects, offset before
// segment), and the register numbers of RegisterWords.
#pragma once
#include <cstdint>

class ViewMemory {
 public:
  virtual ~ViewMemory() = default;
  virtual uint8_t ReadByte(uint16_t offset, uint16_t segment) = 0;
  virtual void WriteByte(uint16_t offset, uint16_t segment, uint8_t value) = 0;
};

// Register numbers in processor order, as RegisterWords holds them.
enum RegisterWord : unsigned {
  kRegAX = 0,
  kRegCX,
  kRegDX,
  kRegBX,
  kRegSP,
  kRegBP,
  kRegSI,
  kRegDI,
  kRegES,
  kRegCS,
  kRegSS,
  kRegDS,
  kRegIP,
  kRegFLAGS,
};
