// File times as the update asks for them: each name's time read once, and
// after a command only what the command may have changed read again: the
// target's own time and the names the walk had not got to, so that one
// target remade in a large tree does not read the whole rest of it twice.
// The counts come from a file system interface that counts the reads.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "run_fixture.h"
#include "toolchain/make/host.h"
#include "toolchain/make/make.h"

namespace {

template <class Base>
class Counting : public Base {
 public:
  std::map<std::string, int> reads;
  int total = 0;
  int64_t FileTime(const std::string& name) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++reads[name];
      ++total;
    }
    return Base::FileTime(name);
  }

 private:
  std::mutex mutex_;
};

// buildx with the arguments after the program name; its standard error (the
// command lines it ran) and exit status.
template <class Host>
std::string RunBuildx(Host& host, const std::vector<std::string>& args, int& status) {
  FILE* out = std::tmpfile();
  FILE* err = std::tmpfile();
  std::string text;
  {
    buildx::Make make(host, out, err);
    std::vector<std::string> all{"buildx"};
    all.insert(all.end(), args.begin(), args.end());
    status = make.Run(all);
  }
  std::rewind(err);
  for (int c; (c = std::fgetc(err)) != EOF;) text += static_cast<char>(c);
  std::fclose(out);
  std::fclose(err);
  return text;
}

// lib.a from n objects, each made from its source by "true"; in memory, every
// file there except the objects listed as missing.
void Tree(Counting<buildx::MemoryHost>& host, int n, const std::vector<int>& missing) {
  std::string mk = "all: lib.a\n";
  for (int i = 0; i < n; i += 100) {
    mk += "lib.a:";
    for (int k = i; k < std::min(n, i + 100); ++k) mk += " o" + std::to_string(k) + ".o";
    mk += "\n";
  }
  mk += "\ttrue lib\n";
  for (int i = 0; i < n; ++i) {
    const std::string k = std::to_string(i);
    mk += "o" + k + ".o: s" + k + ".c\n\ttrue o" + k + "\n";
    host.files["s" + k + ".c"] = "";
    host.files["o" + k + ".o"] = "";
  }
  for (int i : missing) host.files.erase("o" + std::to_string(i) + ".o");
  host.files["lib.a"] = "";
  host.files["makefile"] = mk;
}

TEST(BuildxFileTimes, EachNameIsReadOnceWhenNothingRuns) {
  for (int n : {10, 10000}) {
    Counting<buildx::MemoryHost> host;
    Tree(host, n, {});
    int status = -1;
    EXPECT_EQ(RunBuildx(host, {"-r"}, status), "");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(host.total, 2 * n + 2) << n;  // sources, objects, lib.a, all
    for (const auto& [name, count] : host.reads) ASSERT_EQ(count, 1) << name;
  }
}

// One object remade among many, at the start and in the middle of the walk: its time is read again
// after its command; names read before the command are not; the rest is read at most twice, and all
// in all much less than the tree again.
TEST(BuildxFileTimes, AfterACommandOnlyWhatItMayHaveChangedIsReadAgain) {
  constexpr int n = 20000;
  for (int k : {0, n / 2}) {
    Counting<buildx::MemoryHost> host;
    Tree(host, n, {k});
    int status = -1;
    EXPECT_EQ(RunBuildx(host, {"-r"}, status), "true o" + std::to_string(k) + "\n");
    EXPECT_EQ(status, 0);
    const std::string remade = "o" + std::to_string(k) + ".o";
    EXPECT_EQ(host.reads[remade], 2) << k;
    for (int i = 0; i < k; ++i) {
      ASSERT_EQ(host.reads["s" + std::to_string(i) + ".c"], 1) << i;
      ASSERT_EQ(host.reads["o" + std::to_string(i) + ".o"], 1) << i;
    }
    for (const auto& [name, count] : host.reads) ASSERT_LE(count, 2) << name;
    EXPECT_LE(host.total, 2 * n + 2 + n / 4) << k;
  }
}

// Remade one after the other, each target's names are read about once.
TEST(BuildxFileTimes, RemakingEveryTargetReadsLittleTwice) {
  constexpr int n = 300;
  std::vector<int> all;
  for (int i = 0; i < n; ++i) all.push_back(i);
  Counting<buildx::MemoryHost> host;
  Tree(host, n, all);
  int status = -1;
  RunBuildx(host, {"-r", "-s"}, status);
  EXPECT_EQ(status, 0);
  EXPECT_LE(host.total, 2 * (2 * n + 2) + 1);
  for (const auto& [name, count] : host.reads) ASSERT_LE(count, 3) << name;
}

// A command that writes a file besides its target: a later target that
// depends on that file sees the time it has after the command, as when every
// time is read only when the walk gets to it. Real files and commands.
TEST(BuildxFileTimes, AFileACommandWroteIsSeenByLaterTargets) {
  buildx_test::TempFolder dir;
  auto p = [&](const std::string& name) { return (dir.path() / name).string(); };
  dir.Add({"s.c", 150, "x\n"});
  dir.Add({"o.o", 100, "x\n"});
  dir.Add({"side.h", 50, "x\n"});
  dir.Add({"late.out", 100, "x\n"});
  dir.Write("makefile", "both: " + p("o.o") + " " + p("late.out") + "\n" + p("o.o") + ": " +
                            p("s.c") + "\n\tcp " + p("s.c") + " " + p("o.o") + "\n\ttouch " +
                            p("side.h") + "\n" + p("late.out") + ": " + p("side.h") + "\n\ttouch " +
                            p("late.out") + "\n");
  Counting<buildx::SystemHost> host;
  int status = -1;
  EXPECT_EQ(RunBuildx(host, {"-r", "-f", p("makefile")}, status),
            "cp " + p("s.c") + " " + p("o.o") + "\ntouch " + p("side.h") + "\ntouch " +
                p("late.out") + "\n");
  EXPECT_EQ(status, 0);
}

}  // namespace
