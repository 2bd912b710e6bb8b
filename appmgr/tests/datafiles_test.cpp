// The manager's data files against the simulated device: intake, upload in
// chunks, delete and replace by name, backup and its round trip into a
// second device, and the faults of each transfer. The device checks the
// wire rules; a broken one fails the test.
#include "appmgr/core/adtstream.h"
#include "appmgr/core/manager.h"
#include "appmgr/tests/managerfixture.h"
#include "appmgr/texts.h"
#include "common/tests/testutil.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

using namespace appmgr;
using managertest::Bench;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes Random(size_t n, uint32_t seed) {
  std::mt19937 r(seed);
  Bytes b(n);
  for (uint8_t& x : b) x = static_cast<uint8_t>(r());
  return b;
}

devicesim::DataFile DeviceFile(uint16_t number, const std::string& name,
                               const std::vector<std::pair<bool, size_t>>& records,
                               uint32_t seed = 1) {
  devicesim::DataFile f{number, name, {}};
  for (const auto& [flag, n] : records) f.records.push_back({flag, Random(n, seed++)});
  return f;
}

void WriteAdt(const std::string& path, const devicesim::DataFile& f) {
  TAddinDataStream s(path, TAddinDataStream::Create{});
  s.SetName(f.name);
  for (const auto& r : f.records) s.WriteRecord(r.bytes.data(), r.flag, r.bytes.size());
}

// The records of an .ADT as python3 decodes them: "flag length hex" lines.
std::string PyDump(const std::string& path) {
  auto r = testutil::Run(std::string("python3 ") + APPMGR_TEST_DIR + "/adt.py dump " +
                         testutil::Quote(path));
  EXPECT_EQ(r.status, 0) << r.output;
  return r.output;
}

std::string DumpOf(const devicesim::DataFile& f) {
  std::ostringstream out;
  out << "name " << f.name << "\n";
  for (const auto& r : f.records) {
    out << (r.flag ? 1 : 0) << " " << r.bytes.size() << " ";
    for (uint8_t b : r.bytes) out << "0123456789abcdef"[b >> 4] << "0123456789abcdef"[b & 15];
    out << "\n";
  }
  return out.str();
}

void ExpectNoViolations(const devicesim::DeviceSim& sim) {
  for (const std::string& v : sim.violations()) ADD_FAILURE() << "device saw: " << v;
}

int DirectRun(const std::function<int()>& op) {
  return op();
}

const devicesim::DataFile* Named(const devicesim::DeviceSim& sim, const std::string& name) {
  for (const auto& f : sim.dataFiles)
    if (f.name == name) return &f;
  return nullptr;
}

