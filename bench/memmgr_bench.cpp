// The processor core's workloads (the same loops as cpu86_bench) executed
// through the memory manager with RAM image pages, so that the cost of page
// translation can be set against the flat test memory, and the
// memory-operand mix with a bank switch per pass. Reports emulated
// instructions (or string elements) per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "cpu/cpu.h"
#include "ioport.h"
#include "memif.h"
#include "memmgr.h"
#include "workloads.h"

// No port model here: ports read as 0xFF, and writes reach only the memory
// manager's own ports (the bank switch workload's OUT).
uint8_t ReadIOPort(uint16_t) {
  return 0xFF;
}
void WriteIOPort(uint16_t port, uint8_t value) {
  MemifPortWrite(port, value);
}
uint16_t ReadIOPortWord(uint16_t) {
  return 0xFFFF;
}
void WriteIOPortWord(uint16_t, uint16_t) {}

namespace {

using namespace workload;

uint8_t Latches[65536];

// Every chip select is zeroed RAM; nothing is kept at write-back.
int32_t GetChipData(uint8_t* buffer, uint32_t, uint32_t, uint32_t length, int32_t* readOnly) {
  std::memset(buffer, 0, length);
  if (readOnly) *readOnly = 0;
  return 0;
}
int32_t PutChipData(uint8_t*, uint32_t, uint32_t, uint32_t) {
  return 0;
}

void Setup(const uint8_t* code, size_t size) {
  MemoryCallbacks cb{};
  cb.ioPortImage = Latches;
  cb.getChipDataEx = GetChipData;
  cb.putChipDataEx = PutChipData;
  MemInit(1, cb);
  ResetCpuState();
  for (size_t i = 0; i < size; ++i)
    MemifDebugWriteByte(static_cast<uint16_t>(kLoadOffset + i), kCodeSeg, code[i]);
  SetWorkloadRegisters();
  SetDataRegisters();
}

[[maybe_unused]] const bool registered = RegisterCoreWorkloads(Setup);

// The memory-operand mix with a bank switch per pass (17 instructions).
void BM_MemoryOperandMixBankSwitch(benchmark::State& state) {
  Setup(kMemBankLoop, sizeof kMemBankLoop);
  RunBatches(state);
}
BENCHMARK(BM_MemoryOperandMixBankSwitch);

}  // namespace

BENCHMARK_MAIN();
