/*
 * Drives one serial port through a non-blocking descriptor and leaves the line settings to the
 * termios2 helpers. Open sets up the descriptor, the settings and the baselines that later calls
 * compare against. Outside WaitEvent, a hang-up seen by poll or EIO is latched in hungUp_ until
 * the next Open, and modem-line or counter ioctls the driver lacks stay switched off for the same
 * span. WaitEvent keeps its own record of what it has reported. Its thread has to be released with
 * WakeWaiters and finished before Close takes the descriptors away.
 */
#include "platform/serial/posixserial.h"

#include "platform/serial/termiosline.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>

namespace platform {

PosixSerialDevice::PosixSerialDevice(std::string path) : path_(std::move(path)) {}

PosixSerialDevice::~PosixSerialDevice() {
  Close();
}

// Works on a local fd until the line is prepared, so after a failure fd_ is still -1 and IsOpen()
// stays false. Opening an open port changes nothing.
OpenStatus PosixSerialDevice::Open() {
  if (fd_ >= 0) return OpenStatus::kOk;
  // O_NONBLOCK keeps the open from waiting for a carrier, which CLOCAL can only rule out once the
  // line is prepared. O_NOCTTY keeps the port from becoming the process's controlling terminal.
  int fd = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error_ = errno;
    return OpenStatus::kCannotOpen;
  }
  if (!isatty(fd)) {
    error_ = ENOTTY;
    ::close(fd);
    return OpenStatus::kNotACommPort;
  }
  // A second opener gets EBUSY from TIOCEXCL (root excepted) and
  // EWOULDBLOCK from the lock: a port serves one program at a time.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // A lock conflict is stored as EBUSY, so a busy port gives the same error whether the lock or
    // TIOCEXCL refused it.
    error_ = errno == EWOULDBLOCK ? EBUSY : errno;
    ::close(fd);
    return OpenStatus::kCannotOpen;
  }
  ioctl(fd, TIOCEXCL);
  LineSettings defaults;
  if (!MakeRawLine(fd) || !ApplyLineSettings(fd, defaults)) {
    error_ = errno;
    ::close(fd);
    return OpenStatus::kCannotPrepare;
  }
  // Drops bytes that were queued before the settings above took effect.
  FlushLine(fd, true, true);
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  fd_ = fd;
  settings_ = defaults;
  hungUp_ = false;
  // Support is probed afresh at each Open. The steps below depend on fd_, hungUp_ and both flags,
  // so they come after these assignments.
  modemIoctls_ = true;
  countIoctls_ = true;
  ReadCounts(&taken_);
  ev_ = EventState{};
  ev_.lastCounts = taken_;
  // Starting from the present lines and counts keeps the first WaitEvent from reporting old state
  // as a change. On a pseudo-terminal this call also finds TIOCMGET missing and clears
  // modemIoctls_.
  ev_.lastLines = ModemLines();
  return OpenStatus::kOk;
}

void PosixSerialDevice::Close() {
  if (fd_ >= 0) {
    // Exclusive mode belongs to the terminal, not to the descriptor, so it is lifted while fd_ is
    // still open. The flock ends with the close.
    ioctl(fd_, TIOCNXCL);
    ::close(fd_);
    fd_ = -1;
  }
  if (wakeFd_ >= 0) {
    ::close(wakeFd_);
    wakeFd_ = -1;
  }
}

bool PosixSerialDevice::Apply(const LineSettings& s) {
  if (fd_ < 0) return false;
  if (!ApplyLineSettings(fd_, s)) {
    error_ = errno;
    return false;
  }
  // Stored only after the line accepted them, so Current() keeps the old settings after a refusal.
  settings_ = s;
  return true;
}

void PosixSerialDevice::SetLine(unsigned bit, bool on) {
  if (fd_ < 0 || !modemIoctls_) return;
  int bits = static_cast<int>(bit);
  // TIOCMBIS and TIOCMBIC touch only the bits passed in, so DTR and RTS do not disturb each other.
  // Only ENOTTY and EINVAL mean that the driver has no modem lines; other errors leave the ioctls
  // enabled.
  if (ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bits) != 0 && (errno == ENOTTY || errno == EINVAL))
    modemIoctls_ = false;
}

void PosixSerialDevice::SetDtr(bool on) {
  SetLine(TIOCM_DTR, on);
}
void PosixSerialDevice::SetRts(bool on) {
  SetLine(TIOCM_RTS, on);
}

// A closed port counts as hung up. The zero time-out makes this a pure check, and poll reports
// POLLHUP, POLLERR and POLLNVAL without being asked for them.
bool PosixSerialDevice::PollHangUp() {
  if (fd_ < 0) return true;
  if (!hungUp_) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) hungUp_ = true;
  }
  return hungUp_;
}