// Records of 0, 1, 1023, 1024, 1025, 2500 and 65535 bytes, both flags: the
// device ends with what python3 decodes from the file, sent in chunks of at
// most 1024 bytes at their offsets; a new connection lists the file.
TEST(DataFiles, UploadsEveryRecordInChunks) {
  testutil::TempDir dir;
  const std::string path = dir / "notes.adt";
  auto r = testutil::Run(std::string("python3 ") + APPMGR_TEST_DIR + "/adt.py write " +
                         testutil::Quote(path) +
                         " NOTES 0:0:1 1:1:2 0:1023:3 1:1024:4 0:1025:5 1:2500:6 0:65535:7");
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string before = testutil::ReadFile(path);
  Bench b;
  ASSERT_EQ(b.mgr.AddinLink(), kResultOk);
  ASSERT_TRUE(b.mgr.AddData(path));
  ASSERT_EQ(b.mgr.WorkingDataFiles().size(), 1u);
  const DataFileEntry& e = b.mgr.WorkingDataFiles()[0];
  EXPECT_EQ(e.recordCount, 7u);
  EXPECT_EQ(e.size, 0 + 1 + 1023 + 1024 + 1025 + 2500 + 65535);
  const long inBefore = b.sim.bytesIn();
  const size_t received = b.sim.received().size();
  ASSERT_EQ(b.mgr.UpdateCommand(), kResultOk);
  b.Settle();
  ExpectNoViolations(b.sim);
  EXPECT_EQ(testutil::ReadFile(path), before);
  ASSERT_EQ(b.sim.dataFiles.size(), 1u);
  EXPECT_EQ(DumpOf(b.sim.dataFiles[0]), PyDump(path));
  const double efficiency = static_cast<double>(b.sim.dataFiles[0].Bytes()) /
                            static_cast<double>(b.sim.bytesIn() - inBefore);
  std::cout << "wire efficiency of an upload (mostly one 64 KB record): " << efficiency * 100
            << " %\n";
  // The 2500-byte record: its header (length, then flag word FFFF), then
  // 1024, 1024 and 452 bytes at 0, 1024 and 2048.
  std::vector<std::pair<size_t, uint16_t>> chunks;
  const auto& got = b.sim.received();
  for (size_t i = received; i < got.size(); ++i) {
    if (got[i].type == kPtBlockhead && got[i].data == Bytes{0xC4, 0x09, 0xFF, 0xFF}) {
      for (size_t j = i + 1; j < got.size() && got[j].type == kPtData; ++j)
        chunks.emplace_back(got[j].data.size(), got[j].mark);
    }
  }
  EXPECT_EQ(chunks,
            (std::vector<std::pair<size_t, uint16_t>>{{1024, 0}, {1024, 1024}, {452, 2048}}));
  ASSERT_EQ(b.mgr.AddinLink(), kResultOk);
  ASSERT_EQ(b.mgr.WorkingDataFiles().size(), 1u);
  EXPECT_EQ(b.mgr.WorkingDataFiles()[0].name, "NOTES");
  EXPECT_EQ(b.mgr.WorkingDataFiles()[0].recordCount, 7u);  // two halves summed
  EXPECT_EQ(b.mgr.WorkingDataFiles()[0].size, e.size);
  b.mgr.Abort();
}

// Delete by name (a 16-character one too), replace a file of the same name
// in one apply, the question's Cancel, and the limit of 15 files.
TEST(DataFiles, DeletesReplacesAndLimits) {
  testutil::TempDir dir;
  Bench b;
  b.sim.dataFiles = {DeviceFile(1, "SIXTEEN_CHARS_XY", {{false, 10}}),
                     DeviceFile(2, "MEMO", {{true, 5}, {false, 7}}),
                     DeviceFile(3, "KEEP", {{false, 3}})};
  const devicesim::DataFile keep = b.sim.dataFiles[2];
  const devicesim::DataFile newMemo = DeviceFile(0, "MEMO", {{false, 3000}}, 40);
  WriteAdt(dir / "memo.adt", newMemo);
  ASSERT_EQ(b.mgr.AddinLink(), kResultOk);
  ASSERT_EQ(b.mgr.WorkingDataFiles().size(), 3u);
  b.mgr.DeleteDataLines({0});
  // The same name: Cancel keeps the old entry and adds nothing.
  b.ui.confirmAnswer = false;
  ASSERT_TRUE(b.mgr.AddData(dir / "memo.adt"));
  EXPECT_EQ(b.ui.confirms, std::vector<std::string>{text::kSameDataName});
  EXPECT_EQ(b.ui.warnings, std::vector<std::string>{text::kOverwriteCanceled});
  EXPECT_EQ(b.mgr.WorkingDataFiles().size(), 2u);
  b.ui.confirmAnswer = true;
  ASSERT_TRUE(b.mgr.AddData(dir / "memo.adt"));
  ASSERT_EQ(b.mgr.WorkingDataFiles().size(), 2u);
  EXPECT_FALSE(b.mgr.WorkingDataFiles()[1].onDevice);
  ASSERT_EQ(b.mgr.UpdateCommand(), kResultOk);
  b.Settle();
  ExpectNoViolations(b.sim);
  EXPECT_EQ(b.sim.dataDeletes(), 2);
  ASSERT_EQ(b.sim.dataFiles.size(), 2u);
  EXPECT_EQ(DumpOf(*Named(b.sim, "KEEP")), DumpOf(keep));
  ASSERT_NE(Named(b.sim, "MEMO"), nullptr);
  EXPECT_EQ(Named(b.sim, "MEMO")->records, newMemo.records);
  EXPECT_EQ(Named(b.sim, "SIXTEEN_CHARS_XY"), nullptr);

  // Fifteen files from the PC fill the list; the sixteenth is refused.
  ASSERT_EQ(b.mgr.AddinLink(), kResultOk);
  for (int i = 0; i < 14; ++i) {
    const std::string p = dir / ("f" + std::to_string(i) + ".adt");
    WriteAdt(p, DeviceFile(0, "F" + std::to_string(i), {{false, 1}}));
    EXPECT_EQ(b.mgr.AddData(p), i < 13) << i;  // two are listed from the device
  }
  EXPECT_EQ(b.ui.errors, std::vector<std::string>{text::kMaxDataFiles});
  b.mgr.Abort();
}

