// The buzzer: port 0x00 selects the tone source, the beep pattern and
// on/off; port 0x4C can switch the tone to Timer3. The sound is a looped
// one-second WAV image: a square wave, either continuous or one to three
// 1/16 s beeps followed by silence.
#include <cstring>

#include "buzzer.h"
#include "io.h"
#include "io/port_table.h"

int32_t BuzzerPattern;
uint8_t WaveBuffer[kWaveBytes];

namespace {

NullBuzzerSink nullSink;
BuzzerSink* sink = &nullSink;

// The pattern and tone of the image in WaveBuffer; -1 = none yet.
int32_t builtPattern = -1;
uint32_t builtTone = 0;

inline uint8_t& Port(unsigned p) {
  return IOPortImage[p];
}
inline uint32_t ToneWord(unsigned low) {
  const uint32_t w = Port(low) | (Port(low + 1) << 8);
  return w ? w : 65536;
}

// The timer-driven tones: one cycle of the square wave per timer period.
// Timer0/1 count 200 ns, Timer2/3 1/16,384 s. Long periods come out below
// 1 Hz and are held at 1 Hz (the wave builder divides by the tone).
inline uint32_t AtLeastOne(uint32_t hz) {
  return hz ? hz : 1;
}
inline uint32_t FastTimerTone(unsigned low) {
  return AtLeastOne(5000000u / ToneWord(low));
}
inline uint32_t SlowTimerTone(unsigned low) {
  return AtLeastOne(16384u / ToneWord(low));
}

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void Sound(uint8_t control, uint32_t tone) {
  BuzzerPattern = control & 3;
  BuildToneWave(BuzzerPattern, tone, WaveBuffer);
  if (control & kBuzzerOn)
    sink->Play(WaveBuffer, kWaveBytes);
  else
    sink->Stop();
}

uint32_t ControlTone(uint8_t control) {
  switch ((control >> 2) & 3) {
    case 0: return 4000;
    case 1: return FastTimerTone(kPortTimer0Low);
    case 2: return FastTimerTone(kPortTimer1Low);
    default: return SlowTimerTone(kPortTimer2Low);
  }
}

}  // namespace

BuzzerSink* SetBuzzerSink(BuzzerSink* s) {
  BuzzerSink* old = sink == &nullSink ? nullptr : sink;
  sink = s ? s : &nullSink;
  return old;
}

void ForgetToneWave() {
  builtPattern = -1;
  builtTone = 0;
}

void BuildToneWave(int32_t pattern, uint32_t tone, uint8_t* buffer) {
  tone = AtLeastOne(tone);
  if (pattern == builtPattern && tone == builtTone) return;
  // The pair recorded is the one asked for, so that a later request for a
  // different pattern (continuous after beeps) always rebuilds.
  builtPattern = pattern;
  builtTone = tone;

  std::memcpy(buffer, "RIFF", 4);
  Put32(buffer + 4, kWaveBytes - 8);
  std::memcpy(buffer + 8, "WAVEfmt ", 8);
  Put32(buffer + 16, 16);
  Put16(buffer + 20, 1);      // PCM
  Put16(buffer + 22, 1);      // mono
  Put32(buffer + 24, 44100);  // samples per second
  Put32(buffer + 28, 44100);  // bytes per second
  Put16(buffer + 32, 1);      // block align
  Put16(buffer + 34, 8);      // bits per sample
  std::memcpy(buffer + 36, "data", 4);
  Put32(buffer + 40, kWaveSamples);

  // Samples per half period of the square wave; 22 us is one sample at
  // 44.1 kHz, truncated. Never 0: a very high tone plays at the sample rate.
  uint32_t half = ((1000000u / tone) / 22u) / 2u;
  if (half == 0) half = 1;

  // Beeps are 2,756 samples (1/16 s) on and as long off; the pattern ends
  // after its count of beeps and the rest of the second is silent.
  constexpr uint32_t kOn = 2756, kCycle = 5512;
  uint8_t* samples = buffer + kWaveHeaderBytes;
  uint32_t s = 0, beeps = 0;
  uint8_t level = 0xFF;
  int32_t p = pattern;
  for (uint32_t i = 0; i < kWaveSamples; ++i) {
    if (p != 0) ++s;
    if (s > kOn) {
      if (s > kCycle) {
        s = 0;
        level = 0xFF;
        if (p == 1 || (p == 2 && beeps == 2) || (p == 3 && beeps == 3)) {
          p = 0;
          level = 0;
        }
      } else {
        if (s == kOn + 1) ++beeps;
        level = 0;
      }
    }
    samples[i] = ((i / half) & 1) ? level : 0;
  }
}

void WriteBuzzerControl(uint8_t value) {
  Sound(value, ControlTone(value));
}

void WriteBuzzerOption(uint8_t value) {
  const uint8_t control = Port(kPortBuzzerControl);
  Sound(control,
        (value & kBuzzerToneFromTimer3) ? SlowTimerTone(kPortTimer3Low) : ControlTone(control));
}

void StopBuzzer() {
  sink->Stop();
}

void ResumeBuzzer() {
  if (Port(kPortBuzzerControl) & kBuzzerOn) WriteBuzzerOption(Port(kPortBuzzerOption));
}
