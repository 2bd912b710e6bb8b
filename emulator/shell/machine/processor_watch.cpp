/*
 * Lets watch expressions read the running processor: names go to RegisterValueByName, bytes to the
 * debugger read, through one shared read-only instance.
 */
#include "machine/processor_watch.h"

#include "machine/register_names.h"
#include "memif.h"

bool ProcessorWatchMachine::RegisterValue(std::string_view name, int32_t& value) const {
  return RegisterValueByName(name, value);
}

uint8_t ProcessorWatchMachine::ReadByte(uint16_t offset, uint16_t segment) const {
  return MemifDebugReadByte(offset, segment);
}

const WatchMachine& Processor() {
  static const ProcessorWatchMachine machine;
  return machine;
}
