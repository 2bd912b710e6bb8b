// Device programs for the machine's tests: 16-bit source assembled by nasm
// into a flat binary in a scratch directory, and loaded into the flat memory
// (flatmem_memory) at segment:0100 ready to run. Shared by the processor
// core's tests and the port model's.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cpu/cpu.h"
#include "cpu/flatmem_memory.h"

#include "testing/scratch_dir.h"

namespace nasmprog {

inline bool HaveTool(const char* name) {
  const std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// A fresh scratch directory under the test's temporary directory, named
// `prefix`-XXXXXX; empty when it cannot be made.
inline std::filesystem::path ScratchDir(const char* prefix) {
  return machinetest::MakeScratchDir(prefix);
}

// Assembles "bits 16" + source with nasm into a flat binary; empty on failure.
inline std::vector<uint8_t> Assemble(const std::string& source, const char* scratchPrefix) {
  const auto dir = ScratchDir(scratchPrefix);
  if (dir.empty()) return {};
  const auto in = dir / "prog.asm";
  const auto out = dir / "prog.bin";
  {
    std::ofstream f(in);
    f << "bits 16\n" << source << "\n";
  }
  const std::string cmd = "nasm -f bin -o '" + out.string() + "' '" + in.string() + "' 2>&1";
  std::vector<uint8_t> bytes;
  if (std::system(cmd.c_str()) == 0) {
    std::ifstream f(out, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(f), {});
  }
  std::filesystem::remove_all(dir);
  return bytes;
}

// Assembles `source` (org 0x100, after `prelude`, e.g. a cpu directive) and
// loads it at segment:0100 with CS, DS, ES and SS equal to `segment`, IP at
// the program and SP at the top of the segment. False when nasm is missing
// (the caller skips) or failed (a test failure is recorded).
inline bool LoadProgram(uint16_t segment, const std::string& source, const std::string& prelude,
                        const char* scratchPrefix) {
  if (!HaveTool("nasm")) return false;
  const auto bytes = Assemble(prelude + "org 0x100\n" + source, scratchPrefix);
  EXPECT_FALSE(bytes.empty()) << "nasm failed";
  if (bytes.empty()) return false;
  flatmem::Load(segment, 0x0100, bytes.data(), bytes.size());
  for (unsigned r : {kRCS, kRDS, kRES, kRSS}) CpuRegisters[r] = segment;
  CpuRegisters[kRIP] = 0x0100;
  CpuRegisters[kRSP] = 0xFFFE;
  return true;
}

}  // namespace nasmprog
