// The run commands of the main window: Run, Animate, Run to Here, Step (over
// an instruction or a source line), Trace (into an instruction or to the
// next source line), Abort and Reset, and the stop message. They run on the
// GUI thread; the loop pumps window messages (runloop.h).
//
// RunController is a template over the same machine, debugger and trace-log
// types as RunLoop; the windows it talks to sit behind RunView, which the
// main window implements and tests fake. Besides RunLoop's members the
// machine provides PhysicalAddress(cs, ip), SetupTiming(), ClearKeysAndWake(),
// WakeFromHalt(), Unasm(text, segment, offset) -> length and ResetMachine()
// -> false when the machine could not be reset (it runs on as it was);
// the debugger FindItem(cs, ip) -> optional<BreakRowInfo>, EntryPhysical(entry),
// PeekMemoryOperand(ip, cs, text&) -> bool, GetLineNumber(cs, ip, count&,
// source&) -> index or -1 and GetAddress(source, line, offset&, segment&) -> bool.
#pragma once
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>

#include "core/runloop.h"
#include "core/stop_message.h"
#include "platform/base/prompts.h"

class RunView : public RunHooks {
 public:
  virtual void DisableButtons() = 0;
  virtual void EnableButtons() = 0;
  virtual void SetPanelText(int panel, const std::string& text) = 0;
  // The MDI child active when the command started gets the focus back.
  virtual void RememberFocus() = 0;
  virtual void RestoreFocus() = 0;
  // Register window: mark what changed against the snapshot, then take it.
  virtual void UpdateChangedValue() = 0;
  // Disassembly and source windows: bring CS:IP into view.
  virtual void OptimizeViews() = 0;
  virtual void RefreshAllWindows() = 0;
  virtual void RepaintAllWindows() = 0;
  // The active MDI child is the source window with a source file open.
  virtual bool SourceWindowActive() = 0;
  // Interrupt buttons that are not latched pop up.
  virtual void ButtonRelease() = 0;
  // "Disable output information Dialog when simulation Stopped".
  virtual bool DisableBrkDlg() = 0;
  // After a reset: the disassembly view to CS:IP, the register snapshot taken.
  virtual void AfterReset() = 0;
};

// The run commands without windows (the headless program, tests on the real
// machine): the pumps are counted, the rest has nothing to show.
class WindowlessRunView : public RunView {
 public:
  int pumps = 0;
  void Pump() override { ++pumps; }
  void AnimateFrame() override {}
  void DisableButtons() override {}
  void EnableButtons() override {}
  void SetPanelText(int, const std::string&) override {}
  void RememberFocus() override {}
  void RestoreFocus() override {}
  void UpdateChangedValue() override {}
  void OptimizeViews() override {}
  void RefreshAllWindows() override {}
  void RepaintAllWindows() override {}
  bool SourceWindowActive() override { return false; }
  void ButtonRelease() override {}
  bool DisableBrkDlg() override { return false; }
  void AfterReset() override {}
};

inline constexpr const char* kRunningText = "Running...";

template <class Machine, class Debugger, class TraceLog>
class RunController {
 public:
  using Entry = typename Debugger::Entry;

  RunController(Machine& m, Debugger& d, TraceLog& t, RunView& v, Prompts& prompts)
      : m_(m), d_(d), t_(t), v_(v), prompts_(prompts) {}

  // Run1Click: a plain run, or animate mode.
  void Run(bool animate) {
    if (IsRunning) return;
    CommonStart();
    Entry* entry = nullptr;
    LoopParams p;
    p.animate = animate;
    const uint16_t status = RunLoop(m_, d_, t_, v_, p, &entry);
    CommonEnd(false);
    IsRunning = 0;
    v_.EnableButtons();
    DispResult(status, entry);
    v_.SetPanelText(0, "");
  }

  void RunToHere(uint16_t segment, uint16_t offset) {
    if (IsRunning) return;
    CommonStart();
    Entry* entry = nullptr;
    LoopParams p;
    p.test = StopTest::kRunToHere;
    p.target = LinearAddress(segment, offset);
    const uint16_t status = RunLoop(m_, d_, t_, v_, p, &entry);
    CommonEnd(false);
    IsRunning = 0;
    v_.EnableButtons();
    if (status != 0 || AbortRequested) DispResult(status, entry);
    v_.SetPanelText(0, "");
  }

