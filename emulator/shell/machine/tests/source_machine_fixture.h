// The rig of the source-level tests on the real machine: symbol tables whose
// sources come from a directory of the test's, a watch list over them, the
// shell's debugger, RealMachine and the run commands with a quiet view. A
// test loads its program and symbols in its SetUp, then calls
// StartDebugging; the rig stops the machine after each test.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/run_control.h"
#include "cpu/cpu.h"
#include "machine/processor_watch.h"
#include "machine/real_machine.h"
#include "machine/shell_debugger.h"
#include "memif.h"
#include "plugin_abi.h"
#include "quiet_run_view.h"
#include "symbols.h"
#include "watches.h"

// The source directory the tables read the sources from.
struct DirEvents : SymbolEvents {
  std::string dir;
  std::string SourceDir() override { return dir; }
};

class SourceMachineTest : public ::testing::Test {
 protected:
  // Once the program and the symbols are in: the run commands disassemble
  // with the plug-in, steps are source-line steps, and the debugger and the
  // watches read these tables.
  void StartDebugging() {
    machine_.unasm = Unasm1Line;
    view_.sourceActive = true;
    DebuggerSymbols = &tables_;
    watches_.SetSymbols(&tables_);
  }
  void TearDown() override {
    DebuggerSymbols = nullptr;
    MemifShutdown();
  }

  // The source line (from 1) at CS:IP, as the debugger names it.
  int Line() {
    int32_t count = 0;
    std::string source;
    return tables_.GetLineNumber(CpuRegisters[kRCS], CpuRegisters[kRIP], count, source) + 1;
  }
  // Every watch's value, refreshed as at every stop.
  std::vector<std::string> Values() {
    watches_.RefreshWatchView();
    std::vector<std::string> v;
    for (const TWatchRow& r : watches_.Rows()) v.push_back(r.Value);
    return v;
  }

  ScriptedPrompts prompts_;
  DirEvents events_;
  SymbolTables tables_{prompts_, events_};
  WatchList watches_{Processor()};
  ShellDebugger debugger_;
  RealMachine machine_;
  NoTraceLog traceLog_;
  QuietRunView view_;
  RunController<RealMachine, ShellDebugger, NoTraceLog> control_{machine_, debugger_, traceLog_,
                                                                 view_, prompts_};
};
