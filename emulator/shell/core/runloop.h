// The run loop of corvium's run commands: one instruction per iteration,
// then the peripheral tick, the command's own stop test, the program
// breakpoint and the memory-break predictions, and a trace-log line.
//
// The loop is a template over the machine, the debugger's break tables and
// the trace log, so that every per-instruction call is direct and inlined
// where it can be. Only the message pump and the animate repaint go through
// RunHooks, and they run once per 4096 instructions (every instruction when
// animating), so tests can count and script them.
//
// Machine: Execute(code) -> status, Tick(), CS(), IP(), Halt(),
//          CodePointer(cs, ip).
// Debugger: Entry, CheckProgramBreak(cs, ip) -> index or -1,
//          CheckMemoryWriteBreak(code, Entry**), CheckMemoryReadBreak(code, Entry**),
//          IsInCodeArea(cs, ip), IsExistLineNumber(cs, ip); optionally
//          MayStop(cs, ip, code) -> false when none of the three checks can
//          stop before the instruction (then they are not called).
// TraceLog: WriteTraceLine(cs, ip, halt).
#pragma once
#include <cstdint>
#include <string_view>

#include "core/helpers.h"
#include "core/shared_state.h"
#include "core/stop_message.h"

class RunHooks {
 public:
  virtual ~RunHooks() = default;
  // Let the application handle its pending window messages: Abort, the
  // key-matrix message, the interrupt buttons and painting run in here.
  virtual void Pump() = 0;
  // Animate mode, after every instruction: bring the register, disassembly
  // and source views up to date, repaint, and pump.
  virtual void AnimateFrame() = 0;
};

// The command's own stop test. RunToHere, StepOver and SourceStep look at the
// new CS:IP right after the tick, before the breakpoint check; SourceTrace
// looks after the memory-break checks.
enum class StopTest : uint8_t { None, RunToHere, StepOver, SourceStep, SourceTrace };

// A linear address no segment:offset pair reaches (the highest is 0x10FFEF).
constexpr uint32_t kNoAddress = 0xFFFFFFFFu;

struct LoopParams {
  StopTest test = StopTest::None;
  bool animate = false;
  bool singleInstruction = false;  // StepOver, SourceStep: stop after the first instruction
  uint32_t target = kNoAddress;    // RunToHere, StepOver, SourceStep: linear address
  uint32_t nextLine = kNoAddress;  // SourceStep: the next source line's linear address
};

// Messages are pumped on the first iteration and then every 4096th.
constexpr uint32_t kPumpMask = 0xFFF;

// The loop for one stop test, fixed at compile time so that a plain run
// pays nothing per instruction for the tests it does not have.
template <StopTest kTest, class Machine, class Debugger, class TraceLog>
uint16_t RunLoopFor(Machine& m, Debugger& d, TraceLog& t, RunHooks& hooks, const LoopParams& p,
                    typename Debugger::Entry** hit) {
  t.WriteTraceLine(m.CS(), m.IP(), m.Halt());
  const uint8_t* code = nullptr;
  // Unsigned: a long run counts past 2^31 and simply wraps.
  for (uint32_t n = 0;;) {
    const uint16_t status = m.Execute(code);
    if (status != 0 || AbortRequested) return AbortRequested ? 0 : status;
    if ((n & kPumpMask) == 0) hooks.Pump();
    ++n;
    m.Tick();
    const uint16_t cs = m.CS(), ip = m.IP();
    if constexpr (kTest == StopTest::RunToHere) {
      if (LinearAddress(cs, ip) == p.target) return scRunHere;
    } else if constexpr (kTest == StopTest::StepOver) {
      if (p.singleInstruction || LinearAddress(cs, ip) == p.target) return 0;
    } else if constexpr (kTest == StopTest::SourceStep) {
      const uint32_t linear = LinearAddress(cs, ip);
      if (p.singleInstruction || linear == p.target || linear == p.nextLine) return 0;
    }
    if constexpr (requires { d.MayStop(cs, ip, code); }) {
      // One look decides whether any of the three checks can stop here.
      code = m.CodePointer(cs, ip);
      if (d.MayStop(cs, ip, code)) {
        if (d.CheckProgramBreak(cs, ip) >= 0) return scBreakPoint;
        if (d.CheckMemoryWriteBreak(code, hit)) return scMemoryWriteBreak;
        if (d.CheckMemoryReadBreak(code, hit)) return scMemoryReadBreak;
      }
    } else {
      if (d.CheckProgramBreak(cs, ip) >= 0) return scBreakPoint;
      code = m.CodePointer(cs, ip);
      if (d.CheckMemoryWriteBreak(code, hit)) return scMemoryWriteBreak;
      if (d.CheckMemoryReadBreak(code, hit)) return scMemoryReadBreak;
    }
    if constexpr (kTest == StopTest::SourceTrace) {
      if (d.IsInCodeArea(cs, ip) && d.IsExistLineNumber(cs, ip)) return 0;
    }
    if (p.animate) {
      hooks.AnimateFrame();
      // A handler run in that pump may have moved CS:IP, patched the code
      // bytes or remapped the page: fetch afresh.
      code = nullptr;
    }
    t.WriteTraceLine(m.CS(), m.IP(), m.Halt());
  }
}

// Runs until a stop; returns the stop code (0 for a reached goal or an
// abort). `hit` receives the entry a memory-break check matched.
template <class Machine, class Debugger, class TraceLog>
uint16_t RunLoop(Machine& m, Debugger& d, TraceLog& t, RunHooks& hooks, const LoopParams& p,
                 typename Debugger::Entry** hit) {
  switch (p.test) {
    case StopTest::RunToHere: return RunLoopFor<StopTest::RunToHere>(m, d, t, hooks, p, hit);
    case StopTest::StepOver: return RunLoopFor<StopTest::StepOver>(m, d, t, hooks, p, hit);
    case StopTest::SourceStep: return RunLoopFor<StopTest::SourceStep>(m, d, t, hooks, p, hit);
    case StopTest::SourceTrace: return RunLoopFor<StopTest::SourceTrace>(m, d, t, hooks, p, hit);
    default: return RunLoopFor<StopTest::None>(m, d, t, hooks, p, hit);
  }
}

// A disassembly line that is a prefix on its own: "REPNE", "REPE", a
// segment override ("ES:" ...) or "LOCK". The processor executes a prefix
// together with the instruction it modifies, so stepping must look past it.
bool IsPrefixLine(std::string_view text);

struct StepOverPlan {
  uint32_t target;         // linear address after the instruction and its prefixes (no wrap)
  bool singleInstruction;  // jumps, returns, or five prefixes: one instruction only
};

// Decodes the instruction at cs:ip and its prefixes (at most five lines).
// decode(char text[64], segment, offset) -> length writes the disassembly
// line of the instruction at segment:offset.
template <class Decode>
StepOverPlan ScanStepOver(Decode&& decode, uint16_t cs, uint16_t ip) {
  char text[64] = {};
  uint32_t target = LinearAddress(cs, ip);
  uint16_t offset = ip;
  int prefixes = 0;
  for (int i = 0; i < 5; ++i) {
    text[0] = '\0';
    const int length = decode(text, cs, offset);
    target += static_cast<uint32_t>(length);
    offset = static_cast<uint16_t>(offset + length);
    if (!IsPrefixLine(text)) break;
    ++prefixes;
  }
  const std::string_view last(text);
  const bool single =
      prefixes == 5 || last.starts_with("J") || last.starts_with("RET") || last.starts_with("IRET");
  return {target, single};
}