  void Step() {
    if (IsRunning) return;
    CommonStart();
    Entry* entry = nullptr;
    uint16_t status;
    if (v_.SourceWindowActive())
      status = d_.IsInCodeArea(m_.CS(), m_.IP()) ? CStep(&entry) : CTrace(&entry);
    else
      status = AsmStep(&entry);
    CommonEnd(false);
    ShowOperandPreview();
    IsRunning = 0;
    v_.EnableButtons();
    if (status != 0) DispResult(status, entry);
    v_.SetPanelText(0, "");
  }

  void Trace() {
    if (IsRunning) return;
    IsRunning = 1;
    AbortRequested = 0;
    m_.SetupTiming();
    v_.DisableButtons();
    v_.RememberFocus();
    v_.SetPanelText(2, "");
    m_.WakeFromHalt();
    Entry* entry = nullptr;
    const uint16_t status = v_.SourceWindowActive() ? CTrace(&entry) : AsmTrace();
    CommonEnd(true);
    v_.EnableButtons();
    ShowOperandPreview();
    if (status != 0) DispResult(status, entry);
    v_.SetPanelText(0, "");
    IsRunning = 0;
  }

  void Abort() { AbortRequested = 1; }

  void Reset() {
    if (IsRunning || !m_.ResetMachine()) return;
    v_.AfterReset();
    v_.RefreshAllWindows();
  }

  void DispResult(uint16_t code, Entry* entry) {
    StopContext c;
    c.code = code;
    c.abortRequested = AbortRequested != 0;
    c.cs = m_.CS();
    c.ip = m_.IP();
    c.physical = m_.PhysicalAddress(c.cs, c.ip);
    if (code == scBreakPoint) c.breakRow = d_.FindItem(c.cs, c.ip);
    if (code == scMemoryWriteBreak || code == scMemoryReadBreak) {
      c.entryPhysical = entry ? d_.EntryPhysical(entry) : 0;
      std::string operand;
      if (d_.PeekMemoryOperand(c.ip, c.cs, operand)) c.operand = operand;
    }
    last_ = ComposeStopMessage(c);
    if (!v_.DisableBrkDlg()) {
      if (last_->kind == PromptKind::kInformation)
        prompts_.Information(last_->text);
      else
        prompts_.Warning(last_->text);
    }
    v_.ButtonRelease();
    v_.RestoreFocus();
  }

  // The last stop message composed (also when the box is switched off).
  const std::optional<StopMessage>& LastStopMessage() const { return last_; }

  // One instruction, no tick and no breakpoint check: emulated time stands.
  uint16_t AsmTrace() {
    t_.WriteTraceLine(m_.CS(), m_.IP(), m_.Halt());
    return m_.Execute(nullptr);
  }

  // Into calls, until an instruction in the map's code area starts a source
  // line. Another range of the line the trace started on is passed without
  // a stop, each one once, as a source step passes them.
  uint16_t CTrace(Entry** entry) {
    OwnLine own(d_, m_.CS(), m_.IP());
    while (!AbortRequested) {
      LoopParams p;
      p.test = StopTest::kSourceTrace;
      const uint16_t status = RunLoop(m_, d_, t_, v_, p, entry);
      if (status != 0 || !own.Passes(m_.CS(), m_.IP())) return status;
    }
    return 0;
  }

  // Over one instruction: calls, interrupts, loops and repeated string
  // instructions run until the instruction after them.
  uint16_t AsmStep(Entry** entry) {
    const StepOverPlan plan = Plan();
    LoopParams p;
    p.test = StopTest::kStepOver;
    p.target = plan.target;
    p.singleInstruction = plan.singleInstruction;
    return RunLoop(m_, d_, t_, v_, p, entry);
  }

