// The OS update against the simulated device on a pseudo-terminal, with a
// clock fifty times faster than real time: whole updates for every sector
// range the options give, the loader upload, the boot line, the checksum
// question and the faults of either phase. The device checks every rule
// of the wire and fails the test on a broken one.
#include "appmgr/os/osupdate.h"
#include "appmgr/os/ostexts.h"
#include "appmgr/os/trans.h"
#include "appmgr/tests/managerfixture.h"
#include "appmgr/tests/osfixture.h"
#include "appmgr/texts.h"
#include "common/intelhex.h"
#include "common/loadaddin.h"
#include "common/tests/testutil.h"
#include "platform/serial/loopback.h"
#include "tools/devicesim/ptydevice.h"
#include "tools/devicesim/testing/fastclock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <random>
#include <thread>

using namespace appmgr;
using namespace devicesim;
using Bytes = std::vector<uint8_t>;

namespace {

// Boxes and questions as the user saw them; questions answered from a list
// (OK when it is used up).
struct OsUi : managertest::RecordingUi {
  std::vector<std::string> questions;
  std::deque<bool> answers;
  bool Confirm(const std::string& t) override {
    questions.push_back(t);
    if (answers.empty()) return true;
    const bool a = answers.front();
    answers.pop_front();
    return a;
  }
};

// Sectors with data: a few paragraphs at the start, the middle and the end
// of each, so runs, blank paragraphs and the sector's last paragraph all
// occur.
Bytes MakeSystem(const std::vector<int>& sectors, uint32_t seed) {
  Bytes img(kOsImageSize, 0xFF);
  std::mt19937 random(seed);
  for (int s : sectors) {
    const uint32_t start = OsSectorStart(s), end = OsSectorStart(s + 1);
    for (uint32_t at : {start, start + 0x1230, end - 16})
      for (uint32_t i = 0; i < (at == end - 16 ? 16u : 0x530u); ++i)
        img[at + i] = static_cast<uint8_t>(random());
  }
  std::copy(kIdPattern.begin(), kIdPattern.end(), img.begin() + kIdPatternAt);
  return img;
}

struct Pc {
  FastClock clock;
  TCOMM comm;
  DeviceLink link{comm, clock};
  OsUi ui;
  AddinManager mgr{comm, link, clock, ui};
  OsImage image{ui, nullptr};
  OsUpdater up{comm, link, clock, ui, mgr, image};
  explicit Pc(const std::string& path, uint32_t clockScale = FastClock::kScale)
      : clock(clockScale), comm(PosixDeviceOpener(path), clock) {
    link.SetCancelTransfer([this] { mgr.Abort(); });
    image.Allocate();
  }
  int Update(const std::string& hex) {
    return up.OsUpdateCommand(hex, [this] { return up.RunUpdate(); });
  }
};

// A device with an old system whose first 32 bytes (the boot bytes) are
// the new one's, and which already holds the pattern.
struct Rig {
  testutil::TempDir dir;
  PtyDevice device;
  std::unique_ptr<Pc> pc;
  Bytes old;
  Rig(const Bytes& next, const std::function<void(OsSide&)>& setUp = nullptr,
      uint32_t clockScale = FastClock::kScale) {
    old = MakeSystem({0, 1, 2, 3, 4, 5, 16, 17, 32}, 99);
    std::copy_n(next.begin(), 32, old.begin());
    device.With([&](DeviceSim& sim) {
      sim.osMode = true;
      sim.Os().Flash() = old;
      if (setUp) setUp(sim.Os());
    });
    device.Start();
    pc = std::make_unique<Pc>(device.SlavePath(), clockScale);
  }
  std::string WriteHex(const Bytes& img, const std::string& id = "") {
    testutil::WriteFile(dir / "OS.HEX", ostest::HexOf(img));
    if (!id.empty()) testutil::WriteFile(dir / "OS.ID", id);
    return dir / "OS.HEX";
  }
  void ExpectNoViolations() {
    device.With([](DeviceSim& sim) {
      for (const std::string& v : sim.violations()) ADD_FAILURE() << "device saw: " << v;
    });
  }
  Bytes Flash() {
    return device.With([](DeviceSim& sim) { return sim.Os().Flash(); });
  }
};

bool SameRange(const Bytes& a, const Bytes& b, uint32_t from, uint32_t to) {
  return std::equal(a.begin() + from, a.begin() + to, b.begin() + from);
}

TEST(OsUpdate, EverySectorRangeTheOptionsGive) {
  struct Case {
    bool bios, boot, upper;
    int first, last;
  } cases[] = {
      {false, false, false, 3, 16}, {false, true, false, 3, 16}, {true, false, false, 1, 16},
      {true, true, false, 0, 16},   {false, false, true, 3, 32}, {true, false, true, 1, 32},
      {true, true, true, 0, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "BIOS " << c.bios << " boot " << c.boot << " upper " << c.upper);
    std::vector<int> data = {0, 1, 2, 3, 9, 16};
    if (c.upper) data.insert(data.end(), {17, 25, 32});
    const Bytes next = MakeSystem(data, 5);
    Rig rig(next);
    rig.pc->up.options.permitBios = c.bios;
    rig.pc->up.options.permitBoot = c.boot;
    const std::string hex = rig.WriteHex(next);
    const auto before = testutil::Snapshot(rig.dir.path());
    ASSERT_EQ(rig.pc->Update(hex), kResultOk)
        << (rig.pc->ui.errors.empty() ? "" : rig.pc->ui.errors[0]);
    EXPECT_EQ(rig.pc->ui.infos,
              (std::vector<std::string>{text::kFileLoadComplete, text::kSystemUpdateComplete}));
    EXPECT_EQ(rig.pc->ui.questions.size(), c.boot ? 1u : 0u);  // the boot-sector question
    EXPECT_EQ(rig.pc->comm.Handle(), 0u);
    rig.device.Stop();
    std::vector<int> sent;
    for (int s : data)
      if (s >= c.first && s <= c.last) sent.push_back(s);
    EXPECT_EQ(rig.device.With([](DeviceSim& sim) { return sim.Os().sectorsErased(); }), sent);
    const Bytes flash = rig.Flash();
    for (int s = 0; s < kOsSectorCount; ++s) {
      const bool wasSent = std::find(sent.begin(), sent.end(), s) != sent.end();
      EXPECT_TRUE(
          SameRange(flash, wasSent ? next : rig.old, OsSectorStart(s), OsSectorStart(s + 1)))
          << "sector " << s << (wasSent ? " differs from the image" : " was changed");
    }
    EXPECT_TRUE(std::equal(kIdPattern.begin(), kIdPattern.end(), flash.begin() + kIdPatternAt));
    EXPECT_EQ(testutil::Snapshot(rig.dir.path()), before);
    rig.ExpectNoViolations();
  }
}

TEST(OsUpdate, LoaderUploads) {
  // Bodies below, at and above a multiple of the 1024-byte blocks, and the
  // stand-in the program carries.
  for (size_t body : {1000u, 2048u, 3000u, 0u}) {
    SCOPED_TRACE(body);
    const Bytes loader =
        body ? MakeStandInLoader(body) : Bytes(TransResource().begin(), TransResource().end());
    ASSERT_EQ(common::CheckLoadableAddin(loader), common::LoadableAddinStatus::kOk);
    // The file the program carries passes the check the emulator makes.
    testutil::TempDir d;
    testutil::WriteFile(d / "TRANS.ADI", testutil::Bytes(loader));
    EXPECT_TRUE(common::CheckAddinFile(d / "TRANS.ADI"));
    const Bytes next = MakeSystem({3}, 1);
    Rig rig(next, [&](OsSide& os) { os.expectedLoader = loader; });
    rig.pc->up.resources["TRANS"] = loader;
    EXPECT_EQ(rig.pc->Update(rig.WriteHex(next)), kResultOk);
    EXPECT_EQ(rig.device.With([](DeviceSim& sim) { return sim.Os().loadersTaken(); }), 1);
    rig.ExpectNoViolations();
  }
}

TEST(OsUpdate, LoaderResourceRefused) {
  struct Case {
    const char* name;
    std::optional<Bytes> resource;
    std::vector<std::string> errors;
  } cases[] = {
      {"128 bytes",
       [] {
         Bytes b = MakeStandInLoader(16);
         b.resize(128);
         return b;
       }(),
       {text::kConnectionLost, text::kSystemUpdateAborted}},
      {"no magic", Bytes(300, 0), {text::kConnectionLost, text::kSystemUpdateAborted}},
      {"missing",
       std::nullopt,
       {text::kCannotOpenFile, text::kConnectionLost, text::kSystemUpdateAborted}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes next = MakeSystem({3}, 1);
    Rig rig(next);
    if (c.resource)
      rig.pc->up.resources["TRANS"] = *c.resource;
    else
      rig.pc->up.resources.erase("TRANS");
    EXPECT_EQ(rig.pc->Update(rig.WriteHex(next)), kResultFailed);
    EXPECT_EQ(rig.pc->ui.errors, c.errors);
    EXPECT_EQ(rig.device.With([](DeviceSim& sim) { return sim.Os().phase(); }), OsPhase::kBoot);
  }
}

// Every way an update can end early: the boot line, other boot bytes, the
// loader's failure answer, NAKs, and the device cancelling, falling silent
// or going away in either phase; or the user's Abort mid-sector. The files
// stay as they were.
TEST(OsUpdate, Faults) {
  struct Case {
    const char* name;
    std::function<void(OsSide&)> device;
    std::function<void(OsUpdater&)> pc;
    bool succeeds;
  } cases[] = {
      {"3 long boot lines",
       [](OsSide& o) { o.knobs = {.badBootLines = 3, .bootLineFault = BootLineFault::kLong}; },
       nullptr, true},
      {"4 long boot lines",
       [](OsSide& o) { o.knobs = {.badBootLines = 4, .bootLineFault = BootLineFault::kLong}; },
       nullptr, false},
      {"4 bad CRCs",
       [](OsSide& o) { o.knobs = {.badBootLines = 4, .bootLineFault = BootLineFault::kBadCrc}; },
       nullptr, false},
      {"3 bad digits",
       [](OsSide& o) { o.knobs = {.badBootLines = 3, .bootLineFault = BootLineFault::kBadDigit}; },
       nullptr, true},
      {"4 bad digits",
       [](OsSide& o) { o.knobs = {.badBootLines = 4, .bootLineFault = BootLineFault::kBadDigit}; },
       nullptr, false},
      {"other boot bytes", [](OsSide& o) { o.knobs.otherBootBytes = true; }, nullptr, false},
      {"other boot bytes, forced", [](OsSide& o) { o.knobs.otherBootBytes = true; },
       [](OsUpdater& u) { u.options.forceOther = true; }, true},
      {"answer 0x01", [](OsSide& o) { o.knobs.eotAnswer = EotAnswer::kFailed; }, nullptr, false},
      {"answer NAK", [](OsSide& o) { o.knobs.eotAnswer = EotAnswer::kNak; }, nullptr, false},
      {"answer ACK", [](OsSide& o) { o.knobs.eotAnswer = EotAnswer::kAck; }, nullptr, true},
      {"a sector packet NAKed twice",
       [](OsSide& o) {
         o.knobs.nakFrame = 6;
         o.knobs.nakTimes = 2;
       },
       nullptr, true},
      {"a sector packet always NAKed",
       [](OsSide& o) {
         o.knobs.nakFrame = 6;
         o.knobs.nakTimes = -1;
       },
       nullptr, false},
      {"six CAN in phase 1",
       [](OsSide& o) {
         o.knobs.faultAt = 1;
         o.knobs.fault = OsFault::kCancel;
       },
       nullptr, false},
      {"six CAN in phase 2",
       [](OsSide& o) {
         o.knobs.faultAt = 10;
         o.knobs.fault = OsFault::kCancel;
       },
       nullptr, false},
      {"silence in phase 1",
       [](OsSide& o) {
         o.knobs.faultAt = 2;
         o.knobs.fault = OsFault::kSilent;
       },
       nullptr, false},
      {"silence in phase 2",
       [](OsSide& o) {
         o.knobs.faultAt = 11;
         o.knobs.fault = OsFault::kSilent;
       },
       nullptr, false},
      {"no DLE from the loader",
       [](OsSide& o) {
         o.knobs.faultAt = 4;
         o.knobs.fault = OsFault::kSilent;
       },
       nullptr, false},
      {"line pulled in phase 1",
       [](OsSide& o) {
         o.knobs.faultAt = 1;
         o.knobs.fault = OsFault::kHangUp;
       },
       nullptr, false},
      {"line pulled in phase 2",
       [](OsSide& o) {
         o.knobs.faultAt = 10;
         o.knobs.fault = OsFault::kHangUp;
       },
       nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes next = MakeSystem({3, 4, 5}, 3);
    Rig rig(next, c.device);
    if (c.pc) c.pc(rig.pc->up);
    const std::string hex =
        rig.WriteHex(next, std::string(text::kIdFileFirstLine) + "\r\nCHECKSUM=00000000\r\n");
    const auto before = testutil::Snapshot(rig.dir.path());
    const int r = rig.pc->Update(hex);
    EXPECT_EQ(r, c.succeeds ? kResultOk : kResultFailed);
    EXPECT_EQ(rig.pc->ui.errors.empty() ? "" : rig.pc->ui.errors.back(),
              c.succeeds ? "" : text::kSystemUpdateAborted);
    EXPECT_EQ(rig.pc->comm.Handle(), 0u);
    EXPECT_EQ(testutil::Snapshot(rig.dir.path()), before);
    rig.ExpectNoViolations();
  }
}

TEST(OsUpdate, AbortMidSector) {
  const Bytes next = MakeSystem({3, 4, 5, 6, 7, 8}, 4);
  Rig rig(next);
  int progress = 0;
  rig.pc->ui.onProgress = [&] {
    if (++progress == 20) rig.pc->mgr.Abort();
  };
  EXPECT_EQ(rig.pc->Update(rig.WriteHex(next)), kResultFailed);
  EXPECT_EQ(rig.pc->ui.errors, std::vector<std::string>{text::kSystemUpdateAborted});
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  rig.device.With([](DeviceSim& sim) {
    EXPECT_EQ(sim.Os().phase(), OsPhase::kBoot);
    EXPECT_LT(sim.Os().sectorsErased().size(), 6u);
  });
  rig.ExpectNoViolations();
}

// With every sector of the range sent, the device's sum is compared: equal
// goes on without a word, different asks, and the answer decides.
TEST(OsUpdate, Checksum) {
  std::vector<int> all;
  for (int s = 1; s <= 16; ++s) all.push_back(s);
  struct Case {
    const char* name;
    uint32_t offset;
    std::deque<bool> answers;
    bool asked, succeeds;
    bool idFile = false;
  } cases[] = {
      {"equal", 0, {}, false, true},
      {"different, OK", 1, {true}, true, true},
      {"different, Cancel", 1, {false}, true, false},
      // An identification file's checksum does not stop the comparison.
      {"different, with an .ID file", 1, {false}, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes next = MakeSystem(all, 8);
    // The PC's clock five times real time, not fifty: the device must take
    // the PC's last byte (its answer to the sum) before the port closes, and
    // at fifty times the time that byte gets before the close is 2 ms, which
    // two busy cores do not always give the device's thread.
    Rig rig(
        next, [&](OsSide& o) { o.knobs.romSumOffset = c.offset; }, 5);
    // Sector 0 is not sent without permission: the device's must be the
    // image's for the sums to agree.
    rig.device.With([&](DeviceSim& sim) {
      std::copy_n(next.begin(), OsSectorStart(1), sim.Os().Flash().begin());
    });
    rig.pc->ui.answers = c.answers;
    const std::string id =
        c.idFile ? std::string(text::kIdFileFirstLine) + "\r\nCHECKSUM=12345678\r\n" : "";
    EXPECT_EQ(rig.pc->Update(rig.WriteHex(next, id)), c.succeeds ? kResultOk : kResultFailed);
    ASSERT_EQ(rig.pc->ui.questions.size(), c.asked ? 1u : 0u);
    // The PC's last byte (its answer to the sum) may still be on the line
    // when Update returns: the device is given up to 30 s to read it.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (rig.device.With([](DeviceSim& sim) { return sim.Os().finalAnswer(); }) < 0 &&
           std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    rig.device.Stop();
    const uint32_t rom = rig.device.With([](DeviceSim& sim) { return sim.Os().reportedSum(); });
    if (c.asked) {
      // The PC's sum over the lower half with the pattern blanked, less the
      // pattern's sum: what the device's would be without the offset.
      uint32_t pc = 0;
      for (uint32_t a = 0; a < kOsLowerHalf; ++a)
        pc += a >= kIdPatternAt && a < kIdPatternAt + 16 ? 0xFF : next[a];
      char digits[16], want[256];
      std::snprintf(digits, sizeof digits, "%08X", rom);
      std::snprintf(want, sizeof want, text::kChecksumDifferent, digits, pc - kIdPatternSum);
      EXPECT_EQ(rig.pc->ui.questions[0], want);
      EXPECT_EQ(rom, pc - kIdPatternSum + 1);
    }
    EXPECT_EQ(rig.device.With([](DeviceSim& sim) { return sim.Os().finalAnswer(); }),
              c.succeeds ? kAck : kNak);
    rig.ExpectNoViolations();
  }
}

TEST(OsUpdate, CancelAtTheBootSectorQuestionSendsNothing) {
  const Bytes next = MakeSystem({0, 3}, 2);
  Rig rig(next);
  rig.pc->up.options.permitBoot = true;
  rig.pc->ui.answers = {false};
  EXPECT_EQ(rig.pc->Update(rig.WriteHex(next)), 0);
  EXPECT_EQ(rig.pc->ui.questions, std::vector<std::string>{text::kPermitBootQuestion});
  EXPECT_TRUE(rig.pc->ui.errors.empty());
  EXPECT_EQ(rig.device.With([](DeviceSim& sim) { return sim.Os().phase(); }), OsPhase::kBoot);
  EXPECT_EQ(rig.Flash(), rig.old);
}

TEST(BootLine, ReaderTakesOnlySoundLines) {
  // A line as python3's binascii.crc_hqx makes it.
  const std::string good =
      testutil::Run(
          "python3 -c \"import binascii; b=bytes(range(7, 39)); "
          "print(b.hex().upper() + '%04X' % binascii.crc_hqx(b, 0xFFFF), end='')\"")
          .output;
  ASSERT_EQ(good.size(), 68u);
  std::array<uint8_t, 32> bytes{};
  ASSERT_TRUE(ParseBootLine(good, bytes));
  for (int i = 0; i < 32; ++i) EXPECT_EQ(bytes[i], i + 7);
  std::string lower = good;
  for (char& ch : lower) ch = static_cast<char>(std::tolower(ch));
  EXPECT_TRUE(ParseBootLine(lower, bytes));
  std::string badCrc = good, badDigit = good;
  badCrc[66] = badCrc[66] == '0' ? '1' : '0';
  badDigit[3] = 'G';
  for (const std::string& bad : {good + "\r", good.substr(0, 67), badCrc, badDigit, std::string()})
    EXPECT_FALSE(ParseBootLine(bad, bytes)) << bad;
}

}  // namespace

namespace {

struct RecordingOsUi : OsUpdateUi {
  std::vector<std::string> calls;
  void EnableMenus(bool on) override { calls.push_back(on ? "menus on" : "menus off"); }
  void EnableOsUpdate(bool on) override { calls.push_back(on ? "update on" : "update off"); }
  void EnableAbort(bool on) override { calls.push_back(on ? "abort on" : "abort off"); }
};

// In virtual time over the loopback pair: without CTS phase 1 gives up
// after 60 s, closes the port and gives the commands back.
TEST(OsUpdateLoopback, Phase1WaitsSixtySecondsForCts) {
  platform::FakeClock clock{1000};
  platform::LoopbackPair pair{clock};
  LoopbackSimLine line{pair, 1};
  DeviceSim sim{line};
  sim.osMode = true;
  pair.PullCable(true);
  TCOMM comm{[&](int) { return pair.MakeEnd(0); }, clock};
  DeviceLink link{comm, clock};
  OsUi ui;
  AddinManager mgr{comm, link, clock, ui};
  OsImage image{ui, nullptr};
  RecordingOsUi osUi;
  OsUpdater up{comm, link, clock, ui, mgr, image, &osUi};
  link.SetPump([&] { sim.Step(clock.TickCount()); });
  const uint32_t start = clock.TickCount();
  EXPECT_FALSE(up.Phase1());
  const uint32_t waited = clock.TickCount() - start;
  EXPECT_GT(waited, OsUpdater::kCtsWaitMs);
  EXPECT_LT(waited, OsUpdater::kCtsWaitMs + 1000);
  EXPECT_EQ(comm.Handle(), 0u);
  EXPECT_EQ(osUi.calls,
            (std::vector<std::string>{"abort on", "update off", "abort off", "update on"}));
  EXPECT_EQ(ui.status1, std::vector<std::string>{"Waiting for connection..."});
}

}  // namespace
