// The manager's core against the simulated device: connecting and the
// inventory, installing and deleting add-ins, and the faults on the way.
// The device checks every wire rule; a broken one fails the test.
#include "appmgr/core/manager.h"
#include "appmgr/tests/managerfixture.h"
#include "appmgr/texts.h"
#include "common/tests/testutil.h"
#include "tools/devicesim/devicesim.h"

#include <gtest/gtest.h>

#include <iostream>

using namespace appmgr;
using namespace devicesim;
using managertest::AddinSpec;
using managertest::AsInstalled;
using managertest::MakeAddin;
using platform::FakeClock;
using platform::LoopbackPair;
using Bytes = std::vector<uint8_t>;

namespace {

// Each test gets a fresh manager wired to the rig's simulated device, clock and link. The base
// class is built before the members, so comm, link and clock exist when mgr takes them, and ui
// must stay declared above mgr for the same reason. A test usually loads the simulated flash,
// connects with AddinLink, queues changes, applies them with SyncroClose or drops the connection
// with Abort, then calls Settle before it connects again.
struct Manager : ::testing::Test, LoopbackRig {
  managertest::RecordingUi ui;
  AddinManager mgr{comm, link, clock, ui};
  testutil::TempDir dir;

  void SetUp() override {
    link.SetCancelTransfer([this] { mgr.Abort(); });
    // Eight banks is only the default; a test that needs another size overwrites it before
    // AddinLink.
    sim.system.bankCount = 8;
  }
  void TearDown() override {
    // This covers the fixture's own device only. Tests that build a local DeviceSim must look at
    // its violations themselves.
    for (const std::string& v : sim.violations()) ADD_FAILURE() << "device saw: " << v;
  }
  // Lets the device see that the PC closed its port, as time between two
  // connections would.
  void Settle() { sim.Step(clock.TickCount()); }
  std::string Write(const std::string& name, const Bytes& bytes) {
    testutil::WriteFile(dir / name, testutil::Bytes(bytes));
    return dir / name;
  }
  Bytes FlashBanks(size_t first, size_t count) {
    const Bytes& f = sim.Flash();
    // The range is half open and must lie inside the flash: first 4 and count 3 give the bytes of
    // banks 4, 5 and 6.
    return Bytes(f.begin() + static_cast<long>(first * kBankSize),
                 f.begin() + static_cast<long>((first + count) * kBankSize));
  }
  // The banks of the working add-in named `name` after a reconnect.
  std::vector<uint8_t> BanksOfListed(const std::string& name) {
    for (const AddinEntry& e : mgr.WorkingAddins())
      if (e.header.Name() == name) return e.BankNumbers();
    // An empty result means either that no add-in has this name or that it is listed without
    // banks, so a test expecting an empty list must check the names separately.
    return {};
  }
};

TEST_F(Manager, ConnectsAtEverySpeedAndListsTheFlash) {
  sim.LoadAddin(0, AsInstalled(MakeAddin(
                       {.size = 0x9000, .mainMode = 1, .installKind = 0xFF, .name = "SYSTEM"})));
  // 0x18000 bytes are one and a half banks of 0x10000, so this add-in takes banks 1 and 2.
  sim.LoadAddin(
      1, AsInstalled(MakeAddin({.size = 0x18000, .mainMode = 5, .name = "TWO", .icon = true})));
  for (int index = 7; index <= 11; ++index) {
    SCOPED_TRACE(index);
    mgr.speedIndex = index;
    ASSERT_EQ(mgr.AddinLink(), kResultOk) << (ui.errors.empty() ? "" : ui.errors.back());
    EXPECT_EQ(sim.speed(), SpeedOfIndex(index));
    ASSERT_EQ(mgr.WorkingAddins().size(), 2u);
    // ShownAddins holds positions in WorkingAddins, not bank numbers: entry 0 is SYSTEM, with
    // install kind 0xFF, and entry 1 is TWO.
    EXPECT_EQ(mgr.ShownAddins(), std::vector<size_t>{1});  // the pre-installed one has no line
    EXPECT_EQ(BanksOfListed("TWO"), (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(mgr.WorkingAddins()[1].menuIcon.width, 16);
    // Bit n stands for bank n. SYSTEM has no line, but its bank 0 still counts as used beside
    // banks 1 and 2.
    EXPECT_EQ(mgr.UsedBanks().to_ulong(), 0b111u);
    EXPECT_EQ(ui.buttons, ManagerUi::Buttons::kConnected);
    // The keep-alive: one ENQ per tick.
    const int before = sim.keepAlives();
    // KeepAlive only puts the byte on the line; the device counts it when it is stepped, hence the
    // Step before the check.
    mgr.KeepAlive();
    sim.Step(clock.TickCount());
    EXPECT_EQ(sim.keepAlives(), before + 1);
    EXPECT_EQ(mgr.SyncroClose(), kResultOk);
    // The next pass opens the port again at another speed, so the device must first be stepped to
    // notice this close.
    Settle();
    EXPECT_EQ(comm.Handle(), 0u);
    EXPECT_TRUE(mgr.WorkingAddins().empty());
  }
}

TEST_F(Manager, InventoryRecordsAreBounded) {
  // Builds an inventory record as the device sends it: a four-byte address, low byte first, then
  // the first 256 bytes of the image as the header, then the icon data. The default of eight zero
  // bytes stands for no icon.
  auto record = [](uint32_t bank, const AddinSpec& s, Bytes icons = Bytes(8, 0)) {
    Bytes r = {static_cast<uint8_t>(bank), static_cast<uint8_t>(bank >> 8),
               static_cast<uint8_t>(bank >> 16), static_cast<uint8_t>(bank >> 24)};
    Bytes f = MakeAddin(s);
    r.insert(r.end(), f.begin(), f.begin() + 256);
    r.insert(r.end(), icons.begin(), icons.end());
    return LinkPacketData{kPtRecord, 0, 0, r};
  };
  const uint32_t base = sim.system.baseAddress;
  // EARLY is missing from the expected names below: a record sent at this early point must not get
  // into the list.
  sim.earlyRecords = {record(base, {.mainMode = 20, .name = "EARLY"})};
  // With eight banks the valid numbers are 0 to 7. OUT at bank 9 is therefore outside, and LAST,
  // which would need banks 7 to 10, keeps only bank 7.
  sim.extraRecords = {
      record(base + 3 * kBankSize, {.mainMode = 21, .name = "A"}),
      // The same modes again: not listed, but its banks stay taken.
      record(base + 5 * kBankSize, {.mainMode = 21, .name = "A2"}),
      // Outside the area: listed without banks.
      record(base + 9 * kBankSize, {.mainMode = 22, .name = "OUT"}),
      // Image size 0 counts one bank; a run stops at the last bank.
      record(base + 6 * kBankSize, {.size = 0, .mainMode = 23, .name = "ZERO"}),
      record(base + 7 * kBankSize, {.size = 0x40000, .mainMode = 24, .name = "LAST"}),
      // An icon whose rows do not fit the packet is dropped.
      record(base + 4 * kBankSize, {.mainMode = 25, .name = "ICON"}, {200, 0, 200, 0, 1, 2, 3}),
  };
  ASSERT_EQ(mgr.AddinLink(), kResultOk);
  std::vector<std::string> names;
  for (const AddinEntry& e : mgr.WorkingAddins()) names.push_back(e.header.Name());
  EXPECT_EQ(names, (std::vector<std::string>{"A", "OUT", "ZERO", "LAST", "ICON"}));
  EXPECT_EQ(BanksOfListed("OUT"), std::vector<uint8_t>{});
  EXPECT_EQ(BanksOfListed("ZERO"), std::vector<uint8_t>{6});
  EXPECT_EQ(BanksOfListed("LAST"), std::vector<uint8_t>{7});
  // Only the icon is dropped; the ICON entry itself stays in the list.
  EXPECT_TRUE(mgr.WorkingAddins()[4].menuIcon.Empty());
  // Bits 3 to 7 belong to A, ICON, A2, ZERO and LAST in that order. A2 is counted although it is
  // not listed, and OUT adds nothing.
  EXPECT_EQ(mgr.UsedBanks().to_ulong(), 0b11111000u);
  mgr.Abort();
}

TEST_F(Manager, ManyRecordsFillTheListOnly) {
  for (int i = 0; i < 300; ++i) {
    Bytes r(4 + 256 + 8, 0);
    common::AddinHeader h;
    h.SetInstallKind(1);
    // Each record needs its own pair of modes, or it would be dropped as a repeat before the limit
    // is reached. Record 199 gets main mode 200 and sub mode 0, record 200 gets 1 and 1.
    h.SetMainMode(static_cast<uint8_t>(1 + i % 200));
    h.SetSubMode(static_cast<uint8_t>(i / 200));
    std::copy(h.Bytes().begin(), h.Bytes().end(), r.begin() + 4);
    sim.extraRecords.push_back({kPtRecord, 0, 0, r});
  }
  ASSERT_EQ(mgr.AddinLink(), kResultOk);
  // Records beyond the limit are ignored; they do not make the connection fail.
  EXPECT_EQ(mgr.WorkingAddins().size(), kMaxAddins);
  mgr.Abort();
}

TEST_F(Manager, ConnectFailures) {
  struct Case {
    const char* what;
    std::function<void(DeviceSim&)> setUp;
    std::string error;
  } cases[] = {
      {"a foreign machine", [](DeviceSim& s) { s.system.machineCode = "R800"; },
       text::kMachineNotSupported},
      {"base address 0", [](DeviceSim& s) { s.system.baseAddress = 0; },
       text::kMachineNotSupported},
      {"four bad CRCs in phase 1",
       [](DeviceSim& s) {
         s.knobs.corruptPacket = 0;
         s.knobs.corruptTimes = 4;
       },
       ""},
      {"six CAN mid-inventory", [](DeviceSim& s) { s.knobs.cancelAtPacket = 3; }, ""},
      {"silence mid-synchronisation", [](DeviceSim& s) { s.knobs.silentFromPacket = 2; }, ""},
      {"a hang-up mid-inventory", [](DeviceSim& s) { s.knobs.hangUpAtOutByte = 300; }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // These locals hide the fixture's members of the same names, so a fault set in one case cannot
    // carry over into the next.
    FakeClock clock;
    LoopbackPair pair{clock};
    LoopbackSimLine line{pair, 1};
    DeviceSim sim{line};
    // Gives the inventory something to list, so that the empty list after a failure shows more
    // than an empty device.
    sim.LoadAddin(0, AsInstalled(MakeAddin({.name = "KEEP"})));
    TCOMM comm{[&](int) { return pair.MakeEnd(0); }, clock};
    DeviceLink link{comm, clock};
    managertest::RecordingUi ui;
    AddinManager mgr{comm, link, clock, ui};
    // The device has no thread of its own. It runs only when a wait in the link or the port calls
    // this, so both need the pump.
    auto pump = [&] { sim.Step(clock.TickCount()); };
    link.SetPump(pump);
    comm.SetPump(pump);
    c.setUp(sim);
    EXPECT_EQ(mgr.AddinLink(), kResultFailed);
    EXPECT_EQ(comm.Handle(), 0u);
    EXPECT_TRUE(mgr.WorkingAddins().empty());
    EXPECT_FALSE(mgr.Connected());
    // An empty error text means the case does not check the messages, not that none may appear.
    if (!c.error.empty()) {
      ASSERT_EQ(ui.errors.size(), 1u);
      EXPECT_EQ(ui.errors[0], c.error);
    }
  }
}

TEST_F(Manager, NoCtsForSixtySecondsEndsTheAttempt) {
  pair.PullCable(true);
  // The wait passes on the fake clock, so the test does not take a real minute. The unsigned
  // difference stays right even if the tick count wraps.
  const uint32_t start = clock.TickCount();
  EXPECT_EQ(mgr.AddinLink(), kResultFailed);
  EXPECT_GE(clock.TickCount() - start, AddinManager::kCtsWaitMs);
  EXPECT_LT(clock.TickCount() - start, AddinManager::kCtsWaitMs + 1000);
  EXPECT_EQ(comm.Handle(), 0u);
}

// Installs of one to four banks: the flash then holds what python3 builds
// from the file alone, and a new connection lists it in the same banks.
TEST_F(Manager, InstallsAndListsAgain) {
  sim.system.bankCount = 12;
  sim.LoadAddin(0, AsInstalled(MakeAddin({.size = 0x8000, .mainMode = 1, .installKind = 0xFF})));
  struct Case {
    AddinSpec spec;
    std::vector<uint8_t> banks;
    int subMode;  // -1: as in the file
  } cases[] = {
      {{.size = 0x5000, .mainMode = 5, .name = "ONE", .seed = 2}, {1}, -1},
      {{.size = 0x10100, .mainMode = 6, .name = "TWO", .seed = 3}, {2, 3}, -1},
      {{.size = 0x20010, .mainMode = 8, .subMode = 77, .name = "THREE", .seed = 4}, {4, 5, 6}, 1},
      {{.size = 0x40000, .mainMode = 7, .name = "FOUR", .seed = 5, .icon = true},
       {8, 9, 10, 11},
       -1},
  };
  // The cases build on each other, since earlier add-ins stay in the flash. After THREE, banks 7
  // to 10 are the first free run of four, yet FOUR is expected at 8 to 11, leaving bank 7 free.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec.name);
    ASSERT_EQ(mgr.AddinLink(), kResultOk);
    const std::string path = Write(c.spec.name + ".ADI", MakeAddin(c.spec));
    const std::string before = testutil::ReadFile(path);
    ASSERT_TRUE(mgr.AddProgram(path));
    ASSERT_EQ(ui.propertiesShown, 1);
    ui.propertiesShown = 0;
    // Taken after AddProgram and before the close that sends the install, so the traffic of
    // connecting is not part of the efficiency.
    const long inBefore = sim.bytesIn();
    const uint64_t payloadBefore = sim.payloadIn();
    ASSERT_EQ(mgr.SyncroClose(), kResultOk);
    Settle();
    if (c.banks.size() == 4) {
      const double efficiency = static_cast<double>(sim.payloadIn() - payloadBefore) /
                                static_cast<double>(sim.bytesIn() - inBefore);
      std::cout << "wire efficiency of a 4-bank install: " << efficiency * 100 << " %\n";
      RecordProperty("wire_efficiency_percent", std::to_string(efficiency * 100));
      EXPECT_GE(efficiency, 0.90);
    }
    EXPECT_EQ(testutil::ReadFile(path), before);  // the file is never changed
    // The script gets the file, the sub mode and the output path. A dash keeps the file's sub
    // mode; for THREE the value 1 is expected in flash instead of the file's 77.
    auto py = testutil::Run(std::string("python3 ") + APPMGR_TEST_DIR + "/installed.py " +
                            testutil::Quote(path) + " " +
                            (c.subMode < 0 ? "-" : std::to_string(c.subMode)) + " " +
                            testutil::Quote(dir / "expect.bin"));
    ASSERT_EQ(py.status, 0) << py.output;
    const std::string expect = testutil::ReadFile(dir / "expect.bin");
    // Compares whole banks, so the fill behind a short image counts too: ONE has 0x5000 bytes but
    // its full bank of 0x10000 must match.
    EXPECT_EQ(testutil::Bytes(FlashBanks(c.banks.front(), c.banks.size())), expect);
    ASSERT_EQ(mgr.AddinLink(), kResultOk);
    EXPECT_EQ(BanksOfListed(c.spec.name), c.banks);
    EXPECT_EQ(mgr.SyncroClose(), kResultOk);
    Settle();
  }
  EXPECT_EQ(sim.installs(), 4);
}

// Deleting add-ins of one to five banks, and a replace in the same apply:
// the other banks keep every byte.
TEST_F(Manager, DeletesAndReplacesInOneApply) {
  sim.system.bankCount = 16;
  const struct {
    uint8_t bank;
    AddinSpec spec;
  } loaded[] = {
      {0, {.size = 0x8000, .mainMode = 1, .name = "A1"}},
      {1, {.size = 0x18000, .mainMode = 2, .name = "B2"}},
      {3, {.size = 0x28000, .mainMode = 3, .name = "C3"}},
      {6, {.size = 0x38000, .mainMode = 4, .name = "D4"}},
      {10, {.size = 0x48000, .mainMode = 5, .name = "E5"}},
      {15, {.size = 0x100, .mainMode = 6, .name = "KEEP"}},
  };
  for (const auto& l : loaded) sim.LoadAddin(l.bank, AsInstalled(MakeAddin(l.spec)));
  const Bytes kept = FlashBanks(15, 1);
  ASSERT_EQ(mgr.AddinLink(), kResultOk);
  ASSERT_EQ(mgr.ShownAddins().size(), 6u);
  // The numbers are lines of the shown list, here A1 to E5. Their banks are free in the manager's
  // map at once, while the device deletes them only when SyncroClose applies the changes.
  mgr.DeleteProgramLines({0, 1, 2, 3, 4});
  EXPECT_EQ(mgr.UsedBanks().to_ulong(), 1u << 15);
  // The replacement for A1 goes into bank 0 in the same apply.
  const std::string path =
      Write("a1.bin", MakeAddin({.size = 0x7000, .mainMode = 1, .name = "A1", .seed = 9}));
  ASSERT_TRUE(mgr.AddProgram(path));
  ASSERT_EQ(mgr.SyncroClose(), kResultOk);
  Settle();
  // A1 is deleted although a replacement of the same name follows, so all five deletes reach the
  // device.
  EXPECT_EQ(sim.deletes(), 5);
  EXPECT_EQ(FlashBanks(15, 1), kept);
  const Bytes& f = sim.Flash();
  // Banks 1 to 14 must read as erased. Bank 0 is left out because it now holds the new A1, and
  // bank 15 is KEEP.
  EXPECT_TRUE(std::all_of(f.begin() + kBankSize, f.begin() + 15 * kBankSize,
                          [](uint8_t b) { return b == 0xFF; }));
  ASSERT_EQ(mgr.AddinLink(), kResultOk);
  ASSERT_EQ(mgr.WorkingAddins().size(), 2u);
  EXPECT_EQ(BanksOfListed("A1"), std::vector<uint8_t>{0});
  mgr.Abort();
}

// Faults while installing: the message, the port closed, the lists
// cleared, and the add-in file untouched.
TEST_F(Manager, InstallFaults) {
  struct Case {
    const char* what;
    std::function<void(DeviceSim&)> setUp;
    int result;
    bool skipped;
  } cases[] = {
      {"refused with ESC", [](DeviceSim& s) { s.knobs.refuseInstall = 0; }, kResultOk, true},
      {"six CAN mid-install", [](DeviceSim& s) { s.knobs.cancelAtPacket = 12; }, kResultFailed,
       false},
      {"a hang-up mid-install", [](DeviceSim& s) { s.knobs.hangUpAtPacket = 12; }, kResultFailed,
       false},
      {"silence mid-install", [](DeviceSim& s) { s.knobs.silentFromPacket = 12; }, kResultFailed,
       false},
      {"a NAKed data packet, then good", [](DeviceSim& s) { s.knobs.nakPacket = 12; }, kResultOk,
       false},
  };
  const Bytes file = MakeAddin({.size = 0x30000, .mainMode = 9, .name = "BIG"});
  const std::string path = Write("big.adi", file);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeClock clock;
    LoopbackPair pair{clock};
    LoopbackSimLine line{pair, 1};
    DeviceSim sim{line};
    TCOMM comm{[&](int) { return pair.MakeEnd(0); }, clock};
    DeviceLink link{comm, clock};
    managertest::RecordingUi ui;
    AddinManager mgr{comm, link, clock, ui};
    auto pump = [&] { sim.Step(clock.TickCount()); };
    link.SetPump(pump);
    comm.SetPump(pump);
    // Lets a cancelled transfer end in Abort, as the fixture's SetUp does for its own manager.
    link.SetCancelTransfer([&] { mgr.Abort(); });
    ASSERT_EQ(mgr.AddinLink(), kResultOk);
    // Set only after connecting, so the fault strikes the install and not the inventory.
    c.setUp(sim);
    ASSERT_TRUE(mgr.AddProgram(path));
    EXPECT_EQ(mgr.UpdateCommand(), c.result);
    EXPECT_EQ(comm.Handle(), 0u);
    EXPECT_TRUE(mgr.WorkingAddins().empty());
    EXPECT_EQ(testutil::ReadFile(path), testutil::Bytes(file));
    // A refusal with ESC skips that one add-in and the update still ends with kResultOk, so the
    // user gets the beep and warning as well as the completion message.
    EXPECT_EQ(mgr.Skipped(),
              c.skipped ? std::vector<std::string>{"BIG"} : std::vector<std::string>{});
    if (c.skipped) {
      EXPECT_EQ(ui.beeps, 1);
      EXPECT_EQ(ui.warnings, std::vector<std::string>{std::string(text::kSkipIllegal) + "BIG"});
    }
    EXPECT_EQ(ui.infos, c.result == kResultOk ? std::vector<std::string>{text::kUpdateComplete}
                                              : std::vector<std::string>{});
    // Wire rules are enforced only for cases that end well; a transfer broken off on purpose is
    // not held to them.
    for (const std::string& v : sim.violations())
      if (c.result == kResultOk) ADD_FAILURE() << "device saw: " << v;
  }
}

TEST_F(Manager, FullDeviceAndTooFewBanks) {
  sim.system.bankCount = 3;
  // 0x28000 bytes are two and a half banks, so OLD fills all three and leaves nothing for NEW.
  sim.LoadAddin(0, AsInstalled(MakeAddin({.size = 0x28000, .mainMode = 1, .name = "OLD"})));
  ASSERT_EQ(mgr.AddinLink(), kResultOk);
  const std::string path = Write("n.adi", MakeAddin({.mainMode = 2, .name = "NEW"}));
  EXPECT_FALSE(mgr.AddProgram(path));
  EXPECT_EQ(ui.errors, std::vector<std::string>{text::kNoSpace});
  mgr.Abort();
  Settle();
  // The device now reports fewer banks than OLD needs. AddProgram then returns true but gives the
  // no-space text through Information instead of Error, and the properties are never shown.
  sim.system.bankCount = 2;
  ASSERT_EQ(mgr.AddinLink(), kResultOk);
  EXPECT_TRUE(mgr.AddProgram(path));
  EXPECT_EQ(ui.infos, std::vector<std::string>{text::kNoSpace});
  EXPECT_EQ(ui.propertiesShown, 0);
  mgr.Abort();
}

}  // namespace
