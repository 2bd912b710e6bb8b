// The manager's core against the simulated device on a real
// pseudo-terminal, with a clock fifty times faster than real time: connect
// at every speed the settings offer, install a four-bank add-in, list it
// again on the next connection, Abort in the middle of an install, and a
// device that cancels a backup.
#include "appmgr/core/manager.h"
#include "appmgr/tests/managerfixture.h"
#include "common/tests/testutil.h"
#include "tools/devicesim/ptydevice.h"
#include "tools/devicesim/testing/fastclock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace appmgr;
using namespace devicesim;
using managertest::MakeAddin;

namespace {

// Time for the device to see the PC close its end, as between two
// connections a user makes.
void Pause() {
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

struct PtyManager {
  FastClock clock;
  TCOMM comm;
  DeviceLink link{comm, clock};
  managertest::RecordingUi ui;
  AddinManager mgr{comm, link, clock, ui};
  explicit PtyManager(const std::string& path) : comm(PosixDeviceOpener(path), clock) {
    link.SetCancelTransfer([this] { mgr.Abort(); });
  }
};

TEST(ManagerOverPty, ConnectsInstallsAndListsAgain) {
  testutil::TempDir dir;
  PtyDevice device;
  ASSERT_TRUE(device.ok());
  device.With([](DeviceSim& sim) { sim.system.bankCount = 8; });
  device.Start();
  PtyManager pc(device.SlavePath());
  for (int index = 7; index <= 11; ++index) {
    SCOPED_TRACE(index);
    pc.mgr.speedIndex = index;
    ASSERT_EQ(pc.mgr.AddinLink(), kResultOk);
    EXPECT_EQ(pc.comm.CurrentDCB().speed, SpeedOfIndex(index));
    EXPECT_EQ(pc.mgr.SyncroClose(), kResultOk);
    Pause();
  }
  const auto file = MakeAddin({.size = 0x40000, .mainMode = 6, .name = "FOUR", .seed = 8});
  testutil::WriteFile(dir / "four.adi", testutil::Bytes(file));
  ASSERT_EQ(pc.mgr.AddinLink(), kResultOk);
  ASSERT_TRUE(pc.mgr.AddProgram(dir / "four.adi"));
  ASSERT_EQ(pc.mgr.UpdateCommand(), kResultOk);
  Pause();
  ASSERT_EQ(pc.mgr.AddinLink(), kResultOk);
  ASSERT_EQ(pc.mgr.WorkingAddins().size(), 1u);
  EXPECT_EQ(pc.mgr.WorkingAddins()[0].BankNumbers(), (std::vector<uint8_t>{0, 1, 2, 3}));
  EXPECT_EQ(pc.mgr.SyncroClose(), kResultOk);
  device.Stop();
  device.With([&](DeviceSim& sim) {
    const auto installed = managertest::AsInstalled(file);
    EXPECT_TRUE(std::equal(installed.begin(), installed.end(), sim.Flash().begin()));
    for (const std::string& v : sim.violations()) ADD_FAILURE() << "device saw: " << v;
  });
}

// Cancel in the middle of an install: the next packet is not sent, the
// port is closed and the lists are empty; the device can be connected again.
TEST(ManagerOverPty, AbortMidInstallStopsWithinOnePacket) {
  testutil::TempDir dir;
  PtyDevice device;
  ASSERT_TRUE(device.ok());
  device.Start();
  PtyManager pc(device.SlavePath());
  testutil::WriteFile(dir / "big.adi",
                      testutil::Bytes(MakeAddin({.size = 0x30000, .mainMode = 6, .name = "BIG"})));
  ASSERT_EQ(pc.mgr.AddinLink(), kResultOk);
  ASSERT_TRUE(pc.mgr.AddProgram(dir / "big.adi"));
  int progress = 0;
  size_t packetsAtAbort = 0;
  pc.ui.onProgress = [&] {
    // The third progress step of the install: as if Cancel were pressed.
    if (++progress == 4) {
      packetsAtAbort = device.With([](DeviceSim& sim) { return sim.received().size(); });
      pc.mgr.Abort();
    }
  };
  EXPECT_EQ(pc.mgr.UpdateCommand(), kResultFailed);
  pc.ui.onProgress = nullptr;
  EXPECT_EQ(pc.comm.Handle(), 0u);
  EXPECT_TRUE(pc.mgr.WorkingAddins().empty());
  EXPECT_EQ(pc.ui.errors.back(), "The connection with the NM was terminated.");
  Pause();
  device.With([&](DeviceSim& sim) {
    EXPECT_LE(sim.received().size(), packetsAtAbort + 1);
    EXPECT_GE(sim.cancels(), 1);
  });
  ASSERT_EQ(pc.mgr.AddinLink(), kResultOk);
  pc.mgr.Abort();
  device.Stop();
}

// The device cancels a backup on a paced line, after the PC took its
// second record: six CAN where the PC waits for the next packet. The link
// takes them as the device's cancel, not as a time-out; the old file
// stays and nothing is left beside it.
TEST(ManagerOverPty, ACancelFromTheDeviceMidBackupIsSeenAsACancel) {
  testutil::TempDir dir;
  const std::string path = dir / "backup.adt";
  testutil::WriteFile(path, "an older backup");
  const auto before = testutil::Snapshot(dir.path());
  PtyDevice device;
  ASSERT_TRUE(device.ok());
  device.SetPacing(true);
  device.With([](DeviceSim& sim) {
    DataFile f{3, "DEVFILE", {}};
    for (size_t n : {40, 1500, 7, 300}) f.records.push_back({true, std::vector<uint8_t>(n, 0x3C)});
    sim.dataFiles = {f};
    sim.knobs.cancelAfterRecord = 1;
  });
  device.Start();
  PtyManager pc(device.SlavePath());
  ASSERT_EQ(pc.mgr.AddinLink(), kResultOk);
  EXPECT_EQ(pc.mgr.BackupCommand(0, path, [](const std::function<int()>& op) { return op(); }),
            kResultFailed);
  EXPECT_TRUE(pc.link.cancelledByDevice);
  EXPECT_FALSE(pc.link.timedOut);
  EXPECT_EQ(pc.ui.warnings, std::vector<std::string>{"Communication with the NM was terminated."});
  EXPECT_EQ(testutil::Snapshot(dir.path()), before);
  EXPECT_TRUE(pc.ui.infos.empty());
  device.Stop();
}

}  // namespace
