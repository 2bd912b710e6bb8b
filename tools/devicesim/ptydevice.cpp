/*
 * Steps the simulation on one thread, waiting on the line outside the mutex so With() can get in;
 * Stop() joins after the current pass.
 */
#include "tools/devicesim/ptydevice.h"

#include "platform/serial/clock.h"

namespace devicesim {

void PtyDevice::Start() {
  if (thread_.joinable()) return;
  stop_ = false;
  thread_ = std::thread(&PtyDevice::Run, this);
}

void PtyDevice::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void PtyDevice::Run() {
  platform::SteadyClock clock;
  while (!stop_) {
    line_.Wait(2);
    std::lock_guard<std::mutex> lock(mutex_);
    sim_.Step(clock.TickCount());
  }
}

}  // namespace devicesim
