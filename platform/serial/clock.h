// Millisecond time for the serial layer and the link above it.
//
// The link measures its waits as differences of a tick count and waits in
// small steps; behind this interface the program uses the monotonic clock and
// tests use a fake one that moves only when told, so 30 s limits take no time.
#pragma once
#include <atomic>
#include <cstdint>

namespace platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since an arbitrary start; wraps at 2^32.
  virtual uint32_t TickCount() = 0;
  // Lets `ms` milliseconds pass.
  virtual void Sleep(uint32_t ms) = 0;
};

// Elapsed time between two tick counts, taken over their low 28 bits, which
// is how the device link measures every limit.
inline uint32_t TickDiff28(uint32_t start, uint32_t now) {
  return (now - start) & 0x0FFFFFFFu;
}

class SteadyClock : public Clock {
 public:
  uint32_t TickCount() override;
  void Sleep(uint32_t ms) override;
};

// Virtual time: Sleep and Advance move it, nothing else does.
class FakeClock : public Clock {
 public:
  explicit FakeClock(uint32_t start = 0) : now_(start) {}
  uint32_t TickCount() override { return now_.load(); }
  void Sleep(uint32_t ms) override { Advance(ms); }
  void Advance(uint32_t ms) { now_.fetch_add(ms); }

 private:
  std::atomic<uint32_t> now_;
};

}  // namespace platform
