// The device's end of the serial line, as the simulated device sees it.
#pragma once
#include "platform/serial/loopback.h"

#include <cstddef>
#include <cstdint>

namespace devicesim {

class SimLine {
 public:
  virtual ~SimLine() = default;
  // Non-blocking; 0 when nothing has arrived.
  virtual size_t Read(uint8_t* buffer, size_t max) = 0;
  virtual void Write(const uint8_t* data, size_t count) = 0;
  // The bit rate the PC's end is set to.
  virtual uint32_t PeerSpeed() = 0;
  // The PC has its end of the line open.
  virtual bool PeerPresent() = 0;
  // The rate of the device's own receiver and transmitter. Bytes between
  // ends at different rates arrive garbled.
  virtual void SetSpeed(uint32_t bps) = 0;
  // The device goes away (cable pulled out at the device, power off).
  virtual void HangUp() = 0;
};

// The device on one end of an in-process LoopbackPair (the pair garbles
// bytes between ends at different rates).
class LoopbackSimLine : public SimLine {
 public:
  LoopbackSimLine(platform::LoopbackPair& pair, int side)
      : pair_(pair), side_(side), end_(pair.MakeEnd(side)) {
    end_->Open();
    end_->SetRts(true);  // the PC's CTS
    end_->SetDtr(true);  // the PC's DSR
  }
  size_t Read(uint8_t* buffer, size_t max) override {
    long n = end_->Read(buffer, max);
    return n > 0 ? static_cast<size_t>(n) : 0;
  }
  void Write(const uint8_t* data, size_t count) override { end_->Write(data, count); }
  uint32_t PeerSpeed() override { return pair_.SpeedOf(1 - side_); }
  bool PeerPresent() override { return pair_.IsOpen(1 - side_); }
  void SetSpeed(uint32_t bps) override {
    platform::LineSettings s = end_->Current();
    s.speed = bps;
    end_->Apply(s);
  }
  void HangUp() override { pair_.HangUp(side_); }

 private:
  platform::LoopbackPair& pair_;
  int side_;
  std::unique_ptr<platform::SerialDevice> end_;
};

}  // namespace devicesim
