// hexrun: runs a linked HEX image on the processor core over a flat 1 MB
// memory, without the rest of the machine, for tests of compiled programs.
//
// The program talks to hexrun through ports (the convention the run-time's
// console and profiling routines use):
//   OUT 0E0h, AL   one character of console text
//   OUT 0E6h, AX   the exit value (a byte write sets its low half only)
//   OUT 0E4h, AL   one byte of profile data, collected into tallyrep.out
// Reads of any port give 0. The run ends at HLT or after the step limit.
// The exit value has a port of its own that the system chip leaves unused:
// the same program runs in the emulator, where a write to any of the
// memory manager's ports (the flash window at 0E2h/0E3h among them) would
// change the memory map under the debugger after main has returned.
// Registers at the start: CS = DS = ES = the image's first segment, IP =
// 100h (right after the 256-byte add-in header), SS = 9000h, SP = 0FFFEh.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hexrun {

inline constexpr uint16_t kConsolePort = 0xE0;
inline constexpr uint16_t kExitPort = 0xE6;
inline constexpr uint16_t kProfilePort = 0xE4;
inline constexpr uint16_t kStartOffset = 0x100;
inline constexpr uint16_t kStackSegment = 0x9000;
inline constexpr uint16_t kStackPointer = 0xFFFE;

struct Image {
  uint16_t segment = 0;  // the first segment record's (0 when none)
  // Bytes by linear address, as the records place them.
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> pieces;
};

// Reads an Intel HEX image: data, end and segment records only (the records
// an add-in image may hold), checksums checked, nothing past 1 MB. "" or
// "line N: what is wrong".
std::string ReadHexImage(const std::string& text, Image& out);

enum class Outcome { kHalted, kStepLimit, kCpuFault };

struct RunResult {
  Outcome outcome = Outcome::kHalted;
  uint64_t steps = 0;
  uint16_t cs = 0, ip = 0;  // where the run stopped
  uint16_t cpuStatus = 0;
  uint16_t exitValue = 0;
  std::string console;
  std::vector<uint8_t> profile;
};

RunResult Run(const Image& image, uint64_t stepLimit);

// hexrun [-s steps] image.hex: console text to standard output, the outcome
// to standard error; profile bytes to tallyrep.out in the current directory.
// Status 0 after HLT, 2 at the step limit, 3 on a processor fault, 1 for a
// bad command line or image.
int HexrunMain(const std::vector<std::string>& args);

}  // namespace hexrun
