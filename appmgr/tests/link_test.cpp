// The link's send, receive and wait rules against a scripted far end on the
// in-process pair, in virtual time.
#include "appmgr/link/link.h"
#include "platform/serial/loopback.h"

#include <gtest/gtest.h>

#include <deque>

using namespace appmgr;
using platform::FakeClock;
using platform::LoopbackPair;
using Bytes = std::vector<uint8_t>;

namespace {

// Drives a DeviceLink over an in-process serial pair whose other end is a scripted device, all in
// virtual time. The link calls Pump while it waits; Pump reads what the PC sent, sorts it into
// frames and bytes outside frames, and writes whatever the script has due. A test therefore fills
// the script first, then makes one blocking call, then compares the result, the link's flags and
// the recorded traffic. The link's abort flag and its memory of the last packet outlast a call, so
// loops over cases reset them with ClearFlags or StartConnection.
Bytes Repeat(uint8_t b, size_t n) {
  return Bytes(n, b);
}
Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// Builds a frame as the device would put it on the wire, escaping included, so that tests can
// queue it or damage it as raw bytes.
Bytes DeviceFrame(uint8_t type, uint8_t seq, uint16_t mark, const Bytes& data) {
  return EscapeFrame(BuildFrame(type, seq, mark, data.data(), data.size()));
}

// The order of the members matters: the pair needs the clock, and the link holds on to both the
// port and the clock, so each is declared after what it uses and destroyed before it.
struct Link : ::testing::Test {
  FakeClock clock{1000};
  LoopbackPair pair{clock};
  std::unique_ptr<platform::SerialDevice> peer = pair.MakeEnd(1);
  TCOMM comm{[this](int) { return pair.MakeEnd(0); }, clock};
  DeviceLink link{comm, clock};

  // What the PC sent: frames, and the bytes outside frames (answers).
  FrameDecoder decoder;
  std::vector<LinkPacketData> frames;
  Bytes outside;
  // Far-end script: one answer per frame received; bytes at given times;
  // frames to send, the next one after each ACK or NAK from the PC.
  std::deque<Bytes> answers;
  std::vector<std::pair<uint32_t, Bytes>> timed;
  std::deque<Bytes> toSend;

