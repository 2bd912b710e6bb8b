// bindr linking 100 modules of a generated 100,000-line program: the
// modules are assembled once by tas86 in process, then linked in process
// (seconds per link, object bytes read per second).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "assembler.h"
#include "linker.h"

namespace {

constexpr int kModules = 100;
constexpr int kLinesPerModule = 1000;
constexpr int kLinesPerBlock = 10;

// Module i: its own far code segment, a word in DGROUP's DATA, and far calls
// into module i+1 (the last calls the first); every block has a DGROUP
// offset fixup, a self-relative jump and an external far call.
const std::vector<std::vector<uint8_t>>& Objects() {
  static const std::vector<std::vector<uint8_t>> objects = [] {
    std::vector<std::vector<uint8_t>> out;
    char buf[512];
    for (int m = 0; m < kModules; ++m) {
      std::string src;
      std::snprintf(buf, sizeof buf,
                    "DGROUP\tGROUP\tDATA\n\tEXTRN\tf%d\nDATA\tDSEG\ncnt%d::\tdw\t0\n"
                    "M%d_TEXT\tCSEG\nf%d::\n",
                    (m + 1) % kModules, m, m, m);
      src += buf;
      const int blocks = (kLinesPerModule - 6) / kLinesPerBlock;
      for (int b = 0; b < blocks; ++b) {
        std::snprintf(buf, sizeof buf,
                      "L%d:\tmov\tax,[bp-4]\n\tadd\tax,[bx+si+2]\n\tmov\t[bp-6],ax\n"
                      "\tcmp\tax,100\n\tjz\tE%d\n\tpush\tax\n\tcallf\tf%d\n\tadd\tsp,2\n"
                      "E%d:\tinc\t[bp-2].w\n\tmov\tbx,cnt%d\n",
                      b, b, (m + 1) % kModules, b, m);
        src += buf;
      }
      src += "\tretf\n\tEND\n";
      tas86::AsmOptions o;
      o.sourceName = "m.a86";
      o.moduleName = "m" + std::to_string(m);
      tas86::AsmResult r = tas86::Assemble(src, o);
      if (r.status != 0) {
        std::fprintf(stderr, "%s", r.diagnostics.c_str());
        std::abort();
      }
      out.push_back(std::move(r.object));
    }
    return out;
  }();
  return objects;
}

void BM_BindrLink100Modules(benchmark::State& state) {
  const auto& objects = Objects();
  size_t bytes = 0, image = 0;
  for (const auto& o : objects) bytes += o.size();
  for (auto _ : state) {
    outside::Linker linker;
    for (int m = 0; m < kModules; ++m)
      linker.AddObject("m" + std::to_string(m) + ".obj", objects[static_cast<size_t>(m)]);
    outside::LinkOutput out;
    if (!linker.Link(out)) state.SkipWithError(linker.Errors().front().c_str());
    image = out.image.size();
    benchmark::DoNotOptimize(out.hex.data());
  }
  state.counters["object_bytes"] = static_cast<double>(bytes);
  state.counters["image_bytes"] = static_cast<double>(image);
  state.counters["object_bytes_per_second"] =
      benchmark::Counter(static_cast<double>(bytes) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BindrLink100Modules)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
