// buildx next to GNU make (make -r -R) over one generated tree of N targets
// (each o<i>.o made from s<i>.c by cp, all of them dependencies of "all"):
// a no-op run, and a run with one source touched (s0.c, then s<N/2>.c, newer
// than its object, which each run remakes; the object is dated back before
// the next run).
// The two programs are started alternately, several times; the medians of
// their wall times and of their CPU times (user and system, children
// included) are compared as make / buildx, so above 1 buildx is the quicker.
// When strace is on PATH, each program's stat calls (stat, newfstatat,
// statx, threads and children included) are counted in one more run.
//
// make_bench [repetitions] [sizes...]   (default: 9 repetitions, 2000 20000)
// MAKE_BENCH_BUILDX=path runs that buildx instead of this build's.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/process/process.h"

namespace fs = std::filesystem;

namespace {

void Date(const fs::path& p, time_t t) {
  struct timespec ts[2] = {{t, 0}, {t, 0}};
  utimensat(AT_FDCWD, p.c_str(), ts, 0);
}

fs::path MakeTree(int n) {
  char pattern[] = "/tmp/make_bench_XXXXXX";
  fs::path dir = mkdtemp(pattern);
  std::ofstream mk(dir / "makefile");
  // Dependencies of "all" in rules of 100 names each: lines stay short, and
  // both programs merge the lists.
  for (int i = 0; i < n; i += 100) {
    mk << "all:";
    for (int k = i; k < std::min(n, i + 100); ++k) mk << " o" << k << ".o";
    mk << "\n";
  }
  for (int i = 0; i < n; ++i) mk << "o" << i << ".o: s" << i << ".c\n\tcp $< $@\n";
  mk.close();
  for (int i = 0; i < n; ++i) {
    std::string num = std::to_string(i);
    fs::path s = dir / ("s" + num + ".c");
    fs::path o = dir / ("o" + num + ".o");
    std::ofstream(s) << "x\n";
    std::ofstream(o) << "x\n";
    Date(s, 1600000000);
    Date(o, 1600000100);
  }
  return dir;
}

struct Times {
  double wallMs, cpuMs;
};

double ChildrenCpuMs() {
  rusage u;
  getrusage(RUSAGE_CHILDREN, &u);
  return (double(u.ru_utime.tv_sec) + double(u.ru_stime.tv_sec)) * 1e3 +
         (double(u.ru_utime.tv_usec) + double(u.ru_stime.tv_usec)) * 1e-3;
}

platform::ProcessResult Start(const std::vector<std::string>& argv, const fs::path& dir) {
  platform::ProcessOptions o;
  o.workingDirectory = dir.string();
  o.captureOutput = true;
  o.captureError = true;
  platform::ProcessResult r = platform::RunProcess(argv, o);
  if (!r.Succeeded()) {
    std::fprintf(stderr, "%s failed (%d): %s%s\n", argv[0].c_str(), r.exitCode, r.output.c_str(),
                 r.errorOutput.c_str());
    std::exit(1);
  }
  return r;
}

// With `stale`, that object is dated back before the run, so the run remakes it.
Times TimeRun(const std::vector<std::string>& argv, const fs::path& dir, const fs::path& stale) {
  if (!stale.empty()) Date(stale, 1600000100);
  const double cpu = ChildrenCpuMs();
  auto start = std::chrono::steady_clock::now();
  Start(argv, dir);
  auto end = std::chrono::steady_clock::now();
  return {std::chrono::duration<double, std::milli>(end - start).count(), ChildrenCpuMs() - cpu};
}

// The stat calls of one run, from strace's summary; -1 without strace.
long CountStats(const std::vector<std::string>& argv, const fs::path& dir, const fs::path& stale) {
  static const bool haveStrace = std::system("strace -V >/dev/null 2>&1") == 0;
  if (!haveStrace) return -1;
  if (!stale.empty()) Date(stale, 1600000100);
  const fs::path summary = dir / "strace.out";
  std::vector<std::string> traced{
      "strace", "-f", "-c", "-o", summary.string(), "-e", "trace=stat,newfstatat,statx"};
  traced.insert(traced.end(), argv.begin(), argv.end());
  Start(traced, dir);
  std::ifstream in(summary);
  long calls = -1;
  for (std::string line; std::getline(in, line);) {
    if (line.find("total") == std::string::npos) continue;
    // "100.00    0.001234           0     40006           total"
    double percent, seconds;
    long perCall, count;
    if (std::sscanf(line.c_str(), "%lf %lf %ld %ld", &percent, &seconds, &perCall, &count) == 4)
      calls = count;
  }
  fs::remove(summary);
  return calls;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  int reps = argc > 1 ? std::atoi(argv[1]) : 9;
  std::vector<int> sizes;
  for (int i = 2; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {2000, 20000};
  // MAKE_BENCH_BUILDX: another buildx to compare (an earlier build's).
  const char* other = std::getenv("MAKE_BENCH_BUILDX");
  const std::vector<std::string> buildx{
      other && *other ? std::string(other) : std::string(KIT_BIN_DIR) + "/buildx", "-r"};
  const std::vector<std::string> gnu{"make", "-r", "-R"};

  std::printf("%8s %-8s %4s %10s %10s %8s %10s %10s %8s %9s %9s\n", "targets", "run", "reps",
              "buildx ms", "make ms", "wall m/b", "buildx cpu", "make cpu", "cpu m/b", "buildx st",
              "make st");
  for (int n : sizes) {
    fs::path dir = MakeTree(n);
    // No-op; the first source touched; the middle one touched.
    for (int touched = 0; touched < 3; ++touched) {
      fs::path stale;
      if (touched) {
        const std::string k = std::to_string(touched == 1 ? 0 : n / 2);
        Date(dir / ("s" + k + ".c"), 1600000200);
        stale = dir / ("o" + k + ".o");
      }
      TimeRun(buildx, dir, stale);  // warm the file cache for both
      TimeRun(gnu, dir, stale);
      std::vector<double> oursWall, theirsWall, oursCpu, theirsCpu;
      for (int r = 0; r < reps; ++r) {
        // Alternate which one goes first, so neither always follows the other.
        Times a, b;
        if (r % 2 == 0) {
          a = TimeRun(buildx, dir, stale);
          b = TimeRun(gnu, dir, stale);
        } else {
          b = TimeRun(gnu, dir, stale);
          a = TimeRun(buildx, dir, stale);
        }
        oursWall.push_back(a.wallMs);
        oursCpu.push_back(a.cpuMs);
        theirsWall.push_back(b.wallMs);
        theirsCpu.push_back(b.cpuMs);
      }
      const double aw = Median(oursWall), bw = Median(theirsWall);
      const double ac = Median(oursCpu), bc = Median(theirsCpu);
      const long as = CountStats(buildx, dir, stale), bs = CountStats(gnu, dir, stale);
      std::printf("%8d %-8s %4d %10.2f %10.2f %8.2f %10.2f %10.2f %8.2f %9ld %9ld\n", n,
                  touched == 0   ? "no-op"
                  : touched == 1 ? "1st new"
                                 : "mid new",
                  reps, aw, bw, bw / aw, ac, bc, bc / ac, as, bs);
      benchmark::DoNotOptimize(aw);
    }
    fs::remove_all(dir);
  }
  return 0;
}
