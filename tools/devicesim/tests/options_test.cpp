// devicesim's command line: a numeric option takes a whole number in its
// range and nothing else; a value that is empty, signed where it may not
// be, too large or followed by more is refused with the usage (status 2)
// before the device starts. --help is the usage on standard output, status 0.
#include "common/tests/testutil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <string>
#include <vector>

namespace {

using testutil::Quote;

struct Outcome {
  int status = -1;
  std::string out, err;
};

// Runs devicesim with the option and its value in `dir`; once it serves
// (its slave's path on standard output) it is told to stop. Each wait ends
// after 30 s (then it is told to stop, or killed).
Outcome RunSim(const std::string& dir, const std::string& option, const std::string& value) {
  const std::string sim = Quote(std::string(KIT_BIN_DIR) + "/devicesim");
  auto r = testutil::Run(
      "cd " + Quote(dir) + " && rm -f out.txt err.txt && (" + sim + " " + option + " " +
      Quote(value) +
      " > out.txt 2> err.txt & pid=$!; deadline=1500; "
      "while [ ! -s out.txt ] && [ ! -s err.txt ] && [ $deadline -gt 0 ]; do sleep 0.02; "
      "deadline=$((deadline-1)); done; if [ -s out.txt ] || [ $deadline -le 0 ]; then "
      "kill -TERM $pid; fi; deadline=500; while kill -0 $pid 2>/dev/null && [ $deadline -gt 0 ]; "
      "do sleep 0.02; deadline=$((deadline-1)); done; kill -KILL $pid 2>/dev/null; wait $pid; "
      "echo $?)");
  Outcome o;
  o.status = std::stoi(r.output);
  o.out = testutil::ReadFile(dir + "/out.txt");
  o.err = testutil::ReadFile(dir + "/err.txt");
  return o;
}

TEST(DevicesimOptions, EveryNumberIsWholeAndInItsRange) {
  testutil::TempDir dir;
  // The ways a number goes wrong: empty, signed, blank or '+' before it,
  // more after it, too large for its field or for a number at all.
  const std::vector<std::string> counts = {"",   "-1",         "+5",
                                           "5x", "2147483648", "99999999999999999999"};
  struct Row {
    std::string option;
    std::vector<std::string> good, bad;
  };
  std::vector<Row> rows = {
      {"--banks", {"255", "0x10"}, {"", " 5", "-1", "256", "5x"}},
      {"--base", {"0xFFFFFFFF"}, {"", "-1", "0x100000000", "0x"}},
      {"--addin", {"255:none.adi"}, {":none.adi", "-1:none.adi", "256:none.adi", " 1:none.adi"}},
      {"--datafile", {"65535:none.adt"}, {":none.adt", "65536:none.adt", "1"}},
      {"--knob", {"nakPacket=-1"}, {"nakPacket=", "nakPacket= 1", "nakPacket=2147483648"}},
      {"--refuse-install", {"7"}, counts},
      {"--hang-up-at-packet", {"0"}, {"", "-1"}},
      {"--silent-from-packet", {"0"}, {"", "-1"}},
      {"--os-sum-offset", {"0xFFFFFFFF"}, {"", "-1", "0x100000000"}},
      {"--os-nak-frame", {"3", "3:2"}, {"", "-1", "3:", ":2", "3:-1", "3:x", "2147483648"}},
      {"--os-fault", {"cancel:0"}, {"cancel", "cancel:-1", "cancel:5x", "cancel:2147483648"}},
      {"--os-boot-line", {"long:0"}, {"long", "long:-1", "long: 1", "long:x"}},
  };
  // Each fault and each boot-line fault without its number.
  for (const char* word : {"cancel", "silent", "hangup"})
    rows.push_back({"--os-fault", {std::string(word) + ":5"}, {std::string(word) + ":"}});
  for (const char* word : {"long", "crc", "digit"})
    rows.push_back({"--os-boot-line", {std::string(word) + ":2"}, {std::string(word) + ":"}});
  // Every value in a folder of its own, a few at a time.
  struct Case {
    std::string option, value;
    bool good;
    std::future<Outcome> outcome;
  };
  std::vector<Case> cases;
  for (const Row& row : rows) {
    for (const std::string& v : row.bad) cases.push_back({row.option, v, false, {}});
    for (const std::string& v : row.good) cases.push_back({row.option, v, true, {}});
  }
  constexpr size_t kAtOnce = 4;
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string sub = dir / std::to_string(i);
    std::filesystem::create_directory(sub);
    cases[i].outcome = std::async(std::launch::async, RunSim, sub, cases[i].option, cases[i].value);
    if (i >= kAtOnce) cases[i - kAtOnce].outcome.wait();
  }
  for (Case& c : cases) {
    SCOPED_TRACE(c.option + " '" + c.value + "'");
    const Outcome o = c.outcome.get();
    if (!c.good) {
      EXPECT_EQ(o.status, 2);
      EXPECT_EQ(o.out, "");  // the device never started
      EXPECT_EQ(
          o.err.rfind("devicesim: bad argument: " + c.option + " " + c.value + "\nusage: ", 0), 0u)
          << o.err;
      continue;
    }
    EXPECT_EQ(o.err.find("bad argument"), std::string::npos) << o.err;
    EXPECT_NE(o.status, 2);
    // The add-in and data files are not there; every other value serves.
    if (c.option != "--addin" && c.option != "--datafile") {
      EXPECT_EQ(o.status, 0) << o.err;
      EXPECT_EQ(o.out.rfind("/dev/pts/", 0), 0u) << o.out;
    }
  }
}

TEST(DevicesimOptions, HelpIsTheUsage) {
  testutil::TempDir dir;
  const std::string sim = Quote(std::string(KIT_BIN_DIR) + "/devicesim");
  auto r = testutil::Run("cd " + Quote(dir.path()) + " && " + sim + " --help 2> err.txt");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output.rfind("usage: devicesim [--pace]", 0), 0u) << r.output;
  EXPECT_NE(r.output.find("[--os-eot sum|ack|failed|nak] [--os-nak-frame N[:TIMES]]\n"),
            std::string::npos);
  EXPECT_EQ(testutil::ReadFile(dir / "err.txt"), "");
  // After other options too, and before any value is read.
  r = testutil::Run("cd " + Quote(dir.path()) + " && " + sim + " --pace --help --banks x");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output.rfind("usage: ", 0), 0u) << r.output;
}

}  // namespace
