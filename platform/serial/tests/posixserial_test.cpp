// The termios layer on a real pseudo-terminal: the manager's end is the
// slave, the test plays the device on the master.
#include "platform/serial/posixserial.h"
#include "platform/serial/termiosline.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <vector>

using namespace platform;

namespace {

// Holds the master side and the slave's path; each test opens its own device on that path. A test
// that closes the master sets master_ to -1, which keeps TearDown from closing the descriptor
// twice.
class PtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = OpenPseudoTerminal(&slave_);
    ASSERT_GE(master_, 0);
    // The master is opened blocking; without this change a write to a full queue could hang the
    // test.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  void TearDown() override {
    if (master_ >= 0) close(master_);
  }

  // Reads from the master until `n` bytes came or `ms` passed.
  std::vector<uint8_t> MasterRead(size_t n, int ms = 2000) {
    std::vector<uint8_t> got;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (got.size() < n && std::chrono::steady_clock::now() < deadline) {
      pollfd p{master_, POLLIN, 0};
      // Short polls let the loop check its deadline again every 50 ms.
      if (poll(&p, 1, 50) <= 0) continue;
      uint8_t buf[512];
      ssize_t r = read(master_, buf, sizeof buf);
      // Takes whatever has come, possibly more than n bytes, so surplus output shows up in the
      // caller's comparison.
      if (r > 0) got.insert(got.end(), buf, buf + r);
    }
    return got;
  }
  // The device's counterpart of MasterRead. It returns short, possibly empty, when the time runs
  // out.
  static std::vector<uint8_t> DeviceRead(SerialDevice& d, size_t n, int ms = 2000) {
    std::vector<uint8_t> got;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (got.size() < n && std::chrono::steady_clock::now() < deadline) {
      if (!d.WaitReadable(50)) continue;
      uint8_t buf[512];
      long r = d.Read(buf, sizeof buf);
      if (r > 0) got.insert(got.end(), buf, buf + r);
    }
    return got;
  }

  int master_ = -1;
  std::string slave_;
};

std::vector<uint8_t> AllBytes() {
  std::vector<uint8_t> v(256);
  for (int i = 0; i < 256; ++i) v[i] = static_cast<uint8_t>(i);
  return v;
}

TEST_F(PtyTest, EveryByteValuePassesBothWaysUnchanged) {
  PosixSerialDevice d(slave_);
  ASSERT_EQ(d.Open(), OpenStatus::kOk);
  // All 256 values include those a terminal in its usual mode would act on. With OPOST left on,
  // for example, 0x0A would reach the master as 0x0D 0x0A.
  const std::vector<uint8_t> all = AllBytes();
  ASSERT_EQ(d.Write(all.data(), all.size()), 256);
  EXPECT_EQ(MasterRead(256), all);
  ASSERT_EQ(write(master_, all.data(), all.size()), 256);
  EXPECT_EQ(DeviceRead(d, 256), all);
}

TEST_F(PtyTest, XonXoffOutputFlowSwallowsAndObeysTheControlBytes) {
  PosixSerialDevice d(slave_);
  ASSERT_EQ(d.Open(), OpenStatus::kOk);
  LineSettings s = d.Current();
  s.xonOut = true;
  ASSERT_TRUE(d.Apply(s));
  const uint8_t in[] = {'A', 0x13, 'B', 0x11, 'C'};
  ASSERT_EQ(write(master_, in, sizeof in), 5);
  // Five bytes went in and three come out: 0x13 and 0x11 are consumed, and input that follows an
  // XOFF is still delivered.
  EXPECT_EQ(DeviceRead(d, 3), (std::vector<uint8_t>{'A', 'B', 'C'}));

  const uint8_t xoff = 0x13, xon = 0x11;
  ASSERT_EQ(write(master_, &xoff, 1), 1);
  DeviceRead(d, 1, 100);  // lets the line discipline see it
  // While stopped the driver takes nothing.
  const uint8_t out[] = {'x', 'y'};
  EXPECT_EQ(d.Write(out, 2), 0);
  EXPECT_FALSE(d.WaitWritable(20));
  EXPECT_TRUE(MasterRead(1, 100).empty()) << "output must stop after XOFF";
  ASSERT_EQ(write(master_, &xon, 1), 1);
  EXPECT_TRUE(d.WaitWritable(2000));
  // The attempt made while stopped took 0 bytes, so sending both again cannot duplicate any.
  EXPECT_EQ(d.Write(out, 2), 2);
  EXPECT_EQ(MasterRead(2), (std::vector<uint8_t>{'x', 'y'}));
}

