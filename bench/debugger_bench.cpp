// The debugger's costs on the run loop and at load time:
//  - BM_RunLoopMem / BM_RunLoopMemArmed: a plain Run of the memory-operand
//    workload through the real processor core, memory manager and port
//    model, with empty breakpoint tables and with 16 armed entries per
//    table (program, memory read, memory write) on addresses the loop never
//    touches and in a segment none of its registers holds: every
//    instruction pays the armed checks up to the window compare.
//  - BM_RunLoopAlu / BM_SourceTraceAlu: the register workload as a plain Run
//    and as a source-level trace over a generated map (50,000 publics,
//    200,000 line entries) whose code area holds the loop but none of its
//    addresses starts a line: every instruction pays the code-area test and
//    the line search.
//  - BM_LoadSymbolMap: loading that generated map (and its 100 sources).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/run_control.h"
#include "cpu/cpu.h"
#include "io/io.h"
#include "machine/ram_machine.h"
#include "machine/real_machine.h"
#include "machine/shell_debugger.h"
#include "symbols.h"
#include "workloads.h"

namespace {

using namespace workload;

constexpr int kPumpsPerRun = 64;  // 64 x 4096 instructions per loop call

struct EndAfterPumps : RunHooks {
  int pumps = 0;
  void Pump() override {
    if (++pumps == kPumpsPerRun) AbortRequested = 1;
  }
  void AnimateFrame() override {}
};

constexpr int kPublics = 50000, kLines = 200000, kSources = 100;

// The generated map and its sources, written once.
const std::string& MapPath() {
  static const std::string path = [] {
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string dir = std::string(base) + "/debugger_bench.XXXXXX";
    if (!mkdtemp(dir.data())) abort();
    std::filesystem::create_directories(dir + "/src");
    for (int s = 0; s < kSources; ++s) {
      std::ofstream src(dir + "/src/m" + std::to_string(s) + ".c");
      for (int l = 0; l < kLines / kSources + 10; ++l) src << "  x = x + " << l << ";\n";
    }
    std::ofstream map(dir + "/big.map");
    map << " Start  Stop   Length Name                   Class\n"
           " 10000H 7FFFFH 70000H _TEXT                  CODE\n"
           " 80000H 8FFFFH 10000H _DATA                  DATA\n\n"
           "  Address         Publics by Value\n\n";
    char line[96];
    for (int i = 0; i < kPublics; ++i) {
      std::snprintf(line, sizeof line, " %04X:%04X       sym%05d_\n", 0x2000 + (i >> 12),
                    (i & 0xFFF) * 16, i);
      map << line;
    }
    // Line entries from 0x20000 on, away from the workload at 0x10100.
    for (int s = 0; s < kSources; ++s) {
      map << "\nLine numbers for m" << s << ".obj(src/m" << s << ".c) segment _TEXT\n\n";
      for (int l = 0; l < kLines / kSources; ++l) {
        const uint32_t linear = 0x20000u + static_cast<uint32_t>(s * (kLines / kSources) + l) * 2;
        std::snprintf(line, sizeof line, "%6d %04X:%04X\n", l + 1, linear >> 4, linear & 0xF);
        map << line;
      }
    }
    ProjectSettings.SourceDir = dir;
    return dir + "/big.map";
  }();
  return path;
}

struct Events : SymbolEvents {
  std::string dir;
  std::string SourceDir() override { return dir; }
};

void Setup(const uint8_t* code, size_t size) {
  StartRamMachine(IOPortImage);
  ResetPeripherals();
  ResetRegistersAndPorts();
  SetupTiming();
  LoadProgram(kCodeSeg, kLoadOffset, code, size);
  SetWorkloadRegisters();
  SetDataRegisters();
}

void Run(benchmark::State& state, const LoopParams& params) {
  RealMachine machine;
  ShellDebugger debugger;
  NoTraceLog log;
  EndAfterPumps hooks;
  uint64_t instructions = 0;
  for (auto _ : state) {
    AbortRequested = 0;
    hooks.pumps = 0;
    BreakEntry* hit = nullptr;
    if (RunLoop(machine, debugger, log, hooks, params, &hit) != 0) {
      state.SkipWithError("unexpected stop");
      return;
    }
    instructions += uint64_t{kPumpsPerRun - 1} * 4096 + 2;
  }
  state.SetItemsProcessed(static_cast<int64_t>(instructions));
  state.counters["ns_per_insn"] = benchmark::Counter(
      static_cast<double>(instructions), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void ArmSixteenPerTable(std::vector<TBreakPointList>& items) {
  ClearBreakTables();
  items.resize(3 * kMaxBreakEntries);
  for (int kind = 0; kind < kBreakKinds; ++kind) {
    for (int i = 0; i < kMaxBreakEntries; ++i) {
      TBreakPointList& b = items[static_cast<size_t>(kind * kMaxBreakEntries + i)];
      b.Kind = kind;
      b.Enabled = 1;
      b.Segment = 0x9000;
      b.Offset = static_cast<uint16_t>(0x1000 * kind + 2 * i);
      b.Physical = MemifPhysicalAddress(b.Segment, b.Offset);
      AddBreakEntry(&b);
    }
  }
}

void BM_RunLoopMem(benchmark::State& state) {
  Setup(kMemLoop, sizeof kMemLoop);
  ClearBreakTables();
  Run(state, LoopParams{});
}

void BM_RunLoopMemArmed(benchmark::State& state) {
  Setup(kMemLoop, sizeof kMemLoop);
  std::vector<TBreakPointList> items;
  ArmSixteenPerTable(items);
  Run(state, LoopParams{});
  ClearBreakTables();
}

void BM_RunLoopAlu(benchmark::State& state) {
  Setup(kAluLoop, sizeof kAluLoop);
  ClearBreakTables();
  Run(state, LoopParams{});
}

void BM_SourceTraceAlu(benchmark::State& state) {
  ScriptedPrompts prompts;
  Events events;
  const std::string map = MapPath();
  events.dir = std::filesystem::path(map).parent_path().string();
  SymbolTables tables(prompts, events);
  if (!tables.LoadSymbol(map) || tables.LinesByAddress.size() != kLines) {
    state.SkipWithError("map not loaded");
    return;
  }
  DebuggerSymbols = &tables;
  Setup(kAluLoop, sizeof kAluLoop);
  ClearBreakTables();
  LoopParams p;
  p.test = StopTest::SourceTrace;
  Run(state, p);
  DebuggerSymbols = nullptr;
}

void BM_LoadSymbolMap(benchmark::State& state) {
  ScriptedPrompts prompts;
  Events events;
  const std::string map = MapPath();
  events.dir = std::filesystem::path(map).parent_path().string();
  for (auto _ : state) {
    SymbolTables tables(prompts, events);
    if (!tables.LoadSymbol(map) || !tables.LoadSources() ||
        tables.SymbolsByName.size() != kPublics) {
      state.SkipWithError("map not loaded");
      return;
    }
  }
}

}  // namespace

BENCHMARK(BM_RunLoopMem)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunLoopMemArmed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunLoopAlu)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SourceTraceAlu)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSymbolMap)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
