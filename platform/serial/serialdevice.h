// One end of a serial line, as the applications manager's port component
// sees it: open and close, line settings, modem lines, non-blocking reads and
// writes, queue purges and waits.
//
// Two implementations: PosixSerialDevice over termios (a real port, a USB
// adapter or a pseudo-terminal), and the two ends of LoopbackPair, an
// in-process null-modem cable for tests.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

enum class Parity { kNone, kOdd, kEven };
enum class StopBits { kOne, kOneAndHalf, kTwo };

struct LineSettings {
  uint32_t speed = 9600;  // bit/s
  int wordSize = 8;       // data bits
  Parity parity = Parity::kNone;
  StopBits stopBits = StopBits::kOne;
  bool ctsOutFlow = false;  // hold output while CTS is low
  bool rtsInFlow = false;   // drop RTS while the input queue is full
  bool xonOut = false;      // a received XOFF stops output until XON
  bool xonIn = false;       // send XOFF when the input queue fills
  uint8_t xonChar = 0x11;
  uint8_t xoffChar = 0x13;

  bool operator==(const LineSettings&) const = default;
};

// Modem input lines, as a bit mask.
enum : uint32_t { kLineCts = 4, kLineDsr = 8, kLineRlsd = 16, kLineRing = 32 };

// Line errors reported by TakeErrors.
enum : uint32_t {
  kErrRxOver = 0x01,   // input queue overflow
  kErrOverrun = 0x02,  // the receiver lost a character
  kErrParity = 0x04,
  kErrFrame = 0x08,
  kErrBreak = 0x10,
};

// Events WaitEvent can report.
enum : uint32_t {
  kEvRxChar = 0x001,  // a character arrived
  kEvCts = 0x008,
  kEvDsr = 0x010,
  kEvRlsd = 0x020,
  kEvErr = 0x080,  // a line error
  kEvRing = 0x100,
};

enum class OpenStatus {
  kOk,
  kCannotOpen,     // missing, busy, no permission
  kNotACommPort,   // opened, but not a serial line
  kCannotPrepare,  // the line would not take raw settings
};

class SerialDevice {
 public:
  virtual ~SerialDevice() = default;

  virtual OpenStatus Open() = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  // The errno (or similar) of the last failed call, for logs.
  virtual int LastError() const = 0;
  // A description of the line for messages ("/dev/ttyUSB0").
  virtual std::string Name() const = 0;

  // False when the line refuses the settings (unknown speed, a word size or
  // stop-bit count the hardware lacks); the old settings then stay.
  virtual bool Apply(const LineSettings& settings) = 0;
  virtual LineSettings Current() const = 0;

  virtual void SetDtr(bool on) = 0;
  virtual void SetRts(bool on) = 0;
  // kLineCts | kLineDsr | ...; 0 when closed or after the far end hung up.
  virtual uint32_t ModemLines() = 0;
  // The far end went away (pseudo-terminal closed, adapter unplugged).
  virtual bool HungUp() = 0;

  // Non-blocking. Read gives the number of bytes read (0 when none are
  // queued) or -1 on failure; Write the number the driver took (0 when its
  // queue is full) or -1 on failure.
  virtual long Read(uint8_t* buffer, size_t count) = 0;
  virtual long Write(const uint8_t* data, size_t count) = 0;
  virtual size_t InputQueued() = 0;
  virtual size_t OutputQueued() = 0;
  virtual void PurgeInput() = 0;
  virtual void PurgeOutput() = 0;
  // Line errors seen since the last call (kErr...), cleared by the call.
  virtual uint32_t TakeErrors() = 0;

  // Wait at most `ms` for input to be queued (true) or for room to write.
  virtual bool WaitReadable(uint32_t ms) = 0;
  virtual bool WaitWritable(uint32_t ms) = 0;

  // For a receive thread: blocks until one of the events in `mask` happens,
  // up to `ms`, and returns them (0 on time-out or when woken). Safe to call
  // from another thread than the one that reads and writes.
  virtual uint32_t WaitEvent(uint32_t mask, uint32_t ms) = 0;
  // Releases a thread blocked in WaitEvent.
  virtual void WakeWaiters() = 0;
};

}  // namespace platform
