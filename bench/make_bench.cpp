// A no-op run of buildx next to GNU make (make -r -R) over one generated tree
// of N up-to-date targets (each o<i>.o made from s<i>.c, all of them
// dependencies of "all"). The two programs are started alternately, several
// times, and the medians of their wall times are compared: "make/buildx" is
// how many times faster buildx is.
//
// make_bench [repetitions] [sizes...]   (default: 9 repetitions, 2000 20000)
#include <benchmark/benchmark.h>

#include <fcntl.h>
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

double TimeRun(const std::vector<std::string>& argv, const fs::path& dir) {
  platform::ProcessOptions o;
  o.workingDirectory = dir.string();
  o.captureOutput = true;
  o.captureError = true;
  auto start = std::chrono::steady_clock::now();
  platform::ProcessResult r = platform::RunProcess(argv, o);
  auto end = std::chrono::steady_clock::now();
  if (!r.Succeeded()) {
    std::fprintf(stderr, "%s failed (%d): %s%s\n", argv[0].c_str(), r.exitCode, r.output.c_str(),
                 r.errorOutput.c_str());
    std::exit(1);
  }
  return std::chrono::duration<double, std::milli>(end - start).count();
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
  const std::vector<std::string> buildx{std::string(KIT_BIN_DIR) + "/buildx", "-r"};
  const std::vector<std::string> gnu{"make", "-r", "-R"};

  std::printf("%8s %6s %14s %14s %12s\n", "targets", "reps", "buildx ms", "make -r -R ms",
              "make/buildx");
  for (int n : sizes) {
    fs::path dir = MakeTree(n);
    TimeRun(buildx, dir);  // warm the file cache for both
    TimeRun(gnu, dir);
    std::vector<double> ours, theirs;
    for (int r = 0; r < reps; ++r) {
      // Alternate which one goes first, so neither always follows the other.
      if (r % 2 == 0) {
        ours.push_back(TimeRun(buildx, dir));
        theirs.push_back(TimeRun(gnu, dir));
      } else {
        theirs.push_back(TimeRun(gnu, dir));
        ours.push_back(TimeRun(buildx, dir));
      }
    }
    double a = Median(ours), b = Median(theirs);
    std::printf("%8d %6d %14.2f %14.2f %12.2f\n", n, reps, a, b, b / a);
    benchmark::DoNotOptimize(a);
    fs::remove_all(dir);
  }
  return 0;
}
