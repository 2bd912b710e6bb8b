/*
 * Simulates a serial cable in memory between two device ends. A write passes through WriteLocked,
 * which logs each byte and applies the planned faults, and then goes to Deliver or waits in the
 * sender's queue while traffic is held or an XOFF is in force; Flush sends the queue on later.
 * Both ends share the pair's state under one mutex, and WriteLocked, Deliver, Flush, LinesChanged
 * and LinesOfLocked expect it to be held already. Read and write waits advance the fake clock,
 * while WaitEvent blocks in real time.
 */
#include "platform/serial/loopback.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>

namespace platform {

// One end of the cable. It refers to the pair and its destructor locks the pair's mutex, so the
// pair must outlive it.
class LoopbackPair::End : public SerialDevice {
 public:
  End(LoopbackPair& pair, int side) : pair_(pair), me_(side) {}
  ~End() override { Close(); }

  // Starts from default settings, empty queues and no XOFF stop, even if the end was already open.
  // A side that HangUp marked as gone is refused.
  OpenStatus Open() override {
    std::lock_guard<std::mutex> lock(pair_.mutex_);
    Side& s = pair_.side_[me_];
    if (s.gone) return OpenStatus::kCannotOpen;
    s.open = true;
    s.settings = LineSettings{};
    s.in.clear();
    s.out.clear();
    s.stoppedByXoff = false;
    pair_.LinesChanged(1 - me_);
    return OpenStatus::kOk;
  }
  void Close() override {
    std::lock_guard<std::mutex> lock(pair_.mutex_);
    Side& s = pair_.side_[me_];
    // Makes a second Close harmless, such as the destructor's after an explicit one, and spares
    // the peer another line event.
    if (!s.open) return;
    s.open = false;
    s.dtr = s.rts = false;
    s.in.clear();
    s.out.clear();
    pair_.LinesChanged(1 - me_);
  }
  bool IsOpen() const override {
    std::lock_guard<std::mutex> lock(pair_.mutex_);
    return pair_.side_[me_].open;
  }
  int LastError() const override { return EIO; }
  std::string Name() const override { return "loopback:" + std::to_string(me_); }

  bool Apply(const LineSettings& settings) override {
    if (settings.wordSize < 5 || settings.wordSize > 8 ||
        settings.stopBits == StopBits::kOneAndHalf || settings.speed == 0)
      return false;
    std::lock_guard<std::mutex> lock(pair_.mutex_);
    Side& s = pair_.side_[me_];
    if (!s.open) return false;
    bool wasStopped = s.stoppedByXoff;
    s.settings = settings;
    if (!settings.xonOut) s.stoppedByXoff = false;
    // With xonOut off, a later XON would no longer be acted on, so the bytes held back by the stop
    // are sent now. The new settings are already stored, so they go out at the new speed.
    if (wasStopped && !s.stoppedByXoff) pair_.Flush(me_);
    return true;
  }
  LineSettings Current() const override {
    std::lock_guard<std::mutex> lock(pair_.mutex_);
    return pair_.side_[me_].settings;
  }
  void SetDtr(bool on) override { SetLine(&Side::dtr, on); }
  void SetRts(bool on) override { SetLine(&Side::rts, on); }
  uint32_t ModemLines() override {
    std::lock_guard<std::mutex> lock(pair_.mutex_);
    return pair_.LinesOfLocked(me_);
  }
  bool HungUp() override {
    std::lock_guard<std::mutex> lock(pair_.mutex_);
    return pair_.side_[1 - me_].gone;
  }
  // Never waits: 0 means nothing has arrived yet. Bytes that came before the peer hung up can
  // still be read; -1 follows once the queue is empty.
  long Read(uint8_t* buffer, size_t count) override {
    std::lock_guard<std::mutex> lock(pair_.mutex_);
    Side& s = pair_.side_[me_];
    if (!s.open) return -1;
    size_t n = std::min(count, s.in.size());
    std::copy_n(s.in.begin(), n, buffer);
    s.in.erase(s.in.begin(), s.in.begin() + static_cast<long>(n));
    if (n == 0 && pair_.side_[1 - me_].gone) return -1;
    return static_cast<long>(n);
  }
  long Write(const uint8_t* data, size_t count) override {
    std::lock_guard<std::mutex> lock(pair_.mutex_);
    return pair_.WriteLocked(me_, data, count);
  }
  size_t InputQueued() override {
    std::lock_guard<std::mutex> lock(pair_.mutex_);
    return pair_.side_[me_].in.size();
  }
  size_t OutputQueued() override {
    std::lock_guard<std::mutex> lock(pair_.mutex_);
    return pair_.side_[me_].out.size();
  }
  void PurgeInput() override {
    std::lock_guard<std::mutex> lock(pair_.mutex_);
    pair_.side_[me_].in.clear();
  }
  void PurgeOutput() override {
    std::lock_guard<std::mutex> lock(pair_.mutex_);
    pair_.side_[me_].out.clear();
  }
  uint32_t TakeErrors() override {
    std::lock_guard<std::mutex> lock(pair_.mutex_);
    return std::exchange(pair_.side_[me_].errors, 0);
  }
  // Does not block. With an empty queue it moves the fake clock by the whole `ms` and reports a
  // timeout, so long limits cost no real time. A closed end returns false without moving the
  // clock.
  bool WaitReadable(uint32_t ms) override {
    {
      std::lock_guard<std::mutex> lock(pair_.mutex_);
      const Side& s = pair_.side_[me_];
      if (!s.open) return false;
      if (!s.in.empty()) return true;
    }
    pair_.clock_.Advance(ms);
    return false;
  }
  bool WaitWritable(uint32_t ms) override {
    {
      std::lock_guard<std::mutex> lock(pair_.mutex_);
      const Side& s = pair_.side_[me_];
      if (!s.open) return false;
      if (s.out.size() < kOutCapacity) return true;
    }
    pair_.clock_.Advance(ms);
    return false;
  }
  // Returns and clears only the events in `mask`; others stay pending. With kEvRxChar and kEvCts
  // pending, a mask of kEvRxChar leaves kEvCts for a later call. The wake flag is reset on entry,
  // so only a wake during the wait ends it early, and the result is then 0 if no wanted event is
  // pending.
  uint32_t WaitEvent(uint32_t mask, uint32_t ms) override {
    std::unique_lock<std::mutex> lock(pair_.mutex_);
    Side& s = pair_.side_[me_];
    woken_ = false;
    pair_.changed_.wait_for(lock, std::chrono::milliseconds(ms),
                            [&] { return woken_ || (s.events & mask) != 0; });
    uint32_t e = s.events & mask;
    s.events &= ~mask;
    return e;
  }
  // Both ends wait on the same condition variable, so notify_all rouses both, but the flag belongs
  // to this end and the other goes back to waiting.
  void WakeWaiters() override {
    std::lock_guard<std::mutex> lock(pair_.mutex_);
    woken_ = true;
    pair_.changed_.notify_all();
  }

