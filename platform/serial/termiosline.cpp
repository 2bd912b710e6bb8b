/*
 * Reads and writes a terminal's settings with the termios2 ioctls, and creates pseudo-terminals.
 * MakeRawLine and ApplyLineSettings both fetch the current state, change their own fields and
 * write the whole back, so raw mode set first survives later changes of speed or framing.
 * ReadLineSettings is the way back from flags to LineSettings.
 */
#include "platform/serial/termiosline.h"

#include <asm/termbits.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>

namespace platform {
namespace {

bool Get(int fd, termios2* t) {
  return ioctl(fd, TCGETS2, t) == 0;
}
// TCSETS2 takes effect at once, without waiting for queued output to drain.
bool Set(int fd, const termios2& t) {
  return ioctl(fd, TCSETS2, &t) == 0;
}

}  // namespace

bool MakeRawLine(int fd) {
  termios2 t{};
  if (!Get(fd, &t)) return false;
  // The same as cfmakeraw, plus CLOCAL so a missing carrier neither blocks
  // the open nor hangs the line up.
  t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
  t.c_oflag &= ~OPOST;
  t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
  t.c_cflag |= CS8 | CLOCAL | CREAD;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  return Set(fd, t);
}

bool ApplyLineSettings(int fd, const LineSettings& s) {
  // Refused before the line is touched, so the old settings stay; speed 0 is turned down here too.
  // The range check also keeps the kSizes index below within 0..3.
  if (s.wordSize < 5 || s.wordSize > 8 || s.stopBits == StopBits::kOneAndHalf || s.speed == 0) {
    errno = EINVAL;
    return false;
  }
  termios2 t{};
  if (!Get(fd, &t)) return false;
  static const tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  // Both rate fields, output and input (shifted by IBSHIFT), are cleared first: an old rate code
  // OR-ed with BOTHER could name some other rate.
  t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | CBAUD | (CBAUD << IBSHIFT));
  t.c_cflag |= kSizes[s.wordSize - 5] | BOTHER | (BOTHER << IBSHIFT);
  t.c_ospeed = s.speed;
  t.c_ispeed = s.speed;
  if (s.parity != Parity::kNone) t.c_cflag |= PARENB;
  if (s.parity == Parity::kOdd) t.c_cflag |= PARODD;
  if (s.stopBits == StopBits::kTwo) t.c_cflag |= CSTOPB;
  // Linux has one switch for both directions of hardware handshaking.
  if (s.ctsOutFlow || s.rtsInFlow) t.c_cflag |= CRTSCTS;
  // With IXANY off, only the XON character restarts stopped output.
  t.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
  if (s.xonOut) t.c_iflag |= IXON;
  if (s.xonIn) t.c_iflag |= IXOFF;
  if (s.parity != Parity::kNone) t.c_iflag |= INPCK;
  t.c_cc[VSTART] = s.xonChar;
  t.c_cc[VSTOP] = s.xoffChar;
  // Success does not prove that the driver took every setting; ReadLineSettings shows what it
  // kept.
  return Set(fd, t);
}

bool ReadLineSettings(int fd, LineSettings* s) {
  termios2 t{};
  if (!Get(fd, &t)) return false;
  LineSettings r;
  r.speed = t.c_ospeed;
  switch (t.c_cflag & CSIZE) {
    case CS5: r.wordSize = 5; break;
    case CS6: r.wordSize = 6; break;
    case CS7: r.wordSize = 7; break;
    default: r.wordSize = 8; break;
  }
  r.parity =
      (t.c_cflag & PARENB) ? ((t.c_cflag & PARODD) ? Parity::kOdd : Parity::kEven) : Parity::kNone;
  r.stopBits = (t.c_cflag & CSTOPB) ? StopBits::kTwo : StopBits::kOne;
  // One flag fills both fields, so settings applied with only ctsOutFlow read back with rtsInFlow
  // set as well.
  r.ctsOutFlow = r.rtsInFlow = (t.c_cflag & CRTSCTS) != 0;
  r.xonOut = (t.c_iflag & IXON) != 0;
  r.xonIn = (t.c_iflag & IXOFF) != 0;
  r.xonChar = t.c_cc[VSTART];
  r.xoffChar = t.c_cc[VSTOP];
  *s = r;
  return true;
}

uint32_t LineSpeedOf(int fd) {
  termios2 t{};
  return Get(fd, &t) ? t.c_ospeed : 0;
}

void FlushLine(int fd, bool input, bool output) {
  if (input && output)
    ioctl(fd, TCFLSH, TCIOFLUSH);
  else if (input)
    ioctl(fd, TCFLSH, TCIFLUSH);
  else if (output)
    ioctl(fd, TCFLSH, TCOFLUSH);
}

int OpenPseudoTerminal(std::string* slavePath) {
  int m = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (m < 0) return -1;
  char name[128];
  if (grantpt(m) != 0 || unlockpt(m) != 0 || ptsname_r(m, name, sizeof name) != 0) {
    // close may overwrite errno, so the cause of the failure is kept across it.
    int e = errno;
    ::close(m);
    errno = e;
    return -1;
  }
  *slavePath = name;
  return m;
}

}  // namespace platform
