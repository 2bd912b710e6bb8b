// The buzzer: the WAV image judged by python3's wave module, the beep
// timing in samples, tone selection, rebuilding and play/stop.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "io_fixture.h"

using namespace iotest;

namespace {

class BuzzerTest : public IoTest {
 protected:
  // Runs python3 on the image; the script prints what it found.
  static std::string Judge(const uint8_t* image, const std::string& script) {
    const std::filesystem::path dir = ScratchDir();
    const auto wav = dir / "tone.wav";
    const auto py = dir / "judge.py";
    {
      std::ofstream f(wav, std::ios::binary);
      f.write(reinterpret_cast<const char*>(image), kWaveBytes);
      std::ofstream s(py);
      s << script;
    }
    const std::string cmd = "python3 '" + py.string() + "' '" + wav.string() + "'";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
      char buf[256];
      while (fgets(buf, sizeof buf, p)) out += buf;
      pclose(p);
    }
    std::filesystem::remove_all(dir);
    return out;
  }
};

// Header fields and frame count, the square wave's half period, and the
// beeps as runs of sound: each beep's first and last sounding sample.
const char kWaveJudge[] = R"(import sys, wave
w = wave.open(sys.argv[1], 'rb')
print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes(), w.getcomptype())
data = w.readframes(w.getnframes())
print(len(data), sorted(set(data)))
# half period: the length of the first run of 0xFF
i = data.index(0xFF); j = i
while j < len(data) and data[j] == 0xFF: j += 1
print('half', j - i)
# beeps: sounding stretches separated by more than 100 silent samples
beeps = []; start = None; last = None
for k, v in enumerate(data):
    if v:
        if start is None or k - last > 100:
            if start is not None: beeps.append((start, last))
            start = k
        last = k
if start is not None: beeps.append((start, last))
print('beeps', len(beeps), ' '.join('%d-%d' % b for b in beeps[:4]) if len(beeps) <= 4 else '')
)";

TEST_F(BuzzerTest, WaveImageIsReadByAnIndependentReader) {
  if (!HaveTool("python3")) GTEST_SKIP() << "python3 not installed";
  struct Case {
    int pattern;
    std::string beeps;
  };
  // Beeps start at the first sounding half period (samples 5-9 are the
  // first odd block) and end where the 2,756-sample window closes.
  const Case cases[] = {
      {0, "beeps 1 5-44099"},
      {1, "beeps 1 5-2755"},
      {2, "beeps 2 5-2755 5515-8268"},
      {3, "beeps 3 5-2755 5515-8268 11025-13779"},
  };
  for (const Case& c : cases) {
    ForgetToneWave();
    BuildToneWave(c.pattern, 4000, WaveBuffer);
    const std::string out = Judge(WaveBuffer, kWaveJudge);
    EXPECT_NE(out.find("1 1 44100 44100 NONE\n"), std::string::npos) << out;
    EXPECT_NE(out.find("44100 [0, 255]\n"), std::string::npos) << out;
    EXPECT_NE(out.find("half 5\n"), std::string::npos) << out;  // 4,410 Hz
    EXPECT_NE(out.find(c.beeps + "\n"), std::string::npos) << "pattern " << c.pattern << ":\n"
                                                           << out;
  }
}

TEST_F(BuzzerTest, HeaderBytes) {
  BuildToneWave(0, 4000, WaveBuffer);
  const uint8_t header[44] = {'R', 'I', 'F',  'F',  0x68, 0xAC, 0,    0,    'W',  'A', 'V',
                              'E', 'f', 'm',  't',  ' ',  16,   0,    0,    0,    1,   0,
                              1,   0,   0x44, 0xAC, 0,    0,    0x44, 0xAC, 0,    0,   1,
                              0,   8,   0,    'd',  'a',  't',  'a',  0x44, 0xAC, 0,   0};
  EXPECT_EQ(std::memcmp(WaveBuffer, header, 44), 0);
}

