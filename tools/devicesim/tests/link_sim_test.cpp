// The manager's link against the simulated device, in process and in
// virtual time: connection, speed negotiation, packet exchange, and the
// faults the device can inject.
#include "appmgr/link/link.h"
#include "common/crc16.h"
#include "tools/devicesim/devicesim.h"
#include "tools/devicesim/testing/looprig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace appmgr;
using namespace devicesim;
using platform::FakeClock;
using platform::LoopbackPair;
using Bytes = std::vector<uint8_t>;

namespace {

struct Sim : ::testing::Test, LoopbackRig {
  uint32_t counter = 0;
  int cancels = 0;

  void SetUp() override {
    link.SetCancelTransfer([this] { ++cancels; });
    OpenAsManager();
  }
  bool Connect(int index) {
    counter = 0;
    link.SendDummyData();
    if (!link.WaitENQ()) return false;
    return link.NegotiateCommParam(counter, index);
  }
  bool Synchronise() {
    return link.XmitPacketEx(kPtSync, counter, false, true, nullptr, 0, 0, 0) == kXmitAck &&
           link.XmitPacketEx(kPtSync, counter, false, true, nullptr, 0, 0, 0) == kXmitAck &&
           link.XmitPacketEx(kPtInventory, counter, false, true, nullptr, 0, 0, 0) == kXmitAck;
  }
  // Both inventory phases; the records received, or false.
  bool Inventory(std::vector<std::pair<RecvInfo, Bytes>>* records) {
    for (bool longWait : {false, true}) {
      for (;;) {
        Bytes buffer(kMaxPacketData);
        RecvInfo info;
        if (!link.RecvPacketEx(longWait, buffer.data(), buffer.size(), &info)) return false;
        if (info.length == 0) break;
        buffer.resize(info.length);
        records->push_back({info, buffer});
      }
    }
    return true;
  }
  void ExpectClean() {
    for (const std::string& v : sim.violations()) ADD_FAILURE() << "device saw: " << v;
  }
};

TEST_F(Sim, ConnectsAtEverySpeedAndReadsTheInventory) {
  for (int index = 2; index <= 11; ++index) {
    SCOPED_TRACE(index);
    link.ClearFlags();
    ASSERT_TRUE(Connect(index));
    EXPECT_EQ(pair.SpeedOf(0), SpeedOfIndex(index));
    EXPECT_EQ(sim.speed(), SpeedOfIndex(index));
    ASSERT_TRUE(Synchronise());
    std::vector<std::pair<RecvInfo, Bytes>> records;
    ASSERT_TRUE(Inventory(&records));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].first.type, kPtRecord);
    EXPECT_EQ(records[0].first.mark, 2);
    EXPECT_EQ(records[0].second, (Bytes{8, 'R', '7', '3', '9', 0x00, 0x00, 0x08, 0x00}));
    const int keepAlives = sim.keepAlives();
    link.XmitChar(kEnq);  // keep-alive
    sim.Step(clock.TickCount());
    EXPECT_EQ(sim.keepAlives(), keepAlives + 1);
    // Aborting: the device drops back to waiting for a connection at 9600.
    link.SendCancel();
    sim.Step(clock.TickCount());
    EXPECT_EQ(sim.phase(), Phase::kIdle);
    EXPECT_EQ(sim.speed(), 9600u);
    comm.SetPortSpeed(9600);
    ExpectClean();
  }
  EXPECT_EQ(sim.connections(), 10);
  EXPECT_EQ(sim.cancels(), 10);
}

