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
//          stop before the instruction (then they are not called);
//          optionally Armed() -> false when none of them can stop anywhere,
//          which only the hooks change (the loop runs without the checks
//          then, and looks again after each hook).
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

// The command's own stop test. kRunToHere, kStepOver and kSourceStep look at the
// new CS:IP right after the tick, before the breakpoint check; kSourceTrace
// looks after the memory-break checks.
enum class StopTest : uint8_t { kNone, kRunToHere, kStepOver, kSourceStep, kSourceTrace };

// A linear address no segment:offset pair reaches (the highest is 0x10FFEF).
constexpr uint32_t kNoAddress = 0xFFFFFFFFu;

struct LoopParams {
  StopTest test = StopTest::kNone;
  bool animate = false;
  bool singleInstruction = false;  // kStepOver, kSourceStep: stop after the first instruction
  uint32_t target = kNoAddress;    // kRunToHere, kStepOver, kSourceStep: linear address
  uint32_t nextLine = kNoAddress;  // kSourceStep: the next source line's linear address
};

// Messages are pumped on the first iteration and then every 4096th.
constexpr uint32_t kPumpMask = 0xFFF;

// One stretch of the loop for one stop test, fixed at compile time so that
// a plain run pays nothing per instruction for the tests it does not have.
// kLook: the debugger's look in front of the three checks (MayStop) runs;
// without it the checks run unless the debugger has nothing armed (the
// stretch is then one without any check). A stretch ends at a stop (true,
// `stop` the code) or when a hook ran and the debugger's armed state is no
// longer the stretch's (false); `resume` then says where the iteration
// goes on: right after the pump (true) or at the next instruction.
template <StopTest kTest, bool kLook, class Machine, class Debugger, class TraceLog>
bool RunStretch(Machine& m, Debugger& d, TraceLog& t, RunHooks& hooks, const LoopParams& p,
                typename Debugger::Entry** hit, uint32_t& n, const uint8_t*& code, bool& resume,
                uint16_t& stop) {
  constexpr bool kHasLook = requires {
    d.MayStop(uint16_t{}, uint16_t{}, code);
  };
  constexpr bool kHasArmed = requires {
    d.Armed();
  };
  // Whether the hooks left the debugger's armed state other than this stretch's.
  auto moved = [&] {
    if constexpr (kHasArmed) {
      return d.Armed() != kLook;
    } else {
      return false;
    }
  };
  // The three checks in their order: the stop code of the first that stops.
  auto checks = [&](uint16_t cs, uint16_t ip) -> uint16_t {
    if (d.CheckProgramBreak(cs, ip) >= 0) return scBreakPoint;
    if (d.CheckMemoryWriteBreak(code, hit)) return scMemoryWriteBreak;
    if (d.CheckMemoryReadBreak(code, hit)) return scMemoryReadBreak;
    return 0;
  };
  if (resume) goto afterPump;
  for (;;) {
    {
      const uint16_t status = m.Execute(code);
      if (status != 0 || AbortRequested) {
        stop = AbortRequested ? 0 : status;
        return true;
      }
    }
    if ((n & kPumpMask) == 0) {
      hooks.Pump();
      if (moved()) {
        resume = true;
        return false;
      }
    }
  afterPump:
    ++n;
    m.Tick();
    {
      const uint16_t cs = m.CS(), ip = m.IP();
      if constexpr (kTest == StopTest::kRunToHere) {
        if (LinearAddress(cs, ip) == p.target) {
          stop = scRunHere;
          return true;
        }
      } else if constexpr (kTest == StopTest::kStepOver) {
        if (p.singleInstruction || LinearAddress(cs, ip) == p.target) {
          stop = 0;
          return true;
        }
      } else if constexpr (kTest == StopTest::kSourceStep) {
        const uint32_t linear = LinearAddress(cs, ip);
        if (p.singleInstruction || linear == p.target || linear == p.nextLine) {
          stop = 0;
          return true;
        }
      }
      if constexpr (kLook && kHasLook) {
        // One look decides whether any of the three checks can stop here.
        // CS:IP is read again after the fetch (the fetch leaves it as it
        // was), so that the values need not be kept across it.
        code = m.CodePointer(cs, ip);
        if (d.MayStop(m.CS(), m.IP(), code)) {
          stop = checks(m.CS(), m.IP());
          if (stop != 0) return true;
        }
      } else if constexpr (kLook || !kHasArmed) {
        code = m.CodePointer(cs, ip);
        stop = checks(cs, ip);
        if (stop != 0) return true;
      } else {
        code = m.CodePointer(cs, ip);
      }
      if constexpr (kTest == StopTest::kSourceTrace) {
        if (d.IsInCodeArea(cs, ip) && d.IsExistLineNumber(cs, ip)) {
          stop = 0;
          return true;
        }
      }
    }
    if (p.animate) {
      hooks.AnimateFrame();
      // A handler run in that pump may have moved CS:IP, patched the code
      // bytes or remapped the page: fetch afresh.
      code = nullptr;
      if (moved()) {
        t.WriteTraceLine(m.CS(), m.IP(), m.Halt());
        resume = false;
        return false;
      }
    }
    t.WriteTraceLine(m.CS(), m.IP(), m.Halt());
  }
}

// The loop for one stop test: stretches with and without the debugger's
// checks as its armed state changes in the hooks.
template <StopTest kTest, class Machine, class Debugger, class TraceLog>
uint16_t RunLoopFor(Machine& m, Debugger& d, TraceLog& t, RunHooks& hooks, const LoopParams& p,
                    typename Debugger::Entry** hit) {
  t.WriteTraceLine(m.CS(), m.IP(), m.Halt());
  const uint8_t* code = nullptr;
  // Unsigned: a long run counts past 2^31 and simply wraps.
  uint32_t n = 0;
  bool resume = false;
  uint16_t stop = 0;
  for (;;) {
    bool armed = true;
    if constexpr (requires { d.Armed(); }) armed = d.Armed();
    const bool stopped =
        armed ? RunStretch<kTest, true>(m, d, t, hooks, p, hit, n, code, resume, stop)
              : RunStretch<kTest, false>(m, d, t, hooks, p, hit, n, code, resume, stop);
    if (stopped) return stop;
  }
}

// Runs until a stop; returns the stop code (0 for a reached goal or an
// abort). `hit` receives the entry a memory-break check matched.
template <class Machine, class Debugger, class TraceLog>
uint16_t RunLoop(Machine& m, Debugger& d, TraceLog& t, RunHooks& hooks, const LoopParams& p,
                 typename Debugger::Entry** hit) {
  switch (p.test) {
    case StopTest::kRunToHere: return RunLoopFor<StopTest::kRunToHere>(m, d, t, hooks, p, hit);
    case StopTest::kStepOver: return RunLoopFor<StopTest::kStepOver>(m, d, t, hooks, p, hit);
    case StopTest::kSourceStep: return RunLoopFor<StopTest::kSourceStep>(m, d, t, hooks, p, hit);
    case StopTest::kSourceTrace: return RunLoopFor<StopTest::kSourceTrace>(m, d, t, hooks, p, hit);
    default: return RunLoopFor<StopTest::kNone>(m, d, t, hooks, p, hit);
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
