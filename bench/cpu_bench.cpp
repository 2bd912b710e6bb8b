// Throughput of the processor core: ExecuteInstruction in a loop over the
// flat test memory, on three small loops (register ALU mix, memory operands,
// branches with calls and returns) and one repeated string move. Reports
// emulated instructions (or string elements) per second.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "cpu/cpu.h"
#include "cpu/flatmem.h"
#include "memif.h"
#include "workloads.h"

namespace {

using namespace workload;

void Setup(const uint8_t* code, size_t size) {
  flatmem::Reset();
  ResetCpuState();
  flatmem::Load(kCodeSeg, kLoadOffset, code, size);
  SetWorkloadRegisters();
  SetDataRegisters();
}

[[maybe_unused]] const bool registered = RegisterCoreWorkloads(Setup);

}  // namespace

BENCHMARK_MAIN();