  // Both the link and the port get the pump, because a wait in either must let the far end move;
  // nothing else runs it on this single thread.
  void SetUp() override {
    ASSERT_EQ(peer->Open(), platform::OpenStatus::kOk);
    comm.Open();
    link.SetPump([this] { Pump(); });
    comm.SetPump([this] { Pump(); });
  }
  // An empty entry writes nothing, which is how a script says that the device stays silent for one
  // frame.
  void Write(const Bytes& b) {
    if (!b.empty()) peer->Write(b.data(), b.size());
  }
  // Reads until the line is empty, then sends the timed bytes that have fallen due. With every
  // script empty the far end only listens.
  void Pump() {
    uint8_t buf[4096];
    long n;
    while ((n = peer->Read(buf, sizeof buf)) > 0) {
      for (long i = 0; i < n; ++i) {
        FrameDecoder::Result r = decoder.Feed(buf[i]);
        // Only bytes outside a frame count as answers, so an ACK or NAK value inside a frame does
        // not release the next queued frame.
        if (r == FrameDecoder::Result::kOutside) {
          outside.push_back(buf[i]);
          if ((buf[i] == kAck || buf[i] == kNak) && !toSend.empty()) {
            Write(toSend.front());
            toSend.pop_front();
          }
        } else if (r == FrameDecoder::Result::kPacket) {
          frames.push_back(decoder.packet());
          if (!answers.empty()) {
            Write(answers.front());
            answers.pop_front();
          }
        }
      }
    }
    for (auto& t : timed)
      if (!t.second.empty() && clock.TickCount() >= t.first) {
        Write(t.second);
        // Emptied entries are passed over on later calls, so each goes out once.
        t.second.clear();
      }
  }
  // The link itself advances the counter, by one per packet however often it is resent; the tests
  // rely on this running number across calls.
  int Send(uint8_t type, bool retry, bool escEnds = false, Bytes data = {}, uint16_t mark = 0,
           uint16_t cmd = 0) {
    return link.XmitPacketEx(type, counter, escEnds, retry, data.data(), mark, data.size(), cmd);
  }
  uint32_t counter = 0;
};

TEST_F(Link, SendResultsAndRetries) {
  // A packet goes out four times at most, so the ACK after four NAKs is never reached. Six CAN
  // cancel: a zero byte between five and one does not break the run, while 'x' starts the count
  // again, so five and five stay below six.
  struct Case {
    const char* what;
    std::vector<Bytes> answers;
    bool retry, escEnds;
    int result;
    size_t sends;
    bool timedOut, cancelled;
  } cases[] = {
      {"ACK", {{kAck}}, true, false, kXmitAck, 1, false, false},
      {"NAK four times",
       {{kNak}, {kNak}, {kNak}, {kNak}, {kAck}},
       true,
       false,
       kXmitFailed,
       4,
       false,
       false},
      {"NAK twice, then ACK", {{kNak}, {kNak}, {kAck}}, true, false, kXmitAck, 3, false, false},
      {"NAK without retry", {{kNak}, {kAck}}, false, false, kXmitFailed, 1, false, false},
      {"ESC ends", {{kEsc}, {kAck}}, true, true, kXmitRefused, 1, false, false},
      {"ESC that does not end",
       {{kEsc}, {kEsc}, {kEsc}, {kEsc}},
       true,
       false,
       kXmitRefused,
       4,
       false,
       false},
      {"ESC without retry", {{kEsc}}, false, false, kXmitRefused, 1, false, false},
      {"no answer", {{}}, true, false, kXmitFailed, 1, true, false},
      {"six CAN", {Repeat(kCan, 6)}, true, false, kXmitFailed, 1, false, true},
      {"five CAN, then ACK",
       {Cat(Repeat(kCan, 5), {kAck})},
       true,
       false,
       kXmitAck,
       1,
       false,
       false},
      {"five CAN, a zero byte, one CAN",
       {Cat(Cat(Repeat(kCan, 5), {0}), {kCan})},
       true,
       false,
       kXmitFailed,
       1,
       false,
       true},
      {"five CAN, another byte, five CAN, ACK",
       {Cat(Cat(Repeat(kCan, 5), {'x'}), Cat(Repeat(kCan, 5), {kAck}))},
       true,
       false,
       kXmitAck,
       1,
       false,
       false},
      {"noise, then ACK", {{'x', kEnq, 0x41, kAck}}, true, false, kXmitAck, 1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    frames.clear();
    // A timeout or cancel in the case before leaves the link aborted, and an aborted link sends
    // nothing.
    link.ClearFlags();
    // Assigning also drops answers the last case did not use, such as the ACK after "ESC ends".
    answers.assign(c.answers.begin(), c.answers.end());
    uint32_t before = counter;
    EXPECT_EQ(Send(kPtData, c.retry, c.escEnds, {1, 2, 3}, 0x40), c.result);
    EXPECT_EQ(frames.size(), c.sends);
    EXPECT_EQ(counter, before + 1) << "one number per packet";
    for (const LinkPacketData& f : frames) {
      // The frame carries only the low byte of the counter.
      EXPECT_EQ(f.sequence, static_cast<uint8_t>(before)) << "a resent packet keeps its number";
      EXPECT_TRUE(f.crcOk);
    }
    EXPECT_EQ(link.timedOut, c.timedOut);
    EXPECT_EQ(link.cancelledByDevice, c.cancelled);
    EXPECT_EQ(link.aborted, c.timedOut || c.cancelled);
    peer->PurgeInput();
  }
}

TEST_F(Link, EachTypeCarriesItsMarkAndData) {
  // The marks and data passed below are partly wrong on purpose: the link puts in the fixed mark
  // of the type, drops the inventory data, and takes a command's mark from the last argument, 1,
  // not 0x9999.
  answers.assign(8, Bytes{kAck});
  EXPECT_EQ(Send(kPtSync, true, false, {9, 9, 9}, 0x1111), kXmitAck);
  EXPECT_EQ(Send(kPtBlockhead, true, false, {0, 0, 2, 0}, 0x7777), kXmitAck);
  EXPECT_EQ(Send(kPtInventory, true, false, {1}, 0), kXmitAck);
  EXPECT_EQ(Send(kPtCommand, true, true, {0, 1}, 0x9999, 1), kXmitAck);
  EXPECT_EQ(Send(kPtBegin, true), kXmitAck);
  EXPECT_EQ(Send(kPtEnd, true), kXmitAck);
  EXPECT_EQ(Send(kPtSpeed, false, false, {11, 0, 0, 0}), kXmitAck);
  ASSERT_EQ(frames.size(), 7u);
  EXPECT_EQ(frames[0].mark, kMarkSync);
  EXPECT_EQ(frames[0].data, Bytes(1024, 0)) << "synchronisation is always 1024 zero bytes";
  EXPECT_EQ(frames[1].mark, kMarkBlockhead);
  EXPECT_EQ(frames[1].data, (Bytes{0, 0, 2, 0}));
  EXPECT_EQ(frames[2].mark, kMarkInventory);
  EXPECT_TRUE(frames[2].data.empty());
  EXPECT_EQ(frames[3].mark, 1);
  EXPECT_EQ(frames[4].mark, kMarkBegin);
  EXPECT_EQ(frames[5].mark, kMarkEnd);
  EXPECT_EQ(frames[6].mark, kMarkSpeed);
  for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i].sequence, i);

