// Where the buzzer's sound goes. The buzzer model builds a one-second 8-bit
// mono WAV image in memory and asks its sink to loop it, or to stop. The
// program installs the Qt Multimedia sink (qt/qt_buzzer_sink.h); tests
// install a recording sink; without either the sound goes nowhere.
#pragma once
#include <cstddef>
#include <cstdint>

class BuzzerSink {
 public:
  virtual ~BuzzerSink() = default;
  // Loop this WAV image until Stop or the next Play. The sink copies what it
  // needs before returning: the buffer is rebuilt in place by the next
  // request, never while a copy of it plays.
  virtual void Play(const uint8_t* wav, size_t size) = 0;
  virtual void Stop() = 0;
};

// A sink that plays nothing (headless runs, no audio device).
class NullBuzzerSink final : public BuzzerSink {
 public:
  void Play(const uint8_t*, size_t) override {}
  void Stop() override {}
};

// Installs the sink (null: back to the null sink) and returns the previous
// one. The caller keeps ownership and must outlive its installation.
BuzzerSink* SetBuzzerSink(BuzzerSink* sink);
