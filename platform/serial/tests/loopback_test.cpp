/*
 * Checks the in-process cable pair that stands in for a real line. Each test gets a fresh pair
 * with both ends open, writes at one end and looks at the other straight away, since bytes arrive
 * without delay. No test sleeps: waits move the fake clock.
 */
#include "platform/serial/loopback.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

struct Pair : ::testing::Test {
  void SetUp() override {
    ASSERT_EQ(a->Open(), OpenStatus::kOk);
    ASSERT_EQ(b->Open(), OpenStatus::kOk);
  }
  std::vector<uint8_t> ReadAll(SerialDevice& d) {
    std::vector<uint8_t> v(d.InputQueued());
    if (!v.empty()) d.Read(v.data(), v.size());
    return v;
  }
  void Send(SerialDevice& d, std::vector<uint8_t> bytes) {
    ASSERT_EQ(d.Write(bytes.data(), bytes.size()), static_cast<long>(bytes.size()));
  }
  // The order of these members matters: they are destroyed in reverse, so both ends go before the
  // pair and the pair before the clock it refers to.
  FakeClock clock;
  LoopbackPair pair{clock};
  std::unique_ptr<SerialDevice> a = pair.MakeEnd(0);
  std::unique_ptr<SerialDevice> b = pair.MakeEnd(1);
};

TEST_F(Pair, BytesPassUnchangedAtEqualSpeedsAndGarbledOtherwise) {
  Send(*a, {1, 2, 0x10, 0xFF});
  EXPECT_EQ(ReadAll(*b), (std::vector<uint8_t>{1, 2, 0x10, 0xFF}));
  EXPECT_EQ(b->TakeErrors(), 0u);
  LineSettings s = a->Current();
  s.speed = 115200;
  ASSERT_TRUE(a->Apply(s));
  // Only a has moved to 115200; b is still at 9600. By Garble, 5 * 0x9D + 0x3B is 0x4C in its low
  // byte, and XOR 0xC6 makes it 0x8A.
  Send(*a, {0x05});
  std::vector<uint8_t> got = ReadAll(*b);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_NE(got[0], 0x05);
  EXPECT_EQ(b->TakeErrors(), kErrFrame);
  // The garbling is a permutation without fixed points: no byte survives.
  for (int v = 0; v < 256; ++v) EXPECT_NE(LoopbackPair::Garble(static_cast<uint8_t>(v)), v);
}

TEST_F(Pair, NullModemWiringAndAPulledCable) {
  EXPECT_EQ(a->ModemLines(), 0u);
  b->SetRts(true);
  EXPECT_EQ(a->ModemLines(), kLineCts);
  b->SetDtr(true);
  EXPECT_EQ(a->ModemLines(), kLineCts | kLineDsr | kLineRlsd);
  pair.PullCable(true);
  EXPECT_EQ(a->ModemLines(), 0u);
  // The write still reports its full count; the byte is lost on the way and does not turn up when
  // the cable is back.
  Send(*b, {7});
  EXPECT_TRUE(ReadAll(*a).empty());
  pair.PullCable(false);
  EXPECT_EQ(a->ModemLines(), kLineCts | kLineDsr | kLineRlsd);
  b->Close();
  EXPECT_EQ(a->ModemLines(), 0u);
  EXPECT_FALSE(a->HungUp()) << "a closed port is not a vanished one";
}

TEST_F(Pair, HangUpFaultsAndHeldTraffic) {
  // Index 0 passes, 1 (11) is dropped, 2 (12) becomes 0x8C, 3 (13) is followed by 0xEE, and 4
  // passes. The held bytes sent later have indexes 5 to 7 and meet no fault.
  pair.DropByte(0, 1);
  pair.FlipByte(0, 2, 0x80);
  pair.InsertAfter(0, 3, 0xEE);
  Send(*a, {10, 11, 12, 13, 14});
  EXPECT_EQ(ReadAll(*b), (std::vector<uint8_t>{10, 12 ^ 0x80, 13, 0xEE, 14}));
  EXPECT_EQ(pair.SentLog(0), (std::vector<uint8_t>{10, 11, 12, 13, 14}));

  pair.HoldTraffic(true);
  Send(*a, {1, 2, 3});
  EXPECT_EQ(a->OutputQueued(), 3u);
  EXPECT_TRUE(ReadAll(*b).empty());
  pair.HoldTraffic(false);
  EXPECT_EQ(a->OutputQueued(), 0u);
  EXPECT_EQ(ReadAll(*b), (std::vector<uint8_t>{1, 2, 3}));

  pair.HangUp(1);
  EXPECT_TRUE(a->HungUp());
  EXPECT_EQ(a->ModemLines(), 0u);
  uint8_t x = 0;
  EXPECT_EQ(a->Write(&x, 1), -1);
  EXPECT_EQ(a->Read(&x, 1), -1);
}

TEST_F(Pair, XoffStopsAnEndWithOutputFlowControl) {
  LineSettings s = a->Current();
  s.xonOut = true;
  ASSERT_TRUE(a->Apply(s));
  // XOFF stops only what a sends, so 'B' behind it still arrives, and the XOFF itself does not.
  Send(*b, {'A', 0x13, 'B'});
  EXPECT_EQ(ReadAll(*a), (std::vector<uint8_t>{'A', 'B'}));
  Send(*a, {'x'});
  EXPECT_TRUE(ReadAll(*b).empty());
  EXPECT_EQ(a->OutputQueued(), 1u);
  // XON alone releases the waiting 'x', with no further write by a.
  Send(*b, {0x11});
  EXPECT_EQ(ReadAll(*b), (std::vector<uint8_t>{'x'}));
  EXPECT_TRUE(ReadAll(*a).empty());
}

TEST_F(Pair, WaitingForInputMovesTheFakeClock) {
  uint32_t t0 = clock.TickCount();
  EXPECT_FALSE(a->WaitReadable(30000));
  EXPECT_EQ(clock.TickCount() - t0, 30000u);
  Send(*b, {1});
  // Input is already queued, so the clock stays where the first wait left it.
  EXPECT_TRUE(a->WaitReadable(30000));
  EXPECT_EQ(clock.TickCount() - t0, 30000u);
  EXPECT_EQ(a->WaitEvent(kEvRxChar, 1000), kEvRxChar);
}

}  // namespace