// A backup of records of 0, 1, 1024, 1025 and 65535 bytes with both flags:
// python3 reads the device's content from the file, and the file sent to a
// second device gives it equal records and flags.
TEST(DataFiles, BackupRoundTrip) {
  testutil::TempDir dir;
  const std::string path = dir / "backup.adt";
  testutil::WriteFile(path, "an older backup");
  Bench a;
  a.sim.dataFiles = {DeviceFile(
      7, "LEDGER",
      {{true, 0}, {false, 1}, {true, 1024}, {false, 1025}, {true, 65535}, {false, 65535}})};
  ASSERT_EQ(a.mgr.AddinLink(), kResultOk);
  ASSERT_TRUE(a.mgr.CanBackUp(0));
  const long outBefore = a.sim.bytesOut();
  ASSERT_EQ(a.mgr.BackupCommand(0, path, DirectRun), kResultOk);
  const double efficiency = static_cast<double>(a.sim.dataFiles[0].Bytes()) /
                            static_cast<double>(a.sim.bytesOut() - outBefore);
  std::cout << "wire efficiency of a backup (mostly 64 KB records): " << efficiency * 100 << " %\n";
  EXPECT_EQ(a.ui.infos, std::vector<std::string>{text::kBackupComplete});
  EXPECT_EQ(a.sim.backups(), 1);
  EXPECT_TRUE(a.mgr.Connected());  // a backup keeps the connection
  EXPECT_EQ(PyDump(path), DumpOf(a.sim.dataFiles[0]));
  EXPECT_EQ(testutil::Snapshot(dir.path()).size(), 1u);  // no temporary left
  ASSERT_EQ(a.mgr.UpdateCommand(), kResultOk);
  ExpectNoViolations(a.sim);

  Bench b;
  ASSERT_EQ(b.mgr.AddinLink(), kResultOk);
  ASSERT_TRUE(b.mgr.AddData(path));
  ASSERT_EQ(b.mgr.UpdateCommand(), kResultOk);
  ExpectNoViolations(b.sim);
  ASSERT_EQ(b.sim.dataFiles.size(), 1u);
  EXPECT_EQ(b.sim.dataFiles[0].name, "LEDGER");
  EXPECT_EQ(b.sim.dataFiles[0].records, a.sim.dataFiles[0].records);
}