  // A type outside the table is not sent; after an abort nothing is.
  EXPECT_EQ(Send(3, true), kXmitFailed);
  link.aborted = true;
  EXPECT_EQ(Send(kPtData, true, false, {1}), kXmitFailed);
  // Reads the line once more, as a frame sent by mistake would otherwise lie there uncounted.
  Pump();
  EXPECT_EQ(frames.size(), 7u);
}

TEST_F(Link, AnEmptyPollStepBreaksACancelBurst) {
  uint32_t t = clock.TickCount();
  // Six CAN arrive in all, but the silence between the two groups of three restarts the count, so
  // the ACK at 500 ms is still taken.
  timed = {{t + 100, Repeat(kCan, 3)}, {t + 300, Repeat(kCan, 3)}, {t + 500, {kAck}}};
  EXPECT_EQ(Send(kPtBegin, true), kXmitAck);
  EXPECT_FALSE(link.cancelledByDevice);
}

TEST_F(Link, TheThirtySecondLimit) {
  // One ACK comes 10 ms inside the limit, the other 20 ms past it.
  for (uint32_t delay : {29990u, 30020u}) {
    SCOPED_TRACE(delay);
    link.ClearFlags();
    timed = {{clock.TickCount() + delay, {kAck}}};
    int r = Send(kPtBegin, false);
    EXPECT_EQ(r, delay < 30000 ? kXmitAck : kXmitFailed);
    EXPECT_EQ(link.timedOut, delay > 30000);
    Pump();
    peer->PurgeInput();
  }
}