bool PosixSerialDevice::HungUp() {
  return PollHangUp();
}

uint32_t PosixSerialDevice::ModemLines() {
  if (fd_ < 0 || PollHangUp()) return 0;
  if (modemIoctls_) {
    int bits = 0;
    if (ioctl(fd_, TIOCMGET, &bits) == 0) {
      uint32_t r = 0;
      if (bits & TIOCM_CTS) r |= kLineCts;
      if (bits & TIOCM_DSR) r |= kLineDsr;
      if (bits & TIOCM_CAR) r |= kLineRlsd;
      if (bits & TIOCM_RNG) r |= kLineRing;
      return r;
    }
    // Other errors read as all lines low instead of falling through to the emulated CTS and DSR.
    if (errno != ENOTTY && errno != EINVAL) return 0;
    modemIoctls_ = false;
  }
  // A pseudo-terminal: the far end is there, so are its lines.
  return kLineCts | kLineDsr;
}

long PosixSerialDevice::Read(uint8_t* buffer, size_t count) {
  if (fd_ < 0) return -1;
  if (count == 0) return 0;
  ssize_t n = ::read(fd_, buffer, count);
  if (n > 0) return n;
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
  // In raw mode with VMIN = VTIME = 0 an empty queue reads 0, and so does a
  // line whose far end has gone; the poll tells them apart. EIO is a hang-up
  // on some drivers.
  if (n == 0) {
    if (!PollHangUp()) return 0;
    error_ = EIO;
    return -1;
  }
  error_ = errno;
  if (errno == EIO) hungUp_ = true;
  return -1;
}

long PosixSerialDevice::Write(const uint8_t* data, size_t count) {
  if (fd_ < 0) return -1;
  if (count == 0) return 0;
  ssize_t n = ::write(fd_, data, count);
  if (n >= 0) return n;
  // A full queue, or output stopped by XOFF, is not a failure: the caller gets 0 and can retry
  // after WaitWritable.
  if (errno == EAGAIN || errno == EINTR) return 0;
  error_ = errno;
  if (errno == EIO) hungUp_ = true;
  return -1;
}

size_t PosixSerialDevice::InputQueued() {
  int n = 0;
  if (fd_ < 0 || ioctl(fd_, FIONREAD, &n) != 0 || n < 0) return 0;
  return static_cast<size_t>(n);
}

size_t PosixSerialDevice::OutputQueued() {
  int n = 0;
  if (fd_ < 0 || ioctl(fd_, TIOCOUTQ, &n) != 0 || n < 0) return 0;
  return static_cast<size_t>(n);
}

void PosixSerialDevice::PurgeInput() {
  if (fd_ >= 0) FlushLine(fd_, true, false);
}

void PosixSerialDevice::PurgeOutput() {
  if (fd_ >= 0) FlushLine(fd_, false, true);
}

bool PosixSerialDevice::ReadCounts(Counts* c) {
  if (fd_ < 0 || !countIoctls_) return false;
  serial_icounter_struct ic{};
  if (ioctl(fd_, TIOCGICOUNT, &ic) != 0) {
    // One failure of any kind stops counting until the next Open, and TakeErrors then returns 0.
    countIoctls_ = false;  // pseudo-terminals and some adapters keep no counts
    return false;
  }
  c->frame = ic.frame;
  c->overrun = ic.overrun;
  c->parity = ic.parity;
  c->brk = ic.brk;
  c->bufOverrun = ic.buf_overrun;
  return true;
}

// Gives which kinds of error occurred, not how many: a frame count going from 3 to 5 yields a
// single kErrFrame. Testing for inequality also copes with a counter that wraps.
uint32_t PosixSerialDevice::ErrorsBetween(const Counts& a, const Counts& b) {
  uint32_t e = 0;
  if (b.frame != a.frame) e |= kErrFrame;
  if (b.overrun != a.overrun) e |= kErrOverrun;
  if (b.parity != a.parity) e |= kErrParity;
  if (b.brk != a.brk) e |= kErrBreak;
  if (b.bufOverrun != a.bufOverrun) e |= kErrRxOver;
  return e;
}

uint32_t PosixSerialDevice::TakeErrors() {
  std::lock_guard<std::mutex> lock(countsMutex_);
  Counts now;
  if (!ReadCounts(&now)) return 0;
  uint32_t e = ErrorsBetween(taken_, now);
  taken_ = now;
  return e;
}

