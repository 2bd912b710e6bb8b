// A flat 1 MB memory and a recording port bus behind the Memif and port
// functions, for the processor core's tests and benchmarks. Linking this
// library instead of the memory manager and the port model gives the core
// plain RAM (see flatmem_memory.h, which links alone as flatmem_memory where
// the real port model is wanted) and ports that answer from a table.
#pragma once
#include <cstddef>
#include <cstdint>

#include "cpu/flatmem_memory.h"

namespace flatmem {

// Ports. ReadIOPort returns PortInput[port]; every byte access is logged
// (the first kLogCapacity of them). The word forms are two byte accesses,
// low port first. A hook, when set, sees every byte written.
extern uint8_t PortInput[65536];
struct PortAccess {
  bool write;
  uint16_t port;
  uint8_t value;
};
size_t PortLogSize();
const PortAccess& PortLogAt(size_t i);
using PortWriteHook = void (*)(uint16_t port, uint8_t value);
void SetPortWriteHook(PortWriteHook hook);

// Zero memory and port inputs; clear counters, logs, the read-only range and
// the hook and the fetch status.
void Reset();

}  // namespace flatmem