TEST_F(Sim, SpeedNegotiationFailures) {
  struct Case {
    const char* what;
    std::function<void(Knobs&)> knob;
    bool aborted, timedOut;
    int requestsSeen;  // speed requests the device took (ACKed or not answered)
  } cases[] = {
      {"refused", [](Knobs& k) { k.speedAnswer = Answer::kNak; }, true, false, 0},
      {"no answer", [](Knobs& k) { k.speedAnswer = Answer::kSilent; }, true, true, 1},
      {"a wrong answer", [](Knobs& k) { k.speedAnswer = Answer::kOther; }, true, true, 1},
      {"acknowledged, then silent", [](Knobs& k) { k.enqAfterSwitch = false; }, false, false, 9},
      {"acknowledged, but the device keeps its speed", [](Knobs& k) { k.switchSpeed = false; },
       true, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoopbackRig r;
    c.knob(r.sim.knobs);
    r.comm.Open();
    uint32_t n = 0;
    r.link.SendDummyData();
    ASSERT_TRUE(r.link.WaitENQ());
    EXPECT_FALSE(r.link.NegotiateCommParam(n, 10));
    EXPECT_EQ(r.link.aborted, c.aborted);
    EXPECT_EQ(r.link.timedOut, c.timedOut);
    EXPECT_EQ(static_cast<int>(r.sim.received().size()), c.requestsSeen);
    if (std::string(c.what) == "refused") {
      EXPECT_EQ(r.sim.naksSent(), 9) << "index 10: nine tries, the last refusal aborts";
      EXPECT_EQ(r.pair.SpeedOf(0), 9600u);
    }
    if (std::string(c.what).find("keeps") != std::string::npos) {
      EXPECT_GT(r.sim.wrongSpeedBytes(), 0) << "the device heard the PC at the wrong speed";
    }
  }
}

TEST_F(Sim, DamagedDevicePacketsAreRetriedFourTimes) {
  for (int times : {3, 4}) {
    SCOPED_TRACE(times);
    sim.knobs.corruptPacket = sim.devicePacketsAcked() + sim.devicePacketsFailed();
    sim.knobs.corruptTimes = times;
    link.ClearFlags();
    ASSERT_TRUE(Connect(11));
    ASSERT_TRUE(Synchronise());
    std::vector<std::pair<RecvInfo, Bytes>> records;
    EXPECT_EQ(Inventory(&records), times < 4);
    sim.Step(clock.TickCount());
    if (times == 4) {
      EXPECT_EQ(sim.devicePacketsFailed(), 1) << "the device gives up too";
    }
    link.SendCancel();
    sim.Step(clock.TickCount());
    comm.SetPortSpeed(9600);
  }
  ExpectClean();
}

TEST_F(Sim, DamagedPcPacketsAreResentWithTheirNumber) {
  ASSERT_TRUE(Connect(9));
  // Good packets so far: the speed request. The next is packet 1.
  sim.knobs.nakPacket = 1;
  sim.knobs.nakTimes = 3;
  EXPECT_EQ(link.XmitPacketEx(kPtSync, counter, false, true, nullptr, 0, 0, 0), kXmitAck);
  sim.knobs.nakPacket = 2;
  sim.knobs.nakTimes = 4;
  EXPECT_EQ(link.XmitPacketEx(kPtSync, counter, false, true, nullptr, 0, 0, 0), kXmitFailed);
  EXPECT_FALSE(link.aborted) << "four refusals end the packet, not the connection";
  // Noise on the line: one flipped byte is a CRC error, the resend gets through.
  pair.FlipByte(0, pair.BytesSent(0) + 20, 0x04);
  EXPECT_EQ(link.XmitPacketEx(kPtSync, counter, false, true, nullptr, 0, 0, 0), kXmitAck);
  EXPECT_EQ(sim.badFrames(), 1);
  ExpectClean();
}

TEST_F(Sim, ALostByteIsSentAgainOrEndsTheOperationByTimeOut) {
  ASSERT_TRUE(Connect(11));
  ASSERT_TRUE(Synchronise());
  // Device to PC: the system information record comes one byte short; the
  // device, unanswered, sends it again well inside the PC's 30 s, the
  // PC's NAK of the damaged remains brings a clean copy.
  sim.knobs.dropOutByte = sim.bytesOut() + 5;
  std::vector<std::pair<RecvInfo, Bytes>> records;
  const uint32_t t0 = clock.TickCount();
  EXPECT_TRUE(Inventory(&records));
  EXPECT_FALSE(link.timedOut);
  EXPECT_LT(clock.TickCount() - t0, DeviceLink::kWaitMs);
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records[0].first.mark, 2);

  // PC to device: the device never sees the end of the frame.
  link.ClearFlags();
  ASSERT_TRUE(Connect(11));
  pair.DropByte(0, pair.BytesSent(0) + 30);
  EXPECT_EQ(link.XmitPacketEx(kPtSync, counter, false, true, nullptr, 0, 0, 0), kXmitFailed);
  EXPECT_TRUE(link.timedOut);
}

TEST_F(Sim, TheDeviceHangingUpMidPacketEndsTheTransferAtOnce) {
  ASSERT_TRUE(Connect(11));
  ASSERT_TRUE(Synchronise());
  sim.knobs.hangUpAtOutByte = sim.bytesOut() + 6;
  const uint32_t t0 = clock.TickCount();
  std::vector<std::pair<RecvInfo, Bytes>> records;
  EXPECT_FALSE(Inventory(&records));
  EXPECT_TRUE(link.aborted);
  EXPECT_FALSE(link.timedOut);
  EXPECT_LT(clock.TickCount() - t0, 1000u) << "no waiting for a line that is gone";
  EXPECT_EQ(comm.Handle(), 0u);
  EXPECT_TRUE(comm.LineLost());
  EXPECT_EQ(cancels, 1);
}

