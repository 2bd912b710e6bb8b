#include "core/run_control.h"

#include <gtest/gtest.h>

#include "scripted_machine.h"

namespace {

struct Control : testing::Test {
  ScriptedMachine m;
  ScriptedDebugger d;
  RecordingTraceLog t;
  RecordingView v;
  ScriptedPrompts prompts;
  RunController<ScriptedMachine, ScriptedDebugger, RecordingTraceLog> c{m, d, t, v, prompts};

  void SetUp() override {
    AbortRequested = 0;
    IsRunning = 0;
    d.machine = &m;
  }
  std::vector<std::string> Texts() const { return prompts.texts(); }
};

TEST_F(Control, RunAlwaysReportsAndRestoresTheControls) {
  m.script = {{0, 0x1000, 0x102}, {4, 0x1000, 0x105}};
  c.Run(false);
  EXPECT_EQ(Texts(), std::vector<std::string>{"Zero Divide Error at 1000:0105"});
  EXPECT_EQ(prompts.shown()[0].kind, PromptKind::kWarning);
  EXPECT_EQ(IsRunning, 0);
  EXPECT_EQ(m.setupTiming, 1);
  EXPECT_EQ(m.clearKeysAndWake, 1);
  EXPECT_EQ(v.panels[0], "");
  EXPECT_EQ(v.calls, (std::vector<std::string>{
                         "RememberFocus", "DisableButtons", "UpdateChangedValue", "OptimizeViews",
                         "RefreshAllWindows", "EnableButtons", "ButtonRelease", "RestoreFocus"}));
}

TEST_F(Control, PanelShowsRunningDuringTheRun) {
  m.extra = 10;
  std::string during;
  v.onPump = [&](int) { during = v.panels[0]; };
  v.panels[2] = "old preview";
  c.Run(false);
  EXPECT_EQ(during, "Running...");
  EXPECT_EQ(v.panels[2], "");
}

TEST_F(Control, AbortedRunReportsUserAbortEvenOnABreakpoint) {
  // The stop request arrives in the first pump; the breakpoint at the next
  // address ends the same iteration.
  m.script = {{0, 0x1000, 0x102}, {0, 0x1000, 0x104}};
  d.programBreaks = {0x10102};
  v.abortAtPump = 1;
  c.Run(false);
  EXPECT_EQ(Texts(), std::vector<std::string>{"User Abort at 1000:0102 ($00010102)"});
  EXPECT_EQ(prompts.shown()[0].kind, PromptKind::kInformation);
}

TEST_F(Control, BreakpointMessageUsesTheBreakpointRow) {
  m.script = {{0, 0x1000, 0x102}};
  d.programBreaks = {0x10102};
  d.rows[0x10102] = BreakRowInfo{true, "here"};
  c.Run(false);
  EXPECT_EQ(Texts(), std::vector<std::string>{"BreakPoint(L) Abort at 1000:0102\n(here)"});
}

TEST_F(Control, MemoryBreakMessageCarriesTheEntryAndPreview) {
  m.script = {{0, 0x1000, 0x102}};
  d.readBreaks = {0x10102};
  d.operand = "[0010]=00";
  c.Run(false);
  EXPECT_EQ(Texts(),
            std::vector<std::string>{
                "Memory Read BreakPoint Abort at 1000:0102\rRequest Address $00012345([0010]=00)"});
  EXPECT_EQ(v.panels[2], "");  // a run shows no preview in the panel
}

TEST_F(Control, SwitchedOffBoxStillComposesTheMessage) {
  m.script = {{2, 0x1000, 0x101}};
  v.disableBrkDlg = true;
  c.Run(false);
  EXPECT_TRUE(Texts().empty());
  ASSERT_TRUE(c.LastStopMessage());
  EXPECT_EQ(c.LastStopMessage()->text, "Illegal Operand Error at 1000:0101");
  EXPECT_NE(std::find(v.calls.begin(), v.calls.end(), "ButtonRelease"), v.calls.end());
}

TEST_F(Control, RunToHereReportsSuccessAtTheSameLinearAddress) {
  m.script = {{0, 0x1000, 0x102}, {0, 0x0FFF, 0x0010}};
  c.RunToHere(0x1000, 0x0000);
  EXPECT_EQ(Texts(), std::vector<std::string>{"Run HERE Success.\rBreak at 0fff:0010"});
  EXPECT_EQ(prompts.shown()[0].kind, PromptKind::kWarning);
}

TEST_F(Control, RunToHereAbortedShowsUserAbort) {
  m.extra = 100000;
  v.abortAtPump = 2;
  c.RunToHere(0x2000, 0);
  ASSERT_EQ(Texts().size(), 1u);
  EXPECT_EQ(Texts()[0].rfind("User Abort at ", 0), 0u);
}

TEST_F(Control, StepOverRunsThroughACallAndShowsNothing) {
  // 1000:0100 CALL 0200; the subroutine at 0200 is two instructions and RET.
  m.lines[0x10100] = {"CALL    0200", 3};
  m.script = {{0, 0x1000, 0x200}, {0, 0x1000, 0x201}, {0, 0x1000, 0x202}, {0, 0x1000, 0x103}};
  c.Step();
  EXPECT_EQ(m.Executes(), 4u);
  EXPECT_EQ(m.ip, 0x103);
  EXPECT_TRUE(Texts().empty());
  EXPECT_EQ(t.lines, (std::vector<uint32_t>{0x10100, 0x10200, 0x10201, 0x10202}));
}

TEST_F(Control, StepOverCases) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint16_t, std::pair<std::string, int>>> lines;
    std::vector<ScriptStep> script;
    size_t executes;
  };
  const std::vector<Case> cases = {
      {"jmp executes one",
       {{0x100, {"JMP     0300", 2}}},
       {{0, 0x1000, 0x300}, {0, 0x1000, 0x302}},
       1},
      {"ret executes one", {{0x100, {"RET", 1}}}, {{0, 0x1000, 0x500}, {0, 0x1000, 0x502}}, 1},
      {"iret executes one", {{0x100, {"IRET", 1}}}, {{0, 0x2000, 0x10}, {0, 0x2000, 0x12}}, 1},
      // F3 A4: the processor runs the whole REP MOVSB in one instruction.
      {"rep movsb",
       {{0x100, {"REPE", 1}}, {0x101, {"MOVSB", 1}}},
       {{0, 0x1000, 0x102}, {0, 0x1000, 0x104}},
       1},
      // A CX-counted loop stepped over runs until the instruction after it.
      {"loop",
       {{0x100, {"LOOP    00FE", 2}}},
       {{0, 0x1000, 0xFE},
        {0, 0x1000, 0x100},
        {0, 0x1000, 0xFE},
        {0, 0x1000, 0x100},
        {0, 0x1000, 0x102}},
       5},
      {"five prefixes execute one",
       {{0x100, {"ES:", 1}},
        {0x101, {"ES:", 1}},
        {0x102, {"ES:", 1}},
        {0x103, {"ES:", 1}},
        {0x104, {"ES:", 1}}},
       {{0, 0x1000, 0x106}, {0, 0x1000, 0x108}},
       1},
      // LOCK runs with its instruction: the target is past both.
      {"lock inc",
       {{0x100, {"LOCK", 1}}, {0x101, {"INC     AX", 1}}},
       {{0, 0x1000, 0x102}, {0, 0x1000, 0x104}},
       1},
  };
  for (const Case& k : cases) {
    m = ScriptedMachine{};
    for (const auto& [off, line] : k.lines) m.lines[LinearAddress(0x1000, off)] = line;
    m.script = k.script;
    c.Step();
    EXPECT_EQ(m.Executes(), k.executes) << k.name;
    EXPECT_TRUE(Texts().empty()) << k.name;
  }
}

