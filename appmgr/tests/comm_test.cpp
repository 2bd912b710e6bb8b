// The serial port component over the in-process pair and over a real
// pseudo-terminal.
#include "appmgr/link/comm.h"
#include "appmgr/texts.h"
#include "platform/serial/loopback.h"
#include "platform/serial/termiosline.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <chrono>
#include <thread>

using namespace appmgr;
using platform::FakeClock;
using platform::LoopbackPair;

namespace {

// Exercises a TCOMM against an in-process far end, then against device paths and pseudo-terminals.
// The fixture keeps end 1 of the pair as the device, opened before each test, and hands end 0 to
// the component whenever its opener runs, counting the calls. A test acts on one end and looks for
// the effect at the other. The pseudo-terminal tests replace the device with a master descriptor,
// to check how the port closes itself when a write stalls or the far end goes away.
struct CommOnLoopback : ::testing::Test {
  FakeClock clock;
  LoopbackPair pair{clock};
  std::unique_ptr<platform::SerialDevice> device = pair.MakeEnd(1);
  int opened = 0;
  TCOMM comm{[this](int) {
               ++opened;
               return pair.MakeEnd(0);
             },
             clock};
  void SetUp() override { ASSERT_EQ(device->Open(), platform::OpenStatus::kOk); }
};

// An empty result means that Open raised no ECommsError. An exception of another type passes
// through and fails the test.
std::string OpenError(TCOMM& c) {
  try {
    c.Open();
  } catch (const ECommsError& e) {
    return e.what();
  }
  return "";
}

TEST_F(CommOnLoopback, PropertyRules) {
  struct Case {
    const char* what;
    std::function<void()> set;
    std::function<bool()> holds;
  } cases[] = {
      {"Port 10 ignored", [&] { comm.SetPort(10); }, [&] { return comm.Port() == 1; }},
      {"Port 0 ignored", [&] { comm.SetPort(0); }, [&] { return comm.Port() == 1; }},
      {"Port 9 taken", [&] { comm.SetPort(9); }, [&] { return comm.Port() == 9; }},
      {"PortSpeed 12345 ignored", [&] { comm.SetPortSpeed(12345); },
       [&] { return comm.PortSpeed() == 9600; }},
      {"PortSpeed 56000 taken", [&] { comm.SetPortSpeed(56000); },
       [&] { return comm.PortSpeed() == 56000; }},
      {"WordSize 3 ignored", [&] { comm.SetWordSize(3); }, [&] { return comm.WordSize() == 8; }},
      {"WordSize 9 ignored", [&] { comm.SetWordSize(9); }, [&] { return comm.WordSize() == 8; }},
      {"WordSize 7 taken", [&] { comm.SetWordSize(7); }, [&] { return comm.WordSize() == 7; }},
  };
  // The rows share one component that is never opened, so their order matters: a refused value is
  // checked against the default, before a later row changes that property. Port 0 must leave 1,
  // which holds only ahead of the row that sets 9.
  for (const Case& c : cases) {
    c.set();
    EXPECT_TRUE(c.holds()) << c.what;
  }
  // No row touches these, so they are the defaults of a port not yet opened.
  EXPECT_EQ(comm.FlowControl(), FlowBit(RX_Hard) | FlowBit(TX_Hard));
  EXPECT_EQ(comm.CommBufSize(), 2048);
  EXPECT_EQ(comm.Handle(), 0u);
  EXPECT_EQ(comm.ReadChar(), -1);
  EXPECT_EQ(comm.GetLineStatus(), 0u);
}

TEST_F(CommOnLoopback, OpenAppliesTheSettingsAndRefusesASecondOpen) {
  comm.SetPortSpeed(19200);
  comm.SetFlowControl(FlowBit(TX_XFLOW) | FlowBit(RX_XFLOW));
  comm.Open();
  EXPECT_NE(comm.Handle(), 0u);
  EXPECT_EQ(pair.SpeedOf(0), 19200u);
  // The XON/XOFF set replaces the default hardware flow control instead of adding to it, so both
  // hardware flags must be off.
  platform::LineSettings s = comm.CurrentDCB();
  EXPECT_TRUE(s.xonOut && s.xonIn);
  EXPECT_FALSE(s.ctsOutFlow || s.rtsInFlow);
  // The second Open fails before it reaches the opener, which is why the count stays at 1.
  EXPECT_EQ(OpenError(comm), text::kHandleInUse);
  EXPECT_EQ(opened, 1);

  comm.SetPort(5);
  EXPECT_EQ(comm.Port(), 1) << "no port change while open";
  comm.SetPortSpeed(115200);
  EXPECT_EQ(pair.SpeedOf(0), 115200u) << "applied at once";

  // DTR and RTS reach the far end as its DSR and CTS.
  EXPECT_EQ(device->ModemLines() & platform::kLineDsr, platform::kLineDsr) << "Open raises DTR";
  comm.SetSignals(kSignalRts);
  // Masked, because DTR is still up from Open and the far end sees DSR as well.
  EXPECT_EQ(device->ModemLines() & platform::kLineCts, platform::kLineCts);
  comm.ClearSignals(kSignalDtr | kSignalRts);
  EXPECT_EQ(device->ModemLines(), 0u);
  device->SetRts(true);
  EXPECT_EQ(comm.GetLineStatus(), kSigCts);

  comm.Close();
  EXPECT_EQ(comm.Handle(), 0u);
  // An owner that opens the port again has to set the flow control first, or it runs with none.
  EXPECT_EQ(comm.FlowControl(), 0) << "closing clears the flow control";
}

TEST_F(CommOnLoopback, WritesMustFitTheTransmitRoom) {
  comm.Open();
  // One byte more than the 2048-byte buffer. The block is refused whole, not sent in part.
  std::vector<uint8_t> block(2049, 0x41);
  EXPECT_FALSE(comm.WriteData(block.data(), 2049));
  EXPECT_EQ(pair.BytesSent(0), 0u) << "nothing goes out";
  EXPECT_TRUE(comm.WriteData(block.data(), 2048));
  EXPECT_EQ(device->InputQueued(), 2048u);

  // With the far end not taking anything, the room shrinks.
  pair.HoldTraffic(true);
  // The first 2048 bytes have reached the device, so the room is full again: 2000 held bytes leave
  // 48, 49 are refused and exactly 48 fit. The refused write must use up no room.
  EXPECT_TRUE(comm.WriteData(block.data(), 2000));
  EXPECT_FALSE(comm.WriteData(block.data(), 49));
  EXPECT_TRUE(comm.WriteData(block.data(), 48));
  pair.HoldTraffic(false);

  // Closed or closing: SendData reports success, WriteData too when closed.
  comm.Close();
  // True therefore doesn't prove that bytes went out; a caller that needs to know looks at Handle.
  EXPECT_TRUE(comm.WriteData(block.data(), 10));
  EXPECT_TRUE(comm.SendChar(0x41));
}

TEST_F(CommOnLoopback, ReadsTakeOnlyWhatHasArrived) {
  comm.Open();
  EXPECT_EQ(comm.ReadChar(), -1);
  uint8_t buf[8] = {};
  EXPECT_EQ(comm.ReadData(buf, 8), 0);
  const uint8_t in[] = {0x00, 0xFF, 0x10};
  device->Write(in, 3);
  // A zero byte is data and reads as 0, distinct from the -1 for nothing there.
  EXPECT_EQ(comm.ReadChar(), 0x00);
  EXPECT_EQ(comm.ReadData(buf, 8), 2);
  EXPECT_EQ(buf[0], 0xFF);
  EXPECT_EQ(buf[1], 0x10);
  device->Write(in, 3);
  comm.PurgeRead();
  EXPECT_EQ(comm.ReadChar(), -1);
  EXPECT_FALSE(comm.WaitReceived(30000));
  comm.Close();
  // A closed port gives -1, where an open one with nothing waiting gave 0.
  EXPECT_EQ(comm.ReadData(buf, 8), -1);
}

// The receive thread only posts; the handlers run when the owner dispatches.
TEST_F(CommOnLoopback, TheReceiveThreadTurnsEventsIntoMessages) {
  int received = 0;
  uint32_t errors = 0, kinds = 0, lines = 0xFFFF;
  comm.OnReceived = [&](TCOMM* sender, uint16_t size) {
    EXPECT_EQ(sender, &comm);
    // The message carries no byte count, so a handler has to read to learn what came.
    EXPECT_EQ(size, 0);
    ++received;
  };
  comm.OnStatusError = [&](TCOMM*, uint32_t e) { errors |= e; };
  comm.OnLineChange = [&](TCOMM*, uint32_t kind, TCommSignalSet now) {
    kinds |= kind;
    lines = now;
  };
  comm.Open();
  // Runs what opening posted, then zeroes the counts so that they show only what the device does
  // next. `errors` is not reset, so an error during opening would fail the exact comparison below.
  comm.DispatchMessages();
  received = 0;
  kinds = 0;
  // Waits in real time because the receive thread is a real one, whatever the fixture's clock
  // says. Handlers run inside DispatchMessages on this thread, so the counters need no lock.
  auto waitFor = [&](auto done) {
    // Bounded: the thread reacts within milliseconds.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
      comm.DispatchMessages();
    }
    return done();
  };
  const uint8_t b = 1;
  device->Write(&b, 1);
  EXPECT_TRUE(waitFor([&] { return received > 0; }));
  device->SetRts(true);
  EXPECT_TRUE(waitFor([&] { return (kinds & kSigCts) != 0 && (lines & kSigCts) != 0; }));
  // A byte at the wrong speed is a framing error.
  platform::LineSettings s = device->Current();
  // The component stays at its default 9600, so the two ends now disagree.
  s.speed = 38400;
  device->Apply(s);
  device->Write(&b, 1);
  EXPECT_TRUE(waitFor([&] { return errors != 0; }));
  EXPECT_EQ(errors, platform::kErrFrame);
  comm.Close();
}

