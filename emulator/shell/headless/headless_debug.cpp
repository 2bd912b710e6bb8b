/*
 * Takes a program to one source line and then one line further, reporting on standard output and
 * through the return code. The arguments are checked before the machine starts; then the image
 * goes into emulated RAM and the map into the symbol tables, which turn SOURCE:LINE into the
 * breakpoint's address. The run, the printing and the final check meet in the global CpuRegisters,
 * while two global pointers publish the tables and the breakpoint list. AbortRequested tells a run
 * that timed out from one that stopped.
 */
#include "headless/headless_debug.h"
#include "headless/printed_prompts.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "bplist.h"
#include "common/addinhex.h"
#include "core/run_control.h"
#include "core/shared_state.h"
#include "cpu/cpu.h"
#include "machine/processor_watch.h"
#include "machine/ram_machine.h"
#include "machine/real_machine.h"
#include "machine/shell_debugger.h"
#include "memif.h"
#include "platform/base/prompts.h"
#include "source_view.h"
#include "symbols.h"
#include "watches.h"

#ifdef KIT_HEADLESS_DASM
#include "plugin_abi.h"
#endif

namespace fs = std::filesystem;

namespace {

struct MapEvents : SymbolEvents {
  std::string dir;
  std::string SourceDir() override { return dir; }
};

// Steps are source-line steps, as with the source window active. A run that
// does not reach the breakpoint in time is aborted (the program may halt or
// loop for ever, and there is no window to stop it from).
class TimedRunView : public WindowlessRunView {
 public:
  // The limit counts from construction, and one view serves both the run and the step after it, so
  // the two share the same time.
  explicit TimedRunView(std::chrono::seconds limit)
      : deadline_(std::chrono::steady_clock::now() + limit) {}
  void Pump() override {
    ++pumps;
    if (std::chrono::steady_clock::now() > deadline_) AbortRequested = 1;
  }
  bool SourceWindowActive() override { return true; }

 private:
  std::chrono::steady_clock::time_point deadline_;
};

int Fail(const std::string& text) {
  std::fprintf(stderr, "corvium_headless: %s\n", text.c_str());
  return 2;
}

// The image's data records into RAM at their linear addresses; its lowest
// address in `start`.
bool LoadHexImage(const std::string& path, uint32_t& start, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot open";
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  common::HexImage image;
  common::HexImageError err;
  // A file that parses but holds no data is refused too; the parser then has no message, and "no
  // program image" takes its place.
  if (!common::ReadHexImage(text.str(), image, err) || !image.hasData) {
    error = path + ":" + std::to_string(err.line) + ": " +
            (err.message.empty() ? "no program image" : err.message);
    return false;
  }
  for (const common::HexImageRecord& r : image.records) {
    if (r.record.type != common::kHexData || r.record.data.empty()) continue;
    // The linear address is split into a segment and an offset below 16: base 0x10000 plus address
    // 0x0123 is 0x10123, loaded at 1012:0003.
    const uint32_t linear = r.base + r.record.address;
    LoadProgram(static_cast<uint16_t>(linear >> 4), static_cast<uint16_t>(linear & 15),
                r.record.data.data(), r.record.data.size());
  }
  start = image.start;
  return true;
}

}  // namespace

