// The manager's link and the simulated device over a real pseudo-terminal.
// The manager's clock runs fifty times faster than real time, so its 30 s
// limits take 0.6 s; every wait here is bounded.
#include "appmgr/link/link.h"
#include "platform/serial/termiosline.h"
#include "tools/devicesim/ptydevice.h"
#include "tools/devicesim/testing/fastclock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

using namespace appmgr;
using namespace devicesim;
using Bytes = std::vector<uint8_t>;

extern char** environ;

namespace {

struct Manager {
  FastClock clock;
  TCOMM comm;
  DeviceLink link{comm, clock};
  uint32_t counter = 0;
  explicit Manager(const std::string& path) : comm(PosixDeviceOpener(path), clock) {
    comm.SetPortSpeed(9600);
    comm.SetFlowControl(FlowBit(TX_XFLOW) | FlowBit(RX_XFLOW));
    comm.Open();
    comm.SetSignals(kSignalDtr);
    comm.ClearSignals(kSignalRts);
  }
  bool Connect(int index) {
    link.SendDummyData();
    return link.WaitENQ() && link.NegotiateCommParam(counter, index);
  }
  bool Synchronise() {
    return link.XmitPacketEx(kPtSync, counter, false, true, nullptr, 0, 0, 0) == kXmitAck &&
           link.XmitPacketEx(kPtSync, counter, false, true, nullptr, 0, 0, 0) == kXmitAck &&
           link.XmitPacketEx(kPtInventory, counter, false, true, nullptr, 0, 0, 0) == kXmitAck;
  }
  bool Receive(bool longWait, RecvInfo* info, Bytes* data) {
    data->resize(kMaxPacketData);
    bool ok = link.RecvPacketEx(longWait, data->data(), data->size(), info);
    data->resize(ok ? info->length : 0);
    return ok;
  }
};

// The system information record as the device sends it first.
Bytes SystemRecordWire() {
  const Bytes data = {8, 'R', '7', '3', '9', 0x00, 0x00, 0x08, 0x00};
  return EscapeFrame(BuildFrame(kPtRecord, 0, 2, data.data(), data.size()));
}

class PtySpeeds : public ::testing::TestWithParam<int> {};

TEST_P(PtySpeeds, NegotiatesAndExchangesPackets) {
  const int index = GetParam();
  PtyDevice device;
  ASSERT_TRUE(device.ok());
  device.Start();
  Manager pc(device.SlavePath());
  ASSERT_TRUE(pc.Connect(index));
  EXPECT_EQ(pc.comm.CurrentDCB().speed, SpeedOfIndex(index));
  ASSERT_TRUE(pc.Synchronise());
  RecvInfo info;
  Bytes data;
  ASSERT_TRUE(pc.Receive(false, &info, &data));
  EXPECT_EQ(info.mark, 2);
  EXPECT_EQ(data, (Bytes{8, 'R', '7', '3', '9', 0x00, 0x00, 0x08, 0x00}));
  ASSERT_TRUE(pc.Receive(false, &info, &data));
  EXPECT_EQ(info.length, 0u);
  ASSERT_TRUE(pc.Receive(true, &info, &data));
  EXPECT_EQ(info.length, 0u);
  device.Stop();
  device.With([&](DeviceSim& sim) {
    EXPECT_EQ(sim.speed(), SpeedOfIndex(index))
        << "the device switched to the rate the PC set on the line";
    EXPECT_EQ(sim.connections(), 1);
    EXPECT_EQ(sim.wrongSpeedBytes(), 0);
    for (const std::string& v : sim.violations()) ADD_FAILURE() << "device saw: " << v;
  });
}

// Every rate of the speed table; the manager's settings offer 7 to 11.
INSTANTIATE_TEST_SUITE_P(Index, PtySpeeds, ::testing::Range(2, 12));

TEST(PtyFailures, NegotiationAndTransferFaults) {
  enum Step { kNegotiate, kInventory, kNowhere };
  struct Case {
    const char* what;
    std::function<void(DeviceSim&)> knob;
    Step failsAt;
    bool timedOut;
    bool lineLost;
  } cases[] = {
      {"no answer to the speed request",
       [](DeviceSim& s) { s.knobs.speedAnswer = Answer::kSilent; }, kNegotiate, true, false},
      {"a wrong answer", [](DeviceSim& s) { s.knobs.speedAnswer = Answer::kOther; }, kNegotiate,
       true, false},
      {"the speed refused", [](DeviceSim& s) { s.knobs.speedAnswer = Answer::kNak; }, kNegotiate,
       false, false},
      {"the device stays at 9600", [](DeviceSim& s) { s.knobs.switchSpeed = false; }, kNegotiate,
       true, false},
      {"three CRC errors (recovered)",
       [](DeviceSim& s) {
         s.knobs.corruptPacket = 0;
         s.knobs.corruptTimes = 3;
       },
       kNowhere, false, false},
      {"four CRC errors",
       [](DeviceSim& s) {
         s.knobs.corruptPacket = 0;
         s.knobs.corruptTimes = 4;
       },
       kInventory, false, false},
      // Before the first record the device has sent 6 ENQ, an ACK, 6 ENQ
      // and three ACKs: the record's frame starts at byte 16, its data at 23.
      {"a byte dropped", [](DeviceSim& s) { s.knobs.dropOutByte = 24; }, kInventory, true, false},
      {"the device closes mid-packet",
       [](DeviceSim& s) {
         s.knobs.hangUpAtOutByte = 16 + static_cast<long>(SystemRecordWire().size()) + 4;
       },
       kInventory, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PtyDevice device;
    ASSERT_TRUE(device.ok());
    device.With([&](DeviceSim& s) { c.knob(s); });
    device.Start();
    Manager pc(device.SlavePath());
    bool connected = pc.Connect(11);
    EXPECT_EQ(connected, c.failsAt != kNegotiate);
    if (connected) {
      ASSERT_TRUE(pc.Synchronise());
      RecvInfo info;
      Bytes data;
      bool ok = pc.Receive(false, &info, &data) && pc.Receive(false, &info, &data) &&
                pc.Receive(true, &info, &data);
      EXPECT_EQ(ok, c.failsAt != kInventory);
    }
    EXPECT_EQ(pc.link.timedOut, c.timedOut);
    EXPECT_EQ(pc.comm.LineLost(), c.lineLost);
    if (c.lineLost) {
      EXPECT_EQ(pc.comm.Handle(), 0u);
    }
    device.Stop();
  }
}

// The program started with its arguments, its standard output and error
// each on a pipe. Whatever a test does, the program does not outlive it,
// and every wait for it is bounded.
class SimProcess {
 public:
  explicit SimProcess(const std::vector<std::string>& args) {
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    if (pipe2(err, O_CLOEXEC) != 0) {
      close(out[0]);
      close(out[1]);
      return;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    std::string program = std::string(KIT_BIN_DIR) + "/devicesim";
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, program.c_str(), &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  ~SimProcess() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status_, 0);
    }
    if (out_ >= 0) close(out_);
    if (err_ >= 0) close(err_);
  }
  bool Started() const { return pid_ > 0; }

  // The first line of standard output (the slave's path), or what came
  // before the program ended or 5 s passed without a byte.
  std::string FirstLine() {
    std::string line;
    char ch;
    pollfd p{out_, POLLIN, 0};
    while (line.size() < 200 && poll(&p, 1, 5000) > 0 && read(out_, &ch, 1) == 1 && ch != '\n')
      line += ch;
    return line;
  }
  // Waits up to `ms` for the program's end; its wait status then.
  bool WaitExit(int ms) {
    // A process descriptor polls readable once the process has ended.
    int fd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    if (fd >= 0) {
      pollfd e{fd, POLLIN, 0};
      poll(&e, 1, ms);
      close(fd);
    }
    reaped_ = waitpid(pid_, &status_, WNOHANG) == pid_;
    return reaped_;
  }
  int status() const { return status_; }
  void Signal(int sig) { kill(pid_, sig); }
  // Standard error, read to its end (once the program has ended).
  std::string Errors() {
    std::string text;
    char buf[256];
    ssize_t n;
    while ((n = read(err_, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    return text;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
  bool reaped_ = false;
  int status_ = 0;
};

// The program: prints the slave's path, serves, reports on SIGTERM.
TEST(DevicesimProgram, ServesAConnectionOnThePrintedPath) {
  SimProcess sim({});
  ASSERT_TRUE(sim.Started());
  const std::string path = sim.FirstLine();
  ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;
  {
    Manager pc(path);
    EXPECT_TRUE(pc.Connect(11));
    EXPECT_TRUE(pc.Synchronise());
  }
  sim.Signal(SIGTERM);
  ASSERT_TRUE(sim.WaitExit(10000)) << "devicesim did not stop on SIGTERM";
  EXPECT_TRUE(WIFEXITED(sim.status()));
  EXPECT_EQ(WEXITSTATUS(sim.status()), 0);
  const std::string report = sim.Errors();
  EXPECT_NE(report.find("devicesim: 1 connection(s), 4 packet(s) received"), std::string::npos)
      << report;
}

// Every choice that the usage text offers for an option ("[--name a|b:N]")
// is taken: the program serves with it (N given as 1), it does not answer
// with the usage again.
TEST(DevicesimProgram, TakesEveryChoiceItsUsageOffers) {
  SimProcess refused({"--no-such-option"});
  ASSERT_TRUE(refused.Started());
  ASSERT_TRUE(refused.WaitExit(30000));
  EXPECT_EQ(WEXITSTATUS(refused.status()), 2);
  const std::string usage = refused.Errors();
  ASSERT_NE(usage.find("usage: devicesim"), std::string::npos) << usage;
  const std::regex option(R"(\[(--[a-z-]+) ([^\] ]*\|[^\] ]*)\])");
  std::set<std::string> options;
  for (std::sregex_iterator m(usage.begin(), usage.end(), option), end; m != end; ++m) {
    std::stringstream alternatives((*m)[2].str());
    for (std::string choice; std::getline(alternatives, choice, '|');) {
      choice = std::regex_replace(choice, std::regex(":N$"), ":1");
      SCOPED_TRACE((*m)[1].str() + " " + choice);
      options.insert((*m)[1].str());
      SimProcess sim({(*m)[1].str(), choice});
      ASSERT_TRUE(sim.Started());
      EXPECT_EQ(sim.FirstLine().rfind("/dev/pts/", 0), 0u);
      sim.Signal(SIGTERM);
      ASSERT_TRUE(sim.WaitExit(30000));
      EXPECT_EQ(sim.Errors().find("bad argument"), std::string::npos);
    }
  }
  EXPECT_EQ(options,
            (std::set<std::string>{"--speed-answer", "--os-fault", "--os-boot-line", "--os-eot"}))
      << usage;
}

}  // namespace

namespace {

// The paced line against a clock of our own: bytes the PC queued pass at the
// line rate, however late the device reads them, and an idle line banks
// no time.
TEST(PtyLinePacing, CarriesTheLineRateWhateverTheReader) {
  PtyLine line;
  ASSERT_TRUE(line.ok());
  uint64_t now = 1'000'000;
  line.SetMicroClock([&] { return now; });
  line.SetPacing(true);
  const int pc = ::open(line.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(pc, 0);
  platform::LineSettings settings;
  ASSERT_TRUE(platform::ReadLineSettings(pc, &settings));
  settings.speed = 115200;
  ASSERT_TRUE(platform::ApplyLineSettings(pc, settings));
  line.SetSpeed(115200);  // 11.52 bytes a millisecond
  auto queue = [&](size_t n) {
    const Bytes bytes(n, 0x55);
    ASSERT_EQ(::write(pc, bytes.data(), n), static_cast<ssize_t>(n));
    // The kernel moves them to the master's side on its own time.
    for (int i = 0; i < 1000 && line.Queued() < n; ++i) line.Wait(1);
    ASSERT_EQ(line.Queued(), n);
  };
  // All a read gets now: the device takes what the line carried so far.
  auto drain = [&] {
    size_t got = 0;
    uint8_t buf[512];
    for (size_t n; (n = line.Read(buf, sizeof buf)) > 0;) {
      got += n;
      for (size_t i = 0; i < n; ++i) EXPECT_EQ(buf[i], 0x55);
    }
    return got;
  };
  struct Step {
    size_t written;   // queued by the PC just before
    uint64_t waitUs;  // then the device looks this much later
    size_t read;      // and finds this many
  };
  const Step steps[] = {
      {3000, 5'000, 57},     // 5 ms of line time
      {0, 100'000, 1152},    // a device thread held up 100 ms loses nothing
      {0, 1'000'000, 1791},  // the rest, then the queue is empty
      {0, 500'000, 0},       // idle
      {100, 1'000, 11},      // idle time was not banked: 1 ms, 11 bytes
      {0, 20'000, 89},       // the rest of those
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(::testing::Message() << s.written << " queued, " << s.waitUs << " us");
    if (s.written) queue(s.written);
    now += s.waitUs;
    EXPECT_EQ(drain(), s.read);
  }
  ::close(pc);
}

}  // namespace
