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
//
// Before the benchmarks, the placements table: both loop workloads run with
// the debugger's tables empty and with 16 entries per table placed where a
// user arms them, against the same loop with no debugger at all, in one
// process, alternated round by round, timed by the thread's CPU clock:
//  - far: segment 9000h, which no register holds;
//  - same segments: program breaks in the code segment being run, memory
//    entries in the data segment the loop uses, at offsets it never touches;
//  - colliding: the same segments, at offsets whose 16 KB page offsets are
//    the loop's own code and data addresses.
// No entry is ever hit. "--paired-only" prints the table alone;
// "--profile=K" runs only configuration K (0 no debugger, 1 empty tables,
// then the placements in the order above), for a profiler.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// One plain Run of kPumpsPerRun pumps; false at an unexpected stop.
template <class Debugger>
bool RunOnce(RealMachine& machine, Debugger& debugger) {
  NoTraceLog log;
  EndAfterPumps hooks;
  AbortRequested = 0;
  typename Debugger::Entry* hit = nullptr;
  return RunLoop(machine, debugger, log, hooks, LoopParams{}, &hit) == 0;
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

// The placements of the table: 16 entries per kind at segment:offset pairs.
struct Placement {
  const char* name;
  uint16_t codeSegment, dataSegment;  // program entries; memory entries
  uint16_t program[kMaxBreakEntries], memory[kMaxBreakEntries];
};

// The memory-operand loop's code offsets (its instruction starts) and data
// offsets (what it reads and writes in DS), a page (4000h) further on.
constexpr Placement kPlacements[] = {
    {"far 9000h",
     0x9000,
     0x9000,
     {0x0000, 0x0002, 0x0004, 0x0006, 0x0008, 0x000A, 0x000C, 0x000E, 0x0010, 0x0012, 0x0014,
      0x0016, 0x0018, 0x001A, 0x001C, 0x001E},
     {0x2000, 0x2002, 0x2004, 0x2006, 0x2008, 0x200A, 0x200C, 0x200E, 0x2010, 0x2012, 0x2014,
      0x2016, 0x2018, 0x201A, 0x201C, 0x201E}},
    {"same segments",
     kCodeSeg,
     kDataSeg,
     {0x2000, 0x2002, 0x2004, 0x2006, 0x2008, 0x200A, 0x200C, 0x200E, 0x2010, 0x2012, 0x2014,
      0x2016, 0x2018, 0x201A, 0x201C, 0x201E},
     {0x2800, 0x2802, 0x2804, 0x2806, 0x2808, 0x280A, 0x280C, 0x280E, 0x2810, 0x2812, 0x2814,
      0x2816, 0x2818, 0x281A, 0x281C, 0x281E}},
    {"colliding",
     kCodeSeg,
     kDataSeg,
     {0x4100, 0x4102, 0x4105, 0x4108, 0x410A, 0x410D, 0x4110, 0x4113, 0x4116, 0x4117, 0x4118,
      0x411D, 0x4121, 0x4101, 0x4103, 0x4106},
     {0x4100, 0x4101, 0x4102, 0x4103, 0x4204, 0x4205, 0x4300, 0x4301, 0x4408, 0x4409, 0x5234,
      0x4302, 0x4303, 0x4206, 0x4207, 0x4104}},
};

void Arm(const Placement& p, std::vector<TBreakPointList>& items) {
  ClearBreakTables();
  items.assign(3 * kMaxBreakEntries, TBreakPointList{});
  for (int kind = 0; kind < kBreakKinds; ++kind) {
    for (int i = 0; i < kMaxBreakEntries; ++i) {
      TBreakPointList& b = items[static_cast<size_t>(kind * kMaxBreakEntries + i)];
      b.Kind = kind;
      b.Enabled = 1;
      b.Segment = kind == kBkProgram ? p.codeSegment : p.dataSegment;
      b.Offset = kind == kBkProgram ? p.program[i] : p.memory[i];
      b.Physical = MemifPhysicalAddress(b.Segment, b.Offset);
      AddBreakEntry(&b);
    }
  }
}

double ThreadSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Rounds of: the loop with no debugger, then each placement, each timed
// over kRunsPerTurn loop calls; the order rotates from round to round. Per
// placement the ratio to that round's loop without debugger; printed as the
// median with the lowest and highest.
int OnlyConfig = -1;  // --profile=K

bool PairedPlacements(const char* workloadName, const uint8_t* code, size_t size) {
  constexpr int kRounds = 21, kRunsPerTurn = 4;
  constexpr int kConfigs = 2 + static_cast<int>(std::size(kPlacements));  // none, empty, placements
  Setup(code, size);
  RealMachine machine;
  ShellDebugger debugger;
  NoDebugger none;
  std::vector<TBreakPointList> items;
  std::vector<double> ratios[kConfigs];
  if (OnlyConfig >= 0) {
    if (OnlyConfig >= 2 && OnlyConfig < kConfigs) Arm(kPlacements[OnlyConfig - 2], items);
    for (int r = 0; r < 4; ++r)
      if (!(OnlyConfig == 0 ? RunOnce(machine, none) : RunOnce(machine, debugger))) return false;
    ClearBreakTables();
    return true;
  }
  for (int round = 0; round < kRounds; ++round) {
    double seconds[kConfigs] = {};
    for (int k = 0; k < kConfigs; ++k) {
      const int config = (k + round) % kConfigs;
      if (config >= 2) {
        Arm(kPlacements[config - 2], items);
      } else {
        ClearBreakTables();
      }
      auto once = [&] { return config == 0 ? RunOnce(machine, none) : RunOnce(machine, debugger); };
      bool ok = once();  // warms the caches for this turn
      const double start = ThreadSeconds();
      for (int r = 0; r < kRunsPerTurn && ok; ++r) ok = once();
      seconds[config] = ThreadSeconds() - start;
      if (!ok) {
        std::fprintf(stderr, "%s: unexpected stop\n", workloadName);
        return false;
      }
    }
    for (int c = 1; c < kConfigs; ++c) ratios[c].push_back(seconds[c] / seconds[0]);
    ratios[0].push_back(seconds[0]);
  }

  ClearBreakTables();
  const char* names[kConfigs] = {"no debugger", "empty tables"};
  for (size_t i = 0; i < std::size(kPlacements); ++i) names[2 + i] = kPlacements[i].name;
  std::sort(ratios[0].begin(), ratios[0].end());
  const double instructions = kRunsPerTurn * (double{kPumpsPerRun - 1} * 4096 + 2);
  std::printf("%-22s %-14s %6.2f ns/insn\n", workloadName, names[0],
              ratios[0][kRounds / 2] / instructions * 1e9);
  for (int c = 1; c < kConfigs; ++c) {
    std::sort(ratios[c].begin(), ratios[c].end());
    std::printf("%-22s %-14s %6.3f x  (%.3f-%.3f)\n", workloadName, names[c],
                ratios[c][kRounds / 2], ratios[c].front(), ratios[c].back());
  }
  return true;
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
  p.test = StopTest::kSourceTrace;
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

int main(int argc, char** argv) {
  bool pairedOnly = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--profile=", 10) == 0) {
      OnlyConfig = std::atoi(argv[i] + 10);
      pairedOnly = true;
      break;
    }
    if (std::strcmp(argv[i], "--paired-only") == 0) {
      pairedOnly = true;
      std::copy(argv + i + 1, argv + argc, argv + i);
      --argc;
      break;
    }
  }
  std::printf("%-22s %-14s %s\n", "workload", "placement", "thread CPU time / no debugger");
  const char* only = std::getenv("DEBUGGER_BENCH_WORKLOAD");  // "mem" or "alu": that one alone
  const bool mem = !only || std::strcmp(only, "alu") != 0;
  const bool alu = !only || std::strcmp(only, "mem") != 0;
  if ((mem && !PairedPlacements("memory-operand mix", kMemLoop, sizeof kMemLoop)) ||
      (alu && !PairedPlacements("register ALU mix", kAluLoop, sizeof kAluLoop)))
    return 1;
  if (pairedOnly) return 0;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
