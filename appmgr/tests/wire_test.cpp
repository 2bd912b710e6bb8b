// The link's wire bytes judged from outside: link_wire.py knows the frame
// and the packet table only as they are documented (every mark, type and
// length a literal there), so a constant changed here on both sides at once
// (the manager's frames and the simulated device's decoder share frame.h)
// still fails.
#include "appmgr/link/frame.h"
#include "appmgr/tests/managerfixture.h"
#include "common/tests/testutil.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace appmgr;
using Bytes = std::vector<uint8_t>;

namespace {

std::string Hex(const Bytes& v) {
  std::string s;
  for (uint8_t b : v) {
    s += "0123456789abcdef"[b >> 4];
    s += "0123456789abcdef"[b & 15];
  }
  return s.empty() ? "-" : s;
}

testutil::RunResult Judge(const std::string& args) {
  return testutil::Run(std::string("python3 ") + APPMGR_TEST_DIR + "/link_wire.py " + args);
}

// The frame the PC builds for every type value, with a given mark and data
// that each type either carries or replaces with its own.
TEST(LinkWire, EveryPacketTypeIsFramedAsDocumented) {
  testutil::TempDir dir;
  std::ofstream list(dir / "forms.txt");
  const Bytes data = {0x07, 0x00, 0x00, 0x00};
  for (int type = 0; type < 256; ++type) {
    for (const uint16_t mark : {uint16_t{0}, uint16_t{3}, uint16_t{0x0400}}) {
      const uint8_t seq = static_cast<uint8_t>(type * 3 + mark);
      const Bytes frame =
          PacketFrame(static_cast<uint8_t>(type), seq, data.data(), mark, data.size());
      list << type << ' ' << int(seq) << ' ' << mark << ' ' << Hex(data) << ' ' << Hex(frame)
           << '\n';
    }
  }
  list.close();
  auto r = Judge("forms " + testutil::Quote(dir / "forms.txt"));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "framed 0 1 2 3 4 5 6 7 8 9 10\n");
}

// A session of every kind over the loopback pair, each side's bytes as they
// were written: connect (the speed request, synchronisation, inventory),
// install an add-in and delete one, upload and delete data files, back one
// up (the device's block headers and data), and end the changes.
TEST(LinkWire, EveryFrameOfASessionIsTheDocumentedOne) {
  testutil::TempDir dir;
  managertest::Bench b;
  b.sim.system.bankCount = 8;
  b.sim.LoadAddin(2, managertest::AsInstalled(managertest::MakeAddin({.name = "OLD"})));
  b.sim.dataFiles = {{4, "MEMO", {{true, Bytes(1500, 0x10)}, {false, Bytes{2, 5, 6, 0x11}}}}};
  b.mgr.speedIndex = 11;
  ASSERT_EQ(b.mgr.AddinLink(), kResultOk);
  ASSERT_EQ(
      b.mgr.BackupCommand(0, dir / "memo.adt", [](const std::function<int()>& op) { return op(); }),
      kResultOk);
  b.mgr.KeepAlive();
  b.Settle();
  b.mgr.DeleteProgramLines({0});
  b.mgr.DeleteDataLines({0});
  const std::string addin = dir / "new.adi";
  testutil::WriteFile(addin,
                      testutil::Bytes(managertest::MakeAddin({.size = 0x9000, .name = "NEW"})));
  ASSERT_TRUE(b.mgr.AddProgram(addin));
  ASSERT_TRUE(b.mgr.AddData(dir / "memo.adt"));
  ASSERT_EQ(b.mgr.SyncroClose(), kResultOk);
  b.Settle();
  for (const std::string& v : b.sim.violations()) ADD_FAILURE() << "device saw: " << v;
  ASSERT_EQ(b.sim.installs(), 1);
  ASSERT_EQ(b.sim.deletes(), 1);

  testutil::WriteFile(dir / "pc.hex", Hex(b.pair.SentLog(0)));
  testutil::WriteFile(dir / "device.hex", Hex(b.pair.SentLog(1)));
  auto r = Judge("session " + testutil::Quote(dir / "pc.hex") + " " +
                 testutil::Quote(dir / "device.hex"));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output,
            "pc frames 0 1 2 6 7 8 9 10\n"
            "pc between 05 06 10\n"
            "device frames 1 2 11\n"
            "device between 05 06\n");
}

}  // namespace