TEST_F(Control, StepMeetingABreakpointInsideACallReportsIt) {
  m.lines[0x10100] = {"CALL    0200", 3};
  m.script = {{0, 0x1000, 0x200}, {0, 0x1000, 0x201}, {0, 0x1000, 0x103}};
  d.programBreaks = {0x10201};
  c.Step();
  EXPECT_EQ(Texts(), std::vector<std::string>{"BreakPoint Abort at 1000:0201 ($00010201)"});
}

TEST_F(Control, AbortedStepAndTraceAreSilent) {
  m.lines[0x10100] = {"CALL    0200", 3};
  m.extra = 100000;
  v.abortAtPump = 1;
  c.Step();
  EXPECT_TRUE(Texts().empty());
  EXPECT_EQ(m.Executes(), 2u);

  // A source trace aborted in its first pump.
  m = ScriptedMachine{};
  m.extra = 100000;
  v.pumps = 0;
  v.sourceActive = true;
  c.Trace();
  EXPECT_TRUE(Texts().empty());
  EXPECT_EQ(IsRunning, 0);
}

TEST_F(Control, TraceExecutesOneInstructionWithoutTick) {
  m.halt = 1;
  m.script = {{0, 0x1000, 0x102}};
  d.operand = "[BX]=1234";
  c.Trace();
  EXPECT_EQ(m.wakeFromHalt, 1);
  EXPECT_EQ(m.clearKeysAndWake, 0);
  EXPECT_EQ(m.Executes(), 1u);
  EXPECT_EQ(m.ticks, 0);
  EXPECT_EQ(t.lines, std::vector<uint32_t>{0x10100});
  EXPECT_EQ(v.panels[0], "");
  EXPECT_EQ(v.panels[2], "[BX]=1234");
  EXPECT_NE(std::find(v.calls.begin(), v.calls.end(), "RepaintAllWindows"), v.calls.end());
  EXPECT_EQ(std::find(v.calls.begin(), v.calls.end(), "RefreshAllWindows"), v.calls.end());
  // Trace clears IsRunning last: the controls come back while it is still set.
  EXPECT_NE(std::find(v.calls.begin(), v.calls.end(), "EnableButtons(running)"), v.calls.end());
  // A failing instruction is reported.
  m.script = {{3, 0x1000, 0x103}};
  m.next = 0;
  c.Trace();
  EXPECT_EQ(Texts(), std::vector<std::string>{"Co-Processor Error at 1000:0103"});
}