TEST_F(CommOnLoopback, AVanishedFarEndClosesThePort) {
  comm.Open();
  pair.HangUp(1);
  // The read itself finds the loss and closes the port. Its -1 looks like an empty line; LineLost
  // tells them apart.
  EXPECT_EQ(comm.ReadChar(), -1);
  EXPECT_EQ(comm.Handle(), 0u);
  EXPECT_TRUE(comm.LineLost());
}

TEST(CommOpen, FailuresRaiseTheComponentsTexts) {
  platform::SteadyClock clock;
  TCOMM missing(PosixDeviceOpener("/dev/no-such-serial-port"), clock);
  EXPECT_EQ(OpenError(missing), text::kCannotOpenPort);
  // This path exists and opens but is no serial line, so the failure comes a step later and has
  // its own text.
  TCOMM notAPort(PosixDeviceOpener("/dev/null"), clock);
  EXPECT_EQ(OpenError(notAPort), text::kNotACommHandle);
  EXPECT_EQ(notAPort.Handle(), 0u);
}

// A clock that moves a second each time it is read, so the 15 s give-up of
// a write that never completes comes after a few polls.
struct RushingClock : platform::Clock {
  uint32_t t = 0;
  uint32_t TickCount() override { return t += 1000; }
  // Returns at once, so polling costs no real time.
  void Sleep(uint32_t ms) override { t += ms; }
};

