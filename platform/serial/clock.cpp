/*
 * Implements the real clock with the standard steady clock and a thread sleep.
 */
#include "platform/serial/clock.h"

#include <chrono>
#include <thread>

namespace platform {

uint32_t SteadyClock::TickCount() {
  using namespace std::chrono;
  // The cast keeps the low 32 bits, hence the wrap.
  return static_cast<uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void SteadyClock::Sleep(uint32_t ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace platform
