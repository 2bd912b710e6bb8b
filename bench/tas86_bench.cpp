// tas86 next to nasm -f obj on generated programs of 10,000 to 200,000
// lines, each in 20 and in 200 code segments (the same program in both
// syntaxes, from bench/tas86_sources.py's shape): passes, lines per second
// in process and as the program, and nasm's time over tas86's from the same
// run. Runs alternate between the two programs; medians.
//
// tas86_bench [repetitions] [lines...]   (default: 5 repetitions,
//                                         10000 20000 50000 100000 200000)
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "assembler.h"

namespace {

struct Sources {
  std::string tas, nasm;
};

// Ten lines per block: loads and stores through bp and bx+si, ALU with
// immediates, a forward conditional jump, a call to an external, a backward
// jump; the blocks are shared out evenly over the segments.
Sources Generate(int lines, int segments) {
  Sources g;
  g.tas = "\textrn\text1\n";
  g.nasm = "extern ext1\n";
  const int blocks = lines / 10;
  const int perSegment = std::max(1, (blocks + segments - 1) / segments);
  char buf[512];
  for (int b = 0; b < blocks; ++b) {
    if (b % perSegment == 0) {
      std::snprintf(buf, sizeof buf, "S%d\tcseg\n", b / perSegment);
      g.tas += buf;
      std::snprintf(buf, sizeof buf, "segment S%d public class=CODE align=1\n", b / perSegment);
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
  return g;
}

double Seconds(const std::chrono::steady_clock::time_point& from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

double RunCommand(const std::string& cmd) {
  const auto start = std::chrono::steady_clock::now();
  if (std::system(cmd.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", cmd.c_str());
    std::exit(1);
  }
  return Seconds(start);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::vector<int> sizes;
  for (int i = 2; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {10000, 20000, 50000, 100000, 200000};
  const bool haveNasm = std::system("nasm -v >/dev/null 2>&1") == 0;

  char tmpl[] = "/tmp/tas86bench.XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string dir = tmpl;
  const std::string src = dir + "/gen.a86", nsrc = dir + "/gen.asm";

  std::printf("%8s %5s %6s %12s %12s %10s %10s %8s\n", "lines", "segs", "passes", "lines/s",
              "prog lines/s", "tas86 ms", "nasm ms", "nasm/tas");
  for (int segments : {20, 200}) {
    for (int lines : sizes) {
      const Sources s = Generate(lines, segments);
      std::ofstream(src) << s.tas;
      std::ofstream(nsrc) << s.nasm;
      tas86::AsmOptions o;
      o.sourceName = "gen.a86";
      o.moduleName = "gen";
      std::vector<double> inProcess, program, nasm;
      int passes = 0;
      for (int r = 0; r < reps; ++r) {
        const auto start = std::chrono::steady_clock::now();
        tas86::AsmResult a = tas86::Assemble(s.tas, o);
        inProcess.push_back(Seconds(start));
        if (a.status != 0) {
          std::fprintf(stderr, "%s\n", a.diagnostics.substr(0, 400).c_str());
          return 1;
        }
        passes = a.passes;
        benchmark::DoNotOptimize(a.object.data());
        // Alternate which program goes first.
        const std::string tasCmd = std::string(TAS86_BIN) + " -o " + dir + "/gen.obj " + src;
        const std::string nasmCmd = "nasm -f obj -o " + dir + "/n.obj " + nsrc;
        if (r % 2 == 0 || !haveNasm) {
          program.push_back(RunCommand(tasCmd));
          if (haveNasm) nasm.push_back(RunCommand(nasmCmd));
        } else {
          nasm.push_back(RunCommand(nasmCmd));
          program.push_back(RunCommand(tasCmd));
        }
      }
      const double t = Median(inProcess), p = Median(program);
      const double n = haveNasm ? Median(nasm) : 0;
      std::printf("%8d %5d %6d %12.0f %12.0f %10.1f %10.1f %8.2f\n", lines, segments, passes,
                  lines / t, lines / p, p * 1000, n * 1000, haveNasm ? n / p : 0.0);
      std::fflush(stdout);
    }
  }
  for (const char* f : {"/gen.a86", "/gen.asm", "/gen.obj", "/n.obj"}) unlink((dir + f).c_str());
  rmdir(dir.c_str());
  return 0;
}
