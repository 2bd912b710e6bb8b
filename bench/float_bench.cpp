// Floating operations per second of emulation: the run-time routines of
// the C library (80-bit add, multiply, divide) on the processor core,
// beside the core's integer ALU mix of cpu86_bench.
//
// Each floating workload is a C program built with nvc86 at start-up,
// whose inline loop keeps a value x on the floating stack and runs
// x = x OP b (b loaded from memory, then the routine) a fixed number of
// times; the "load only" workload loads b and drops it (_ESTPE_NUL), so
// the difference of the two is the routine. hexrun's runner executes the
// image on the core over flat memory. Items are loop passes; the counters
// give the emulated instructions per pass.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <unistd.h>

#include "cpu/cpu.h"
#include "cpu/flatmem.h"
#include "hexrun.h"
#include "memif.h"
#include "workloads.h"

namespace {

namespace fs = std::filesystem;

constexpr int kPasses = 20000;

// b = 1 + 2^-20 (and x starts at 1.5): x stays a normal number over every
// run of the loop, with a full mantissa after the first passes.
std::string Source(const std::string& routine) {
  return "double x = 1.5, b = 1.00000095367431640625;\n"
         "int main(void) {\n"
         "  __asm__(\"\\tMOV\\tCX," +
         std::to_string(kPasses) +
         "\\n\\tMOV\\tSI,x_\\n\\tCALL\\t_ELDD_DS##\\n"
         "L1:\\tMOV\\tSI,b_\\n\\tCALL\\t_ELDD_DS##\\n\\tCALL\\t" +
         routine +
         "##\\n\\tLOOP\\tL1\\n"
         "\\tMOV\\tSI,x_\\n\\tCALL\\t_ESTPD_DS##\");\n"
         "  return 0;\n"
         "}\n";
}

// The image of one workload, built once; empty (with the reason in
// `error`) when nvc86 is not there or fails.
const hexrun::Image& ImageFor(const std::string& routine, std::string& error) {
  static std::map<std::string, std::pair<hexrun::Image, std::string>> built;
  auto [it, fresh] = built.try_emplace(routine);
  if (fresh) {
    const fs::path dir = fs::temp_directory_path() / ("float_bench_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path c = dir / (routine + ".c"), hex = dir / (routine + ".hex");
    std::ofstream(c) << Source(routine);
    const std::string command = std::string(KIT_BIN_DIR "/nvc86 -noconf -X" KIT_BIN_DIR " -o ") +
                                hex.string() + " " + c.string() + " > " + dir.string() +
                                "/out.txt 2>&1";
    std::string& why = it->second.second;
    if (std::system(command.c_str()) != 0) {
      why = "nvc86 failed on the workload (see " + dir.string() + "/out.txt)";
    } else {
      std::stringstream text;
      text << std::ifstream(hex).rdbuf();
      why = hexrun::ReadHexImage(text.str(), it->second.first);
    }
    if (why.empty()) fs::remove_all(dir);
  }
  error = it->second.second;
  return it->second.first;
}

void Floating(benchmark::State& state, const std::string& routine) {
  std::string error;
  const hexrun::Image& image = ImageFor(routine, error);
  if (!error.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  uint64_t steps = 0;
  for (auto _ : state) {
    const hexrun::RunResult r = hexrun::Run(image, 100'000'000);
    if (r.outcome != hexrun::Outcome::kHalted) {
      state.SkipWithError("the workload did not run to its end");
      return;
    }
    steps = r.steps;
  }
  state.SetItemsProcessed(state.iterations() * kPasses);
  state.counters["instructions_per_pass"] = static_cast<double>(steps) / kPasses;
  state.counters["instructions_per_s"] = benchmark::Counter(
      static_cast<double>(steps) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_FloatAdd(benchmark::State& s) {
  Floating(s, "_EADD");
}
void BM_FloatMultiply(benchmark::State& s) {
  Floating(s, "_EMUL");
}
void BM_FloatDivide(benchmark::State& s) {
  Floating(s, "_EDIV");
}
void BM_FloatLoadOnly(benchmark::State& s) {
  Floating(s, "_ESTPE_NUL");
}
BENCHMARK(BM_FloatAdd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloatMultiply)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloatDivide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloatLoadOnly)->Unit(benchmark::kMillisecond);

// The integer ALU mix, as cpu86_bench runs it.
void Setup(const uint8_t* code, size_t size) {
  flatmem::Reset();
  ResetCpuState();
  flatmem::Load(workload::kCodeSeg, workload::kLoadOffset, code, size);
  workload::SetWorkloadRegisters();
}

void BM_IntegerAluMix(benchmark::State& state) {
  Setup(workload::kAluLoop, sizeof workload::kAluLoop);
  workload::RunBatches(state);
}
BENCHMARK(BM_IntegerAluMix);

}  // namespace

BENCHMARK_MAIN();