TEST_F(BuzzerTest, HalfPeriodFromTheTone) {
  struct Case {
    uint32_t tone;
    uint32_t half;
  };
  // half = 1,000,000 / tone / 22 / 2, at least 1; tone 0 counts as 1 Hz.
  const Case cases[] = {{4000, 5},  {1000, 22}, {100, 227},  {1, 22727},
                        {0, 22727}, {30000, 1}, {5000000, 1}};
  for (const Case& c : cases) {
    ForgetToneWave();
    BuildToneWave(0, c.tone, WaveBuffer);
    const uint8_t* s = WaveBuffer + kWaveHeaderBytes;
    uint32_t first = 0;
    while (first < kWaveSamples && !s[first]) ++first;
    EXPECT_EQ(first, c.half) << c.tone;
    uint32_t run = 0;
    while (first + run < kWaveSamples && s[first + run]) ++run;
    EXPECT_EQ(run, std::min(c.half, kWaveSamples - c.half)) << c.tone;
  }
}

TEST_F(BuzzerTest, SameRequestBuildsOnceAndADifferentPatternRebuilds) {
  WriteIOPort(0x00, 0x81);  // pattern 1, fixed tone, on
  WaveBuffer[100] = 0x5A;   // marks the buffer: a rebuild would overwrite it
  WriteIOPort(0x00, 0x81);
  EXPECT_EQ(WaveBuffer[100], 0x5A);
  WriteIOPort(0x00, 0x80);  // continuous, same tone: rebuilt
  EXPECT_NE(WaveBuffer[100], 0x5A);
  EXPECT_EQ(BuzzerPattern, 0);
  const uint8_t* s = WaveBuffer + kWaveHeaderBytes;
  EXPECT_EQ(s[40005], 0xFF);  // still sounding near the end of the second
  WaveBuffer[100] = 0x5A;
  ResetPeripherals();  // the reset forgets the image
  WriteIOPort(0x00, 0x80);
  EXPECT_NE(WaveBuffer[100], 0x5A);
}

TEST_F(BuzzerTest, PlayAndStop) {
  WriteIOPort(0x00, 0x82);
  WriteIOPort(0x00, 0x02);
  ASSERT_EQ(sink.events.size(), 2u);
  EXPECT_TRUE(sink.events[0].play);
  ASSERT_EQ(sink.events[0].image.size(), kWaveBytes);
  EXPECT_EQ(std::memcmp(sink.events[0].image.data(), "RIFF", 4), 0);
  EXPECT_FALSE(sink.events[1].play);
  EXPECT_EQ(IOPortImage[0x00], 0x02);
  WriteIOPort(0x00, 0xFF);  // write mask 0x8F
  EXPECT_EQ(IOPortImage[0x00], 0x8F);
}

// The tone each control value selects, seen as the half period built.
TEST_F(BuzzerTest, ToneSources) {
  auto halfOf = [] {
    const uint8_t* s = WaveBuffer + kWaveHeaderBytes;
    uint32_t i = 0;
    while (i < kWaveSamples && !s[i]) ++i;
    return i;
  };
  auto expectHalf = [](uint32_t tone) {
    const uint32_t h = ((1000000u / tone) / 22u) / 2u;
    return h ? h : 1u;
  };
  WriteIOPortWord(0x28, 1250);    // Timer0: 250 us -> 4,000 Hz
  WriteIOPortWord(0x2A, 0);       // Timer1: 0 counts as 65,536 -> 76 Hz
  WriteIOPortWord(0x2C, 4);       // Timer2: 4/16,384 s -> 4,096 Hz
  WriteIOPortWord(0x48, 0xFFFF);  // Timer3: below 1 Hz -> 1 Hz
  struct Case {
    uint16_t port;
    uint8_t value;
    uint32_t tone;
  };
  const Case cases[] = {
      {0x00, 0x80, 4000},
      {0x00, 0x84, 5000000 / 1250},
      {0x00, 0x88, 5000000 / 65536},
      {0x00, 0x8C, 16384 / 4},
      {0x4C, 0x01, 1},          // Timer3 instead, with port 0x00's control
      {0x4C, 0x00, 16384 / 4},  // option clear: port 0x00's choice (Timer2)
  };
  for (const Case& c : cases) {
    WriteIOPort(c.port, c.value);
    EXPECT_EQ(halfOf(), expectHalf(c.tone)) << std::hex << c.port << " " << int(c.value);
  }
  EXPECT_TRUE(sink.events.back().play);  // port 0x00 still says on
}

}  // namespace