int RunHeadlessDebug(const std::vector<std::string>& args) {
  if (args.size() < 3)
    return Fail("usage: corvium_headless [image.hex map SOURCE:LINE [watch ...]]");
  const std::string& where = args[2];
  const size_t colon = where.rfind(':');
  int line = 0;
  if (colon == std::string::npos || colon == 0 ||
      std::sscanf(where.c_str() + colon + 1, "%d", &line) != 1 || line < 1)
    return Fail(where + ": not SOURCE:LINE");
  std::string source = where.substr(0, colon);
  // As the map reader names sources: upper case, '\' between directories.
  for (char& c : source)
    c = c == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  StartRamMachine(IOPortImage);
  // Its destructor runs at each return below, an early Fail included. The two pointers are cleared
  // because they point at locals of this function.
  struct Shutdown {
    ~Shutdown() {
      DebuggerSymbols = nullptr;
      DebuggerBreakList = nullptr;
      MemifShutdown();
    }
  } shutdown;
  uint32_t start = 0;
  std::string error;
  if (!LoadHexImage(args[0], start, error)) return Fail(error);

  PrintedPrompts prompts;
  MapEvents events;
  // Made absolute first, since a bare map name has an empty parent path and would leave only "/"
  // as the directory.
  events.dir = fs::absolute(args[1]).parent_path().string() + "/";
  SymbolTables tables(prompts, events);
  if (!tables.LoadSymbol(args[1])) return Fail(args[1] + ": the map did not load");
  tables.LoadSources();
  DebuggerSymbols = &tables;
  BreakPointEvents breakEvents;
  BreakPointList breaks(prompts, breakEvents);
  DebuggerBreakList = &breaks;
  uint16_t segment = 0, offset = 0;
  if (!tables.GetAddress(source, line - 1, offset, segment))
    return Fail(where + ": no code starts on that line");
  char comment[600];
  std::snprintf(comment, sizeof comment, kBreakCommentFormat, source.c_str(), line);
  breaks.AddBreakPoint(segment, offset, comment, kBkProgram, true, true);

  WatchList watches(Processor());
  watches.SetSymbols(&tables);
  for (size_t i = 3; i < args.size(); ++i) watches.Append(args[i], kDtWord, "");

  CpuRegisters[kRCS] = static_cast<uint16_t>(start >> 4);
  CpuRegisters[kRIP] = 0x0100;
  std::printf("corvium: %s loaded at %04x:0000, map %s; breakpoint on %s at %04x:%04x\n",
              args[0].c_str(), CpuRegisters[kRCS], args[1].c_str(), where.c_str(), segment, offset);
  std::printf("corvium: run from %04x:%04x\n", CpuRegisters[kRCS], CpuRegisters[kRIP]);

  RealMachine machine;
#ifdef KIT_HEADLESS_DASM
  machine.unasm = Unasm1Line;  // Step plans the step over a call with it
#endif
  ShellDebugger debugger;
  NoTraceLog log;
  constexpr int kRunSeconds = 20;
  TimedRunView view{std::chrono::seconds(kRunSeconds)};
  RunController<RealMachine, ShellDebugger, NoTraceLog> control(machine, debugger, log, view,
                                                                prompts);
  // Where the processor stands: the source line and the watches.
  const auto show = [&]() -> bool {
    int32_t count = 0;
    std::string file;
    const int32_t at = tables.GetLineNumber(CpuRegisters[kRCS], CpuRegisters[kRIP], count, file);
    if (at < 0) {
      std::printf("corvium: %04x:%04x starts no source line\n", CpuRegisters[kRCS],
                  CpuRegisters[kRIP]);
      return false;
    }
    std::string text;
    // The bounds check leaves the text empty when the source has fewer lines than the map expects;
    // the address and the watches are still printed.
    for (size_t i = 0; i < tables.SourceFiles.size(); ++i)
      if (tables.SourceFiles[i] == file && static_cast<size_t>(at) < tables.SourceTexts[i].size())
        text = tables.SourceTexts[i][static_cast<size_t>(at)];
    text = ExpandTabs(text, 4);
    // On a blank line the search returns npos, and npos + 1 wraps to 0, so the whole text is
    // erased.
    text.erase(text.find_last_not_of(' ') + 1);
    std::printf("corvium: %04x:%04x is %s line %d: %s\n", CpuRegisters[kRCS], CpuRegisters[kRIP],
                file.c_str(), at + 1, text.c_str());
    watches.RefreshWatchView();
    for (const TWatchRow& r : watches.Rows())
      std::printf("corvium:   watch %-16s %s\n", r.Method.c_str(), r.Value.c_str());
    return true;
  };

  control.Run(false);
  // Addresses are compared in linear form because different pairs can name the same byte:
  // 1000:0115 and 1010:0015 are both 0x10115. A stop elsewhere, or one forced by the time limit,
  // does not count.
  const bool stopped =
      control.LastStopMessage() && !AbortRequested &&
      uint32_t{CpuRegisters[kRCS]} * 16 + CpuRegisters[kRIP] == uint32_t{segment} * 16 + offset;
  if (!stopped || !show()) {
    std::printf("corvium: the run did not stop at the breakpoint (%d s at most)\n", kRunSeconds);
    return 1;
  }
  std::printf("corvium: step over one source line\n");
  control.Step();
  return show() ? 0 : 1;
}