TEST_F(Control, SourceStepStopsAtTheNextLineOrAnyLineStart) {
  v.sourceActive = true;
  d.codeArea = {0x10100, 0x10103, 0x10106, 0x10200};
  d.lineStarts = {0x10100, 0x10106, 0x10200};
  // Line 10 at 0100, the next line (11) at 0106.
  d.lineAddress = {{10, 0x10100}, {11, 0x10106}};
  m.lines[0x10100] = {"MOV     AX,0001", 3};
  m.lines[0x10103] = {"CALL    0200", 3};
  // 0100 -> 0103 (inner loop reaches its target; no line starts there), then
  // the call is stepped over to 0106, which is the next line.
  m.script = {{0, 0x1000, 0x103}, {0, 0x1000, 0x200}, {0, 0x1000, 0x106}, {0, 0x1000, 0x108}};
  c.Step();
  EXPECT_EQ(m.ip, 0x106);
  EXPECT_EQ(m.Executes(), 3u);
  EXPECT_TRUE(Texts().empty());

  // Outside the code area Step traces to the first source line instead.
  m = ScriptedMachine{};
  m.ip = 0x0050;
  m.script = {{0, 0x1000, 0x200}, {0, 0x1000, 0x202}};
  d.codeArea.insert(0x10202);
  d.lineStarts.insert(0x10202);
  d.codeArea.erase(0x10200);
  c.Step();
  EXPECT_EQ(m.ip, 0x202);
}

