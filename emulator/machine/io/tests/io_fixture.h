// Shared fixture of the port model's tests: a flat 1 MB memory behind the
// Memif functions, a scripted LCD plug-in and memory manager, a recording
// buzzer sink, and helpers to assemble and run device programs on the core.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "buzzer.h"
#include "cpu/cpu.h"
#include "io.h"
#include "settings.h"

namespace iotest {

// Emulated memory: physical = segment * 16 + offset, wrapping at 1 MB.
extern uint8_t Memory[1u << 20];
uint8_t Peek(uint16_t segment, uint16_t offset);
uint16_t PeekWord(uint16_t segment, uint16_t offset);
void Poke(uint16_t segment, uint16_t offset, uint8_t value);
void PokeWord(uint16_t segment, uint16_t offset, uint16_t value);
void Load(uint16_t segment, uint16_t offset, const std::vector<uint8_t>& bytes);

// The order in which a port access reached the outside parties: 'L' the LCD
// plug-in's write, 'l' its use query, 'M' the memory manager's write hook,
// 'm' its read hook.
struct PartyCall {
  char party;
  uint16_t port;
  uint8_t value;
};
extern std::vector<PartyCall> Calls;
// The LCD plug-in claims reads of this port (-1: none) and answers this.
extern int LcdPort;
extern uint8_t LcdValue;
// The memory manager answers reads of this port (-1: none).
extern int MemPort;
extern uint8_t MemValue;
// What viewGetMouseStatus reports.
extern int32_t MouseButton, MouseX, MouseY;
// FlashResetAll calls.
extern int FlashResets;

struct SinkEvent {
  bool play;
  std::vector<uint8_t> image;  // copy of the image played
};
class RecordingSink : public BuzzerSink {
 public:
  std::vector<SinkEvent> events;
  void Play(const uint8_t* wav, size_t size) override { events.push_back({true, {wav, wav + size}}); }
  void Stop() override { events.push_back({false, {}}); }
};

// Everything to process-start state: memory, CPU, port model, fakes,
// settings; the recording sink installed.
void ResetAll();

class IoTest : public ::testing::Test {
 protected:
  RecordingSink sink;
  void SetUp() override {
    ResetAll();
    SetBuzzerSink(&sink);
  }
  void TearDown() override { SetBuzzerSink(nullptr); }
  static void Ticks(unsigned n) {
    for (unsigned i = 0; i < n; ++i) TickPeripherals();
  }
};

bool HaveTool(const char* name);
// A scratch directory below the test's temporary directory.
std::string ScratchDir();
// nasm -f bin of "bits 16" + source; empty on failure.
std::vector<uint8_t> Assemble(const std::string& source);

}  // namespace iotest