TEST_F(Sim, ACancelBurstFromTheDevice) {
  ASSERT_TRUE(Connect(8));
  sim.knobs.cancelAtPacket = 1;
  EXPECT_EQ(link.XmitPacketEx(kPtSync, counter, false, true, nullptr, 0, 0, 0), kXmitFailed);
  EXPECT_TRUE(link.cancelledByDevice);
  EXPECT_TRUE(link.aborted);
}

// The manager's Abort purges what it had still queued and sends ten CAN, so
// on a real line the burst can cut a frame short: the device must still hear
// the cancel, and the cut frame is not a broken rule.
TEST_F(Sim, ACancelBurstThatCutsAFrameShort) {
  ASSERT_TRUE(Connect(11));
  const Bytes zeros(1024, 0);
  const Bytes wire = EscapeFrame(
      BuildFrame(kPtSync, static_cast<uint8_t>(counter), kMarkSync, zeros.data(), zeros.size()));
  ASSERT_TRUE(link.XmitBlock(wire.data(), wire.size() / 2));
  sim.Step(clock.TickCount());
  link.SendCancel();
  sim.Step(clock.TickCount());
  EXPECT_EQ(sim.cancels(), 1);
  EXPECT_EQ(sim.phase(), Phase::kIdle);
  EXPECT_EQ(sim.speed(), 9600u);
  ExpectClean();
}

// Three hundred data packets: the sequence byte runs through every value,
// escaped ones included, and every payload arrives as sent.
TEST_F(Sim, ALongRunOfPacketsKeepsItsNumberingAndData) {
  sim.knobs.actOnPackets = false;
  ASSERT_TRUE(Connect(11));
  std::mt19937 rng(77);
  std::vector<Bytes> sent;
  for (int i = 0; i < 300; ++i) {
    Bytes d(i % 3 == 0 ? 1024 : rng() % 300);
    for (auto& b : d) b = static_cast<uint8_t>(i % 5 == 0 ? uint32_t{kDle} : rng());
    ASSERT_EQ(link.XmitPacketEx(kPtData, counter, false, true, d.data(),
                                static_cast<uint16_t>(i * 16), d.size(), 0),
              kXmitAck);
    sent.push_back(d);
  }
  ASSERT_EQ(sim.received().size(), 301u);
  for (int i = 0; i < 300; ++i) {
    const LinkPacketData& p = sim.received()[i + 1];
    EXPECT_EQ(p.data, sent[i]) << i;
    EXPECT_EQ(p.mark, static_cast<uint16_t>(i * 16));
    EXPECT_EQ(p.sequence, static_cast<uint8_t>(i + 1));
  }
  EXPECT_EQ(counter, 301u);
  ExpectClean();
}

}  // namespace