TEST(CommOnPty, AWriteThatCannotFinishGivesUpAndClosesThePort) {
  std::string name;
  int master = platform::OpenPseudoTerminal(&name);
  ASSERT_GE(master, 0);
  RushingClock clock;
  TCOMM comm(PosixDeviceOpener(name), clock);
  comm.Open();
  EXPECT_EQ(comm.GetLineStatus(), kSigCts | kSigDsr)
      << "a pseudo-terminal shows its lines while the far end is there";
  // Nobody reads the master: the pseudo-terminal's buffer fills.
  std::vector<uint8_t> block(2048, 0x41);
  bool ok = true;
  // At most 200 blocks, 409600 bytes, so the loop ends even if no write fails. The Handle check
  // matters because writes to a closed port report success.
  for (int i = 0; i < 200 && ok && comm.Handle(); ++i) ok = comm.WriteData(block.data(), 2048);
  EXPECT_FALSE(ok);
  EXPECT_EQ(comm.Handle(), 0u) << "given up after 15 s, the port is closed";
  // The master is still open here, so this close counts as a give-up and not as a lost line.
  EXPECT_FALSE(comm.LineLost());
  close(master);
}

TEST(CommOnPty, TheFarEndClosingIsALostLine) {
  std::string name;
  int master = platform::OpenPseudoTerminal(&name);
  ASSERT_GE(master, 0);
  platform::SteadyClock clock;
  TCOMM comm(PosixDeviceOpener(name), clock);
  comm.Open();
  const uint8_t b = 'z';
  ASSERT_EQ(write(master, &b, 1), 1);
  EXPECT_TRUE(comm.WaitReceived(2000));
  // Taking the byte first shows that the line works and leaves nothing queued when the master
  // closes.
  EXPECT_EQ(comm.ReadChar(), 'z');
  close(master);
  // False also stands for a plain time-out; the closed handle and LineLost show which it was.
  EXPECT_FALSE(comm.WaitReceived(2000));
  EXPECT_EQ(comm.Handle(), 0u);
  EXPECT_TRUE(comm.LineLost());
  EXPECT_EQ(comm.GetLineStatus(), 0u);
}

}  // namespace