  // Over one source line: instruction steps until the next line's address or
  // any code-area address that starts a source line. Another range of the
  // line the step started on (a for loop's test after its increment) is
  // passed without a stop, each one once: a pass of a loop stops on the
  // loop's line once, and a loop that lies on one line stops once a pass.
  uint16_t CStep(Entry** entry) {
    OwnLine own(d_, m_.CS(), m_.IP());
    uint32_t nextLine = kNoAddress;
    if (own.index >= 0) {
      for (int i = own.index + own.count; i < own.index + own.count + 50; ++i) {
        uint16_t offset = 0, segment = 0;
        if (d_.GetAddress(own.source, i, offset, segment) &&
            LinearAddress(segment, offset) != own.start) {
          nextLine = LinearAddress(segment, offset);
          break;
        }
      }
    }
    while (!AbortRequested) {
      const StepOverPlan plan = Plan();
      LoopParams p;
      p.test = StopTest::kSourceStep;
      p.target = plan.target;
      p.singleInstruction = plan.singleInstruction;
      p.nextLine = nextLine;
      const uint16_t status = RunLoop(m_, d_, t_, v_, p, entry);
      if (status != 0) return status;
      if (d_.IsInCodeArea(m_.CS(), m_.IP()) && d_.IsExistLineNumber(m_.CS(), m_.IP()) &&
          !own.Passes(m_.CS(), m_.IP()))
        return 0;
    }
    return 0;
  }

 private:
  // The line a source step or trace started on. Its other ranges (a for
  // loop's test after its increment) are passed without a stop, each one
  // once: a pass of a loop stops on the loop's line once, and a loop that
  // lies on one line stops once a pass.
  struct OwnLine {
    OwnLine(Debugger& d, uint16_t cs, uint16_t ip)
        : d_(d), start(LinearAddress(cs, ip)), index(d.GetLineNumber(cs, ip, count, source)) {}
    // At a line start: true when it is another range of the line, met for
    // the first time (the command goes on).
    bool Passes(uint16_t cs, uint16_t ip) {
      const uint32_t at = LinearAddress(cs, ip);
      if (index < 0 || at == start || passedCount == std::size(passed) ||
          std::find(passed, passed + passedCount, at) != passed + passedCount)
        return false;
      int atCount = 0;
      std::string atSource;
      if (d_.GetLineNumber(cs, ip, atCount, atSource) != index || atSource != source) return false;
      passed[passedCount++] = at;
      return true;
    }
    Debugger& d_;
    const uint32_t start;
    int count = 0;
    std::string source;
    const int index;
    uint32_t passed[8];  // the other ranges of the line passed so far
    size_t passedCount = 0;
  };

  StepOverPlan Plan() {
    return ScanStepOver(
        [this](char* text, uint16_t seg, uint16_t off) { return m_.Unasm(text, seg, off); },
        m_.CS(), m_.IP());
  }

  void CommonStart() {
    IsRunning = 1;
    AbortRequested = 0;
    v_.RememberFocus();
    v_.DisableButtons();
    m_.SetupTiming();
    v_.SetPanelText(0, kRunningText);
    v_.SetPanelText(2, "");
    m_.ClearKeysAndWake();
  }

  void CommonEnd(bool repaintOnly) {
    v_.UpdateChangedValue();
    v_.OptimizeViews();
    if (repaintOnly)
      v_.RepaintAllWindows();
    else
      v_.RefreshAllWindows();
  }

  void ShowOperandPreview() {
    std::string text;
    if (d_.PeekMemoryOperand(m_.IP(), m_.CS(), text)) v_.SetPanelText(2, text);
  }

  Machine& m_;
  Debugger& d_;
  TraceLog& t_;
  RunView& v_;
  Prompts& prompts_;
  std::optional<StopMessage> last_;
};

// The debugger's side until its break tables and symbols exist: nothing is
// ever hit and there are no source lines.
struct NoDebugger {
  struct Entry {
    uint32_t Physical;
  };
  int CheckProgramBreak(uint16_t, uint16_t) const { return -1; }
  bool CheckMemoryWriteBreak(const uint8_t*, Entry**) const { return false; }
  bool CheckMemoryReadBreak(const uint8_t*, Entry**) const { return false; }
  bool IsInCodeArea(uint16_t, uint16_t) const { return false; }
  bool IsExistLineNumber(uint16_t, uint16_t) const { return false; }
  int GetLineNumber(uint16_t, uint16_t, int&, std::string&) const { return -1; }
  bool GetAddress(const std::string&, int, uint16_t&, uint16_t&) const { return false; }
  std::optional<BreakRowInfo> FindItem(uint16_t, uint16_t) const { return std::nullopt; }
  uint32_t EntryPhysical(const Entry* e) const { return e->Physical; }
  bool PeekMemoryOperand(uint16_t, uint16_t, std::string&) const { return false; }
};

// The trace log while it is closed.
struct NoTraceLog {
  void WriteTraceLine(uint16_t, uint16_t, uint8_t) {}
};
