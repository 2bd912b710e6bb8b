// Tree lines per second of the code generator (in process) and the mean
// number of generation passes per function, on one generated tree file of
// 1,000 functions: register parameters, locals, a loop with compares,
// long arithmetic and shifts, calls, and functions with more values live
// than there are registers (which are generated again with variables in
// memory).
#include <benchmark/benchmark.h>

#include <string>

#include "options.h"
#include "pass.h"

namespace {

constexpr int kFunctions = 1000;

std::string Function(int k) {
  const std::string n = std::to_string(k);
  std::string t = "+Xf" + n + " F N I\nd #1 I\nd #2 I\nd #3 I4\n{\n";
  const int locals = 3 + k % 9;  // up to 11: some functions spill
  for (int v = 4; v < 4 + locals; ++v) t += "d #" + std::to_string(v) + " I\n";
  for (int v = 4; v < 4 + locals; ++v)
    t += ": ' #" + std::to_string(v) + " I + ' #1 I #" + std::to_string(v) + "\n";
  t += "b #1\nj #2 [ ' #2 I ' #1 I\n: ' #2 I + ' #2 I #1\n";
  t += ": ' #3 I4 + ' #3 I4 ' #3 I4\ngJ 1\nb #2\n";
  t += ": ' #3 I4 l ' #3 I4 ' #1 I\n";
  if (k % 3 == 0) t += "( F I Gf" + std::to_string(k > 0 ? k - 1 : 0) + " ' #1 I ' #2 I )\n";
  std::string sum = "' #4 I";
  for (int v = 5; v < 4 + locals; ++v) sum = "+ " + sum + " ' #" + std::to_string(v) + " I";
  t += "v I " + sum + "\n}\n";
  return t;
}

const std::string& TreeFile() {
  static const std::string text = [] {
    std::string t = "$1 b.c\n";
    for (int k = 0; k < kFunctions; ++k) t += Function(k);
    return t;
  }();
  return text;
}

void BM_Gen86TreeFile(benchmark::State& state) {
  const std::string& text = TreeFile();
  long lines = 0;
  for (char c : text) lines += c == '\n';
  long passes = 0, runs = 0;
  for (auto _ : state) {
    gen86::Options o;
    o.afterAllocation = [&](const gen86::Coke&) { ++passes; };
    gen86::PassResult r = gen86::RunPass(o, text);
    if (r.status != 0) state.SkipWithError(r.console.c_str());
    benchmark::DoNotOptimize(r.text.data());
    ++runs;
  }
  state.counters["tree_lines_per_s"] =
      benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["passes_per_function"] =
      static_cast<double>(passes) / static_cast<double>(runs * kFunctions);
}
BENCHMARK(BM_Gen86TreeFile)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
