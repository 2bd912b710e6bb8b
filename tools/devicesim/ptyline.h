// The device on the master side of a pseudo-terminal. The manager opens the
// slave (SlavePath()) like a serial port; the rate it sets there is visible
// on the master, so the device can tell when the two rates differ, and then
// garbles what passes, as a real line would.
//
// With pacing on, bytes pass no faster than the line rate allows (ten bit
// times per byte), so transfers take as long as on a real cable, and no
// slower: bytes that reached the device while its thread was not running
// wait in its receive buffer, as a UART driver's would, and are all there
// at the next read.
#pragma once
#include "tools/devicesim/simline.h"

#include <cstdint>
#include <functional>
#include <string>

namespace devicesim {

class PtyLine : public SimLine {
 public:
  PtyLine();
  ~PtyLine() override;
  PtyLine(const PtyLine&) = delete;
  PtyLine& operator=(const PtyLine&) = delete;

  bool ok() const { return master_ >= 0 || gone_; }
  const std::string& SlavePath() const { return slavePath_; }
  void SetPacing(bool on) { pacing_ = on; }
  // The microseconds pacing counts by (a steady clock unless set).
  void SetMicroClock(std::function<uint64_t()> now);

  size_t Read(uint8_t* buffer, size_t max) override;
  void Write(const uint8_t* data, size_t count) override;
  uint32_t PeerSpeed() override;
  bool PeerPresent() override;
  void SetSpeed(uint32_t bps) override { speed_ = bps; }
  void HangUp() override;

  // Bytes from the PC waiting to be read, paced or not.
  size_t Queued() const;
  // Waits up to `ms` for input (or for the PC to open or close its end).
  void Wait(uint32_t ms);
  uint32_t speed() const { return speed_; }

 private:
  int master_ = -1;
  bool gone_ = false;
  std::string slavePath_;
  uint32_t speed_ = 9600;
  bool pacing_ = false;
  std::function<uint64_t()> nowUs_;
  double credit_ = 0;  // bytes the line carried since the input queue was last empty
  uint64_t lastReadUs_ = 0;
};

}  // namespace devicesim