// Breaks in a backup: the old file stays byte for byte, no temporary is
// left, and no completion is claimed. A lost ACK is no break.
TEST(DataFiles, BackupFaults) {
  struct Case {
    const char* what;
    std::function<void(Bench&)> setUp;  // after connecting
    bool ok;
    bool connected;  // afterwards
    std::string error;
  } cases[] = {
      {"the PC's ACK of a record's last packet lost",
       [](Bench& b) { b.sim.knobs.loseAckFromPc = b.sim.devicePackets() + 1; }, true, true, ""},
      // Heads and data of the three records take packets 0 to 6.
      {"the PC's ACK of the end marker lost",
       [](Bench& b) { b.sim.knobs.loseAckFromPc = b.sim.devicePackets() + 7; }, true, true, ""},
      {"four bad CRCs from the device",
       [](Bench& b) {
         b.sim.knobs.corruptPacket = b.sim.devicePackets() + 2;
         b.sim.knobs.corruptTimes = 4;
       },
       false, false, ""},
      {"a byte lost, then good", [](Bench& b) { b.sim.knobs.dropOutByte = b.sim.bytesOut() + 40; },
       true, true, ""},
      {"a hang-up after record 1", [](Bench& b) { b.sim.knobs.hangUpAfterRecord = 1; }, false,
       false, ""},
      {"six CAN after record 1", [](Bench& b) { b.sim.knobs.cancelAfterRecord = 1; }, false, false,
       ""},
      {"silence after the command",
       [](Bench& b) {
         b.sim.knobs.silentFromPacket = static_cast<int>(b.sim.received().size()) + 1;
       },
       false, false, ""},
      {"a file the device does not have", [](Bench& b) { b.sim.dataFiles[0].name = "OTHER"; },
       false, true, std::string(text::kDeviceFileCannotBeOpened) + "LEDGER"},
      {"Cancel mid-backup",
       [](Bench& b) {
         b.ui.onProgress = [&b, n = 0]() mutable {
           if (++n == 3) b.mgr.Abort();
         };
       },
       false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testutil::TempDir dir;
    const std::string path = dir / "backup.adt";
    testutil::WriteFile(path, "an older backup");
    const auto before = testutil::Snapshot(dir.path());
    Bench b;
    b.sim.dataFiles = {DeviceFile(7, "LEDGER", {{true, 10}, {false, 2000}, {true, 5}})};
    ASSERT_EQ(b.mgr.AddinLink(), kResultOk);
    c.setUp(b);
    EXPECT_EQ(b.mgr.BackupCommand(0, path, DirectRun), c.ok ? kResultOk : kResultFailed);
    EXPECT_EQ(b.mgr.Connected(), c.connected);
    if (c.ok) {
      EXPECT_EQ(PyDump(path), DumpOf(b.sim.dataFiles[0]));
      EXPECT_EQ(b.ui.infos, std::vector<std::string>{text::kBackupComplete});
      ExpectNoViolations(b.sim);
    } else {
      EXPECT_EQ(testutil::Snapshot(dir.path()), before);
      EXPECT_TRUE(b.ui.infos.empty());
    }
    if (!c.error.empty()) {
      EXPECT_EQ(b.ui.errors, std::vector<std::string>{c.error});
    }
    if (!c.connected) {
      EXPECT_EQ(b.comm.Handle(), 0u);
      EXPECT_TRUE(b.mgr.WorkingDataFiles().empty());
    } else {
      b.mgr.Abort();
    }
  }
}

// Six CAN from the device while the PC waits for the next packet of a
// backup (after the last packet of a record): the link sees the device's
// cancel there and then, not the wait's time-out. The old file stays, no
// temporary is left.
TEST(DataFiles, ACancelFromTheDeviceInABackupIsSeenAtOnce) {
  for (int record : {0, 1, 2}) {
    SCOPED_TRACE("six CAN after record " + std::to_string(record));
    testutil::TempDir dir;
    const std::string path = dir / "backup.adt";
    testutil::WriteFile(path, "an older backup");
    const auto before = testutil::Snapshot(dir.path());
    Bench b;
    b.sim.dataFiles = {DeviceFile(3, "LEDGER", {{true, 10}, {false, 2000}, {true, 5}})};
    ASSERT_EQ(b.mgr.AddinLink(), kResultOk);
    b.sim.knobs.cancelAfterRecord = record;
    const uint32_t start = b.clock.TickCount();
    EXPECT_EQ(b.mgr.BackupCommand(0, path, DirectRun), kResultFailed);
    std::cout << "cancel after record " << record << " seen after " << b.clock.TickCount() - start
              << " ms of the link's clock\n";
    EXPECT_TRUE(b.link.cancelledByDevice);
    EXPECT_FALSE(b.link.timedOut);
    EXPECT_EQ(b.ui.warnings, std::vector<std::string>{text::kCommunicationTerminated});
    EXPECT_TRUE(b.ui.errors.empty());
    EXPECT_FALSE(b.mgr.Connected());
    EXPECT_EQ(testutil::Snapshot(dir.path()), before);
    EXPECT_TRUE(b.ui.infos.empty());
  }
}

// Breaks in an upload, and sources that changed before the apply: the
// device keeps the files it had, the source is not touched.
TEST(DataFiles, UploadFaults) {
  struct Case {
    const char* what;
    std::function<void(Bench&, const std::string& source)> setUp;  // after AddData
    std::string error;
  } cases[] = {
      {"a full device", [](Bench& b, const std::string&) { b.sim.dataCapacity = 20; },
       std::string(text::kCannotUpload) + "NEW"},
      {"room running out mid-file",
       [](Bench& b, const std::string&) { b.sim.dataCapacity = 20 + 1500; }, ""},
      {"a NAKed record packet, then good",
       [](Bench& b, const std::string&) {
         b.sim.knobs.nakPacket = static_cast<int>(b.sim.received().size()) + 3;
       },
       "-"},
      {"a bad CRC from the PC, then good",
       [](Bench& b, const std::string&) {
         b.sim.knobs.badCrcFromPc = static_cast<int>(b.sim.received().size()) + 4;
         b.sim.knobs.badCrcTimes = 2;
       },
       "-"},
      {"six CAN mid-file",
       [](Bench& b, const std::string&) {
         b.sim.knobs.cancelAtPacket = static_cast<int>(b.sim.received().size()) + 4;
       },
       ""},
      {"a hang-up mid-file",
       [](Bench& b, const std::string&) {
         b.sim.knobs.hangUpAtPacket = static_cast<int>(b.sim.received().size()) + 4;
       },
       ""},
      {"the device's ACK lost",
       [](Bench& b, const std::string&) {
         b.sim.knobs.loseAckToPc = static_cast<int>(b.sim.received().size()) + 3;
       },
       ""},
      {"the source deleted", [](Bench&, const std::string& source) { std::remove(source.c_str()); },
       std::string(text::kFileCannotBeOpened)},
      {"the source cut short",
       [](Bench&, const std::string& source) {
         const std::string s = testutil::ReadFile(source);
         testutil::WriteFile(source, s.substr(0, s.size() - 100));
       },
       std::string(text::kFileCannotBeOpened)},
      {"Cancel mid-upload",
       [](Bench& b, const std::string&) {
         b.ui.onProgress = [&b, n = 0]() mutable {
           if (++n == 3) b.mgr.Abort();
         };
       },
       ""},
  };
  const devicesim::DataFile old = DeviceFile(1, "OLD", {{false, 20}});
  const devicesim::DataFile fresh = DeviceFile(0, "NEW", {{false, 1000}, {true, 3000}}, 9);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testutil::TempDir dir;
    const std::string source = dir / "new.adt";
    WriteAdt(source, fresh);
    Bench b;
    b.sim.dataFiles = {old};
    ASSERT_EQ(b.mgr.AddinLink(), kResultOk);
    ASSERT_TRUE(b.mgr.AddData(source));
    const std::string sourceBytes = testutil::ReadFile(source);
    c.setUp(b, source);
    const bool good = c.error == "-";
    const size_t sent = b.sim.received().size();
    EXPECT_EQ(b.mgr.UpdateCommand(), good ? kResultOk : kResultFailed);
    b.Settle();
    EXPECT_EQ(b.comm.Handle(), 0u);
    if (good) {
      ASSERT_EQ(b.sim.dataFiles.size(), 2u);
      EXPECT_EQ(b.sim.dataFiles[1].records, fresh.records);
      ExpectNoViolations(b.sim);
      continue;
    }
    ASSERT_EQ(b.sim.dataFiles.size(), 1u);
    EXPECT_EQ(b.sim.dataFiles[0].records, old.records);
    EXPECT_TRUE(b.ui.infos.empty());
    EXPECT_EQ(b.ui.errors.back(), text::kConnectionTerminated);
    if (!c.error.empty()) {
      ASSERT_GE(b.ui.errors.size(), 2u);
      EXPECT_EQ(b.ui.errors.front().substr(0, c.error.size()), c.error);
    }
    if (c.error == text::kFileCannotBeOpened) {
      EXPECT_EQ(b.ui.errors.front(), std::string(text::kFileCannotBeOpened) + source);
      // Nothing began on the device.
      EXPECT_EQ(b.sim.received().size(), sent);
    } else {
      EXPECT_EQ(testutil::ReadFile(source), sourceBytes);
    }
  }
}

}  // namespace