bool PosixSerialDevice::WaitReadable(uint32_t ms) {
  if (fd_ < 0) return false;
  pollfd p{fd_, POLLIN, 0};
  int r = poll(&p, 1, static_cast<int>(ms));
  if (r <= 0) return false;
  if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
    // A hung-up terminal polls readable too; only queued bytes count.
    hungUp_ = true;
    // Bytes that came before the hang-up can still be read, so the caller is told to fetch them
    // first.
    return InputQueued() > 0;
  }
  return (p.revents & POLLIN) != 0;
}

bool PosixSerialDevice::WaitWritable(uint32_t ms) {
  if (fd_ < 0) return false;
  pollfd p{fd_, POLLOUT, 0};
  int r = poll(&p, 1, static_cast<int>(ms));
  if (r <= 0) return false;
  if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
    hungUp_ = true;
    return false;
  }
  return (p.revents & POLLOUT) != 0;
}

uint32_t PosixSerialDevice::WaitEvent(uint32_t mask, uint32_t ms) {
  // Runs on the receive thread; touches the descriptor only through poll
  // and read-only ioctls, and its own copies of the line state.
  if (fd_ < 0) return 0;
  size_t& seenQueued = ev_.seenQueued;
  bool& sawHangUp = ev_.sawHangUp;
  uint32_t& lastLines = ev_.lastLines;
  Counts& lastCounts = ev_.lastCounts;
  // Poll does not wake for modem-line or counter changes, so those are sampled once per slice of
  // at most 20 ms.
  const uint32_t step = 20;
  for (uint32_t waited = 0;;) {
    // Data that is already queued and seen does not wake us again; a
    // character event means "more has arrived".
    size_t queued = InputQueued();
    bool watchInput = queued <= seenQueued && !sawHangUp;
    // A hung-up line polls as ready at once, whatever is asked for; after
    // its one event only the wake-up is waited for, or this would spin.
    pollfd p[2] = {{sawHangUp ? -1 : fd_, static_cast<short>(watchInput ? POLLIN : 0), 0},
                   {wakeFd_, POLLIN, 0}};
    uint32_t slice = std::min(step, ms - waited);
    int r = poll(p, 2, static_cast<int>(slice));
    if (r > 0 && (p[1].revents & POLLIN)) {
      uint64_t v;
      // Reading resets the eventfd counter, so several wake-ups merge into one. The baselines are
      // untouched on this path, and a change that came at the same moment is reported by the next
      // call.
      [[maybe_unused]] ssize_t n = ::read(wakeFd_, &v, sizeof v);
      return 0;
    }
    uint32_t events = 0;
    if (!sawHangUp && r > 0 && (p[0].revents & (POLLHUP | POLLERR))) {
      sawHangUp = true;
      // A hang-up is reported as a change of both CTS and DSR, also where the driver has no modem
      // lines.
      events |= kEvCts | kEvDsr;
    }
    queued = InputQueued();
    if (queued > seenQueued) events |= kEvRxChar;
    // Stored even when the count fell, so the mark follows a reader that empties the queue: once 0
    // has been sampled, a single new byte gives 1 > 0 and an event.
    seenQueued = queued;
    if (modemIoctls_ && !sawHangUp) {
      int bits = 0;
      if (ioctl(fd_, TIOCMGET, &bits) == 0) {
        uint32_t lines = 0;
        if (bits & TIOCM_CTS) lines |= kLineCts;
        if (bits & TIOCM_DSR) lines |= kLineDsr;
        if (bits & TIOCM_CAR) lines |= kLineRlsd;
        if (bits & TIOCM_RNG) lines |= kLineRing;
        // XOR leaves the lines that differ: CTS and DSR (12) becoming DSR alone (8) gives 4, so
        // kEvCts. Ring is masked with the new state as well and reports only its rising edge.
        uint32_t changed = lines ^ lastLines;
        if (changed & kLineCts) events |= kEvCts;
        if (changed & kLineDsr) events |= kEvDsr;
        if (changed & kLineRlsd) events |= kEvRlsd;
        if (changed & lines & kLineRing) events |= kEvRing;
        lastLines = lines;
      }
    }
    {
      std::lock_guard<std::mutex> lock(countsMutex_);
      Counts now;
      if (ReadCounts(&now)) {
        // This baseline is separate from taken_, so reporting kEvErr leaves the errors for
        // TakeErrors to collect.
        if (ErrorsBetween(lastCounts, now)) events |= kEvErr;
        lastCounts = now;
      }
    }
    // The baselines have already moved, so a change outside the mask is consumed here and a later
    // call with a wider mask will not report it.
    events &= mask;
    if (events) return events;
    waited += slice;
    if (waited >= ms) return 0;
  }
}

void PosixSerialDevice::WakeWaiters() {
  if (wakeFd_ >= 0) {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
  }
}

}  // namespace platform
