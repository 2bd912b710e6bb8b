// The link's time limits in virtual time, each with a device just inside
// and just past it (the device held while its bytes wait on the line), the
// keep-alive and a lost CTS, and the fault knobs of acknowledgements and
// damaged packets in either direction.
#include "appmgr/core/manager.h"
#include "appmgr/tests/managerfixture.h"
#include "appmgr/texts.h"
#include "common/tests/testutil.h"

#include <gtest/gtest.h>

using namespace appmgr;
using managertest::Bench;

namespace {

TEST(Limits, EachWaitHoldsJustUnderAndEndsJustOver) {
  struct Case {
    const char* what;
    // When the device stops, given the bench.
    std::function<bool(const devicesim::DeviceSim&)> when;
    uint32_t limitMs;
  } cases[] = {
      // The six ENQ after the DLE burst: 30 s.
      {"ENQ after the DLE burst", [](const devicesim::DeviceSim&) { return true; }, 30000},
      // A phase-1 record after the one before: 30 s.
      {"a phase-1 record",
       [](const devicesim::DeviceSim& s) {
         return s.devicePackets() == 1 && s.devicePacketsAcked() == 0;
       },
       30000},
      // The first phase-2 record: 120 s.
      {"the first phase-2 record",
       [](const devicesim::DeviceSim& s) {
         return s.devicePackets() == 2 && s.devicePacketsAcked() == 1;
       },
       120000},
  };
  for (const Case& c : cases) {
    for (int32_t slack : {-700, +700}) {
      SCOPED_TRACE(std::string(c.what) + (slack < 0 ? " just inside" : " just past"));
      Bench b;
      b.holdWhen = [&] { return c.when(b.sim); };
      b.holdMs = c.limitMs + slack;
      const uint32_t start = b.clock.TickCount();
      const int r = b.mgr.AddinLink();
      const uint32_t took = b.clock.TickCount() - start;
      if (slack < 0) {
        EXPECT_EQ(r, kResultOk);
        EXPECT_GE(took, b.holdMs);
        b.mgr.Abort();
      } else {
        EXPECT_EQ(r, kResultFailed);
        EXPECT_GE(took, c.limitMs);
        EXPECT_LT(took, c.limitMs + 700);
        EXPECT_EQ(b.comm.Handle(), 0u);
      }
    }
  }
}

TEST(Limits, KeepAliveAndLostCts) {
  Bench b;
  b.sim.dataFiles = {{1, "DIARY", {{false, std::vector<uint8_t>(5000, 7)}}}};
  ASSERT_EQ(b.mgr.AddinLink(), kResultOk);
  // One ENQ per tick of the 5 s timer.
  for (int tick = 1; tick <= 3; ++tick) {
    b.clock.Advance(AddinManager::kKeepAliveMs);
    b.mgr.KeepAlive();
    b.Settle();
    EXPECT_EQ(b.sim.keepAlives(), tick);
  }
  // None while a backup is under way.
  testutil::TempDir dir;
  b.ui.onProgress = [&] { b.mgr.KeepAlive(); };
  ASSERT_EQ(
      b.mgr.BackupCommand(0, dir / "d.adt", [](const std::function<int()>& op) { return op(); }),
      kResultOk);
  b.Settle();
  EXPECT_EQ(b.sim.keepAlives(), 3);
  b.ui.onProgress = nullptr;
  // The cable comes out: the next tick ends the connection.
  b.pair.PullCable(true);
  b.mgr.KeepAlive();
  EXPECT_FALSE(b.mgr.Connected());
  EXPECT_EQ(b.comm.Handle(), 0u);
  EXPECT_TRUE(b.mgr.WorkingDataFiles().empty());
  EXPECT_EQ(b.ui.errors, std::vector<std::string>{text::kConnectionLost});
  EXPECT_EQ(b.ui.buttons, ManagerUi::Buttons::kNormal);
}

// Acknowledgements lost and packets damaged on the way, during a two-bank
// install: what the PC resends recovers, a lost ACK from the device ends the
// apply after the 30 s answer wait.
TEST(Limits, LostAcksAndDamagedPackets) {
  testutil::TempDir dir;
  const auto file = managertest::MakeAddin({.size = 0x18000, .mainMode = 9, .name = "TWO"});
  testutil::WriteFile(dir / "two.adi", testutil::Bytes(file));
  struct Case {
    const char* what;
    std::function<void(devicesim::Knobs&, int first)> knob;  // first: the first apply packet
    int result;
    bool waitsOut;  // the 30 s answer wait runs out
  } cases[] = {
      {"NAKs over a range of packets",
       [](devicesim::Knobs& k, int first) {
         k.nakFrom = first + 2;
         k.nakTo = first + 6;
       },
       kResultOk, false},
      // The bank offset (type 1) goes four times at most.
      {"three bad CRCs from the PC",
       [](devicesim::Knobs& k, int first) {
         k.badCrcFromPc = first + 2;
         k.badCrcTimes = 3;
       },
       kResultOk, false},
      {"four bad CRCs from the PC",
       [](devicesim::Knobs& k, int first) {
         k.badCrcFromPc = first + 2;
         k.badCrcTimes = 4;
       },
       kResultFailed, false},
      {"the device's ACK lost", [](devicesim::Knobs& k, int first) { k.loseAckToPc = first + 4; },
       kResultFailed, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bench b;
    ASSERT_EQ(b.mgr.AddinLink(), kResultOk);
    ASSERT_TRUE(b.mgr.AddProgram(dir / "two.adi"));
    c.knob(b.sim.knobs, static_cast<int>(b.sim.received().size()));
    const int badBefore = b.sim.badFrames();
    const uint32_t start = b.clock.TickCount();
    EXPECT_EQ(b.mgr.SyncroClose(), c.result);
    b.Settle();
    EXPECT_EQ(b.link.timedOut, c.waitsOut);
    if (c.waitsOut) {
      EXPECT_GE(b.clock.TickCount() - start, DeviceLink::kWaitMs);
    }
    if (std::string(c.what).find("CRC") != std::string::npos) {
      EXPECT_GE(b.sim.badFrames() - badBefore, 3);
    }
    if (c.result == kResultOk) {
      EXPECT_EQ(b.sim.installs(), 1);
      for (const std::string& v : b.sim.violations()) ADD_FAILURE() << "device saw: " << v;
    }
    EXPECT_EQ(b.comm.Handle(), 0u);
  }
}

// The PC's ACK of an inventory record lost: the device sends the record
// again with its number, and the list holds it once.
TEST(Limits, ARecordSentAgainIsListedOnce) {
  Bench b;
  b.sim.LoadAddin(2, managertest::AsInstalled(managertest::MakeAddin({.name = "ONCE"})));
  b.sim.dataFiles = {{4, "NOTE", {{true, {1, 2, 3}}}}};
  for (int packet : {1, 3}) {  // the add-in record, the data-file record
    SCOPED_TRACE(packet);
    b.sim.knobs.loseAckFromPc = b.sim.devicePackets() + packet;
    ASSERT_EQ(b.mgr.AddinLink(), kResultOk);
    EXPECT_EQ(b.mgr.WorkingAddins().size(), 1u);
    EXPECT_EQ(b.mgr.WorkingDataFiles().size(), 1u);
    EXPECT_EQ(b.mgr.SyncroClose(), kResultOk);
    b.Settle();
  }
  for (const std::string& v : b.sim.violations()) ADD_FAILURE() << "device saw: " << v;
}

// The PC's ACK of the empty record that ends an inventory phase lost: the
// device sends that record again once the phase is over on the PC's side.
// It is answered there, not taken as the end of the next phase, and not left
// unanswered while the window waits between connecting and applying.
TEST(Limits, ALostAckAtTheEndOfAPhase) {
  struct Case {
    const char* what;
    int packet;  // system information 0, the add-in 1, phase 1's end 2, ...
  } cases[] = {
      {"the end of phase 1", 2},
      {"the end of phase 2", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bench b;
    b.sim.LoadAddin(0, managertest::AsInstalled(managertest::MakeAddin({.name = "OLD"})));
    b.sim.dataFiles = {{3, "DEVFILE", {{true, {1, 2, 3}}}}};
    b.sim.knobs.loseAckFromPc = c.packet;
    ASSERT_EQ(b.mgr.AddinLink(), kResultOk);
    EXPECT_EQ(b.mgr.WorkingAddins().size(), 1u);
    EXPECT_EQ(b.mgr.WorkingDataFiles().size(), 1u);
    for (const DataFileEntry& f : b.mgr.WorkingDataFiles()) EXPECT_EQ(f.number, 3);
    // A minute of the connected window: its event loop and keep-alive.
    for (int tick = 0; tick < 12; ++tick) {
      b.link.Delay(AddinManager::kKeepAliveMs);
      b.mgr.KeepAlive();
    }
    EXPECT_TRUE(b.mgr.Connected());
    EXPECT_EQ(b.mgr.UpdateCommand(), kResultOk);
    EXPECT_EQ(b.ui.infos, std::vector<std::string>{text::kUpdateComplete});
    EXPECT_EQ(b.sim.devicePacketsAcked(), b.sim.devicePackets());
    for (const std::string& v : b.sim.violations()) ADD_FAILURE() << "device saw: " << v;
  }
}

}  // namespace