TEST_F(Link, ReceivingAcksGoodPacketsAndNaksTheRest) {
  const Bytes record = {2, 'R', '7', '3', '9', 0, 0, 8, 0};
  Bytes badCrc = DeviceFrame(kPtRecord, 1, 2, record);
  // One flipped bit near the end of the frame is enough to make the check fail.
  badCrc[badCrc.size() - 3] ^= 0x01;
  struct Case {
    const char* what;
    std::vector<Bytes> frames;
    bool ok;
    size_t naks;
  } cases[] = {
      {"good", {DeviceFrame(kPtRecord, 0, 2, record)}, true, 0},
      {"type 3 first", {DeviceFrame(3, 0, 0, {}), DeviceFrame(kPtRecord, 1, 2, record)}, true, 1},
      {"three bad CRCs", {badCrc, badCrc, badCrc, DeviceFrame(kPtRecord, 1, 2, record)}, true, 3},
      {"four bad CRCs",
       {badCrc, badCrc, badCrc, badCrc, DeviceFrame(kPtRecord, 1, 2, record)},
       false,
       4},
      {"too long for the buffer",
       {DeviceFrame(kPtData, 0, 0, Bytes(17, 0x44)), DeviceFrame(kPtData, 1, 0, Bytes(16, 0x45))},
       true,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Several cases end in the same record with number 1. Without a new connection the link would
    // take the second one for a repeat and skip it.
    link.StartConnection();
    outside.clear();
    // The first frame is written directly, since nothing has been answered yet; the others follow
    // one per ACK or NAK.
    toSend.assign(c.frames.begin() + 1, c.frames.end());
    Write(c.frames[0]);
    // Four guard bytes lie behind the 16 the link is told of, so the 17-byte packet would show if
    // it were stored.
    uint8_t buffer[16 + 4];
    std::fill(std::begin(buffer), std::end(buffer), 0xEE);
    RecvInfo info;
    EXPECT_EQ(link.RecvPacketEx(false, buffer, 16, &info), c.ok);
    // The link's last answer may still be on the line; it has to be read before the counts.
    Pump();
    EXPECT_EQ(std::count(outside.begin(), outside.end(), kNak), static_cast<long>(c.naks));
    EXPECT_EQ(std::count(outside.begin(), outside.end(), kAck), c.ok ? 1 : 0);
    for (int i = 16; i < 20; ++i) EXPECT_EQ(buffer[i], 0xEE) << "nothing written past the buffer";
    if (c.ok && info.type == kPtRecord) {
      EXPECT_EQ(info.mark, 2);
      EXPECT_EQ(info.length, record.size());
      EXPECT_TRUE(std::equal(record.begin(), record.end(), buffer));
    }
    // After four bad CRCs the last NAK has released a good frame that nobody received; it must not
    // reach the next case.
    toSend.clear();
    comm.PurgeRead();
  }
}

// The device sends a packet again when our ACK of it was lost: the repeat
// (same number, type, mark and data as the packet taken just before) is
// acknowledged again and skipped, in a receive and in an answer wait alike,
// until a new connection starts.
TEST_F(Link, APacketSentAgainIsAcknowledgedAgainAndSkipped) {
  const Bytes first = DeviceFrame(kPtRecord, 4, 0, {1, 2, 3});
  const Bytes sameNumber = DeviceFrame(kPtRecord, 4, 1, {1, 2, 3});
  const Bytes next = DeviceFrame(kPtRecord, 5, 0, {});
  uint8_t buffer[16];
  RecvInfo info;
  link.StartConnection();
  Write(first);
  ASSERT_TRUE(link.RecvPacketEx(false, buffer, sizeof buffer, &info));
  // The repeat is written at once and so arrives ahead of this frame, whichever ACK releases it.
  // The three ACKs are for the first packet, its repeat and number 5.
  toSend = {next};
  Write(first);
  ASSERT_TRUE(link.RecvPacketEx(false, buffer, sizeof buffer, &info));
  EXPECT_EQ(info.sequence, 5);
  Pump();
  EXPECT_EQ(outside, Bytes({kAck, kAck, kAck}));
  // While we wait for the answer to a packet of ours.
  outside.clear();
  // The device repeats number 5 before it answers our packet: the link acknowledges the repeat,
  // then takes the ACK behind it as its own answer.
  answers = {Cat(next, {kAck})};
  EXPECT_EQ(Send(kPtBegin, false), kXmitAck);
  Pump();
  EXPECT_EQ(outside, Bytes({kAck}));
  // Another mark under the same number is a packet of its own.
  Write(sameNumber);
  Write(sameNumber);
  toSend = {sameNumber};
  ASSERT_TRUE(link.RecvPacketEx(false, buffer, sizeof buffer, &info));
  EXPECT_EQ(info.mark, 1);
  // The next packet equals the one just taken, and it is delivered only because the new connection
  // forgets that one.
  link.StartConnection();
  ASSERT_TRUE(link.RecvPacketEx(false, buffer, sizeof buffer, &info));
  EXPECT_EQ(info.mark, 1);
  toSend.clear();
  comm.PurgeRead();
}

TEST_F(Link, ReceiveWaitsThirtyOrAHundredAndTwentySeconds) {
  const Bytes f = DeviceFrame(kPtRecord, 0, 1, {});
  uint8_t buffer[8];
  struct Case {
    bool longWait;
    uint32_t after;
    bool ok;
  } cases[] = {
      {false, 29000, true}, {false, 31000, false}, {true, 100000, true}, {true, 121000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.after);
    // Clears the timeout of the case before and lets the same frame be taken again.
    link.StartConnection();
    timed = {{clock.TickCount() + c.after, f}};
    EXPECT_EQ(link.RecvPacketEx(c.longWait, buffer, sizeof buffer, nullptr), c.ok);
    EXPECT_EQ(link.timedOut, !c.ok);
    Pump();
    comm.PurgeRead();
  }
}

TEST_F(Link, UnescapingAndCancelBurstsInsideData) {
  // DLE and a byte outside 0x41..0x60: both dropped.
  Write({kDle, 0x20, 0x41, kDle, 0x51});
  // An escaped byte is restored by taking off 0x41, so 0x51 gives 0x10. Words come low byte first.
  EXPECT_EQ(link.WaitRecvCharDLE(), 0x41);
  EXPECT_EQ(link.WaitRecvCharDLE(), 0x10);
  Write({0x34, 0x12});
  EXPECT_EQ(link.GetWordDLE(), 0x1234);

  // CAN inside a block is skipped; six in a row cancel.
  Write(Cat(Cat({1, kCan, kCan, kDle}, Repeat(kCan, 3)), {0x53, 2}));
  // The DLE still applies to 0x53 across the three CAN between them: 0x53 - 0x41 = 0x12. The block
  // has five CAN in all, one short of a cancel.
  uint8_t out[3] = {};
  EXPECT_TRUE(link.WaitRecvBlockDLE(out, 3));
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 0x12);
  EXPECT_EQ(out[2], 2);
  Write(Cat({1}, Repeat(kCan, 6)));
  EXPECT_FALSE(link.WaitRecvBlockDLE(out, 3));
  EXPECT_TRUE(link.cancelledByDevice);
  EXPECT_TRUE(link.aborted);
  EXPECT_EQ(link.WaitRecvCharDLE(), -1) << "every wait ends once aborted";
}

