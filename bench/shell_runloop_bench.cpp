// The full run loop of a plain Run (ExecuteInstruction, TickPeripherals, the
// breakpoint and memory-break checks with empty tables, the code pointer,
// the trace-log test, a pump every 4096 instructions) on the processor
// core's register ALU workload, through the memory manager with RAM image
// pages and the port model. Reports emulated instructions per second; with
// the trace log open, also the log bytes written per second.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "core/run_control.h"
#include "core/tracelog.h"
#include "cpu/cpu.h"
#include "io/io.h"
#include "machine/ram_machine.h"
#include "machine/real_machine.h"
#include "workloads.h"

namespace {

using namespace workload;

constexpr int kPumpsPerRun = 64;  // 64 x 4096 instructions per loop call

// Ends the run at the k-th pump; optionally pumps a real (idle) Qt event loop.
struct BenchHooks : RunHooks {
  bool qt = false;
  int pumps = 0;
  void Pump() override {
    if (qt) QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (++pumps == kPumpsPerRun) AbortRequested = 1;
  }
  void AnimateFrame() override {}
};

void Setup() {
  StartRamMachine(IOPortImage);
  ResetPeripherals();
  ResetRegistersAndPorts();
  SetupTiming();
  LoadProgram(kCodeSeg, kLoadOffset, kAluLoop, sizeof kAluLoop);
  SetWorkloadRegisters();
  CpuRegisters[kRDS] = kDataSeg;
}

template <class Log>
void RunLoopAlu(benchmark::State& state, bool qt, Log& log) {
  Setup();
  RealMachine machine;
  NoDebugger breaks;
  BenchHooks hooks;
  hooks.qt = qt;
  uint64_t instructions = 0;
  for (auto _ : state) {
    AbortRequested = 0;
    hooks.pumps = 0;
    NoDebugger::Entry* hit = nullptr;
    if (RunLoop(machine, breaks, log, hooks, LoopParams{}, &hit) != 0) {
      state.SkipWithError("unexpected stop");
      return;
    }
    // Every iteration that pumped went on, plus the one that saw the abort.
    instructions += uint64_t{kPumpsPerRun - 1} * 4096 + 2;
  }
  state.SetItemsProcessed(static_cast<int64_t>(instructions));
  state.counters["ns_per_insn"] = benchmark::Counter(
      static_cast<double>(instructions), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_RunLoopAlu(benchmark::State& state) {
  NoTraceLog log;
  RunLoopAlu(state, false, log);
}
void BM_RunLoopAluQtPump(benchmark::State& state) {
  NoTraceLog log;
  RunLoopAlu(state, true, log);
}
// The trace log the program uses, closed: one test per instruction.
void BM_RunLoopAluLogClosed(benchmark::State& state) {
  TraceLog log;
  RunLoopAlu(state, false, log);
}
// Open: one "[cccc:iiii]" line per instruction into a file.
void BM_RunLoopAluLogOpen(benchmark::State& state) {
  const std::string path =
      (std::filesystem::temp_directory_path() / "shell_runloop_bench.log").string();
  TraceLog log;
  if (!log.Open(path, "bench", "-")) {
    state.SkipWithError("cannot create the log");
    return;
  }
  RunLoopAlu(state, false, log);
  log.Close();
  const auto bytes = std::filesystem::file_size(path);
  std::filesystem::remove(path);
  state.counters["log_bytes_per_s"] =
      benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_RunLoopAlu)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunLoopAluQtPump)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunLoopAluLogClosed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunLoopAluLogOpen)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
