// Line settings through the kernel's termios2 interface, which takes any bit
// rate (BOTHER), so 14400, 56000, 128000 and 256000 bit/s work like the
// standard rates. Kept apart from <termios.h>, whose declarations clash with
// the kernel's.
#pragma once
#include "platform/serial/serialdevice.h"

namespace platform {

// Raw mode: no echo, no line editing, no signals, no character translation,
// reads that never block (VMIN = VTIME = 0), the modem's carrier ignored
// (CLOCAL) and the receiver on (CREAD). False with errno set on failure.
bool MakeRawLine(int fd);

// Writes speed, word size, parity, stop bits and flow control. Refuses (false,
// errno EINVAL) what termios cannot express: word sizes outside 5..8 and 1.5
// stop bits.
bool ApplyLineSettings(int fd, const LineSettings& settings);

// The settings the line has now.
bool ReadLineSettings(int fd, LineSettings* settings);

// The output bit rate set on the line; on a pseudo-terminal master this is
// the rate the program on the slave side set. 0 on failure.
uint32_t LineSpeedOf(int fd);

// Discards queued input and/or output.
void FlushLine(int fd, bool input, bool output);

// A new pseudo-terminal: its master (read-write, no controlling terminal,
// close-on-exec, blocking), with the slave's path in `slavePath`; -1 on
// failure.
int OpenPseudoTerminal(std::string* slavePath);

}  // namespace platform
