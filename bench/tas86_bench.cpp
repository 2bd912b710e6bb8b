// Lines per second of tas86 (in process, and as the program) and of
// nasm -f obj, on one generated program written in both syntaxes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "assembler.h"

namespace {

constexpr int kLines = 100000;
constexpr int kLinesPerBlock = 10;
constexpr int kBlocksPerSegment = 2000;

struct Sources {
  std::string tas, nasm;
  std::string dir;
};

// Removes the generated files when the benchmark ends.
struct Remover {
  const std::string& dir;
  ~Remover() {
    if (dir.empty()) return;
    for (const char* f : {"/gen.a86", "/gen.asm", "/gen.obj", "/n.obj"}) unlink((dir + f).c_str());
    rmdir(dir.c_str());
  }
};

// Ten lines per block: loads and stores through bp and bx+si, ALU with
// immediates, a forward conditional jump, a call to an external, data.
const Sources& Generated() {
  static const Sources s = [] {
    Sources g;
    g.tas = "\textrn\text1\n";
    g.nasm = "extern ext1\n";
    char buf[512];
    for (int b = 0; b < kLines / kLinesPerBlock; ++b) {
      if (b % kBlocksPerSegment == 0) {
        std::snprintf(buf, sizeof buf, "S%d\tcseg\n", b / kBlocksPerSegment);
        g.tas += buf;
        std::snprintf(buf, sizeof buf, "segment S%d public class=CODE align=1\n",
                      b / kBlocksPerSegment);
        g.nasm += buf;
      }
      std::snprintf(buf, sizeof buf,
                    "L%d:\tmov\tax,[bp-4]\n\tadd\tax,[bx+si+2]\n\tmov\t[bp-6],ax\n"
                    "\tcmp\tax,100\n\tjz\tE%d\n\tpush\tax\n\tcall\text1\n\tadd\tsp,2\n"
                    "E%d:\tinc\t[bp-2].w\n\tjmp\tL%d\n",
                    b, b, b, b);
      g.tas += buf;
      std::snprintf(buf, sizeof buf,
                    "L%d: mov ax,[bp-4]\n add ax,[bx+si+2]\n mov [bp-6],ax\n"
                    " cmp ax,100\n jz E%d\n push ax\n call ext1\n add sp,2\n"
                    "E%d: inc word [bp-2]\n jmp L%d\n",
                    b, b, b, b);
      g.nasm += buf;
    }
    char tmpl[] = "/tmp/tas86bench.XXXXXX";
    if (mkdtemp(tmpl)) g.dir = tmpl;
    std::ofstream(g.dir + "/gen.a86") << g.tas;
    std::ofstream(g.dir + "/gen.asm") << g.nasm;
    return g;
  }();
  static const Remover remover{s.dir};
  return s;
}

void SetRate(benchmark::State& state) {
  state.counters["lines_per_second"] =
      benchmark::Counter(static_cast<double>(kLines) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

void BM_Tas86InProcess(benchmark::State& state) {
  const Sources& s = Generated();
  tas86::AsmOptions o;
  o.sourceName = "gen.a86";
  o.moduleName = "gen";
  int passes = 0;
  for (auto _ : state) {
    tas86::AsmResult r = tas86::Assemble(s.tas, o);
    if (r.status != 0) state.SkipWithError(r.diagnostics.substr(0, 200).c_str());
    passes = r.passes;
    benchmark::DoNotOptimize(r.object.data());
  }
  state.counters["passes"] = passes;
  SetRate(state);
}
BENCHMARK(BM_Tas86InProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

void RunCommand(benchmark::State& state, const std::string& cmd) {
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) state.SkipWithError(("failed: " + cmd).c_str());
  }
  SetRate(state);
}

void BM_Tas86Program(benchmark::State& state) {
  const Sources& s = Generated();
  RunCommand(state, std::string(TAS86_BIN) + " -o " + s.dir + "/gen.obj " + s.dir + "/gen.a86");
}
BENCHMARK(BM_Tas86Program)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NasmObj(benchmark::State& state) {
  const Sources& s = Generated();
  RunCommand(state, "nasm -f obj -o " + s.dir + "/n.obj " + s.dir + "/gen.asm");
}
BENCHMARK(BM_NasmObj)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