namespace {

// The checker itself: a manager that breaks a wire rule is caught.
TEST(SimChecker, CatchesBrokenWireRules) {
  auto frame = [](uint8_t type, uint8_t seq, uint16_t mark, Bytes data) {
    return EscapeFrame(BuildFrame(type, seq, mark, data.data(), data.size()));
  };
  const Bytes connect(10, kDle);
  struct Case {
    const char* what;
    std::vector<Bytes> writes;
    const char* violation;
  } cases[] = {
      {"a packet before connecting", {frame(kPtBegin, 0, kMarkBegin, {})}, "before the connection"},
      {"a short DLE burst", {Bytes(9, kDle), {0x41}}, "DLE burst of 9"},
      {"a wrong mark", {connect, frame(kPtBegin, 0, 0x1235, {})}, "mark 1235, expected 1234"},
      {"synchronisation not zero",
       {connect, frame(kPtSync, 0, kMarkSync, Bytes(1024, 1))},
       "not zero"},
      {"a number skipped",
       {connect, frame(kPtBegin, 0, kMarkBegin, {}), frame(kPtEnd, 2, kMarkEnd, {})},
       "sequence 2 after 0"},
      {"a first number other than 0", {connect, frame(kPtBegin, 5, kMarkBegin, {})}, "numbered 5"},
      {"a type the PC never sends", {connect, frame(3, 0, 0, {})}, "never sends"},
      {"an unescaped control byte",
       {connect,
        [] {
          // A data packet with the byte XON sent raw (type 2 escaped, the CRC right).
          const Bytes body = {kPtData, 0, 1, 0, 0, 0, kXon};
          const uint16_t crc = common::Crc16(body.data(), body.size());
          return Bytes{kStx,
                       kDle,
                       0x43,
                       0,
                       1,
                       0,
                       0,
                       0,
                       kXon,
                       static_cast<uint8_t>(crc),
                       static_cast<uint8_t>(crc >> 8)};
        }()},
       "unescaped"},
      {"a speed index outside the table",
       {connect, frame(kPtSpeed, 0, kMarkSpeed, {12, 0, 0, 0})},
       "index 12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeClock clock;
    LoopbackPair pair{clock};
    LoopbackSimLine line{pair, 1};
    DeviceSim sim{line};
    auto pc = pair.MakeEnd(0);
    pc->Open();
    for (const Bytes& w : c.writes) {
      pc->Write(w.data(), w.size());
      sim.Step(clock.TickCount());
    }
    bool found = false;
    for (const std::string& v : sim.violations()) found |= v.find(c.violation) != std::string::npos;
    EXPECT_TRUE(found) << (sim.violations().empty() ? std::string("no violation")
                                                    : sim.violations()[0]);
  }
}

// Garbage on the line: the device says what was wrong with a frame, and
// each kind of broken rule comes once, with its count and first offsets,
// however much garbage there is.
TEST(SimChecker, ReportsEachKindOfFaultOnce) {
  const Bytes connect(10, kDle);
  // STX and eight bytes of noise: type 0x9C, seq 0x31, length 0xE0D7.
  const Bytes garbage = {kStx, 0x9C, 0x31, 0xD7, 0xE0, 0x42, 0x07, 0x88, 0x19};
  std::mt19937 random(17);
  Bytes noise(5 << 20);
  for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
  struct Case {
    const char* what;
    std::vector<Bytes> writes;
    std::vector<std::string> expected;  // the start of each report, in order
    size_t maxLines;
  } cases[] = {
      {"a 9-byte garbage frame",
       {connect, garbage},
       {"a frame of type 156 (seq 49, mark 0742) whose length field claims 57559 data bytes, more "
        "than the 4096 a packet may hold (at received byte 10)"},
       1},
      {"the same fault three times",
       {connect, garbage, garbage, garbage},
       {"a frame of type 156 (seq 49, mark 0742) whose length field claims 57559 data bytes, more "
        "than the 4096 a packet may hold (3 times, first at received bytes 10, 19, 28)"},
       1},
      {"5 MB of noise", {connect, noise}, {}, 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeClock clock;
    LoopbackPair pair{clock};
    LoopbackSimLine line{pair, 1};
    DeviceSim sim{line};
    auto pc = pair.MakeEnd(0);
    pc->Open();
    for (const Bytes& w : c.writes)
      for (size_t at = 0; at < w.size(); at += 4096) {
        pc->Write(w.data() + at, std::min<size_t>(4096, w.size() - at));
        sim.Step(clock.TickCount());
      }
    const std::vector<std::string> lines = sim.violations();
    EXPECT_LE(lines.size(), c.maxLines);
    EXPECT_GE(lines.size(), 1u);
    for (size_t i = 0; i < c.expected.size() && i < lines.size(); ++i)
      EXPECT_EQ(lines[i], c.expected[i]);
    // Every line holds at most five offsets and an ellipsis past them.
    for (const std::string& l : lines) {
      const std::string offsets = l.substr(l.rfind(" byte") + 5);
      EXPECT_LE(std::count(offsets.begin(), offsets.end(), ','), 5) << l;
      EXPECT_EQ(l.back(), ')') << l;
    }
  }
}

// A manager that stays at the old rate after its speed change was
// acknowledged is heard only as noise; the device says so.
TEST(SimChecker, CatchesAManagerAtTheWrongRate) {
  FakeClock clock;
  LoopbackPair pair{clock};
  LoopbackSimLine line{pair, 1};
  DeviceSim sim{line};
  auto pc = pair.MakeEnd(0);
  pc->Open();
  const Bytes connect(10, kDle);
  pc->Write(connect.data(), connect.size());
  sim.Step(clock.TickCount());
  const Bytes request = {11, 0, 0, 0};
  const Bytes wire =
      EscapeFrame(BuildFrame(kPtSpeed, 0, kMarkSpeed, request.data(), request.size()));
  pc->Write(wire.data(), wire.size());
  sim.Step(clock.TickCount());
  ASSERT_EQ(sim.speed(), 115200u);
  pc->Write(connect.data(), connect.size());  // still at 9600
  sim.Step(clock.TickCount());
  EXPECT_EQ(sim.wrongSpeedBytes(), 10);
  ASSERT_EQ(sim.violations().size(), 1u) << "one report per stretch of wrong-rate bytes";
  EXPECT_NE(sim.violations()[0].find("9600 bit/s"), std::string::npos) << sim.violations()[0];
}

}  // namespace
