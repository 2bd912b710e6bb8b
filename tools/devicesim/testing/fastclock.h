// A clock for tests over a real pseudo-terminal: it runs fifty times faster
// than real time, so the link's 30 s limits take 0.6 s and every wait stays
// bounded.
#pragma once
#include "platform/serial/clock.h"

#include <chrono>
#include <thread>

namespace devicesim {

struct FastClock : platform::Clock {
  static constexpr uint32_t kScale = 50;
  // A test that needs the link's own margins less squeezed (the time the
  // last byte gets to leave before a port closes) runs it slower.
  explicit FastClock(uint32_t times = kScale) : scale(times) {}
  uint32_t scale;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  uint32_t TickCount() override {
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                  std::chrono::steady_clock::now() - start)
                  .count();
    return static_cast<uint32_t>(us * scale / 1000);
  }
  void Sleep(uint32_t ms) override {
    std::this_thread::sleep_for(std::chrono::microseconds(ms * 1000 / scale));
  }
};

}  // namespace devicesim