TEST_F(Link, SixEnqInARow) {
  // The 0x41 breaks the first run of five, so the count starts anew and the wait ends with the
  // last byte written.
  Write(Cat(Cat(Repeat(kEnq, 5), {0x41}), Repeat(kEnq, 6)));
  EXPECT_TRUE(link.WaitENQ());
  EXPECT_EQ(comm.ReadChar(), -1) << "stops at the sixth";
  // Five are not enough: the wait runs its full 30 seconds and fails, yet leaves the link usable.
  Write(Repeat(kEnq, 5));
  uint32_t t0 = clock.TickCount();
  EXPECT_FALSE(link.WaitENQ());
  EXPECT_GE(clock.TickCount() - t0, 30000u);
  EXPECT_FALSE(link.aborted) << "the caller decides";
}

TEST_F(Link, APortFoundClosedCancelsTheTransfer) {
  int cancels = 0;
  link.SetCancelTransfer([&] { ++cancels; });
  pair.HangUp(1);
  EXPECT_EQ(Send(kPtBegin, true), kXmitFailed);
  EXPECT_EQ(cancels, 1);
  EXPECT_TRUE(link.aborted);
  EXPECT_EQ(comm.Handle(), 0u);
  // The link is already aborted, so this send fails at once and the cancel callback does not run a
  // second time.
  EXPECT_EQ(Send(kPtEnd, true), kXmitFailed);
  EXPECT_EQ(cancels, 1);
}

}  // namespace
