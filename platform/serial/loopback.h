// Two serial ends joined by an in-process null-modem cable, for tests.
//
// Wiring as in a null-modem cable: each end's RTS is the other's CTS, its DTR
// the other's DSR and carrier. Bytes arrive at once (no transmit time) unless
// traffic is held. While the two ends are set to different speeds every byte
// arrives garbled and counts as a framing error, as on a real line, so a
// missed speed switch shows. An end with XON/XOFF output flow control (xonOut)
// swallows XON and XOFF and stops sending while XOFFed.
//
// Waiting for input advances the fake clock instead of sleeping, so time
// limits of the link above take no real time.
#pragma once
#include "platform/serial/clock.h"
#include "platform/serial/serialdevice.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace platform {

class LoopbackPair {
 public:
  explicit LoopbackPair(FakeClock& clock);
  ~LoopbackPair();
  LoopbackPair(const LoopbackPair&) = delete;
  LoopbackPair& operator=(const LoopbackPair&) = delete;

  // A device for end 0 or 1. The pair must outlive it.
  std::unique_ptr<SerialDevice> MakeEnd(int side);

  // Faults on the bytes end `from` sends; `index` counts from 0 over
  // everything that end has written since the pair was made.
  void DropByte(int from, size_t index);
  void FlipByte(int from, size_t index, uint8_t xorMask);
  void InsertAfter(int from, size_t index, uint8_t byte);
  // While held, written bytes wait in the sender's output queue.
  void HoldTraffic(bool hold);
  // A pulled cable: no lines, and every byte sent meanwhile is lost.
  void PullCable(bool pulled);
  // End `side` goes away for good (a closed pseudo-terminal master, an
  // unplugged adapter): the other end sees a hang-up.
  void HangUp(int side);

  uint32_t SpeedOf(int side);
  bool IsOpen(int side);
  size_t BytesSent(int from);
  // Every byte end `from` wrote, as written, before faults.
  std::vector<uint8_t> SentLog(int from);

  // The byte a receiver sees when the speeds differ.
  static uint8_t Garble(uint8_t b) { return static_cast<uint8_t>((b * 0x9D + 0x3B) ^ 0xC6); }

 private:
  class End;
  struct Side {
    bool open = false;
    bool gone = false;  // hung up for good
    LineSettings settings;
    bool dtr = false, rts = false;
    std::deque<uint8_t> in;
    std::deque<uint8_t> out;  // held back (hold, XOFF)
    bool stoppedByXoff = false;
    uint32_t errors = 0;
    uint32_t events = 0;
    size_t sent = 0;
    std::vector<uint8_t> log;
    std::set<size_t> drops;
    std::map<size_t, uint8_t> flips;
    std::map<size_t, uint8_t> inserts;
  };
  static constexpr size_t kInCapacity = 1 << 16;
  static constexpr size_t kOutCapacity = 4096;

  long WriteLocked(int from, const uint8_t* data, size_t count);
  void Deliver(int from, uint8_t b);
  void Flush(int from);
  uint32_t LinesOfLocked(int side);
  void LinesChanged(int side);

  FakeClock& clock_;
  std::mutex mutex_;
  std::condition_variable changed_;
  Side side_[2];
  bool hold_ = false;
  bool pulled_ = false;
};

}  // namespace platform
