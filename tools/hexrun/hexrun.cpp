/*
 * Turns Intel HEX text into pieces of memory, executes them on the processor core and reports how
 * the run ended. HexrunMain checks the command line and reads the file, ReadHexImage parses it,
 * and Run loads the pieces, sets the registers and steps until a halt, a fault or the limit. Port
 * writes come back through a plain function hook, which reaches the result of the run through a
 * file-level pointer. That pointer, the registers and the memory are shared by the whole process,
 * so two runs must not overlap.
 */
#include "hexrun.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "common/intelhex.h"
#include "cpu/cpu.h"
#include "cpu/flatmem.h"
#include "platform/base/runfiles.h"

namespace hexrun {

namespace {

// Where a profiled program's counters go, for tallyrep.
constexpr const char* kProfileFile = "tallyrep.out";

// Set while Run has the hook installed and null otherwise; PortWritten uses it without a check.
RunResult* current = nullptr;

// The exit value is put together from byte writes, each keeping the other half: 34h to 0E6h and
// 12h to 0E7h give 1234h in either order.
void PortWritten(uint16_t port, uint8_t value) {
  switch (port) {
    case kConsolePort: current->console.push_back(static_cast<char>(value)); break;
    case kExitPort:
      current->exitValue = static_cast<uint16_t>((current->exitValue & 0xFF00) | value);
      break;
    case kExitPort + 1:
      current->exitValue = static_cast<uint16_t>((current->exitValue & 0x00FF) | value << 8);
      break;
    case kProfilePort: current->profile.push_back(value); break;
    default: break;
  }
}

}  // namespace

// After an error, out still holds the pieces read before the bad line, so a caller must look at
// the returned text first.
std::string ReadHexImage(const std::string& text, Image& out) {
  out = Image{};
  uint32_t base = 0;
  bool ended = false, anySegment = false;
  for (const common::TextLine& l : common::SplitLines(text)) {
    const std::string_view line = l.In(text);
    const std::string where = "line " + std::to_string(l.number) + ": ";
    // Blank lines are skipped before the end check, so they may follow the end record.
    if (line.empty()) continue;
    if (ended) return where + "record after the end record";
    common::HexRecord r;
    const std::string e = common::ParseHexRecord(line, r);
    if (!e.empty()) return where + e;
    switch (r.type) {
      case common::kHexData: {
        const uint32_t at = base + r.address;
        if (at + r.data.size() > flatmem::kSize) return where + "data beyond 1 MB";
        out.pieces.emplace_back(at, r.data);
        break;
      }
      case common::kHexEnd: ended = true; break;
      case common::kHexSegment:
        if (r.data.size() != 2) return where + "segment record without a 2-byte segment";
        // Bytes 20 00 make segment 2000h and base 20000h. Later segment records move the base for
        // data, but the first alone sets the segment the program starts in.
        base = static_cast<uint32_t>(r.data[0] << 8 | r.data[1]) << 4;
        if (!anySegment) out.segment = static_cast<uint16_t>(base >> 4);
        anySegment = true;
        break;
      default:
        return where + "record type " + std::to_string(r.type) + " is not allowed in an image";
    }
  }
  if (!ended) return "no end record";
  if (out.pieces.empty()) return "no data";
  return {};
}

RunResult Run(const Image& image, uint64_t stepLimit) {
  RunResult result;
  result.console.reserve(4096);
  flatmem::Reset();
  ResetCpuState();
  // Resetting has to come before loading, or it would undo the load. Linear address 20105h is
  // passed as 2010h:5, which keeps the offset at 15 or less.
  for (const auto& [at, bytes] : image.pieces)
    flatmem::Load(static_cast<uint16_t>(at >> 4), static_cast<uint16_t>(at & 15), bytes.data(),
                  bytes.size());
  CpuRegisters[kRCS] = CpuRegisters[kRDS] = CpuRegisters[kRES] = image.segment;
  CpuRegisters[kRIP] = kStartOffset;
  CpuRegisters[kRSS] = kStackSegment;
  CpuRegisters[kRSP] = kStackPointer;
  current = &result;
  flatmem::SetPortWriteHook(PortWritten);
  // Preset, so that leaving the loop by its condition needs no further step; a limit of 0 ends
  // here with no instruction run.
  result.outcome = Outcome::kStepLimit;
  while (result.steps < stepLimit) {
    const uint16_t status = ExecuteInstruction(nullptr);
    // Counted before the checks, so the instruction that halts or faults is part of the total.
    ++result.steps;
    if (status != scNone) {
      result.outcome = Outcome::kCpuFault;
      result.cpuStatus = status;
      break;
    }
    if (HaltFlag) {
      result.outcome = Outcome::kHalted;
      break;
    }
  }
  // The hook goes first: a port write after current is cleared would go through a null pointer.
  flatmem::SetPortWriteHook(nullptr);
  current = nullptr;
  result.cs = CpuRegisters[kRCS];
  result.ip = CpuRegisters[kRIP];
  return result;
}

int HexrunMain(const std::vector<std::string>& args) {
  uint64_t limit = 10'000'000;
  std::string file;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-s" && i + 1 < args.size()) {
      char* end = nullptr;
      errno = 0;
      limit = std::strtoull(args[++i].c_str(), &end, 10);
      // Refuses overflow, trailing text such as "10k", and zero, which is also what an empty
      // argument gives.
      if (errno || !end || *end || limit == 0) {
        std::cerr << "hexrun: bad step limit: " << args[i] << "\n";
        return 1;
      }
    } else if (file.empty() && !args[i].empty() && args[i][0] != '-') {
      file = args[i];
    } else {
      // A second file name, an unknown option or a final -s without a number empties the name,
      // which leads to the usage text.
      file.clear();
      break;
    }
  }
  if (file.empty()) {
    std::cerr << "Usage: hexrun [-s steps] image.hex\n";
    return 1;
  }
  // A directory is no image, and the profile never replaces the image.
  RunFiles files("hexrun");
  if (!files.Input(file)) {
    std::cerr << files.Error() << "\n";
    return 1;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::cerr << "hexrun: " << file << ": " << std::strerror(errno) << "\n";
    return 1;
  }
  std::ostringstream text;
  text << in.rdbuf();
  Image image;
  const std::string e = ReadHexImage(text.str(), image);
  if (!e.empty()) {
    std::cerr << "hexrun: " << file << ": " << e << "\n";
    return 1;
  }
  const RunResult r = Run(image, limit);
  std::cout << r.console;
  // Flushed before the outcome goes to standard error, so the two keep their order when both end
  // up in one place.
  std::cout.flush();
  if (!r.profile.empty()) {
    std::string why;
    if (!files.Output(kProfileFile)) {
      std::cerr << files.Error() << "\n";
      return 1;
    }
    if (!WriteOutputFile(
            "hexrun", kProfileFile,
            std::string_view(reinterpret_cast<const char*>(r.profile.data()), r.profile.size()),
            why)) {
      std::cerr << why << "\n";
      return 1;
    }
  }
  char where[16];
  std::snprintf(where, sizeof where, "%04X:%04X", r.cs, r.ip);
  switch (r.outcome) {
    case Outcome::kHalted:
      std::cerr << "hexrun: halted after " << r.steps << " steps, exit value " << r.exitValue
                << "\n";
      return 0;
    case Outcome::kStepLimit:
      std::cerr << "hexrun: step limit of " << limit << " reached at " << where << "\n";
      return 2;
    case Outcome::kCpuFault:
      std::cerr << "hexrun: processor fault " << r.cpuStatus << " at " << where << "\n";
      return 3;
  }
  return 3;
}

}  // namespace hexrun