 private:
  // Setting a line to the value it already has raises no event at the peer.
  void SetLine(bool Side::*line, bool on) {
    std::lock_guard<std::mutex> lock(pair_.mutex_);
    Side& s = pair_.side_[me_];
    if (!s.open || s.*line == on) return;
    s.*line = on;
    pair_.LinesChanged(1 - me_);
  }

  LoopbackPair& pair_;
  int me_;
  bool woken_ = false;  // guarded by the pair's mutex
};

LoopbackPair::LoopbackPair(FakeClock& clock) : clock_(clock) {}
LoopbackPair::~LoopbackPair() = default;

std::unique_ptr<SerialDevice> LoopbackPair::MakeEnd(int side) {
  return std::make_unique<End>(*this, side & 1);
}

// The index is matched against the sender's running byte count, which Open does not restart.
void LoopbackPair::DropByte(int from, size_t index) {
  std::lock_guard<std::mutex> lock(mutex_);
  side_[from & 1].drops.insert(index);
}

// The mask is XORed into the byte: 0x01 turns 0x41 into 0x40. A second call for the same index
// replaces the mask.
void LoopbackPair::FlipByte(int from, size_t index, uint8_t xorMask) {
  std::lock_guard<std::mutex> lock(mutex_);
  side_[from & 1].flips[index] = xorMask;
}

// The extra byte is neither counted nor logged, so later indexes do not shift. It is left out when
// the byte at `index` is itself dropped.
void LoopbackPair::InsertAfter(int from, size_t index, uint8_t byte) {
  std::lock_guard<std::mutex> lock(mutex_);
  side_[from & 1].inserts[index] = byte;
}

void LoopbackPair::HoldTraffic(bool hold) {
  std::lock_guard<std::mutex> lock(mutex_);
  hold_ = hold;
  if (!hold) {
    Flush(0);
    Flush(1);
  }
}

// Bytes sent while the cable is out are lost, not kept for later, and both ends read all modem
// lines as off.
void LoopbackPair::PullCable(bool pulled) {
  std::lock_guard<std::mutex> lock(mutex_);
  pulled_ = pulled;
  LinesChanged(0);
  LinesChanged(1);
}

// From here on the peer's writes fail, and its reads fail once its input is empty.
void LoopbackPair::HangUp(int side) {
  std::lock_guard<std::mutex> lock(mutex_);
  Side& s = side_[side & 1];
  s.gone = true;
  s.open = false;
  s.in.clear();
  s.out.clear();
  LinesChanged(1 - (side & 1));
}

uint32_t LoopbackPair::SpeedOf(int side) {
  std::lock_guard<std::mutex> lock(mutex_);
  return side_[side & 1].settings.speed;
}

bool LoopbackPair::IsOpen(int side) {
  std::lock_guard<std::mutex> lock(mutex_);
  return side_[side & 1].open;
}

size_t LoopbackPair::BytesSent(int from) {
  std::lock_guard<std::mutex> lock(mutex_);
  return side_[from & 1].sent;
}

std::vector<uint8_t> LoopbackPair::SentLog(int from) {
  std::lock_guard<std::mutex> lock(mutex_);
  return side_[from & 1].log;
}

// Wired crosswise: the peer's RTS appears as CTS, its DTR as both DSR and RLSD. If either end is
// closed, no line is on.
uint32_t LoopbackPair::LinesOfLocked(int side) {
  const Side& me = side_[side];
  const Side& other = side_[1 - side];
  if (!me.open || !other.open || pulled_) return 0;
  uint32_t lines = 0;
  if (other.rts) lines |= kLineCts;
  if (other.dtr) lines |= kLineDsr | kLineRlsd;
  return lines;
}

// Raises all three events whichever line changed; ModemLines gives the actual state.
void LoopbackPair::LinesChanged(int side) {
  side_[side].events |= kEvCts | kEvDsr | kEvRlsd;
  changed_.notify_all();
}

// Returns how many bytes were taken, which is less than `count` when the outgoing queue fills up.
// Dropped bytes count as taken, since the sender must not notice the loss.
long LoopbackPair::WriteLocked(int from, const uint8_t* data, size_t count) {
  Side& s = side_[from];
  if (!s.open || side_[1 - from].gone) return -1;
  size_t taken = 0;
  for (; taken < count; ++taken) {
    if (s.out.size() >= kOutCapacity) break;
    uint8_t b = data[taken];
    size_t index = s.sent++;
    // Logged before any fault is applied, so SentLog shows what the sender wrote.
    s.log.push_back(b);
    if (s.drops.count(index)) continue;
    if (auto f = s.flips.find(index); f != s.flips.end()) b ^= f->second;
    if (hold_ || s.stoppedByXoff)
      s.out.push_back(b);
    else
      Deliver(from, b);
    // The stop is tested afresh: delivering the byte before may have released the peer's queue,
    // and an XOFF in it stops this side.
    if (auto ins = s.inserts.find(index); ins != s.inserts.end()) {
      if (hold_ || s.stoppedByXoff)
        s.out.push_back(ins->second);
      else
        Deliver(from, ins->second);
    }
  }
  return static_cast<long>(taken);
}

void LoopbackPair::Deliver(int from, uint8_t b) {
  Side& to = side_[1 - from];
  if (pulled_ || !to.open) return;
  // Unequal speeds spoil the byte but still deliver it, with a framing error. The spoilt value
  // also goes through the XON/XOFF test below.
  if (side_[from].settings.speed != to.settings.speed) {
    b = Garble(b);
    to.errors |= kErrFrame;
    to.events |= kEvErr;
  }
  // Flow control characters act on the receiver's own sending and never reach its input. An XON
  // that ends a stop sends its waiting bytes at once.
  if (to.settings.xonOut && (b == to.settings.xoffChar || b == to.settings.xonChar)) {
    bool wasStopped = to.stoppedByXoff;
    to.stoppedByXoff = b == to.settings.xoffChar;
    if (wasStopped && !to.stoppedByXoff) Flush(1 - from);
    return;
  }
  // When the input is full the new byte is lost and the older ones stay.
  if (to.in.size() >= kInCapacity) {
    to.errors |= kErrRxOver;
    to.events |= kEvErr;
    return;
  }
  to.in.push_back(b);
  to.events |= kEvRxChar;
  changed_.notify_all();
}

// The conditions are tested again for each byte because a delivery can bring back an XOFF. The
// byte leaves the queue before Deliver, which may call Flush for this side again and would
// otherwise send it twice.
void LoopbackPair::Flush(int from) {
  Side& s = side_[from];
  while (!s.out.empty() && !hold_ && !s.stoppedByXoff) {
    uint8_t b = s.out.front();
    s.out.pop_front();
    Deliver(from, b);
  }
}

}  // namespace platform