TEST_F(Control, SourceStepWithoutANextLineStopsAtAnyLineStart) {
  v.sourceActive = true;
  d.codeArea = {0x10100, 0x10300};
  d.lineStarts = {0x10100, 0x10300};
  d.lineAddress = {{10, 0x10100}};  // nothing follows within 50 lines
  m.lines[0x10100] = {"JMP     0300", 3};
  m.script = {{0, 0x1000, 0x300}, {0, 0x1000, 0x302}};
  c.Step();
  EXPECT_EQ(m.ip, 0x300);
  EXPECT_EQ(m.Executes(), 1u);
}

// A for loop's line has two ranges, the test (0100) and the increment
// (0110). A step or a trace from the body (line 11) stops at the increment;
// one from there passes the test without a stop and ends in the body. A
// loop on one line (its body in the test's range) stops once a pass: at the
// range it started in.
TEST_F(Control, SourceStepAndTracePassTheOtherRangesOfTheirLineOnce) {
  v.sourceActive = true;
  d.codeArea = {0x10100, 0x10104, 0x10108, 0x10110, 0x10111, 0x10120};
  d.lineStarts = {0x10100, 0x10108, 0x10110, 0x10120};
  d.lineAddress = {{10, 0x10100}, {11, 0x10108}, {12, 0x10120}};
  d.moreRanges = {{0x10110, 10}};
  m.lines[0x10100] = {"CMP     SI,0003", 4};
  m.lines[0x10104] = {"JGE     0120", 2};
  m.lines[0x10108] = {"JMP     0110", 2};
  m.lines[0x10110] = {"INC     SI", 1};
  m.lines[0x10111] = {"JMP     0100", 2};
  struct Case {
    const char* what;
    uint16_t from;
    std::vector<ScriptStep> script;
    uint16_t to;
  };
  const Case cases[] = {
      {"body to increment", 0x108, {{0, 0x1000, 0x110}}, 0x110},
      {"increment past the test into the body",
       0x110,
       {{0, 0x1000, 0x111}, {0, 0x1000, 0x100}, {0, 0x1000, 0x104}, {0, 0x1000, 0x108}},
       0x108},
      {"increment past the test out of the loop",
       0x110,
       {{0, 0x1000, 0x111}, {0, 0x1000, 0x100}, {0, 0x1000, 0x104}, {0, 0x1000, 0x120}},
       0x120},
      {"one-line loop back to its start",
       0x110,
       {{0, 0x1000, 0x111}, {0, 0x1000, 0x100}, {0, 0x1000, 0x104}, {0, 0x1000, 0x110}},
       0x110},
  };
  for (const bool trace : {false, true})
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(trace ? "trace: " : "step: ") + k.what);
      m.cs = 0x1000;
      m.ip = k.from;
      m.script = k.script;
      m.next = 0;
      m.codeWasNull.clear();
      trace ? c.Trace() : c.Step();
      EXPECT_EQ(m.ip, k.to);
      EXPECT_EQ(m.Executes(), k.script.size());
    }
}

TEST_F(Control, CommandsDoNothingWhileRunning) {
  int nested = 0;
  m.extra = 5000;
  v.onPump = [&](int pump) {
    if (pump != 1) return;
    const size_t before = m.Executes();
    c.Run(false);
    c.Step();
    c.Trace();
    c.RunToHere(0, 0);
    c.Reset();
    nested = static_cast<int>(m.Executes() - before);
  };
  c.Run(false);
  EXPECT_EQ(nested, 0);
  EXPECT_EQ(m.resets, 0);
  EXPECT_EQ(Texts().size(), 1u);  // the outer run's "Illegal Operand Error"
}

TEST_F(Control, ResetRunsTheMachineResetThenRefreshes) {
  c.Reset();
  EXPECT_EQ(m.resets, 1);
  EXPECT_EQ(m.cs, 0xFFFF);
  EXPECT_EQ(v.calls, (std::vector<std::string>{"AfterReset", "RefreshAllWindows"}));
}

}  // namespace
