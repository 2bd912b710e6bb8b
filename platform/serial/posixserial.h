// A serial line on a POSIX terminal device: a COM port (/dev/ttyS*), a USB
// adapter (/dev/ttyUSB*, /dev/ttyACM*) or the slave side of a
// pseudo-terminal.
//
// The port is taken exclusively (TIOCEXCL, and an flock that also keeps out
// root and other instances of the manager). A pseudo-terminal has no modem
// lines: there CTS and DSR read as present while the far end holds the
// master open, and as lost once it has closed it, which is what a pulled
// cable looks like on the real device.
#pragma once
#include "platform/serial/serialdevice.h"

#include <atomic>
#include <mutex>

namespace platform {

class PosixSerialDevice : public SerialDevice {
 public:
  explicit PosixSerialDevice(std::string path);
  ~PosixSerialDevice() override;

  OpenStatus Open() override;
  void Close() override;
  bool IsOpen() const override { return fd_ >= 0; }
  int LastError() const override { return error_; }
  std::string Name() const override { return path_; }

  bool Apply(const LineSettings& settings) override;
  LineSettings Current() const override { return settings_; }

  void SetDtr(bool on) override;
  void SetRts(bool on) override;
  uint32_t ModemLines() override;
  bool HungUp() override;

  long Read(uint8_t* buffer, size_t count) override;
  long Write(const uint8_t* data, size_t count) override;
  size_t InputQueued() override;
  size_t OutputQueued() override;
  void PurgeInput() override;
  void PurgeOutput() override;
  uint32_t TakeErrors() override;

  bool WaitReadable(uint32_t ms) override;
  bool WaitWritable(uint32_t ms) override;
  uint32_t WaitEvent(uint32_t mask, uint32_t ms) override;
  void WakeWaiters() override;

  // False when the driver has no modem-line ioctls (a pseudo-terminal), so
  // ModemLines() reports the emulated CTS and DSR.
  bool HasModemLines() const { return modemIoctls_; }

 private:
  struct Counts {
    int frame = 0, overrun = 0, parity = 0, brk = 0, bufOverrun = 0;
  };
  bool ReadCounts(Counts* c);
  static uint32_t ErrorsBetween(const Counts& a, const Counts& b);
  bool PollHangUp();
  void SetLine(unsigned bit, bool on);

  std::string path_;
  int fd_ = -1;
  int wakeFd_ = -1;
  int error_ = 0;
  LineSettings settings_;
  std::atomic<bool> modemIoctls_{true};
  std::atomic<bool> countIoctls_{true};
  bool hungUp_ = false;
  std::mutex countsMutex_;  // TakeErrors and the receive thread share the baseline
  Counts taken_;
  // What the receive thread has reported so far; only it touches this.
  struct EventState {
    size_t seenQueued = 0;
    bool sawHangUp = false;
    uint32_t lastLines = 0;
    Counts lastCounts;
  } ev_;
};

}  // namespace platform
