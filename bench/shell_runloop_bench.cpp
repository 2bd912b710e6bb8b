// The full run loop of a plain Run (ExecuteInstruction, TickPeripherals, the
// breakpoint and memory-break checks with empty tables, the code pointer,
// the trace-log test, a pump every 4096 instructions) on the processor
// core's register ALU workload, through the memory manager with RAM image
// pages and the port model. Reports emulated instructions per second.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <cstdint>

#include "cpu/cpu.h"
#include "io/io.h"
#include "ram_machine.h"
#include "real_machine.h"
#include "run_control.h"

namespace {

// alu loop (the processor core benchmark's workload), assembled with nasm.
const uint8_t kAluLoop[] = {
    0x01, 0xD8,              // top: add ax, bx
    0x11, 0xCA,              // adc dx, cx
    0x31, 0xC6,              // xor si, ax
    0x83, 0xEF, 0x03,        // sub di, 3
    0xD1, 0xE3,              // shl bx, 1
    0x41,                    // inc cx
    0x25, 0xFF, 0x7F,        // and ax, 0x7fff
    0x09, 0xF2,              // or dx, si
    0x39, 0xF8,              // cmp ax, di
    0x89, 0xC5,              // mov bp, ax
    0xF7, 0xDD,              // neg bp
    0x4E,                    // dec si
    0x95,                    // xchg ax, bp
    0xD1, 0xC2,              // rol dx, 1
    0xF7, 0xC1, 0xFF, 0x00,  // test cx, 0x00ff
    0xEB, 0xDF,              // jmp top
};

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
  LoadProgram(0x1000, 0x0100, kAluLoop, sizeof kAluLoop);
  CpuRegisters[rCS] = 0x1000;
  CpuRegisters[rIP] = 0x0100;
  CpuRegisters[rDS] = 0x2000;
  CpuRegisters[rSS] = 0x4000;
  CpuRegisters[rSP] = 0xFFFE;
  CpuRegisters[rBX] = 0x0100;
  CpuRegisters[rDX] = 7;
}

void RunLoopAlu(benchmark::State& state, bool qt) {
  Setup();
  RealMachine machine;
  NoDebugger breaks;
  NoTraceLog log;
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
  state.counters["ns_per_insn"] =
      benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_RunLoopAlu(benchmark::State& state) { RunLoopAlu(state, false); }
void BM_RunLoopAluQtPump(benchmark::State& state) { RunLoopAlu(state, true); }

}  // namespace

BENCHMARK(BM_RunLoopAlu)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunLoopAluQtPump)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
