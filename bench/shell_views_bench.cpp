// Animate mode as the main window runs it with the register, stack and
// disassembly windows open under the offscreen platform: after every
// instruction the marks, the page's CS:IP check and the repaint of all
// windows. Reports emulated instructions per second. Also the rebuild of a
// 40-line disassembly page with its annotations (the work of every refresh).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <cstdlib>

#include "core/shared_state.h"
#include "cpu/cpu.h"
#include "io/io.h"
#include "machine/memif_memory.h"
#include "machine/ram_machine.h"
#include "plugin_abi.h"
#include "ui/debugger_forms.h"
#include "ui/forms.h"
#include "ui/mainform.h"
#include "ui/views.h"

namespace {

QApplication& App() {
  static int argc = 1;
  static char name[] = "shell_views_bench";
  static char* argv[] = {name, nullptr};
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// mov cx, n / top: inc ax / loop top / an undefined opcode (the stop).
void LoadLoop(uint16_t n) {
  const uint8_t code[] = {
      0xB9, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), 0x40, 0xE2, 0xFD, 0x0F};
  LoadProgram(0x1000, 0x0100, code, sizeof code);
  CpuRegisters[kRCS] = 0x1000;
  CpuRegisters[kRIP] = 0x0100;
  CpuRegisters[kRSS] = 0x2000;
  CpuRegisters[kRSP] = 0x1000;
}

void AnimateWithViews(benchmark::State& state) {
  App();
  ScriptedPrompts prompts;
  MemorySettingsStore settings;
  StartRamMachine(IOPortImage);
  ResetPeripherals();
  ResetRegistersAndPorts();
  TMainForm form(&prompts, &settings);
  form.resize(1000, 700);
  form.show();
  form.CreateChildWindows("");
  // Only the register, stack and disassembly windows stay.
  for (QMdiSubWindow* w : form.MdiArea()->subWindowList()) {
    auto* child = qobject_cast<TProjectWindow*>(w->widget());
    if (child && (child->Tag() == kWtUnasm || child->Tag() == kWtRegs || child->Tag() == kWtStack))
      continue;
    if (child) child->Release();
    w->close();
  }
  form.WindowTileItemClick();
  QApplication::processEvents();
  constexpr uint16_t kLoops = 2000;
  int64_t instructions = 0;
  for (auto _ : state) {
    LoadLoop(kLoops);
    form.Run1Click(TMainForm::RunMode::kAnimate);
    instructions += 1 + 2 * kLoops + 1;
  }
  state.counters["instructions/s"] =
      benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
  MemifShutdown();
}
BENCHMARK(AnimateWithViews)->Unit(benchmark::kMillisecond)->Iterations(3);

// A symbol or a source line on every fourth address.
struct EverySymbols : UnasmSymbols {
  bool IsInCodeArea(uint16_t, uint16_t) const override { return true; }
  std::string GetSymbolName(uint16_t, uint16_t offset) const override {
    return offset % 16 == 0 ? "_label" + std::to_string(offset) : "";
  }
  std::string GetSymbolSource(uint16_t s, uint16_t offset, int32_t, int32_t& count) const override {
    count = 1;
    if (offset % 4 != 0) return GetSymbolName(s, offset);
    return "#MAIN.C#" + std::to_string(offset) + ":    total += table[i] * scale;";
  }
  int32_t DataGroupSegment() const override { return 0x2000; }
};

struct ArrayMemory : DebugMemory {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(0x10000);
  uint8_t ReadByte(uint16_t, uint16_t offset) override { return bytes[offset]; }
  void WriteByte(uint16_t, uint16_t offset, uint8_t v) override { bytes[offset] = v; }
};

void PageRebuild(benchmark::State& state) {
  ArrayMemory memory;
  // A mix: mov ax,[imm], call rel16, add [bp-4],ax, push/pop, nop.
  const uint8_t pattern[] = {0xA1, 0x10, 0x00, 0xE8, 0x10, 0x00,
                             0x01, 0x46, 0xFC, 0x50, 0x58, 0x90};
  for (size_t i = 0; i < memory.bytes.size(); ++i) memory.bytes[i] = pattern[i % sizeof pattern];
  EverySymbols symbols;
  UnasmViewModel view(memory, Unasm1Line);
  view.Symbols = &symbols;
  view.Options.MemRef = true;
  view.PageLines = 40;
  for (auto _ : state) {
    view.RefreshUnasmView();
    benchmark::DoNotOptimize(view.Texts.data());
  }
}
BENCHMARK(PageRebuild)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
