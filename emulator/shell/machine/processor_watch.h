// The processor as the watches see it: the registers by name and memory
// through the debugger reads (no side effects on chips).
#pragma once
#include "watches.h"

class ProcessorWatchMachine : public WatchMachine {
 public:
  bool RegisterValue(std::string_view name, int32_t& value) const override;
  uint8_t ReadByte(uint16_t offset, uint16_t segment) const override;
};
const WatchMachine& Processor();
