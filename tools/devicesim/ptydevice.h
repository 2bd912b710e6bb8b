// The simulated device on a pseudo-terminal, running on its own thread.
#pragma once
#include "tools/devicesim/devicesim.h"
#include "tools/devicesim/ptyline.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace devicesim {

class PtyDevice {
 public:
  PtyDevice() : sim_(line_) {}
  ~PtyDevice() { Stop(); }

  bool ok() const { return line_.ok(); }
  const std::string& SlavePath() const { return line_.SlavePath(); }
  void SetPacing(bool on) { line_.SetPacing(on); }

  void Start();
  void Stop();

  // Runs f(sim) while the device thread is held.
  template <class F>
  auto With(F f) {
    std::lock_guard<std::mutex> lock(mutex_);
    return f(sim_);
  }

 private:
  void Run();

  PtyLine line_;
  DeviceSim sim_;
  std::mutex mutex_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace devicesim
