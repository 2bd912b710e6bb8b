// The device on the master side of a pseudo-terminal. The manager opens the
// slave (SlavePath()) like a serial port; the rate it sets there is visible
// on the master, so the device can tell when the two rates differ, and then
// garbles what passes, as a real line would.
//
// With pacing on, bytes pass no faster than the line rate allows (ten bit
// times per byte), so transfers take as long as on a real cable.
#pragma once
#include "tools/devicesim/simline.h"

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

  size_t Read(uint8_t* buffer, size_t max) override;
  void Write(const uint8_t* data, size_t count) override;
  uint32_t PeerSpeed() override;
  bool PeerPresent() override;
  void SetSpeed(uint32_t bps) override { speed_ = bps; }
  void HangUp() override;

  // Waits up to `ms` for input (or for the PC to open or close its end).
  void Wait(uint32_t ms);
  uint32_t speed() const { return speed_; }

 private:
  int master_ = -1;
  bool gone_ = false;
  std::string slavePath_;
  uint32_t speed_ = 9600;
  bool pacing_ = false;
  double credit_ = 0;  // bytes the line could have carried since the last read
  uint64_t lastReadUs_ = 0;
};

}  // namespace devicesim
