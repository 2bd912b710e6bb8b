// Shared fixture of the port model's tests: flatmem's 1 MB memory behind the
// Memif functions, a scripted LCD plug-in and memory manager, a recording
// buzzer sink, and helpers to assemble and run device programs on the core.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "buzzer.h"
#include "cpu/cpu.h"
#include "cpu/flatmem_memory.h"
#include "cpu/tests/nasm_program.h"
#include "io.h"
#include "settings.h"

namespace iotest {

// Emulated memory: flatmem's, physical = segment * 16 + offset, wrapping at
// 1 MB.
using flatmem::Memory;
using flatmem::Peek;
using flatmem::PeekWord;
using flatmem::Poke;
using flatmem::PokeWord;
inline void Load(uint16_t segment, uint16_t offset, const std::vector<uint8_t>& bytes) {
  flatmem::Load(segment, offset, bytes.data(), bytes.size());
}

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
  void Play(const uint8_t* wav, size_t size) override {
    events.push_back({true, {wav, wav + size}});
  }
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

using nasmprog::HaveTool;
// A scratch directory below the test's temporary directory (iotest-XXXXXX).
inline std::string ScratchDir() {
  return nasmprog::ScratchDir("iotest").string();
}
// nasm -f bin of "bits 16" + "cpu 186" + source; empty on failure.
inline std::vector<uint8_t> Assemble(const std::string& source) {
  return nasmprog::Assemble("cpu 186\n" + source, "iotest");
}
// Assembles `source` (cpu 186, org 0x100) and loads it at segment:0100 with
// every segment register equal to `segment`, IP at the program and SP at the
// top of the segment; false when nasm is missing or failed.
inline bool LoadProgram(uint16_t segment, const std::string& source) {
  return nasmprog::LoadProgram(segment, source, "cpu 186\n", "iotest");
}

}  // namespace iotest
