#include "tools/devicesim/ptyline.h"

#include "platform/serial/loopback.h"
#include "platform/serial/termiosline.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace devicesim {

namespace {

uint64_t NowUs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

// What the device's receive buffer holds for a thread that was held up:
// one second of line time at most.
constexpr double kBacklogSeconds = 1;

}  // namespace

PtyLine::PtyLine() : nowUs_(NowUs) {
  std::string name;
  int m = platform::OpenPseudoTerminal(&name);
  if (m < 0) return;
  fcntl(m, F_SETFL, fcntl(m, F_GETFL) | O_NONBLOCK);
  // The slave starts raw, so nothing is echoed or translated even before
  // the manager sets it up.
  int s = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (s >= 0) {
    platform::MakeRawLine(s);
    ::close(s);
  }
  master_ = m;
  slavePath_ = name;
  lastReadUs_ = nowUs_();
}

void PtyLine::SetMicroClock(std::function<uint64_t()> now) {
  nowUs_ = std::move(now);
  lastReadUs_ = nowUs_();
  credit_ = 0;
}

PtyLine::~PtyLine() {
  if (master_ >= 0) ::close(master_);
}

void PtyLine::HangUp() {
  if (master_ >= 0) ::close(master_);
  master_ = -1;
  gone_ = true;
}

uint32_t PtyLine::PeerSpeed() {
  return master_ >= 0 ? platform::LineSpeedOf(master_) : 0;
}

bool PtyLine::PeerPresent() {
  if (master_ < 0) return false;
  // The master reads as hung up while no one has the slave open.
  pollfd p{master_, 0, 0};
  poll(&p, 1, 0);
  return (p.revents & POLLHUP) == 0;
}

size_t PtyLine::Queued() const {
  int n = 0;
  return master_ >= 0 && ioctl(master_, FIONREAD, &n) == 0 && n > 0 ? static_cast<size_t>(n) : 0;
}

void PtyLine::Wait(uint32_t ms) {
  if (master_ < 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return;
  }
  // Paced, the line delivers a byte every ten bit times: no need to look
  // more often than every millisecond.
  if (pacing_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  pollfd p{master_, POLLIN, 0};
  poll(&p, 1, static_cast<int>(ms));
  // With no slave open the master polls as hung up at once; don't spin.
  if (p.revents & POLLHUP)
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<uint32_t>(ms, 5)));
}

size_t PtyLine::Read(uint8_t* buffer, size_t max) {
  if (master_ < 0) return 0;
  if (pacing_) {
    // Every read looks at the clock, so time counts from the last look:
    // the line carried bytes all along while the PC had them queued.
    uint64_t now = nowUs_();
    const double perSecond = speed_ / 10.0;
    credit_ = std::min(kBacklogSeconds * perSecond,
                       credit_ + static_cast<double>(now - lastReadUs_) * 1e-6 * perSecond);
    lastReadUs_ = now;
    max = std::min(max, static_cast<size_t>(credit_));
    if (max == 0) return 0;
  }
  ssize_t n = ::read(master_, buffer, max);
  if (n <= 0) {
    // An idle line banks no time: the next byte needs its own ten bits.
    credit_ = 0;
    return 0;
  }
  if (pacing_) credit_ = static_cast<size_t>(n) < max ? 0 : credit_ - static_cast<double>(n);
  // Bytes still queued after the PC closed its end were sent while it was
  // there: the rate of a closed end says nothing about them.
  uint32_t peer = PeerSpeed();
  if (peer != speed_ && PeerPresent())
    for (ssize_t i = 0; i < n; ++i) buffer[i] = platform::LoopbackPair::Garble(buffer[i]);
  return static_cast<size_t>(n);
}

void PtyLine::Write(const uint8_t* data, size_t count) {
  if (master_ < 0) return;
  bool garble = PeerSpeed() != speed_;
  std::vector<uint8_t> bytes(data, data + count);
  if (garble)
    for (uint8_t& b : bytes) b = platform::LoopbackPair::Garble(b);
  if (pacing_)
    std::this_thread::sleep_for(
        std::chrono::microseconds(count * 10'000'000ull / std::max(speed_, 1u)));
  size_t done = 0;
  // Bounded: a PC that never reads cannot hold the device forever.
  for (int waits = 0; done < bytes.size() && waits < 100;) {
    ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return;
    pollfd p{master_, POLLOUT, 0};
    poll(&p, 1, 10);
    ++waits;
  }
}

}  // namespace devicesim