TEST_F(PtyTest, EveryRateIsVisibleOnTheMasterAndImpossibleFramesAreRefused) {
  PosixSerialDevice d(slave_);
  ASSERT_EQ(d.Open(), OpenStatus::kOk);
  // Open applies the default LineSettings, hence 9600. A settings query on the master answers for
  // the slave side, so the test sees what the device set.
  EXPECT_EQ(LineSpeedOf(master_), 9600u);
  for (uint32_t bps : {110u, 300u, 600u, 1200u, 2400u, 4800u, 9600u, 14400u, 19200u, 38400u, 56000u,
                       57600u, 115200u, 128000u, 256000u}) {
    LineSettings s = d.Current();
    s.speed = bps;
    ASSERT_TRUE(d.Apply(s)) << bps;
    EXPECT_EQ(LineSpeedOf(master_), bps);
    LineSettings back;
    ASSERT_TRUE(ReadLineSettings(master_, &back));
    EXPECT_EQ(back.speed, bps);
  }
  LineSettings s = d.Current();
  LineSettings bad = s;
  bad.wordSize = 4;
  EXPECT_FALSE(d.Apply(bad));
  bad = s;
  bad.stopBits = StopBits::kOneAndHalf;
  EXPECT_FALSE(d.Apply(bad));
  // Both refusals must leave the stored settings as they were.
  EXPECT_EQ(d.Current(), s);
  // Stop bits reach the line (a pseudo-terminal keeps 8 data bits and no
  // parity whatever it is told).
  s.stopBits = StopBits::kTwo;
  ASSERT_TRUE(d.Apply(s));
  LineSettings back;
  ASSERT_TRUE(ReadLineSettings(master_, &back));
  EXPECT_EQ(back.stopBits, StopBits::kTwo);
}

TEST_F(PtyTest, LinesArePresentUntilTheFarEndCloses) {
  PosixSerialDevice d(slave_);
  ASSERT_EQ(d.Open(), OpenStatus::kOk);
  d.SetDtr(true);  // no modem lines on a pseudo-terminal: ignored
  d.SetRts(false);
  EXPECT_EQ(d.ModemLines(), kLineCts | kLineDsr);
  // Open already found the ioctl missing, so SetDtr and SetRts above returned without touching the
  // line.
  EXPECT_FALSE(d.HasModemLines());
  EXPECT_FALSE(d.HungUp());
  close(master_);
  master_ = -1;
  EXPECT_TRUE(d.HungUp());
  EXPECT_EQ(d.ModemLines(), 0u);
  uint8_t b = 0;
  // Whether the read gives 0 or EIO after the hang-up, Read turns it into -1, so it cannot be
  // taken for an empty queue.
  EXPECT_EQ(d.Read(&b, 1), -1);
  EXPECT_EQ(d.Write(&b, 1), -1);
}

TEST_F(PtyTest, OpenFailures) {
  PosixSerialDevice first(slave_);
  ASSERT_EQ(first.Open(), OpenStatus::kOk);
  PosixSerialDevice second(slave_);
  // Root passes TIOCEXCL, and then it is the flock that refuses the second opener; either way the
  // status is the same.
  EXPECT_EQ(second.Open(), OpenStatus::kCannotOpen) << "a port serves one program";
  first.Close();
  // Works only because Close lifted both the exclusive mode and the lock.
  EXPECT_EQ(second.Open(), OpenStatus::kOk);

  PosixSerialDevice missing("/dev/no-such-serial-port");
  EXPECT_EQ(missing.Open(), OpenStatus::kCannotOpen);
  EXPECT_EQ(missing.LastError(), ENOENT);
  PosixSerialDevice notATty("/dev/null");
  // /dev/null opens without error, so it is the isatty check that rejects it.
  EXPECT_EQ(notATty.Open(), OpenStatus::kNotACommPort);
}

TEST_F(PtyTest, EventsReportNewInputOnceAndWakeUpOnRequest) {
  PosixSerialDevice d(slave_);
  ASSERT_EQ(d.Open(), OpenStatus::kOk);
  EXPECT_EQ(d.WaitEvent(kEvRxChar, 30), 0u);
  const uint8_t b = 'q';
  ASSERT_EQ(write(master_, &b, 1), 1);
  EXPECT_EQ(d.WaitEvent(kEvRxChar, 2000), kEvRxChar);
  // Still queued, nothing new: no second event.
  EXPECT_EQ(d.WaitEvent(kEvRxChar, 30), 0u);
  // Sent before the wait begins: the eventfd counter holds the wake-up, and WaitEvent returns 0 at
  // its first poll.
  d.WakeWaiters();
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(d.WaitEvent(kEvRxChar, 5000), 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(4));
  // WaitEvent only counts queued bytes and never reads them, so the 'q' is still there.
  EXPECT_EQ(d.InputQueued(), 1u);
  d.PurgeInput();
  EXPECT_EQ(d.InputQueued(), 0u);
  close(master_);
  master_ = -1;
  // The hang-up arrives as changes of CTS and DSR even though this line has no modem ioctls.
  EXPECT_EQ(d.WaitEvent(kEvCts | kEvDsr, 2000), kEvCts | kEvDsr);
}

}  // namespace
